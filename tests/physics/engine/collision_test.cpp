// The narrow phase: manifolds of circles and polygons, and their world points.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "physics/engine/circle_shape.h"
#include "physics/engine/collision.h"
#include "physics/engine/polygon_shape.h"

namespace {

// The angle is in radians. Left out, it gives an unrotated frame in which local and world axes
// agree.
b2Transform placed(float x, float y, float angle = 0.0f) {
    b2Transform xf;
    xf.set(b2Vec2(x, y), angle);
    return xf;
}

// p is the centre in the body's own frame. Left at its default, the circle sits on the body origin
// and placed() alone decides where the centre lies.
b2CircleShape circle(float radius, b2Vec2 p = b2Vec2()) {
    b2CircleShape c;
    c.radius = radius;
    c.p = p;
    return c;
}

// hx and hy are half widths, so box(0.5f, 0.5f) is one unit on a side with its top face at y =
// 0.5.
b2PolygonShape box(float hx, float hy) {
    b2PolygonShape b;
    b.setAsOrientedBox(hx, hy, b2Vec2(), 0.0f);
    return b;
}

// A manifold whose untouched fields are recognisable afterwards.
b2Manifold staleManifold() {
    // The count starts at 2, so a pointCount of 0 afterwards shows that the collide function wrote
    // it rather than returning early with the manifold untouched.
    b2Manifold m;
    m.type = b2Manifold::e_faceB;
    m.localNormal.set(7.0f, 7.0f);
    m.localPoint.set(9.0f, 9.0f);
    m.pointCount = 2;
    return m;
}

// Packs the four parts through b2ContactID itself, so the expected keys hold whatever layout key()
// uses.
uint32_t keyOf(uint8 reference, uint8 incident, uint8 vertex, uint8 flip) {
    b2ContactID id;
    id.referenceEdge = reference;
    id.incidentEdge = incident;
    id.incidentVertex = vertex;
    id.flip = flip;
    return id.key();
}

TEST(CollideCircles, TouchAtExactlyTheSumOfRadiiButNotBeyond) {
    struct Case {
        float dx;
        int32 points;
    } cases[] = {{2.0f, 1}, {2.0001f, 0}, {0.0f, 1}, {-1.5f, 1}};
    const b2CircleShape a = circle(1.0f, b2Vec2(0.25f, 0.0f));
    const b2CircleShape b = circle(1.0f, b2Vec2(-0.25f, 0.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        b2Manifold m = staleManifold();
        // The offsets in p cancel against the transforms: A's centre lands at -0.25 + 0.25 = 0 and
        // B's at dx + 0.25 - 0.25 = dx. So dx is the signed distance between the centres, to be
        // compared with the radii's sum of 2.
        b2CollideCircles(&m, &a, placed(-0.25f, 0.0f), &b, placed(c.dx + 0.25f, 0.0f));
        ASSERT_EQ(m.pointCount, c.points);
        // A miss resets only the count. Type, point and normal keep their old values, so
        // pointCount has to be read before anything else in a manifold.
        if (c.points == 0) {
            EXPECT_EQ(m.type, b2Manifold::e_faceB);
            EXPECT_EQ(m.localPoint.x, 9.0f);
            EXPECT_EQ(m.localNormal.y, 7.0f);
            continue;
        }
        EXPECT_EQ(m.type, b2Manifold::e_circles);
        EXPECT_EQ(m.localPoint, a.p);
        // Circles store no direction: the world normal is worked out later from the two centres,
        // in b2WorldManifold::initialize.
        EXPECT_EQ(m.localNormal, b2Vec2());
        EXPECT_EQ(m.points[0].localPoint, b.p);
        EXPECT_EQ(m.points[0].id.key(), 0u);
    }
}

TEST(CollidePolygonAndCircle, RegionsOfTheCentre) {
    const b2PolygonShape square = box(1.0f, 1.0f);
    struct Case {
        const char* name;
        b2Vec2 centre;
        float radius;
        int32 points;
        b2Vec2 localPoint;  // expected face midpoint or vertex
    } cases[] = {
        {"inside", b2Vec2(0.1f, 0.8f), 0.5f, 1, b2Vec2(0.0f, 1.0f)},
        {"above the top face", b2Vec2(0.3f, 1.4f), 0.5f, 1, b2Vec2(0.0f, 1.0f)},
        {"too far above", b2Vec2(0.3f, 1.6f), 0.5f, 0, b2Vec2()},
        {"off the corner", b2Vec2(1.3f, 1.4f), 0.6f, 1, b2Vec2(1.0f, 1.0f)},
        {"beyond the corner", b2Vec2(1.5f, 1.5f), 0.6f, 0, b2Vec2()},
    };
    // The square reaches from -1 to 1. (0.3, 1.4) is 0.4 above the top face, inside radius 0.5;
    // (0.3, 1.6) is 0.6 above and misses. Past a corner the distance to the vertex decides: (1.5,
    // 1.5) is only 0.5 beyond each face but about 0.71 from the corner, more than the radius 0.6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const b2CircleShape ball = circle(c.radius);
        b2Manifold m = staleManifold();
        b2CollidePolygonAndCircle(&m, &square, placed(0.0f, 0.0f), &ball, placed(c.centre.x, c.centre.y));
        ASSERT_EQ(m.pointCount, c.points);
        if (c.points == 0) continue;
        EXPECT_EQ(m.type, b2Manifold::e_faceA);
        // A face hit stores the midpoint of the face, not the spot nearest the centre. For the
        // centre inside, the top face wins because it is 0.2 away and the right one 0.9.
        EXPECT_EQ(m.localPoint, c.localPoint);
        EXPECT_EQ(m.points[0].localPoint, ball.p);
        EXPECT_EQ(m.points[0].id.key(), 0u);
    }
}

TEST(CollidePolygonAndCircle, CornerNormalPointsAtTheCentreAndIsUnitLength) {
    const b2PolygonShape square = box(1.0f, 1.0f);
    const b2CircleShape ball = circle(0.6f);
    b2Manifold m;
    b2CollidePolygonAndCircle(&m, &square, placed(0.0f, 0.0f), &ball, placed(1.3f, 1.4f));
    ASSERT_EQ(m.pointCount, 1);
    const b2Vec2 n = m.localNormal;
    // The offset (0.3, 0.4) has length 0.5, and dividing by it gives the (0.6, 0.8) expected
    // below.
    EXPECT_NEAR(n.x * n.x + n.y * n.y, 1.0f, 2.0e-7f);
    // Parallel to (0.3, 0.4) from the corner.
    EXPECT_NEAR(n.x, 0.6f, 1.0e-6f);
    EXPECT_NEAR(n.y, 0.8f, 1.0e-6f);
}

TEST(CollidePolygonAndCircle, PolygonWithoutVerticesGivesNoPoints) {
    b2PolygonShape empty;
    // With no vertices there is no face to search, so the only acceptable answer is a count of 0.
    empty.set(nullptr, 0);
    const b2CircleShape ball = circle(1.0f);
    b2Manifold m = staleManifold();
    b2CollidePolygonAndCircle(&m, &empty, placed(0.0f, 0.0f), &ball, placed(0.0f, 0.0f));
    EXPECT_EQ(m.pointCount, 0);
}

TEST(CollidePolygons, BoxesFaceToFaceGiveTwoPointsWithFeatureIds) {
    const b2PolygonShape a = box(0.5f, 0.5f);
    const b2PolygonShape b = box(0.5f, 0.5f);
    b2Manifold m;
    // B's bottom face lies at 0.99 - 0.5 = 0.49, which is 0.01 below A's top face.
    b2CollidePolygons(&m, &a, placed(0.0f, 0.0f), &b, placed(0.0f, 0.99f));
    ASSERT_EQ(m.pointCount, 2);
    EXPECT_EQ(m.type, b2Manifold::e_faceA);
    EXPECT_EQ(m.localNormal, b2Vec2(0.0f, 1.0f));
    EXPECT_EQ(m.localPoint, b2Vec2(0.0f, 0.5f));
    // A's top edge (2) against B's bottom edge (0), in B's frame.
    EXPECT_EQ(m.points[0].localPoint, b2Vec2(-0.5f, -0.5f));
    EXPECT_EQ(m.points[1].localPoint, b2Vec2(0.5f, -0.5f));
    // The two keys must differ, since impulses are carried from one step to the next by matching
    // them.
    EXPECT_EQ(m.points[0].id.key(), keyOf(2, 0, 0, 0));
    EXPECT_EQ(m.points[1].id.key(), keyOf(2, 1, 1, 0));
}

TEST(CollidePolygons, CornerIntoAFaceTakesTheFaceAsReference) {
    // A diamond's corner dips into a wide slab: the slab's face is the better reference.
    b2PolygonShape diamond;
    // Turned by 45 degrees, the half diagonal is about 0.707. Placed at y = 1.2, the lowest corner
    // reaches about 0.493, roughly 0.007 under the slab's top at 0.5.
    diamond.setAsOrientedBox(0.5f, 0.5f, b2Vec2(), 0.7853982f);
    const b2PolygonShape slab = box(4.0f, 0.5f);
    b2Manifold m;
    b2CollidePolygons(&m, &diamond, placed(0.0f, 1.2f), &slab, placed(0.0f, 0.0f));
    ASSERT_GE(m.pointCount, 1);
    EXPECT_EQ(m.type, b2Manifold::e_faceB);
    EXPECT_EQ(m.localNormal, b2Vec2(0.0f, 1.0f));
    // flip records that the reference face belongs to the second shape, in agreement with e_faceB.
    for (int32 i = 0; i < m.pointCount; ++i) EXPECT_EQ(m.points[i].id.flip, 1);
}

TEST(CollidePolygons, SeparatedOrClippedAwayGivesNoPoints) {
    const b2PolygonShape a = box(0.5f, 0.5f);
    const b2PolygonShape b = box(0.5f, 0.5f);
    struct Case {
        b2Vec2 at;
        int32 points;
    } cases[] = {{b2Vec2(0.0f, 1.03f), 0},
                 {b2Vec2(0.0f, 1.019f), 2},
                 {b2Vec2(1.03f, 0.0f), 0},
                 {b2Vec2(1.03f, 1.03f), 0}};
    // Polygons touch slightly before their outlines meet, because each has a radius: a gap of
    // 1.019 - 1 = 0.019 still gives two points, a gap of 0.03 gives none.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        b2Manifold m;
        b2CollidePolygons(&m, &a, placed(0.0f, 0.0f), &b, placed(c.at.x, c.at.y));
        EXPECT_EQ(m.pointCount, c.points);
    }
}

