#include "platform/sdl/sdl3_joystick.h"

#include <SDL.h>

namespace sdl3 {

namespace {

::SDL_GameController* native(SDL_Gamepad* gamepad) {
    return reinterpret_cast<::SDL_GameController*>(gamepad);
}

// The device index of an id, or -1.
int deviceIndex(SDL_JoystickID id) {
    if (id == 0) return -1;
    const int count = ::SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (::SDL_JoystickGetDeviceInstanceID(i) == static_cast<::SDL_JoystickID>(id - 1)) return i;
    }
    return -1;
}

}  // namespace

SDL_GamepadType gamepadTypeFromSdl2(int sdl2Type) {
    switch (sdl2Type) {
        case SDL_CONTROLLER_TYPE_UNKNOWN:
            return SDL_GAMEPAD_TYPE_UNKNOWN;
        case SDL_CONTROLLER_TYPE_XBOX360:
            return SDL_GAMEPAD_TYPE_XBOX360;
        case SDL_CONTROLLER_TYPE_XBOXONE:
            return SDL_GAMEPAD_TYPE_XBOXONE;
        case SDL_CONTROLLER_TYPE_PS3:
            return SDL_GAMEPAD_TYPE_PS3;
        case SDL_CONTROLLER_TYPE_PS4:
            return SDL_GAMEPAD_TYPE_PS4;
        case SDL_CONTROLLER_TYPE_PS5:
            return SDL_GAMEPAD_TYPE_PS5;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
            return SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
            return SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
            return SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
            return SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR;
        default:
            return SDL_GAMEPAD_TYPE_STANDARD;
    }
}

void SDL_SetJoystickEventsEnabled(bool enabled) {
    ::SDL_JoystickEventState(enabled ? SDL_ENABLE : SDL_IGNORE);
}

void SDL_SetGamepadEventsEnabled(bool enabled) {
    ::SDL_GameControllerEventState(enabled ? SDL_ENABLE : SDL_IGNORE);
}

void SDL_UpdateJoysticks() {
    ::SDL_JoystickUpdate();
}

std::vector<SDL_JoystickID> SDL_GetJoysticks() {
    std::vector<SDL_JoystickID> ids;
    const int count = ::SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (SDL_JoystickID id = joystickIdFromDeviceIndex(i)) ids.push_back(id);
    }
    return ids;
}

std::vector<SDL_JoystickID> SDL_GetGamepads() {
    std::vector<SDL_JoystickID> ids;
    const int count = ::SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!::SDL_IsGameController(i)) continue;
        if (SDL_JoystickID id = joystickIdFromDeviceIndex(i)) ids.push_back(id);
    }
    return ids;
}

bool SDL_IsGamepad(SDL_JoystickID id) {
    const int index = deviceIndex(id);
    return index >= 0 && ::SDL_IsGameController(index);
}

const char* SDL_GetJoystickNameForID(SDL_JoystickID id) {
    const int index = deviceIndex(id);
    return index >= 0 ? ::SDL_JoystickNameForIndex(index) : nullptr;
}

SDL_JoystickID joystickIdFromDeviceIndex(int index) {
    const SDL_JoystickID instance = static_cast<SDL_JoystickID>(::SDL_JoystickGetDeviceInstanceID(index));
    return ::SDL_JoystickGetDeviceInstanceID(index) < 0 ? 0 : instance + 1;
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id) {
    const int index = deviceIndex(id);
    if (index < 0) return ::SDL_SetError("no joystick with id %u", id), nullptr;
    return reinterpret_cast<SDL_Gamepad*>(::SDL_GameControllerOpen(index));
}

void SDL_CloseGamepad(SDL_Gamepad* gamepad) {
    if (gamepad) ::SDL_GameControllerClose(native(gamepad));
}

bool SDL_GamepadConnected(SDL_Gamepad* gamepad) {
    return gamepad && ::SDL_GameControllerGetAttached(native(gamepad)) == SDL_TRUE;
}

SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* gamepad) {
    if (!gamepad) return 0;
    const SDL_JoystickID instance =
        ::SDL_JoystickInstanceID(::SDL_GameControllerGetJoystick(native(gamepad)));
    return static_cast<int32_t>(instance) < 0 ? 0 : instance + 1;
}

SDL_GamepadType SDL_GetGamepadType(SDL_Gamepad* gamepad) {
    return gamepad ? gamepadTypeFromSdl2(::SDL_GameControllerGetType(native(gamepad)))
                   : SDL_GAMEPAD_TYPE_UNKNOWN;
}

uint16_t SDL_GetGamepadVendor(SDL_Gamepad* gamepad) {
    return gamepad ? ::SDL_GameControllerGetVendor(native(gamepad)) : 0;
}

const char* SDL_GetGamepadName(SDL_Gamepad* gamepad) {
    return gamepad ? ::SDL_GameControllerName(native(gamepad)) : nullptr;
}

}  // namespace sdl3
