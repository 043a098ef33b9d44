// Shape records, sizes, centres, density mass, inverse inertia and ray bounds of body tables.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "physics/host/body_model.h"
#include "physics/host/shape_geometry.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

constexpr float kPi = 3.14159265f;

// The builders write plain table members, so a test can add, mistype or leave out a member
// afterwards and the host code reads it at its next call.
class ShapeGeometryTest : public PhysicsHostTest {
protected:
    // A body kept alive as a global, with the shape list it will hold.
    gmTableObject* body(float x = 0.0f, float y = 0.0f, float ang = 0.0f) {
        gmTableObject* b = newScriptBody(&machine);
        // Each body gets its own global, body0, body1 and so on, so a later body does not replace
        // an earlier one and leave it open to collection.
        setGlobal(("body" + std::to_string(m_bodies++)).c_str(), gmVariable(b));
        setNum(b, "x", x);
        setNum(b, "y", y);
        setNum(b, "ang", ang);
        return b;
    }
    // The shape list is made with the first shape, so a body from body() without any shape call
    // keeps whatever newScriptBody gave it.
    gmTableObject* addShape(gmTableObject* b) {
        gmTableObject* shapes = get(b, "_hostShapes").getTableObject();
        if (!shapes) {
            shapes = newTable();
            setRef(b, "_hostShapes", shapes);
        }
        gmTableObject* shape = newTable();
        // The current count is the next free index: the first shape goes to 0, the second to 1.
        // This holds while the list has no holes and no other keys.
        shapes->set(&machine, shapes->count(), gmVariable(shape));
        setRef(shape, "_hostBody", b);
        return shape;
    }
    gmTableObject* circle(gmTableObject* b, float r, float x = 0.0f, float y = 0.0f) {
        gmTableObject* s = addShape(b);
        setNum(s, "r", r);
        setNum(s, "x", x);
        setNum(s, "y", y);
        return s;
    }
    // w and h are full sizes and rot is added to the body's own angle. x and y stay unset, which
    // puts the box on the body's origin until a test sets them.
    gmTableObject* box(gmTableObject* b, float w, float h, float rot = 0.0f) {
        gmTableObject* s = addShape(b);
        setInt(s, "box", 1);
        setNum(s, "w", w);
        setNum(s, "h", h);
        setNum(s, "rot", rot);
        return s;
    }
    // Vertices keep the order they are given in, so the caller chooses the winding.
    gmTableObject* polygon(gmTableObject* b, const std::vector<ShapePoint>& points) {
        gmTableObject* s = addShape(b);
        gmTableObject* poly = newTable();
        for (const ShapePoint& p : points) {
            gmTableObject* v = newTable();
            setNum(v, "x", p.x);
            setNum(v, "y", p.y);
            poly->set(&machine, poly->count(), gmVariable(v));
        }
        setRef(s, "poly", poly);
        return s;
    }
    int m_bodies = 0;
};

TEST_F(ShapeGeometryTest, FreshBodyHoldsItsFiveFieldsAndTheBodyMethods) {
    // Made without body(), which also writes ang and would raise the member count checked below.
    gmTableObject* b = newScriptBody(&machine);
    setGlobal("b", gmVariable(b));
    EXPECT_TRUE(get(b, "x").isFloat() && get(b, "y").isFloat() && get(b, "mass").isFloat());
    EXPECT_EQ(num(b, "x") + num(b, "y") + num(b, "mass"), 0.0f);
    EXPECT_TRUE(get(b, "_hostDensityMass").isInt());
    EXPECT_EQ(get(b, "_hostDensityMass").getInt(), 1);
    EXPECT_EQ(num(b, "maxRotateSpeed"), 9999999.0f);
    // The five are x, y, mass, _hostDensityMass and maxRotateSpeed; the rest are methods. Adding
    // or removing a body method means changing 82 here.
    EXPECT_EQ(b->count(), 5 + 82);
    EXPECT_TRUE(get(b, "getAngularVel").isFunction());
    // Two names may share one function object. The getPos and setPos check below shows that such
    // equality is not simply true of every pair.
    EXPECT_EQ(get(b, "getAngularVel").getFunctionObject(), get(b, "getRotateVel").getFunctionObject());
    EXPECT_EQ(get(b, "getPosVec").getFunctionObject(), get(b, "getPos").getFunctionObject());
    EXPECT_NE(get(b, "getPos").getFunctionObject(), get(b, "setPos").getFunctionObject());
    EXPECT_EQ(bodyInverseInertia(&machine, b, true), 0.0f);  // mass 0: static
}

