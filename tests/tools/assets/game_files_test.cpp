/*
 * These tests check how the asset tools choose, mount and read game data, and how they write
 * results to disk. Command-line words become a GameFileOptions, a GameFiles is built from it, and
 * the first read that needs game data mounts the archives and folders, leaving any failure in its
 * error field. The write tests cover whole-file replacement and staying below a given root. Tests
 * that depend on the working folder or on QB_ZNARC use the Surroundings fixture, since both belong
 * to the whole process; the others pass full paths.
 */
#include "tools/assets/game_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tool_harness.h"
#include "tools/assets/file_output.h"

namespace {

namespace fs = std::filesystem;
using assets_test::buildArchive;
using assets_test::readText;
using assets_test::ScratchFolder;
using assets_test::writeFile;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// On success the recognised options are removed and the other words keep their order, so "x" and
// "y" remain in the first case. A missing value leaves the argument list untouched.
TEST(ScanArchiveOptions, TakesTheThreeOptionsInBothForms) {
    struct Case {
        const char* name;
        ToolArgs args;
        bool ok;
        GameFileOptions options;
        ToolArgs left;
        std::string error;
    };
    const Case cases[] = {
        {"all forms",
         {"x", "--znarc", "a.znarc", "--patch=p1", "--assets", "d1", "--patch", "p2", "--assets=d2", "y"},
         true,
         {"a.znarc", {"p1", "p2"}, {"d1", "d2"}},
         {"x", "y"},
         ""},
        {"last --znarc wins", {"--znarc", "a", "--znarc=b"}, true, {"b", {}, {}}, {}, ""},
        {"empty joined --znarc leaves the base unset", {"--znarc="}, true, {}, {}, ""},
        {"--patch without value", {"x", "--patch"}, false, {}, {"x", "--patch"}, "--patch needs a value"},
        {"--znarc without value", {"--znarc"}, false, {}, {"--znarc"}, "--znarc needs a value"},
        {"--assets without value", {"--assets"}, false, {}, {"--assets"}, "--assets needs a value"},
    };
    for (const Case& c : cases) {
        // The scan edits its argument list in place, so each case works on a copy and the table
        // stays constant.
        ToolArgs args = c.args;
        GameFileOptions options;
        std::string error;
        EXPECT_EQ(scanArchiveOptions(args, options, error), c.ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(args, c.left) << c.name;
        EXPECT_EQ(options.baseArchive, c.options.baseArchive) << c.name;
        EXPECT_EQ(options.patchArchives, c.options.patchArchives) << c.name;
        EXPECT_EQ(options.assetFolders, c.options.assetFolders) << c.name;
    }
}

// Runs the body from another working folder and with QB_ZNARC set as asked, restoring both after.
class Surroundings : public testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        // The value is copied into a string before unsetenv, because the pointer from getenv may
        // not outlive a change to the environment.
        if (const char* env = std::getenv("QB_ZNARC")) savedEnv_ = env;
        unsetenv("QB_ZNARC");
    }
    // The body's ScratchFolder locals are already destroyed when this runs. The saved path is
    // absolute, so returning to it does not depend on where the body left the process.
    void TearDown() override {
        fs::current_path(saved_);
        if (savedEnv_)
            setenv("QB_ZNARC", savedEnv_->c_str(), 1);
        else
            unsetenv("QB_ZNARC");
    }
    fs::path saved_;
    // Empty optional means the variable was not set, which differs from set to an empty string;
    // TearDown restores each state as it was.
    std::optional<std::string> savedEnv_;
};

TEST_F(Surroundings, BaseArchiveIsFoundFromUpToThreeFoldersBelowTheGameRoot) {
    ScratchFolder root;
    std::string archive = root / "gamedata/KXQB31907/USRDIR/game_data.znarc";
    writeFile(archive, "anything");
    fs::create_directories(root / "one/two/three/four/five");

    fs::current_path(root / "one/two");
    // Both sides are made canonical because the search may return a different spelling of the same
    // file, such as a relative one.
    EXPECT_EQ(fs::canonical(locateBaseArchive()), fs::canonical(archive));
    fs::current_path(root / "one/two/three");
    EXPECT_FALSE(locateBaseArchive().empty());
    // From here the root is five folders up, beyond the search limit, so the result is an empty
    // string.
    fs::current_path(root / "one/two/three/four/five");
    EXPECT_EQ(locateBaseArchive(), "");

    // The working folder is still too deep for the search, so this result can only come from the
    // variable. It is returned as given, even though no such file was created.
    setenv("QB_ZNARC", "/somewhere/else.znarc", 1);
    EXPECT_EQ(locateBaseArchive(), "/somewhere/else.znarc");
    // An empty variable counts as unset and the search runs again, this time starting in the root
    // itself.
    setenv("QB_ZNARC", "", 1);
    fs::current_path(root.path());
    EXPECT_FALSE(locateBaseArchive().empty());
}

