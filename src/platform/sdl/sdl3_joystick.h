// Joysticks and gamepads of the SDL3-shaped layer, on SDL2. Ids are instance ids (SDL2's plus one,
// so 0 names none); gamepad buttons are numbered by position and types carry SDL3's numbers.
#pragma once

#include <cstdint>
#include <vector>

namespace sdl3 {

using SDL_JoystickID = uint32_t;
struct SDL_Gamepad;   // opaque
struct SDL_Joystick;  // opaque

inline constexpr const char* SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS =
    "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS";

enum SDL_GamepadType {
    SDL_GAMEPAD_TYPE_UNKNOWN = 0,
    SDL_GAMEPAD_TYPE_STANDARD = 1,
    SDL_GAMEPAD_TYPE_XBOX360 = 2,
    SDL_GAMEPAD_TYPE_XBOXONE = 3,
    SDL_GAMEPAD_TYPE_PS3 = 4,
    SDL_GAMEPAD_TYPE_PS4 = 5,
    SDL_GAMEPAD_TYPE_PS5 = 6,
    SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO = 7,
    SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT = 8,
    SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT = 9,
    SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR = 10,
};
// SDL2's controller type number as SDL3 numbers it (SDL2's virtual pad is a standard one).
SDL_GamepadType gamepadTypeFromSdl2(int sdl2Type);

void SDL_SetJoystickEventsEnabled(bool enabled);
void SDL_SetGamepadEventsEnabled(bool enabled);
void SDL_UpdateJoysticks();
std::vector<SDL_JoystickID> SDL_GetJoysticks();
std::vector<SDL_JoystickID> SDL_GetGamepads();
bool SDL_IsGamepad(SDL_JoystickID id);
// Null when the id names no device or the device has no name.
const char* SDL_GetJoystickNameForID(SDL_JoystickID id);
// SDL2 reports a device by its index; this is the id of the device at that index, 0 for none.
SDL_JoystickID joystickIdFromDeviceIndex(int deviceIndex);

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id);
void SDL_CloseGamepad(SDL_Gamepad* gamepad);
bool SDL_GamepadConnected(SDL_Gamepad* gamepad);
SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* gamepad);
SDL_GamepadType SDL_GetGamepadType(SDL_Gamepad* gamepad);
uint16_t SDL_GetGamepadVendor(SDL_Gamepad* gamepad);
const char* SDL_GetGamepadName(SDL_Gamepad* gamepad);
// Buttons and axes by SDL3's numbers (buttons 0 south .. 20 touchpad, 21 and up never pressed; axes
// left x, left y, right x, right y, left trigger, right trigger).
bool SDL_GetGamepadButton(SDL_Gamepad* gamepad, int button);
int16_t SDL_GetGamepadAxis(SDL_Gamepad* gamepad, int axis);

// Raw joysticks.
SDL_Joystick* SDL_OpenJoystick(SDL_JoystickID id);
void SDL_CloseJoystick(SDL_Joystick* joystick);
bool SDL_JoystickConnected(SDL_Joystick* joystick);
SDL_JoystickID SDL_GetJoystickID(SDL_Joystick* joystick);
uint16_t SDL_GetJoystickVendor(SDL_Joystick* joystick);
const char* SDL_GetJoystickName(SDL_Joystick* joystick);
int SDL_GetNumJoystickAxes(SDL_Joystick* joystick);
int16_t SDL_GetJoystickAxis(SDL_Joystick* joystick, int axis);
int SDL_GetNumJoystickHats(SDL_Joystick* joystick);
uint8_t SDL_GetJoystickHat(SDL_Joystick* joystick, int hat);
int SDL_GetNumJoystickButtons(SDL_Joystick* joystick);
bool SDL_GetJoystickButton(SDL_Joystick* joystick, int button);

inline constexpr uint8_t SDL_HAT_UP = 0x01;
inline constexpr uint8_t SDL_HAT_RIGHT = 0x02;
inline constexpr uint8_t SDL_HAT_DOWN = 0x04;
inline constexpr uint8_t SDL_HAT_LEFT = 0x08;

// Virtual devices, as tests plug them in. A gamepad-type device maps its buttons and axes in
// SDL3's order.
enum SDL_JoystickType {
    SDL_JOYSTICK_TYPE_UNKNOWN = 0,
    SDL_JOYSTICK_TYPE_GAMEPAD = 1,
};
struct SDL_VirtualJoystickDesc {
    SDL_JoystickType type = SDL_JOYSTICK_TYPE_UNKNOWN;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    int naxes = 0;
    int nbuttons = 0;
    int nhats = 0;
    const char* name = nullptr;
};
// 0 on failure.
SDL_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc* desc);
bool SDL_DetachVirtualJoystick(SDL_JoystickID id);
bool SDL_SetJoystickVirtualAxis(SDL_Joystick* joystick, int axis, int16_t value);
bool SDL_SetJoystickVirtualButton(SDL_Joystick* joystick, int button, bool down);
bool SDL_SetJoystickVirtualHat(SDL_Joystick* joystick, int hat, uint8_t value);

}  // namespace sdl3
