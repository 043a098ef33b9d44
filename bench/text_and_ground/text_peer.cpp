/*
 * Builds an SDL2 window, renderer and texture once, then draws the same stored triangles on each
 * call of frame(), so set-up stays out of the timed part. The constructor returns at the first
 * failure and leaves the later handles null. The texture is made last, so ok() speaks for all
 * three and must be true before frame() is called.
 */
#include "text_peer.h"

#include <SDL.h>

#include <cstring>

Sdl2TextPeer::Sdl2TextPeer(const std::vector<std::uint8_t>& a_atlas, int a_side,
                           const std::vector<PeerVertex>& a_vertices, int a_width, int a_height) {
    // SDL reads these hints when the renderer is created, so they come before it.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_Window* window = SDL_CreateWindow("peer", 0, 0, a_width, a_height, SDL_WINDOW_OPENGL);
    m_window = window;
    if (!window) return;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    m_renderer = renderer;
    if (!renderer) return;
    // On a little-endian machine ABGR8888 is stored as bytes R, G, B, A, the order of the atlas.
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, a_side, a_side);
    if (!texture) return;
    SDL_UpdateTexture(texture, nullptr, a_atlas.data(), a_side * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    m_texture = texture;
    std::vector<SDL_Vertex> vertices;
    for (const PeerVertex& in : a_vertices) {
        SDL_Vertex out;
        out.position = {in.x, in.y};
        // The script's colour 0.9, 0.9, 0.8 in bytes: 229.5 rounded to 230, and 204.
        out.color = {230, 230, 204, 255};
        out.tex_coord = {in.u, in.v};
        vertices.push_back(out);
    }
    m_vertices.resize(vertices.size() * sizeof(SDL_Vertex));
    std::memcpy(m_vertices.data(), vertices.data(), m_vertices.size());
}

Sdl2TextPeer::~Sdl2TextPeer() {
    // Reverse order of creation; the null checks cover a constructor that stopped early.
    if (m_texture) SDL_DestroyTexture(static_cast<SDL_Texture*>(m_texture));
    if (m_renderer) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(m_renderer));
    if (m_window) SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
}

void Sdl2TextPeer::frame() {
    SDL_Renderer* renderer = static_cast<SDL_Renderer*>(m_renderer);
    // Our clear colour of 0.04, 0.045, 0.07 in bytes.
    SDL_SetRenderDrawColor(renderer, 10, 11, 18, 255);
    SDL_RenderClear(renderer);
    // With no index array, every three vertices form one triangle.
    SDL_RenderGeometry(renderer, static_cast<SDL_Texture*>(m_texture),
                       reinterpret_cast<const SDL_Vertex*>(m_vertices.data()),
                       static_cast<int>(m_vertices.size() / sizeof(SDL_Vertex)), nullptr, 0);
    SDL_RenderPresent(renderer);
}
