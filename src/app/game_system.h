// The game-system state: the process-wide switches and clocks that GameSystem's functions set and
// the main loop and the phase dispatch obey. The host context holds the one record.
#pragma once

#include <cstdint>

inline constexpr float kFixedStepMs = 16.666666f;

struct GameSystemState {
    bool loading = false;
    bool beingNice = false;
    bool shouldUpdateEntities = true;
    float simulationSpeed = 1.0f;
    std::int32_t tick = 0;
    double playTimerMs = 0.0;  // the game clock
    bool effects[2] = {false, false};
    bool playerFingers = true;
    bool inputEnabled = true;  // kept, read by nothing
    // Set by F12 going down; the next rendered drawing step takes the screenshot and clears it.
    bool screenshotRequested = false;
};
