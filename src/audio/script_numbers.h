// The one way the notes, scales, instruments and entity audio turn script numbers into ints: toward
// zero, NaN and infinities to the caller's default, finite values past the int range saturated.
#pragma once

#include <cmath>
#include <cstdint>

#include "script/value.h"

inline std::int32_t checkedInt(double a_value, std::int32_t a_default = 0) {
    if (!std::isfinite(a_value)) return a_default;
    if (a_value >= 2147483647.0) return INT32_MAX;
    if (a_value <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(a_value);
}

inline std::int32_t saturatedInt(std::int64_t a_value) {
    if (a_value > INT32_MAX) return INT32_MAX;
    if (a_value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(a_value);
}

// An int as it is, a float checked, anything else the default.
inline std::int32_t scriptInt(const gmVariable& a_value, std::int32_t a_default = 0) {
    if (a_value.isInt()) return a_value.getInt();
    if (a_value.isFloat()) return checkedInt(a_value.getFloat(), a_default);
    return a_default;
}

inline float scriptFloat(const gmVariable& a_value, float a_default = 0.0f) {
    return a_value.isNumber() ? a_value.getFloatOrInt() : a_default;
}

// A flag: any non-zero number (NaN included) is set; anything else is the default.
inline bool scriptFlag(const gmVariable& a_value, bool a_default) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return a_default;
}
