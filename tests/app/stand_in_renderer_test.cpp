// The stand-in renderer on a real window: a multisampled 3.3 core context that clears the 16:9
// picture, keeps the borders black and reads the frame back.
#include <gtest/gtest.h>

#include "app/display_settings.h"
#include "app/services/neutral_services.h"
#include "app/window.h"
#include "data/vfs.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"
#include "support/display_server.h"

namespace {

TEST(StandInRenderer, TheFirstFrameReadsBackAsTheClearColour) {
    testsupport::displayServer();
    testsupport::SystemLibraryLeaksIgnored ignored;
    ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) << sdl3::SDL_GetError();
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 24);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLEBUFFERS, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, 2);
    {
        WindowState window;
        DisplaySettings settings;
        Vfs vfs;
        NeutralGraphicsService graphics(vfs);
        window.window = createMainWindow(640, 480, 0, false);  // 4:3, so the picture is letter-boxed
        ASSERT_NE(window.window, nullptr) << sdl3::SDL_GetError();
        ASSERT_TRUE(graphics.initRenderer(window.window)) << sdl3::SDL_GetError();
        int samples = 0;
        sdl3::SDL_GL_GetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, &samples);
        EXPECT_GE(samples, 2);  // the driver may give more than asked
        fitViewport(window, settings, graphics);
        EXPECT_EQ(window.viewport, (Viewport{0, 60, 640, 360}));
        EXPECT_EQ(graphics.view().renderWidth, 640);

        graphics.clear(0.04f, 0.045f, 0.07f, 1.0f, kClearAll);
        CapturedFrame frame;
        graphics.renderFrame(window.drawableWidth, window.drawableHeight, -1, 1, -1, 1, &frame, true);
        ASSERT_EQ(frame.width, 640);
        ASSERT_EQ(frame.height, 360);
        for (size_t pixel : {size_t(0), frame.rgba.size() / 4 - 1}) {
            EXPECT_EQ(frame.rgba[pixel * 4 + 0], 10);
            EXPECT_EQ(frame.rgba[pixel * 4 + 1], 11);
            EXPECT_EQ(frame.rgba[pixel * 4 + 2], 18);
        }
        // Without a queued clear the picture is the border black; the capture still works.
        CapturedFrame again;
        ASSERT_TRUE(graphics.captureFrame(again));
        EXPECT_EQ(again.rgba[0], 0);
        graphics.shutdownRenderer();
        EXPECT_FALSE(graphics.rendererReady());
        sdl3::SDL_DestroyWindow(window.window);
    }
    sdl3::SDL_Quit();
}

}  // namespace
