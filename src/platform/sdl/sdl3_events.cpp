#include "platform/sdl/sdl3_events.h"

#include <SDL.h>

namespace sdl3 {

namespace {

// False for events SDL3's shape here does not carry.
bool translate(const ::SDL_Event& in, SDL_Event* out) {
    *out = SDL_Event{};
    out->type = in.type;  // SDL2 and SDL3 share the numbers of the types kept here
    switch (in.type) {
        case SDL_QUIT:
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out->key.scancode = in.key.keysym.scancode;
            out->key.down = in.type == SDL_KEYDOWN;
            out->key.repeat = in.key.repeat != 0;
            return true;
        case SDL_TEXTINPUT:
            out->text = in.text.text;
            return true;
        case SDL_MOUSEMOTION:
            out->mouse.x = static_cast<float>(in.motion.x);
            out->mouse.y = static_cast<float>(in.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out->mouse.x = static_cast<float>(in.button.x);
            out->mouse.y = static_cast<float>(in.button.y);
            out->mouse.button = in.button.button;
            out->mouse.down = in.type == SDL_MOUSEBUTTONDOWN;
            return true;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            out->device.which = static_cast<SDL_JoystickID>(in.jbutton.which) + 1;
            out->device.button = in.jbutton.button;
            out->device.down = in.type == SDL_JOYBUTTONDOWN;
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            out->device.which = static_cast<SDL_JoystickID>(in.cbutton.which) + 1;
            out->device.button = in.cbutton.button;  // positional: the hint is set at start
            out->device.down = in.type == SDL_CONTROLLERBUTTONDOWN;
            return true;
        case SDL_JOYDEVICEADDED:
        case SDL_CONTROLLERDEVICEADDED:
            // SDL2 names the device by its index here.
            out->device.which = joystickIdFromDeviceIndex(in.jdevice.which);
            return out->device.which != 0;
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMOVED:
            out->device.which = static_cast<SDL_JoystickID>(in.jdevice.which) + 1;
            return true;
        default:
            return false;
    }
}

}  // namespace

bool SDL_PollEvent(SDL_Event* event) {
    ::SDL_Event in;
    while (::SDL_PollEvent(&in)) {
        if (translate(in, event)) return true;
    }
    return false;
}

bool pushQuitEvent() {
    ::SDL_Event quit{};
    quit.type = SDL_QUIT;
    return ::SDL_PushEvent(&quit) == 1;
}

}  // namespace sdl3
