/*
 * Presents SDL2's joysticks and controllers through ids and opaque handles. An id is the instance
 * number plus one, with 0 for none. SDL2 opens, names and classifies devices by index, and indexes
 * shift as devices come and go, so the calls that take an id search the device list anew each
 * time. Handles are SDL2's own pointers under another type, cast back on use, and a null handle
 * gets a neutral answer such as false, 0 or null.
 */
#include "platform/sdl/sdl3_joystick.h"

#include <SDL.h>

namespace sdl3 {

namespace {

::SDL_GameController* native(SDL_Gamepad* gamepad) {
    // Only the pointer's type changes; the handle must be one that SDL_OpenGamepad returned.
    return reinterpret_cast<::SDL_GameController*>(gamepad);
}

::SDL_Joystick* native(SDL_Joystick* joystick) {
    // An overload on the handle type, so the compiler keeps joysticks and gamepads apart.
    return reinterpret_cast<::SDL_Joystick*>(joystick);
}

// The device index of an id, or -1.
int deviceIndex(SDL_JoystickID id) {
    // Id 0 would otherwise search for instance -1, which is also SDL2's answer to a failed query,
    // and so could match a device that has just gone.
    if (id == 0) return -1;
    const int count = ::SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Id 3 looks for instance 2.
        if (::SDL_JoystickGetDeviceInstanceID(i) == static_cast<::SDL_JoystickID>(id - 1)) return i;
    }
    return -1;
}

}  // namespace

