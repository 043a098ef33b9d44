// The calls on which the main sequencer takes its steps, worked out step by step from the clock's
// arithmetic: single-precision time left on a double count of milliseconds into the step.
#pragma once

#include <vector>

namespace audiotest {

// Calls from `pausedFrom` up to `pausedTo` (exclusive) are paused: no time passes on them.
inline std::vector<int> stepCalls(int bpm, bool tempoJustSet, int calls, int pausedFrom = 0,
                                  int pausedTo = 0) {
    const float msPerStepF = (1.0f / (static_cast<float>(bpm) * 0.016666668f)) * 1000.0f * 0.125f;
    const double msPerStep = msPerStepF;
    double into = tempoJustSet ? msPerStep : 0.0;
    std::vector<int> steps;
    for (int call = 1; call <= calls; ++call) {
        if (call >= pausedFrom && call < pausedTo) continue;
        const float left = static_cast<float>(msPerStep - into) - 16.666666f;
        if (left > 0.0f) {
            into = msPerStep - left;
            continue;
        }
        into = left + msPerStepF >= 0.0f ? msPerStep - (left + msPerStepF) : msPerStep - msPerStepF;
        steps.push_back(call);
    }
    return steps;
}

}  // namespace audiotest
