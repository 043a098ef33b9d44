// Closest points of two convex shapes by a simplex search of at most three points,
// warm-started from a cache the caller keeps across calls.
#pragma once

#include "physics/engine/engine_math.h"

class b2Shape;

// A shape as the distance search sees it: its vertices and its radius.
struct b2DistanceProxy {
    const b2Vec2* vertices = nullptr;  // owned by the shape
    int32 count = 0;
    float radius = 0.0f;

    // A circle gives its centre, a polygon its vertices; any other shape changes nothing.
    void set(const b2Shape* shape);
    // The first vertex with the largest projection on d.
    int32 getSupport(const b2Vec2& d) const;
};

struct b2SimplexCache {
    float metric = 0.0f;
    uint16 count = 0;  // 0: empty
    uint8 indexA[3] = {};
    uint8 indexB[3] = {};
};

struct b2DistanceInput {
    b2DistanceProxy proxyA;
    b2DistanceProxy proxyB;
    b2Transform transformA;
    b2Transform transformB;
    bool useRadii = false;
};

struct b2DistanceOutput {
    b2Vec2 pointA;  // world
    b2Vec2 pointB;  // world
    float distance = 0.0f;
    int32 iterations = 0;
};

void b2Distance(b2DistanceOutput* output, b2SimplexCache* cache, const b2DistanceInput* input);
