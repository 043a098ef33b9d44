// The 16-entry palettes that colour index frames: role i is entry i, entry 0 is transparent.
// Built from two colours the way the game recolours sprites, so tools preview what the game draws.
#pragma once

#include <array>
#include <cstdint>

struct RgbBytes {
    std::uint8_t r = 0, g = 0, b = 0;
};

using RgbaBytes = std::array<std::uint8_t, 4>;
using RolePalette = std::array<RgbaBytes, 16>;

// Entries 1-5 are A and 6-10 are B at falling alpha; 11-15 blend A into B, opaque.
RolePalette buildTwoColourPalette(RgbBytes a, RgbBytes b);
// White and black.
RolePalette buildDefaultPalette();
