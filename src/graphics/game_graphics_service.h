// The game's graphics as the shell reaches it: the OpenGL renderer on the window with its frame
// calls, the save thumbnail's capture and the screenshots. What later parts of graphics bring
// (draw lists, animations, the ground) is still the neutral stand-in's.
#pragma once

#include "app/services/neutral_services.h"
#include "graphics/renderer.h"
#include "graphics/screenshot.h"
#include "graphics/texture_cache.h"

class GameGraphicsService : public NeutralGraphicsService {
public:
    explicit GameGraphicsService(const Vfs& vfs)
        : NeutralGraphicsService(vfs), m_textures(vfs, &m_renderer) {}

    void setScreenshotFolder(const std::string& folder) override { m_screenshots.setFolder(folder); }
    // The draw lists compiled, then the frame read back, while the renderer exists.
    bool captureFrame(CapturedFrame& frame) override;

    bool initRenderer(sdl3::SDL_Window* window) override { return m_renderer.init(window); }
    void shutdownRenderer() override { m_renderer.shutdown(); }
    bool rendererReady() override { return m_renderer.ready(); }
    void clear(float r, float g, float b, float a, int flags) override {
        m_renderer.clear(r, g, b, a, flags);
    }
    // Renders at the letterbox viewport's size (the offscreen target's when there is one); the
    // capture gets the size it was read at.
    void renderFrame(int drawableWidth, int drawableHeight, float left, float right, float bottom, float top,
                     CapturedFrame* capture, bool present) override;
    void discardCommands() override { m_renderer.discardCommands(); }
    void setOffscreenSize(int width, int height) override { m_renderer.setOffscreenSize(width, height); }
    void setViewport(int x, int y, int width, int height, int drawableWidth, int drawableHeight) override;
    void captureScreenshot(gmMachine* machine, CapturedFrame&& frame) override;

    Renderer& renderer() { return m_renderer; }
    ScreenshotWriter& screenshots() { return m_screenshots; }

    // ---- Textures and the Video library's texture functions.
    gmNativeFunction native(GraphicsNative which) override;
    TextureCache& textures() { return m_textures; }
    std::string resolveAssetPath(const std::string& path) override {
        return m_textures.resolveAssetPath(path);
    }
    int loadTextureFile(const std::string& path, int* width, int* height) override;
    void registerVideoLibrary(gmMachine* machine) override;
    gmVariable newOnlineTextureTable(gmMachine* machine, const std::string& key,
                                     std::string_view png) override;
    void prepareLoadingScreen(gmMachine* machine, gmTableObject* screen) override;

private:
    // Writers may still run when the renderer goes: they own their pixels.
    ScreenshotWriter m_screenshots;
    Renderer m_renderer;
    TextureCache m_textures;  // after the renderer it creates textures on
    int m_viewWidth = 0, m_viewHeight = 0;
};

// The process that names screenshots: the bottom of the process stack when that is a table, else
// the active process; null when neither is.
gmTableObject* screenshotGameProcess(gmMachine* machine);
