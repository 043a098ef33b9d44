/*
 * Builds a nanosecond clock from SDL2's performance counter and a sleep from clock_nanosleep.
 */
#include "platform/sdl/sdl3_time.h"

#include <SDL.h>

#include <cerrno>
#include <ctime>

namespace sdl3 {

namespace {

struct CounterOrigin {
    uint64_t start = SDL_GetPerformanceCounter();
    uint64_t frequency = SDL_GetPerformanceFrequency();
};

}  // namespace

uint64_t SDL_GetTicksNS() {
    // A function-local constant: fixed at the first call, never written again.
    static const CounterOrigin origin;
    const uint64_t elapsed = SDL_GetPerformanceCounter() - origin.start;
    const uint64_t seconds = elapsed / origin.frequency;
    const uint64_t rest = elapsed % origin.frequency;
    // Splitting off whole seconds keeps the product within 64 bits: at 1 GHz, elapsed * 1000000000
    // would overflow after about 18 s.
    return seconds * 1000000000ull + rest * 1000000000ull / origin.frequency;
}

void SDL_DelayNS(uint64_t ns) {
    timespec left{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
    // An interrupted sleep writes the remaining time back into left, so the retry does not start
    // over.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

}  // namespace sdl3
