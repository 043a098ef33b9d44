// The game's sprite-container loader: every frame it returns holds pixels for its own size.
#include <cstdint>

#include "graphics/sprites/sprite_container.h"

namespace {

// Small enough that no allocation passes the fuzzers' malloc limit.
constexpr std::size_t fuzzLimit = std::size_t(16) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpriteContainer container = loadSpriteContainer(data, size, fuzzLimit);
    if (container.frames.size() != static_cast<std::size_t>(container.frameCount)) __builtin_trap();
    for (const SpriteFrame& frame : container.frames) {
        std::size_t texels = std::size_t(frame.width) * std::size_t(frame.height);
        if (frame.rgbaPixels.size() != 4 * texels) __builtin_trap();
        if (!frame.indexPixels.empty() && frame.indexPixels.size() != texels) __builtin_trap();
    }
    return 0;
}
