// The one game window: its creation, windowed and fullscreen switching, the 16:9 viewport fitted
// into it every loop iteration, and the list of 16:9 display resolutions. The state lives in the
// host context.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct DisplaySettings;
class GraphicsService;
namespace sdl3 {
struct SDL_Window;
struct SDL_Gamepad;
}  // namespace sdl3

struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Viewport&) const = default;
};

struct WindowState {
    sdl3::SDL_Window* window = nullptr;
    Viewport viewport;
    int drawableWidth = 0, drawableHeight = 0;
    bool quitRequest = false;  // PCHost.quit; the main loop ends
    sdl3::SDL_Gamepad* gamepad = nullptr;
};

// The 16:9 box inside a window of width x height pixels (both at least 1).
Viewport boxedViewport(int width, int height);

// Null on failure; the platform error says why.
sdl3::SDL_Window* createMainWindow(int width, int height, uint32_t displayId, bool fullscreen);
// The window takes the settings' mode: desktop fullscreen, or a window of the stored size.
void applyWindowMode(WindowState& window, const DisplaySettings& settings);
// Recomputes the viewport, the drawable size and the render size, and tells the renderer.
void fitViewport(WindowState& window, const DisplaySettings& settings, GraphicsService& graphics);
// Largest first; never empty.
std::vector<std::pair<int, int>> listDisplayResolutions(sdl3::SDL_Window* window);
// The stored size when one is stored or there is no window, else the window's size in pixels.
std::pair<int, int> currentDisplaySize(const WindowState& window, const DisplaySettings& settings);