TEST_F(ShapeGeometryTest, InverseInertiaSpreadsTheMassOverTheShapes) {
    struct Case {
        const char* name;
        float mass;
        int densityMass;
        int rotationResponse;  // -1: missing
        bool square;
        bool sensor;
        float expected;
    };
    // The disc has inertia m r² / 2 = 2 · 0.25 / 2 = 0.25, so its inverse is 4. The unit square
    // has m (w² + h²) / 12 = 3 · 2 / 12 = 0.5, so its inverse is 2.
    const Case cases[] = {
        {"circle r 0.5, mass 2", 2.0f, 0, -1, false, false, 2.0f / (2.0f * 0.25f)},
        {"unit square, mass 3", 3.0f, 0, -1, true, false, 6.0f / 3.0f},
        {"density mass without inertia", 2.0f, 1, -1, false, false, 0.0f},
        {"sensors only", 2.0f, 0, -1, false, true, 0.0f},
        {"no rotation", 2.0f, 0, 0, false, false, 0.0f},
        {"no mass", 0.0f, 0, -1, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        // The body stands away from the world origin, so an inertia taken about that origin would
        // differ in the world-frame check.
        gmTableObject* b = body(5.0f, 7.0f);
        setNum(b, "mass", c.mass);
        // A fresh body starts with _hostDensityMass 1, and with no stored inertia that gives 0, so
        // the other rows have to write 0 here.
        setInt(b, "_hostDensityMass", c.densityMass);
        // A missing rotationResponse leaves the body free to turn, while a stored 0 stops it; the
        // two must not be read alike.
        if (c.rotationResponse >= 0) setInt(b, "rotationResponse", c.rotationResponse);
        gmTableObject* s = c.square ? box(b, 1.0f, 1.0f) : circle(b, 0.5f);
        if (c.sensor) setInt(s, "sensor", 1);
        EXPECT_NEAR(bodyInverseInertia(&machine, b, true), c.expected, 1e-5f) << c.name;
        // About the body position in world coordinates the answer is the same.
        EXPECT_NEAR(bodyInverseInertia(&machine, b, false), c.expected, 1e-5f) << c.name;
    }
}

TEST_F(ShapeGeometryTest, RecordsTurnWithTheBodyAndDropSilentSensors) {
    gmTableObject* b = body(10.0f, 5.0f, kPi / 2.0f);
    // A quarter turn takes the offset (1, 0) to (0, 1), and the body at (10, 5) then puts the
    // centre at (10, 6).
    circle(b, 0.5f, 1.0f, 0.0f);
    gmTableObject* silent = box(b, 1.0f, 1.0f);
    setInt(silent, "sensor", 1);
    setInt(silent, "category", 0);
    setInt(silent, "collideWith", 0);
    std::vector<ShapeRecord> records;
    // The first flag asks for sensors that have neither category nor mask, the second for the
    // body's own frame instead of the world.
    collectBodyShapes(&machine, b, records, false, false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NEAR(records[0].centreX, 10.0f, 1e-5f);
    EXPECT_NEAR(records[0].centreY, 6.0f, 1e-5f);
    EXPECT_EQ(records[0].radius, 0.5f);
    records.clear();
    collectBodyShapes(&machine, b, records, true, false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].sensor, 1);
    EXPECT_EQ(records[1].points.size(), 4u);
    // With category 1 the sensor takes part.
    setInt(silent, "category", 1);
    records.clear();
    collectBodyShapes(&machine, b, records, false, false);
    EXPECT_EQ(records.size(), 2u);
    // Retiring hides the shapes from the records even when silent sensors are asked for, yet
    // collectShapeEntries still lists both.
    setInt(b, "_hostRetired", 1);
    records.clear();
    collectBodyShapes(&machine, b, records, true, false);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(collectShapeEntries(&machine, b).size(), 2u);
}

// The reach search keeps shapes unplaced and places them at each new pose: that must give the
// very bits a fresh read in either frame gives.
TEST_F(ShapeGeometryTest, UnplacedRecordsPlacedAtAPoseAreThatFramesRecords) {
    // These angles and offsets have no exact binary form, so doing the same sums in another order
    // could change the last bits, which the exact comparisons below would show.
    gmTableObject* b = body(3.25f, -2.5f, 0.7f);
    circle(b, 0.4f, 0.3f, -0.1f);
    box(b, 1.2f, 0.6f, 0.35f);
    polygon(b, {{0.0f, 0.0f}, {1.0f, 0.1f}, {0.2f, 0.9f}});
    std::vector<ShapeRecord> unplaced;
    size_t used = 0;
    MemoHint hint;
    // The number of records to use comes back in used, and the loops below run to it rather than
    // to the size of the vector.
    collectUnplacedShapesInto(host.world().reads, &machine, b, hint, unplaced, used, true);
    ASSERT_EQ(used, 3u);
    // The box keeps its own 0.35 and the circle its own offset 0.3: the body's angle 0.7 and
    // position are not yet mixed in.
    EXPECT_EQ(unplaced[1].angle, 0.35f);
    EXPECT_EQ(unplaced[0].centreX, 0.3f);
    // shapePoseOf takes the angle first, then x and y. The local frame is the pose that neither
    // turns nor moves.
    const struct {
        const char* name;
        bool localFrame;
        ShapePose pose;
    } cases[] = {
        {"world", false, shapePoseOf(0.7f, 3.25f, -2.5f)},
        {"local", true, shapePoseOf(0.0f, 0.0f, 0.0f)},
    };
    for (const auto& c : cases) {
        std::vector<ShapeRecord> read;
        collectBodyShapes(&machine, b, read, true, c.localFrame);
        ASSERT_EQ(read.size(), used) << c.name;
        for (size_t k = 0; k < used; ++k) {
            // Placing changes the record itself, so a copy is placed and the unplaced one stays
            // good for the next pose.
            ShapeRecord placed = unplaced[k];
            placeShapeRecord(placed, c.pose);
            EXPECT_EQ(placed.centreX, read[k].centreX) << c.name << k;
            EXPECT_EQ(placed.centreY, read[k].centreY) << c.name << k;
            EXPECT_EQ(placed.angle, read[k].angle) << c.name << k;
            EXPECT_EQ(placed.radius, read[k].radius) << c.name << k;
            // The loop below indexes both vectors with one counter, so a difference in size has to
            // end the test here.
            ASSERT_EQ(placed.points.size(), read[k].points.size()) << c.name << k;
            for (size_t v = 0; v < placed.points.size(); ++v) {
                EXPECT_EQ(placed.points[v].x, read[k].points[v].x) << c.name << k << v;
                EXPECT_EQ(placed.points[v].y, read[k].points[v].y) << c.name << k << v;
            }
        }
    }
}

// A shape turned on its body turns by both angles; one not turned turns with the body alone.
TEST_F(ShapeGeometryTest, PlacedBoxesTurnByTheBodysAngleAndTheirOwn) {
    // With -2 and 2 the angles cancel: the box stands unturned in the world, but its centre is
    // still carried round the body by -2 radians.
    const struct {
        float ang, rot;
    } cases[] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, -0.0f}, {0.9f, 0.0f},
                 {0.9f, 0.4f}, {-2.0f, 2.0f}, {0.0f, 1.3f}};
    for (const auto& c : cases) {
        gmTableObject* b = body(4.0f, -1.0f, c.ang);
        gmTableObject* shape = box(b, 2.0f, 1.0f, c.rot);
        // Off the origin, the centre shows the body's angle alone while the corners show the sum
        // of both angles.
        setNum(shape, "x", 0.5f);
        std::vector<ShapeRecord> records;
        collectBodyShapes(&machine, b, records, true, false);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].points.size(), 4u);
        // The expected corners are worked out in double, apart from the host's float arithmetic;
        // the tolerance of 1e-5 takes up the rounding between them.
        const double ang = c.ang, turn = static_cast<double>(c.ang) + c.rot;
        const double cx = 4.0 + 0.5 * std::cos(ang), cy = -1.0 + 0.5 * std::sin(ang);
        for (const auto& [hx, hy] : {std::pair{1.0, 0.5}, {-1.0, 0.5}, {-1.0, -0.5}, {1.0, -0.5}}) {
            const double x = cx + hx * std::cos(turn) - hy * std::sin(turn);
            const double y = cy + hx * std::sin(turn) + hy * std::cos(turn);
            // Any point of the record may match, so the test does not fix which corner comes first
            // or the winding.
            const bool placed = std::any_of(
                records[0].points.begin(), records[0].points.end(),
                [&](const ShapePoint& p) { return std::fabs(p.x - x) < 1e-5 && std::fabs(p.y - y) < 1e-5; });
            EXPECT_TRUE(placed) << c.ang << " " << c.rot << ": no corner at " << x << ", " << y;
        }
    }
}

