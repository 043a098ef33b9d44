// Closest points of two shapes and the time of impact of two sweeps.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/engine/circle_shape.h"
#include "physics/engine/distance.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/time_of_impact.h"

namespace {

// Checks the closest-point search b2Distance and the sweep search b2TimeOfImpact on boxes and
// circles whose answers can be worked out by hand. Small builders make shapes, transforms and
// sweeps; inputFor turns them into a distance query, and toiOf wraps two sweeps into one call that
// returns the impact time as a fraction of the step, with 1 for no impact. The distance tests also
// cover the simplex cache, which carries the end of one search into the start of the next. The
// last test feeds an impact time back into b2Distance to measure the gap that is left.
b2Transform placed(float x, float y, float angle = 0.0f) {
    b2Transform xf;
    xf.set(b2Vec2(x, y), angle);
    return xf;
}

b2PolygonShape box(float hx, float hy) {
    b2PolygonShape b;
    b.setAsOrientedBox(hx, hy, b2Vec2(), 0.0f);
    return b;
}

b2CircleShape circle(float radius) {
    b2CircleShape c;
    c.radius = radius;
    return c;
}

// Without useRadii the query measures between the cores, a circle's core being its centre; with
// it, the radii of both shapes are taken off the result. The cache is not part of the input, so
// the same query can be run again from a different starting simplex.
b2DistanceInput inputFor(const b2Shape& a, b2Transform xfA, const b2Shape& b, b2Transform xfB,
                         bool useRadii) {
    b2DistanceInput input;
    input.proxyA.set(&a);
    input.proxyB.set(&b);
    input.transformA = xfA;
    input.transformB = xfB;
    input.useRadii = useRadii;
    return input;
}

// Start and end pose are equal, so the shape stays where it is at every fraction of the step.
b2Sweep still(b2Vec2 c, float a = 0.0f) {
    b2Sweep s;
    s.c0 = s.c = c;
    s.a0 = s.a = a;
    return s;
}

// Writes the centres and leaves the angles at their defaults. A test that wants rotation sets a0
// and a on the result afterwards.
b2Sweep moving(b2Vec2 from, b2Vec2 to) {
    b2Sweep s;
    s.c0 = from;
    s.c = to;
    return s;
}

TEST(Distance, SeparatedShapes) {
    const b2PolygonShape a = box(0.5f, 0.5f);
    const b2PolygonShape b = box(0.5f, 0.5f);
    const b2CircleShape ball = circle(0.25f);
    // The expected values follow from the half-size of 0.5. Side by side, 3 - 0.5 - 0.5 = 2. With
    // a shift of 0.4 the boxes still overlap in x, so just the vertical gap 2.5 - 1 = 1.5 counts.
    // On the diagonal the corner gaps are 3 and 4, hence 5. The circle's centre lies 3 - 0.5 = 2.5
    // below the face, and the radii row also takes off 0.25 and the polygon's own radius.
    struct Case {
        const char* name;
        const b2Shape* shapeB;
        b2Transform xfB;
        bool useRadii;
        float distance;
    } cases[] = {
        {"box beside box", &b, placed(3.0f, 0.0f), false, 2.0f},
        {"box above box, shifted", &b, placed(0.4f, 2.5f), false, 1.5f},
        {"box diagonal to box", &b, placed(4.0f, 5.0f), false, 5.0f},
        {"circle centre", &ball, placed(0.0f, -3.0f), false, 2.5f},
        {"circle surface", &ball, placed(0.0f, -3.0f), true, 2.5f - 0.25f - a.radius},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b2SimplexCache cache;
        const b2DistanceInput input = inputFor(a, placed(0.0f, 0.0f), *c.shapeB, c.xfB, c.useRadii);
        b2DistanceOutput out;
        b2Distance(&out, &cache, &input);
        EXPECT_NEAR(out.distance, c.distance, 2.0e-6f);
        EXPECT_LE(out.iterations, 20);
        EXPECT_GT(cache.count, 0);
    }
}

TEST(Distance, CacheRestartsFromTheSameSimplex) {
    const b2PolygonShape a = box(0.5f, 0.5f);
    const b2PolygonShape b = box(0.5f, 0.5f);
    const b2DistanceInput input = inputFor(a, placed(0.0f, 0.0f), b, placed(0.2f, 3.0f, 0.3f), false);
    b2SimplexCache cache;
    b2DistanceOutput first;
    b2Distance(&first, &cache, &input);
    const b2SimplexCache kept = cache;

    b2DistanceOutput second;
    b2Distance(&second, &cache, &input);
    // Exact equality is intended: restarting from the final simplex repeats the same arithmetic,
    // so even the last bit has to agree.
    EXPECT_EQ(second.distance, first.distance);
    EXPECT_EQ(second.pointA, first.pointA);
    EXPECT_EQ(second.pointB, first.pointB);
    // The cached simplex is already the answer, so at most one pass is needed to find that no
    // better vertex exists.
    EXPECT_LE(second.iterations, 1);
    EXPECT_EQ(cache.count, kept.count);
    for (int i = 0; i < cache.count; ++i) {
        EXPECT_EQ(cache.indexA[i], kept.indexA[i]);
        EXPECT_EQ(cache.indexB[i], kept.indexB[i]);
    }
}

TEST(Distance, CacheWhoseSizeChangedTooMuchIsDiscarded) {
    const b2PolygonShape a = box(0.5f, 0.5f);
    const b2PolygonShape b = box(0.5f, 0.5f);
    const b2DistanceInput input = inputFor(a, placed(0.0f, 0.0f), b, placed(0.2f, 3.0f, 0.3f), false);
    // A run with an untouched cache gives the cold-start iteration count and distance that the
    // stale runs are compared with.
    b2SimplexCache empty;
    b2DistanceOutput fresh;
    b2Distance(&fresh, &empty, &input);

    // A plausible edge, but recorded as far larger than it now is.
    for (float metric : {100.0f, 0.01f}) {
        SCOPED_TRACE(metric);
        b2SimplexCache stale;
        // The cached simplex is an edge: A's corners 0 and 1, both paired with B's corner 2. It is
        // as long as a box side, 1, so the recorded metrics 100 and 0.01 are each a factor of a
        // hundred away, one on either side.
        stale.count = 2;
        stale.indexA[0] = 0;
        stale.indexA[1] = 1;
        stale.indexB[0] = 2;
        stale.indexB[1] = 2;
        stale.metric = metric;
        b2DistanceOutput out;
        b2Distance(&out, &stale, &input);
        // The distance would come out right from nearly any starting simplex. It is the equal
        // iteration count that shows the cached edge was dropped and the search began cold.
        EXPECT_EQ(out.iterations, fresh.iterations);
        EXPECT_EQ(out.distance, fresh.distance);
    }
}

TEST(Distance, TouchingCirclesWithRadiiMeetAtTheMidpoint) {
    const b2CircleShape a = circle(1.0f);
    const b2CircleShape b = circle(1.0f);
    const b2DistanceInput input = inputFor(a, placed(0.0f, 0.0f), b, placed(2.0f, 0.0f), true);
    b2SimplexCache cache;
    b2DistanceOutput out;
    b2Distance(&out, &cache, &input);
    // The centres are 2 apart and the radii add up to 2, so nothing is left and both closest
    // points fall on (1, 0). All values are exactly representable, which allows EXPECT_EQ.
    EXPECT_EQ(out.distance, 0.0f);
    EXPECT_EQ(out.pointA, b2Vec2(1.0f, 0.0f));
    EXPECT_EQ(out.pointB, b2Vec2(1.0f, 0.0f));
}

TEST(Distance, OverlappingPolygonsAreAtZero) {
    const b2PolygonShape a = box(1.0f, 1.0f);
    const b2PolygonShape b = box(1.0f, 1.0f);
    const b2DistanceInput input = inputFor(a, placed(0.0f, 0.0f), b, placed(0.5f, 0.3f, 0.2f), false);
    b2SimplexCache cache;
    b2DistanceOutput out;
    b2Distance(&out, &cache, &input);
    EXPECT_EQ(out.distance, 0.0f);
    // Three simplex vertices mean a triangle around the origin of the difference shape, which is
    // how the search recognises overlap rather than a tiny gap.
    EXPECT_EQ(cache.count, 3);
}

float toiOf(const b2Shape& a, b2Sweep sweepA, const b2Shape& b, b2Sweep sweepB) {
    b2TOIInput input;
    input.proxyA.set(&a);
    input.proxyB.set(&b);
    input.sweepA = sweepA;
    input.sweepB = sweepB;
    input.tolerance = 0.005f;
    return b2TimeOfImpact(&input);
}

TEST(TimeOfImpact, FastCircleThroughAThinBoxIsCaughtEarly) {
    const b2PolygonShape wall = box(5.0f, 0.05f);
    const b2CircleShape bullet = circle(0.1f);
    // The ball starts at 5 and ends at -5, clear of the wall at both ends, so a check of the end
    // poses alone would miss the hit.
    const float toi = toiOf(wall, still(b2Vec2()), bullet, moving(b2Vec2(0.0f, 5.0f), b2Vec2(0.0f, -5.0f)));
    ASSERT_LT(toi, 1.0f);
    // Ten units of travel, first contact when the ball's core is one radius above the face.
    const float y = 5.0f - 10.0f * toi;
    // The sum is 0.155, so the expected time is (5 - 0.155) / 10 = 0.4845. The tolerance accepts
    // any height between 0.15 and 0.16.
    EXPECT_NEAR(y, 0.05f + 0.1f + 0.01f - 0.005f, 0.005f);
}

TEST(TimeOfImpact, NoImpactGivesOne) {
    const b2PolygonShape a = box(0.5f, 0.5f);
    const b2PolygonShape b = box(0.5f, 0.5f);
    // A result of 1 does not by itself mean the shapes are apart: the first row overlaps from the
    // start and still gives 1. The second row keeps a gap of 3 - 1 = 2 in x, and the third stops
    // at height 2 with a gap of 1.
    struct Case {
        const char* name;
        b2Sweep sweepB;
    } cases[] = {
        {"overlapping at the start", still(b2Vec2(0.5f, 0.2f))},
        {"passing beside", moving(b2Vec2(3.0f, 5.0f), b2Vec2(3.0f, -5.0f))},
        {"stopping short", moving(b2Vec2(0.0f, 5.0f), b2Vec2(0.0f, 2.0f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toiOf(a, still(b2Vec2()), b, c.sweepB), 1.0f);
    }
}

TEST(TimeOfImpact, RotatingBoxHitsAFloor) {
    const b2PolygonShape floor = box(10.0f, 0.5f);
    const b2PolygonShape plank = box(2.0f, 0.1f);
    // The turn causes the hit, not the drop. Sinking to 0.9 alone would leave the plank's
    // underside at 0.8, above the floor's top at 0.5. At the end angle 1.2 the tip reaches 2 *
    // sin(1.2), about 1.86, below the centre and so deep into the floor.
    b2Sweep swing = still(b2Vec2(0.0f, 1.0f), 0.0f);
    swing.a = 1.2f;
    swing.c.set(0.0f, 0.9f);
    const float toi = toiOf(floor, still(b2Vec2()), plank, swing);
    ASSERT_GT(toi, 0.0f);
    ASSERT_LT(toi, 1.0f);
}

TEST(TimeOfImpact, EndsWithTheShapesJustApart) {
    // Spinning and sliding boxes against a thin plank: whatever the path, the search ends
    // within its passes at a time where the cores are apart and near the target gap.
    const b2PolygonShape plank = box(4.0f, 0.05f);
    const b2PolygonShape block = box(0.3f, 0.6f);
    struct Case {
        const char* name;
        b2Vec2 from, to;
        float a0, a;
    } cases[] = {
        {"straight down", b2Vec2(0.0f, 3.0f), b2Vec2(0.0f, -3.0f), 0.0f, 0.0f},
        {"down and spinning", b2Vec2(0.5f, 3.0f), b2Vec2(-0.5f, -3.0f), 0.0f, 4.0f},
        {"slanted", b2Vec2(-3.0f, 2.0f), b2Vec2(2.0f, -1.0f), 0.3f, -0.2f},
        {"grazing spin", b2Vec2(3.5f, 1.0f), b2Vec2(4.5f, 0.5f), 0.0f, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b2Sweep sweep = moving(c.from, c.to);
        sweep.a0 = c.a0;
        sweep.a = c.a;
        const float toi = toiOf(plank, still(b2Vec2()), block, sweep);
        ASSERT_GE(toi, 0.0f);
        ASSERT_LE(toi, 1.0f);
        // A block that misses the plank has no contact pose to measure.
        if (toi == 1.0f) continue;
        b2Transform xf;
        // Rebuilds the block's pose at the impact time by blending both ends of the sweep
        // linearly. The sweep's local centre is left at its default, so the blended centre can
        // serve directly as the transform's position.
        const float angle = c.a0 * (1.0f - toi) + c.a * toi;
        xf.set(b2Vec2(c.from.x * (1.0f - toi) + c.to.x * toi, c.from.y * (1.0f - toi) + c.to.y * toi), angle);
        b2SimplexCache cache;
        const b2DistanceInput input = inputFor(plank, placed(0.0f, 0.0f), block, xf, false);
        b2DistanceOutput out;
        b2Distance(&out, &cache, &input);
        // A distance of 0 would mean that the cores already touch or overlap, so the search has to
        // stop short of it.
        EXPECT_GT(out.distance, 0.0f);
        EXPECT_LT(out.distance, 0.02f);
    }
}

}  // namespace
