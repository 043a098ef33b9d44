// End-to-end runs of the built gamehost on small archives packed by the test: start-up from the
// command line through the library scripts and the main script's boot table into the main loop,
// with every exit. Runs that open the window do so on the test's own virtual display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using testsupport::kJoystickReport;
using testsupport::withoutAudioNotice;

using znarc_test::File;

const File kBexoPopup{"Trundel/BexoPopup.gm", "global BexoPopup = table(kind = \"popup\");\n"};
const File kScrollingString{"Trundel/ScrollingString.gm", "global ScrollingString = table();\n"};

constexpr const char* kBootScript =
    "print(\"library \" + BexoPopup.kind);\n"
    "global Main = function(proc) {\n"
    "    print(\"Main got \" + proc.name);\n"
    "    return table(constructor = function() { print(\"constructed\"); });\n"
    "};\n";

// What a run that reaches the main loop adds besides the controller report: with --frames 1 the
// summary line.
constexpr const char* kOneFrame = "frames 1 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n";

testsupport::ProgramRun runGamehost(const std::vector<std::string>& args, const std::string& folder,
                                    const std::string& program = GAMEHOST_PATH) {
    testsupport::displayServer();
    testsupport::ProgramRun run = testsupport::runProgram(program, args, folder);
    run.err = withoutAudioNotice(run.err);
    return run;
}