SDL_GamepadType gamepadTypeFromSdl2(int sdl2Type) {
    switch (sdl2Type) {
        // Unknown stays apart from the default below, which reports a type SDL2 recognised but
        // this switch does not list as a standard gamepad.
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

// SDL2 keeps this switch separate from the one for joystick events, so turning one off leaves the
// other as it is.
void SDL_SetGamepadEventsEnabled(bool enabled) {
    ::SDL_GameControllerEventState(enabled ? SDL_ENABLE : SDL_IGNORE);
}

// Refreshes the state that the axis, button and hat getters read. SDL2's event loop does the same
// while joystick events are enabled.
void SDL_UpdateJoysticks() {
    ::SDL_JoystickUpdate();
}

std::vector<SDL_JoystickID> SDL_GetJoysticks() {
    std::vector<SDL_JoystickID> ids;
    const int count = ::SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // A device that disappears between the count and this query gives 0 and is left out.
        if (SDL_JoystickID id = joystickIdFromDeviceIndex(i)) ids.push_back(id);
    }
    return ids;
}

std::vector<SDL_JoystickID> SDL_GetGamepads() {
    std::vector<SDL_JoystickID> ids;
    const int count = ::SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // SDL2 calls a joystick a controller when it has a mapping for it, so this list is a
        // subset of the joysticks.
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
    // Null means either that the id is not listed or that SDL2 has no name for the device.
    return index >= 0 ? ::SDL_JoystickNameForIndex(index) : nullptr;
}

SDL_JoystickID joystickIdFromDeviceIndex(int index) {
    const SDL_JoystickID instance = static_cast<SDL_JoystickID>(::SDL_JoystickGetDeviceInstanceID(index));
    // Tested on SDL2's own return value, which is negative on failure. Instance 4 gives id 5.
    return ::SDL_JoystickGetDeviceInstanceID(index) < 0 ? 0 : instance + 1;
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id) {
    const int index = deviceIndex(id);
    // The comma sets the error first and then yields null as the result.
    if (index < 0) return ::SDL_SetError("no joystick with id %u", id), nullptr;
    // A joystick without a controller mapping fails inside SDL2, which returns null and sets its
    // own error.
    return reinterpret_cast<SDL_Gamepad*>(::SDL_GameControllerOpen(index));
}

// SDL2 counts repeated opens of one device, so each successful open needs its own close.
void SDL_CloseGamepad(SDL_Gamepad* gamepad) {
    if (gamepad) ::SDL_GameControllerClose(native(gamepad));
}

bool SDL_GamepadConnected(SDL_Gamepad* gamepad) {
    return gamepad && ::SDL_GameControllerGetAttached(native(gamepad)) == SDL_TRUE;
}

SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* gamepad) {
    if (!gamepad) return 0;
    // The joystick belongs to the gamepad and is only asked for its instance here; it must not be
    // closed separately.
    const SDL_JoystickID instance =
        ::SDL_JoystickInstanceID(::SDL_GameControllerGetJoystick(native(gamepad)));
    // Cast back to signed so that SDL2's -1 for failure is recognised and becomes 0.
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

bool SDL_GetGamepadButton(SDL_Gamepad* gamepad, int button) {
    // The range is checked before the cast, so only values that SDL2's enum covers reach it.
    if (!gamepad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
    return ::SDL_GameControllerGetButton(native(gamepad), static_cast<SDL_GameControllerButton>(button)) != 0;
}

int16_t SDL_GetGamepadAxis(SDL_Gamepad* gamepad, int axis) {
    // A missing axis reads as 0, the same as a stick at rest, so the result alone cannot tell them
    // apart.
    if (!gamepad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return ::SDL_GameControllerGetAxis(native(gamepad), static_cast<SDL_GameControllerAxis>(axis));
}

SDL_Joystick* SDL_OpenJoystick(SDL_JoystickID id) {
    const int index = deviceIndex(id);
    if (index < 0) return ::SDL_SetError("no joystick with id %u", id), nullptr;
    return reinterpret_cast<SDL_Joystick*>(::SDL_JoystickOpen(index));
}

void SDL_CloseJoystick(SDL_Joystick* joystick) {
    if (joystick) ::SDL_JoystickClose(native(joystick));
}

bool SDL_JoystickConnected(SDL_Joystick* joystick) {
    return joystick && ::SDL_JoystickGetAttached(native(joystick)) == SDL_TRUE;
}

SDL_JoystickID SDL_GetJoystickID(SDL_Joystick* joystick) {
    if (!joystick) return 0;
    const ::SDL_JoystickID instance = ::SDL_JoystickInstanceID(native(joystick));
    return instance < 0 ? 0 : static_cast<SDL_JoystickID>(instance) + 1;
}

uint16_t SDL_GetJoystickVendor(SDL_Joystick* joystick) {
    return joystick ? ::SDL_JoystickGetVendor(native(joystick)) : 0;
}

const char* SDL_GetJoystickName(SDL_Joystick* joystick) {
    return joystick ? ::SDL_JoystickName(native(joystick)) : nullptr;
}

int SDL_GetNumJoystickAxes(SDL_Joystick* joystick) {
    // Null gives 0, but a failure inside SDL2 comes through as its negative result, so a caller
    // should not assume a count of at least 0.
    return joystick ? ::SDL_JoystickNumAxes(native(joystick)) : 0;
}

int16_t SDL_GetJoystickAxis(SDL_Joystick* joystick, int axis) {
    // The index is left to SDL2, which answers 0 for an axis the joystick lacks.
    return joystick ? ::SDL_JoystickGetAxis(native(joystick), axis) : 0;
}

int SDL_GetNumJoystickHats(SDL_Joystick* joystick) {
    return joystick ? ::SDL_JoystickNumHats(native(joystick)) : 0;
}

uint8_t SDL_GetJoystickHat(SDL_Joystick* joystick, int hat) {
    // 0 is SDL's centred position, so a null joystick reads as a hat at rest.
    return joystick ? ::SDL_JoystickGetHat(native(joystick), hat) : 0;
}

int SDL_GetNumJoystickButtons(SDL_Joystick* joystick) {
    return joystick ? ::SDL_JoystickNumButtons(native(joystick)) : 0;
}

bool SDL_GetJoystickButton(SDL_Joystick* joystick, int button) {
    return joystick && ::SDL_JoystickGetButton(native(joystick), button) != 0;
}

// `desc` must not be null. The new device is returned by id, and must be opened with that id
// before the setters below can feed it values.
SDL_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc* desc) {
    ::SDL_VirtualJoystickDesc in{};
    // SDL2 checks the version and refuses a description that does not carry the one it knows.
    in.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // Only the gamepad type is passed on; each other type is attached as unknown.
    in.type = static_cast<Uint16>(desc->type == SDL_JOYSTICK_TYPE_GAMEPAD ? ::SDL_JOYSTICK_TYPE_GAMECONTROLLER
                                                                          : ::SDL_JOYSTICK_TYPE_UNKNOWN);
    in.naxes = static_cast<Uint16>(desc->naxes);
    in.nbuttons = static_cast<Uint16>(desc->nbuttons);
    in.nhats = static_cast<Uint16>(desc->nhats);
    in.vendor_id = desc->vendor_id;
    in.product_id = desc->product_id;
    in.name = desc->name;
    const int index = ::SDL_JoystickAttachVirtualEx(&in);
    // SDL2 answers with an index, which may shift later, so it is turned into an id straight away.
    return index < 0 ? 0 : joystickIdFromDeviceIndex(index);
}

bool SDL_DetachVirtualJoystick(SDL_JoystickID id) {
    const int index = deviceIndex(id);
    // An id that is no longer listed gives false without calling SDL2, so a second detach does no
    // harm.
    return index >= 0 && ::SDL_JoystickDetachVirtual(index) == 0;
}

bool SDL_SetJoystickVirtualAxis(SDL_Joystick* joystick, int axis, int16_t value) {
    // SDL2 applies a virtual value at the next joystick update, so the getters show it only after
    // SDL_UpdateJoysticks or event polling. The same holds for buttons and hats.
    return joystick && ::SDL_JoystickSetVirtualAxis(native(joystick), axis, value) == 0;
}

bool SDL_SetJoystickVirtualButton(SDL_Joystick* joystick, int button, bool down) {
    return joystick && ::SDL_JoystickSetVirtualButton(native(joystick), button, down ? 1 : 0) == 0;
}

bool SDL_SetJoystickVirtualHat(SDL_Joystick* joystick, int hat, uint8_t value) {
    return joystick && ::SDL_JoystickSetVirtualHat(native(joystick), hat, value) == 0;
}

}  // namespace sdl3
