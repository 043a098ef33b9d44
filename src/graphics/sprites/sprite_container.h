// The game's reader of FSA sprite containers: every directory entry becomes a frame, decoded from a
// BCI index image or a PNG, or replaced by a placeholder picture when it cannot be decoded. It never
// fails as a whole beyond refusing a container whose header is wrong, and reports nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/two_colour_palette.h"

struct SpriteFrame {
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool fromPng = false;
    std::uint8_t indexBits = 0;             // 4 for BCI index frames, a palette PNG's bit depth, else 0
    std::vector<std::uint8_t> rgbaPixels;   // width x height x 4, straight alpha
    std::vector<std::uint8_t> indexPixels;  // the role map: width x height bytes, or empty
};

struct SpriteContainer {
    std::int32_t frameCount = 0;  // 0 when the container was refused
    std::vector<SpriteFrame> frames;
};

// Most bytes of pixels one container may decode to, over all its frames. A frame that would pass it
// is drawn as the 32 x 32 placeholder: a small file must not claim gigabytes.
constexpr std::size_t spriteDecodeLimit = std::size_t(1) << 30;

SpriteContainer loadSpriteContainer(const std::uint8_t* bytes, std::size_t size,
                                    std::size_t decodeLimit = spriteDecodeLimit);

// Run-length pairs (value, run) expanded to exactly `expected` bytes.
bool decodeBciRle(const std::uint8_t* data, std::size_t length, std::size_t expected,
                  std::vector<std::uint8_t>& out);
bool decodePngFrame(const std::uint8_t* bytes, std::size_t size, SpriteFrame& frame);
// The full-colour readings of BCI data that holds no index image, for the frame's size.
bool decodeBciFallback(const std::uint8_t* data, std::size_t length, SpriteFrame& frame);
// A white ellipse on transparent black, at the frame's size.
void makePlaceholderFrame(SpriteFrame& frame);

// Each index byte becomes one texel blending its two roles; all zero when there are too few bytes.
std::vector<std::uint8_t> expandIndexedPixels(const std::vector<std::uint8_t>& indices, std::int32_t width,
                                              std::int32_t height, const RolePalette& palette);
