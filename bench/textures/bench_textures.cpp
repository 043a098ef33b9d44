// Texture loading against plain libpng in the same run, on Mesa's software rasteriser:
// loadTextureFile of a 2048x2048 RGBA PNG, premultiplying and uploading included, against
// png_image_finish_read plus glTexImage2D of the same file (target: at most 1.15 times the peer);
// and loadSpriteContainer of 4096 run-length frames against libpng decoding the same frames stored
// as 8-bit palette PNGs (target: at least 5 times faster).
#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/window.h"
#include "data/vfs.h"
#include "graphics/renderer.h"
#include "graphics/sprites/sprite_container.h"
#include "graphics/texture_cache.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"
#include "support/display_server.h"
#include "support/sprite_files.h"
#include "support/test_files.h"

namespace {

using spritefiles::Bytes;

constexpr int kRuns = 7;
constexpr std::uint32_t kSide = 2048;
constexpr std::uint32_t kFrames = 4096;
// A byte holds two 4-bit indices, hence 64 pixels from 32 bytes. The same constant serves as the
// number of rows.
constexpr std::uint16_t kFrameBytes = 32;  // per row: 64 pixels

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts far above any real time, so the first run always replaces it.
struct Pair {
    double own = 1e300, peer = 1e300;
};

// The two alternate, so a busy machine slows both alike; the fastest run of each is the least disturbed.
template <typename Own, typename Peer>
Pair bestOf(Own&& own, Peer&& peer) {
    Pair best;
    for (int run = 0; run < kRuns; ++run) {
        double start = nowMs();
        own();
        best.own = std::min(best.own, nowMs() - start);
        start = nowMs();
        peer();
        best.peer = std::min(best.peer, nowMs() - start);
    }
    return best;
}

// A picture with gradients and edges, so the file compresses the way art does.
Bytes bigPng() {
    std::vector<Bytes> rows(kSide, Bytes(std::size_t(kSide) * 4));
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            std::uint8_t* p = &rows[y][std::size_t(x) * 4];
            // Red and green wrap every 256 pixels, while x ^ y reaches 2047 at most and shifted by
            // 3 just fits a byte.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>((x ^ y) >> 3);
            // Alpha changes in 64-pixel blocks between 0, 127 and 254, so premultiplying meets
            // clear, half and nearly opaque pixels. Block (1, 0) gets 127 and block (1, 1) gets
            // 254.
            p[3] = static_cast<std::uint8_t>(((x / 64 + y / 64) % 3) * 127);
        }
    return spritefiles::png(kSide, kSide, 8, 6, rows);
}

// Index bytes of frame f: horizontal bands of two roles, as sprite art has them.
Bytes frameIndices(std::uint32_t f) {
    Bytes indices(std::size_t(kFrameBytes) * kFrameBytes);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::size_t row = i / kFrameBytes;
        // Multiplying by 0x11 puts the same role in both halves of the byte. In frame 0, rows 0 to
        // 3 are 0, rows 4 to 7 are 0x11 and rows 8 to 11 are 0x22. The frame number shifts the
        // zero bands, and the pattern repeats every 12 frames.
        indices[i] = static_cast<std::uint8_t>(((row + f) / 4) % 3 == 0 ? 0 : 0x11 * ((row / 8) % 15 + 1));
    }
    return indices;
}

// Packs the bytes as pairs of value and count, with runs crossing row ends. In frame 0, rows 16 to
// 23 are 256 bytes of 0x33, which exceeds the limit of 254 and becomes (0x33, 254) and (0x33, 2).
// Empty input gives empty output.
Bytes runLength(const Bytes& indices) {
    Bytes out;
    for (std::size_t i = 0; i < indices.size();) {
        // Starting at 1 counts the current byte, so the outer loop always moves forward.
        std::size_t run = 1;
        while (i + run < indices.size() && indices[i + run] == indices[i] && run < 254) ++run;
        out.push_back(indices[i]);
        out.push_back(static_cast<std::uint8_t>(run));
        i += run;
    }
    return out;
}

