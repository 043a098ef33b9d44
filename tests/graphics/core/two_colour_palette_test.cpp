// The two-colour role palette: its fixed entries and the single-precision blend of its ramp.
#include <gtest/gtest.h>

#include "graphics/core/two_colour_palette.h"

namespace {

TEST(TwoColourPalette, EntriesOfBothColoursAndTheBlend) {
    RolePalette palette = buildTwoColourPalette({10, 20, 30}, {250, 200, 150});
    const RolePalette expected = {{
        {0, 0, 0, 0},
        {10, 20, 30, 255},
        {10, 20, 30, 212},
        {10, 20, 30, 169},
        {10, 20, 30, 127},
        {10, 20, 30, 84},
        {250, 200, 150, 255},
        {250, 200, 150, 212},
        {250, 200, 150, 169},
        {250, 200, 150, 127},
        {250, 200, 150, 84},
        {50, 50, 50, 255},
        {90, 80, 70, 255},
        {130, 110, 90, 255},
        {170, 140, 110, 255},
        {210, 170, 130, 255},
    }};
    EXPECT_EQ(palette, expected);
}

TEST(TwoColourPalette, DefaultGreysAndFallingBlends) {
    RolePalette grey = buildDefaultPalette();
    const std::uint8_t greys[5] = {213, 170, 128, 85, 42};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(grey[11 + i], (RgbaBytes{greys[i], greys[i], greys[i], 255})) << i;
    }
    // From a brighter first colour to a darker second one the blend falls, still truncated after +0.5.
    RolePalette down = buildTwoColourPalette({200, 0, 7}, {0, 200, 0});
    EXPECT_EQ(down[11], (RgbaBytes{167, 33, 6, 255}));
    EXPECT_EQ(down[15], (RgbaBytes{33, 167, 1, 255}));
}

}  // namespace
