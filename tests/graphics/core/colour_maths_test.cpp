// The shared colour arithmetic: HSL with hue in turns and its two wraps, the shorter-way blend,
// shading, brightness and the two-tone recolouring.
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/core/colour_maths.h"

namespace {

TEST(ColourMaths, HueIsInTurns) {
    struct Case {
        float r, g, b, h, s, l;
    };
    const Case cases[] = {
        {0, 0, 1, 0.6666667f, 1, 0.5f},  {1, 0, 0, 0, 1, 0.5f},
        {0, 1, 0, 0.33333334f, 1, 0.5f}, {1, 1, 1, 0, 0, 1},
        {1, 0, 1, 0.8333333f, 1, 0.5f},
    };
    for (const Case& c : cases) {
        const HslValue hsl = rgbToHsl(c.r, c.g, c.b);
        EXPECT_NEAR(hsl.h, c.h, 1e-6) << c.r << c.g << c.b;
        EXPECT_NEAR(hsl.s, c.s, 1e-6);
        EXPECT_NEAR(hsl.l, c.l, 1e-6);
        const ColourValue back = hslToRgb(hsl.h, hsl.s, hsl.l, 0.25f);
        EXPECT_NEAR(back.r, c.r, 1e-5);
        EXPECT_NEAR(back.g, c.g, 1e-5);
        EXPECT_NEAR(back.b, c.b, 1e-5);
        EXPECT_EQ(back.a, 0.25f);
    }
}

TEST(ColourMaths, TheBlendTakesTheShorterWayRoundTheHueCircle) {
    const ColourValue red{1, 0, 0, 1}, blue{0, 0, 1, 0};
    const ColourValue half = blendColoursHsl(0.5f, red, blue);
    const HslValue hsl = rgbToHsl(half.r, half.g, half.b);
    EXPECT_NEAR(hsl.h, 0.8333333f, 1e-5);  // magenta, not green
    EXPECT_NEAR(half.a, 0.5f, 1e-6);
    const ColourValue atOne = blendColoursHsl(1.0f, red, blue), atZero = blendColoursHsl(-3.0f, red, blue);
    EXPECT_NEAR(atOne.r, 1.0f, 1e-6);
    EXPECT_NEAR(atZero.b, 1.0f, 1e-6);  // t clamped to 0 gives the second colour
    EXPECT_NEAR(hueToRgbChannel(0, 1, 1.25f), hueToRgbChannel(0, 1, 0.25f), 1e-6);
}

TEST(ColourMaths, ShadeBrightnessAndRecolouring) {
    const ColourValue white{1, 1, 1, 1}, black{0, 0, 0, 1};
    EXPECT_FLOAT_EQ(colourBrightness(white), 1.0f);
    EXPECT_FLOAT_EQ(shadeColour(white, 0.5f).r, 0.5f);
    EXPECT_FLOAT_EQ(shadeColour(black, 0.5f).g, 0.5f);
    std::uint8_t pixels[] = {255, 9, 0, 200, 0, 0, 0, 255, 128, 0, 128, 255, 7};
    recolourTwoTone(pixels, sizeof(pixels), {0.2f, 0.4f, 0.6f, 1}, {1, 0, 0, 1});
    EXPECT_EQ(pixels[0], 51);  // the fill exactly
    EXPECT_EQ(pixels[1], 102);
    EXPECT_EQ(pixels[2], 153);
    EXPECT_EQ(pixels[3], 200);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(pixels[i], 0) << i;  // no red nor blue: transparent black
    EXPECT_EQ(pixels[8], 153);                                 // half fill, half outline
    EXPECT_EQ(pixels[11], 255);
    EXPECT_EQ(pixels[12], 7);  // a partial pixel is left alone
}

}  // namespace
