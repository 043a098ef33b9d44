// End to end: F12 in the running game, as real X key events through the platform layer, saves the
// presented frame in the installation's screenshots folder: one PNG per press however long the key
// is held, opaque and upright, named after the game process's level and screen.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/display_server.h"
#include "support/game_window.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

// A process on screen (3, -1) of "Forest Run/2" that draws red over the upper half of the view and
// quits on F5.
constexpr const char* kGame = R"(
global Shot = function(p) {
    p.levelName = "Forest Run/2"; p.currentScreenX = 3; p.currentScreenY = -1;
    p.onKeyPress = function(c) { if (c == KEYBOARD_F5) { PCHost.quit(); } };
};
global Main = function(p) {
    return table(
        constructor = function() { GameSystem.runProcess("Shot"); },
        draw = function() {
            Video.setupAspectRatioOrthoView();
            Video.setColour(1, 0, 0);
            Video.beginShape(SHAPETYPE_QUADS);
            Video.plotVertex(-1, 0); Video.plotVertex(1, 0); Video.plotVertex(1, 0.5); Video.plotVertex(-1, 0.5);
            Video.endShape();
        });
};
)";

struct ShotRun {
    int status = -1;
    std::string err;
};

std::string readWhenItHas(const std::string& path, const std::string& text, int milliseconds) {
    std::string bytes;
    for (int waited = 0; waited < milliseconds; waited += 50) {
        bytes = testfiles::readBytes(path);
        if (bytes.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return bytes;
}

// Runs gamehost as if installed at root/bin (the screenshots folder is root/screenshots), holds F12
// down for `holdMs`, waits for the writer's line, then quits with F5.
ShotRun pressF12(const testfiles::TempDir& root, int holdMs) {
    testsupport::displayServer();
    testfiles::writeBytes(
        root / "game.znarc",
        znarc_test::pack({{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                          {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                          {"T.gm", kGame}}));
    const std::string outPath = root / "out", errPath = root / "err";
    std::vector<std::string> words = {
        root / "bin/gamehost", "--znarc", "game.znarc", "--script", "T.gm", "--frames", "1200"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, root.path().c_str());
    pid_t pid = 0;
    ShotRun run;
    const int spawned = posix_spawn(&pid, GAMEHOST_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;

    if (!testsupport::focusGameWindow().empty()) {
        // The X server repeats a held key after 660 ms, 25 times a second.
        testsupport::runProgram("xdotool", {"keydown", "F12"});
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        testsupport::runProgram("xdotool", {"keyup", "F12"});
        readWhenItHas(errPath, "screenshot ", 10000);
        // Writers still running could answer after the first line.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        testsupport::runProgram("xdotool", {"key", "F5"});
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.err = testsupport::withoutAudioNotice(testfiles::readBytes(errPath));
    return run;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(GamehostScreenshot, F12HeldDownSavesOneOpaqueUprightPng) {
    testfiles::TempDir root;
    const ShotRun run = pressF12(root, 1500);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> names = filesIn(root / "screenshots");
    ASSERT_EQ(names.size(), 1u) << run.err;
    const std::string& name = names[0];
    // Forest_Run_2_x3y-1_YYYY-MM-DD_HH-MM-SS.png
    const std::string prefix = "Forest_Run_2_x3y-1_";
    ASSERT_EQ(name.size(), prefix.size() + 19 + 4) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_EQ(name.substr(name.size() - 4), ".png");
    const std::string time = name.substr(prefix.size(), 19);
    for (size_t i = 0; i < time.size(); ++i) {
        const char expected = i == 4 || i == 7 || i == 13 || i == 16 ? '-' : i == 10 ? '_' : '0';
        if (expected == '0')
            EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << name;
        else
            EXPECT_EQ(time[i], expected) << name;
    }
    EXPECT_EQ(run.err, std::string(testsupport::kJoystickReport) +
                           "screenshot saved: " + root / "screenshots/" + name + "\n");

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (root / "screenshots/" + name).c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    ASSERT_EQ(image.width, 1280u);
    ASSERT_EQ(image.height, 720u);
    size_t translucent = 0;
    for (size_t at = 3; at < pixels.size(); at += 4) translucent += pixels[at] != 255;
    EXPECT_EQ(translucent, 0u);
    // The file's first rows are the top of the view: red there, the background colour (under the
    // display gamma) at the bottom.
    const auto pixel = [&](int row) { return pixels.data() + (static_cast<size_t>(row) * 1280 + 640) * 4; };
    const std::uint8_t* top = pixel(100);
    const std::uint8_t* bottom = pixel(620);
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[1], 0);
    EXPECT_EQ(top[2], 0);
    EXPECT_NEAR(bottom[0], 7, 1);
    EXPECT_NEAR(bottom[1], 8, 1);
    EXPECT_NEAR(bottom[2], 14, 1);
}

TEST(GamehostScreenshot, AFolderThatCannotBeMadeGivesTheFailureLine) {
    testfiles::TempDir root;
    // A file where the folder should be: nobody, root included, can create anything below it.
    testfiles::writeBytes(root / "screenshots", "kept");
    const ShotRun run = pressF12(root, 300);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string start = std::string(testsupport::kJoystickReport) +
                              "screenshot failed: " + root / "screenshots/Forest_Run_2_x3y-1_";
    EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
    EXPECT_TRUE(run.err.ends_with(".png (cannot open file)\n")) << run.err;
    EXPECT_EQ(run.err.find('\n', start.size()), run.err.size() - 1) << run.err;
    EXPECT_EQ(testfiles::readBytes(root / "screenshots"), "kept");
}

}  // namespace
