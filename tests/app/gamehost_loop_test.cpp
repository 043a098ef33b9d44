// End-to-end runs that open the window on the test's virtual display: the main loop's summary and
// step order, the display list and choice, the direct level start, and a run without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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

// Every archive that runGame packs starts with these two scripts; the main script and the extra
// files follow.
const std::vector<File> kLibraries = {{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                                      {"Trundel/ScrollingString.gm", "global ScrollingString = table();"}};

// Makes sure the virtual display is up, packs the scripts into an archive in a temporary folder
// and runs the program there. The fixed options go in front of the test's own. The notice about
// audio is taken out of stderr so that tests can compare the rest exactly.
testsupport::ProgramRun runGame(const std::string& mainScript, std::vector<std::string> args,
                                std::vector<File> extra = {}) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    std::vector<File> files = kLibraries;
    files.push_back({"T.gm", mainScript});
    files.insert(files.end(), extra.begin(), extra.end());
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(files));
    args.insert(args.begin(), {"--znarc", "game.znarc", "--script", "T.gm"});
    testsupport::ProgramRun run = testsupport::runProgram(GAMEHOST_PATH, args, dir.path());
    run.err = withoutAudioNotice(run.err);
    return run;
}

// The members are pasted right behind the constructor, so a text that is not empty has to begin
// with a comma.
std::string bootWith(const std::string& members) {
    return "global Main = function(p) { return table(constructor = function() {}" + members + "); };";
}

