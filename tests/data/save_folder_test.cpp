/*
 * Checks how save and game file names become host paths, and how files are opened, replaced, read
 * and compressed there. FileAreas ties the save folder to the Vfs that knows the game folder;
 * resolveHostPath turns an area and a text into an AreaPath, and openInArea checks that path again
 * when it opens it. Names in the save area are flattened into one folder, while game paths keep
 * their folders but may not leave the root.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/inflate.h"
#include "data/save_folder.h"
#include "data/vfs.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The save folder is deliberately not created here, since some tests check whether a call creates
// it. The member order matters: the paths need root, and areas needs both saves and vfs.
class SaveFolderTest : public ::testing::Test {
protected:
    testfiles::TempDir root;
    std::string saves = root / "saves";
    std::string game = root / "game";
    Vfs vfs;
    FileAreas areas{saves, &vfs};

    void SetUp() override {
        fs::create_directories(game);
        ASSERT_TRUE(vfs.addAssetDirectory(game));
    }
    // Resolves links in the part of the path that exists and accepts a missing rest, so it also
    // works for the save folder before it is created.
    std::string canonical(const std::string& path) { return fs::weakly_canonical(path).string(); }
};

// Both kinds of slash become an underscore. Only the two special folder names turn into an empty
// string; three dots are an ordinary name.
TEST(SaveFileNames, SanitizeFlattensSeparatorsAndDropsDotNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b\\c", "a_b_c"}, {".", ""}, {"..", ""}, {"...", "..."}, {"save.json", "save.json"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitizeSaveFileName(in), out) << in;
}

// The folder is dropped, ".json.z" becomes ".zsn" and ".xml.z" becomes ".zml", and the name is
// then cut at its first dot. "longname_12345" keeps its last eight characters, ME_12345.
// "a.b.json.z" turns into "a.b.zsn", whose first three characters after the dot are "b.z", hence
// A.B.Z. Replacement goes byte by byte, so the two bytes of an accented letter give two
// underscores.
TEST(SaveFileNames, ShortNamesKeepTheLastEightAndThreeAfterTheDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"save.json", "SAVE.JSO"},
        {"myLevels/level_01.json.z", "LEVEL_01.ZSN"},
        {"longname_12345.json.z", "ME_12345.ZSN"},
        {"a.b.json.z", "A.B.Z"},
        {"ab-cd ef.txt", "AB_CD_EF.TXT"},
        {".json.z", ".ZSN"},
        {"ABCDEFGHIJ", "CDEFGHIJ"},
        {"mixer.xml.z.json.z", "MIXER.ZML"},
        {"caf\xc3\xa9.txt", "CAF__.TXT"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shortSaveFileName(in), out) << in;
}

// Only the last extension of the last path part counts, in any letter case. A name that is nothing
// but ".gm" has no extension.
TEST(SaveFileNames, ProtectedExtensions) {
    const std::pair<const char*, bool> cases[] = {
        {"a.GM", true}, {"b.ZnArc", true},   {"dir/c.gm", true},  {"dir\\c.gm", true}, {"a.gmx", false},
        {".gm", false}, {"a.gm.txt", false}, {"dir.gm/x", false}, {"noext", false},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(isProtectedExtension(in), out) << in;
}

// The folder name must match as a whole, so "Trundelx" does not count; an empty result means there
// is no mapping.
TEST(SaveFileNames, ConsoleDataPathMapsOnlyTheTrundelFolder) {
    EXPECT_EQ(consoleDataPath("Trundel/levels/a.json.z"), "Zol_Trundel/levels/a.json.z");
    EXPECT_EQ(consoleDataPath("levels/a.json.z"), "");
    EXPECT_EQ(consoleDataPath("Trundelx/a"), "");
}

TEST_F(SaveFolderTest, PathsThatLeaveTheirAreaAreRefused) {
    fs::create_directories(root / "outside");
    // This path contains no parent step, so only resolving the link reveals that it leads outside.
    fs::create_directory_symlink(root / "outside", game + "/escape");
    // Drive letters and leading backslashes are refused on every platform, even where they would
    // be plain characters. "a/../b" is refused although it would end up inside. The host and null
    // areas refuse an ordinary name, as do numbers outside the known areas.
    const std::pair<int, const char*> refused[] = {
        {FILEHELPER_AREA_GAMEDATA, "/etc/passwd"},
        {FILEHELPER_AREA_GAMEDATA, "\\x"},
        {FILEHELPER_AREA_GAMEDATA, "C:\\x"},
        {FILEHELPER_AREA_GAMEDATA, "C:/x"},
        {FILEHELPER_AREA_GAMEDATA, "C:x"},
        {FILEHELPER_AREA_GAMEDATA, "\\\\server\\x"},
        {FILEHELPER_AREA_GAMEDATA, "//server/x"},
        {FILEHELPER_AREA_GAMEDATA, "a/../b"},
        {FILEHELPER_AREA_GAMEDATA, "a\\..\\b"},
        {FILEHELPER_AREA_GAMEDATA, ".."},
        {FILEHELPER_AREA_GAMEDATA, "escape/x.txt"},
        {FILEHELPER_AREA_GAMEDATA, ""},
        {FILEHELPER_AREA_SAVEDATA, "."},
        {FILEHELPER_AREA_SAVEDATA, ".."},
        {FILEHELPER_AREA_SAVEDATA, ""},
        {FILEHELPER_AREA_SAVEDATA, "C:x"},
        {FILEHELPER_AREA_SAVEDATA, "C:\\x"},
        {FILEHELPER_AREA_HOST, "a.txt"},
        {FILEHELPER_AREA_NULL, "a.txt"},
        {-1, "a.txt"},
        {4, "a.txt"},
    };
    for (const auto& [area, text] : refused)
        EXPECT_FALSE(resolveHostPath(areas, area, text)) << area << " " << text;
}

// None of these files exists, and resolving must work regardless. The absolute path refused for
// game data is harmlessly flattened to "_etc_passwd" in the save area.
TEST_F(SaveFolderTest, PathsInsideTheirAreaResolveBelowIt) {
    const struct {
        int area;
        const char* text;
        std::string expected;
    } cases[] = {
        {FILEHELPER_AREA_GAMEDATA, "a/b/c.txt", canonical(game) + "/a/b/c.txt"},
        {FILEHELPER_AREA_GAMEDATA, "a\\b.txt", canonical(game) + "/a/b.txt"},
        {FILEHELPER_AREA_GAMEDATA, "./a.txt", canonical(game) + "/a.txt"},
        {FILEHELPER_AREA_SAVEDATA, "myLevels/toc.json", canonical(saves) + "/myLevels_toc.json"},
        {FILEHELPER_AREA_SAVEDATA, "/etc/passwd", canonical(saves) + "/_etc_passwd"},
    };
    for (const auto& c : cases) {
        std::optional<AreaPath> where = resolveHostPath(areas, c.area, c.text);
        ASSERT_TRUE(where) << c.text;
        EXPECT_EQ(where->path, c.expected) << c.text;
    }
}

TEST_F(SaveFolderTest, WithoutASaveFolderTheSaveAreaRefusesEverything) {
    areas.saveFolder.clear();
    EXPECT_FALSE(resolveHostPath(areas, FILEHELPER_AREA_SAVEDATA, "save.json"));
    EXPECT_FALSE(writeSaveFileAtomic(areas, "save.json", "x"));
}

TEST_F(SaveFolderTest, OpenInAreaRefusesALinkSwappedInAfterResolution) {
    fs::create_directories(root / "outside");
    testfiles::writeBytes(root / "outside/secret.txt", "secret");
    fs::create_directories(game + "/sub");
    // At this moment "sub" is a real folder, so the path resolves; it is exchanged for a link only
    // afterwards, which the opening itself has to notice.
    std::optional<AreaPath> where = resolveHostPath(areas, FILEHELPER_AREA_GAMEDATA, "sub/secret.txt");
    ASSERT_TRUE(where);
    fs::remove(game + "/sub");
    fs::create_directory_symlink(root / "outside", game + "/sub");
    EXPECT_EQ(openInArea(*where, "rb"), nullptr);
    EXPECT_EQ(openInArea(*where, "w"), nullptr);
    // Mode "w" empties a file as soon as it is opened, so the intact text shows that the target
    // was never reached.
    EXPECT_EQ(testfiles::readBytes(root / "outside/secret.txt"), "secret");
}

TEST_F(SaveFolderTest, OpenInAreaRefusesAFinalLinkAndAFolder) {
    testfiles::writeBytes(root / "outside.txt", "keep");
    fs::create_symlink(root / "outside.txt", game + "/link.txt");
    // Built by hand, so that the check in openInArea is tested on its own, without resolveHostPath
    // in front of it.
    AreaPath where{canonical(game) + "/link.txt", canonical(game)};
    EXPECT_EQ(openInArea(where, "w"), nullptr);
    EXPECT_EQ(testfiles::readBytes(root / "outside.txt"), "keep");
    fs::create_directories(game + "/folder");
    // On Linux a plain fopen for reading succeeds on a folder and only the read fails, so this
    // needs a refusal of its own.
    EXPECT_EQ(openInArea(AreaPath{canonical(game) + "/folder", canonical(game)}, "r"), nullptr);
}

TEST_F(SaveFolderTest, AtomicWriteCreatesTheFolderReplacesWholeAndLeavesNoTemporary) {
    ASSERT_FALSE(fs::exists(saves));
    ASSERT_TRUE(writeSaveFileAtomic(areas, "a/b", "first version"));
    // The second text is shorter on purpose: writing over the old bytes in place would leave the
    // tail of "first version" behind.
    ASSERT_TRUE(writeSaveFileAtomic(areas, "a/b", "v2"));
    EXPECT_EQ(testfiles::readBytes(saves + "/a_b"), "v2");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(saves)) names.push_back(e.path().filename().string());
    // The exact list proves both that the name was flattened and that no temporary file remains.
    EXPECT_EQ(names, std::vector<std::string>{"a_b"});
    EXPECT_EQ(readSaveFile(areas, "a/b"), std::optional<std::string>("v2"));
}

// The name is checked before the save folder is created, so a refused write leaves no trace on
// disk.
TEST_F(SaveFolderTest, AtomicWriteRefusesProtectedNamesWithoutTouchingTheFolder) {
    EXPECT_FALSE(writeSaveFileAtomic(areas, "boot.gm", "x"));
    EXPECT_FALSE(writeSaveFileAtomic(areas, "data.ZNARC", "x"));
    EXPECT_FALSE(fs::exists(saves));
}

// A missing file gives no value, an empty one gives an empty string; callers can tell the two
// apart.
TEST_F(SaveFolderTest, ReadSaveFileOfMissingAndEmptyFiles) {
    EXPECT_FALSE(readSaveFile(areas, "missing.json"));
    testfiles::writeBytes(saves + "/empty.json", "");
    EXPECT_EQ(readSaveFile(areas, "empty.json"), std::optional<std::string>(""));
}

TEST(SaveCompression, EmptyInputGivesAValidStream) {
    std::optional<std::string> packed = compressForSave("");
    ASSERT_TRUE(packed);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(inflateBlock(reinterpret_cast<const std::uint8_t*>(packed->data()), packed->size(), out));
    EXPECT_TRUE(out.empty());
}

// A fixed margin of 128 bytes is too small for this much random data; zlib's bound is not.
TEST(SaveCompression, LargeIncompressibleInputRoundTrips) {
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    std::string bytes(1000000, '\0');
    for (char& c : bytes) c = char(random());
    std::optional<std::string> packed = compressForSave(bytes);
    ASSERT_TRUE(packed);
    // Makes sure the data really outgrows the small margin; otherwise the round trip below would
    // prove nothing about the buffer size.
    EXPECT_GT(packed->size(), bytes.size() + 128);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(inflateBlock(reinterpret_cast<const std::uint8_t*>(packed->data()), packed->size(), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
}

}  // namespace
