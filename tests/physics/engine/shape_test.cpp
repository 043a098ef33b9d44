/*
 * Checks circle and polygon shapes on their own, with no world around them: bounds, point tests,
 * mass, ray casts, the normals and centroid that the polygon setters derive, and copying. Small
 * helpers build a transform, a circle or a box, and the tests hand these straight to the shape's
 * methods. The ray casts run from tables that hold the ray and the expected result. The storage
 * and clone tests also need a block allocator, which has to outlive the clones made in it and
 * takes them back through b2DestroyShape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/engine/block_allocator.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/polygon_shape.h"

namespace {

b2Transform placed(float x, float y, float angle) {
    b2Transform xf;
    xf.set(b2Vec2(x, y), angle);
    return xf;
}

b2CircleShape circle(float radius, b2Vec2 p = b2Vec2()) {
    b2CircleShape c;
    c.radius = radius;
    c.p = p;
    return c;
}

b2PolygonShape unitBox() {
    b2PolygonShape box;
    box.setAsOrientedBox(1.0f, 1.0f, b2Vec2(0.0f, 0.0f), 0.0f);
    return box;
}

TEST(CircleShape, BoxPointAndMass) {
    const b2CircleShape c = circle(0.5f, b2Vec2(1.0f, 0.0f));
    // The local centre (1, 0) lands at (3, 3) in the world, so a radius of 0.5 gives bounds of 2.5
    // to 3.5 on both axes.
    const b2Transform xf = placed(2.0f, 3.0f, 0.0f);
    b2AABB aabb;
    c.computeAABB(&aabb, xf);
    EXPECT_EQ(aabb.lowerBound, b2Vec2(2.5f, 2.5f));
    EXPECT_EQ(aabb.upperBound, b2Vec2(3.5f, 3.5f));

    EXPECT_TRUE(c.testPoint(xf, b2Vec2(3.0f, 3.0f)));
    EXPECT_TRUE(c.testPoint(xf, b2Vec2(3.5f, 3.0f)));  // on the rim
    EXPECT_FALSE(c.testPoint(xf, b2Vec2(3.6f, 3.0f)));

    b2MassData md;
    c.computeMass(&md, 2.0f);
    EXPECT_FLOAT_EQ(md.mass, 2.0f * 3.1415927f * 0.25f);
    EXPECT_EQ(md.center, b2Vec2(1.0f, 0.0f));
    // Per unit of mass, a disc has r * r / 2 = 0.125 about its own centre, plus the squared offset
    // of 1 from the origin.
    EXPECT_FLOAT_EQ(md.I, md.mass * (0.125f + 1.0f));  // about the body origin
}

TEST(CircleShape, RayCasts) {
    const b2CircleShape c = circle(1.0f);
    const b2Transform xf = placed(0.0f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        b2Vec2 p1, p2;
        float maxFraction;
        bool hit;
        float fraction;
        b2Vec2 normal;
    };
    // Fractions are measured along p1 to p2: head-on, the rim at x = -1 is 2 units into a ray of
    // 6. A maxFraction of 0.3 ends that ray at x = -1.2, just short. A ray that starts inside
    // counts as a hit at fraction 0 with a zero normal, whereas a polygon reports a miss.
    const Case cases[] = {
        {"head-on", b2Vec2(-3, 0), b2Vec2(3, 0), 1.0f, true, 2.0f / 6.0f, b2Vec2(-1, 0)},
        {"starts inside", b2Vec2(0.2f, 0), b2Vec2(3, 0), 1.0f, true, 0.0f, b2Vec2(0, 0)},
        {"zero length outside", b2Vec2(-3, 0), b2Vec2(-3, 0), 1.0f, false, 0, b2Vec2()},
        {"passes by", b2Vec2(-3, 2), b2Vec2(3, 2), 1.0f, false, 0, b2Vec2()},
        {"too short", b2Vec2(-3, 0), b2Vec2(3, 0), 0.3f, false, 0, b2Vec2()},
        {"points away", b2Vec2(-3, 0), b2Vec2(-6, 0), 1.0f, false, 0, b2Vec2()},
    };
    for (const Case& k : cases) {
        b2RayCastInput in;
        in.p1 = k.p1;
        in.p2 = k.p2;
        in.maxFraction = k.maxFraction;
        b2RayCastOutput out;
        // Starting from the opposite of the expected answer makes a row fail if rayCast leaves hit
        // unwritten, on a miss as well as on a hit.
        out.hit = !k.hit;
        c.rayCast(&out, in, xf);
        ASSERT_EQ(out.hit, k.hit) << k.what;
        if (!k.hit) continue;
        EXPECT_NEAR(out.fraction, k.fraction, 1e-6f) << k.what;
        EXPECT_NEAR(out.normal.x, k.normal.x, 1e-6f) << k.what;
        EXPECT_NEAR(out.normal.y, k.normal.y, 1e-6f) << k.what;
    }
}

TEST(PolygonShape, OrientedBoxAtAngleZeroIsExact) {
    b2PolygonShape box;
    box.setAsOrientedBox(0.3f, 0.7f, b2Vec2(1.1f, -2.3f), 0.0f);
    ASSERT_EQ(box.vertexCount, 4);
    // Vertices run counterclockwise from the lower left corner, so index 2 is the upper right one,
    // and normal i belongs to the edge that leaves vertex i. The exact comparison means that angle
    // zero must add no rounding of its own.
    EXPECT_EQ(box.vertices[0], b2Vec2(1.1f - 0.3f, -2.3f - 0.7f));
    EXPECT_EQ(box.vertices[2], b2Vec2(1.1f + 0.3f, -2.3f + 0.7f));
    EXPECT_EQ(box.normals[0], b2Vec2(0.0f, -1.0f));
    EXPECT_EQ(box.normals[1], b2Vec2(1.0f, 0.0f));
    EXPECT_EQ(box.centroid, b2Vec2(1.1f, -2.3f));
    EXPECT_EQ(box.radius, b2_polygonRadius);
}

TEST(PolygonShape, RotatedBoxBoundsAndPoints) {
    b2PolygonShape box;
    box.setAsOrientedBox(1.0f, 0.5f, b2Vec2(0.0f, 0.0f), 0.0f);
    const b2Transform xf = placed(5.0f, 0.0f, 1.5707964f);  // a quarter turn
    b2AABB aabb;
    box.computeAABB(&aabb, xf);
    // The quarter turn swaps the half-sizes to 0.5 by 1, and the bounds then grow by the polygon's
    // skin of 0.01.
    EXPECT_NEAR(aabb.lowerBound.x, 4.5f - 0.01f, 1e-5f);
    EXPECT_NEAR(aabb.upperBound.x, 5.5f + 0.01f, 1e-5f);
    EXPECT_NEAR(aabb.lowerBound.y, -1.0f - 0.01f, 1e-5f);
    EXPECT_NEAR(aabb.upperBound.y, 1.0f + 0.01f, 1e-5f);
    // Both answers would flip if the rotation were ignored: unturned, the box reaches 0.5 in y and
    // 1 in x.
    EXPECT_TRUE(box.testPoint(xf, b2Vec2(5.0f, 0.9f)));
    EXPECT_FALSE(box.testPoint(xf, b2Vec2(5.9f, 0.0f)));
}

TEST(PolygonShape, RayCasts) {
    const b2PolygonShape box = unitBox();
    const b2Transform xf = placed(0.0f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        b2Vec2 p1, p2;
        bool hit;
        float fraction;
        b2Vec2 normal;
    };
    // From x = -3 to 1 the face at -1 is 2 of 4 units along, hence 0.5; from y = 5 to -5 the top
    // is 4 of 10, hence 0.4. The ray meets the bare faces, without the skin that computeAABB adds.
    const Case cases[] = {
        {"from the left", b2Vec2(-3, 0), b2Vec2(1, 0), true, 0.5f, b2Vec2(-1, 0)},
        {"from above", b2Vec2(0.5f, 5), b2Vec2(0.5f, -5), true, 0.4f, b2Vec2(0, 1)},
        {"parallel outside an edge", b2Vec2(-3, 2), b2Vec2(3, 2), false, 0, b2Vec2()},
        {"parallel inside the edge's half-plane", b2Vec2(-3, 0.5f), b2Vec2(3, 0.5f), true, 2.0f / 6.0f,
         b2Vec2(-1, 0)},
        {"starts inside", b2Vec2(0, 0), b2Vec2(3, 0), false, 0, b2Vec2()},
        {"falls short", b2Vec2(-3, 0), b2Vec2(-2, 0), false, 0, b2Vec2()},
    };
    for (const Case& k : cases) {
        b2RayCastInput in;
        in.p1 = k.p1;
        in.p2 = k.p2;
        in.maxFraction = 1.0f;
        b2RayCastOutput out;
        box.rayCast(&out, in, xf);
        ASSERT_EQ(out.hit, k.hit) << k.what;
        if (!k.hit) continue;
        EXPECT_FLOAT_EQ(out.fraction, k.fraction) << k.what;
        EXPECT_EQ(out.normal, k.normal) << k.what;
    }
}

TEST(PolygonShape, EdgeHasNoMassAndAMidpointCentroid) {
    b2PolygonShape edge;
    edge.setAsEdge(b2Vec2(0.0f, 0.0f), b2Vec2(2.0f, 0.0f));
    EXPECT_EQ(edge.vertexCount, 2);
    EXPECT_EQ(edge.centroid, b2Vec2(1.0f, 0.0f));
    EXPECT_EQ(edge.normals[0], b2Vec2(0.0f, -1.0f));
    EXPECT_EQ(edge.normals[1], b2Vec2(-0.0f, 1.0f));
    b2MassData md;
    // An edge has no area, so even a density of 5 gives no mass, yet the centre is still filled
    // in.
    edge.computeMass(&md, 5.0f);
    EXPECT_EQ(md.mass, 0.0f);
    EXPECT_EQ(md.I, 0.0f);
    EXPECT_EQ(md.center, b2Vec2(1.0f, 0.0f));

    b2PolygonShape twoPoints;
    const b2Vec2 pts[] = {b2Vec2(1.0f, 1.0f), b2Vec2(3.0f, 2.0f)};
    twoPoints.set(pts, 2);
    EXPECT_EQ(twoPoints.centroid, b2Vec2(2.0f, 1.5f));
}

TEST(PolygonShape, SetComputesNormalsCentroidAndMass) {
    b2PolygonShape square;
    const b2Vec2 pts[] = {b2Vec2(0, 0), b2Vec2(2, 0), b2Vec2(2, 2), b2Vec2(0, 2)};
    square.set(pts, 4);
    EXPECT_EQ(square.normals[0], b2Vec2(0.0f, -1.0f));
    EXPECT_EQ(square.normals[1], b2Vec2(1.0f, -0.0f));
    EXPECT_FLOAT_EQ(square.centroid.x, 1.0f);
    EXPECT_FLOAT_EQ(square.centroid.y, 1.0f);
    b2MassData md;
    square.computeMass(&md, 0.5f);
    EXPECT_FLOAT_EQ(md.mass, 2.0f);
    EXPECT_FLOAT_EQ(md.center.x, 1.0f);
    // About the origin: I_centre + m * |c|^2 = 2 * 8 / 12 + 2 * 2.
    EXPECT_NEAR(md.I, 2.0f * 8.0f / 12.0f + 4.0f, 1e-5f);

    // Re-running a setter replaces everything, and an empty polygon has no arrays.
    square.set(pts, 0);
    EXPECT_EQ(square.vertexCount, 0);
    EXPECT_TRUE(square.vertices.empty());
    EXPECT_TRUE(square.normals.empty());
    // With no edge to rule it out, even a far point counts as inside an empty polygon.
    EXPECT_TRUE(square.testPoint(placed(0, 0, 0), b2Vec2(100.0f, 100.0f)));
}

TEST(PolygonShape, SliverCentroidIsScaledNotDivided) {
    // Area 5e-8, below 2^-23: the area-weighted sums are scaled by 2^22 instead of divided.
    b2PolygonShape sliver;
    const b2Vec2 pts[] = {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(0.5f, 1e-7f)};
    sliver.set(pts, 3);
    const float weightedX = 0.5f * 5e-8f;  // centroid x times area
    // 2.5e-8 times 4194304 is about 0.105, far from the geometric 0.5, so this check tells the two
    // paths apart. The stored centroid of such a sliver is not its true centre.
    EXPECT_NEAR(sliver.centroid.x, weightedX * 4194304.0f, 1e-4f);

    // Just above the threshold the division comes back.
    b2PolygonShape thin;
    // The area is now 5e-7, about four times the threshold of 1.2e-7.
    const b2Vec2 wider[] = {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(0.5f, 1e-6f)};
    thin.set(wider, 3);
    EXPECT_NEAR(thin.centroid.x, 0.5f, 1e-4f);
}

// A regular polygon of `count` vertices about (1, 2).
std::vector<b2Vec2> ring(int32 count) {
    std::vector<b2Vec2> points;
    for (int32 i = 0; i < count; ++i) {
        const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
        // The points run counterclockwise from (3, 2). A count of 2 gives the two ends of a
        // diameter, which set() takes as an edge.
        points.push_back(b2Vec2(1.0f + 2.0f * std::cos(angle), 2.0f + 2.0f * std::sin(angle)));
    }
    return points;
}

void expectSamePolygon(const b2PolygonShape& actual, const b2PolygonShape& expected) {
    EXPECT_EQ(actual.vertexCount, expected.vertexCount);
    EXPECT_EQ(actual.vertices, expected.vertices);
    EXPECT_EQ(actual.normals, expected.normals);
    EXPECT_EQ(actual.tangents, expected.tangents);
    EXPECT_EQ(actual.centroid, expected.centroid);
}

// Few vertices live in the shape, more on the heap: each count, reached from a shape that held
// a different count, copied, assigned and cloned, gives the arrays a fresh shape gives, and a
// copy outlives its source.
TEST(PolygonShape, PointsSurviveEveryStorageChange) {
    // The order matters: the reused shape grows to 8 points, shrinks to 3, grows to 9 and shrinks
    // again.
    const int32 counts[] = {2, 3, 4, 5, 8, 3, 9, 4};
    b2PolygonShape reused;
    b2BlockAllocator allocator;
    for (int32 count : counts) {
        SCOPED_TRACE(count);
        const std::vector<b2Vec2> points = ring(count);
        b2PolygonShape fresh;
        fresh.set(points.data(), count);
        ASSERT_EQ(fresh.vertices.size(), count);
        // The fresh shape is checked against the input first, because it is the reference for the
        // comparisons that follow.
        for (int32 i = 0; i < count; ++i) EXPECT_EQ(fresh.vertices[i], points[i]);

        reused.set(points.data(), count);
        expectSamePolygon(reused, fresh);

        b2PolygonShape* source = new b2PolygonShape(fresh);
        // Assigning over a box that already has four vertices tests replacing arrays, not just
        // filling empty ones.
        b2PolygonShape assigned = unitBox();
        assigned = *source;
        b2Shape* clone = source->clone(&allocator);
        // The source goes before the comparisons, so a copy that still shared its arrays would be
        // reading freed memory.
        delete source;
        expectSamePolygon(assigned, fresh);
        expectSamePolygon(*static_cast<b2PolygonShape*>(clone), fresh);
        b2DestroyShape(clone, &allocator);
    }
}

TEST(Shapes, CloneCopiesIntoTheBlockAllocator) {
    b2BlockAllocator allocator;
    b2PolygonShape box;
    box.setAsOrientedBox(1.0f, 2.0f, b2Vec2(3.0f, 4.0f), 0.5f);
    b2Shape* copy = box.clone(&allocator);
    // The type has to be right before the downcast, which does no check of its own, so a mismatch
    // ends the test here.
    ASSERT_EQ(copy->type, b2Shape::e_polygon);
    const b2PolygonShape* poly = static_cast<const b2PolygonShape*>(copy);
    EXPECT_EQ(poly->vertexCount, 4);
    EXPECT_EQ(poly->vertices, box.vertices);
    EXPECT_EQ(poly->normals, box.normals);
    EXPECT_EQ(poly->centroid, box.centroid);
    EXPECT_EQ(poly->radius, box.radius);
    b2DestroyShape(copy, &allocator);

    const b2CircleShape c = circle(0.25f, b2Vec2(1.0f, 2.0f));
    b2Shape* cc = c.clone(&allocator);
    EXPECT_EQ(cc->type, b2Shape::e_circle);
    EXPECT_EQ(cc->radius, 0.25f);
    EXPECT_EQ(static_cast<b2CircleShape*>(cc)->p, b2Vec2(1.0f, 2.0f));
    b2DestroyShape(cc, &allocator);
}

}  // namespace
