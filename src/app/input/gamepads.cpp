/*
 * Turns buttons, sticks, triggers and hats into named JOYSTICK0 inputs and directions. Button
 * changes from events, polling and raw joysticks all end in gamepadButtonEvent, which compares
 * them with padButtons and acts on a difference. The D-pad, the left stick and the hat report
 * directions under separate source numbers. closeGamepad only releases inputs and must run before
 * the SDL handle is closed; the functions that take a slot keep that order and own the handle
 * stored in it.
 */
#include "app/input/gamepads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "app/input/input_state.h"
#include "app/input/keyboard.h"
#include "platform/sdl/sdl3_joystick.h"

namespace {

enum PadButton : int {
    kSouth = 0,
    kEast = 1,
    kWest = 2,
    kNorth = 3,
    kBack = 4,
    kStart = 6,
    kLeftStick = 7,
    kRightStick = 8,
    kLeftShoulder = 9,
    kRightShoulder = 10,
    kDpadUp = 11,
    kDpadDown = 12,
    kDpadLeft = 13,
    kDpadRight = 14,
};

// Null for the D-pad, which works through directions, and for numbers without an input of their
// own, such as 5.
const char* buttonName(int button) {
    switch (button) {
        case kSouth:
            return "JOYSTICK0_CROSS";
        case kEast:
            return "JOYSTICK0_CIRCLE";
        case kWest:
            return "JOYSTICK0_SQUARE";
        case kNorth:
            return "JOYSTICK0_TRIANGLE";
        case kBack:
            return "JOYSTICK0_SELECT";
        case kStart:
            return "JOYSTICK0_START";
        case kLeftStick:
            return "JOYSTICK0_L3";
        case kRightStick:
            return "JOYSTICK0_R3";
        case kLeftShoulder:
            return "JOYSTICK0_L1";
        case kRightShoulder:
            return "JOYSTICK0_R1";
        default:
            return nullptr;
    }
}

// Raw joystick button -> gamepad button; -1 for none.
constexpr int kRawButtons[15] = {
    kSouth,     kEast,       kWest, kNorth,  kLeftShoulder, kRightShoulder, kBack,     kStart,
    kLeftStick, kRightStick, -1,    kDpadUp, kDpadDown,     kDpadLeft,      kDpadRight};

constexpr float kDeadZone = 0.2f;
// Two thresholds keep a stick resting near the edge from flickering: at 0.4 a direction that is
// off stays off, while one that is on stays on.
constexpr float kEngage = 0.5f, kHold = 0.35f;

// The dead zone is a circle, not a limit per axis: 0.15 on both axes has length 0.21 and is kept
// whole, while 0.15 on one axis alone becomes 0. Values outside it are not rescaled.
void storeStick(float* x, float* y, float inX, float inY) {
    const bool dead = std::sqrt(inX * inX + inY * inY) <= kDeadZone;
    *x = dead ? 0.0f : inX;
    *y = dead ? 0.0f : inY;
}

// Triggers have a single threshold and no hold band, and they set the input state without sending
// a key event.
void setTriggers(HostContext& context, float left, float right) {
    setInputState(context, "JOYSTICK0_L2", left > kEngage);
    setInputState(context, "JOYSTICK0_R2", right > kEngage);
}

}  // namespace

float normaliseAxis(int16_t a_value) {
    // Separate divisors make both ends exact: -32768 gives -1 and 32767 gives 1.
    return a_value < 0 ? static_cast<float>(a_value) / 32768.0f : static_cast<float>(a_value) / 32767.0f;
}

void gamepadButtonEvent(HostContext& a_context, int a_button, bool a_pressed) {
    // Keeps the number inside padButtons, which is indexed by it below.
    if (a_button < 0 || a_button >= kPadButtonCount) return;
    InputState& state = a_context.input();
    // Runs before the test for an unchanged state, so while Back isn't recorded as pressed, polled
    // releases get here too. When the confirmation takes the button, it stays unrecorded and the
    // game sees no press.
    if (a_button == kBack && !state.padButtons[kBack] &&
        openQuitConfirmation(a_context, state.padQuitLatch, a_pressed))
        return;
    // Polling repeats every button on each upkeep, so without this test a held button would send
    // its key event again and again.
    if (state.padButtons[a_button] == a_pressed) return;
    // Read before the updates below, which may change this key through accept and cancel; entities
    // are told only if its value really differs afterwards.
    const bool xBefore = isInputPressed(a_context, "KEYBOARD_X");
    state.padButtons[a_button] = a_pressed;

    if (a_button >= kDpadUp && a_button <= kDpadRight) {
        // The mask is built from all four D-pad buttons, so pressing up while left is held reports
        // both.
        const bool* pad = state.padButtons;
        mergeDirectionInputs(a_context, kSourceDpad,
                             directionMask(pad[kDpadLeft], pad[kDpadRight], pad[kDpadUp], pad[kDpadDown]));
        return;
    }
    const char* name = buttonName(a_button);
    if (name) setInputState(a_context, name, a_pressed);
    if (a_button == kEast) setInputState(a_context, "JOYSTICK0_CANCEL", a_pressed);
    if (a_button == kSouth) setInputState(a_context, "JOYSTICK0_ACCEPT", a_pressed);
    updateAcceptCancelKeys(a_context);

    const bool xAfter = isInputPressed(a_context, "KEYBOARD_X");
    if (xAfter != xBefore) dispatchKeyToEntities(a_context, "KEYBOARD_X", xAfter, false);
    if (a_button == kWest) dispatchKeyToEntities(a_context, "JOYSTICK0_SQUARE", a_pressed, true);

    // Key events go out last, when the named, accept and cancel inputs are all stored, so a
    // handler that asks for them sees the new state.
    if (name) processKeyEvent(a_context, name, a_pressed);
    if (a_button == kSouth) processKeyEvent(a_context, "JOYSTICK0_ACCEPT", a_pressed);
    if (a_button == kEast) processKeyEvent(a_context, "JOYSTICK0_CANCEL", a_pressed);
}

