// The host's shape-against-shape tests, the filter rule, ground outlines and the rounded quad.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "contact_fixture.h"
#include "physics/host/contact_listener.h"
#include "physics/host/entity_outlines.h"
#include "physics/host/sleep_upkeep.h"

namespace physhosttest {
namespace {

// Two units wide and centred on the origin, so each side lies 1 from the centre. The expected
// depths below rest on that.
const std::vector<ShapePoint> kSquare = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<ShapePoint> squareAt(float x, float y) {
    std::vector<ShapePoint> out;
    for (ShapePoint p : kSquare) out.push_back({p.x + x, p.y + y});
    return out;
}

// Depth is the radius minus the signed distance from the outline to the centre, so a gap gives a
// negative depth. With the centre inside the distance itself is negative: at y = 0.5 it is -0.5,
// and 0.25 + 0.5 gives 0.75.
TEST(ContactGeometry, CircleAgainstPolygon) {
    struct Case {
        const char* name;
        float cx, cy, r;
        std::vector<ShapePoint> points;
        bool touching;
        float depth, nx, ny;
    };
    // A small gap may still count as touching, but 0.03 is too much. Two points are treated as a
    // segment: from the side the distance is 2, giving 1.5 - 2 = -0.5, while past the end it is
    // 2.5 - 1 = 1.5, giving 0. Unusable input must come back as not touching with depth 0 and
    // normal (0, 1), never as NaN, which would fail the EXPECT_NEAR checks.
    const std::vector<Case> cases = {
        {"resting on top", 0, 2, 1, kSquare, true, 0.0f, 0, 1},
        {"centre inside", 0, 0.5f, 0.25f, kSquare, true, 0.75f, 0, 1},
        {"beyond the tolerance", 0, 2.03f, 1, kSquare, false, -0.03f, 0, 1},
        {"segment from the side", 2, 0, 1.5f, {{0, -1}, {0, 1}}, false, -0.5f, 1, 0},
        {"segment end", 0, 2.5f, 1.5f, {{0, -1}, {0, 1}}, true, 0.0f, 0, 1},
        {"segment too short", 0, 0, 5, {{0, 0}, {1e-7f, 0}}, false, 0, 0, 1},
        // Corners closer than 1e-5 give no usable edge, so nothing can be touched.
        {"no usable edge", 0, 0, 5, {{0, 0}, {1e-6f, 0}, {0, 1e-6f}}, false, 0, 0, 1},
        {"NaN centre", kNaN, 0, 1, kSquare, false, 0, 0, 1},
        {"infinite corner", 0, 0, 1, {{-1, -1}, {INFINITY, -1}, {1, 1}}, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const ShapeContact contact = circlePolygonContact(c.cx, c.cy, c.r, c.points);
        EXPECT_EQ(contact.touching != 0, c.touching) << c.name;
        EXPECT_NEAR(contact.depth, c.depth, 1e-5f) << c.name;
        EXPECT_NEAR(contact.normalX, c.nx, 1e-6f) << c.name;
        EXPECT_NEAR(contact.normalY, c.ny, 1e-6f) << c.name;
    }
    // The contact point lies where the circle meets the square's top side, at y = 1.
    const ShapeContact top = circlePolygonContact(0, 2, 1, kSquare);
    EXPECT_FLOAT_EQ(top.pointX, 0.0f);
    EXPECT_FLOAT_EQ(top.pointY, 1.0f);
}

TEST(ContactGeometry, PolygonAgainstPolygon) {
    // The first square ends at x = 1 and the second starts at 1.01, so the gap of 0.01 is within
    // the tolerance and the depth is -0.01. At 2.03 the gap is 0.03 and the pair no longer
    // touches.
    const ShapeContact near = polygonPolygonContact(kSquare, squareAt(2.01f, 0));
    EXPECT_TRUE(near.touching);
    EXPECT_NEAR(near.depth, -0.01f, 1e-5f);
    // From the second square toward the first.
    EXPECT_FLOAT_EQ(near.normalX, -1.0f);
    EXPECT_NEAR(near.normalY, 0.0f, 1e-6f);
    EXPECT_NEAR(near.extent, 1.0f, 1e-4f);
    EXPECT_FALSE(polygonPolygonContact(kSquare, squareAt(2.03f, 0)).touching);

    // The squares overlap by 2 in x but only from y = 0.5 to 1 in y. The axis of least overlap
    // wins, so the depth is 0.5 and the normal is vertical, pointing down from the second square
    // to the first.
    const ShapeContact deep = polygonPolygonContact(kSquare, squareAt(0, 1.5f));
    EXPECT_TRUE(deep.touching);
    EXPECT_NEAR(deep.depth, 0.5f, 1e-5f);
    EXPECT_NEAR(deep.normalY, -1.0f, 1e-6f);

    // These corners are too close together to give an edge, so no axis is ever tested and the
    // depth stays at its large starting value. Callers must look at touching before they use the
    // depth.
    const std::vector<ShapePoint> dot = {{0, 0}, {1e-7f, 0}, {0, 1e-7f}};
    const ShapeContact none = polygonPolygonContact(dot, dot);
    EXPECT_FALSE(none.touching);
    EXPECT_FLOAT_EQ(none.depth, 1e9f);
    EXPECT_FALSE(polygonPolygonContact(kSquare, {{kNaN, 0}, {1, 0}, {1, 1}}).touching);
}

// The minimum x comes from the loose point, the minimum y from the polygon's (0, 0), and both
// maxima from the circle, 5 + 1 = 6. Widening the polygon by its radius would pull the minima down
// to -3, and the NaN must not spoil the y range.
TEST(ContactGeometry, BoundsSkipNonNumbersAndWidenCirclesByTheirRadius) {
    ShapeRecord circle;
    circle.centreX = 5;
    circle.centreY = 5;
    circle.radius = 1;
    ShapeRecord poly;
    poly.radius = 3;  // a record with points is not widened by its radius
    poly.points = {{0, 0}, {2, kNaN}};
    const ShapeBounds b = boundsOfShapes({{-1, 1}}, {circle, poly});
    EXPECT_EQ(b.minX, -1.0f);
    EXPECT_EQ(b.minY, 0.0f);
    EXPECT_EQ(b.maxX, 6.0f);
    EXPECT_EQ(b.maxY, 6.0f);
}

TEST(ContactGeometry, RoundedQuadCutsEachCornerAlongItsEdges) {
    const std::vector<ShapePoint> quad = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<ShapePoint> out = curvedQuadOutline(quad, 0.0f, 10.0f, 0.0f);
    ASSERT_EQ(out.size(), 8u);
    // Each corner is replaced by two points, 0.2318 away from it on a side of length 1: first on
    // the edge that arrives at the corner, then on the edge that leaves it. The x offset of 10 is
    // added in the loop.
    const ShapePoint expected[8] = {{0, 0.2318f}, {0.2318f, 0}, {0.7682f, 0}, {1, 0.2318f},
                                    {1, 0.7682f}, {0.7682f, 1}, {0.2318f, 1}, {0, 0.7682f}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(out[i].x, expected[i].x + 10.0f, 1e-5f) << i;
        EXPECT_NEAR(out[i].y, expected[i].y, 1e-5f) << i;
    }
    // Only four corners make a quad; three give an empty outline instead of a partly rounded one.
    EXPECT_TRUE(curvedQuadOutline({{0, 0}, {1, 0}, {1, 1}}, 0, 0, 0).empty());
}

using FilterRule = ContactTest;

// Two equal integer groups decide alone, negative refusing and positive accepting. Otherwise each
// side's collideWith must share a bit with the other side's category, and both directions have to
// agree.
TEST_F(FilterRule, GroupsMasksLowBitsAndFloats) {
    struct Side {
        gmVariable group, category, collideWith;
    };
    auto i = [](int v) { return gmVariable::makeInt(v); };
    auto f = [](float v) { return gmVariable::makeFloat(v); };
    const gmVariable none;
    struct Case {
        const char* name;
        Side a, b;
        bool collides;
    };
    // Only the low 16 bits of the masks count: 65536 becomes 0 and shares nothing with 131071,
    // although the full numbers have a bit in common. The float 3.9 is cut to 3, which shares bit
    // 2 with the other mask, whereas rounding to 4 would refuse. In the last case the first side
    // accepts category 1, but the second side's mask of 1 refuses category 2.
    const std::vector<Case> cases = {
        {"defaults", {none, none, none}, {none, none, none}, true},
        {"same negative group beats masks", {i(-3), none, none}, {i(-3), none, none}, false},
        {"same positive group beats masks", {i(4), i(2), i(2)}, {i(4), i(1), i(1)}, true},
        {"different groups fall to masks", {i(4), i(2), i(2)}, {i(5), i(1), i(1)}, false},
        {"a float group is no group", {f(-3.0f), none, none}, {f(-3.0f), none, none}, true},
        {"category 65536 counts as 0", {none, i(65536), none}, {none, none, i(131071)}, false},
        {"category 3.9 counts as 3", {none, f(3.9f), none}, {none, none, i(2)}, true},
        {"collideWith 65536 counts as 0", {none, none, i(65536)}, {none, none, none}, false},
        {"one side's mask refuses", {none, i(2), i(1)}, {none, i(1), i(1)}, false},
    };
    for (const Case& c : cases) {
        gmTableObject* shapeA = newTable();
        gmTableObject* shapeB = newTable();
        // Storing null in a GameMonkey table leaves the key absent, so a none entry tests the
        // default for a missing field.
        auto fill = [&](gmTableObject* shape, const Side& side) {
            shape->setByString(&machine, "collisionGroup", side.group);
            shape->setByString(&machine, "category", side.category);
            shape->setByString(&machine, "collideWith", side.collideWith);
        };
        fill(shapeA, c.a);
        fill(shapeB, c.b);
        // With null bodies the values can come only from the shapes.
        EXPECT_EQ(shapesMayCollide(&machine, nullptr, shapeA, nullptr, shapeB), c.collides) << c.name;
    }
    // A shape's own value wins over its body's; the group of a present shape ignores the body.
    gmTableObject* body = newTable();
    gmTableObject* shape = newTable();
    setInt(body, "collisionGroup", -1);
    setInt(body, "category", 2);
    setInt(shape, "category", 1);
    // The body's group of -1 would refuse the pair if it were used. It is ignored while the shapes
    // are present, even though they have no group of their own, and applies once the shapes are
    // null.
    EXPECT_TRUE(shapesMayCollide(&machine, body, shape, body, shape));
    EXPECT_FALSE(shapesMayCollide(&machine, body, nullptr, body, nullptr));
}

// An outline is chosen by the entity's _hostProc string and built from numbers in its
// configureData table, so these tests need no body for a ground.
struct Outlines : ContactTest {
    // Makes the entity a single-circle ground at (x, y); its configuration table is returned.
    gmTableObject* circleGround(gmTableObject* a_entity, float a_x, float a_y, float a_radius) {
        setString(a_entity, "_hostProc", "Level_SingleCircleGround");
        gmTableObject* config = newTable();
        setRef(a_entity, "configureData", config);
        setNum(config, "posX", a_x);
        setNum(config, "posY", a_y);
        setNum(config, "radius", a_radius);
        return config;
    }
};

TEST_F(Outlines, BuildersByKind) {
    // The configuration starts empty and each case fills in just the fields its kind reads.
    // Lookups below return references, and each one is read before the next lookup is made.
    auto ground = [&](const char* proc) {
        gmTableObject* e = entity(proc);
        setString(e, "_hostProc", proc);
        gmTableObject* config = newTable();
        setRef(e, "configureData", config);
        return std::pair{e, config};
    };
    auto [circleGround, circleConfig] = ground("Level_SingleCircleGround");
    setNum(circleConfig, "posX", 10);
    setNum(circleConfig, "posY", 0);
    setNum(circleConfig, "editStretchValue", 2);
    // There is no radius field, so editStretchValue serves as the radius. The first of the 64
    // points lies straight to the right of the centre, 10 + 2 = 12, and the left bound is 10 - 2 =
    // 8.
    const EntityOutline& circle = cachedEntityOutline(&machine, circleGround);
    ASSERT_TRUE(circle.valid);
    ASSERT_EQ(circle.points.size(), 64u);
    EXPECT_FLOAT_EQ(circle.points[0].x, 12.0f);
    EXPECT_FLOAT_EQ(circle.points[0].y, 0.0f);
    EXPECT_FLOAT_EQ(circle.minX, 8.0f);

    // A changed configureData field gives a fresh outline.
    setNum(circleConfig, "editStretchValue", 1);
    EXPECT_FLOAT_EQ(cachedEntityOutline(&machine, circleGround).points[0].x, 11.0f);
    // Without a radius it falls through to the corners; only two of them are no outline, yet stay.
    circleConfig->setByString(&machine, "editStretchValue", gmVariable());
    setNum(circleGround, "ax", 1);
    setNum(circleGround, "ay", 1);
    setNum(circleConfig, "bx", 2);
    setNum(circleConfig, "by", 2);
    const EntityOutline& two = cachedEntityOutline(&machine, circleGround);
    EXPECT_FALSE(two.valid);
    ASSERT_EQ(two.points.size(), 2u);
    EXPECT_FLOAT_EQ(two.points[1].x, 2.0f);
    // The pair is read whole from one place: ax on the entity with ay missing there reads both from
    // configureData.
    setNum(circleConfig, "cx", 0);
    setNum(circleConfig, "cy", 2);
    // The third corner turns the same entity's outline valid, so the earlier invalid result must
    // not be served again.
    const EntityOutline& three = cachedEntityOutline(&machine, circleGround);
    EXPECT_TRUE(three.valid);
    ASSERT_EQ(three.points.size(), 3u);
    EXPECT_FLOAT_EQ(three.points[0].x, 11.0f);

    // The triangle's corners are relative to its position: bx 1 plus posX 1 gives 2.
    auto [triangle, triangleConfig] = ground("Level_TriangleGround");
    setNum(triangleConfig, "posX", 1);
    setNum(triangleConfig, "posY", 1);
    for (auto [key, value] :
         {std::pair{"ax", 0.0f}, {"ay", 0.0f}, {"bx", 1.0f}, {"by", 0.0f}, {"cx", 0.0f}, {"cy", 1.0f}})
        setNum(triangleConfig, key, value);
    const EntityOutline& tri = cachedEntityOutline(&machine, triangle);
    EXPECT_TRUE(tri.valid);
    ASSERT_EQ(tri.points.size(), 3u);
    EXPECT_FLOAT_EQ(tri.points[1].x, 2.0f);

    // The main outline has two points for each rounded corner, eight in all, while extraPoints
    // holds four. A width of 4 around x = 0 reaches 2 on the right.
    auto [resize, resizeConfig] = ground("Level_GroundResizeNoRotate");
    setNum(resizeConfig, "posX", 0);
    setNum(resizeConfig, "posY", 0);
    setNum(resizeConfig, "w", 4);
    setNum(resizeConfig, "h", 2);
    const EntityOutline& quad = cachedEntityOutline(&machine, resize);
    EXPECT_TRUE(quad.valid);
    EXPECT_EQ(quad.points.size(), 8u);
    ASSERT_EQ(quad.extraPoints.size(), 4u);
    EXPECT_FLOAT_EQ(quad.extraPoints[2].x, 2.0f);

    // These have the position and radius that would make a valid circle ground, so only the
    // _hostProc string can be what refuses them.
    for (const char* refused :
         {"Level_GroundWallpaper", "Trundel_EntityPacks_CurvedGround", "Level_GroundProcess", "Level_Tree"}) {
        auto [e, config] = ground(refused);
        setNum(config, "posX", 0);
        setNum(config, "posY", 0);
        setNum(config, "radius", 1);
        EXPECT_FALSE(cachedEntityOutline(&machine, e).valid) << refused;
    }
}

// The configuration is left empty, so the outline can come only from the body's shapes. The sensor
// does not count, which leaves the box as the one solid shape, and its first corner is at 5 - 1 =
// 4.
TEST_F(Outlines, SolidBodyOutlineNeedsExactlyOneSolidShape) {
    gmTableObject* e = entity("wall");
    setString(e, "_hostProc", "Level_Wall");
    gmTableObject* config = newTable();
    setRef(e, "configureData", config);
    gmTableObject* b = body(e, 5, 0, 0);
    box(b, 2, 2);
    gmTableObject* sensor = circle(b, 1);
    setInt(sensor, "sensor", 1);
    const EntityOutline& one = cachedEntityOutline(&machine, e);
    ASSERT_TRUE(one.valid);
    ASSERT_EQ(one.points.size(), 4u);
    EXPECT_FLOAT_EQ(one.points[0].x, 4.0f);
    // A shape of category 1024 is not counted as solid either, so the outline stays valid.
    setInt(circle(b, 1), "category", 1024);
    EXPECT_TRUE(cachedEntityOutline(&machine, e).valid);
    // The second plain box makes two solid shapes. The outline has to turn invalid although it was
    // valid a moment ago, so added shapes must be noticed.
    box(b, 1, 1);
    EXPECT_FALSE(cachedEntityOutline(&machine, e).valid);
}

TEST_F(Outlines, TheCacheFilesOutlinesAndMemoisesGatheredBodies) {
    gmTableObject* ground = entity("ground");
    circleGround(ground, 100, 0, 3);
    gmTableObject* rock = entity("rock");
    gmTableObject* rockBody = body(rock, -50, 0, 0);
    circle(rockBody, 1);
    setInt(circle(rockBody, 2), "sensor", 1);

    PhysicsEntityCache& cache = host.cache();
    std::vector<std::int32_t> hits;
    // The ground has no body and can be found only through its outline. The rectangle surrounds
    // the circle's rightmost point, 100 + 3 = 103, far from the rock, so the single hit is the
    // first entity, index 0.
    ASSERT_TRUE(cache.queryRect(&machine, {102.5f, -0.5f, 103.5f, 0.5f}, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], 0);

    const EntityBodiesView* groundView = cache.bodiesView(&machine, ground);
    ASSERT_NE(groundView, nullptr);
    EXPECT_EQ(groundView->ground, 1);
    EXPECT_EQ(groundView->gathered, 1);
    EXPECT_EQ(groundView->points.size(), 64u);
    EXPECT_FLOAT_EQ(groundView->maxX, 103.0f);
    // The rock has no outline and is gathered from its bodies. Its left bound is -50 - 1 = -51;
    // counting the sensor of radius 2 would have given -52.
    const EntityBodiesView* rockView = cache.bodiesView(&machine, rock);
    ASSERT_NE(rockView, nullptr);
    EXPECT_EQ(rockView->ground, 0);
    EXPECT_EQ(rockView->fromBodies, 1);
    ASSERT_EQ(rockView->shapes.size(), 1u);  // the sensor is left out
    EXPECT_FLOAT_EQ(rockView->minX, -51.0f);
    // Switched off and without an outline, nothing is gathered.
    gmTableObject* off = entity("off");
    circle(body(off, 0, 0, 0), 1);
    setInt(off, "_hostEnabled", 0);
    EXPECT_EQ(cache.bodiesView(&machine, off), nullptr);
}

TEST_F(Outlines, ACollectedEntityLeavesTheMemo) {
    {
        // The table is made with newTable() and not entity(), so it is in no entity list. It needs
        // the guard while the outline is built, and can be collected once the block ends.
        gmCollectionGuard hold(&machine);
        gmTableObject* e = newTable();
        circleGround(e, 0, 0, 1);
        ASSERT_TRUE(cachedEntityOutline(&machine, e).valid);
    }
    // Leaving the block does not drop the entry; only the collection below may do that.
    ASSERT_EQ(host.outlines().size(), 1u);
    // Nothing holds the ground now: its entry must go before its storage does.
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_EQ(host.outlines().size(), 0u);
}

// A caller that remembers finding a table read by no outline is passed over only until an outline
// reads tables again: then the table is looked up, and the outline that read it goes.
TEST_F(Outlines, AReportRememberedAsUnreadHoldsOnlyUntilAnOutlineReads) {
    OutlineMemo& memo = host.outlines();
    gmTableObject* e = newTable();
    gmTableObject* config = circleGround(e, 0, 0, 1);
    // The caller owns this mark and passes it to both calls. mayHaveReaders() tells whether a
    // report is needed at all, and noteTableReported() does the lookup and updates the mark when
    // the table has no reader. Starting from 0, the first answer is yes even with an empty memo.
    std::uint64_t checked = 0;
    EXPECT_TRUE(memo.mayHaveReaders(checked));
    memo.noteTableReported(config, checked);
    EXPECT_FALSE(memo.mayHaveReaders(checked));
    // Building the outline reads config, which makes the remembered mark out of date, so the next
    // question is answered yes again.
    ASSERT_TRUE(cachedEntityOutline(&machine, e).valid);
    ASSERT_EQ(memo.size(), 1u);
    EXPECT_TRUE(memo.mayHaveReaders(checked));
    // This report finds the outline that read config and removes it, which leaves the memo empty.
    memo.noteTableReported(config, checked);
    EXPECT_EQ(memo.size(), 0u);
    // Still read when the entry went: the next report looks again, and only then is it remembered.
    EXPECT_TRUE(memo.mayHaveReaders(checked));
    memo.noteTableReported(config, checked);
    EXPECT_FALSE(memo.mayHaveReaders(checked));
}

}  // namespace
}  // namespace physhosttest
