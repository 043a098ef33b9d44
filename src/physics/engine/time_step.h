// What one step (or sub-step) hands to the solvers.
#pragma once

#include "physics/engine/settings.h"

struct b2TimeStep {
    float dt = 0.0f;
    float invDt = 0.0f;    // 1/dt, or 0 when dt <= 0
    float dtRatio = 0.0f;  // dt * the previous step's invDt
    int32 velocityIterations = 0;
    int32 positionIterations = 0;
    bool warmStarting = false;
};
