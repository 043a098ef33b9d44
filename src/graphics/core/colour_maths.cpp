/*
 * Converts colours between RGB, HSL and bytes, and builds blending, shading and pixel tinting on
 * top. A blend takes both colours through rgbToHsl, interpolates hue, saturation, lightness and
 * alpha, and returns through hslToRgb, whose single wrap relies on the hue range the blend leaves.
 * Floats become bytes in two ways: palette colours are truncated, recoloured pixels are rounded.
 */
#include "graphics/core/colour_maths.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kThird = 0.33333334f;
constexpr float kSixth = 0.16666667f;
constexpr float kTwoThirds = 0.6666667f;

// p and q are the lowest and highest channel levels and f is six times their gap, so the ramp
// climbs from p to q over a sixth of a turn, holds until 0.5 and is back at p by two thirds. Needs
// t already within 0..1.
float channelOf(float p, float q, float f, float t) {
    if (t < kSixth) return p + f * t;
    if (t < 0.5f) return q;
    if (t < kTwoThirds) return p + f * (kTwoThirds - t);
    return p;
}

// NaN counts as 0.
std::uint8_t toByte(float channel) {
    const float clamped = channel > 1.0f ? 1.0f : (channel > 0.0f ? channel : 0.0f);
    return static_cast<std::uint8_t>(clamped * 255.0f);
}

// NaN (a script colour of 0/0) counts as 0.
float roundedByte(float value) {
    const float rounded = std::round(value);
    return rounded > 0.0f ? std::min(rounded, 255.0f) : 0.0f;
}

}  // namespace

HslValue rgbToHsl(float a_r, float a_g, float a_b) {
    const float max = std::max({a_r, a_g, a_b});
    const float min = std::min({a_r, a_g, a_b});
    HslValue hsl;
    hsl.l = (max + min) * 0.5f;
    // Greys leave with hue and saturation 0; this also keeps d and, for channels in 0..1, both
    // saturation divisors from being zero.
    if (max == min) return hsl;
    const float d = max - min;
    float h;
    // The added 360 lifts the negative angle that arises when blue exceeds green: (1, 0, 0.5)
    // gives -30, then 330 degrees, stored as about 0.917 turns.
    if (a_r >= a_g && a_r >= a_b)
        h = std::fmod((a_g - a_b) / d * 60.0f + 360.0f, 360.0f);
    else if (a_g >= a_r && a_g >= a_b)
        h = (a_b - a_r) / d * 60.0f + 120.0f;
    else
        h = (a_r - a_g) / d * 60.0f + 240.0f;
    hsl.h = h / 360.0f;
    hsl.s = hsl.l <= 0.5f ? d / (2.0f * hsl.l) : d / (2.0f - 2.0f * hsl.l);
    return hsl;
}

ColourValue hslToRgb(float a_h, float a_s, float a_l, float a_alpha) {
    const float q = a_l <= 0.5f ? a_l * (1.0f + a_s) : a_l + a_s - a_l * a_s;
    const float p = 2.0f * a_l - q;
    const float f = (q - p) * 6.0f;
    float t[3] = {a_h + kThird, a_h, a_h - kThird};
    for (float& value : t) {
        // One step is enough for hues from -2/3 to 5/3; blendColoursHsl stays between -0.5 and 1.
        if (value < 0.0f) value += 1.0f;
        if (value > 1.0f) value -= 1.0f;
    }
    return {channelOf(p, q, f, t[0]), channelOf(p, q, f, t[1]), channelOf(p, q, f, t[2]), a_alpha};
}

float hueToRgbChannel(float a_p, float a_q, float a_x) {
    const float x = a_x - std::floor(a_x);
    if (x < kSixth) return (a_q - a_p) * 6.0f * x + a_p;
    if (x < 0.5f) return a_q;
    if (x < kTwoThirds) return (a_q - a_p) * (kTwoThirds - x) * 6.0f + a_p;
    return a_p;
}

ColourValue blendColoursHsl(float a_t, const ColourValue& a_a, const ColourValue& a_b) {
    HslValue a = rgbToHsl(a_a.r, a_a.g, a_a.b);
    const HslValue b = rgbToHsl(a_b.r, a_b.g, a_b.b);
    const float t = std::clamp(a_t, 0.0f, 1.0f);
    const bool wrap = std::fabs(a.h - b.h) >= 0.5f;
    // Hues 0.9 and 0.1 become -0.1 and 0.1, so t = 0.25 gives 0.05. The fmod below keeps the sign,
    // so a negative hue is left for hslToRgb to wrap.
    if (wrap) a.h = a.h >= 0.5f ? a.h - 1.0f : a.h + 1.0f;
    float h = (a.h - b.h) * t + b.h;
    if (wrap) h = std::fmod(h, 1.0f);
    const float s = (a.s - b.s) * t + b.s;
    const float l = (a.l - b.l) * t + b.l;
    const float alpha = (a_a.a - a_b.a) * t + a_b.a;
    return hslToRgb(h, s, l, alpha);
}

ColourValue shadeColour(const ColourValue& a_colour, float a_amount) {
    // Pure red measures about 0.577 and so darkens; exactly 0.5 lightens. With amount 0.2, a
    // channel of 0.5 becomes 0.4 or 0.6.
    const bool bright = colourBrightness(a_colour) > 0.5f;
    const auto shade = [&](float channel) {
        const float value = bright ? (1.0f - a_amount) * channel : (1.0f - channel) * a_amount + channel;
        return std::clamp(value, 0.0f, 1.0f);
    };
    return {shade(a_colour.r), shade(a_colour.g), shade(a_colour.b), a_colour.a};
}

float colourBrightness(const ColourValue& a_colour) {
    const float length =
        std::sqrt(a_colour.r * a_colour.r + a_colour.g * a_colour.g + a_colour.b * a_colour.b);
    return std::clamp(length * 0.57735026f, 0.0f, 1.0f);
}

void recolourTwoTone(std::uint8_t* a_rgba, std::size_t a_bytes, const ColourValue& a_fill,
                     const ColourValue& a_outline) {
    for (std::size_t at = 0; at + 4 <= a_bytes; at += 4) {
        std::uint8_t* pixel = a_rgba + at;
        // Copied first because the channel loop overwrites both bytes while still needing them as
        // weights.
        const float red = pixel[0], blue = pixel[2];
        const float w = red + blue;
        const float fill[3] = {a_fill.r, a_fill.g, a_fill.b};
        const float outline[3] = {a_outline.r, a_outline.g, a_outline.b};
        for (int channel = 0; channel < 3; ++channel) {
            // Dividing by w turns the weights into shares: red 192 and blue 64 mix three quarters
            // fill with one quarter outline. The test avoids 0 / 0.
            pixel[channel] = w > 0.0f ? static_cast<std::uint8_t>(roundedByte(
                                            (blue * outline[channel] + red * fill[channel]) * 255.0f / w))
                                      : 0;
        }
        // Red 64 and blue 64 scale an alpha of 255 to 128; a pixel with neither ends as
        // transparent black.
        pixel[3] = static_cast<std::uint8_t>(roundedByte(pixel[3] * std::min(w, 255.0f) / 255.0f));
    }
}

RolePalette buildTwoColourPaletteFromColours(float a_fillR, float a_fillG, float a_fillB, float a_outlineR,
                                             float a_outlineG, float a_outlineB) {
    return buildTwoColourPalette({toByte(a_fillR), toByte(a_fillG), toByte(a_fillB)},
                                 {toByte(a_outlineR), toByte(a_outlineG), toByte(a_outlineB)});
}
