// The peer: SDL2's OpenGL renderer, called directly (this is outside code, not the game's).
#include <SDL.h>

#include <cstring>

#include "triangles.h"

// Converts the triangles to pixel-space vertices once, so that frame() only submits and presents
// them. If the window or renderer cannot be made, the constructor returns early, ok() is false and
// frame() must not be called.
Sdl2Peer::Sdl2Peer(const std::vector<BenchTriangle>& a_triangles, int a_width, int a_height) {
    // Both hints must be set before SDL_CreateRenderer, which reads them.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_Window* window = SDL_CreateWindow("peer", 0, 0, a_width, a_height, SDL_WINDOW_OPENGL);
    m_window = window;
    if (!window) return;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    m_renderer = renderer;
    if (!renderer) return;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    std::vector<SDL_Vertex> vertices;
    for (const BenchTriangle& triangle : a_triangles) {
        for (int k = 0; k < 3; ++k) {
            SDL_Vertex out;
            // Moves the origin to the centre and flips y, as pixel rows grow downwards: at height
            // 720, y = 8 gives 0 and y = -8 gives 720.
            out.position = {(triangle.xy[2 * k] / kViewWidth + 0.5f) * static_cast<float>(a_width),
                            (0.5f - triangle.xy[2 * k + 1] / kViewHeight) * static_cast<float>(a_height)};
            out.color = {static_cast<Uint8>(triangle.rgba[0] * 255),
                         static_cast<Uint8>(triangle.rgba[1] * 255),
                         static_cast<Uint8>(triangle.rgba[2] * 255), 255};
            out.tex_coord = {0, 0};
            vertices.push_back(out);
        }
    }
    m_vertices.resize(vertices.size() * sizeof(SDL_Vertex));
    std::memcpy(m_vertices.data(), vertices.data(), m_vertices.size());
}

Sdl2Peer::~Sdl2Peer() {
    // The renderer goes before the window it draws to.
    if (m_renderer) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(m_renderer));
    if (m_window) SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
}

void Sdl2Peer::frame() {
    SDL_Renderer* renderer = static_cast<SDL_Renderer*>(m_renderer);
    const SDL_Vertex* vertices = reinterpret_cast<const SDL_Vertex*>(m_vertices.data());
    SDL_SetRenderDrawColor(renderer, 10, 11, 18, 255);
    SDL_RenderClear(renderer);
    // Counts are in vertices: list 199 starts at 59,700 and the root items at 60,000.
    for (int list = 0; list < kLists; ++list)
        SDL_RenderGeometry(renderer, nullptr, vertices + list * kPerList * 3, kPerList * 3, nullptr, 0);
    SDL_RenderGeometry(renderer, nullptr, vertices + kLists * kPerList * 3, kRootItems * 3, nullptr, 0);
    // Batched geometry is flushed here at the latest, so presenting belongs to the timed frame.
    SDL_RenderPresent(renderer);
}