// print ends every value with a space, the last one included.
struct RunCase {
    const char* name;
    std::vector<File> files;  // packed into game.znarc
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

std::vector<File> withLibraries(std::vector<File> files) {
    files.insert(files.begin(), {kBexoPopup, kScrollingString});
    return files;
}

// Main scripts that load the patch file need six more library scripts.
constexpr const char* kSecondList[] = {
    "Trundel/OfflineLevelsTOC.gm",     "Trundel/PatchfileHelper.gm",      "Trundel/PatchfileLevelsHelper.gm",
    "Trundel/PersistentDataHelper.gm", "Trundel/CommonCommunityStuff.gm", "Trundel/CanteloHelperNew.gm",
};
const std::string kPatchfileBootScript = std::string("// uses PATCHFILEHELPER_LoadPatchfile\n") + kBootScript;

// The second list, each printing its place, with the script at `special` replaced by `text`.
std::vector<File> withSecondList(int special = -1, const char* text = "") {
    std::vector<File> files = withLibraries({{"T.gm", kPatchfileBootScript}});
    for (int i = 0; i < 6; ++i)
        files.push_back(
            {kSecondList[i], i == special ? text : "print(\"second " + std::to_string(i) + "\");"});
    return files;
}

std::vector<std::string> gameArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--znarc", "game.znarc", "--script", "T.gm"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const std::vector<RunCase>& runCases() {
    static const std::vector<RunCase> cases = {
        {"BootTableConstructed", withLibraries({{"T.gm", kBootScript}}), gameArgs({"--frames", "1"}),
         "library popup \nMain got Main \nconstructed \nframes 1 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 "
         "step -1\n",
         kJoystickReport, 0},
        {"DefaultArchiveMissing",
         {},
         {},
         "",
         "failed to mount ZNARC: gamedata/KXQB31907/USRDIR/game_data.znarc\n",
         1},
        {"AssetFolderMissing", withLibraries({{"T.gm", kBootScript}}), gameArgs({"--assets", "nowhere"}), "",
         "failed to mount asset directory: nowhere\n", 1},
        {"MainScriptMissing", withLibraries({}), gameArgs(), "", "failed to read T.gm\n", 1},
        {"LibraryScriptMissing",
         {kBexoPopup, {"T.gm", kBootScript}},
         gameArgs(),
         "",
         "failed to read Trundel/ScrollingString.gm\n",
         1},
        {"LibraryScriptDoesNotCompile",
         {{"Trundel/BexoPopup.gm", "x = ;"}, kScrollingString, {"T.gm", kBootScript}},
         gameArgs(),
         "",
         "error (1) parse error\n\n",
         1},
        {"LogLinesAfterLibraryScripts",
         {{"Trundel/BexoPopup.gm", "GameMonkeyScript.loadScript(\"Gone.gm\");"},
          kScrollingString,
          {"T.gm", kBootScript}},
         gameArgs(),
         "",
         "ERROR: Could not load script Gone.gm\n\n",
         0},
        {"MainScriptDoesNotCompile", withLibraries({{"T.gm", "global Main = ;"}}), gameArgs(), "",
         "error (1) parse error\n\n", 1},
        {"LogLinesAfterMainScript",
         withLibraries({{"T.gm", std::string("GameMonkeyScript.loadScript(\"Gone.gm\");\n") + kBootScript}}),
         gameArgs(), "library popup \n", "ERROR: Could not load script Gone.gm\n\n", 0},
        {"MainIsNotAFunction", withLibraries({{"T.gm", "global Main = 5;"}}), gameArgs(), "",
         "Main is not a function\n", 1},
        {"MainReturnsNoTable", withLibraries({{"T.gm", "global Main = function(p) { return 5; };"}}),
         gameArgs(), "", "Main did not return a table\n", 1},
        {"MainReturnsNoConstructor",
         withLibraries({{"T.gm", "global Main = function(p) { return table(); };"}}), gameArgs(), "",
         "Main returned no constructor\n", 1},
        {"MainRaisesException",
         withLibraries({{"T.gm", "global Main = function(proc) {\n    return 1 % table();\n};\n"}}),
         // Without a boot table the first init call fails and the loop ends at once.
         gameArgs({"--frames", "1"}), "frames 0 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n",
         "GM exception in thread 4\n"
         "GM: operator mod undefined for type int and table\n\n"
         "GM: \nT.gm(2) :     return 1 % table();\n\n"
         "GM: \ncallstack..\n\n"
         "GM:   2: Main\n\n"
         "GM: \n\n"
         "joysticks: 0\n  (no SDL joystick found)\n",
         0},
        {"LogLinesAfterMain",
         withLibraries({{"T.gm",
                         "global Main = function(p) {\n"
                         "    GameMonkeyScript.loadScript(\"Gone.gm\");\n"
                         "    return table(constructor = function() { print(\"constructed\"); });\n"
                         "};\n"}}),
         gameArgs(), "constructed \n", "ERROR: Could not load script Gone.gm\n\n", 0},
        {"LoadScriptReadsTheArchive",
         withLibraries(
             {{"Extra.gm", "print(\"extra loaded\");"},
              {"T.gm", std::string("print(GameMonkeyScript.loadScript(\"Extra.gm\"));\n") + kBootScript}}),
         gameArgs({"--frames", "1"}),
         "extra loaded \n1 \nlibrary popup \nMain got Main \nconstructed \nframes 1 tris 0 scheme 0 cam 0.00 "
         "0.00 0.00 "
         "prints 0 step -1\n",
         kJoystickReport, 0},
        {"SecondListRunsInOrder", withSecondList(), gameArgs({"--frames", "1"}),
         "second 0 \nsecond 1 \nsecond 2 \nsecond 3 \nsecond 4 \nsecond 5 \nlibrary popup \nMain got Main \n"
         "constructed \nframes 1 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n",
         kJoystickReport, 0},
        {"SecondListScriptMissing", withLibraries({{"T.gm", kPatchfileBootScript}}), gameArgs(), "",
         "failed to read Trundel/OfflineLevelsTOC.gm\n", 1},
        {"SecondListScriptRaises", withSecondList(1, "x = 1 % table();"), gameArgs(), "second 0 \n",
         "GM exception in thread 4\n"
         "GM: operator mod undefined for type int and table\n\n"
         "GM: \nTrundel/PatchfileHelper.gm(1) : x = 1 % table();\n\n"
         "GM: \ncallstack..\n\n"
         "GM:   1: __main\n\n"
         "GM: \n\n",
         1},
        {"SecondListScriptLeavesLogLines", withSecondList(2, "GameMonkeyScript.loadScript(\"Gone.gm\");"),
         gameArgs(), "second 0 \nsecond 1 \n", "ERROR: Could not load script Gone.gm\n\n", 1},
        {"SecondListScriptDoesNotCompile", withSecondList(5, "x = ;"), gameArgs(),
         "second 0 \nsecond 1 \nsecond 2 \nsecond 3 \nsecond 4 \n", "error (1) parse error\n\n", 1},
        {"LibraryScriptStartsAProcessFromItsFile",
         {{"Trundel/BexoPopup.gm",
           "p = GameSystem.runProcess(\"Foo_Bar\"); print(p.kind, p._hostProc, GameSystem.getProcessCount(),"
           " GameSystem.isProcessRunning(\"Foo_Bar\"), typeName(p.terminate), "
           "IsNull(GameSystem.getProcess(\"x\")));"
           "global BexoPopup = table(kind = _(\"{ACCEPT}\"));"},
          {"Foo/Bar.gm", "global Foo_Bar = function(p) { return table(kind = \"bar\"); };"},
          kScrollingString,
          {"T.gm", kBootScript}},
         gameArgs({"--frames", "1"}),
         std::string("bar Foo_Bar 1 1 function 1 \nlibrary {CROSS} \nMain got Main \nconstructed \n") + kOneFrame,
         kJoystickReport,
         0},
        {"LibraryScriptUsesTheSystemFunctions",
         {{"Trundel/BexoPopup.gm",
           "print(SYSTEM_subtractUNIXTimestringFromServerTimestamp(\"100\", \"5999\"), "
           "SYSTEM_GetOSDescription(),"
           " Localization_LocalizeFilename(\"Trundel/t.png\"), "
           "typeName(SYSTEM_ServerTimeStampToDayMonthYear(\"x\")));"
           "global __qb_active = table(notifyEvent = function(a) { print(\"event \" + a); });"
           "SYSTEMHELPER_NotifyEvent(\"go\"); GAME_SetIsEffectOn(1, 1); print(GAME_IsEffectOn(1));"
           "global BexoPopup = table(kind = \"popup\");\nGAME_SetSelectionPulseRate(\"x\");"},
          {"Trundel/en/t.png", "png"},
          kScrollingString,
          {"T.gm", kBootScript}},
         gameArgs({"--frames", "1"}),
         std::string("95 Zol Trundel/en/t.png null \nevent go \n1 \nlibrary popup \nMain got Main \nconstructed \n") +
             kOneFrame,
         std::string("GM exception in thread 1\n"
                     "GM: expecting param 0 as float or int\n\n"
                     "GM: \nTrundel/BexoPopup.gm(2) : GAME_SetSelectionPulseRate(\"x\");\n\n"
                     "GM: \ncallstack..\n\n"
                     "GM:   2: __main\n\n"
                     "GM: \n\n") +
             kJoystickReport,
         0},
        {"ProcessScriptMissing",
         {{"Trundel/BexoPopup.gm", "print(GameSystem.runProcess(\"Foo_Gone\"));"},
          kScrollingString,
          {"T.gm", kBootScript}},
         gameArgs(),
         "null \n",
         "ERROR: Could not load script Foo/Gone.gm\n\n",
         0},
        {"ProcessNotAFunction",
         {{"Trundel/BexoPopup.gm", "global Foo = 1; GameSystem.startNewProcessList(\"Foo\");"},
          kScrollingString,
          {"Foo.gm", "global Foo = 2;"},
          {"T.gm", kBootScript}},
         gameArgs(),
         "",
         "unimplemented process Foo\n\n",
         0},
        {"JointCallsWithoutArgumentsAnswerNull",
         withLibraries(
             {{"T.gm",
               std::string("Physics.getJoint(); Physics.getJoint(); print(typeName(Physics.deleteAllJoints()));\n") +
                   kBootScript}}),
         gameArgs({"--frames", "1"}), std::string("null \nlibrary popup \nMain got Main \nconstructed \n") + kOneFrame,
         kJoystickReport,
         0},
        {"BadDisplayNumber",
         {},
         {"--display", "0"},
         "",
         "--display expects a display number from --list-displays (1, 2, ...)\n",
         1},
        {"DisplayAsLastArgument",
         {},
         {"--display"},
         "",
         "--display expects a display number from --list-displays (1, 2, ...)\n",
         1},
        {"BadResolution",
         {},
         {"--resolution", "1280x723"},
         "",
         "--resolution expects 720p, 1080p, 1440p, 2160p/4k or a 16:9 WIDTHxHEIGHT such as 2560x1440\n",
         1},
        {"FramesWithoutNumber",
         {},
         {"--frames", "junk"},
         "",
         "--frames expects a number of frames such as 300 (0 or less for no limit)\n",
         1},
        {"FramesBeyond32Bits",
         {},
         {"--frames", "2147483648"},
         "",
         "--frames expects a number of frames such as 300 (0 or less for no limit)\n",
         1},
        {"CommunityWithoutLevel",
         {},
         {"--community-levels", "."},
         "",
         "--community-levels requires --level NAME without a path and cannot be combined with --level-path\n",
         1},
        {"CommunityFolderMissing", withLibraries({{"T.gm", kBootScript}}),
         gameArgs({"--community-levels", "nofolder", "--level", "foo"}), "",
         "failed to open community level directory: nofolder\n", 1},
        {"CommunityLevelMissing", withLibraries({{"T.gm", kBootScript}}),
         gameArgs({"--community-levels", ".", "--level", "foo"}), "",
         "missing or invalid community level: ./foo.ZSN\n", 1},
    };
    return cases;
}

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class GamehostRun : public testing::TestWithParam<RunCase> {};

