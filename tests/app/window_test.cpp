// The 16:9 viewport, the resolution cycle and the PCHost display functions with display.json.
#include "app/window.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/display_settings.h"
#include "app/pc_host.h"
#include "app/script_machine.h"
#include "support/test_files.h"

namespace {

TEST(Viewport, IsBoxedToSixteenByNine) {
    struct Case {
        int width, height;
        Viewport expected;
    };
    const Case cases[] = {
        {1000, 1000, {0, 219, 1000, 562}},  // letter-boxed
        {2000, 900, {200, 0, 1600, 900}},   // pillar-boxed
        {1281, 720, {0, 0, 1281, 720}},     // one pixel off fills the window
        {1280, 720, {0, 0, 1280, 720}},    {1, 1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boxedViewport(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(Resolution, CycleWrapsAndFallsToTheNextNarrower) {
    const std::vector<std::pair<int, int>> sizes = {{3840, 2160}, {1920, 1080}, {1280, 720}};
    EXPECT_EQ(nextResolution(sizes, {1280, 720}), std::make_pair(3840, 2160));
    EXPECT_EQ(nextResolution(sizes, {3840, 2160}), std::make_pair(1920, 1080));
    EXPECT_EQ(nextResolution(sizes, {1600, 900}), std::make_pair(1280, 720));
    EXPECT_EQ(nextResolution(sizes, {1000, 562}), std::make_pair(3840, 2160));
}

class PcHostTest : public apptest::ScriptMachineTest {
protected:
    PcHostTest() {
        bindPcHostFunctions(&machine);
        context.displaySettingsPath() = dir / "display.json";
    }
    gmVariable call(const std::string& expression) {
        EXPECT_EQ(run("global result = " + expression + ";"), 0);
        return global("result");
    }
    testfiles::TempDir dir;
};

TEST_F(PcHostTest, SetFullscreenWritesDisplayJson) {
    EXPECT_EQ(call("PCHost.isFullscreen()").getInt(), 0);
    EXPECT_EQ(call("PCHost.setFullscreen(1)").getInt(), 1);
    EXPECT_EQ(testfiles::readBytes(dir / "display.json"),
              "{\n    \"width\": 1280,\n    \"height\": 720,\n    \"fullscreen\": true\n}\n");
    // No int toggles; windowed again with nothing stored keeps the default size, now stored.
    EXPECT_EQ(call("PCHost.setFullscreen(1.0)").getInt(), 0);
    EXPECT_TRUE(context.displaySettings().sizeStored);
    EXPECT_EQ(testfiles::readBytes(dir / "display.json"),
              "{\n    \"width\": 1280,\n    \"height\": 720,\n    \"fullscreen\": false\n}\n");
    EXPECT_EQ(std::string(call("PCHost.getResolutionLabel()").getStringObject()->getString()), "1280 x 720");
    // The writer leaves no temporary beside the file.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(PcHostTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
    testfiles::writeBytes(dir / "display.json", "old");
    context.displaySettingsPath() = dir.path();  // a folder: cannot be replaced by a file
    testing::internal::CaptureStderr();
    call("PCHost.setFullscreen(1)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write " + dir.path() + "\n");
    EXPECT_EQ(testfiles::readBytes(dir / "display.json"), "old");
    EXPECT_TRUE(context.displaySettings().fullscreen);  // kept in memory
}

TEST_F(PcHostTest, QuitSetsTheRequest) {
    EXPECT_FALSE(context.window().quitRequest);
    EXPECT_TRUE(call("PCHost.quit()").isNull());
    EXPECT_TRUE(context.window().quitRequest);
}

TEST_F(PcHostTest, CycleResolutionStoresTheNextSize) {
    // Without a display the list is the one default size, so the cycle lands on it.
    context.displaySettings().width = 1920;
    context.displaySettings().height = 1080;
    EXPECT_EQ(call("PCHost.cycleResolution()").getInt(), 1);
    EXPECT_EQ(context.displaySettings().width, 1280);
    EXPECT_TRUE(context.displaySettings().sizeStored);
    EXPECT_EQ(displaySettingsText(context.displaySettings()), testfiles::readBytes(dir / "display.json"));
}

}  // namespace
