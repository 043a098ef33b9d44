/*
 * Drains the SDL event queue in one function and looks after the controller in the other. Both
 * work on the gamepad slot in the window state by reference, so a controller opened or closed by
 * an event is the one the upkeep finds. The raw joystick sits in the input state and is used only
 * while that slot is empty. A button reported by event and again by polling takes effect once,
 * because gamepadButtonEvent drops a state it already holds.
 */
#include "app/input/event_pump.h"

#include <algorithm>
#include <cstdio>

#include "app/host_context.h"
#include "app/input/debug_keys.h"
#include "app/input/gamepads.h"
#include "app/input/input_state.h"
#include "app/input/keyboard.h"
#include "platform/sdl/sdl3_events.h"
#include "platform/sdl/sdl3_joystick.h"
#include "platform/sdl/sdl3_video.h"

namespace {

// Scales the event's window coordinates to pixels and then to a fraction of the viewport. At
// density 2, x 500 with a viewport starting at 100 and 1800 wide gives (1000 - 100) / 1800 = 0.5.
// Positions outside the viewport are not clamped and fall below 0 or above 1.
void updateMouse(HostContext& context, const sdl3::SDL_Event& event) {
    const WindowState& window = context.window();
    const float density =
        std::max(0.01f, window.window ? sdl3::SDL_GetWindowPixelDensity(window.window) : 1.0f);
    const Viewport& viewport = window.viewport;
    // An empty viewport keeps the last position and avoids a division by zero.
    if (viewport.width <= 0 || viewport.height <= 0) return;
    InputState& state = context.input();
    state.mouseX =
        (density * event.mouse.x - static_cast<float>(viewport.x)) / static_cast<float>(viewport.width);
    state.mouseY =
        (density * event.mouse.y - static_cast<float>(viewport.y)) / static_cast<float>(viewport.height);
}

void mouseButton(HostContext& context, const sdl3::SDL_Event& event) {
    // The position is stored before the button, so whatever handles the click finds the pointer
    // where it happened.
    updateMouse(context, event);
    const char* name = event.mouse.button == 1   ? "MOUSE_LEFTBUTTON"
                       : event.mouse.button == 3 ? "MOUSE_RIGHTBUTTON"
                       : event.mouse.button == 2 ? "MOUSE_MIDDLEBUTTON"
                                                 : nullptr;
    // Buttons without a name and reports that match the stored state end here, so a key event goes
    // out only on a change.
    if (!name || isInputPressed(context, name) == event.mouse.down) return;
    setInputState(context, name, event.mouse.down);
    processKeyEvent(context, name, event.mouse.down);
}

void keyDown(HostContext& context, const gmVariable& current, const sdl3::SDL_Event& event) {
    InputState& state = context.input();
    // The press that opens the quit confirmation returns before the keyboard code sees it, and
    // further Escape presses are swallowed while quitDialog is set. If the confirmation isn't
    // allowed, Escape goes on as an ordinary key.
    if (event.key.scancode == kScancodeEscape && !isScancodePressed(state, kScancodeEscape)) {
        if (state.quitDialog) return;
        if (quitConfirmAllowed(context)) {
            state.quitDialog = true;
            runQuitConfirmation(context);
            return;
        }
    }
    if (handleDebugKey(context, current, event.key.scancode, event.key.repeat)) return;
    keyboardKeyEvent(context, event.key.scancode, true);
}

// The flag is shared by both kinds of controller, so once one has been printed, later upkeep calls
// and a switch to the other kind stay silent.
void announce(InputState& state, const char* kind, const char* name) {
    if (state.controllerAnnounced) return;
    state.controllerAnnounced = true;
    std::fprintf(stderr, "input: %s %s\n", kind, name ? name : "(unnamed)");
}

}  // namespace