void joystickButtonEvent(HostContext& a_context, int a_button, bool a_pressed) {
    if (a_button < 0 || a_button >= static_cast<int>(std::size(kRawButtons))) return;
    // Raw button 4 becomes 9, the left shoulder; raw button 10 has no counterpart and is dropped.
    const int button = kRawButtons[a_button];
    if (button >= 0) gamepadButtonEvent(a_context, button, a_pressed);
}

void applyGamepadButtons(HostContext& a_context, sdl3::SDL_Gamepad* a_gamepad) {
    for (int button = 0; button < kPadButtonCount; ++button)
        gamepadButtonEvent(a_context, button, sdl3::SDL_GetGamepadButton(a_gamepad, button));
}

void updateTriggerKeys(HostContext& a_context, sdl3::SDL_Gamepad* a_gamepad) {
    float axes[6];
    for (int axis = 0; axis < 6; ++axis)
        axes[axis] = normaliseAxis(sdl3::SDL_GetGamepadAxis(a_gamepad, axis));
    setTriggers(a_context, axes[4], axes[5]);
    // SDL's vertical axes grow downwards while mapSticksToVirtualKeys expects up as positive,
    // hence the minus signs.
    mapSticksToVirtualKeys(a_context, axes[0], -axes[1], axes[2], -axes[3]);
}

void updateTriggerAxes(HostContext& a_context, sdl3::SDL_Joystick* a_joystick) {
    const int count = sdl3::SDL_GetNumJoystickAxes(a_joystick);
    // A joystick may have fewer axes than are read here; a missing one counts as centred.
    auto axis = [&](int index) {
        return index < count ? normaliseAxis(sdl3::SDL_GetJoystickAxis(a_joystick, index)) : 0.0f;
    };
    mapSticksToVirtualKeys(a_context, axis(0), -axis(1), axis(2), -axis(3));
    // Triggers are touched only when axes 4 and 5 both exist, so a smaller joystick leaves their
    // inputs as they are.
    if (count >= 6) setTriggers(a_context, axis(4), axis(5));
    if (sdl3::SDL_GetNumJoystickHats(a_joystick) > 0) {
        const uint8_t hat = sdl3::SDL_GetJoystickHat(a_joystick, 0);
        // The hat has its own source, apart from the stick merged just above, so a centred hat is
        // reported without touching the stick's entry.
        mergeDirectionInputs(a_context, kSourceHat,
                             directionMask(hat & sdl3::SDL_HAT_LEFT, hat & sdl3::SDL_HAT_RIGHT,
                                           hat & sdl3::SDL_HAT_UP, hat & sdl3::SDL_HAT_DOWN));
    }
    const int buttons = std::min(sdl3::SDL_GetNumJoystickButtons(a_joystick), 32);
    for (int button = 0; button < buttons; ++button)
        joystickButtonEvent(a_context, button, sdl3::SDL_GetJoystickButton(a_joystick, button));
}

void mapSticksToVirtualKeys(HostContext& a_context, float a_leftX, float a_leftY, float a_rightX,
                            float a_rightY) {
    InputState& state = a_context.input();
    storeStick(&state.sticks[0], &state.sticks[1], a_leftX, a_leftY);
    storeStick(&state.sticks[2], &state.sticks[3], a_rightX, a_rightY);

    // Flags stored for the left stick by earlier calls; each direction picks its threshold by its
    // own flag, so all four are worked out before the new mask is merged.
    const bool* held = state.directionSources[kSourceLeftStick];
    auto beyond = [&](int direction, float value) { return value > (held[direction] ? kHold : kEngage); };
    const bool left = beyond(kDirectionLeft, -a_leftX), right = beyond(kDirectionRight, a_leftX);
    const bool up = beyond(kDirectionUp, a_leftY), down = beyond(kDirectionDown, -a_leftY);
    setInputState(a_context, "JOYSTICK0_LS_LEFT", left);
    setInputState(a_context, "JOYSTICK0_LS_RIGHT", right);
    setInputState(a_context, "JOYSTICK0_LS_UP", up);
    setInputState(a_context, "JOYSTICK0_LS_DOWN", down);
    mergeDirectionInputs(a_context, kSourceLeftStick, directionMask(left, right, up, down));

    // The right stick uses the dead zone itself as its threshold, axis by axis, with no hold band,
    // and feeds no directions.
    setInputState(a_context, "JOYSTICK0_RS_LEFT", a_rightX < -kDeadZone);
    setInputState(a_context, "JOYSTICK0_RS_RIGHT", a_rightX > kDeadZone);
    setInputState(a_context, "JOYSTICK0_RS_UP", a_rightY > kDeadZone);
    setInputState(a_context, "JOYSTICK0_RS_DOWN", a_rightY < -kDeadZone);
}

