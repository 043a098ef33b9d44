/*
 * Turns reals into ints with one fixed result for unfit input, and maps an engine draw onto an
 * inclusive integer range.
 */
#include "world/random.h"

#include <climits>
#include <cmath>

int guardedTruncate(double a_value) {
    if (!std::isfinite(a_value) || a_value < -2147483648.0 || a_value > 2147483647.0) return INT_MIN;
    return static_cast<int>(a_value);
}

int randomIntInRange(std::mt19937& a_generator, int a_low, int a_high) {
    const std::int64_t width = std::int64_t(a_high) - a_low + 1;
    std::int64_t pick = guardedTruncate(unitDraw(a_generator) * static_cast<float>(width));
    // From 1 to 6 the width is 6; a draw of 1.0 picks 6, clamped to 5, giving 6.
    if (width > 0 && pick > width - 1) pick = width - 1;
    const std::int64_t result = a_low + pick;
    return result < INT_MIN || result > INT_MAX ? INT_MIN : static_cast<int>(result);
}
