// The game's sprite-container loader: every frame it returns holds pixels for its own size, and the
// frames loaded into an animation record keep its clock, its sequences and its frame in bounds.
#include <cstdint>
#include <cstring>

#include "graphics/sprites/loaded_animation.h"
#include "graphics/sprites/sprite_container.h"

namespace {

// Small enough that no allocation passes the fuzzers' malloc limit.
constexpr std::size_t fuzzLimit = std::size_t(16) << 20;

// The input's last bytes drive the clock: a sequence of (frame, ms) pairs, a position and steps.
void runClock(LoadedAnimation& record, const std::uint8_t* data, std::size_t size) {
    const std::size_t tail = size < 24 ? size : 24;
    const std::uint8_t* bytes = data + size - tail;
    std::vector<std::pair<std::int32_t, float>> pairs;
    for (std::size_t i = 0; i + 1 < tail && i < 8; i += 2)
        pairs.emplace_back(static_cast<std::int8_t>(bytes[i]), static_cast<float>(bytes[i + 1]) * 7.5f);
    defineAnimationSequence(record, bytes[0] & 1, pairs);
    if (tail > 10) selectAnimationSequence(record, bytes[10] & 1);
    record.playing = true;
    record.once = tail > 11 && (bytes[11] & 1);
    record.hideAtEnd = tail > 11 && (bytes[11] & 2);
    record.reversed = tail > 11 && (bytes[11] & 4);
    record.returnToDefault = tail > 11 && (bytes[11] & 8);
    if (tail > 13)
        setAnimationCurrentFrame(record,
                                 static_cast<double>(static_cast<std::int16_t>(bytes[12] | bytes[13] << 8)));
    double position = 0.0;
    if (tail >= 22) std::memcpy(&position, bytes + 14, sizeof(position));
    if (tail >= 22) record.playPosition = position;
    for (int step = 0; step < 40; ++step) {
        advanceAnimationClock(record, kAnimationStepMs);
        const int shown = record.shownFrame();
        if (record.frameCount() > 0 && (shown < 0 || shown >= record.frameCount())) __builtin_trap();
        if (record.frameCount() == 0 && shown != -1) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpriteContainer container = loadSpriteContainer(data, size, fuzzLimit);
    if (container.frames.size() != static_cast<std::size_t>(container.frameCount)) __builtin_trap();
    for (const SpriteFrame& frame : container.frames) {
        std::size_t texels = std::size_t(frame.width) * std::size_t(frame.height);
        if (frame.rgbaPixels.size() != 4 * texels) __builtin_trap();
        if (!frame.indexPixels.empty() && frame.indexPixels.size() != texels) __builtin_trap();
    }
    LoadedAnimation record;
    const std::size_t frames = container.frames.size();
    appendAnimationFrames(record, std::move(container), size > 0 && (data[0] & 1));
    if (static_cast<std::size_t>(record.frameCount()) != frames || record.frameWidths.size() != frames)
        __builtin_trap();
    if (size > 0) runClock(record, data, size);
    return 0;
}
