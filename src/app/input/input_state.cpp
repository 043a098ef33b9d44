/*
 * Keeps the pressed state of inputs by code, and derives from the raw states those inputs that
 * several devices or keys share. Names pass through the host's name table to become codes. Callers
 * store raw key and pad states first, then call mergeDirectionInputs and updateAcceptCancelKeys,
 * which recompute the shared inputs from them; a direction that changes also goes on to
 * processKeyEvent.
 */
#include "app/input/input_state.h"

#include "app/host_context.h"
#include "app/input/keyboard.h"

namespace {

// The order must match the Direction enum, the bytes of directionMask and the columns of
// directionSources, since one index serves them all.
constexpr const char* kDirectionNames[4] = {"JOYSTICK0_LEFT", "JOYSTICK0_RIGHT", "JOYSTICK0_UP",
                                            "JOYSTICK0_DOWN"};

// Scancodes and pad buttons the derived inputs read.
enum : int { kKeyX = 27, kKeyZ = 29, kKeyEnter = 40, kKeyEscape = 41, kKeySpace = 44, kKeyE = 8 };
enum : int { kPadSouth = 0, kPadEast = 1, kPadWest = 2, kPadRightShoulder = 10 };

}  // namespace

void setInputState(HostContext& a_context, std::string_view a_name, bool a_pressed) {
    a_context.input().pressed[a_context.inputNames().inputNameCode(nullptr, a_name)] = a_pressed;
}

// Uses find rather than the index operator, so asking about an unknown code adds no entry.
bool isInputCodePressed(const InputState& a_state, int a_code) {
    auto found = a_state.pressed.find(a_code);
    return found != a_state.pressed.end() && found->second;
}

bool isInputPressed(HostContext& a_context, std::string_view a_name) {
    return isInputCodePressed(a_context.input(), a_context.inputNames().inputNameCode(nullptr, a_name));
}

bool isScancodePressed(const InputState& a_state, int a_scancode) {
    auto found = a_state.scancodes.find(a_scancode);
    return found != a_state.scancodes.end() && found->second;
}

void mergeDirectionInputs(HostContext& a_context, int a_source, std::uint32_t a_mask) {
    InputState& state = a_context.input();
    bool* flags = state.directionSources[a_source];
    // Any non-zero byte counts: 0x00010001 sets left and up.
    for (int direction = 0; direction < 4; ++direction)
        flags[direction] = ((a_mask >> (8 * direction)) & 0xFFu) != 0;
    bool merged[4], changed[4];
    // All four directions settle before the first event, so a handler doesn't see a half-updated
    // set. Letting go of the pad's left while the keyboard still holds left changes nothing here
    // and sends no event.
    for (int direction = 0; direction < 4; ++direction) {
        merged[direction] = false;
        for (const auto& source : state.directionSources)
            merged[direction] = merged[direction] || source[direction];
        changed[direction] = merged[direction] != state.directions[direction];
        state.directions[direction] = merged[direction];
    }
    for (int direction = 0; direction < 4; ++direction) {
        if (!changed[direction]) continue;
        for (int each = 0; each < 4; ++each) setInputState(a_context, kDirectionNames[each], merged[each]);
        processKeyEvent(a_context, kDirectionNames[direction], merged[direction]);
    }
}

// Overwrites each shared input with the OR of its sources. Releasing X while Space is held thus
// leaves KEYBOARD_X pressed.
void updateAcceptCancelKeys(HostContext& a_context) {
    const InputState& state = a_context.input();
    auto key = [&](int scancode) { return isScancodePressed(state, scancode); };
    const bool* pad = state.padButtons;
    setInputState(a_context, "KEYBOARD_X", key(kKeyX) || key(kKeySpace) || pad[kPadSouth]);
    setInputState(a_context, "KEYBOARD_Z", key(kKeyZ) || pad[kPadWest] || pad[kPadRightShoulder]);
    setInputState(a_context, "JOYSTICK0_CROSS", key(kKeyEnter) || key(kKeyZ) || pad[kPadSouth]);
    setInputState(a_context, "JOYSTICK0_ACCEPT",
                  key(kKeyEnter) || key(kKeyZ) || key(kKeySpace) || pad[kPadSouth]);
    setInputState(a_context, "JOYSTICK0_CIRCLE", key(kKeyEscape) || pad[kPadEast]);
    setInputState(a_context, "JOYSTICK0_CANCEL", key(kKeyEscape) || pad[kPadEast]);
    setInputState(a_context, "JOYSTICK0_SQUARE", pad[kPadWest]);
    setInputState(a_context, "JOYSTICK0_R1", key(kKeyE) || pad[kPadRightShoulder]);
}
