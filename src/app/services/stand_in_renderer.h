// The renderer until graphics lands: a real OpenGL 3.3 core context on the window that clears,
// presents and reads back, and draws nothing else (no triangles). An offscreen size is stored but
// the picture still goes straight to the window.
#pragma once

#include <array>

#include "services/captured_frame.h"

namespace sdl3 {
struct SDL_Window;
}

class StandInRenderer {
public:
    StandInRenderer() = default;
    ~StandInRenderer() { shutdown(); }
    StandInRenderer(const StandInRenderer&) = delete;
    StandInRenderer& operator=(const StandInRenderer&) = delete;

    bool init(sdl3::SDL_Window* window);
    void shutdown();
    bool ready() const { return m_context != nullptr; }
    void clear(float r, float g, float b, float a);
    void renderFrame(int drawableWidth, int drawableHeight, CapturedFrame* capture, bool present);
    void discardCommands() { m_clearQueued = false; }
    void setViewport(int x, int y, int width, int height);

private:
    struct Gl;

    sdl3::SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
    Gl* m_gl = nullptr;
    bool m_clearQueued = false;
    std::array<float, 4> m_clearColour{};
    int m_viewX = 0, m_viewY = 0, m_viewWidth = 0, m_viewHeight = 0;
};
