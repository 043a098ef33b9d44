/*
 * Translates SDL3-style display, window and OpenGL calls into SDL2 ones. Window handles are SDL2's
 * own pointers under an opaque type, and display ids become indexes through displayIndex before
 * SDL2 sees them. Windows are built from a property set whose missing entries fall back to
 * defaults; size and fullscreen changes are then requested on the handle, and SDL_SyncWindow waits
 * for them to settle. Failures come back as false, null, 0 or an empty list, often with the reason
 * left in SDL's error string.
 */
#include "platform/sdl/sdl3_video.h"

#include <SDL.h>

#include <cmath>
#include <ctime>

namespace sdl3 {

namespace {

::SDL_Window* native(SDL_Window* window) {
    return reinterpret_cast<::SDL_Window*>(window);
}

// Display ids are SDL2's indexes plus one; false for an id SDL2 does not know.
bool displayIndex(SDL_DisplayID display, int* index) {
    const int count = ::SDL_GetNumVideoDisplays();
    // The count is negative when SDL2 fails, so the comparison is made signed in 64 bits: with
    // count -1, id 1 is refused, whereas an unsigned comparison would turn -1 into a huge limit.
    if (display < 1 || static_cast<int64_t>(display) > count) {
        ::SDL_SetError("invalid display id %u", display);
        return false;
    }
    *index = static_cast<int>(display) - 1;
    return true;
}

SDL_DisplayMode fromNative(SDL_DisplayID display, const ::SDL_DisplayMode& mode) {
    // SDL2's X11 and Wayland modes are already in pixels.
    return SDL_DisplayMode{display, mode.w, mode.h, 1.0f, static_cast<float>(mode.refresh_rate)};
}

// The SDL3 attribute's SDL2 counterpart, by meaning.
bool nativeAttribute(SDL_GLAttr attribute, ::SDL_GLattr* out) {
    // The two enums do not share all their numbers, so a cast will not do: 19 is the context flags
    // in SDL3's numbering but the EGL switch in SDL2's. There is no default case; an unlisted
    // value drops out to the error below and leaves *out unset.
    switch (attribute) {
        case SDL_GL_RED_SIZE:
            *out = ::SDL_GL_RED_SIZE;
            return true;
        case SDL_GL_GREEN_SIZE:
            *out = ::SDL_GL_GREEN_SIZE;
            return true;
        case SDL_GL_BLUE_SIZE:
            *out = ::SDL_GL_BLUE_SIZE;
            return true;
        case SDL_GL_DEPTH_SIZE:
            *out = ::SDL_GL_DEPTH_SIZE;
            return true;
        case SDL_GL_STENCIL_SIZE:
            *out = ::SDL_GL_STENCIL_SIZE;
            return true;
        case SDL_GL_MULTISAMPLEBUFFERS:
            *out = ::SDL_GL_MULTISAMPLEBUFFERS;
            return true;
        case SDL_GL_MULTISAMPLESAMPLES:
            *out = ::SDL_GL_MULTISAMPLESAMPLES;
            return true;
        case SDL_GL_CONTEXT_MAJOR_VERSION:
            *out = ::SDL_GL_CONTEXT_MAJOR_VERSION;
            return true;
        case SDL_GL_CONTEXT_MINOR_VERSION:
            *out = ::SDL_GL_CONTEXT_MINOR_VERSION;
            return true;
        case SDL_GL_CONTEXT_FLAGS:
            *out = ::SDL_GL_CONTEXT_FLAGS;
            return true;
        case SDL_GL_CONTEXT_PROFILE_MASK:
            *out = ::SDL_GL_CONTEXT_PROFILE_MASK;
            return true;
    }
    ::SDL_SetError("unknown OpenGL attribute %d", static_cast<int>(attribute));
    return false;
}

// ms must stay below 1000, because nanosleep rejects a tv_nsec of a full second or more.
void sleepMs(long ms) {
    timespec span{0, ms * 1000000L};
    nanosleep(&span, nullptr);
}

}  // namespace

std::vector<SDL_DisplayID> SDL_GetDisplays() {
    std::vector<SDL_DisplayID> ids;
    const int count = ::SDL_GetNumVideoDisplays();
    // Two displays give ids 1 and 2; a negative count from a failed query gives an empty list.
    for (int i = 0; i < count; ++i) ids.push_back(static_cast<SDL_DisplayID>(i + 1));
    return ids;
}

SDL_DisplayID SDL_GetPrimaryDisplay() {
    // SDL2 lists the primary display first.
    return ::SDL_GetNumVideoDisplays() > 0 ? 1 : 0;
}

bool SDL_GetDisplayBounds(SDL_DisplayID display, SDL_Rect* rect) {
    int index = 0;
    ::SDL_Rect bounds;
    // The id check runs first, so index is valid when SDL2 gets it, and *rect is untouched on
    // failure.
    if (!displayIndex(display, &index) || ::SDL_GetDisplayBounds(index, &bounds) != 0) return false;
    *rect = SDL_Rect{bounds.x, bounds.y, bounds.w, bounds.h};
    return true;
}

bool SDL_GetDesktopDisplayMode(SDL_DisplayID display, SDL_DisplayMode* mode) {
    int index = 0;
    ::SDL_DisplayMode desktop;
    if (!displayIndex(display, &index) || ::SDL_GetDesktopDisplayMode(index, &desktop) != 0) return false;
    *mode = fromNative(display, desktop);
    return true;
}

std::vector<SDL_DisplayMode> SDL_GetFullscreenDisplayModes(SDL_DisplayID display) {
    std::vector<SDL_DisplayMode> modes;
    int index = 0;
    if (!displayIndex(display, &index)) return modes;
    const int count = ::SDL_GetNumDisplayModes(index);
    for (int i = 0; i < count; ++i) {
        ::SDL_DisplayMode mode;
        if (::SDL_GetDisplayMode(index, i, &mode) == 0) modes.push_back(fromNative(display, mode));
    }
    return modes;
}

const char* SDL_GetDisplayName(SDL_DisplayID display) {
    int index = 0;
    return displayIndex(display, &index) ? ::SDL_GetDisplayName(index) : nullptr;
}

SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window* window) {
    if (!window) return 0;
    const int index = ::SDL_GetWindowDisplayIndex(native(window));
    // SDL2's failure value is negative; index 0 becomes id 1, which keeps 0 free for "none".
    return index < 0 ? 0 : static_cast<SDL_DisplayID>(index + 1);
}

