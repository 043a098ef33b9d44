// The event pump and the controller upkeep on the test's virtual display: keys pushed into the
// platform queue, SDL2's virtual pads and joysticks plugged in and out, the clipboard pasted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/event_pump.h"
#include "app/input/gamepads.h"
#include "app/input/input_state.h"
#include "app/script_eval.h"
#include "platform/sdl/sdl3_events.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_joystick.h"
#include "platform/sdl/sdl3_keyboard.h"
#include "support/display_server.h"
#include "support/script_recorder.h"

namespace {

using Lines = std::vector<std::string>;

// A plugged-in virtual device with the handle that moves its sticks and buttons.
class VirtualDevice {
public:
    // The type decides which path the host takes: a gamepad gets 6 axes and 15 buttons, while a
    // device of unknown type with 2 axes and 8 buttons is left to the raw joystick path. If
    // opening fails, handle stays null, which the tests assert on before relying on the device.
    VirtualDevice(bool gamepad, const char* name) {
        sdl3::SDL_VirtualJoystickDesc desc;
        desc.type = gamepad ? sdl3::SDL_JOYSTICK_TYPE_GAMEPAD : sdl3::SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = gamepad ? 6 : 2;
        desc.nbuttons = gamepad ? 15 : 8;
        desc.name = name;
        id = sdl3::SDL_AttachVirtualJoystick(&desc);
        handle = sdl3::SDL_OpenJoystick(id);
    }
    ~VirtualDevice() { unplug(); }
    // Closes the handle before detaching the device, then clears it, so the destructor does
    // nothing after a test has already unplugged by hand.
    void unplug() {
        if (!handle) return;
        sdl3::SDL_CloseJoystick(handle);
        sdl3::SDL_DetachVirtualJoystick(id);
        handle = nullptr;
    }
    // A value set here takes effect at the next SDL_UpdateJoysticks, which iterate() calls, so a
    // test sees no change until it iterates.
    void axis(int index, int16_t value) { sdl3::SDL_SetJoystickVirtualAxis(handle, index, value); }
    void button(int index, bool down) { sdl3::SDL_SetJoystickVirtualButton(handle, index, down); }

    sdl3::SDL_JoystickID id = 0;
    sdl3::SDL_Joystick* handle = nullptr;
};

class EventPumpTest : public apptest::ScriptEvalTest {
protected:
    static void SetUpTestSuite() {
        testsupport::SystemLibraryLeaksIgnored ignored;
        testsupport::displayServer();
        // Without this hint SDL drops joystick input while no window of the program has the focus.
        sdl3::SDL_SetHint(sdl3::SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_JOYSTICK | sdl3::SDL_INIT_GAMEPAD))
            << sdl3::SDL_GetError();
    }
    static void TearDownTestSuite() {
        testsupport::SystemLibraryLeaksIgnored ignored;
        sdl3::SDL_Quit();
    }

    // SDL and its queue live for the whole suite, so events left by an earlier test are drained
    // here before they can reach this one.
    EventPumpTest() {
        recorder.bind(machine);
        sdl3::SDL_Event stale;
        while (sdl3::SDL_PollEvent(&stale)) {
        }
    }
    // Closes whatever the upkeep opened while context still exists, since the base class is
    // destroyed after this body; SDL itself stays up for the next test.
    ~EventPumpTest() override {
        closeGameController(context, context.window().gamepad);
        closeRawJoystick(context);
    }

