// The ground of a fixture level in the built gamehost on a real window: a process with startLevel
// set and two ground entities, one of them outside the view, in a game whose colours.dat names the
// ground's fill colour; the frame dump shows the box in that colour on the clear colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/display_server.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

constexpr const char* kScript = R"gm(
global ground = function(x, style) {
    return table(configureData = table(style = style), isGround = function() { return 1; },
        PhysicsData = table(bodies = table(table(x = x, y = 0, ang = 0,
            _hostShapes = table(table(box = 1, w = 8, h = 4))))));
};
global Main = function(p) {
    return table(startLevel = 1, constructor = function() {
        global __qb_all = table(ground(0, 0), ground(40, 3));
    });
};
)gm";

// The byte a channel shows in the dump under the display gamma.
int shown(float channel) {
    const int stored = static_cast<int>(std::lround(channel * 255.0f));
    return static_cast<int>(std::lroundf(std::pow(static_cast<float>(stored) / 255.0f, 1.1f) * 255.0f));
}

TEST(GroundRun, AFixtureLevelsGroundFillsInItsStyleColour) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    testfiles::writeBytes(
        dir / "game.znarc",
        znarc_test::pack({{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                          {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                          {"Trundel/colours.dat", "ground_fill 0.8 0.4 0.2\n"},
                          {"t.gm", kScript}}));
    const std::string shot = dir / "ground.ppm";
    ::setenv("QB_SHOT", shot.c_str(), 1);
    ::setenv("QB_SHOT_FRAME", "3", 1);
    const testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "t.gm", "--frames", "10"}, dir.path());
    ::unsetenv("QB_SHOT");
    ::unsetenv("QB_SHOT_FRAME");
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string dump = testfiles::readBytes(shot);
    const std::string header = "P6\n1280 720\n255\n";
    ASSERT_EQ(dump.substr(0, header.size()), header);
    ASSERT_EQ(dump.size(), header.size() + 1280u * 720u * 3u);
    auto pixel = [&](int x, int y, int channel) {
        return static_cast<unsigned char>(
            dump[header.size() + (static_cast<size_t>(y) * 1280 + x) * 3 + channel]);
    };
    // The 8 x 4 box at the origin of a 28.4 x 16 view covers the middle of the frame.
    const float fill[3] = {0.8f, 0.4f, 0.2f};
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(pixel(640, 360, channel), shown(fill[channel]), 1) << "centre, channel " << channel;
        EXPECT_NEAR(pixel(480, 300, channel), shown(fill[channel]), 1) << "inside, channel " << channel;
    }
    // Outside the box, and where the far entity would be, the clear colour stays.
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NE(pixel(20, 360, channel), shown(fill[channel])) << "left edge, channel " << channel;
        EXPECT_NE(pixel(640, 20, channel), shown(fill[channel])) << "top, channel " << channel;
    }
}

}  // namespace
