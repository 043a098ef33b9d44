// The colour arithmetic every colour function shares: RGB and HSL with hue in turns, the HSL blend
// of interpolated colours, shading, brightness, and the two-colour recolouring of sprites and
// template images. All of it in single precision; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/core/two_colour_palette.h"

struct ColourValue {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

struct HslValue {
    float h = 0.0f, s = 0.0f, l = 0.0f;
};

HslValue rgbToHsl(float r, float g, float b);
// Wraps the hue once each way, as the blend expects.
ColourValue hslToRgb(float h, float s, float l, float alpha);
// Wraps the hue by floor, as the ground's fills expect.
float hueToRgbChannel(float p, float q, float hue);
// t = 1 gives a, t = 0 gives b; the hue takes the shorter way round.
ColourValue blendColoursHsl(float t, const ColourValue& a, const ColourValue& b);
// Towards black for a bright colour, towards white for a dark one; alpha unchanged.
ColourValue shadeColour(const ColourValue& colour, float amount);
// |rgb| / sqrt(3), clamped to 0..1.
float colourBrightness(const ColourValue& colour);
// Red of the template says how much of the fill, blue how much of the outline; whole pixels only.
void recolourTwoTone(std::uint8_t* rgba, std::size_t bytes, const ColourValue& fill,
                     const ColourValue& outline);
RolePalette buildTwoColourPaletteFromColours(float fillR, float fillG, float fillB, float outlineR,
                                             float outlineG, float outlineB);