    // Pumps the queue and runs the upkeep, as one loop iteration does; what went to stderr is kept.
    void iterate() {
        // The order matters: the joystick update turns virtual device changes into queued events,
        // the pump consumes them, and the upkeep then opens or drops controllers. err is appended
        // to, so comparing it covers everything reported since the test began.
        testing::internal::CaptureStderr();
        sdl3::SDL_UpdateJoysticks();
        pumpEvents(context, gmVariable(), quit);
        controllerUpkeep(context);
        err += testing::internal::GetCapturedStderr();
    }
    void pushKey(int scancode, bool down, int32_t code = 0, uint16_t mod = 0) {
        sdl3::SDL_Event event;
        event.type = down ? sdl3::SDL_EVENT_KEY_DOWN : sdl3::SDL_EVENT_KEY_UP;
        event.key.scancode = scancode;
        event.key.key = code;
        event.key.mod = mod;
        event.key.down = down;
        ASSERT_TRUE(sdl3::SDL_PushEvent(&event));
    }
    bool pressed(const char* name) { return isInputPressed(context, name); }
    // Empties the recorder as it reads, so each expectation covers just the lines recorded since
    // the previous take().
    Lines take() {
        Lines lines = recorder.lines;
        recorder.lines.clear();
        return lines;
    }

    testsupport::SystemLibraryLeaksIgnored ignored;
    testsupport::ScriptRecorder recorder;
    bool quit = false;
};

TEST_F(EventPumpTest, EscapeOnTheMenusHomeAsksOnceAndAPopupLetsItThrough) {
    ASSERT_EQ(run("global GenericYesNoProcess = function(a, b, c, d, e, f) { record(a, b, c, d); };"
                  "global Trundel_MainMenu5 = function(p) { p.currentRegion = 0; p.HOME_REGION = 0; };"
                  "GameSystem.runProcess(\"Trundel_MainMenu5\");"),
              0);
    // Scancode 41 is Escape. Two presses without a release between them give one question, and the
    // key that raised it is not reported as pressed. Once released, the next press asks again.
    pushKey(41, true);
    pushKey(41, true);  // while the question shows
    iterate();
    EXPECT_EQ(take(), Lines{"Quit Are you sure you want to quit Orvendel? Yes No"});
    EXPECT_FALSE(pressed("KEYBOARD_ESCAPE"));
    pushKey(41, false);
    pushKey(41, true);
    iterate();
    EXPECT_EQ(take(), Lines{"Quit Are you sure you want to quit Orvendel? Yes No"});
    pushKey(41, false);
    iterate();

    // While a process named QuitPopup runs, Escape goes to the scripts instead of raising the
    // question: one press arrives as two key codes, in this order, and quit stays false.
    ASSERT_EQ(run("global QuitPopup = function(p) { p.onKeyPress = function(c) { record(\"popup\", c); }; };"
                  "GameSystem.runProcess(\"QuitPopup\");"),
              0);
    pushKey(41, true);
    iterate();
    EXPECT_EQ(take(), (Lines{"popup 114", "popup 126"}));
    EXPECT_TRUE(pressed("JOYSTICK0_CIRCLE"));
    EXPECT_TRUE(pressed("JOYSTICK0_CANCEL"));
    EXPECT_FALSE(quit);
}

TEST_F(EventPumpTest, TheMouseIsPlacedInTheViewportAndItsButtonsAreInputs) {
    ASSERT_EQ(
        run("global Proc = function(p) { p.onKeyPress = function(c) { record(\"press\", c); };"
            " p.onKeyRelease = function(c) { record(\"release\", c); }; }; GameSystem.runProcess(\"Proc\");"),
        0);
    // Positions are taken relative to this viewport and divided by its size: x 150 gives (150 -
    // 100) / 200 = 0.25 and y 25 gives 25 / 100 = 0.25. Further down, x 50 gives -0.25, so a point
    // outside the picture is not clamped.
    context.window().viewport = Viewport{100, 0, 200, 100};  // pillar-boxed
    auto mouse = [&](uint32_t type, float x, float y, int button) {
        sdl3::SDL_Event event;
        event.type = type;
        event.mouse.x = x;
        event.mouse.y = y;
        event.mouse.button = button;
        event.mouse.down = type == sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN;
        ASSERT_TRUE(sdl3::SDL_PushEvent(&event));
    };
    mouse(sdl3::SDL_EVENT_MOUSE_MOTION, 150, 25, 0);
    iterate();
    EXPECT_EQ(context.input().mouseX, 0.25f);
    EXPECT_EQ(context.input().mouseY, 0.25f);
    mouse(sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN, 50, 50, 1);  // left of the picture
    mouse(sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN, 50, 50, 1);
    // Neither the repeated left press nor button 4 adds a line to what the script records.
    mouse(sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN, 50, 50, 4);
    iterate();
    EXPECT_EQ(context.input().mouseX, -0.25f);
    EXPECT_TRUE(pressed("MOUSE_LEFTBUTTON"));
    // An empty viewport cannot scale a position, so the last one, -0.25, is kept although the
    // pointer is now at 10. The button events still count: the left release and the press of
    // button 3 both reach the script.
    context.window().viewport = Viewport{0, 0, 0, 0};  // minimised
    mouse(sdl3::SDL_EVENT_MOUSE_BUTTON_UP, 10, 10, 1);
    mouse(sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN, 10, 10, 3);
    iterate();
    EXPECT_EQ(context.input().mouseX, -0.25f);
    EXPECT_EQ(take(), (Lines{"press 138", "release 138", "press 139"}));
}