TEST(GamehostLoop, FramesPrintsTheSummary) {
    // The limit of five frames is what ends the run; reaching it counts as success with status 0.
    testsupport::ProgramRun run = runGame(bootWith(""), {"--frames", "5"});
    EXPECT_EQ(run.out, "frames 5 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
    EXPECT_EQ(run.err, kJoystickReport);
    EXPECT_EQ(run.status, 0);
}

TEST(GamehostLoop, InitIsPolledAndEveryInitStepDraws) {
    // The first init returns false, since .calls is 1, and the second returns true. Both frames
    // still draw and update, so drawing does not wait for init to finish. The expected text also
    // fixes the order within a frame, with init first and update last, and the step of 16.6667 ms.
    testsupport::ProgramRun run = runGame(
        bootWith(
            ", calls = 0, init = function() { .calls += 1; print(\"init\", .calls); return .calls > 1; },"
            "preDraw = function() { print(\"preDraw\"); }, draw = function() { print(\"draw\"); },"
            "postDraw = function() { print(\"postDraw\"); }, update = function(ms) { print(\"update\", ms); "
            "}"),
        {"--frames", "2"});
    EXPECT_EQ(run.out,
              "init 1 \npreDraw \ndraw \npostDraw \nupdate 16.6667 \n"
              "init 2 \npreDraw \ndraw \npostDraw \nupdate 16.6667 \n"
              "frames 2 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
    EXPECT_EQ(run.status, 0);
}

TEST(GamehostLoop, ListDisplaysAfterMainRan) {
    testsupport::ProgramRun run = runGame(
        "global Main = function(p) { print(\"Main ran\"); return table(constructor = function() {}); };",
        {"--list-displays"});
    // Main's own output has to come first, because the list is printed after the main script has
    // run. The 1 in the display's number is the same one that --display takes.
    ASSERT_EQ(run.out.rfind("Main ran \n1: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("  1920x1080 pixels @ "), std::string::npos) << run.out;
    // The refresh rate in front of this text is left open, as it depends on the display server.
    EXPECT_TRUE(run.out.ends_with(" Hz, at 0,0 (primary)\n")) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(GamehostLoop, ADisplayNumberBeyondTheList) {
    // The number 9 is valid for the parser; it fails later, when it is compared with the displays
    // that were really found.
    testsupport::ProgramRun run = runGame(bootWith(""), {"--display", "9", "--frames", "1"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "--display 9: only 1 display(s) found; see --list-displays\n");
    EXPECT_EQ(run.status, 1);
}

TEST(GamehostLoop, NoDisplayEndsAtOnce) {
    // The display server has to be up first, so that DISPLAY has a value to save. The variable is
    // then removed for the child process and put back afterwards for the other tests.
    testsupport::displayServer();
    // The value is copied into a string, because the pointer from getenv may not outlive the
    // change to the environment.
    const std::string display = std::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    // This calls displayServer once more, so the test relies on a repeated call leaving the
    // removed variable alone.
    testsupport::ProgramRun run = runGame(bootWith(""), {});
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_NE(run.err.find("SDL_Init failed: no display was found"), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 1);
}

// The game's level script as the direct level start finds it.
const File kLevelScript{
    "Trundel/Main.gm",
    "global Trundel_Main = function(t) {\n"
    "    print(\"Trundel_Main for\", t.name);\n"
    "    return table(\n"
    "        constructor = function() { print(\"trackName\", LEVEL_DATA.trackName, \"canPublish\",\n"
    "            LEVEL_DATA.canPublish, \"baseFilename\", LEVEL_DATA.baseFilename); },\n"
    "        configure = function(path, name, mode) { print(\"configure\", path, name, mode); },\n"
    "        setFileArea = function(area) { print(\"setFileArea\", area); },\n"
    "        init = function() { print(\"init active\", __qb_active == this); });\n"
    "};\n"};

// The controller configuration process the level start stacks above the level.
const File kControllerConfig{"ControllerConfig.gm",
                             "global ControllerConfig = function(p) { return table(kind = \"controls\"); };\n"};

TEST(GamehostLoop, DirectLevelStartOfANewLevel) {
    // The name default_new_level together with the edit mode means a new level: configure gets
    // myLevels as its path and null as its name, and the file area is 0.
    testsupport::ProgramRun run =
        runGame(bootWith(""), {"--level", "default_new_level", "--mode", "edit", "--frames", "1"},
                {kLevelScript, kControllerConfig});
    // The lines fix the order of the start: LEVEL_DATA is filled before the constructor runs,
    // configure and setFileArea follow, and init comes last. By then the level must already be
    // __qb_active, although the controller configuration is stacked above it.
    EXPECT_EQ(run.out,
              "Trundel_Main for Trundel_Main \n"
              "trackName Untitled canPublish 1 baseFilename null \n"
              "configure myLevels null edit \n"
              "setFileArea 0 \n"
              "init active 1 \n"
              "frames 1 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
    EXPECT_EQ(run.err, kJoystickReport);
    EXPECT_EQ(run.status, 0);
}

TEST(GamehostLoop, DirectLevelStartOfAnOrdinaryLevel) {
    // The same name without --mode edit is played like an ordinary level, with its real path and
    // name and file area 1. This archive has no ControllerConfig.gm, and the run still ends with
    // status 0.
    testsupport::ProgramRun run =
        runGame(bootWith(""), {"--level", "default_new_level", "--frames", "1"}, {kLevelScript});
    EXPECT_NE(run.out.find("configure Trundel/levels default_new_level play \nsetFileArea 1 \n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.status, 0);
}

TEST(GamehostLoop, ALevelStartWithoutALevelTableEndsWithOne) {
    // The level function returns 3 instead of a table. The run must end before the loop starts, so
    // not even the frame summary is printed.
    testsupport::ProgramRun run =
        runGame(bootWith(""), {"--level", "x", "--frames", "1"},
                {{"Trundel/Main.gm", "global Trundel_Main = function(t) { return 3; };"}});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(kJoystickReport) + "Trundel_Main did not return a table\n");
    EXPECT_EQ(run.status, 1);
}

// A level that sets itself up over a few steps, then spawns its entities once the host accepted
// the load, as the game's menus would have it.
const File kSpawningLevel{
    "Trundel/Main.gm",
    "global GAME_Update = function(ms) { if (!GAME_Seen) { global GAME_Seen = 1; print(\"GAME_Update\", ms); } };\n"
    "global Trundel_SpawnPoint = function(e) { return table(\n"
    "    beginSpawn = function() { print(\"beginSpawn\"); },\n"
    "    isDone = function() { return 1; }); };\n"
    "global Trundel_Main = function(t) {\n"
    "    return table(levelName = \"lvl1\", levelDirName = \"Trundel/levels\", steps = 0,\n"
    "        update = function() {\n"
    "            .steps = .steps + 1;\n"
    "            if (.steps == 1) { .setupData = table(); }\n"
    "            if (.steps == 3) { .setupData = null; }\n"
    "            if (.acceptedLoadFinished == 1 && !.startLevel) {\n"
    "                print(\"spawning at\", .steps);\n"
    "                EntityManager.createEntity(\"Trundel_SpawnPoint\");\n"
    "                global player = EntityManager.createEntity(\"Trundel_Player\");\n"
    "                for (i = 0; i < 6; i = i + 1) { EntityManager.createEntity(\"Coin\"); }\n"
    "                .startLevel = 1;\n"
    "            }\n"
    "            if (.steps == 8) { GAME_RegisterFunctionCallbacks(); }\n"
    "            if (player && !.shown && player._hostInvisible == 0) { .shown = 1; print(\"revealed at\", .steps); }\n"
    "        });\n"
    "};\n"};

TEST(GamehostLoop, LevelStartAcceptsSummarisesAndRevealsThePlayer) {
    // Twelve frames leave room after step 8, in which the script registers the callbacks that lead
    // to GAME_Update.
    testsupport::ProgramRun run =
        runGame(bootWith(""), {"--level", "lvl1", "--frames", "12"}, {kSpawningLevel, kControllerConfig});
    EXPECT_EQ(run.err, std::string(kJoystickReport) + "host: level entities ready (0), accepting load\n");
    // Eight entities are expected: the spawn point, the player and six coins.
    const std::string summary = "LEVEL ENTITIES: count=8 TutorialMessage=0 level=lvl1 path=Trundel/levels/lvl1.json.z\n";
    // The script clears setupData in step 3, the host then accepts the load, and the script sees
    // acceptedLoadFinished in step 4. The number 4 therefore checks that the host reacts between
    // two updates.
    const size_t spawning = run.out.find("spawning at 4 \n");
    const size_t logged = run.out.find(summary);
    const size_t begun = run.out.find("beginSpawn \n");
    const size_t revealed = run.out.find("revealed at");
    // GAME_Update prints on its first call alone, so this position marks when the updates begin.
    const size_t update = run.out.find("GAME_Update 16.6667");
    ASSERT_NE(spawning, std::string::npos) << run.out;
    ASSERT_NE(logged, std::string::npos) << run.out;
    // Searches again behind the first match, because the summary may be written just once although
    // the level runs on for several frames.
    EXPECT_EQ(run.out.find(summary, logged + 1), std::string::npos) << run.out;
    EXPECT_LT(spawning, logged) << run.out;
    ASSERT_NE(begun, std::string::npos) << run.out;
    ASSERT_NE(revealed, std::string::npos) << run.out;
    // The player may be shown after the spawn has begun, and the check below adds that this
    // happens before the first GAME_Update. Positions are compared instead of the whole output, so
    // the exact step of the reveal stays open.
    EXPECT_LT(begun, revealed) << run.out;
    ASSERT_NE(update, std::string::npos) << run.out;
    EXPECT_LT(run.out.find("revealed at"), update) << run.out;
    EXPECT_EQ(run.status, 0);
}

}  // namespace
