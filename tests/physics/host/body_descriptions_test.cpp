// Fixture descriptions made from shape records: ids, kinds, winding, materials and filters.
#include <vector>

#include "physics/host/body_descriptions.h"
#include "physics/host/body_model.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

class BodyDescriptionsTest : public PhysicsHostTest {
protected:
    gmTableObject* body() {
        gmTableObject* b = newScriptBody(&machine);
        setGlobal("b", gmVariable(b));
        return b;
    }
    // A shape record as collectBodyShapes makes it, with the shape table the test fills.
    ShapeRecord record(gmTableObject* b, gmTableObject* shape, std::vector<ShapePoint> points = {}) {
        ShapeRecord r;
        r.body = b;
        r.shape = shape;
        r.radius = points.empty() ? 0.5f : 0.0f;
        r.points = std::move(points);
        return r;
    }
    FixtureDescription describe(const ShapeRecord& r) {
        FixtureDescription out;
        readFixtureSettings(&machine, out, r, 9, false);
        return out;
    }
};

TEST_F(BodyDescriptionsTest, KindsAndWinding) {
    gmTableObject* b = body();
    const std::vector<ShapePoint> clockwise = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const std::vector<FixtureVertex> counter = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};

    gmTableObject* boxed = newTable();
    setInt(boxed, "box", 1);
    setNum(boxed, "w", 4.0f);
    setNum(boxed, "h", 2.0f);
    setRef(boxed, "poly", newTable());
    FixtureDescription box = describe(record(b, boxed, clockwise));
    EXPECT_EQ(box.kind, FIXTURE_BOX);
    EXPECT_EQ(box.halfWidth, 2.0f);
    EXPECT_EQ(box.halfHeight, 1.0f);
    EXPECT_TRUE(box.vertices.empty());

    gmTableObject* edge = newTable();
    setRef(edge, "poly", newTable());
    setInt(edge, "edge", 1);
    FixtureDescription edgeFixture = describe(record(b, edge, {{0, 0}, {3, 0}}));
    EXPECT_EQ(edgeFixture.kind, FIXTURE_EDGE);

    // Polygons and outlines both reach the build counter-clockwise.
    gmTableObject* polygon = newTable();
    setRef(polygon, "poly", newTable());
    FixtureDescription polygonFixture = describe(record(b, polygon, clockwise));
    EXPECT_EQ(polygonFixture.kind, FIXTURE_POLYGON);
    EXPECT_EQ(polygonFixture.vertices, counter);
    FixtureDescription outline = describe(record(b, nullptr, clockwise));
    EXPECT_EQ(outline.kind, FIXTURE_OUTLINE);
    EXPECT_EQ(outline.vertices, counter);
    EXPECT_EQ(outline.fixtureId, 9u);
}

TEST_F(BodyDescriptionsTest, MaterialsAndFilters) {
    gmTableObject* b = body();
    gmTableObject* shape = newTable();
    setNum(b, "friction", 0.6f);
    setNum(b, "frictionForPlayer", 0.9f);  // only a shape's counts
    setNum(shape, "restitution", 0.25f);
    setNum(shape, "collisionGroup", 3.0f);  // only an int counts
    setInt(b, "category", 4);
    setNum(shape, "collideWith", 65536.0f + 6.0f);
    FixtureDescription fixture = describe(record(b, shape));
    EXPECT_EQ(fixture.friction, 0.6f);
    EXPECT_EQ(fixture.frictionForPlayer, 0.3f);
    EXPECT_EQ(fixture.restitution, 0.25f);
    EXPECT_EQ(fixture.collisionGroup, 0);
    EXPECT_EQ(fixture.category, 4);
    EXPECT_EQ(fixture.collideWith, 6);
    setInt(shape, "collisionGroup", -2);
    EXPECT_EQ(describe(record(b, shape)).collisionGroup, -2);
    setInt(b, "collidable", 0);
    fixture = describe(record(b, shape));
    EXPECT_EQ(fixture.category, 0);
    EXPECT_EQ(fixture.collideWith, 0);
    EXPECT_EQ(fixture.collisionGroup, 0);
}

}  // namespace
}  // namespace physhosttest
