// Events, virtual controllers and the clipboard of the SDL3-shaped layer on the test's display.
#include <gtest/gtest.h>

#include "platform/sdl/sdl3_events.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_joystick.h"
#include "platform/sdl/sdl3_keyboard.h"
#include "support/display_server.h"

namespace {

// One SDL session serves the whole suite, so devices and events of one test could reach the next;
// the constructor empties the queue before each test. The two suite-level functions hold their own
// leak guard because no fixture object, and so no m_ignored, exists while they run.
class Sdl3Input : public testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::SystemLibraryLeaksIgnored ignored;
        testsupport::displayServer();
        // Without this hint SDL drops joystick input while no window of the program has the focus,
        // and these tests open no window.
        sdl3::SDL_SetHint(sdl3::SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_JOYSTICK | sdl3::SDL_INIT_GAMEPAD))
            << sdl3::SDL_GetError();
    }
    static void TearDownTestSuite() {
        testsupport::SystemLibraryLeaksIgnored ignored;
        sdl3::SDL_Quit();
    }
    Sdl3Input() { drain(); }
    static void drain() {
        // Updating first turns pending device changes into events, so the loop below discards
        // those as well.
        sdl3::SDL_UpdateJoysticks();
        sdl3::SDL_Event event;
        while (sdl3::SDL_PollEvent(&event)) {
        }
    }
    testsupport::SystemLibraryLeaksIgnored m_ignored;
};

// Neither the key nor the click sets its down field. The values read back, true for KEY_DOWN and
// false for BUTTON_UP, must therefore follow from the event type.
TEST_F(Sdl3Input, PushedEventsComeBackWithTheirFields) {
    sdl3::SDL_Event key;
    key.type = sdl3::SDL_EVENT_KEY_DOWN;
    key.key.scancode = 25;
    key.key.key = sdl3::SDLK_V;
    key.key.mod = sdl3::SDL_KMOD_RCTRL;
    key.key.repeat = true;
    sdl3::SDL_Event text;
    text.type = sdl3::SDL_EVENT_TEXT_INPUT;
    // Five bytes of UTF-8 for three characters, so text cut or counted by characters would show.
    text.text = "\xc3\xa9t\xc3\xa9";
    sdl3::SDL_Event click;
    click.type = sdl3::SDL_EVENT_MOUSE_BUTTON_UP;
    click.mouse.x = 12.0f;
    click.mouse.y = 34.0f;
    click.mouse.button = 3;
    for (const sdl3::SDL_Event* event : {&key, &text, &click}) ASSERT_TRUE(sdl3::SDL_PushEvent(event));

    // Events come out in the order they were pushed: key, text, click, and then the queue must be
    // empty.
    sdl3::SDL_Event got;
    ASSERT_TRUE(sdl3::SDL_PollEvent(&got));
    EXPECT_EQ(got.type, sdl3::SDL_EVENT_KEY_DOWN);
    EXPECT_EQ(got.key.scancode, 25);
    EXPECT_EQ(got.key.key, sdl3::SDLK_V);
    EXPECT_EQ(got.key.mod, sdl3::SDL_KMOD_RCTRL);
    EXPECT_TRUE(got.key.down);
    EXPECT_TRUE(got.key.repeat);
    ASSERT_TRUE(sdl3::SDL_PollEvent(&got));
    EXPECT_EQ(got.type, sdl3::SDL_EVENT_TEXT_INPUT);
    EXPECT_EQ(got.text, "\xc3\xa9t\xc3\xa9");
    ASSERT_TRUE(sdl3::SDL_PollEvent(&got));
    EXPECT_EQ(got.type, sdl3::SDL_EVENT_MOUSE_BUTTON_UP);
    EXPECT_EQ(got.mouse.x, 12.0f);
    EXPECT_EQ(got.mouse.y, 34.0f);
    EXPECT_EQ(got.mouse.button, 3);
    EXPECT_FALSE(got.mouse.down);
    EXPECT_FALSE(sdl3::SDL_PollEvent(&got));

    sdl3::SDL_Event stray;
    stray.type = sdl3::SDL_EVENT_GAMEPAD_ADDED;
    // No device here has the id 999, and the push is expected to fail for such an event.
    stray.device.which = 999;
    EXPECT_FALSE(sdl3::SDL_PushEvent(&stray));
}

