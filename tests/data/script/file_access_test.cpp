/*
 * Runs small script texts against FILE objects and the file helper functions, then checks what the
 * scripts report and what lands on disk. A test fills the game or save folder, passes a text to
 * run(), and compares the lines that record() appended, one line per call with its values joined
 * by spaces. The lines pile up over several run() calls of a test, so a loop that wants only the
 * latest clears them first. A refused name or missing file reaches the script as 0, null or an
 * empty listing, while a wrong parameter raises an error that makes run() false and fills lastLog.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/save_script_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_save::ScriptedSaveTest;
using Lines = std::vector<std::string>;

class FileAccessTest : public ScriptedSaveTest {};

// The first open fails because the notes folder does not exist; openForWrite makes no folders
// itself. FILEHELPER_EnsurePathExists then creates it, yet still returns 0, so its result cannot
// tell success from refusal.
TEST_F(FileAccessTest, WriteAppendReadAndClose) {
    ASSERT_TRUE(run(R"(
        f = FILE();
        record(f.openForWrite("notes/a.txt"));
        fs = FILEHELPER_EnsurePathExists("notes/a.txt", FILEHELPER_AREA_GAMEDATA);
        record(fs, f.openForWrite("notes/a.txt"), f.write("one "), f.write("two"));
        f.close();
        record(f.write("x"), f.readAll() == "");
        record(f.openForAppend("notes/a.txt"), f.write(" three"));
        record(f.openForRead("notes/a.txt"), f.readAll(), f.readAll() == "");
        f.close();
        s = FILE(FILEHELPER_AREA_SAVEDATA);
        record(s.openForWrite("dir/save.txt"), s.write("saved"));
        s.close();
    )")) << lastLog;
    // The third line shows a closed FILE: write gives 0 and readAll an empty string. In the fifth,
    // the first readAll consumes the whole text, so the second finds nothing left.
    EXPECT_EQ(recorded, (Lines{"0", "0 1 1 1", "0 1", "1 1", "1 one two three 1", "1 1"}));
    EXPECT_EQ(testfiles::readBytes(game + "/notes/a.txt"), "one two three");
    // The save area has no folders for scripts: "dir/save.txt" becomes "dir_save.txt", which is
    // why this open succeeds without a folder being made first.
    EXPECT_EQ(testfiles::readBytes(saves + "/dir_save.txt"), "saved");
}

TEST_F(FileAccessTest, EscapesAndProtectedNamesAreRefused) {
    fs::create_directories(root / "outside");
    // The link makes "escape/x.txt" look like a plain relative name although it leads out of the
    // game folder, so a check of the text alone would let it through.
    fs::create_directory_symlink(root / "outside", game + "/escape");
    const char* refused[] = {
        "/tmp/x.txt", "\\x.txt",      "C:\\x.txt", "C:x.txt",      "C:/x.txt", "\\\\server\\x.txt",
        "../x.txt",   "a\\..\\x.txt", "",          "escape/x.txt", "a.gm",     "b.ZNARC",
    };
    // Both ways of opening for writing must refuse each name. The recorded lines are cleared per
    // name because the comparison below is against the whole list.
    for (const char* path : refused) {
        recorded.clear();
        std::string escaped;
        // The name is pasted into a script string literal, so each backslash is doubled:
        // a\..\x.txt goes in as a\\..\\x.txt and the script sees the single ones again.
        for (const char* p = path; *p; ++p) escaped += *p == '\\' ? std::string("\\\\") : std::string(1, *p);
        ASSERT_TRUE(run("f = FILE(); record(f.openForWrite(\"" + escaped + "\"), f.openForAppend(\"" +
                        escaped + "\"));"))
            << lastLog;
        EXPECT_EQ(recorded, Lines{"0 0"}) << path;
    }
    // An area can refuse as well as a name: "x.txt" would be fine in the game area, but neither
    // the host area nor the number 3 opens it.
    ASSERT_TRUE(run(
        "f = FILE(FILEHELPER_AREA_HOST); record(f.openForWrite(\"x.txt\"), FILE(3).openForRead(\"x\"));"));
    EXPECT_EQ(recorded.back(), "0 0");
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    // Only the link is left, so a refused open does not leave an empty file behind either.
    EXPECT_EQ(folderNames(game), Lines{"escape"});
}

// The .gm ending blocks writing, not reading: the same kind of name that openForWrite turns down
// opens here and loads as a string.
TEST_F(FileAccessTest, ProtectedFilesCanBeRead) {
    testfiles::writeBytes(game + "/boot.gm", "print(1);");
    ASSERT_TRUE(run(R"(
        f = FILE(); record(f.openForRead("boot.gm", 0), f.readAll());
        record(FILEHELPER_LoadString("boot.gm"));
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1 print(1);", "print(1);"}));
}

TEST_F(FileAccessTest, ASecondOpenClosesTheFirstAndCollectionClosesTheLast) {
    ASSERT_TRUE(run(R"(
        f = FILE();
        f.openForWrite("a.txt"); f.write("A");
        f.openForWrite("b.txt"); f.write("B");
    )")) << lastLog;
    // The script never calls close and its FILE is now on b.txt, so finding "A" here shows that
    // the second open finished the first file.
    EXPECT_EQ(testfiles::readBytes(game + "/a.txt"), "A");
    // The script's f was not declared global, so nothing holds the FILE after the run; collecting
    // it has to write out and close b.txt.
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_EQ(testfiles::readBytes(game + "/b.txt"), "B");
}

TEST_F(FileAccessTest, TheFileTypeCannotBeRedirectedByAScript) {
    // The global is overwritten before the open, and the open still works. The method is kept in
    // the global m because locals do not outlive a run() call.
    ASSERT_TRUE(
        run("f = FILE(); global __qb_nativeFileType = 0;"
            "global m = f.openForWrite; record(f.openForWrite(\"ok.txt\"));"))
        << lastLog;
    // A method taken off a FILE and called on something else fails, whatever the global says.
    EXPECT_FALSE(run("t = table(); t.open = m; t.open(\"x.txt\");"));
    // A user object of another type, with the global pointing at that type.
    static int notAFile = 0;
    // This object is a genuine user object of a registered type, and the script points the global
    // at exactly that type. If the method took its type from the global, it would treat the
    // address of a plain int as an open file.
    int other = machine.createUserType("OTHER");
    gmVariable foreign;
    foreign.setUser(machine.allocUserObject(&notAFile, other));
    machine.getGlobals()->setByString(&machine, "foreign", foreign);
    EXPECT_FALSE(run("global __qb_nativeFileType = " + std::to_string(other) + "; foreign:m(\"x.txt\");"));
    // The failure is an ordinary script error that names the script and its line, not a silent 0.
    EXPECT_NE(lastLog.find("test.gm(1)"), std::string::npos) << lastLog;
    EXPECT_EQ(recorded, Lines{"1"});
    EXPECT_FALSE(fs::exists(game + "/x.txt"));
}

// The names b.json and y.json exist on disk only with the Zol_ prefix and are still found under
// the plain name. An empty save file counts as absent, and so does a file asked for in area 2.
TEST_F(FileAccessTest, ExistenceLooksThroughTheFileSystemAndTheSaveFolder) {
    testfiles::writeBytes(game + "/levels/a.json", "{}");
    testfiles::writeBytes(game + "/Zol_levels/b.json", "{}");
    testfiles::writeBytes(saves + "/x.json", "1");
    testfiles::writeBytes(saves + "/Zol_y.json", "1");
    testfiles::writeBytes(saves + "/empty.json", "");
    ASSERT_TRUE(run(R"(
        record(FILE_IsExists("levels/a.json"), FILE_IsExists("levels/b.json"), FILE_IsExists("levels/c.json"));
        record(FILE_IsExists("x.json", 0), FILE_IsExists("y.json", 0), FILE_IsExists("empty.json", 0),
               FILE_IsExists("x.json", 2));
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1 1 0", "1 1 0 0"}));
    EXPECT_FALSE(run("FILE_IsExists();"));
    EXPECT_NE(lastLog.find("expecting 1 param(s)"), std::string::npos);
    // The area has to be an int; 1.0 is not converted. Parameters are numbered from 0 in the
    // messages, so the area is param 1.
    EXPECT_FALSE(run("FILE_IsExists(\"a\", 1.0);"));
    EXPECT_NE(lastLog.find("expecting param 1 as int"), std::string::npos);
}

// In order: an existing target is replaced, a file copied onto itself counts as success, and a
// missing source, a protected target name and a target folder that does not exist each give 0
// without raising an error.
TEST_F(FileAccessTest, CopyReplacesTheTargetWholeAndTellsTheScript) {
    testfiles::writeBytes(game + "/src.txt", std::string(3000000, 'q'));
    testfiles::writeBytes(saves + "/dst.txt", "old");
    ASSERT_TRUE(run(R"(
        record(FILEHELPER_CopyFile("src.txt", 1, "dst.txt", 0));
        record(FILEHELPER_CopyFile("src.txt", 1, "src.txt", 1));
        record(FILEHELPER_CopyFile("missing.txt", 1, "out.txt", 0));
        record(FILEHELPER_CopyFile("src.txt", 1, "out.gm", 0));
        record(FILEHELPER_CopyFile("src.txt", 1, "nofolder/out.txt", 1));
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1", "1", "0", "0", "0"}));
    EXPECT_EQ(testfiles::readBytes(saves + "/dst.txt"), std::string(3000000, 'q'));
    // The exact listings show that the failed copies left no out.txt or out.gm, and that no
    // temporary file remains beside the finished copy.
    EXPECT_EQ(folderNames(saves), Lines{"dst.txt"});
    EXPECT_EQ(folderNames(game), Lines{"src.txt"});
    EXPECT_FALSE(run("FILEHELPER_CopyFile(\"a\", 1, 2, 1);"));
    EXPECT_NE(lastLog.find("expecting param 2 as string"), std::string::npos);
}

TEST_F(FileAccessTest, LoadStringStopsAtZeroAndMissingGivesNull) {
    // The explicit length 5 keeps the zero byte and "cd" in the file; without it the string would
    // end at "ab" before being written.
    testfiles::writeBytes(saves + "/z.bin", std::string("ab\0cd", 5));
    ASSERT_TRUE(run(R"(
        record(FILEHELPER_LoadString("z.bin", 0), FILEHELPER_LoadString("none.txt"), FILEHELPER_LoadString("../x", 1));
    )")) << lastLog;
    EXPECT_EQ(recorded, Lines{"ab null null"});
}

// A listing holds the files directly inside a folder, so deep and folder are missing from the
// results. The game folder is matched without regard to case and with either slash or none at the
// end, while the file names keep their own case.
TEST_F(FileAccessTest, ListingsOfBothAreas) {
    testfiles::writeBytes(game + "/levels/One.json", "1");
    testfiles::writeBytes(game + "/levels/two.json", "2");
    testfiles::writeBytes(game + "/levels/deep/three.json", "3");
    testfiles::writeBytes(saves + "/s1", "1");
    testfiles::writeBytes(saves + "/s2", "2");
    fs::create_directories(saves + "/folder");
    ASSERT_TRUE(run(R"(
        list = function(folder, area) {
            l = FILEHELPER_GetFileListing(folder, area);
            s = "" + l.size;
            for (i = 0; i < l.size; i += 1) { s = s + " " + l[i]; }
            return s;
        };
        record(list("levels/", 1)); record(list("LEVELS\\", 1)); record(list("levels", 1));
        record(list("../x", 1)); record(list("/levels", 1)); record(list("C:\\levels", 1));
        record(list("", 0)); record(list(".", 0)); record(list("", 2));
    )")) << lastLog;
    ASSERT_EQ(recorded.size(), 9u);
    EXPECT_EQ(recorded[0], "2 One.json two.json");
    EXPECT_EQ(recorded[1], recorded[0]);
    EXPECT_EQ(recorded[2], recorded[0]);
    EXPECT_EQ(recorded[3], "0");
    EXPECT_EQ(recorded[4], "0");
    EXPECT_EQ(recorded[5], "0");
    // The save folder's order is not fixed, so both orders pass, but "" and "." must agree with
    // each other.
    EXPECT_TRUE(recorded[6] == "2 s1 s2" || recorded[6] == "2 s2 s1") << recorded[6];
    EXPECT_EQ(recorded[7], recorded[6]);
    EXPECT_EQ(recorded[8], "0");
}

TEST_F(FileAccessTest, MethodParameterRules) {
    EXPECT_FALSE(run("f = FILE(); f.openForWrite();"));
    EXPECT_FALSE(run("f = FILE(); f.openForRead(\"a\", \"b\");"));
    EXPECT_FALSE(run("f = FILE(); f.write();"));
    // This looks at the log of the latest run() only, the write() without a parameter.
    EXPECT_NE(lastLog.find("expecting 1 param(s)"), std::string::npos);
    EXPECT_FALSE(run("f = FILE(\"x\");"));
    EXPECT_NE(lastLog.find("expecting param 0 as int"), std::string::npos);
    EXPECT_TRUE(
        run("record(FILEHELPER_EnsurePathExists(\"../a/b\", 1), FILEHELPER_EnsurePathExists(\"x/y/z.txt\", "
            "1));"));
    EXPECT_EQ(recorded, Lines{"0 0"});
    // The last part of the path is taken as a file name: "x/y/z.txt" creates x and x/y and leaves
    // z.txt alone.
    EXPECT_TRUE(fs::is_directory(game + "/x/y"));
    EXPECT_FALSE(fs::exists(game + "/x/y/z.txt"));
}

}  // namespace