// The peer's whole path: decode, upload, wait, delete. It does not premultiply, so that step
// counts against our side only.
void peerUpload(const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return;
    // Set after the header is read and before PNG_IMAGE_SIZE, which works out the buffer from the
    // format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default filter expects mipmaps; with only level 0 uploaded, the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width),
                 static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL may put work off, so the clock must not stop before the upload is done; our side waits
    // the same way.
    glFinish();
    glDeleteTextures(1, &name);
}

}  // namespace

int main() {
    // Comes before SDL_Init, whose video part needs a display to connect to.
    testsupport::displayServer();
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) return 1;
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    int status = 0;
    {
        sdl3::SDL_Window* window = createMainWindow(320, 180, 0, false);
        Renderer renderer;
        if (!window || !renderer.init(window)) {
            std::fprintf(stderr, "bench_textures: no GL context\n");
            return 1;
        }
        testfiles::TempDir assets;
        const Bytes file = bigPng();
        testfiles::writeBytes(assets / "big.png", std::string(file.begin(), file.end()));
        Vfs vfs;
        vfs.addAssetDirectory(assets.path());

        // Both sides start from the file name, so the peer's read through the vfs is timed too.
        const auto [own, peer] = bestOf(
            [&] {
                TextureCache cache(vfs, &renderer);  // a fresh cache, so every run decodes
                const int handle = cache.loadTextureFile("big.png").handle;
                glFinish();
                // Deleting inside the timed part matches the peer and keeps textures from piling
                // up over the seven runs.
                renderer.deleteTexture(handle);
            },
            [&] { peerUpload(vfs.read("big.png").bytes); });
        std::printf(
            "loadTextureFile 2048x2048 RGBA: %.1f ms, libpng + glTexImage2D %.1f ms: %.2fx (target <= "
            "1.15x)\n",
            own, peer, own / peer);
        // A missed target sets the exit status, but the sprite half still runs and prints.
        if (own > 1.15 * peer) status = 1;
        // The sprite half only decodes in memory, so the renderer and then its window are released
        // here.
        renderer.shutdown();
        sdl3::SDL_DestroyWindow(window);
    }

    // Both forms of the 4,096 frames are built before timing starts, from the same index bytes.
    std::vector<spritefiles::Entry> entries;
    std::vector<Bytes> pngs;
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        const Bytes indices = frameIndices(f);
        entries.push_back(
            {"frame" + std::to_string(f),
             spritefiles::bci(kFrameBytes, kFrameBytes, static_cast<std::uint32_t>(indices.size()), 1,
                              runLength(indices))});
        std::vector<Bytes> rows;
        for (std::size_t r = 0; r < kFrameBytes; ++r)
            rows.emplace_back(indices.begin() + r * kFrameBytes, indices.begin() + (r + 1) * kFrameBytes);
        // Bit depth 8 and colour type 3, a palette image: each index byte becomes one pixel, so
        // the peer's picture is 32 x 32.
        pngs.push_back(spritefiles::png(kFrameBytes, kFrameBytes, 8, 3, rows, 256));
    }
    const Bytes container = spritefiles::container(entries);
    // Both sides add to this count, which gives their results a use and shows skipped files: seven
    // runs of 4,096 on each side make 57,344 when everything decodes.
    std::size_t frames = 0;
    const auto [own, peer] = bestOf(
        [&] { frames += loadSpriteContainer(container.data(), container.size()).frames.size(); },
        [&] {
            for (const Bytes& png : pngs) {
                png_image image{};
                image.version = PNG_IMAGE_VERSION;
                if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) continue;
                // Asks for palette indices plus a colour map instead of expanded RGBA pixels, the
                // closest match to what the container holds. Both size macros below depend on it.
                image.format = PNG_FORMAT_RGBA_COLORMAP;
                std::vector<std::uint8_t> indices(PNG_IMAGE_SIZE(image)), map(PNG_IMAGE_COLORMAP_SIZE(image));
                png_image_finish_read(&image, nullptr, indices.data(), 0, map.data());
                frames += indices.size() > 0;
            }
        });
    std::printf(
        "loadSpriteContainer 4096 run-length frames: %.1f ms, libpng palette PNGs %.1f ms: %.1fx faster "
        "(target >= 5x) [%zu]\n",
        own, peer, peer / own, frames);
    // The same test as the printed ratio, written without a division.
    if (peer < 5 * own) status = 1;
    sdl3::SDL_Quit();
    return status;
}
