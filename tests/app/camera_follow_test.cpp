// The camera follows the player's screen; the selection pulse's triangle wave.
#include "app/camera_follow.h"

#include <gtest/gtest.h>

#include "app/script_machine.h"
#include "services/graphics_service.h"

namespace {

// Runs updateCameraFollow on a level that the tests supply as the global __qb_active. The view
// belongs to the fixture and keeps its values between calls, which lets a test see that a call
// left the camera alone.
class CameraFollowTest : public apptest::ScriptMachineTest {
protected:
    // The level must have been set up by a script before this call. A failed ASSERT leaves just
    // this helper, and the test goes on with its next line.
    void follow(bool paused = false) {
        gmTableObject* level = levelProcess(&machine, gmVariable());
        ASSERT_NE(level, nullptr);
        updateCameraFollow(&machine, level, paused, view, 16.666666f);
    }
    // Evaluates a script expression by storing it in the global n and reading it back. Integers
    // are converted, so one helper serves screen numbers, counters and positions; the expression
    // must yield a number.
    float number(const char* expression) {
        EXPECT_EQ(run(std::string("global n = ") + expression + ";"), 0);
        const gmVariable value = global("n");
        return value.isInt() ? static_cast<float>(value.getInt()) : value.getFloat();
    }
    GraphicsViewState view;
};

TEST_F(CameraFollowTest, TargetsThePlayersScreenAndCentresOnTheCurrentOne) {
    struct Case {
        float x;
        int screen;
    };
    // A screen is 39.0365 units wide, so 39.0 is still on screen 0 and 39.04 is on screen 1. The
    // value -0.5 must give -1, which takes rounding down, since cutting off the fraction would
    // give 0.
    const Case cases[] = {{39.0f, 0}, {39.04f, 1}, {-0.5f, -1}};
    for (const Case& c : cases) {
        ASSERT_EQ(
            run("global posts = 0; global __qb_active = table(currentScreenX = 2.9, player = table(mainpb = "
                "table(x = " +
                std::to_string(c.x) +
                ", y = 30.0)), camera = table(axis = table(table(), "
                "table())), postUpdate = function(ms) { global posts = posts + 1; });"),
            0);
        follow();
        EXPECT_EQ(number("__qb_active.camera.axis[0].targetScreen"), c.screen) << c.x;
        EXPECT_EQ(number("__qb_active.camera.axis[1].targetScreen"), 1);
        EXPECT_EQ(number("posts"), 1);
        // The camera is centred on the current screen, not on the target: two screen widths plus
        // half a width is 97.59125, whatever x the case uses.
        EXPECT_FLOAT_EQ(view.cameraX, 2 * 39.0365f + 19.51825f);  // 2.9 truncated
        // The level has no currentScreenY, which counts as screen 0, so the camera sits at half a
        // screen height. A full height of 21.95803 also explains the vertical target above,
        // because y = 30 lies on screen 1.
        EXPECT_FLOAT_EQ(view.cameraY, 10.979015f);
    }
}

TEST_F(CameraFollowTest, AWizardKeepsTheCameraAndAPauseSkipsPostUpdate) {
    // The player's position is nested in _hostBehavior here, while the test above has it directly
    // in the player. At x = 100 the target would be screen 2, so the 7 that stays and the camera
    // still at 0 show that a wizard stops both updates, though postUpdate is still called.
    ASSERT_EQ(
        run("global posts = 0; global __qb_active = table(currentScreenX = 3, player = table(_hostBehavior = "
            "table(isWizard = function() { return true; }, mainpb = table(x = 100, y = 0))), camera = "
            "table(axis = table(table(targetScreen = 7), table())), postUpdate = function(ms) { global posts "
            "= "
            "posts + 1; });"),
        0);
    follow();
    EXPECT_EQ(number("posts"), 1);
    EXPECT_EQ(number("__qb_active.camera.axis[0].targetScreen"), 7);
    EXPECT_FLOAT_EQ(view.cameraX, 0.0f);
    // A float 1.0 is no wizard; paused, the target still moves but postUpdate is not called.
    ASSERT_EQ(run("__qb_active.player._hostBehavior.isWizard = function() { return 1.0; };"), 0);
    // With the wizard gone the position counts again: 100 / 39.0365 is about 2.56, which is screen
    // 2. The counter stays at 1 because the pause leaves out postUpdate.
    follow(true);
    EXPECT_EQ(number("posts"), 1);
    EXPECT_EQ(number("__qb_active.camera.axis[0].targetScreen"), 2);
    EXPECT_FLOAT_EQ(view.cameraX, 3 * 39.0365f + 19.51825f);
}

TEST_F(CameraFollowTest, SelectionPulseRisesAndTurns) {
    // Missing enable flag: nothing written.
    updateSelectionPulse(&machine, 16.666666f);
    EXPECT_TRUE(global("__qb_selectionPhase").isNull());
    ASSERT_EQ(run("global __qb_selectionPulseEnabled = 1;"), 0);
    // One step adds 16.666666 / 350, about 0.047619, so the phase takes 350 ms to rise from 0 to
    // 1. Phase and direction need no set-up; the first step with the flag creates both.
    updateSelectionPulse(&machine, 16.666666f);
    EXPECT_NEAR(global("__qb_selectionPhase").getFloat(), 0.047619f, 1e-6f);
    EXPECT_EQ(global("__qb_selectionDirection").getFloat(), 1.0f);
    // Replaces the phase alone; the direction is still 1 from the step before. The next step
    // reaches 1.027619, and the part above 1 is folded back, 2 - 1.027619 = 0.972381, while the
    // direction turns to -1.
    ASSERT_EQ(run("global __qb_selectionPhase = 0.98;"), 0);
    updateSelectionPulse(&machine, 16.666666f);
    EXPECT_NEAR(global("__qb_selectionPhase").getFloat(), 0.972381f, 1e-6f);
    EXPECT_EQ(global("__qb_selectionDirection").getFloat(), -1.0f);
}

}  // namespace
