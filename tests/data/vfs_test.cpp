/*
 * Runs a Vfs against real archives and folders built in a temporary directory and checks what it
 * reads, lists and reports. Fixture helpers write the archives and folder trees and return their
 * paths, which the tests hand to mount, addAssetDirectory or setCommunityLevelFolder. The order of
 * those calls matters: a successful mount replaces the whole set, a folder added later wins over
 * an earlier one, and asset folders win over archives. Results come back as plain strings, so one
 * comparison covers both the content and a failed read.
 */
#include "data/vfs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

namespace fs = std::filesystem;
using znarc_test::File;

std::string str(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// gtest builds a new fixture for each test, so files, mounts and error text do not carry over from
// one test to the next.
class VfsTest : public ::testing::Test {
protected:
    // The name may have a folder part, as in game/base.znarc. No directory is made here, so such
    // names rely on writeBytes to create the parent.
    std::string archive(const std::string& name, const std::vector<File>& files) {
        std::string path = dir / name;
        testfiles::writeBytes(path, znarc_test::pack(files));
        return path;
    }
    std::string folder(const std::string& name, const std::vector<File>& files) {
        std::string path = dir / name;
        // Made even when the file list is empty, because several tests need an existing folder
        // with nothing in it.
        fs::create_directories(path);
        for (const File& f : files) testfiles::writeBytes(path + "/" + f.name, f.bytes);
        return path;
    }
    // The marker keeps a failed read apart from a successful read of an empty file, which would
    // give an empty string.
    std::string readOf(const std::string& path) {
        VfsReadResult r = vfs.read(path);
        return r.ok ? str(r.bytes) : "<fail>";
    }
    bool mount(const std::string& base, const std::vector<std::string>& extra = {},
               const std::vector<std::string>& assets = {}, bool autoPatch = true) {
        return vfs.mount(base, extra, assets, autoPatch, error);
    }

    // Members are destroyed in reverse order, so vfs is gone before the directory object whose
    // files it was reading.
    testfiles::TempDir dir;
    Vfs vfs;
    std::string error;
};

TEST_F(VfsTest, FailedBaseLeavesTheFileSystemEmpty) {
    EXPECT_FALSE(mount(dir / "missing.znarc"));
    EXPECT_EQ(error, "failed to mount ZNARC: " + (dir / "missing.znarc"));
    EXPECT_TRUE(vfs.archives().empty());
    EXPECT_TRUE(vfs.listAll().empty());
}

TEST_F(VfsTest, AutomaticPatchArchive) {
    const std::string base = archive("game/base.znarc", {{"a.txt", "base a"}, {"b.txt", "base b"}});
    // The entry is spelled A.TXT while the reads ask for a.txt, so the row that expects the
    // patched text also shows that a patch matches without regard to case.
    archive("game/patch_data001.znarc", {{"A.TXT", "patched a"}});
    const std::string extra = archive("extra.znarc", {{"b.txt", "extra b"}});
    struct Case {
        const char* what;
        std::vector<std::string> extras;
        bool autoPatch;
        std::size_t archives;
        const char* a;
        const char* b;
    };
    // In the last row autoPatch is still true, yet a.txt comes from the base: the two archives are
    // the base and the extra, and the patch lying beside the base was not picked up.
    const Case cases[] = {
        {"auto patch on, no extras", {}, true, 2, "patched a", "base b"},
        {"auto patch off", {}, false, 1, "base a", "base b"},
        {"an extra archive replaces the auto patch", {extra}, true, 2, "base a", "extra b"},
    };
    for (const Case& c : cases) {
        // A new Vfs for each row keeps the archives of one row from answering for the next.
        Vfs fresh;
        ASSERT_TRUE(fresh.mount(base, c.extras, {}, c.autoPatch, error)) << c.what << ": " << error;
        EXPECT_EQ(fresh.archives().size(), c.archives) << c.what;
        EXPECT_EQ(str(fresh.read("a.txt").bytes), c.a) << c.what;
        EXPECT_EQ(str(fresh.read("b.txt").bytes), c.b) << c.what;
    }
}

TEST_F(VfsTest, AutomaticPatchBesideABareBaseNameIsLookedUpInTheWorkingFolder) {
    const std::string base = archive("base.znarc", {{"a.txt", "base"}});
    archive("patch_data001.znarc", {{"a.txt", "patch"}});
    // The working folder belongs to the whole process. Results are gathered first and asserted
    // after it is restored, because a failing ASSERT returns at once and would leave later tests
    // running in the temporary directory.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    bool mounted = mount("base.znarc");
    std::string a = readOf("a.txt");
    std::string writable = vfs.writableFolder();
    fs::current_path(previous);
    ASSERT_TRUE(mounted) << error;
    EXPECT_EQ(a, "patch");
    EXPECT_EQ(writable, "") << "a bare base name has no folder part";
}

TEST_F(VfsTest, AutomaticPatchThatIsAFolderOrUnreadable) {
    const std::string base = archive("game/base.znarc", {{"a.txt", "base"}});
    // Something exists under the patch name, so mount tries to open it and fails as a whole
    // instead of going on with the base alone.
    fs::create_directories(dir / "game/patch_data001.znarc");
    EXPECT_FALSE(mount(base));
    EXPECT_EQ(error, "failed to mount ZNARC: " + (dir / "game/patch_data001.znarc"));

    // A link loop cannot be inspected at all.
    const std::string other = archive("loop/base.znarc", {{"a.txt", "base"}});
    // The link names itself, since a relative target is taken from the link's own folder. Asking
    // for its status gives an error rather than "not found", hence the different message.
    fs::create_symlink("patch_data001.znarc", dir / "loop/patch_data001.znarc");
    EXPECT_FALSE(mount(other));
    EXPECT_EQ(error, "failed to inspect patch archive: " + (dir / "loop/patch_data001.znarc"));

    // A dangling link is nothing there.
    const std::string third = archive("dangling/base.znarc", {{"a.txt", "base"}});
    // Following this link ends in "not found", the same answer as for no patch at all, so the
    // mount succeeds.
    fs::create_symlink("nowhere.znarc", dir / "dangling/patch_data001.znarc");
    EXPECT_TRUE(mount(third)) << error;
}

TEST_F(VfsTest, FailedMountKeepsWhatWasMounted) {
    const std::string base = archive("base.znarc", {{"a.txt", "first"}});
    ASSERT_TRUE(mount(base));
    const std::string good = archive("good.znarc", {{"a.txt", "second"}});
    // The good archive comes before the bad one. A mount that changed the live set one archive at
    // a time would already answer "second" here.
    EXPECT_FALSE(mount(base, {good, dir / "bad.znarc"}));
    EXPECT_EQ(error, "failed to mount ZNARC: " + (dir / "bad.znarc"));
    EXPECT_EQ(readOf("a.txt"), "first");
    EXPECT_EQ(vfs.archives().size(), 1u);

    // Here both archives open and the failure comes from the asset folder, so the old set must
    // survive a late failure too.
    EXPECT_FALSE(mount(base, {good}, {dir / "no-such-folder"}));
    EXPECT_EQ(error, "failed to mount asset directory: " + (dir / "no-such-folder"));
    EXPECT_EQ(readOf("a.txt"), "first");
}

TEST_F(VfsTest, MountReplacesTheSetAndClearsTheCommunityFolder) {
    const std::string base = archive("base.znarc", {{"a.txt", "base"}});
    const std::string assets = folder("assets", {{"a.txt", "asset"}});
    ASSERT_TRUE(mount(base, {}, {assets}));
    // Set after the first mount, because mount clears the community folder; the second mount below
    // shows that.
    ASSERT_TRUE(vfs.setCommunityLevelFolder(folder("community", {})));
    EXPECT_EQ(readOf("a.txt"), "asset");
    ASSERT_TRUE(mount(base));
    EXPECT_EQ(readOf("a.txt"), "base");
    EXPECT_TRUE(vfs.assetFolders().empty());
    EXPECT_TRUE(vfs.communityFolder().empty());
}

TEST_F(VfsTest, Precedence) {
    const std::string base =
        archive("base.znarc", {{"all.txt", "base"}, {"arch.txt", "base"}, {"only_base.txt", "base"}});
    const std::string patch = archive("patch.znarc", {{"all.txt", "patch"}, {"arch.txt", "patch"}});
    const std::string first = folder("first", {{"all.txt", "first"}, {"folders.txt", "first"}});
    const std::string second = folder("second", {{"all.txt", "second"}, {"folders.txt", "second"}});
    // all.txt exists in four places, and the other names each leave out some layers: folders.txt
    // is in the two folders, arch.txt in the two archives. Each read therefore shows which of the
    // remaining layers wins.
    ASSERT_TRUE(mount(base, {patch}));
    ASSERT_TRUE(vfs.addAssetDirectory(first));
    ASSERT_TRUE(vfs.addAssetDirectory(second));
    EXPECT_EQ(readOf("all.txt"), "second");
    EXPECT_EQ(readOf("folders.txt"), "second");
    EXPECT_EQ(readOf("arch.txt"), "patch");
    EXPECT_EQ(readOf("only_base.txt"), "base");
    EXPECT_EQ(readOf("none.txt"), "<fail>");
    EXPECT_FALSE(vfs.exists("none.txt"));
    // The folder added last is both the first to be searched and the one to write to.
    EXPECT_EQ(vfs.writableFolder(), second);
}

TEST_F(VfsTest, AssetFoldersMustBeDirectoriesLinksFollowed) {
    const std::string real = folder("real", {{"x.txt", "x"}});
    testfiles::writeBytes(dir / "plain.txt", "file");
    fs::create_directory_symlink(real, dir / "link");
    EXPECT_FALSE(vfs.addAssetDirectory(dir / "plain.txt"));
    EXPECT_FALSE(vfs.addAssetDirectory(dir / "missing"));
    EXPECT_FALSE(vfs.setCommunityLevelFolder(dir / "plain.txt"));
    // Refused calls must leave no entry behind in the list.
    EXPECT_TRUE(vfs.assetFolders().empty());
    EXPECT_TRUE(vfs.addAssetDirectory(dir / "link"));
    EXPECT_EQ(readOf("x.txt"), "x");
}

TEST_F(VfsTest, CaseInsensitiveResolutionInFolders) {
    const std::string assets =
        folder("assets", {{"Textures/A.PNG", "upper"}, {"Sub/Deeper/File.Txt", "deep"}});
    // No archive is mounted here: an asset folder answers reads without a base.
    ASSERT_TRUE(vfs.addAssetDirectory(assets));
    EXPECT_EQ(readOf("textures/a.png"), "upper");
    EXPECT_EQ(readOf("TEXTURES\\a.Png"), "upper");
    EXPECT_EQ(readOf("sub/DEEPER/file.txt"), "deep");
    EXPECT_TRUE(vfs.exists("SUB/deeper/FILE.TXT"));
    EXPECT_EQ(readOf("textures/b.png"), "<fail>");

    // Textures and textures now lie side by side, which needs a case-sensitive file system. Each
    // exact spelling must find its own file, and the search that ignores case is left for names
    // without an exact match.
    testfiles::writeBytes(assets + "/textures/a.png", "exact");
    EXPECT_EQ(readOf("textures/a.png"), "exact") << "the exact spelling wins";
    EXPECT_EQ(readOf("Textures/A.PNG"), "upper");
}

TEST_F(VfsTest, ResolveInsideDirectory) {
    const std::string assets = folder("assets", {{"Dir/File.txt", "x"}});
    struct Case {
        const char* relative;
        std::optional<std::string> expected;
    };
    // The result carries the spelling found on disk, not the one asked for. Dir/../Dir/File.txt is
    // refused although the file it leads to exists, so ".." is rejected by name and not by where
    // it ends up. Directories resolve too, so a caller that wants a file has to check for one.
    const Case cases[] = {
        {"Dir/File.txt", assets + "/Dir/File.txt"},
        {"dir/file.TXT", assets + "/Dir/File.txt"},
        {"dir/missing.txt", std::nullopt},
        {"nodir/file.txt", std::nullopt},
        {"Dir/../Dir/File.txt", std::nullopt},
        {"..", std::nullopt},
        {"c:/Dir/File.txt", std::nullopt},
        {"Dir", assets + "/Dir"},
        {"dir", assets + "/Dir"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveInsideDirectory(assets, c.relative), c.expected) << c.relative;
}

TEST_F(VfsTest, FolderHitThatIsNoRegularFileStopsTheLookup) {
    const std::string base = archive("base.znarc", {{"sub", "archive file"}, {"x/../y.txt", "from archive"}});
    const std::string assets = folder("assets", {{"sub/inner.txt", "inner"}, {"y.txt", "folder y"}});
    ASSERT_TRUE(mount(base, {}, {assets}));
    // The asset folder has a directory called sub and the archive a file of that name. The
    // directory hit ends the search, so the archive's file stays hidden; SUB behaves the same
    // through the lookup that ignores case.
    EXPECT_EQ(readOf("sub"), "<fail>");
    EXPECT_FALSE(vfs.exists("sub"));
    EXPECT_FALSE(vfs.exists("SUB"));
    // ".." and drive prefixes never reach a folder; they are archive names only.
    EXPECT_EQ(readOf("x/../y.txt"), "from archive");
    EXPECT_TRUE(vfs.exists("x/../y.txt"));
    testfiles::writeBytes(assets + "/c:evil.txt", "in the folder, yet never read by that name");
    EXPECT_EQ(readOf("c:evil.txt"), "<fail>");
}

TEST_F(VfsTest, LinkedFilesAreRead) {
    const std::string assets = folder("assets", {});
    testfiles::writeBytes(dir / "outside.txt", "linked");
    fs::create_symlink(dir / "outside.txt", assets + "/link.txt");
    ASSERT_TRUE(vfs.addAssetDirectory(assets));
    EXPECT_EQ(readOf("link.txt"), "linked");
    // A linked file is listed like any other, unlike a linked folder, which
    // ListAllOrderAndDeDuplication shows is not entered.
    EXPECT_EQ(vfs.listAll(), (std::vector<std::string>{"link.txt"}));
}

TEST_F(VfsTest, CommunityFileNames) {
    // The folder is empty, so the names below are worked out from the path alone, whether or not
    // such a file exists.
    ASSERT_TRUE(vfs.setCommunityLevelFolder(folder("community", {})));
    // The ending .json.z is swapped for .ZSN and the stem keeps its case; .png and .JEF names pass
    // through unchanged. The name .json.z leaves an empty stem and ..json.z leaves ".", and both
    // are refused.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"__community_levels/Level7.json.z", "Level7.ZSN"},
        {"__community_levels/LEVEL7.JSON.Z", "LEVEL7.ZSN"},
        {"__community_levels/pic.png", "pic.png"},
        {"__community_levels/thing.JEF", "thing.JEF"},
        {"__community_levels/x.txt", std::nullopt},
        {"__community_levels/a/b.png", std::nullopt},
        {"__community_levels/.json.z", std::nullopt},
        {"__community_levels/..json.z", std::nullopt},
        {"__community_levels/", std::nullopt},
        {"__community_levels/..", std::nullopt},
        {"other/Level7.json.z", std::nullopt},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(vfs.communityLevelFile(path), name) << path;
}

TEST_F(VfsTest, CommunityFolderReadsOnlyThroughItsPrefix) {
    const std::string inner = "{\"entities\":[]}";
    const std::string community =
        folder("community", {{"Level7.ZSN", znarc_test::zlibCompress(inner)}, {"shot.png", "png bytes"}});
    const std::string base = archive("base.znarc", {{"__community_levels/shot.png", "archive png"},
                                                    {"__community_levels/x.txt", "archive x"}});
    ASSERT_TRUE(mount(base));
    // Until a community folder is set, the prefix is an ordinary part of an archive name.
    EXPECT_EQ(readOf("__community_levels/shot.png"), "archive png") << "no community folder yet";
    ASSERT_TRUE(vfs.setCommunityLevelFolder(community));
    EXPECT_EQ(readOf("__community_levels/shot.png"), "png bytes");
    EXPECT_EQ(vfs.readText("__community_levels/Level7.json.z"), inner);
    // The path is normalised before the prefix is compared, then level7.ZSN is matched to
    // Level7.ZSN on disk.
    EXPECT_EQ(vfs.readText("//__community_levels\\level7.json.z"), inner) << "case-insensitive file lookup";
    EXPECT_TRUE(vfs.exists("__community_levels/Level7.json.z"));
    EXPECT_EQ(readOf("__community_levels/x.txt"), "<fail>") << "never falls through to the archives";
    EXPECT_FALSE(vfs.exists("__community_levels/x.txt"));
    EXPECT_EQ(readOf("__community_levels/a/b.png"), "<fail>");
    EXPECT_EQ(readOf("__community_levels/missing.png"), "<fail>");

    testfiles::writeBytes(community + "/Broken.ZSN", "xx not zlib");
    // A plain read hands back the stored bytes; inflating is left to readText. There a community
    // level has no fallback to raw text, unlike plain.z in ReadTextInflation.
    EXPECT_EQ(readOf("__community_levels/Broken.json.z"), "xx not zlib");
    EXPECT_EQ(vfs.readText("__community_levels/Broken.json.z"), std::nullopt) << "a level must inflate";
    // The name passes the extension check, but a directory is not a readable file.
    fs::create_directories(community + "/folder.png");
    EXPECT_EQ(readOf("__community_levels/folder.png"), "<fail>");
    EXPECT_FALSE(vfs.exists("__community_levels/folder.png"));
}

TEST_F(VfsTest, ReadTextInflation) {
    const std::string inner = "level text";
    const std::string stream = znarc_test::zlibCompress(inner);
    const std::string assets = folder("assets", {{"level.json.z", stream},
                                                 {"level.json", stream},
                                                 {"broken.z", "x garbage"},
                                                 {"plain.z", "not compressed"},
                                                 {"tiny.z", "x"}});
    ASSERT_TRUE(vfs.addAssetDirectory(assets));
    // The name decides whether inflating is tried: level.json holds the same stream as
    // level.json.z and comes back as stored. The text of broken.z starts with 0x78 0x20, which
    // passes as a zlib header (30752 = 31 * 992), so its failure to inflate fails the read.
    // plain.z and tiny.z have no such header and are returned unchanged.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"level.json.z", inner},     {"LEVEL.JSON.Z", inner},       {"level.json", stream},
        {"broken.z", std::nullopt},  {"plain.z", "not compressed"}, {"tiny.z", "x"},
        {"missing.z", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(vfs.readText(path), expected) << path;
}

TEST_F(VfsTest, ListAllOrderAndDeDuplication) {
    const std::string base =
        archive("base.znarc", {{"z_base.txt", "1"}, {"Shared.txt", "1"}, {"a_base.txt", "1"}});
    const std::string patch = archive("patch.znarc", {{"shared.TXT", "2"}, {"p.txt", "2"}});
    const std::string a = folder("A", {{"b.txt", "a"}, {"a/inner.txt", "a"}, {"only_a.txt", "a"}});
    const std::string b = folder("B", {{"B.TXT", "b"}, {"Z.txt", "b"}, {"a.txt", "b"}});
    // If the link were followed, B's files would be listed a second time under linked_folder/.
    fs::create_directory_symlink(dir / "B", a + "/linked_folder");
    ASSERT_TRUE(mount(base, {patch}));
    ASSERT_TRUE(vfs.addAssetDirectory(a));
    ASSERT_TRUE(vfs.addAssetDirectory(b));
    // Layers are listed from highest to lowest precedence. Names that differ only in case count as
    // one, and the higher layer's spelling stays: B.TXT hides b.txt, and shared.TXT hides
    // Shared.txt. Within B, capitals come first because bytes are compared, B being 0x42, Z 0x5A
    // and a 0x61.
    const std::vector<std::string> expected = {
        "B.TXT",       "Z.txt",      "a.txt",  // B, sorted by bytes
        "a/inner.txt", "only_a.txt",           // A less b.txt; the linked folder is not entered
        "p.txt",       "shared.TXT",           // the patch in manifest (sorted) order
        "a_base.txt",  "z_base.txt",           // the base less Shared.txt
    };
    EXPECT_EQ(vfs.listAll(), expected);
}

TEST_F(VfsTest, ListFolder) {
    const std::string base = archive(
        "base.znarc",
        {{"top.txt", "1"}, {"Scripts/Main.gm", "1"}, {"scripts/lib/x.gm", "1"}, {"scripts/b.gm", "1"}});
    ASSERT_TRUE(mount(base));
    // An empty path means the root, and just the files directly in it are listed.
    EXPECT_EQ(vfs.listFolder(""), (std::vector<std::string>{"top.txt"}));
    // Scripts and scripts count as one folder, while scripts/lib/x.gm lies one level deeper and is
    // left out. Main.gm comes first because S (0x53) sorts before s (0x73) in the manifest.
    const std::vector<std::string> scripts = {"Scripts/Main.gm", "scripts/b.gm"};
    for (const char* folderPath : {"scripts", "scripts/", "SCRIPTS//", "\\Scripts"})
        EXPECT_EQ(vfs.listFolder(folderPath), scripts) << folderPath;
    EXPECT_EQ(vfs.listFolder("scripts/lib"), (std::vector<std::string>{"scripts/lib/x.gm"}));
    EXPECT_TRUE(vfs.listFolder("nothing").empty());
}

// Follows the answer through three states: nothing mounted gives an empty string, a mounted base
// gives the folder it lies in, and an asset folder then takes over.
TEST_F(VfsTest, WritableFolder) {
    EXPECT_EQ(vfs.writableFolder(), "");
    const std::string base = archive("game/base.znarc", {{"a.txt", "1"}});
    ASSERT_TRUE(mount(base));
    EXPECT_EQ(vfs.writableFolder(), dir / "game");
    const std::string assets = folder("assets", {});
    ASSERT_TRUE(vfs.addAssetDirectory(assets));
    EXPECT_EQ(vfs.writableFolder(), assets);
}

// Without folders a read goes straight to the archives; every spelling must find what it finds
// when an (empty) asset folder sends it through the general lookup first.
TEST_F(VfsTest, ArchiveOnlyReadsMatchTheGeneralLookup) {
    const std::string base = archive("base.znarc", {{"Scripts/Main.gm", "main"},
                                                    {"data/level 1.json", "level"},
                                                    {"__community_levels/x.png", "picture"}});
    const std::string empty = folder("empty", {});
    const char* paths[] = {"Scripts/Main.gm",
                           "scripts/main.GM",
                           "\\Scripts\\Main.gm",
                           "//scripts//main.gm",
                           "data/level 1.json",
                           "DATA\\LEVEL 1.JSON",
                           "data/level 1.json/",
                           "__community_levels/x.png",
                           "missing.gm",
                           "",
                           "/",
                           "scripts/./main.gm"};
    ASSERT_TRUE(mount(base));
    // The first pass must finish before the folder is added, since adding it changes the route
    // that reads take.
    std::vector<std::string> archiveOnly;
    for (const char* path : paths) archiveOnly.push_back(readOf(path));
    ASSERT_TRUE(vfs.addAssetDirectory(empty));
    for (std::size_t k = 0; k < std::size(paths); ++k)
        EXPECT_EQ(readOf(paths[k]), archiveOnly[k]) << paths[k];
    // Two fixed answers guard against both routes failing alike, in which case the comparison
    // above would still pass.
    EXPECT_EQ(archiveOnly[2], "main");
    EXPECT_EQ(archiveOnly[5], "level");
}

TEST_F(VfsTest, ReadIntoReusesTheBufferAndEmptiesItOnFailure) {
    const std::string base = archive("base.znarc", {{"a.txt", "first"}, {"b.txt", "second"}});
    ASSERT_TRUE(mount(base));
    // The same vector serves all three calls, so "second" must replace "first" rather than follow
    // it, and the failed read must not leave "second" behind.
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(vfs.readInto("A.txt", out));
    EXPECT_EQ(str(out), "first");
    ASSERT_TRUE(vfs.readInto("/b.TXT", out));
    EXPECT_EQ(str(out), "second");
    EXPECT_FALSE(vfs.readInto("c.txt", out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
