/*
 * Starts and stops SDL2 and forwards hints, error texts and log lines to it. After a start with
 * video it looks at the driver SDL2 chose, and undoes the start if that driver shows nothing and
 * was not requested. The error text is kept by SDL2 alone, so errors set here and errors from
 * SDL2's own calls come out of the same getter.
 */
#include "platform/sdl/sdl3_init.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sdl3 {

namespace {

// Bits without a pair are dropped silently and start nothing.
Uint32 sdl2Flags(SDL_InitFlags flags) {
    // By meaning: SDL2's macros hide our names of the same spelling in this file.
    struct Pair {
        SDL_InitFlags ours;
        Uint32 theirs;
    };
    static constexpr Pair kPairs[] = {
        {0x10u, SDL_INIT_AUDIO},
        {0x20u, SDL_INIT_VIDEO},
        {0x200u, SDL_INIT_JOYSTICK},
        {0x2000u, SDL_INIT_GAMECONTROLLER},
    };
    Uint32 out = 0;
    for (const Pair& pair : kPairs)
        if (flags & pair.ours) out |= pair.theirs;
    return out;
}

// SDL2 falls back to these when no window system answers; they show nothing.
bool unseenDriver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool driverAskedFor(const char* driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // A substring match, because the variable may hold a list such as "x11,dummy".
    return asked && driver && std::strstr(asked, driver) != nullptr;
}

}  // namespace

bool SDL_Init(SDL_InitFlags flags) {
    ::SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");  // SDL2's macro, the same name
    if (::SDL_Init(sdl2Flags(flags)) != 0) return false;
    if (flags & 0x20u) {
        const char* driver = ::SDL_GetCurrentVideoDriver();
        // The shutdown comes before the error is set, so nothing in it can replace the message.
        if (unseenDriver(driver) && !driverAskedFor(driver)) {
            ::SDL_Quit();
            ::SDL_SetError(
                "no display was found (DISPLAY and WAYLAND_DISPLAY name none); run on a desktop, under "
                "xvfb-run, or with SDL_VIDEODRIVER=offscreen to run unseen");
            return false;
        }
    }
    return true;
}

void SDL_Quit() {
    ::SDL_Quit();
}

bool SDL_SetHint(const char* name, const char* value) {
    return ::SDL_SetHint(name, value) == SDL_TRUE;
}

const char* SDL_GetError() {
    return ::SDL_GetError();
}

void SDL_ClearError() {
    ::SDL_ClearError();
}

bool SDL_SetError(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Cuts the message to 511 characters. The finished text then goes on through "%s", so a
    // percent sign in it is not read as a format again.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ::SDL_SetError("%s", text);
    return false;
}

}  // namespace sdl3

namespace sdl3 {

void SDL_Log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ::SDL_LogMessageV(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO, format, arguments);
    va_end(arguments);
}

}  // namespace sdl3
