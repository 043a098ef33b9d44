// The corner rounding of ground outlines: a polygon grown or shrunk a little, its convex corners
// replaced by short six-point arcs. Single precision, no state; the input is never changed.
#pragma once

#include <array>
#include <vector>

using GroundPolygon = std::vector<std::array<float, 2>>;

// Positive offsets move a counter-clockwise polygon inward (limited to half the distance from the
// vertex average to the nearest edge line); with cornerRadius <= 0 the corners are mitred instead.
GroundPolygon offsetAndRoundPolygon(const GroundPolygon& points, float cornerRadius, float offset);
