#include "platform/sdl/sdl3_time.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(Sdl3Time, TicksAdvanceWithSleepsAtNanosecondResolution) {
    const uint64_t before = sdl3::SDL_GetTicksNS();
    const auto wallBefore = std::chrono::steady_clock::now();
    sdl3::SDL_DelayNS(1500000);  // 1.5 ms: SDL2's own delay would round this to whole milliseconds
    const uint64_t after = sdl3::SDL_GetTicksNS();
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    EXPECT_GE(after - before, 1500000u);
    EXPECT_GE(wall, std::chrono::microseconds(1500));
    // The two clocks agree to within a generous scheduling margin.
    const auto wallNs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
    EXPECT_LT(after - before, wallNs + 1000000u);
}

TEST(Sdl3Time, ZeroDelayReturns) {
    const uint64_t before = sdl3::SDL_GetTicksNS();
    sdl3::SDL_DelayNS(0);
    const uint64_t after = sdl3::SDL_GetTicksNS();
    EXPECT_LE(before, after);
}