TEST_F(ShapeGeometryTest, SizesAndCentresOfSingleShapes) {
    gmTableObject* b = body();
    gmTableObject* turned = box(b, 2.0f, 1.0f, kPi / 2.0f);
    float w, h;
    // The size is that of the upright bounds in the body's frame, so a quarter turn swaps 2 by 1
    // into 1 by 2.
    shapeLocalSize(&machine, turned, &w, &h);
    EXPECT_NEAR(w, 1.0f, 1e-5f);
    EXPECT_NEAR(h, 2.0f, 1e-5f);
    // A box's extent here is its full longer side, 2, while a circle's is its radius, 0.75, and
    // not its diameter.
    EXPECT_NEAR(shapeExtent(&machine, turned), 2.0f, 1e-5f);
    EXPECT_EQ(shapeExtent(&machine, circle(b, 0.75f)), 0.75f);

    // Both windings of one triangle share its centre.
    const std::vector<ShapePoint> ccw = {{0, 0}, {3, 0}, {0, 3}};
    // The signed area is 4.5 for the first ring and -4.5 for this one, and the centre must not
    // depend on that sign.
    const std::vector<ShapePoint> cw = {{0, 0}, {0, 3}, {3, 0}};
    for (const auto* ring : {&ccw, &cw}) {
        gmTableObject* tri = polygon(b, *ring);
        // The triangle's own centre is (1, 1); the shape's x adds 10, and its missing y adds
        // nothing.
        setNum(tri, "x", 10.0f);
        float cx, cy;
        shapeLocalCentroid(&machine, tri, &cx, &cy);
        EXPECT_NEAR(cx, 11.0f, 1e-5f);
        EXPECT_NEAR(cy, 1.0f, 1e-5f);
    }
    float ex, ey;
    // Two points enclose no area to weight by, so the centre is their mean: (1 + 3) / 2 = 2 and (1
    // + 5) / 2 = 3, both exact in float.
    shapeLocalCentroid(&machine, polygon(b, {{1, 1}, {3, 5}}), &ex, &ey);
    EXPECT_EQ(ex, 2.0f);
    EXPECT_EQ(ey, 3.0f);
}

