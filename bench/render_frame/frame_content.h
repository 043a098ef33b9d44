// The benchmark's frame, shared by the renderer and its SDL2 peer: 20,000 small triangles over the
// view, each run of 100 on a texture of its own, and the textures' pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/render_commands.h"

inline constexpr int kTriangles = 20000;
inline constexpr int kRuns = 200;
inline constexpr int kTextureSide = 64;

struct FrameContent {
    std::vector<RenderVertex> vertices;               // three per triangle, in the view -1..1 both ways
    std::vector<std::vector<std::uint8_t>> textures;  // RGBA, one per run

    static FrameContent make();
};

inline FrameContent FrameContent::make() {
    FrameContent content;
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    content.vertices.reserve(kTriangles * 3);
    for (int i = 0; i < kTriangles; ++i) {
        const float x = next() * 1.9f - 0.95f, y = next() * 1.9f - 0.95f, size = 0.02f + next() * 0.04f;
        const float r = next(), g = next(), b = next();
        content.vertices.push_back({x, y, r, g, b, 1, 0, 0, 0});
        content.vertices.push_back({x + size, y, r, g, b, 1, 1, 0, 0});
        content.vertices.push_back({x, y + size * 1.7777778f, r, g, b, 1, 0, 1, 0});
    }
    for (int t = 0; t < kRuns; ++t) {
        std::vector<std::uint8_t> pixels(kTextureSide * kTextureSide * 4);
        for (size_t p = 0; p < pixels.size(); p += 4) {
            pixels[p] = static_cast<std::uint8_t>(t);
            pixels[p + 1] = static_cast<std::uint8_t>(p / 4);
            pixels[p + 2] = static_cast<std::uint8_t>(255 - t);
            pixels[p + 3] = 255;
        }
        content.textures.push_back(std::move(pixels));
    }
    return content;
}

// SDL2's renderer on a window of its own, drawing the content with SDL_RenderGeometry.
class Sdl2Peer {
public:
    Sdl2Peer(const FrameContent& content, int width, int height);
    ~Sdl2Peer();
    bool ok() const { return m_renderer != nullptr; }
    const char* driver() const { return m_driver; }
    int samples() const { return m_samples; }
    // Clear, one SDL_RenderGeometry per run, present.
    void frame();

private:
    void* m_window = nullptr;
    void* m_renderer = nullptr;
    const char* m_driver = "";
    int m_samples = 0;
    std::vector<void*> m_textures;
    std::vector<unsigned char> m_vertices;  // SDL_Vertex, opaque here
};