void releaseAllInputs(HostContext& a_context) {
    InputState& state = a_context.input();
    // The held keys are copied first because releasing one may change the map being walked;
    // sorting makes the order of release the same each time.
    std::vector<int> held;
    for (const auto& [scancode, pressed] : state.scancodes)
        if (pressed) held.push_back(scancode);
    std::sort(held.begin(), held.end());
    for (int scancode : held) keyboardKeyEvent(a_context, scancode, false);
    for (int button = 0; button < kPadButtonCount; ++button)
        if (state.padButtons[button]) gamepadButtonEvent(a_context, button, false);
    mapSticksToVirtualKeys(a_context, 0.0f, 0.0f, 0.0f, 0.0f);
    mergeDirectionInputs(a_context, kSourceHat, 0);
}

void closeGamepad(HostContext& a_context) {
    // Goes through every button without looking at its state, since gamepadButtonEvent itself
    // skips those already up.
    for (int button = 0; button < kPadButtonCount; ++button) gamepadButtonEvent(a_context, button, false);
    mapSticksToVirtualKeys(a_context, 0.0f, 0.0f, 0.0f, 0.0f);
    mergeDirectionInputs(a_context, kSourceHat, 0);
    setTriggers(a_context, 0.0f, 0.0f);
}

void closeRawJoystick(HostContext& a_context) {
    InputState& state = a_context.input();
    if (!state.rawJoystick) return;
    closeGamepad(a_context);
    sdl3::SDL_CloseJoystick(state.rawJoystick);
    state.rawJoystick = nullptr;
}

void openGameController(HostContext& a_context, sdl3::SDL_Gamepad*& a_slot, uint32_t a_deviceId) {
    // Lets the same device be announced twice without opening it again.
    if (a_slot && sdl3::SDL_GetGamepadID(a_slot) == a_deviceId) return;
    if (!sdl3::SDL_IsGamepad(a_deviceId)) return;
    // The new gamepad is opened before the old one is given up, so a failed open leaves the
    // current controller working.
    sdl3::SDL_Gamepad* gamepad = sdl3::SDL_OpenGamepad(a_deviceId);
    if (!gamepad) return;
    closeRawJoystick(a_context);
    if (a_slot) {
        closeGamepad(a_context);
        sdl3::SDL_CloseGamepad(a_slot);
    }
    a_slot = gamepad;
}

void closeGameController(HostContext& a_context, sdl3::SDL_Gamepad*& a_slot) {
    if (!a_slot) return;
    closeGamepad(a_context);
    sdl3::SDL_CloseGamepad(a_slot);
    a_slot = nullptr;
}

// The returned handle belongs to the caller, which must store it and close it later; handles
// opened and passed over are closed here.
sdl3::SDL_Gamepad* openFirstGamepad(HostContext& a_context) {
    sdl3::SDL_Gamepad* kept = nullptr;
    for (sdl3::SDL_JoystickID id : sdl3::SDL_GetGamepads()) {
        if (!sdl3::SDL_IsGamepad(id)) continue;
        if (sdl3::SDL_Gamepad* gamepad = sdl3::SDL_OpenGamepad(id)) {
            if (kept) {
                // The inputs are released before each handle is given up, as with any other
                // replacement.
                closeGamepad(a_context);
                sdl3::SDL_CloseGamepad(kept);
            }
            kept = gamepad;
        }
    }
    if (kept) return kept;
    for (sdl3::SDL_JoystickID id : sdl3::SDL_GetJoysticks()) {
        if (!sdl3::SDL_IsGamepad(id)) continue;
        if (sdl3::SDL_Gamepad* gamepad = sdl3::SDL_OpenGamepad(id)) return gamepad;
    }
    return nullptr;
}

bool controllerIsConsoleStyle(const char* a_name) {
    if (!a_name) return false;
    std::string name(a_name);
    // The cast to unsigned char matters for names with non-ASCII bytes, since tolower is undefined
    // for negative values other than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* mark :
         {"corvane", "tremora", "velunse", "vantrel", "zol", "zeb", "vey", "wireless controller"})
        if (name.find(mark) != std::string::npos) return true;
    return false;
}