TEST_P(GamehostRun, ExitsWithItsMessagesAndStatus) {
    const RunCase& c = GetParam();
    testfiles::TempDir dir;
    if (!c.files.empty()) testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(c.files));
    testsupport::ProgramRun run = runGamehost(c.args, dir.path());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Startup, GamehostRun, testing::ValuesIn(runCases()),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// Community levels are zlib-compressed JSON files named NAME.ZSN in the community folder.
struct CommunityCase {
    const char* name;
    const char* levelJson;
    const char* out;
    const char* err;
    int status;
};

void PrintTo(const CommunityCase& c, std::ostream* os) {
    *os << c.name;
}

class CommunityLevelRun : public testing::TestWithParam<CommunityCase> {};

TEST_P(CommunityLevelRun, NeedsAnEntityList) {
    const CommunityCase& c = GetParam();
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(withLibraries({{"T.gm", kBootScript}})));
    testfiles::writeBytes(dir / "community/foo.ZSN", znarc_test::zlibCompress(c.levelJson));
    testsupport::ProgramRun run =
        runGamehost(gameArgs({"--community-levels", "community", "--level", "foo"}), dir.path());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, CommunityLevelRun,
    // A level that passes the check goes on to the level start, which needs the game's level script.
    testing::Values(
        CommunityCase{"EntitiesB", "{\"entitiesB\":[], \"entities\":5}",
                      "library popup \nMain got Main \nconstructed \n",
                      "joysticks: 0\n  (no SDL joystick found)\nfailed to read Trundel/Main.gm\n", 1},
        CommunityCase{"Entities", "{\"entities\":{}}", "library popup \nMain got Main \nconstructed \n",
                      "joysticks: 0\n  (no SDL joystick found)\nfailed to read Trundel/Main.gm\n", 1},
        CommunityCase{"NoList", "{\"name\":\"x\"}", "",
                      "community level is missing a valid entity list: foo\n", 1},
        CommunityCase{"ListNotATable", "{\"entitiesB\":3}", "",
                      "community level is missing a valid entity list: foo\n", 1},
        CommunityCase{"NotAnObject", "[1,2]", "", "community level is missing a valid entity list: foo\n",
                      1}),
    [](const testing::TestParamInfo<CommunityCase>& info) { return std::string(info.param.name); });

