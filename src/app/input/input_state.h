// The host-wide input record: the pressed state of every input code, the raw keyboard and pad
// states behind it, the four direction sources merged into the JOYSTICK0 directions, the sticks,
// the mouse, text entry, the event pump's controller state and the screen browser. The host
// context holds the one record; the keyboard, pads and mouse write it, the Input library reads it.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/text_entry.h"

class HostContext;
namespace sdl3 {
struct SDL_Joystick;
}

inline constexpr int kPadButtonCount = 26;
enum Direction { kDirectionLeft, kDirectionRight, kDirectionUp, kDirectionDown };
enum DirectionSource { kSourceKeyboard, kSourceDpad, kSourceHat, kSourceLeftStick };

// Four flags packed as the direction merge takes them: a non-zero byte per direction.
inline std::uint32_t directionMask(bool left, bool right, bool up, bool down) {
    return (left ? 0x1u : 0u) | (right ? 0x100u : 0u) | (up ? 0x10000u : 0u) | (down ? 0x1000000u : 0u);
}

struct ScreenBrowserState {
    bool on = false;
    int openX = 0, openY = 0;        // the opening screen
    int browsedX = 0, browsedY = 0;  // the browsed screen, where the camera stays
    std::vector<std::int64_t> pausedVoices;
};

struct InputState {
    std::unordered_map<int, bool> pressed;    // InputStateMap: input code -> pressed
    std::unordered_map<int, bool> scancodes;  // ScancodeStateMap: physical key state
    bool padButtons[kPadButtonCount] = {};    // PadButtonStates, by SDL gamepad button
    bool directionSources[4][4] = {};         // DirectionSources: left, right, up, down of each
    bool directions[4] = {};                  // the merged flags
    float sticks[4] = {};                     // left x, left y, right x, right y; up positive

    // The event pump.
    bool quitDialog = false;  // Escape opened the quit confirmation
    bool padQuitLatch = false;
    sdl3::SDL_Joystick* rawJoystick = nullptr;
    float mouseX = 0.0f, mouseY = 0.0f;
    bool consoleStylePad = false;
    bool controllerAnnounced = false;

    TextEntryState textEntry;
    ScreenBrowserState browser;
};

// setInputState and the reads of the state, by name (the name's code, assigned when new).
void setInputState(HostContext& context, std::string_view name, bool pressed);
bool isInputCodePressed(const InputState& state, int code);
bool isInputPressed(HostContext& context, std::string_view name);
bool isScancodePressed(const InputState& state, int scancode);

// Stores source `source`'s flags and, for each merged direction that changed (left, right, up,
// down), sets the four JOYSTICK0 directions and delivers the changed one as a key event.
void mergeDirectionInputs(HostContext& context, int source, std::uint32_t mask);
// The inputs that several keys and buttons press: KEYBOARD_X, KEYBOARD_Z, CROSS, ACCEPT, CIRCLE,
// CANCEL, SQUARE, R1. States only.
void updateAcceptCancelKeys(HostContext& context);
