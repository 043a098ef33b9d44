/*
 * Finds the winding of a polygon, limits an inward offset, shifts the vertices, then either
 * returns the mitred shape or replaces convex corners with arcs. The shifts are computed from the
 * input points and the arcs from the shifted ones, so no vertex sees a half-updated neighbour.
 * Outlines under three points come back unchanged.
 */
#include "graphics/core/ground_polygon.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kShortEdge = 1e-4f;

float cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

}  // namespace

GroundPolygon offsetAndRoundPolygon(const GroundPolygon& a_points, float a_cornerRadius, float a_offset) {
    const size_t n = a_points.size();
    if (n < 3) return a_points;
    auto at = [&](size_t a_index) -> const std::array<float, 2>& { return a_points[a_index % n]; };

    float area = 0.0f;
    // Sums twice the signed area as a triangle fan from the first vertex; subtracting that vertex
    // keeps the products small far from the origin. Only the sign is used: +1 for
    // counter-clockwise with y up.
    for (size_t i = 0; i < n; ++i)
        area +=
            cross(at(i)[0] - at(0)[0], at(i)[1] - at(0)[1], at(i + 1)[0] - at(0)[0], at(i + 1)[1] - at(0)[1]);
    const float d = area >= 0.0f ? 1.0f : -1.0f;

    float offset = a_offset;
    if (offset > 0.0f) {
        float cx = 0.0f, cy = 0.0f;
        for (const auto& p : a_points) {
            cx += p[0];
            cy += p[1];
        }
        cx /= static_cast<float>(n);
        cy /= static_cast<float>(n);
        for (size_t j = 0; j < n; ++j) {
            const float ex = at(j + 1)[0] - at(j)[0], ey = at(j + 1)[1] - at(j)[1];
            const float length = std::sqrt(ex * ex + ey * ey);
            if (!(length > kShortEdge)) continue;
            // Half the inward distance from the vertex average to this edge's line. An average on
            // or outside a line brings the offset to 0; negative offsets skip the limit.
            const float m = cross(ex, ey, cx - at(j)[0], cy - at(j)[1]) * d / length * 0.5f;
            offset = std::min(offset, m > 0.0f ? m : 0.0f);
        }
    }

    GroundPolygon moved = a_points;
    for (size_t j = 0; j < n; ++j) {
        const auto& p = at(j);
        // Adding n before subtracting keeps the unsigned index from underflowing at j = 0.
        const auto& previous = at(j + n - 1);
        const auto& next = at(j + 1);
        const float ax = p[0] - previous[0], ay = p[1] - previous[1];
        const float bx = next[0] - p[0], by = next[1] - p[1];
        const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
        if (la < kShortEdge || lb < kShortEdge) continue;
        if (a_cornerRadius > 0.0f) {
            // The difference of the unit directions points inward at a convex corner for either
            // winding, so d is not needed. At a right angle both edges shift by exactly the
            // offset.
            moved[j][0] += offset * (bx / lb - ax / la);
            moved[j][1] += offset * (by / lb - ay / la);
            continue;
        }
        const float k = (ax * bx + ay * by) / (la * lb) + 1.0f;
        // k is 1 plus the cosine of the turn. Where the path doubles back it nears 0 and the mitre
        // would run towards infinity, so the vertex stays put.
        if (k < kShortEdge) continue;
        moved[j][0] += d * offset * (-ay / la - by / lb) / k;
        moved[j][1] += d * offset * (ax / la + bx / lb) / k;
    }
    if (a_cornerRadius <= 0.0f) return moved;

    GroundPolygon result;
    result.reserve(n * 6);
    for (size_t j = 0; j < n; ++j) {
        const auto& c = moved[j];
        const auto& p = moved[(j + n - 1) % n];
        const auto& q = moved[(j + 1) % n];
        const float ux = c[0] - p[0], uy = c[1] - p[1];
        const float vx = q[0] - c[0], vy = q[1] - c[1];
        const float lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
        if (lu < kShortEdge || lv < kShortEdge) continue;
        const float uhx = ux / lu, uhy = uy / lu, vhx = vx / lv, vhy = vy / lv;
        // Multiplying by d makes convex turns positive for both windings; reflex and nearly
        // straight corners keep their single point.
        if (cross(uhx, uhy, vhx, vhy) * d <= kShortEdge) {
            result.push_back(c);
            continue;
        }
        // At most half the shorter edge, so neighbouring arcs cannot overlap: edges of 10 and 4
        // with radius 3 use 2.
        const float r = std::min(std::min(lu, lv) * 0.5f, a_cornerRadius);
        const float sx = c[0] - uhx * r, sy = c[1] - uhy * r;
        const float ex = c[0] + vhx * r, ey = c[1] + vhy * r;
        const float bulgeX = c[0] - (sx + ex) / 2.0f, bulgeY = c[1] - (sy + ey) / 2.0f;
        for (int i = 0; i <= 5; ++i) {
            const float t = static_cast<float>(i) / 5.0f;
            // The angle step is pi / 5, so the lift is 0 at both ends, where the arc meets the
            // edges, and peaks near 0.37 of the way from chord to corner at i = 2 and 3.
            const float lift = 0.39f * std::sin(static_cast<float>(i) * 0.62831855f);
            result.push_back({sx + (ex - sx) * t + bulgeX * lift, sy + (ey - sy) * t + bulgeY * lift});
        }
    }
    return result;
}
