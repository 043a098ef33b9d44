/*
 * Fills a palette from two colours, one loop index stepping through three groups of five side by
 * side: the first colour, the second, and their blends. The default palette takes the same path
 * with fixed colours.
 */
#include "graphics/core/two_colour_palette.h"

namespace {

constexpr std::uint8_t fadingAlpha[5] = {255, 212, 169, 127, 84};
// The blend weights in single precision, as the game computes them.
constexpr float blendSteps[5] = {0.16666667f, 0.33333334f, 0.5f, 0.6666667f, 0.8333334f};

std::uint8_t blendChannel(std::uint8_t a, std::uint8_t b, float t) {
    // The difference is taken as int, so it may be negative. Adding 0.5 makes the cast round to
    // nearest: 255 to 0 at 0.5 gives 128.
    float mixed = static_cast<float>(b - a) * t + static_cast<float>(a) + 0.5f;
    return static_cast<std::uint8_t>(static_cast<int>(mixed));
}

}  // namespace

RolePalette buildTwoColourPalette(RgbBytes a, RgbBytes b) {
    RolePalette palette{};
    for (int i = 0; i < 5; ++i) {
        palette[1 + i] = {a.r, a.g, a.b, fadingAlpha[i]};
        palette[6 + i] = {b.r, b.g, b.b, fadingAlpha[i]};
        float t = blendSteps[i];
        palette[11 + i] = {blendChannel(a.r, b.r, t), blendChannel(a.g, b.g, t), blendChannel(a.b, b.b, t),
                           255};
    }
    return palette;
}

RolePalette buildDefaultPalette() {
    return buildTwoColourPalette({255, 255, 255}, {0, 0, 0});
}
