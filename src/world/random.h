// The host's random numbers: unit draws of an MT19937, the ranged picks other subsystems share, and
// the guarded truncation every script-given real goes through before it becomes an int.
#pragma once

#include <cstdint>
#include <random>

// Truncation toward zero; NaN, infinities and values outside the int32 range give INT32_MIN.
int guardedTruncate(double value);

// The next output converted to the nearest float, times 2^-32: 0 ... 1, and exactly 1.0 for the
// largest outputs.
inline float unitDraw(std::mt19937& generator) {
    return static_cast<float>(static_cast<std::uint32_t>(generator())) * 2.3283064e-10f;
}

// a + the truncated u * (b - a + 1); the width in 64 bits, the product in single precision. A draw
// that rounds to 1.0 still picks within the range.
int randomIntInRange(std::mt19937& generator, int a, int b);