void pumpEvents(HostContext& a_context, const gmVariable& a_current, bool& a_quitEvent) {
    InputState& state = a_context.input();
    sdl3::SDL_Gamepad*& gamepad = a_context.window().gamepad;
    sdl3::SDL_Event event;
    while (sdl3::SDL_PollEvent(&event)) {
        // Text entry comes first; an event it takes reaches nothing below, not even the quit case.
        if (filterTextEntryEvent(a_context, event)) continue;
        switch (event.type) {
            case sdl3::SDL_EVENT_QUIT:
                a_quitEvent = true;
                break;
            case sdl3::SDL_EVENT_KEY_DOWN:
                keyDown(a_context, a_current, event);
                break;
            case sdl3::SDL_EVENT_KEY_UP:
                // The matching press never reached the keyboard code, so this release is kept from
                // it too and only ends the dialog state.
                if (event.key.scancode == kScancodeEscape && state.quitDialog) {
                    state.quitDialog = false;
                    break;
                }
                keyboardKeyEvent(a_context, event.key.scancode, false);
                break;
            case sdl3::SDL_EVENT_MOUSE_MOTION:
                updateMouse(a_context, event);
                break;
            case sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN:
            case sdl3::SDL_EVENT_MOUSE_BUTTON_UP:
                mouseButton(a_context, event);
                break;
            case sdl3::SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            case sdl3::SDL_EVENT_GAMEPAD_BUTTON_UP:
                // Events from a controller other than the one in the slot are ignored.
                if (gamepad && event.device.which == sdl3::SDL_GetGamepadID(gamepad))
                    gamepadButtonEvent(a_context, event.device.button, event.device.down);
                break;
            case sdl3::SDL_EVENT_JOYSTICK_BUTTON_DOWN:
            case sdl3::SDL_EVENT_JOYSTICK_BUTTON_UP:
                if (!gamepad && state.rawJoystick &&
                    event.device.which == sdl3::SDL_GetJoystickID(state.rawJoystick))
                    joystickButtonEvent(a_context, event.device.button, event.device.down);
                break;
            case sdl3::SDL_EVENT_GAMEPAD_ADDED:
                openGameController(a_context, gamepad, event.device.which);
                break;
            // A gamepad can be announced as a joystick as well; openGameController returns at once
            // when the device is already in the slot, so handling both is harmless.
            case sdl3::SDL_EVENT_JOYSTICK_ADDED:
                if (sdl3::SDL_IsGamepad(event.device.which))
                    openGameController(a_context, gamepad, event.device.which);
                break;
            case sdl3::SDL_EVENT_GAMEPAD_REMOVED:
            case sdl3::SDL_EVENT_JOYSTICK_REMOVED:
                if (gamepad && event.device.which == sdl3::SDL_GetGamepadID(gamepad)) {
                    // This clears the slot after releasing the held inputs, and another connected
                    // gamepad may then take over.
                    closeGameController(a_context, gamepad);
                    gamepad = openFirstGamepad(a_context);
                }
                break;
            default:
                break;
        }
    }
}

void controllerUpkeep(HostContext& a_context) {
    InputState& state = a_context.input();
    sdl3::SDL_Gamepad*& gamepad = a_context.window().gamepad;
    // Refreshes SDL's device state first, so that the connection test and the polling below use
    // current values.
    sdl3::SDL_UpdateJoysticks();
    if (gamepad && !sdl3::SDL_GamepadConnected(gamepad)) {
        // closeGamepad only releases the inputs; the handle is closed by the next call, and the
        // slot is then overwritten with a new gamepad or null.
        closeGamepad(a_context);
        sdl3::SDL_CloseGamepad(gamepad);
        gamepad = openFirstGamepad(a_context);
    } else if (!gamepad) {
        gamepad = openFirstGamepad(a_context);
    }
    // Placed after the reconnecting and before the polling: during text entry a lost gamepad is
    // still replaced, but no polled buttons or axes reach the game.
    if (state.textEntry.active) return;

    // A gamepad takes precedence, so a raw joystick left open from before is released and closed.
    if (gamepad) {
        closeRawJoystick(a_context);
        const sdl3::SDL_GamepadType type = sdl3::SDL_GetGamepadType(gamepad);
        state.consoleStylePad = type == sdl3::SDL_GAMEPAD_TYPE_PS3 || type == sdl3::SDL_GAMEPAD_TYPE_PS4 ||
                                type == sdl3::SDL_GAMEPAD_TYPE_PS5 ||
                                sdl3::SDL_GetGamepadVendor(gamepad) == 0x054C;
        announce(state, "gamepad", sdl3::SDL_GetGamepadName(gamepad));
        applyGamepadButtons(a_context, gamepad);
        updateTriggerKeys(a_context, gamepad);
        return;
    }
    if (state.rawJoystick && !sdl3::SDL_JoystickConnected(state.rawJoystick)) closeRawJoystick(a_context);
    if (!state.rawJoystick) {
        sdl3::SDL_UpdateJoysticks();
        for (sdl3::SDL_JoystickID id : sdl3::SDL_GetJoysticks()) {
            // Keeps the first joystick that opens; if none does, rawJoystick stays null and the
            // search runs again on the next call.
            if ((state.rawJoystick = sdl3::SDL_OpenJoystick(id))) break;
        }
    }
    state.consoleStylePad = false;
    if (!state.rawJoystick) return;
    const char* name = sdl3::SDL_GetJoystickName(state.rawJoystick);
    state.consoleStylePad =
        sdl3::SDL_GetJoystickVendor(state.rawJoystick) == 0x054C || controllerIsConsoleStyle(name);
    announce(state, "joystick", name);
    updateTriggerAxes(a_context, state.rawJoystick);
}
