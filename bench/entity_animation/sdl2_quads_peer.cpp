// The peer: SDL2's OpenGL renderer, called directly (this is outside code, not the game's).
#include <SDL.h>

#include "quads_peer.h"

// Opens a window with an accelerated renderer, uploads each RGBA frame once as a static texture,
// then draws textured squares from those textures. The constructor returns early when the window
// or renderer can't be created, which leaves m_renderer null for ok() to report. A quad's texture
// number is the position of its image in the constructor's frame list.
Sdl2QuadsPeer::Sdl2QuadsPeer(const std::vector<std::vector<std::uint8_t>>& a_frames, int a_w, int a_h,
                             int a_width, int a_height) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    // SDL turns batching off by default when a driver is named, as the hint above does, so it is
    // requested explicitly.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_Window* window = SDL_CreateWindow("peer", 0, 0, a_width, a_height, SDL_WINDOW_OPENGL);
    m_window = window;
    if (!window) return;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    m_renderer = renderer;
    if (!renderer) return;
    for (const std::vector<std::uint8_t>& pixels : a_frames) {
        SDL_Texture* texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, a_w, a_h);
        SDL_UpdateTexture(texture, nullptr, pixels.data(), a_w * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        m_textures.push_back(texture);
    }
}

Sdl2QuadsPeer::~Sdl2QuadsPeer() {
    // Textures go first because destroying the renderer frees those it still owns, which would
    // leave these pointers dangling.
    for (void* texture : m_textures) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture));
    if (m_renderer) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(m_renderer));
    if (m_window) SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
}

void Sdl2QuadsPeer::frame(const std::vector<PeerQuad>& a_quads) {
    SDL_Renderer* renderer = static_cast<SDL_Renderer*>(m_renderer);
    SDL_SetRenderDrawColor(renderer, 10, 11, 18, 255);
    SDL_RenderClear(renderer);
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    for (const PeerQuad& quad : a_quads) {
        const SDL_Color white{255, 255, 255, 255};
        // For x 10, y 20, side 8 the corners run (10,28), (18,28), (18,20), (10,20), and the two
        // triangles share the diagonal from corner 0 to corner 2.
        const SDL_Vertex corners[4] = {{{quad.x, quad.y + quad.side}, white, {0, 1}},
                                       {{quad.x + quad.side, quad.y + quad.side}, white, {1, 1}},
                                       {{quad.x + quad.side, quad.y}, white, {1, 0}},
                                       {{quad.x, quad.y}, white, {0, 0}}};
        SDL_RenderGeometry(renderer, static_cast<SDL_Texture*>(m_textures[static_cast<size_t>(quad.texture)]),
                           corners, 4, indices, 6);
    }
    SDL_RenderPresent(renderer);
}
