/*
 * Converts events between SDL2's union and the layer's own struct, in both directions. Polling
 * takes events from SDL2's queue through a translation step and drops the types it does not carry.
 * Pushing rebuilds an SDL2 event and puts it on the same queue, so it comes back out through that
 * translation. A joystick id here is SDL2's instance number plus one, which leaves 0 free to mean
 * no device.
 */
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
            out->key.key = in.key.keysym.sym;
            out->key.mod = in.key.keysym.mod;
            out->key.down = in.type == SDL_KEYDOWN;
            out->key.repeat = in.key.repeat != 0;
            return true;
        case SDL_TEXTINPUT:
            // Copied into the string, so the text stays valid after the SDL2 event is gone.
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
            // Instance 0 becomes id 1.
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
        // Controller device events are read through `jdevice` as well: SDL2 gives both structs the
        // same leading fields, with `which` in the same place.
        case SDL_CONTROLLERDEVICEADDED:
            // SDL2 names the device by its index here.
            out->device.which = joystickIdFromDeviceIndex(in.jdevice.which);
            // The device may have left again before its event is read; the lookup then gives 0 and
            // the event is dropped.
            return out->device.which != 0;
        // Removal already carries the instance number. An index lookup would not work here, as the
        // device is no longer listed.
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMOVED:
            out->device.which = static_cast<SDL_JoystickID>(in.jdevice.which) + 1;
            return true;
        default:
            return false;
    }
}

}  // namespace

// A skipped event overwrites `event` too, so its contents count only when the result is true.
bool SDL_PollEvent(SDL_Event* event) {
    ::SDL_Event in;
    while (::SDL_PollEvent(&in)) {
        if (translate(in, event)) return true;
    }
    return false;
}

bool SDL_PushEvent(const SDL_Event* event) {
    ::SDL_Event out{};
    out.type = event->type;
    // Undoes the plus one: id 1 is instance 0. Button and removal events use this; added events
    // need an index instead.
    const Sint32 instance = static_cast<Sint32>(event->device.which) - 1;
    switch (event->type) {
        case SDL_QUIT:
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // SDL2 stores the state besides the type, so both are filled in to agree. The
            // translation above goes by the type alone.
            out.key.state = event->type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            out.key.repeat = event->key.repeat ? 1 : 0;
            out.key.keysym.scancode = static_cast<SDL_Scancode>(event->key.scancode);
            out.key.keysym.sym = event->key.key;
            out.key.keysym.mod = event->key.mod;
            break;
        case SDL_TEXTINPUT:
            // Text that does not fit SDL2's fixed array is cut, with room kept for the terminator.
            SDL_strlcpy(out.text.text, event->text.c_str(), sizeof out.text.text);
            break;
        case SDL_MOUSEMOTION:
            // The cast drops the fraction, so 10.7 is queued as 10 and polled back as 10.0.
            out.motion.x = static_cast<Sint32>(event->mouse.x);
            out.motion.y = static_cast<Sint32>(event->mouse.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.button.x = static_cast<Sint32>(event->mouse.x);
            out.button.y = static_cast<Sint32>(event->mouse.y);
            out.button.button = static_cast<Uint8>(event->mouse.button);
            out.button.state = event->type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            out.jbutton.which = instance;
            out.jbutton.button = static_cast<Uint8>(event->device.button);
            out.jbutton.state = event->type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            out.cbutton.which = instance;
            out.cbutton.button = static_cast<Uint8>(event->device.button);
            out.cbutton.state = event->type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            break;
        case SDL_JOYDEVICEADDED:
        case SDL_CONTROLLERDEVICEADDED: {
            // SDL2 names an added device by its index.
            int index = -1;
            const int count = ::SDL_NumJoysticks();
            // Reverses the id lookup by trying each index until one matches: with ids 3 and 5
            // listed, id 5 gives index 1.
            for (int i = 0; i < count && index < 0; ++i)
                if (joystickIdFromDeviceIndex(i) == event->device.which) index = i;
            // An id that is not listed has no index to send, so nothing is queued.
            if (index < 0) return false;
            out.jdevice.which = index;
            break;
        }
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMOVED:
            out.jdevice.which = instance;
            break;
        default:
            return false;
    }
    // SDL2 answers 1 when the event was queued, 0 when a filter dropped it and a negative number
    // on an error; the last two both count as failure.
    return ::SDL_PushEvent(&out) == 1;
}

bool pushQuitEvent() {
    ::SDL_Event quit{};
    quit.type = SDL_QUIT;
    return ::SDL_PushEvent(&quit) == 1;
}

}  // namespace sdl3
