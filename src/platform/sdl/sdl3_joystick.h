// Joysticks and gamepads of the SDL3-shaped layer, on SDL2. Ids are instance ids (SDL2's plus one,
// so 0 names none); gamepad buttons are numbered by position and types carry SDL3's numbers.
#pragma once

#include <cstdint>
#include <vector>

namespace sdl3 {

using SDL_JoystickID = uint32_t;
struct SDL_Gamepad;  // opaque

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

}  // namespace sdl3
