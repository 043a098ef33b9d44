// Displays, windows and OpenGL contexts of the SDL3-shaped layer, on SDL2. Display ids start at 1
// (0 names none); lists come back as vectors, so there is nothing to free. Pixel density is the
// drawable size over the window size.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sdl3 {

struct SDL_Window;  // opaque
using SDL_GLContext = void*;
using SDL_DisplayID = uint32_t;

struct SDL_Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct SDL_DisplayMode {
    SDL_DisplayID displayID = 0;
    int w = 0, h = 0;
    float pixel_density = 1.0f;
    float refresh_rate = 0.0f;
};

std::vector<SDL_DisplayID> SDL_GetDisplays();
SDL_DisplayID SDL_GetPrimaryDisplay();
bool SDL_GetDisplayBounds(SDL_DisplayID display, SDL_Rect* rect);
// False when the display has no desktop mode.
bool SDL_GetDesktopDisplayMode(SDL_DisplayID display, SDL_DisplayMode* mode);
std::vector<SDL_DisplayMode> SDL_GetFullscreenDisplayModes(SDL_DisplayID display);
// Null when the display has no name.
const char* SDL_GetDisplayName(SDL_DisplayID display);
SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window* window);

// A property set as SDL3's window creation reads it.
class SDL_Properties {
public:
    void setString(const std::string& name, std::string value) { m_values[name] = std::move(value); }
    void setNumber(const std::string& name, int64_t value) { m_values[name] = value; }
    void setBoolean(const std::string& name, bool value) { m_values[name] = value; }
    std::string getString(const std::string& name, const std::string& fallback) const;
    int64_t getNumber(const std::string& name, int64_t fallback) const;
    bool getBoolean(const std::string& name, bool fallback) const;

private:
    std::map<std::string, std::variant<std::string, int64_t, bool>> m_values;
};

inline constexpr const char* SDL_PROP_WINDOW_CREATE_TITLE_STRING = "SDL.window.create.title";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER = "SDL.window.create.width";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER = "SDL.window.create.height";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_X_NUMBER = "SDL.window.create.x";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_Y_NUMBER = "SDL.window.create.y";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_OPENGL_BOOLEAN = "SDL.window.create.opengl";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN = "SDL.window.create.resizable";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN =
    "SDL.window.create.high_pixel_density";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN = "SDL.window.create.fullscreen";

inline constexpr uint32_t SDL_WINDOWPOS_CENTERED_MASK = 0x2FFF0000u;
constexpr int64_t windowPositionCenteredOn(SDL_DisplayID display) {
    return static_cast<int64_t>(SDL_WINDOWPOS_CENTERED_MASK | display);
}

// Fullscreen windows use the desktop mode.
SDL_Window* SDL_CreateWindowWithProperties(const SDL_Properties& properties);
void SDL_DestroyWindow(SDL_Window* window);
bool SDL_GetWindowSize(SDL_Window* window, int* w, int* h);
bool SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h);
bool SDL_SetWindowSize(SDL_Window* window, int w, int h);
// 0 when the window's size cannot be read.
float SDL_GetWindowPixelDensity(SDL_Window* window);
bool SDL_SetWindowFullscreen(SDL_Window* window, bool fullscreen);
// Null: the desktop mode. SDL2 fullscreen windows here always use it.
bool SDL_SetWindowFullscreenMode(SDL_Window* window, const SDL_DisplayMode* mode);
// SDL2 has no sync: events are pumped until the window's size and state hold still (at most 0.2 s).
bool SDL_SyncWindow(SDL_Window* window);
// SDL2 has no aspect lock; this accepts and does nothing (the viewport boxes the picture anyway).
bool SDL_SetWindowAspectRatio(SDL_Window* window, float minAspect, float maxAspect);

// OpenGL, with SDL3's attribute numbers.
enum SDL_GLAttr {
    SDL_GL_RED_SIZE = 0,
    SDL_GL_GREEN_SIZE = 1,
    SDL_GL_BLUE_SIZE = 2,
    SDL_GL_DEPTH_SIZE = 6,
    SDL_GL_STENCIL_SIZE = 7,
    SDL_GL_MULTISAMPLEBUFFERS = 13,
    SDL_GL_MULTISAMPLESAMPLES = 14,
    SDL_GL_CONTEXT_MAJOR_VERSION = 17,
    SDL_GL_CONTEXT_MINOR_VERSION = 18,
    SDL_GL_CONTEXT_FLAGS = 19,
    SDL_GL_CONTEXT_PROFILE_MASK = 20,
};
inline constexpr int SDL_GL_CONTEXT_PROFILE_CORE = 0x0001;

bool SDL_GL_SetAttribute(SDL_GLAttr attribute, int value);
bool SDL_GL_GetAttribute(SDL_GLAttr attribute, int* value);
SDL_GLContext SDL_GL_CreateContext(SDL_Window* window);
bool SDL_GL_DestroyContext(SDL_GLContext context);
bool SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context);
bool SDL_GL_SetSwapInterval(int interval);
bool SDL_GL_SwapWindow(SDL_Window* window);
void* SDL_GL_GetProcAddress(const char* name);

}  // namespace sdl3
