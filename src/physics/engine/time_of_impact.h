// When, within one step, two shapes moving along their sweeps first come within a small
// separation of each other: a separation function and a bracketed root search.
#pragma once

#include "physics/engine/distance.h"

struct b2TOIInput {
    b2DistanceProxy proxyA;
    b2DistanceProxy proxyB;
    b2Sweep sweepA;
    b2Sweep sweepB;
    float tolerance = 0.0f;
};

// The fraction of the step in [0, 1]; 1 when they do not meet within it or already overlap.
float b2TimeOfImpact(const b2TOIInput* input);
