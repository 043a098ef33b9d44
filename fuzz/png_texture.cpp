// PNG decoding for textures: the simplified reader with its side limit, and the indices of palette
// images; whatever either accepts holds exactly the pixels of its size.
#include <cstdint>

#include "graphics/sprites/png_texture.h"

namespace {

// Keeps every accepted image below the fuzzers' malloc limit.
constexpr std::int32_t fuzzSide = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PngPixels pixels;
    if (decodePngRgba(data, size, fuzzSide, pixels)) {
        if (pixels.width < 1 || pixels.height < 1 || pixels.width > fuzzSide || pixels.height > fuzzSide)
            __builtin_trap();
        if (pixels.rgba.size() != std::size_t(pixels.width) * std::size_t(pixels.height) * 4)
            __builtin_trap();
    }
    std::vector<std::uint8_t> indices;
    std::int32_t width = 0, height = 0;
    if (decodePngIndexed(data, size, indices, width, height, fuzzSide)) {
        if (width < 1 || height < 1 || indices.size() != std::size_t(width) * std::size_t(height))
            __builtin_trap();
    } else if (!indices.empty()) {
        __builtin_trap();
    }
    std::uint32_t w = 0, h = 0;
    if (pngHeaderSize(data, size, w, h)) (void)textureMemoryEstimate(data, size, w, h);
    return 0;
}
