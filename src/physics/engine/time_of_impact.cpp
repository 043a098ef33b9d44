/*
 * Finds the time of impact by moving alpha from 0 towards 1 in passes. A pass places both proxies
 * at alpha, builds a separation function from the closest features b2Distance left in the cache,
 * and searches for a later time at which that function falls to a target gap. The distance query
 * then runs again there, so the next pass uses the features closest at its own alpha. The cache
 * must therefore come from the same alpha that initialize is given.
 */
#include "physics/engine/time_of_impact.h"

#include <cmath>

#include "physics/engine/fma_clones.h"

namespace {

// The sweep's placement at fraction x of the step; the sweep's own t0 plays no part.
void placeAt(b2Transform* xf, const b2Sweep& sweep, float x) {
    // The sweep moves the centre of mass, so the origin is derived from it and the rotation must
    // be set first. With c0.x = 0, c.x = 4 and x = 0.25 the centre's x is 1.
    const float angle = sweep.a0 * (1.0f - x) + sweep.a * x;
    const b2Vec2 centre(sweep.c0.x * (1.0f - x) + sweep.c.x * x, sweep.c0.y * (1.0f - x) + sweep.c.y * x);
    xf->R.set(angle);
    xf->position = centre - b2RotP(xf->R, sweep.localCenter);
}

// A NaN fails both comparisons and comes out as low, which covers the 0/0 of an edge without
// length.
float clampTo(float a, float low, float high) {
    const float t = a >= high ? high : a;
    return t >= low ? t : low;
}

// The larger, keeping the first on a tie.
float maxFirst(float a, float b) {
    return b > a ? b : a;
}

// The signed gap between the proxies along an axis that initialize fixes and evaluate then
// measures at other placements. For e_points the axis is in world coordinates; for a face type it
// is in the coordinates of the body owning the face, so it turns with that body.
struct b2SeparationFunction {
    enum Type : int32 { e_points = 0, e_faceA = 1, e_faceB = 2 };

    const b2DistanceProxy* proxyA = nullptr;
    const b2DistanceProxy* proxyB = nullptr;
    int32 type = e_points;
    b2Vec2 localPoint;
    b2Vec2 axis;

