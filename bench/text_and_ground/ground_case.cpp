// offsetAndRoundPolygon over 500 polygons of 3 to 16 points (convex and star-shaped, fixed seed)
// with the ground's corner radius, grown by the fire outline's 0.01, against Clipper's ClipperOffset
// with round joins growing the same polygons by the same amount (integer coordinates at 1e-4 units,
// the conversion counted; arcs of about 20 steps a turn, near the ground's six points a corner).
// Target: ours at most 1x Clipper's time.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_cases.h"
#include "graphics/core/ground_polygon.h"

namespace {

constexpr int kPolygons = 500;
constexpr int kRounds = 200;
constexpr float kRadius = 0.2318f;
constexpr float kOffset = -0.01f;  // grows: the fire outline's offset
constexpr double kScale = 10000.0;

std::vector<GroundPolygon> makePolygons() {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> sides(3, 16);
    std::uniform_real_distribution<float> size(0.5f, 6.0f), place(-100.0f, 100.0f), notch(0.55f, 1.0f);
    std::vector<GroundPolygon> polygons;
    for (int i = 0; i < kPolygons; ++i) {
        const int n = sides(random);
        const float radius = size(random), cx = place(random), cy = place(random);
        const bool star = i % 3 == 0 && n >= 6;
        GroundPolygon polygon;
        for (int k = 0; k < n; ++k) {
            const float angle = static_cast<float>(k) * 6.2831855f / static_cast<float>(n);
            const float r = star && k % 2 == 1 ? radius * notch(random) : radius;
            polygon.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool runGroundCase() {
    const std::vector<GroundPolygon> polygons = makePolygons();
    size_t oursPoints = 0, theirPoints = 0;
    double ours = 1e30, theirs = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        double start = nowMs();
        size_t points = 0;
        for (const GroundPolygon& polygon : polygons)
            points += offsetAndRoundPolygon(polygon, kRadius, kOffset).size();
        ours = std::min(ours, nowMs() - start);
        oursPoints = points;

        start = nowMs();
        points = 0;
        for (const GroundPolygon& polygon : polygons) {
            ClipperLib::Path path;
            path.reserve(polygon.size());
            for (const auto& p : polygon)
                path.emplace_back(static_cast<ClipperLib::cInt>(std::lround(p[0] * kScale)),
                                  static_cast<ClipperLib::cInt>(std::lround(p[1] * kScale)));
            ClipperLib::ClipperOffset offset;
            offset.ArcTolerance = -kOffset * kScale * 0.0123;
            offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            ClipperLib::Paths solution;
            offset.Execute(solution, -kOffset * kScale);
            for (const ClipperLib::Path& out : solution) points += out.size();
        }
        theirs = std::min(theirs, nowMs() - start);
        theirPoints = points;
    }
    const double ratio = ours / theirs;
    std::printf(
        "offsetAndRoundPolygon x%d   ours %8.3f ms (%zu points)   ClipperOffset round %8.3f ms (%zu points)"
        "   ratio %.2f (target <= 1.0) %s\n",
        kPolygons, ours, oursPoints, theirs, theirPoints, ratio, ratio <= 1.0 ? "ok" : "OVER");
    return oursPoints > 0 && theirPoints > 0;
}
