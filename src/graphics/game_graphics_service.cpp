#include "graphics/game_graphics_service.h"

#include "app/host_context.h"
#include "graphics/video_api.h"
#include "script/machine.h"
#include "script/table.h"

bool GameGraphicsService::captureFrame(CapturedFrame& a_frame) {
    if (!m_renderer.ready()) return false;
    compileDrawLists();
    return m_renderer.captureFrame(a_frame);
}

void GameGraphicsService::renderFrame(int a_drawableWidth, int a_drawableHeight, float a_left, float a_right,
                                      float a_bottom, float a_top, CapturedFrame* a_capture, bool a_present) {
    // The viewport, not the drawable: a letterboxed drawable is larger than what is read back.
    const bool fitted = m_viewWidth > 0 && m_viewHeight > 0;
    m_renderer.renderFrame(fitted ? m_viewWidth : a_drawableWidth, fitted ? m_viewHeight : a_drawableHeight,
                           a_left, a_right, a_bottom, a_top, a_capture, a_present);
    m_textures.beginFrame();
}

void GameGraphicsService::setViewport(int a_x, int a_y, int a_width, int a_height, int a_drawableWidth,
                                      int a_drawableHeight) {
    m_viewWidth = a_width;
    m_viewHeight = a_height;
    m_renderer.setViewport(a_x, a_y, a_width, a_height, a_drawableWidth, a_drawableHeight);
}

void GameGraphicsService::captureScreenshot(gmMachine* a_machine, CapturedFrame&& a_frame) {
    m_screenshots.capture(a_machine, screenshotGameProcess(a_machine), std::move(a_frame));
}

gmTableObject* screenshotGameProcess(gmMachine* a_machine) {
    if (auto* context = dynamic_cast<HostContext*>(a_machine->getHost())) {
        const ProcessStack& stack = context->processes().stack;
        if (!stack.empty() && stack.entries().front().isTable())
            return stack.entries().front().getTableObject();
    }
    return a_machine->getGlobals()->getByString(a_machine, "__qb_active").getTableObject();
}

gmNativeFunction GameGraphicsService::native(GraphicsNative a_which) {
    if (gmNativeFunction own = videoNative(a_which)) return own;
    return NeutralGraphicsService::native(a_which);
}

int GameGraphicsService::loadTextureFile(const std::string& a_path, int* a_width, int* a_height) {
    const TextureFileInfo info = m_textures.loadTextureFile(a_path);
    if (a_width) *a_width = info.width;
    if (a_height) *a_height = info.height;
    return info.handle;
}

void GameGraphicsService::registerVideoLibrary(gmMachine* a_machine) {
    ::registerVideoLibrary(a_machine, *this);
}

gmVariable GameGraphicsService::newOnlineTextureTable(gmMachine* a_machine, const std::string& a_key,
                                                      std::string_view a_png) {
    return ::newOnlineTextureTable(a_machine, m_textures, a_key, a_png);
}

void GameGraphicsService::prepareLoadingScreen(gmMachine* a_machine, gmTableObject* a_screen) {
    prepareLoadingScreenTexture(a_machine, m_textures, a_screen);
}
