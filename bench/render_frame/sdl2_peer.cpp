// The peer: SDL2's OpenGL renderer, called directly (this is outside code, not the game's).
#include <SDL.h>

#include <cstring>

#include "frame_content.h"

// Builds a window, renderer, textures and pixel-space vertex array once, so that frame() only has
// to clear, draw the runs and present. If the window or the renderer can't be created, it returns
// early with m_renderer null, which ok() reports; frame() must not be called then, since it
// indexes m_textures unchecked.
Sdl2Peer::Sdl2Peer(const FrameContent& a_content, int a_width, int a_height) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    // SDL2 turns batching off by default when a driver is requested by name, so it is asked for
    // explicitly, before the renderer exists.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_Window* window = SDL_CreateWindow("peer", 0, 0, a_width, a_height, SDL_WINDOW_OPENGL);
    m_window = window;
    if (!window) return;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    m_renderer = renderer;
    if (!renderer) return;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) m_driver = info.name;
    SDL_RenderFlush(renderer);
    int samples = 0;
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples);
    m_samples = samples;
    for (const std::vector<std::uint8_t>& pixels : a_content.textures) {
        // ABGR8888 is a packed format: on a little-endian machine its bytes lie in memory as R, G,
        // B, A, the order of the content's pixels.
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                                 kTextureSide, kTextureSide);
        SDL_UpdateTexture(texture, nullptr, pixels.data(), kTextureSide * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        // Filtered like the renderer's colour textures (SDL's default is nearest).
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
        m_textures.push_back(texture);
    }
    // The same vertices in window pixels, y down.
    std::vector<SDL_Vertex> vertices;
    for (const RenderVertex& v : a_content.vertices) {
        SDL_Vertex out;
        // At 1280x720, x = 0 lands on 640 and y = -0.5 on 540.
        out.position = {(v.x + 1.0f) * 0.5f * static_cast<float>(a_width),
                        (1.0f - v.y) * 0.5f * static_cast<float>(a_height)};
        out.color = {static_cast<Uint8>(v.r * 255), static_cast<Uint8>(v.g * 255),
                     static_cast<Uint8>(v.b * 255), 255};
        out.tex_coord = {v.u, v.v};
        vertices.push_back(out);
    }
    // Kept as raw bytes, so the shared header needs no SDL2 type.
    m_vertices.resize(vertices.size() * sizeof(SDL_Vertex));
    std::memcpy(m_vertices.data(), vertices.data(), m_vertices.size());
}

Sdl2Peer::~Sdl2Peer() {
    // Textures go first, because destroying the renderer frees those it still owns.
    for (void* texture : m_textures) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture));
    if (m_renderer) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(m_renderer));
    if (m_window) SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
}

void Sdl2Peer::frame() {
    SDL_Renderer* renderer = static_cast<SDL_Renderer*>(m_renderer);
    const SDL_Vertex* vertices = reinterpret_cast<const SDL_Vertex*>(m_vertices.data());
    SDL_SetRenderDrawColor(renderer, 10, 11, 18, 255);
    SDL_RenderClear(renderer);
    // 20000 / 200 * 3 = 300 vertices, so run 2 starts at vertex 600.
    const int perRun = kTriangles / kRuns * 3;
    for (int run = 0; run < kRuns; ++run)
        SDL_RenderGeometry(renderer, static_cast<SDL_Texture*>(m_textures[static_cast<size_t>(run)]),
                           vertices + run * perRun, perRun, nullptr, 0);
    SDL_RenderPresent(renderer);
}