TEST_F(Surroundings, WithoutArchiveOrFoldersMountingFailsOnceWithTheHint) {
    ScratchFolder empty;
    fs::current_path(empty.path());
    GameFiles files{GameFileOptions{}};
    Bytes bytes;
    EXPECT_FALSE(readGameFile(files, "a.txt", bytes));
    EXPECT_EQ(files.error, "no game archive found; pass --znarc PATH or set QB_ZNARC");
    // The flag records that mounting was attempted, whatever the outcome.
    EXPECT_TRUE(files.tried);
    EXPECT_FALSE(gameFileExists(files, "a.txt"));
}

TEST_F(Surroundings, AssetFoldersAloneServeTheGameFiles) {
    ScratchFolder folder;
    // With no base archive named, the search would run from the working folder, so the test moves
    // to one that holds none.
    fs::current_path(folder.path());
    writeFile(folder / "first/Trundel/a.txt", "first a");
    writeFile(folder / "first/Trundel/b.txt", "first b");
    writeFile(folder / "second/Trundel/a.txt", "second a");
    // Without a base archive the patch list has no effect: "ignored.znarc" does not exist, yet
    // mounting succeeds.
    GameFiles files{GameFileOptions{"", {"ignored.znarc"}, {folder / "first", folder / "second"}}};
    Bytes bytes;
    ASSERT_TRUE(readGameFile(files, "Trundel/a.txt", bytes)) << files.error;
    EXPECT_EQ(bytes, text("second a"));
    // Lookup ignores case, and a file absent from the later folder is still served by the earlier
    // one.
    ASSERT_TRUE(readGameFile(files, "trundel/B.TXT", bytes));
    EXPECT_EQ(bytes, text("first b"));

    GameFiles refused{GameFileOptions{"", {}, {folder / "missing"}}};
    EXPECT_FALSE(gameFileExists(refused, "x"));
    EXPECT_EQ(refused.error, "failed to mount asset directory: " + (folder / "missing"));
}

TEST(GameFiles, LaterArchivesAndFoldersTakePrecedence) {
    ScratchFolder folder;
    writeFile(folder / "base/game_data.znarc",
              buildArchive({{"a.txt", text("base a")}, {"b.txt", text("base b")}}));
    // Lying beside the base archive under this name, the patch is mounted without being listed,
    // but only when no patches are given explicitly.
    writeFile(folder / "base/patch_data001.znarc", buildArchive({{"a.txt", text("auto a")}}));
    writeFile(folder / "p1.znarc", buildArchive({{"a.txt", text("p1 a")}, {"b.txt", text("p1 b")}}));
    writeFile(folder / "p2.znarc", buildArchive({{"b.txt", text("p2 b")}}));
    writeFile(folder / "assets/a.txt", "folder a");
    std::string base = folder / "base/game_data.znarc";

    struct Case {
        const char* name;
        GameFileOptions options;
        std::string a, b;
    };
    const Case cases[] = {
        {"automatic patch", {base, {}, {}}, "auto a", "base b"},
        {"explicit patches replace it",
         {base, {folder / "p1.znarc", folder / "p2.znarc"}, {}},
         "p1 a",
         "p2 b"},
        {"folders above archives", {base, {}, {folder / "assets"}}, "folder a", "base b"},
    };
    for (const Case& c : cases) {
        // Mounted state is kept in the GameFiles, so each case needs a fresh one.
        GameFiles files{c.options};
        Bytes bytes;
        ASSERT_TRUE(readGameFile(files, "a.txt", bytes)) << c.name << ": " << files.error;
        EXPECT_EQ(bytes, text(c.a)) << c.name;
        ASSERT_TRUE(readGameFile(files, "b.txt", bytes)) << c.name;
        EXPECT_EQ(bytes, text(c.b)) << c.name;
    }

    GameFiles broken{GameFileOptions{folder / "assets/a.txt", {}, {}}};
    EXPECT_EQ(mountGameData(broken), nullptr);
    EXPECT_EQ(broken.error, "failed to mount ZNARC: " + (folder / "assets/a.txt"));
}

