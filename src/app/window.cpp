/*
 * Creates the main window, switches its mode and fits a 16:9 picture into it. Settings hold sizes
 * in pixels, while SDL sizes windows in units that depend on pixel density, so sizes are converted
 * on the way in and read back in pixels. After a change of mode or size, fitViewport must run to
 * carry the new size into the window state and the graphics service.
 */
#include "app/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/display_settings.h"
#include "platform/sdl/sdl3_video.h"
#include "services/graphics_service.h"

namespace {

constexpr float kAspect = 1.7777778f;

// Converts pixels to window units, at least 1: 1280 at density 1.5 gives 853. The density must be
// above 0.
int scaledSide(int side, float density) {
    return std::max(1, static_cast<int>(std::lround(static_cast<float>(side) / density)));
}

}  // namespace

// Centres the largest 16:9 area: 2560x1080 gives 1920x1080 at x 320, and 1920x1200 gives 1920x1080
// at y 60.
Viewport boxedViewport(int a_width, int a_height) {
    const int fullHeightWidth = std::max(1, a_height * 16 / 9);
    const int fullWidthHeight = std::max(1, a_width * 9 / 16);
    // A difference of one pixel is mere rounding and gets no bars: 1366x768 computes a width of
    // 1365 and keeps the whole window.
    if (a_width - fullHeightWidth >= 2)
        return {(a_width - fullHeightWidth) / 2, 0, fullHeightWidth, a_height};
    if (a_height - fullWidthHeight >= 2)
        return {0, (a_height - fullWidthHeight) / 2, a_width, fullWidthHeight};
    return {0, 0, a_width, a_height};
}

sdl3::SDL_Window* createMainWindow(int a_width, int a_height, uint32_t a_displayId, bool a_fullscreen) {
    sdl3::SDL_Properties props;
    props.setString(sdl3::SDL_PROP_WINDOW_CREATE_TITLE_STRING, "Orvendel");
    props.setNumber(sdl3::SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, a_width);
    props.setNumber(sdl3::SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, a_height);
    // Without a chosen display no position is set, which leaves the placement to SDL.
    if (a_displayId != 0) {
        props.setNumber(sdl3::SDL_PROP_WINDOW_CREATE_X_NUMBER, sdl3::windowPositionCenteredOn(a_displayId));
        props.setNumber(sdl3::SDL_PROP_WINDOW_CREATE_Y_NUMBER, sdl3::windowPositionCenteredOn(a_displayId));
    }
    props.setBoolean(sdl3::SDL_PROP_WINDOW_CREATE_OPENGL_BOOLEAN, true);
    props.setBoolean(sdl3::SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, true);
    props.setBoolean(sdl3::SDL_PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN, true);
    props.setBoolean(sdl3::SDL_PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN, a_fullscreen);
    return sdl3::SDL_CreateWindowWithProperties(props);
}

void applyWindowMode(WindowState& a_window, const DisplaySettings& a_settings) {
    sdl3::SDL_Window* window = a_window.window;
    if (!window) return;
    if (a_settings.fullscreen) {
        sdl3::SDL_SetWindowFullscreenMode(window, nullptr);
        sdl3::SDL_SetWindowFullscreen(window, true);
    } else {
        // Fullscreen is left and waited for first, so that the density read next is that of the
        // restored window.
        sdl3::SDL_SetWindowFullscreen(window, false);
        sdl3::SDL_SyncWindow(window);
        float density = sdl3::SDL_GetWindowPixelDensity(window);
        if (density <= 0.0f) density = 1.0f;
        sdl3::SDL_SetWindowAspectRatio(window, kAspect, kAspect);
        sdl3::SDL_SetWindowSize(window, scaledSide(a_settings.width, density),
                                scaledSide(a_settings.height, density));
    }
    // Waits for the change, so a following fitViewport reads the final size.
    sdl3::SDL_SyncWindow(window);
}

void fitViewport(WindowState& a_window, const DisplaySettings& a_settings, GraphicsService& a_graphics) {
    int width = 0, height = 0;
    // With no window or an empty size, the previous viewport is kept.
    if (!a_window.window || !sdl3::SDL_GetWindowSizeInPixels(a_window.window, &width, &height) || width < 1 ||
        height < 1)
        return;
    const Viewport viewport = boxedViewport(width, height);
    a_window.viewport = viewport;
    a_window.drawableWidth = width;
    a_window.drawableHeight = height;
    // A stored fullscreen size that differs from the viewport is rendered offscreen: 1280x720 on a
    // 1920x1080 viewport renders at 1280x720. Otherwise the size 0, 0 is passed and rendering uses
    // the viewport's own size.
    const bool offscreen = a_settings.fullscreen && a_settings.sizeStored &&
                           (a_settings.width != viewport.width || a_settings.height != viewport.height);
    GraphicsViewState& view = a_graphics.view();
    view.renderWidth = offscreen ? a_settings.width : viewport.width;
    view.renderHeight = offscreen ? a_settings.height : viewport.height;
    if (offscreen)
        a_graphics.setOffscreenSize(a_settings.width, a_settings.height);
    else
        a_graphics.setOffscreenSize(0, 0);
    a_graphics.setViewport(viewport.x, viewport.y, viewport.width, viewport.height, width, height);
}

std::vector<std::pair<int, int>> listDisplayResolutions(sdl3::SDL_Window* a_window) {
    sdl3::SDL_DisplayID display = a_window ? sdl3::SDL_GetDisplayForWindow(a_window) : 0;
    if (display == 0) display = sdl3::SDL_GetPrimaryDisplay();
    std::vector<std::pair<int, int>> sizes;
    for (const sdl3::SDL_DisplayMode& mode : sdl3::SDL_GetFullscreenDisplayModes(display)) {
        const int w = static_cast<int>(std::lround(static_cast<float>(mode.w) * mode.pixel_density));
        const int h = static_cast<int>(std::lround(static_cast<float>(mode.h) * mode.pixel_density));
        // Keeps sizes near 16:9: 1366x768 is off by 6 and stays, 1920x1200 is off by 1920 and is
        // dropped.
        if (std::labs(9L * w - 16L * h) > 32) continue;
        // Modes that differ only in refresh rate would otherwise repeat the same size.
        if (std::find(sizes.begin(), sizes.end(), std::pair{w, h}) == sizes.end()) sizes.emplace_back(w, h);
    }
    if (sizes.empty()) sizes.emplace_back(1280, 720);
    // Largest width first, then largest height.
    std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a > b; });
    return sizes;
}

// A stored size wins over the window's real one, which is used only when nothing is stored and it
// can be read.
std::pair<int, int> currentDisplaySize(const WindowState& a_window, const DisplaySettings& a_settings) {
    int width = 0, height = 0;
    if (a_settings.sizeStored || !a_window.window ||
        !sdl3::SDL_GetWindowSizeInPixels(a_window.window, &width, &height))
        return {a_settings.width, a_settings.height};
    return {width, height};
}

