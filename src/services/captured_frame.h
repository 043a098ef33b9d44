// One frame as the renderer reads it back: RGBA pixels, rows bottom-up.
#pragma once

#include <cstdint>
#include <vector>

struct CapturedFrame {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};