TEST(GamehostApiDump, WritesTheGlobalsAfterTheLibraryScriptsAndStops) {
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(withLibraries({{"T.gm", kBootScript}})));
    testsupport::ProgramRun run =
        testsupport::runProgram(GAMEHOST_PATH, gameArgs({"--dump-api", "api.json"}), dir.path());
    EXPECT_EQ(run.out, "");  // the main script never ran
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    std::string dump = testfiles::readBytes(dir / "api.json");
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump.front(), '{');
    EXPECT_TRUE(dump.ends_with("}\n"));
    EXPECT_NE(dump.find("\"BexoPopup\":{\"type\":\"table\",\"members\":{\"kind\":{\"type\":\"string\","
                        "\"value\":\"popup\"}}}"),
              std::string::npos);
    EXPECT_NE(dump.find("\"ClearTable\":{\"type\":\"function\"}"), std::string::npos);
    EXPECT_EQ(dump.find("\"Main\""), std::string::npos);
}

TEST(GamehostApiDump, ReportsAFileItCannotCreate) {
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(withLibraries({{"T.gm", kBootScript}})));
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, gameArgs({"--dump-api", "no/such/folder/api.json"}), dir.path());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cannot write API dump no/such/folder/api.json: No such file or directory\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace

namespace {

// A copy of the program in ROOT/bin, so that ROOT is its installation root.
std::string installCopy(const testfiles::TempDir& root) {
    std::filesystem::create_directories(root / "bin");
    std::filesystem::copy_file(GAMEHOST_PATH, root / "bin/gamehost");
    return root / "bin/gamehost";
}

TEST(GamehostFolders, TheOverlayFolderIsSearchedAfterTheAssetFolders) {
    testfiles::TempDir root;
    const std::string program = installCopy(root);
    testfiles::writeBytes(root / "game.znarc",
                          znarc_test::pack(withLibraries({{"T.gm", "print(\"archive\");"}})));
    testfiles::writeBytes(root / "overlay/T.gm", std::string("print(\"overlay\");\n") + kBootScript);
    testfiles::writeBytes(root / "assets/Trundel/ScrollingString.gm", "print(\"assets\");");

    testsupport::ProgramRun run = runGamehost(gameArgs({"--frames", "1"}), root.path(), program);
    EXPECT_EQ(run.err, kJoystickReport);
    EXPECT_EQ(run.out, std::string("overlay \nlibrary popup \nMain got Main \nconstructed \n") + kOneFrame);

    testfiles::writeBytes(root / "assets/T.gm", "print(\"assets won\");");
    run = testsupport::runProgram(program, gameArgs({"--assets", "assets"}), root.path());
    EXPECT_EQ(run.out, "assets \nassets won \n");
    EXPECT_EQ(run.err, "Main is not a function\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