TEST_F(Sdl3Input, AVirtualGamepadReportsItsButtonsAndAxesBySdl3Numbers) {
    sdl3::SDL_VirtualJoystickDesc desc;
    desc.type = sdl3::SDL_JOYSTICK_TYPE_GAMEPAD;
    // Six axes are two sticks of two axes each and two triggers, numbered 0 to 5. Fifteen buttons
    // reach from 0 to 14, which takes in the whole d-pad.
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "Test Pad";
    const sdl3::SDL_JoystickID id = sdl3::SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << sdl3::SDL_GetError();
    EXPECT_TRUE(sdl3::SDL_IsGamepad(id));
    sdl3::SDL_Gamepad* pad = sdl3::SDL_OpenGamepad(id);
    sdl3::SDL_Joystick* device = sdl3::SDL_OpenJoystick(id);
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(sdl3::SDL_GetGamepadID(pad), id);
    EXPECT_EQ(sdl3::SDL_GetJoystickID(device), id);

    // Axis 2 belongs to a stick and comes back unchanged, while axis 5 is a trigger and is
    // rescaled: 20000 becomes 52768 * 32767 / 65535 = 26383.
    EXPECT_TRUE(sdl3::SDL_SetJoystickVirtualAxis(device, 2, -32768));
    EXPECT_TRUE(sdl3::SDL_SetJoystickVirtualAxis(device, 5, 20000));
    EXPECT_TRUE(sdl3::SDL_SetJoystickVirtualButton(device, 13, true));
    // Values set on a virtual device take effect at the next update, so reading before this call
    // would give the old state.
    sdl3::SDL_UpdateJoysticks();
    EXPECT_EQ(sdl3::SDL_GetGamepadAxis(pad, 2), -32768);
    // A trigger spans the device's whole range as 0 to 32767.
    EXPECT_EQ(sdl3::SDL_GetGamepadAxis(pad, 5), (20000 + 32768) * 32767 / 65535);
    EXPECT_TRUE(sdl3::SDL_GetGamepadButton(pad, 13));  // d-pad left
    EXPECT_FALSE(sdl3::SDL_GetGamepadButton(pad, 0));
    // Numbers with no button behind them, negative ones included, read as not pressed, and an axis
    // past the last reads as 0.
    for (int beyond : {21, 25, -1}) EXPECT_FALSE(sdl3::SDL_GetGamepadButton(pad, beyond));
    EXPECT_EQ(sdl3::SDL_GetGamepadAxis(pad, 6), 0);

    sdl3::SDL_CloseJoystick(device);
    // The gamepad handle is still open while its device goes away. It stays usable for asking
    // whether it is connected, and still has to be closed.
    EXPECT_TRUE(sdl3::SDL_DetachVirtualJoystick(id));
    sdl3::SDL_UpdateJoysticks();
    EXPECT_FALSE(sdl3::SDL_GamepadConnected(pad));
    sdl3::SDL_CloseGamepad(pad);
}

// The type is left at its default here, unlike in the gamepad test. The device can then be opened
// as a joystick, but is not offered as a gamepad.
TEST_F(Sdl3Input, AVirtualJoystickWithoutAMappingIsNoGamepad) {
    sdl3::SDL_VirtualJoystickDesc desc;
    desc.naxes = 2;
    desc.nbuttons = 8;
    desc.nhats = 1;
    desc.name = "Plain Stick";
    const sdl3::SDL_JoystickID id = sdl3::SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << sdl3::SDL_GetError();
    EXPECT_FALSE(sdl3::SDL_IsGamepad(id));
    sdl3::SDL_Joystick* stick = sdl3::SDL_OpenJoystick(id);
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(sdl3::SDL_GetNumJoystickAxes(stick), 2);
    EXPECT_EQ(sdl3::SDL_GetNumJoystickButtons(stick), 8);
    EXPECT_EQ(sdl3::SDL_GetNumJoystickHats(stick), 1);
    EXPECT_STREQ(sdl3::SDL_GetJoystickName(stick), "Plain Stick");
    // Hat directions are bit flags, so left and up together describe the diagonal.
    sdl3::SDL_SetJoystickVirtualHat(stick, 0, sdl3::SDL_HAT_LEFT | sdl3::SDL_HAT_UP);
    sdl3::SDL_SetJoystickVirtualButton(stick, 6, true);
    sdl3::SDL_UpdateJoysticks();
    EXPECT_EQ(sdl3::SDL_GetJoystickHat(stick, 0), sdl3::SDL_HAT_LEFT | sdl3::SDL_HAT_UP);
    EXPECT_TRUE(sdl3::SDL_GetJoystickButton(stick, 6));
    EXPECT_TRUE(sdl3::SDL_JoystickConnected(stick));
    // The stick is detached while open, after its state has been read, and the open handle must
    // report the loss.
    sdl3::SDL_DetachVirtualJoystick(id);
    sdl3::SDL_UpdateJoysticks();
    EXPECT_FALSE(sdl3::SDL_JoystickConnected(stick));
    sdl3::SDL_CloseJoystick(stick);
}

TEST_F(Sdl3Input, TheClipboardKeepsItsText) {
    // The carriage return must survive: turning the line ending into a bare newline would fail the
    // comparison.
    ASSERT_TRUE(sdl3::SDL_SetClipboardText("a\r\nb"));
    EXPECT_EQ(sdl3::SDL_GetClipboardText(), "a\r\nb");
    // Text input belongs to a window, so a null one is refused.
    EXPECT_FALSE(sdl3::SDL_StartTextInput(nullptr));
}

}  // namespace