TEST_F(ShapeGeometryTest, MassFromDensityForCirclesAndRingsOfEitherWinding) {
    gmTableObject* centred = body();
    setNum(circle(centred, 1.0f), "_hostDensity", 1.0f);
    // The results are written to the body's members. A disc of radius 1 and density 1 has mass π
    // and inertia π · 1² / 2.
    computeBodyMassFromDensity(&machine, centred);
    EXPECT_NEAR(num(centred, "mass"), kPi, 1e-5f);
    EXPECT_NEAR(num(centred, "_hostMassInertia"), kPi / 2.0f, 1e-5f);
    EXPECT_EQ(num(centred, "_hostMassCenterX"), 0.0f);

    gmTableObject* offset = body();
    setNum(circle(offset, 1.0f, 2.0f, 0.0f), "_hostDensity", 1.0f);
    computeBodyMassFromDensity(&machine, offset);
    EXPECT_NEAR(num(offset, "_hostMassCenterX"), 2.0f, 1e-5f);
    // The inertia is about the centre of mass. About the body's origin it would be π / 2 + π · 2²,
    // roughly 14.1.
    EXPECT_NEAR(num(offset, "_hostMassInertia"), kPi / 2.0f, 1e-4f);

    gmTableObject* clockwise = body();
    // Clockwise, this ring has signed area -4, yet the mass must come out as 4.
    setNum(polygon(clockwise, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}), "_hostDensity", 1.0f);
    computeBodyMassFromDensity(&machine, clockwise);
    EXPECT_NEAR(num(clockwise, "mass"), 4.0f, 1e-5f);
    EXPECT_NEAR(num(clockwise, "_hostMassCenterX"), 1.0f, 1e-5f);
    EXPECT_NEAR(num(clockwise, "_hostMassCenterY"), 1.0f, 1e-5f);
    EXPECT_NEAR(num(clockwise, "_hostMassInertia"), 4.0f * 8.0f / 12.0f, 1e-4f);
}