TEST_F(EventPumpTest, TextEntryTakesTypingAndAPasteWithoutLineBreaks) {
    ASSERT_EQ(evalInt("Input.openIME(\"\", \"T\", 10)"), 1);
    sdl3::SDL_Event typed;
    typed.type = sdl3::SDL_EVENT_TEXT_INPUT;
    typed.text = "x";
    ASSERT_TRUE(sdl3::SDL_PushEvent(&typed));
    // The clipboard is read when Ctrl+V is pumped, after the typed x ahead of it in the queue.
    // Dropping the carriage return and both line feeds leaves "ab", hence "xab".
    ASSERT_TRUE(sdl3::SDL_SetClipboardText("a\r\nb\n"));
    pushKey(25, true, sdl3::SDLK_V, sdl3::SDL_KMOD_RCTRL);
    pushKey(25, false, sdl3::SDLK_V, sdl3::SDL_KMOD_RCTRL);
    pushKey(40, true, sdl3::SDLK_RETURN);
    iterate();
    EXPECT_EQ(evalText("Input.getStringIME()"), "xab");
    EXPECT_FALSE(pressed("KEYBOARD_V"));
}

TEST_F(EventPumpTest, AGamepadDrivesTheSticksTriggersAndButtons) {
    VirtualDevice pad(true, "Test Pad");
    ASSERT_NE(pad.handle, nullptr) << sdl3::SDL_GetError();
    iterate();
    ASSERT_NE(context.window().gamepad, nullptr);
    EXPECT_EQ(err, "input: gamepad Test Pad\n");

    // The rows run in order on one stick. The first has a length of about 0.18 and must read
    // exactly 0, inside the dead zone; then 0.6 presses the direction, 0.4 still holds it and 0.3
    // lets it go.
    const struct {
        float x, y;
        bool right;
    } stick[] = {{0.15f, 0.1f, false}, {0.6f, 0.0f, true}, {0.4f, 0.0f, true}, {0.3f, 0.0f, false}};
    for (const auto& at : stick) {
        pad.axis(0, static_cast<int16_t>(at.x * 32767));
        // SDL's vertical axis grows downwards while y in the table grows upwards, hence the minus
        // sign.
        pad.axis(1, static_cast<int16_t>(-at.y * 32767));
        iterate();
        EXPECT_EQ(pressed("JOYSTICK0_RIGHT"), at.right) << at.x;
        if (at.x < 0.2f) EXPECT_EQ(context.input().sticks[0], 0.0f);
    }
    // Through the real path the stick at 0.6 also presses JOYSTICK0_RIGHT: with the left arrow
    // held the axis reads 0.6.
    pad.axis(0, static_cast<int16_t>(0.6f * 32767));
    pushKey(80, true);
    iterate();
    // The tolerance covers the cast to an integer: 0.6 * 32767 is cut to 19660, which reads back
    // slightly below 0.6.
    EXPECT_NEAR(eval("Input.getJoystickAxis(0, 0)").getFloat(), 0.6f, 1e-4f);
    pushKey(80, false);
    // The lowest raw value lies one step further from zero than the highest, yet must read exactly
    // -1. The stick is left here, so JOYSTICK0_LEFT is still held when the pad is unplugged.
    pad.axis(0, -32768);
    iterate();
    EXPECT_EQ(context.input().sticks[0], -1.0f);

    // A trigger reads 0 to 32767 over the device's whole range: -2 is just below half, 700 past 0.51.
    pad.axis(4, -2);
    iterate();
    EXPECT_LE(normaliseAxis(sdl3::SDL_GetGamepadAxis(context.window().gamepad, 4)), 0.5f);
    EXPECT_FALSE(pressed("JOYSTICK0_L2"));
    // Mapped to the trigger's range, 700 becomes about (700 + 32768) / 2 = 16734, or 0.5107 of
    // 32767, while -2 gives just under 0.5.
    pad.axis(4, 700);
    iterate();
    EXPECT_GT(normaliseAxis(sdl3::SDL_GetGamepadAxis(context.window().gamepad, 4)), 0.51f);
    EXPECT_TRUE(pressed("JOYSTICK0_L2"));

    pad.button(0, true);
    iterate();
    EXPECT_TRUE(pressed("JOYSTICK0_CROSS"));
    EXPECT_TRUE(pressed("KEYBOARD_X"));

    // Unplugged with the button, the trigger and the stick still held: no release events come from
    // the test, so the upkeep has to let go of all their inputs itself.
    pad.unplug();
    iterate();
    EXPECT_EQ(context.window().gamepad, nullptr);
    for (const char* name : {"JOYSTICK0_CROSS", "KEYBOARD_X", "JOYSTICK0_L2", "JOYSTICK0_LEFT"})
        EXPECT_FALSE(pressed(name)) << name;
    EXPECT_EQ(err, "input: gamepad Test Pad\n");  // announced once
}