std::string SDL_Properties::getString(const std::string& name, const std::string& fallback) const {
    auto it = m_values.find(name);
    // A value stored under another type counts as absent, and nothing is converted: a width set
    // with setString makes getNumber return its fallback. The check also keeps std::get from
    // throwing.
    if (it == m_values.end() || !std::holds_alternative<std::string>(it->second)) return fallback;
    return std::get<std::string>(it->second);
}

int64_t SDL_Properties::getNumber(const std::string& name, int64_t fallback) const {
    auto it = m_values.find(name);
    if (it == m_values.end() || !std::holds_alternative<int64_t>(it->second)) return fallback;
    return std::get<int64_t>(it->second);
}

bool SDL_Properties::getBoolean(const std::string& name, bool fallback) const {
    auto it = m_values.find(name);
    if (it == m_values.end() || !std::holds_alternative<bool>(it->second)) return fallback;
    return std::get<bool>(it->second);
}

SDL_Window* SDL_CreateWindowWithProperties(const SDL_Properties& properties) {
    // A centred position names an SDL3 display id; SDL2's mask carries the index instead.
    auto position = [](int64_t value) -> int {
        const uint32_t bits = static_cast<uint32_t>(value);
        // The high half marks a centred position and the low half holds the display id: 0x2FFF0002
        // means display 2 and becomes 0x2FFF0001, index 1. Id 0 goes to index 0 rather than
        // wrapping below zero. Plain coordinates and the undefined marker have another high half
        // and pass through.
        if ((bits & 0xFFFF0000u) == 0x2FFF0000u) {
            const uint32_t display = bits & 0xFFFFu;
            return static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display > 0 ? display - 1 : 0));
        }
        return static_cast<int>(value);
    };
    const int x = position(properties.getNumber(SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_UNDEFINED));
    const int y = position(properties.getNumber(SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_UNDEFINED));
    Uint32 flags = 0;
    if (properties.getBoolean(SDL_PROP_WINDOW_CREATE_OPENGL_BOOLEAN, false)) flags |= SDL_WINDOW_OPENGL;
    if (properties.getBoolean(SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, false)) flags |= SDL_WINDOW_RESIZABLE;
    if (properties.getBoolean(SDL_PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN, false))
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (properties.getBoolean(SDL_PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN, false))
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const std::string title = properties.getString(SDL_PROP_WINDOW_CREATE_TITLE_STRING, "");
    ::SDL_Window* window = ::SDL_CreateWindow(
        title.c_str(), x, y, static_cast<int>(properties.getNumber(SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 0)),
        static_cast<int>(properties.getNumber(SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 0)), flags);
    // Null from a failed creation passes through the cast, so the caller must check for it. A
    // created window lives until SDL_DestroyWindow.
    return reinterpret_cast<SDL_Window*>(window);
}

void SDL_DestroyWindow(SDL_Window* window) {
    if (window) ::SDL_DestroyWindow(native(window));
}

