// The VIDEOHELPER_* shape builders, MATRIX4 and the text bubble: script functions that draw nothing
// and hand back shape tables, refilling the ones passed back in so per-frame shapes allocate nothing.
#pragma once

#include "script/value.h"
#include "services/graphics_service.h"

class gmMachine;
class gmTableObject;

// Segment and point counts a script gives above this fail the call instead of allocating tables.
inline constexpr int kMaxShapeSegments = 4096;

// The shape-helper natives among the registration's natives; null for the others.
gmNativeFunction shapeHelperNative(GraphicsNative which);
// The helpers start-up binds after Main (shape_helpers.cpp).
gmNativeFunction videoHelperNativeOf(VideoHelper helper);
// MATRIX4 and VIDEOHELPER_CreateTextBubble (matrix4_api.cpp); null for the others.
gmNativeFunction matrix4ApiNative(GraphicsNative which);

// sgnpow: |c|^p carrying the sign of c.
float signedPower(float c, float p);
// A closed ring of `count` points (32 below 8) around (cx, cy); with `filled` the centre leads and
// the shape is a fan, else a line loop. The last entry repeats the first ring point's table.
gmTableObject* makeEllipsePath(gmMachine* machine, float cx, float cy, float width, float height, float power,
                               int count, bool filled, float z);