    B2_ALWAYS_INLINE void initialize(const b2SimplexCache& cache, const b2DistanceProxy* a,
                                     const b2Transform& xfA, const b2DistanceProxy* b,
                                     const b2Transform& xfB) {
        proxyA = a;
        proxyB = b;
        if (cache.count == 1) {
            type = e_points;
            axis =
                b2XfP(xfB, proxyB->vertices[cache.indexB[0]]) - b2XfP(xfA, proxyA->vertices[cache.indexA[0]]);
            axis.normalize();
            return;
        }

        if (cache.indexB[0] == cache.indexB[1]) {
            // Two points on A, one on B: A's edge faces B's vertex.
            type = e_faceA;
            const b2Vec2 a1 = proxyA->vertices[cache.indexA[0]];
            const b2Vec2 a2 = proxyA->vertices[cache.indexA[1]];
            localPoint.set((a1.x + a2.x) * 0.5f, (a1.y + a2.y) * 0.5f);
            axis.set(a2.y - a1.y, -(a2.x - a1.x));
            axis.normalize();
            const b2Vec2 normal = b2RotP(xfA.R, axis);
            const b2Vec2 d = b2XfP(xfB, proxyB->vertices[cache.indexB[0]]) - b2XfP(xfA, localPoint);
            // An edge's perpendicular may point either way; the flip turns it towards the other
            // shape, so evaluate is positive while they are apart.
            if (!(b2DotP(d, normal) >= 0.0f)) axis = -axis;
            return;
        }

        if (cache.indexA[0] != cache.indexA[1]) {
            // Two points on each side: the closest points of the two edges pick the face.
            const b2Vec2 a1 = proxyA->vertices[cache.indexA[0]];
            const b2Vec2 a2 = proxyA->vertices[cache.indexA[1]];
            const b2Vec2 b1 = proxyB->vertices[cache.indexB[0]];
            const b2Vec2 b2 = proxyB->vertices[cache.indexB[1]];
            const b2Vec2 dA = b2RotP(xfA.R, a2 - a1);
            const b2Vec2 dB = b2RotP(xfB.R, b2 - b1);
            const b2Vec2 rr = b2XfP(xfA, a1) - b2XfP(xfB, b1);
            const float aa = b2DotP(dA, dA);
            const float e = b2DotP(dB, dB);
            const float c = b2DotP(dA, rr);
            const float f = b2DotP(dB, rr);
            const float bb = b2DotP(dA, dB);
            const float denom = e * aa - bb * bb;
            float s = 0.0f;
            if (denom != 0.0f) s = clampTo((bb * f - c * e) / denom, 0.0f, 1.0f);
            float t = (bb * s + f) / e;
            // A t outside the edge is pinned to the nearer end and s is solved again for it. For A
            // from (0,0) to (2,0) and B from (1,1) to (1,3), t comes out as -0.5, so t becomes 0
            // and s = 2/4 = 0.5.
            if (t < 0.0f || std::isnan(t)) {
                t = 0.0f;
                s = clampTo((-c) / aa, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = clampTo((bb - c) / aa, 0.0f, 1.0f);
            }
            const b2Vec2 pA((a2.x - a1.x) * s + a1.x, (a2.y - a1.y) * s + a1.y);
            const b2Vec2 pB((b2.x - b1.x) * t + b1.x, (b2.y - b1.y) * t + b1.y);
            // An s strictly inside A's edge, as in that example, makes A's edge the face; at
            // either end A only offers a corner, and B's edge gives the normal.
            if (s != 0.0f && s != 1.0f) {
                type = e_faceA;
                axis.set(a2.y - a1.y, -(a2.x - a1.x));
                axis.normalize();
                localPoint = pA;
                const b2Vec2 d = b2XfP(xfB, pB) - b2XfP(xfA, pA);
                if (!(b2DotP(d, b2RotP(xfA.R, axis)) >= 0.0f)) axis = -axis;
            } else {
                type = e_faceB;
                axis.set(b2.y - b1.y, -(b2.x - b1.x));
                axis.normalize();
                localPoint = pB;
                const b2Vec2 d = b2XfP(xfA, pA) - b2XfP(xfB, pB);
                if (!(b2DotP(d, b2RotP(xfB.R, axis)) >= 0.0f)) axis = -axis;
            }
            return;
        }

        // One point on A, two on B.
        type = e_faceB;
        const b2Vec2 b1 = proxyB->vertices[cache.indexB[0]];
        const b2Vec2 b2 = proxyB->vertices[cache.indexB[1]];
        localPoint.set((b1.x + b2.x) * 0.5f, (b1.y + b2.y) * 0.5f);
        axis.set(b2.y - b1.y, -(b2.x - b1.x));
        axis.normalize();
        const b2Vec2 d = b2XfP(xfA, proxyA->vertices[cache.indexA[0]]) - b2XfP(xfB, localPoint);
        if (!(b2DotP(d, b2RotP(xfB.R, axis)) >= 0.0f)) axis = -axis;
    }

    // The support vertex is looked up afresh on each call, because the deepest vertex can change
    // as the bodies turn. The result is negative once it has passed the reference point.
    float evaluate(const b2Transform& xfA, const b2Transform& xfB) const {
        switch (type) {
            case e_points: {
                const b2Vec2 pA = b2XfP(xfA, proxyA->vertices[proxyA->getSupport(b2InvRotP(xfA.R, axis))]);
                const b2Vec2 pB = b2XfP(xfB, proxyB->vertices[proxyB->getSupport(b2InvRotP(xfB.R, -axis))]);
                return b2DotP(pB - pA, axis);
            }
            case e_faceA: {
                const b2Vec2 n = b2RotP(xfA.R, axis);
                const b2Vec2 pA = b2XfP(xfA, localPoint);
                const b2Vec2 pB = b2XfP(xfB, proxyB->vertices[proxyB->getSupport(b2InvRotP(xfB.R, -n))]);
                return b2DotP(pB - pA, n);
            }
            default: {
                const b2Vec2 n = b2RotP(xfB.R, axis);
                const b2Vec2 pB = b2XfP(xfB, localPoint);
                const b2Vec2 pA = b2XfP(xfA, proxyA->vertices[proxyA->getSupport(b2InvRotP(xfA.R, -n))]);
                return b2DotP(pA - pB, n);
            }
        }
    }
};

constexpr int32 kMaxPasses = 10;
constexpr int32 kMaxRootEvaluations = 10;

}  // namespace

B2_FMA_CLONES float b2TimeOfImpact(const b2TOIInput* input) {
    const b2Sweep& sweepA = input->sweepA;
    const b2Sweep& sweepB = input->sweepB;
    const b2DistanceProxy* proxyA = &input->proxyA;
    const b2DistanceProxy* proxyB = &input->proxyB;
    // A proxy without vertices has nothing to meet.
    if (proxyA->count < 1 || proxyB->count < 1) return 1.0f;

    const float radius = proxyA->radius + proxyB->radius;
    const float tolerance = input->tolerance;

    float alpha = 0.0f;
    int32 passes = 0;
    float target = 0.0f;

    b2SimplexCache cache;
    b2DistanceInput distanceInput;
    distanceInput.proxyA = input->proxyA;
    distanceInput.proxyB = input->proxyB;
    // The distance leaves the radii out; they enter through the target instead.
    distanceInput.useRadii = false;
    b2DistanceOutput distanceOutput;

    placeAt(&distanceInput.transformA, sweepA, 0.0f);
    placeAt(&distanceInput.transformB, sweepB, 0.0f);
    b2Distance(&distanceOutput, &cache, &distanceInput);
    if (distanceOutput.distance <= 0.0f) return 1.0f;

    for (;;) {
        b2Transform xfA;
        b2Transform xfB;
        placeAt(&xfA, sweepA, alpha);
        placeAt(&xfB, sweepB, alpha);

        b2SeparationFunction fcn;
        fcn.initialize(cache, proxyA, xfA, proxyB, xfB);
        const float separation = fcn.evaluate(xfA, xfB);
        if (separation <= 0.0f) return 1.0f;

        // The target is chosen once and kept for later passes. With radius 0.02 and tolerance
        // 0.001, a starting gap above 0.02 aims for max(0.015, 0.019) = 0.019, while a gap of
        // 0.015 aims for max(0.0004, 0.014) = 0.014, a little closer than the shapes already are.
        if (passes == 0) {
            if (separation > radius) {
                target = maxFirst(0.75f * radius, radius - tolerance);
            } else {
                target = maxFirst(0.02f * radius, separation - tolerance);
            }
        }

        // On the first pass alpha is still 0, and a gap already at the target is reported as no
        // impact.
        if (separation - target < 0.5f * tolerance) return passes == 0 ? 1.0f : alpha;

        placeAt(&xfA, sweepA, 1.0f);
        placeAt(&xfB, sweepB, 1.0f);
        float f2 = fcn.evaluate(xfA, xfB);
        if (f2 >= target) return 1.0f;

        // Alternate bisection and the secant step so the bracket shrinks either way.
        float x1 = alpha;
        // With a positive tolerance, f1 stays above the target at x1 and f2 below it at x2, so the
        // secant step never divides by zero.
        float f1 = separation;
        float x2 = 1.0f;
        float newAlpha = alpha;
        for (int32 attempt = 0; attempt < kMaxRootEvaluations; ++attempt) {
            float x;
            if ((attempt & 1) != 0) {
                // With f1 = 0.3 at 0.5, f2 = -0.2 at 1 and target 0.1 this gives (0.5 * -0.2) /
                // -0.5 + 0.5 = 0.7.
                x = ((x2 - x1) * (target - f1)) / (f2 - f1) + x1;
            } else {
                x = (x2 + x1) * 0.5f;
            }
            placeAt(&xfA, sweepA, x);
            placeAt(&xfB, sweepB, x);
            const float f = fcn.evaluate(xfA, xfB);
            if (std::fabs(f - target) < 0.025f * tolerance) {
                newAlpha = x;
                break;
            }
            if (f > target) {
                x1 = x;
                f1 = f;
            } else {
                x2 = x;
                f2 = f;
            }
        }

        // If the root search ran out, newAlpha still equals alpha, and the lack of progress ends
        // the loop here. At alpha 0 this test cannot catch that, and kMaxPasses bounds the loop.
        if (alpha * 1.00001192f > newAlpha) return alpha;
        alpha = newAlpha;
        ++passes;
        if (passes == kMaxPasses) return alpha;

        placeAt(&distanceInput.transformA, sweepA, alpha);
        placeAt(&distanceInput.transformB, sweepB, alpha);
        b2Distance(&distanceOutput, &cache, &distanceInput);
        if (distanceOutput.distance <= 0.0f) return 1.0f;
    }
}