TEST(WorldManifold, CoincidentCirclesUseTheFixedAxis) {
    const b2CircleShape a = circle(0.5f);
    const b2CircleShape b = circle(0.5f);
    b2Manifold m;
    b2CollideCircles(&m, &a, placed(3.0f, 4.0f), &b, placed(3.0f, 4.0f));
    ASSERT_EQ(m.pointCount, 1);
    b2WorldManifold wm;
    // Coincident centres give no direction, so the normal falls back to the x axis. The surface
    // points are then at x = 3.5 and x = 2.5, and their midpoint is the shared centre.
    wm.initialize(&m, placed(3.0f, 4.0f), 0.5f, placed(3.0f, 4.0f), 0.5f);
    EXPECT_EQ(wm.normal, b2Vec2(1.0f, 0.0f));
    EXPECT_EQ(wm.points[0], b2Vec2(3.0f, 4.0f));
}

TEST(WorldManifold, PointsLieMidwayBetweenTheSurfaces) {
    const b2CircleShape a = circle(1.0f);
    const b2CircleShape b = circle(1.0f);
    b2Manifold m;
    b2CollideCircles(&m, &a, placed(0.0f, 0.0f), &b, placed(0.0f, 1.5f));
    b2WorldManifold wm;
    // A's surface is at y = 1 and B's at 1.5 - 1 = 0.5, so the midpoint is 0.75.
    wm.initialize(&m, placed(0.0f, 0.0f), 1.0f, placed(0.0f, 1.5f), 1.0f);
    EXPECT_EQ(wm.normal, b2Vec2(0.0f, 1.0f));
    EXPECT_EQ(wm.points[0], b2Vec2(0.0f, 0.75f));

    // faceB: the world normal still points from A to B.
    b2PolygonShape diamond;
    diamond.setAsOrientedBox(0.5f, 0.5f, b2Vec2(), 0.7853982f);
    const b2PolygonShape slab = box(4.0f, 0.5f);
    b2CollidePolygons(&m, &diamond, placed(0.0f, 1.2f), &slab, placed(0.0f, 0.0f));
    ASSERT_EQ(m.type, b2Manifold::e_faceB);
    // The manifold's normal is (0, 1) in the slab's frame. The slab is B and lies below A, so
    // initialize has to negate it.
    wm.initialize(&m, placed(0.0f, 1.2f), diamond.radius, placed(0.0f, 0.0f), slab.radius);
    EXPECT_EQ(wm.normal, b2Vec2(0.0f, -1.0f));
    EXPECT_NEAR(wm.points[0].y, 0.5f, 0.02f);
}

TEST(WorldManifold, NoPointsLeavesItAlone) {
    b2Manifold m;
    m.pointCount = 0;
    b2WorldManifold wm;
    // An arbitrary normal, which would be overwritten if initialize went on without points.
    wm.normal.set(5.0f, 6.0f);
    wm.initialize(&m, placed(0.0f, 0.0f), 1.0f, placed(0.0f, 0.0f), 1.0f);
    EXPECT_EQ(wm.normal, b2Vec2(5.0f, 6.0f));
}

}  // namespace
