// The cases of bench_text_and_ground: each runs on the virtual display set up by main, prints its
// figures and answers 0, or 1 when it could not run.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

inline double benchNowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double benchBest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// A page of printed glyphs against SDL2 (text_case.cpp).
int runTextCase();

// The ground's corner rounding against Clipper (ground_case.cpp); false when a run failed.
bool runGroundCase();
