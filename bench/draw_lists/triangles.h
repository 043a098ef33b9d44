// The benchmark's triangles, shared by the draw lists and their SDL2 peer: 200 lists of 100 and
// 2,000 for the root list, in the world view 16 units high around the origin.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int kLists = 200;
inline constexpr int kPerList = 100;
inline constexpr int kRootItems = 2000;
inline constexpr float kViewHeight = 16.0f;
inline constexpr float kViewWidth = 16.0f * 1.7777778f;

struct BenchTriangle {
    std::array<float, 6> xy;  // world units
    std::array<float, 4> rgba;
};

inline std::vector<BenchTriangle> makeTriangles() {
    std::vector<BenchTriangle> triangles;
    std::uint32_t state = 4242;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < kLists * kPerList + kRootItems; ++i) {
        const float x = (next() - 0.5f) * kViewWidth * 0.95f, y = (next() - 0.5f) * kViewHeight * 0.95f;
        const float size = 0.2f + next() * 0.4f;
        triangles.push_back({{x, y, x + size, y, x, y + size}, {next(), next(), next(), 1.0f}});
    }
    return triangles;
}

// SDL2's renderer on a window of its own, drawing the triangles untextured, one call per list.
class Sdl2Peer {
public:
    Sdl2Peer(const std::vector<BenchTriangle>& triangles, int width, int height);
    ~Sdl2Peer();
    bool ok() const { return m_renderer != nullptr; }
    void frame();

private:
    void* m_window = nullptr;
    void* m_renderer = nullptr;
    std::vector<unsigned char> m_vertices;  // SDL_Vertex, opaque here
};