TEST(GameFiles, InputPathPrefersADiskFileButNotAFolder) {
    ScratchFolder folder;
    // The entry is named after the scratch folder's full path without its leading slash, so one
    // string can mean both a folder on disk and an archive entry.
    writeFile(folder / "base.znarc",
              buildArchive({{folder.path().substr(1) + "/dir", text("from archive")}}));
    writeFile(folder / "disk.txt", "from disk");
    fs::create_directories(folder / "dir");
    GameFiles files{GameFileOptions{folder / "base.znarc", {}, {}}};
    Bytes bytes;
    ASSERT_TRUE(readInput(files, folder / "disk.txt", bytes));
    EXPECT_EQ(bytes, text("from disk"));
    // A file found on disk is read without mounting the archives.
    EXPECT_FALSE(files.tried);
    // The folder's path, read as a game path (leading '/' dropped), finds the archive entry.
    ASSERT_TRUE(readInput(files, folder / "dir", bytes)) << files.error;
    EXPECT_EQ(bytes, text("from archive"));
}

TEST(WriteFileBytes, CreatesFoldersAndReplacesFilesWhole) {
    ScratchFolder folder;
    std::string path = folder / "a/b/c/out.bin";
    std::string error;
    ASSERT_TRUE(writeFileBytes(path, {}, error)) << error;
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    ASSERT_TRUE(writeFileBytes(path, text("new"), error)) << error;
    EXPECT_EQ(readText(path), "new");
    // Exactly one entry may remain: the target itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "a/b/c"), fs::directory_iterator()), 1)
        << "no temporary file stays beside the target";
    ASSERT_TRUE(writeFileBytes(folder.path() + "/a//doubled.bin", text("d"), error)) << error;
    EXPECT_EQ(readText(folder / "a/doubled.bin"), "d");
    // A path ending in a slash names no file, so the write is refused.
    EXPECT_FALSE(writeFileBytes(folder / "a/", text("x"), error));
}

TEST(WriteFileBytes, FailureLeavesNoTemporaryFileAndNamesThePath) {
    ScratchFolder folder;
    // The inner folder makes "target" non-empty, so a file cannot be moved over it.
    fs::create_directories(folder / "target/inside");
    std::string error;
    EXPECT_FALSE(writeFileBytes(folder / "target", text("x"), error));
    EXPECT_EQ(error, "cannot write " + (folder / "target"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    writeFile(folder / "plain", "file");
    EXPECT_FALSE(writeFileBytes(folder / "plain/sub/x", text("x"), error));
    // Only the start of the message is compared, because the text after the colon gives the cause
    // and may vary by system.
    EXPECT_EQ(error.rfind("cannot create " + (folder / "plain/sub") + ": ", 0), 0u) << error;
    EXPECT_EQ(readText(folder / "plain"), "file");
}

TEST(WriteFileInside, NeverFollowsALinkBelowTheRoot) {
    ScratchFolder folder;
    fs::create_directories(folder / "outside");
    fs::create_directories(folder / "out");
    // The link is a middle part of the path "A/c.txt"; following it would put the file in
    // "outside".
    fs::create_directory_symlink(folder / "outside", folder / "out/A");
    std::string error;
    EXPECT_FALSE(writeFileInside(folder / "out", "A/c.txt", text("x"), error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(folder / "outside"));

    // A link at the file's own place is replaced, not written through.
    writeFile(folder / "outside/victim", "keep");
    fs::create_symlink(folder / "outside/victim", folder / "out/leaf");
    ASSERT_TRUE(writeFileInside(folder / "out", "leaf", text("new"), error)) << error;
    EXPECT_EQ(readText(folder / "outside/victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(folder / "out/leaf"));
    EXPECT_EQ(readText(folder / "out/leaf"), "new");

    // The root need not exist beforehand; it is created along with the folders below it.
    ASSERT_TRUE(writeFileInside(folder / "new/root", "x/y/z.txt", text("z"), error)) << error;
    EXPECT_EQ(readText(folder / "new/root/x/y/z.txt"), "z");
    // From "out", this path goes down one folder and up two, which would land on "escape" beside
    // "out".
    EXPECT_FALSE(writeFileInside(folder / "out", "x/../../escape", text("z"), error));
    EXPECT_FALSE(fs::exists(folder / "escape"));
}

}  // namespace
