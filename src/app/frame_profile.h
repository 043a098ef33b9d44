// The timing record of --profile: phase times summed over frames, reported every 120 frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct FrameProfile {
    bool enabled = false;
    bool detail = false;
    std::uint64_t mark = 0;                                                                // ns
    std::uint64_t frameStart = 0;                                                          // ns
    double clock = 0, vm = 0, setup = 0, draw = 0, scripts = 0, physics = 0, present = 0;  // ms
    double entityUpdate = 0, entityPost = 0, processUpdate = 0, processPost = 0;           // ms
    std::vector<double> frameTimes;                                                        // ms
};

inline constexpr int kProfileFrames = 120;

// A monotonic clock in nanoseconds for mark and frameStart.
std::uint64_t profileNow();
// Records one frame and writes the report to `out` (stderr) every 120 frames; true when it wrote.
bool printFrameProfile(FrameProfile& profile, int frameNumber, std::FILE* out = stderr);
