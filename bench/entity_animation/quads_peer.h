// The peer of the entity benchmark: SDL2's own renderer drawing textured quads.
#pragma once

#include <cstdint>
#include <vector>

struct PeerQuad {
    float x, y, side;  // window pixels, y down
    int texture;
};

class Sdl2QuadsPeer {
public:
    // RGBA frames of w x h pixels each.
    Sdl2QuadsPeer(const std::vector<std::vector<std::uint8_t>>& frames, int w, int h, int width, int height);
    ~Sdl2QuadsPeer();
    bool ok() const { return m_renderer != nullptr; }
    // Clear, one SDL_RenderGeometry per quad, present.
    void frame(const std::vector<PeerQuad>& quads);

private:
    void* m_window = nullptr;
    void* m_renderer = nullptr;
    std::vector<void*> m_textures;
};
