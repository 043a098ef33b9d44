// The clock calls of the SDL3-shaped layer: nanosecond ticks and sleeps, which SDL2 only offers in
// whole milliseconds.
#pragma once

#include <cstdint>

namespace sdl3 {

// Nanoseconds since the first call, from the performance counter.
uint64_t SDL_GetTicksNS();
// Sleeps at least ns nanoseconds (resuming after signals), at nanosecond resolution.
void SDL_DelayNS(uint64_t ns);

}  // namespace sdl3