TEST_F(ShapeGeometryTest, RayBoundsRejectSegmentsThatMissTheShapes) {
    gmTableObject* b = body(10.0f, 0.0f, kPi / 2.0f);
    box(b, 2.0f, 1.0f);  // in the world: x 9.5..10.5, y -1..1
    computeBodyRayBounds(&machine, b);
    ASSERT_TRUE(get(b, "_hostRayMinX").isFloat());
    // The bounds are kept in the body's frame, where the box still spans x -1..1 and y -0.5..0.5,
    // although it stands turned in the world.
    EXPECT_NEAR(num(b, "_hostRayMinX"), -1.0f, 1e-5f);
    EXPECT_NEAR(num(b, "_hostRayMaxY"), 0.5f, 1e-5f);
    struct Case {
        float segment[4];
        bool overlaps;
    };
    // The near side is at x = 9.5. Ending 0.01 before it still counts as an overlap, ending 0.1
    // before it does not.
    const Case cases[] = {
        {{0, 0, 20, 0}, true},                                     // straight through
        {{0, 5, 20, 5}, false},                                    // above
        {{10, -5, 10, 5}, true},                                   // vertical through
        {{10.6f, -5, 10.6f, 5}, false}, {{0, 0, 9.4f, 0}, false},  // stops short
        {{0, 0, 9.49f, 0}, true},                                  // within the tolerance
    };
    for (const Case& c : cases) EXPECT_EQ(bodyRayBoundsOverlap(&machine, b, c.segment), c.overlaps);
    setInt(b, "_hostRetired", 1);
    // For a retired body the stored bounds are removed, and without bounds no segment can be ruled
    // out, so the one refused above now passes.
    computeBodyRayBounds(&machine, b);
    EXPECT_TRUE(get(b, "_hostRayMinX").isNull());
    EXPECT_TRUE(bodyRayBoundsOverlap(&machine, b, cases[1].segment));
}

TEST_F(ShapeGeometryTest, PhysicsDataRadiusCentresEachBodyOnItsPosition) {
    gmTableObject* physics = physicsOf(addEntity());
    gmTableObject* bodies = host.physicsDataBodies(&machine, physics);
    // A second call must give the same list; bodies stored in a fresh one each time would be lost
    // to physicsDataBounds.
    EXPECT_EQ(bodies, host.physicsDataBodies(&machine, physics));
    gmTableObject* lone = body(3.0f, 4.0f);
    bodies->set(&machine, 0, gmVariable(lone));
    // A body without shapes counts for nothing, even though it stands 5 from the origin.
    EXPECT_EQ(physicsDataBounds(&machine, physics), 0.0f);
    box(lone, 2.0f, 6.0f);
    // The result is half the longer side, 6 / 2 = 3: the position (3, 4) does not enter, nor does
    // the corner distance √10.
    EXPECT_NEAR(physicsDataBounds(&machine, physics), 3.0f, 1e-5f);
}

TEST_F(ShapeGeometryTest, MistypedShapeFieldsTakeTheirDefaults) {
    gmTableObject* b = body();
    setRef(b, "_hostShapes", newTable());
    gmTableObject* shapes = get(b, "_hostShapes").getTableObject();
    // An entry that is no table is passed over, so the one record below comes from the entry at
    // index 1.
    shapes->set(&machine, 0, gmVariable(machine.allocStringObject("not a shape")));
    gmTableObject* odd = newTable();
    shapes->set(&machine, 1, gmVariable(odd));
    // A poly that is no table does not make this a polygon, so the box flag decides; the text in r
    // reads as 0.
    odd->setByString(&machine, "poly", gmVariable(machine.allocStringObject("no")));
    odd->setByString(&machine, "r", gmVariable(machine.allocStringObject("big")));
    setInt(odd, "box", 1);
    setNum(odd, "w", 2.0f);
    std::vector<ShapeRecord> records;
    collectBodyShapes(&machine, b, records, true, false);
    ASSERT_EQ(records.size(), 1u);  // a box of width 2 and height 0: four points
    EXPECT_EQ(records[0].points.size(), 4u);
    EXPECT_EQ(records[0].radius, 0.0f);
}

}  // namespace
}  // namespace physhosttest
