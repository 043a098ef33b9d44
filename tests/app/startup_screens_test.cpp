// The start-up screens drawn through a recording graphics service, and the level's testDraw hook.
#include "app/startup_screens.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/script_machine.h"
#include "app/services/neutral_services.h"
#include "services/graphics_service.h"

namespace {

// Drawing goes to a graphics service that keeps the quads and clears in vectors instead of
// rendering them, and the tests compare the recorded coordinates with the expected layout. Image
// sizes come from a map the test fills, so no picture files are needed. Text goes through a script
// draw list whose functions add to the globals resets and printed. The last test draws no screen;
// it runs the level hook and checks the view state around it.
struct Quad {
    int texture;
    float x0, y0, x1, y1;
};

class RecordingGraphics : public NeutralGraphicsService {
public:
    explicit RecordingGraphics(const Vfs& vfs) : NeutralGraphicsService(vfs) {}
    bool captureFrame(CapturedFrame&) override { return false; }
    bool rendererReady() override { return true; }
    // The handle is the image's place in the sorted map plus one, so 0 is left to mean a missing
    // image. Adding an image can shift later handles, so they should not be kept across changes to
    // the map.
    int loadTextureFile(const std::string& path, int* w, int* h, bool* = nullptr) override {
        auto it = images.find(path);
        if (it == images.end()) return 0;
        *w = it->second.first;
        *h = it->second.second;
        return static_cast<int>(std::distance(images.begin(), it)) + 1;
    }
    // The list is a plain script table. Its index 4 is the number emitTexturedQuad expects, which
    // ties the quads to this list.
    gmVariable newScriptDrawList(gmMachine* machine) override {
        machine->executeString(
            "global __list = table(_hostListIdx = 4, reset = function() { global resets = resets + 1; },"
            "print = function(a, b, c, text, d, e) { global printed = printed + text + \"|\"; });");
        return machine->getGlobals()->getByString(machine, "__list");
    }
    // Red alone is kept, as the tests look at the number of clears.
    void clear(float r, float, float, float, int flags) override {
        clears.push_back(r);
        EXPECT_EQ(flags, kClearAll);
    }
    void emitTexturedQuad(int list, int texture, float x0, float y0, float x1, float y1) override {
        EXPECT_EQ(list, 4);
        quads.push_back({texture, x0, y0, x1, y1});
    }

    // Path to width and height in pixels; a path not entered here counts as missing.
    std::map<std::string, std::pair<int, int>> images;
    std::vector<float> clears;
    std::vector<Quad> quads;
};

class StartupScreensTest : public apptest::ScriptMachineTest {
protected:
    // Both globals need a starting value because the draw list's functions add to them.
    StartupScreensTest() { EXPECT_EQ(run("global resets = 0; global printed = \"\";"), 0); }
    RecordingGraphics graphics{context.vfs()};
};

TEST_F(StartupScreensTest, ImagesAreFittedIntoTheScreenAndTheVignetteGoesOver) {
    graphics.images[kStartupScreens[0].image] = {400, 300};  // 4:3: pillar-boxed
    graphics.images[kStartupScreens[1].image] = {200, 100};  // 2:1: letter-boxed
    graphics.images["Zol_Trundel/images/MainMenu/vignette.png"] = {16, 9};
    EXPECT_TRUE(drawStartupScreen(&machine, 0, graphics));
    ASSERT_EQ(graphics.quads.size(), 2u);
    // The screen is 1 high and 16/9 wide, centred on zero. A 4:3 image fills the height, so its
    // right edge is 4/3 / 2 = 0.667 and its y1 is 0.5.
    EXPECT_FLOAT_EQ(graphics.quads[0].x1, 4.0f / 3.0f / 2.0f);
    EXPECT_FLOAT_EQ(graphics.quads[0].y1, 0.5f);
    EXPECT_FLOAT_EQ(graphics.quads[1].x0, -0.888889f);  // the vignette over the whole screen
    EXPECT_TRUE(graphics.view().screenSpace);
    EXPECT_EQ(graphics.clears.size(), 1u);

    graphics.quads.clear();
    EXPECT_TRUE(drawStartupScreen(&machine, 1, graphics));
    // A 2:1 image is wider than the screen, so width sets the scale: 1.778 wide and 1.778 / 2 =
    // 0.889 high, half of each on either side of zero.
    EXPECT_NEAR(graphics.quads[0].x1, 1.7777778f / 2, 1e-6f);
    EXPECT_NEAR(graphics.quads[0].y1, 0.8888889f / 2, 1e-6f);
    EXPECT_EQ(global("resets").getInt(), 2);  // the one list, reset for every frame
    EXPECT_EQ(std::string(global("printed").getStringObject()->getString()).size() > 2, true);
}

TEST_F(StartupScreensTest, AMissingImageDrawsNothingAndIndexFiveIsScreenFour) {
    EXPECT_FALSE(drawStartupScreen(&machine, 2, graphics));
    // The image is looked up before anything is cleared, so a missing one leaves the frame
    // untouched.
    EXPECT_TRUE(graphics.clears.empty());
    EXPECT_TRUE(graphics.quads.empty());
    graphics.images[kStartupScreens[4].image] = {64, 64};
    EXPECT_FALSE(drawStartupScreen(&machine, 5, graphics));  // no vignette: false, but drawn
    ASSERT_EQ(graphics.quads.size(), 1u);
    // Fitted to the full height, a square image would start at -0.5; this screen draws it much
    // smaller.
    EXPECT_FLOAT_EQ(graphics.quads[0].x0, -0.1f);
}

TEST_F(StartupScreensTest, TheLevelsTestDrawHookRunsOnItsBehaviour) {
    GraphicsViewState& view = graphics.view();
    // Set to true beforehand so that the check after the call can tell a restored value from one
    // left changed.
    view.screenSpace = true;
    ASSERT_EQ(
        run("global seenThis = null; global seenArg = null; global pre = table();"
            "global behaviour = table(testDraw = function(list) { global seenThis = this; global seenArg = "
            "list; });"
            // A written link is mirrored into the behaviour it names, so the inner table's own link
            // is taken off again before it is pointed at the behaviour.
            "global inner = table();"
            "global current = table(startLevel = 1, preDrawList = pre, player = table(_hostBehavior = inner));"
            "inner._hostBehavior = null; inner.__behavior = behaviour;"),
        0);
    // The hook is found from the level's player through inner to behaviour. It must run with
    // behaviour as this and the level's preDrawList as its argument.
    runLevelHooks(&machine, global("current"), view);
    EXPECT_EQ(global("seenThis").getTableObject(), global("behaviour").getTableObject());
    EXPECT_EQ(global("seenArg").getTableObject(), global("pre").getTableObject());
    EXPECT_TRUE(view.screenSpace);  // restored
    EXPECT_EQ(view.testDrawEntity, nullptr);
    // startLevel false: nothing runs.
    ASSERT_EQ(run("global seenThis = null; current.startLevel = 0;"), 0);
    runLevelHooks(&machine, global("current"), view);
    // seenThis was set back to null before the call, so a hook that ran would show here.
    EXPECT_TRUE(global("seenThis").isNull());
}

}  // namespace