TEST_F(EventPumpTest, ASecondGamepadReplacesTheFirstAndReleasesItsInputs) {
    VirtualDevice first(true, "First Pad");
    iterate();
    const sdl3::SDL_JoystickID firstId = sdl3::SDL_GetGamepadID(context.window().gamepad);
    EXPECT_EQ(firstId, first.id);
    // Held down and never released by the test, so the input can go up only because the second pad
    // takes over while the first is still plugged in.
    first.button(1, true);
    iterate();
    EXPECT_TRUE(pressed("JOYSTICK0_CIRCLE"));
    VirtualDevice second(true, "Second Pad");
    iterate();
    EXPECT_EQ(sdl3::SDL_GetGamepadID(context.window().gamepad), second.id);
    EXPECT_FALSE(pressed("JOYSTICK0_CIRCLE"));
}

TEST_F(EventPumpTest, ARawJoystickStandsInWhenNoGamepadIsThere) {
    VirtualDevice stick(false, "Plain Stick");
    ASSERT_NE(stick.handle, nullptr) << sdl3::SDL_GetError();
    iterate();
    EXPECT_EQ(context.window().gamepad, nullptr);
    ASSERT_NE(context.input().rawJoystick, nullptr);
    EXPECT_EQ(err, "input: joystick Plain Stick\n");
    stick.button(6, true);  // back
    stick.axis(0, 32767);
    iterate();
    EXPECT_TRUE(pressed("JOYSTICK0_SELECT"));
    EXPECT_TRUE(pressed("JOYSTICK0_RIGHT"));
    // This device has two axes, so the third stick value has no source and must stay 0.
    EXPECT_EQ(context.input().sticks[2], 0.0f);
    // As with a gamepad, the button and the axis are still held at this point, and losing the
    // device must release both inputs.
    stick.unplug();
    iterate();
    EXPECT_EQ(context.input().rawJoystick, nullptr);
    EXPECT_FALSE(pressed("JOYSTICK0_SELECT"));
    EXPECT_FALSE(pressed("JOYSTICK0_RIGHT"));
}

}  // namespace
