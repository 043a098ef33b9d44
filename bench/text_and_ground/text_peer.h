// The text case's peer: SDL2's renderer on a window of its own drawing textured quads from one
// atlas in a single SDL_RenderGeometry call (outside code, called directly).
#pragma once

#include <cstdint>
#include <vector>

struct PeerVertex {
    float x, y;  // pixels, y down
    float u, v;
};

class Sdl2TextPeer {
public:
    // The atlas is side x side premultiplied RGBA.
    Sdl2TextPeer(const std::vector<std::uint8_t>& atlas, int side, const std::vector<PeerVertex>& vertices,
                 int width, int height);
    ~Sdl2TextPeer();
    bool ok() const { return m_texture != nullptr; }
    void frame();

private:
    void* m_window = nullptr;
    void* m_renderer = nullptr;
    void* m_texture = nullptr;
    std::vector<unsigned char> m_vertices;  // SDL_Vertex, opaque here
};