bool SDL_GetWindowSize(SDL_Window* window, int* w, int* h) {
    if (!window) return ::SDL_SetError("invalid window"), false;
    ::SDL_GetWindowSize(native(window), w, h);
    return true;
}

bool SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h) {
    if (!window) return ::SDL_SetError("invalid window"), false;
    ::SDL_GetWindowSizeInPixels(native(window), w, h);
    return true;
}

// SDL2's call returns nothing, so true means the size was requested; the window system may apply
// it later or differently.
bool SDL_SetWindowSize(SDL_Window* window, int w, int h) {
    if (!window) return ::SDL_SetError("invalid window"), false;
    ::SDL_SetWindowSize(native(window), w, h);
    return true;
}

float SDL_GetWindowPixelDensity(SDL_Window* window) {
    int w = 0, h = 0, pw = 0, ph = 0;
    // The w < 1 test prevents a division by zero. Height plays no part: 2560 pixels over a window
    // width of 1280 gives 2.0.
    if (!SDL_GetWindowSize(window, &w, &h) || !SDL_GetWindowSizeInPixels(window, &pw, &ph) || w < 1)
        return 0.0f;
    return static_cast<float>(pw) / static_cast<float>(w);
}

bool SDL_SetWindowFullscreen(SDL_Window* window, bool fullscreen) {
    if (!window) return ::SDL_SetError("invalid window"), false;
    return ::SDL_SetWindowFullscreen(native(window), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool SDL_SetWindowFullscreenMode(SDL_Window* window, const SDL_DisplayMode* mode) {
    if (!window) return ::SDL_SetError("invalid window"), false;
    // Null needs no further work, because SDL_SetWindowFullscreen always asks for desktop
    // fullscreen.
    if (mode) return ::SDL_SetError("exclusive fullscreen modes are not offered"), false;
    return true;
}

bool SDL_SyncWindow(SDL_Window* window) {
    if (!window) return ::SDL_SetError("invalid window"), false;
    struct Shape {
        int w = -1, h = -1, x = 0, y = 0;
        Uint32 flags = 0;
        bool operator==(const Shape&) const = default;
    };
    auto read = [&] {
        Shape shape;
        ::SDL_GetWindowSizeInPixels(native(window), &shape.w, &shape.h);
        ::SDL_GetWindowPosition(native(window), &shape.x, &shape.y);
        // Other flags, such as input focus, are masked off so that their changes do not restart
        // the count of still readings.
        shape.flags =
            ::SDL_GetWindowFlags(native(window)) & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED);
        return shape;
    };
    Shape last = read();
    int still = 0;
    // Three unchanged readings in a row end the wait, about 15 ms at the earliest; any change sets
    // the count back to 0. Forty rounds of 5 ms bound it at roughly 200 ms, after which the result
    // is still true.
    for (int round = 0; round < 40 && still < 3; ++round) {
        ::SDL_PumpEvents();
        sleepMs(5);
        const Shape now = read();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return true;
}

bool SDL_SetWindowAspectRatio(SDL_Window* window, float, float) {
    if (!window) return ::SDL_SetError("invalid window"), false;
    return true;
}

bool SDL_GL_SetAttribute(SDL_GLAttr attribute, int value) {
    ::SDL_GLattr theirs;
    // The && keeps theirs from being read unset when the attribute is unknown. Framebuffer and
    // context attributes act when a window or context is created, so they must be set beforehand.
    return nativeAttribute(attribute, &theirs) && ::SDL_GL_SetAttribute(theirs, value) == 0;
}

bool SDL_GL_GetAttribute(SDL_GLAttr attribute, int* value) {
    ::SDL_GLattr theirs;
    return nativeAttribute(attribute, &theirs) && ::SDL_GL_GetAttribute(theirs, value) == 0;
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
    if (!window) return ::SDL_SetError("invalid window"), nullptr;
    return ::SDL_GL_CreateContext(native(window));
}

bool SDL_GL_DestroyContext(SDL_GLContext context) {
    if (!context) return ::SDL_SetError("invalid context"), false;
    ::SDL_GL_DeleteContext(context);
    return true;
}

bool SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
    // A null window is passed on instead of refused, since null for both arguments releases the
    // current context.
    return ::SDL_GL_MakeCurrent(native(window), context) == 0;
}

bool SDL_GL_SetSwapInterval(int interval) {
    return ::SDL_GL_SetSwapInterval(interval) == 0;
}

bool SDL_GL_SwapWindow(SDL_Window* window) {
    if (!window) return ::SDL_SetError("invalid window"), false;
    ::SDL_GL_SwapWindow(native(window));
    return true;
}

void* SDL_GL_GetProcAddress(const char* name) {
    return ::SDL_GL_GetProcAddress(name);
}

}  // namespace sdl3
