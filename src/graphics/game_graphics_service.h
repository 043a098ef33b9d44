// The game's graphics as the shell reaches it: the OpenGL renderer on the window with its frame
// calls, the save thumbnail's capture and the screenshots, the draw lists with their compilation and
// the named colours. What later parts of graphics bring (animations) is still the
// neutral stand-in's.
#pragma once

#include "app/services/neutral_services.h"
#include "graphics/renderer.h"
#include "graphics/screenshot.h"
#include "graphics/script_graphics.h"
#include "graphics/text/bitmap_fonts.h"
#include "graphics/texture_cache.h"

class GameGraphicsService : public NeutralGraphicsService {
public:
    explicit GameGraphicsService(const Vfs& vfs)
        : NeutralGraphicsService(vfs), m_script(view()), m_textures(vfs, &m_renderer) {
        m_script.files = &vfs;
        m_script.animations.publish(&m_renderer, &m_textures);
    }

    void setScreenshotFolder(const std::string& folder) override { m_screenshots.setFolder(folder); }
    // The draw lists compiled, then the frame read back, while the renderer exists.
    bool captureFrame(CapturedFrame& frame) override;

    // The renderer is published to the draw lists while it is ready.
    bool initRenderer(sdl3::SDL_Window* window) override;
    void shutdownRenderer() override;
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

    // ---- Draw lists and colours (script_graphics.h).
    gmNativeFunction native(GraphicsNative which) override;
    void loadDefaultColours() override;
    bool lookupSchemeColour(const char* name, float* rgba) override;
    int currentColourScheme() override { return m_script.colours.scheme(); }
    int triangleCount() override { return m_script.drawLists.frameItemCount(); }
    void compileDrawLists() override { m_script.drawLists.compileDrawLists(); }
    void shapeHousekeeping() override { ::shapeHousekeeping(m_script); }
    void registerDrawListMethods(gmMachine* machine, gmTableObject* table) override {
        ::registerDrawListMethods(machine, m_script, table);
    }
    void ensureVideoRootDrawList(gmMachine* machine) override {
        ::ensureVideoRootDrawList(machine, m_script);
    }
    gmVariable newScriptDrawList(gmMachine* machine) override {
        return ::newScriptDrawList(machine, m_script, false);
    }
    void setDrawListColour(int list, const float* rgba) override;
    void emitTexturedQuad(int list, int texture, float x0, float y0, float x1, float y1) override {
        m_script.drawLists.emitTexturedQuad(list, texture, x0, y0, x1, y1);
    }
    void adjustEntitySetupDepth(int delta) override { m_script.drawLists.entitySetupDepth += delta; }
    gmVariable newScriptColour(gmMachine* machine, float r, float g, float b, float a) override {
        return ::newScriptColour(machine, ColourValue{r, g, b, a});
    }
    ScriptGraphics& scriptGraphics() { return m_script; }
    // ---- Textures and the Video library's texture functions.
    TextureCache& textures() { return m_textures; }
    std::string resolveAssetPath(const std::string& path) override {
        return m_textures.resolveAssetPath(path);
    }
    int loadTextureFile(const std::string& path, int* width, int* height, bool* decoded = nullptr) override;
    void registerVideoLibrary(gmMachine* machine) override;
    gmVariable newOnlineTextureTable(gmMachine* machine, const std::string& key,
                                     std::string_view png) override;
    gmTableObject* ensureTextureMember(gmMachine* machine, gmTableObject* table, const std::string& path,
                                       float width, float height) override;
    void ensureDimensionsMember(gmMachine* machine, gmTableObject* table, const char* member, float defaultX,
                                float defaultY) override;
    // ---- Loaded animations, entity animation drawing and entity shaders.
    void uploadPendingAnimationFrames() override { m_script.animations.uploadPendingAnimationFrames(); }
    void advanceAnimations(double elapsedMs) override { m_script.animations.advanceAnimations(elapsedMs); }
    void setEntityAnimationsActive(gmMachine* machine, gmTableObject* entity, bool active) override;
    int loadedAnimationCount() override { return m_script.animations.size(); }
    void deactivateAnimation(int index) override;
    int getEntityShaderType(gmMachine* machine, gmTableObject* entity, int variant) override;
    int vertexShaderParamIndex(int shaderType, const char* name) override;
    void drawEntityAnimation(gmMachine* machine, gmTableObject* entity) override;
    void configureEntityDrawLists(gmMachine* machine, gmTableObject* entity) override;

    // ---- Fonts, printing and the text-entry overlay (graphics/text/).
    TextSystem& text() { return m_text; }
    int printCount() override { return m_text.drawnPrintCount; }
    void drawTextEntryOverlay(gmMachine* machine, const TextEntryState& entry) override;
    // ---- Shape helpers and the ground (shape_helpers.cpp, ground_surface.cpp).
    gmNativeFunction videoHelperNative(VideoHelper helper) override;
    void drawGroundSurface(gmMachine* machine) override;

private:
    // Writers may still run when the renderer goes: they own their pixels.
    ScreenshotWriter m_screenshots;
    Renderer m_renderer;
    ScriptGraphics m_script;
    TextureCache m_textures;  // after the renderer it creates textures on
    TextSystem m_text{m_script, m_textures};
    int m_viewWidth = 0, m_viewHeight = 0;
};

// The process that names screenshots: the bottom of the process stack when that is a table, else
// the active process; null when neither is.
gmTableObject* screenshotGameProcess(gmMachine* machine);
