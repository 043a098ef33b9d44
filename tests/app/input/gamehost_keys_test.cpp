// End to end: gamehost on the test's virtual display, with real X key events that xdotool sends to
// the window titled "Orvendel". The game prints what it receives and quits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/display_server.h"
#include "support/game_window.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

extern char** environ;

namespace {

using znarc_test::File;

// Starts gamehost on the archive, sends the xdotool commands once its window shows, and waits.
testsupport::ProgramRun runWithKeys(const std::string& mainScript,
                                    const std::vector<std::vector<std::string>>& keys) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    const std::vector<File> files = {{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                                     {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                                     {"T.gm", mainScript}};
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(files));
    const std::string outPath = dir / "out", errPath = dir / "err";
    std::vector<std::string> words = {GAMEHOST_PATH, "--znarc",  "game.znarc", "--script",
                                      "T.gm",        "--frames", "1200"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t pid = 0;
    testsupport::ProgramRun run;
    if (posix_spawnp(&pid, GAMEHOST_PATH, &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);

    if (!testsupport::focusGameWindow().empty()) {
        for (std::vector<std::string> command : keys) {
            command.insert(command.begin(), "xdotool");
            const std::string program = command.front();
            command.erase(command.begin());
            testsupport::runProgram(program, command);
        }
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = testfiles::readBytes(outPath);
    run.err = testsupport::withoutAudioNotice(testfiles::readBytes(errPath));
    return run;
}

// A boot table whose constructor runs `boot` and starts the process `name` defined by `process`.
std::string bootStarting(const std::string& name, const std::string& process, const std::string& boot = "") {
    return "global " + name + " = " + process +
           "; global Main = function(p) { return table(constructor = function() { " + boot +
           " GameSystem.runProcess(\"" + name + "\"); }); };";
}

// The loop's summary after a quit request; its frame count depends on the machine's pace.
bool endsWithSummary(const std::string& out, const std::string& before) {
    return out.rfind(before + "frames ", 0) == 0 &&
           out.ends_with(" tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
}

// The text-entry overlay may still be on the last frame, so its triangles are not asked for.
bool endsWithAnyTrisSummary(const std::string& out, const std::string& before) {
    return out.rfind(before + "frames ", 0) == 0 && out.find(" tris ") != std::string::npos &&
           out.ends_with(" scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
}

TEST(GamehostKeys, KeysReachTheProcessesUnderTheirCodes) {
    const testsupport::ProgramRun run =
        runWithKeys(bootStarting("Keys",
                                 "function(p) { p.onKeyPress = function(c) { print(\"press\", c);"
                                 " if (c == KEYBOARD_F5) { PCHost.quit(); } }; }"),
                    {{"key", "Return"}, {"key", "w"}, {"key", "F5"}});
    EXPECT_TRUE(endsWithSummary(run.out, "press 113 \npress 125 \npress 103 \npress 40 \n")) << run.out;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, testsupport::kJoystickReport);
}

// The field opens before the window does and takes typing once the window shows.
TEST(GamehostKeys, TheTextFieldTakesTypedText) {
    const testsupport::ProgramRun run =
        runWithKeys(bootStarting("Field",
                                 "function(p) { p.update = function(ms) { if (Input.getIMEStatus() == 2) {"
                                 " print(\"field\", Input.getStringIME()); PCHost.quit(); } }; }",
                                 "print(\"open\", Input.openIME(\"ab\", \"T\", 3));"),
                    {{"type", "--delay", "50", "cd"}, {"key", "Return"}});
    EXPECT_TRUE(endsWithAnyTrisSummary(run.out, "open 1 \nfield abc \n")) << run.out;
    EXPECT_EQ(run.status, 0);
}

}  // namespace
