// A real window with the game's OpenGL 3.3 core context on the tests' virtual display, a renderer
// on it, and helpers that queue quads and read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "app/window.h"
#include "graphics/renderer.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"
#include "support/display_server.h"

namespace gltest {

// What a byte becomes under the display gamma, as the capture table computes it.
inline int gammaByte(int value, float gamma = 1.1f) {
    return static_cast<int>(std::lroundf(std::pow(static_cast<float>(value) / 255.0f, gamma) * 255.0f));
}

// The byte GL stores for a colour channel.
inline int unormByte(float channel) {
    return static_cast<int>(std::lround(channel * 255.0f));
}

class GlWindowTest : public testing::Test {
protected:
    GlWindowTest() {
        testsupport::displayServer();
        m_sdl = sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 24);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLEBUFFERS, 1);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, 2);
    }
    ~GlWindowTest() override {
        renderer.shutdown();
        if (window) sdl3::SDL_DestroyWindow(window);
        if (m_sdl) sdl3::SDL_Quit();
    }

    // A window of that size with the renderer on it, its viewport fitted as the shell fits it.
    void open(int width = 320, int height = 180) {
        ASSERT_TRUE(m_sdl) << sdl3::SDL_GetError();
        window = createMainWindow(width, height, 0, false);
        ASSERT_NE(window, nullptr) << sdl3::SDL_GetError();
        ASSERT_TRUE(renderer.init(window)) << sdl3::SDL_GetError();
        int w = 0, h = 0;
        ASSERT_TRUE(sdl3::SDL_GetWindowSizeInPixels(window, &w, &h));
        const Viewport box = boxedViewport(w, h);
        viewport = box;
        drawableWidth = w;
        drawableHeight = h;
        renderer.setViewport(box.x, box.y, box.width, box.height, w, h);
    }

    // The window's own viewport, or a 260 x 180 box inside letterbox bars; the width and height
    // to render at.
    std::pair<int, int> fitViewport(bool a_letterbox) {
        if (a_letterbox) {
            renderer.setViewport(20, 10, 260, 180, drawableWidth, drawableHeight);
            return {260, 180};
        }
        renderer.setViewport(viewport.x, viewport.y, viewport.width, viewport.height, drawableWidth,
                             drawableHeight);
        return {viewport.width, viewport.height};
    }

    // A quad over x0..x1, y0..y1 in the default view (-1..1 both ways).
    void quad(float x0, float y0, float x1, float y1, const float rgba[4], float z,
              RenderDepthState depth = {}, RenderStencilState stencil = {}, int texture = 0) {
        const auto at = [&](float x, float y, float u, float v) {
            return RenderVertex{x, y, rgba[0], rgba[1], rgba[2], rgba[3], u, v, z};
        };
        const RenderVertex vertices[6] = {at(x0, y0, 0, 0), at(x1, y0, 1, 0), at(x1, y1, 1, 1),
                                          at(x0, y0, 0, 0), at(x1, y1, 1, 1), at(x0, y1, 0, 1)};
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        renderer.submitDraw(texture, vertices, 6, -1, 1, -1, 1, 0, 0, {}, identity, depth, {}, stencil);
    }

    // Renders the queued commands at the viewport and reads them back.
    CapturedFrame capture(bool present = false) {
        CapturedFrame frame;
        renderer.renderFrame(viewport.width, viewport.height, -1, 1, -1, 1, &frame, present);
        return frame;
    }

    // The pixel at x, y from the bottom left of the frame.
    static const std::uint8_t* pixel(const CapturedFrame& frame, int x, int y) {
        return &frame.rgba[(static_cast<size_t>(y) * static_cast<size_t>(frame.width) +
                            static_cast<size_t>(x)) *
                           4];
    }

    static void expectNear(const std::uint8_t* got, int r, int g, int b, const char* what,
                           int tolerance = 1) {
        EXPECT_NEAR(got[0], r, tolerance) << what;
        EXPECT_NEAR(got[1], g, tolerance) << what;
        EXPECT_NEAR(got[2], b, tolerance) << what;
    }

    testsupport::SystemLibraryLeaksIgnored m_ignored;
    bool m_sdl = false;
    sdl3::SDL_Window* window = nullptr;
    Viewport viewport;
    int drawableWidth = 0, drawableHeight = 0;
    Renderer renderer;
};

}  // namespace gltest
