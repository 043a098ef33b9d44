// Ray casts, rectangle queries and point tests over the script tables: kinds, options, starting
// inside, ignore lists, masks, the order of equal hits, hostile ends and sizes.
#include <string>
#include <vector>

#include "physics/host/ray_casts.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

// One script case: expectCases runs code as the setup, then evaluates check as a single expression
// that must come out as the integer 1. Both are borrowed pointers, so strings that are not
// literals have to outlive the expectCases call.
struct Case {
    const char* code;
    const char* check;
};

class RayCastsTest : public PhysicsHostTest {
protected:
    // Entity 0: a circle of radius 1 at (5, 0). Entity 1: a 2 x 2 box at (10, 0). Entity 2: a
    // circle of radius 1 at (5, 0) too, after entity 0 in __qb_all. Made anew for every case.
    void scene() {
        // Fresh tables come before addEntity, so entities added by the previous case no longer
        // stand in the list that fixes the order of equal hits.
        setGlobal("__qb_all", gmVariable(newTable()));
        setGlobal("__qb_shapesByID", gmVariable());
        // The case scripts write nan and inf as plain names, so both have to exist as globals
        // before any case runs.
        setGlobal("nan", gmVariable::makeFloat(NAN));
        setGlobal("inf", gmVariable::makeFloat(INFINITY));
        // Both definitions are shared by the bodies made below. The cases depend on their sizes:
        // the box spans x 9 to 11 and y -1 to 1 once placed at (10, 0), and the circles span x 4
        // to 6.
        ASSERT_EQ(run("global d = PHYSICSSHAPECOLLECTIONDEF(); d.addCircle(1);"
                      "global box = PHYSICSSHAPECOLLECTIONDEF(); box.addBox(2, 2);"),
                  0);
        // Each pass leaves the globals eN, pdN and bN for the entity, its PhysicsData and its
        // body, which the cases use by name. The order of the passes matters, since entity 0 has
        // to precede entity 2 for the tie cases.
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            setGlobal(("e" + n).c_str(), gmVariable(addEntity()));
            ASSERT_EQ(run("global pd" + n + " = e" + n + ".PhysicsData; global k = pd" + n + ".createBody(table(x = " +
                          (i == 1 ? "10" : "5") + ")); global b" + n + " = pd" + n + ".bodies[k]; b" + n +
                          ".appendShapes(" + (i == 1 ? "box" : "d") + ");"),
                      0);
        }
    }
    // Runs every case against its own scene, so writes to bodies, categories or entity lists in
    // one case do not carry over to the next. A case passes when the script runs without error,
    // the script error count stays put and r is the integer 1.
    void expectCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            scene();
            // Taken after scene() so that the comparison covers the case's own script alone.
            const int before = context.scriptErrorCount();
            testing::internal::CaptureStderr();
            // Setup and check go into one script run, so the check sees the globals the setup
            // made. The parentheses keep a check with several && terms as one value.
            const int errors = run(std::string(c.code) + "\nglobal r = (" + c.check + ");");
            const std::string text = testing::internal::GetCapturedStderr();
            EXPECT_EQ(errors, 0) << c.code;
            EXPECT_EQ(context.scriptErrorCount(), before) << c.code << "\n" << text;
            gmVariable value = global("r");
            // The type is tested as well as the value: a check that yields null or the float 1.0
            // fails, so each check should end in a comparison.
            EXPECT_TRUE(value.isInt() && value.getInt() == 1) << c.code << " => " << c.check;
        }
    }
};

// Expected lambdas are fractions of the ray from start to end. From x = 0 to x = 20 the circles'
// near side at x = 4 gives 4 / 20 = 0.2, and the box's face at x = 9 gives 0.45. On a miss
// raycastSimple answers 1.0 and raycastOne answers 0. Bodies with category 0 vanish for raycastOne
// but still stop raycastSimple.
TEST_F(RayCastsTest, KindsOptionsAndOrder) {
    expectCases({
        {"", "Physics.raycastSimple(table(x = 0, y = 0), table(x = 0, y = 10)) == 1.0"},
        {"", "Physics.raycastOne(table(x = 0, y = 0), table(x = 0, y = 10)) == 0"},
        {"", "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.2"},
        {"global res = table(); Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0), 0, 0, res);",
         "res.entity == e0 && res.lambda == 0.2 && res.nx == -1.0 && res.ny == 0.0 && res.x == 4.0 && res.y == 0.0"},
        // Two entities hit at the same place: the earlier one in __qb_all comes first.
        {"global it = Physics.raycast(table(x = 0, y = 0), table(x = 20, y = 0));",
         "it.get() == e0 && it.goToNext() == null && it.get() == e2 && it.goToNext() == null && it.get() == e1"},
        {"global it = Physics.raycastShapes(table(x = 0, y = 0), table(x = 20, y = 0));"
         "global n = 0; while (it.isValid()) { n += 1; it.goToNext(); }",
         "n == 3"},
        // The box's near face is at x = 9: lambda 0.45, normal (-1, 0).
        {"global res = table(); b0.collidable = 0; b2.collidable = 0;"
         "Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0), 0, 0, res);",
         "res.entity == e1 && res.lambda == 0.45 && res.nx == -1.0"},
        {"global res = table(); Physics.raycastOne(0, 0, 20, 0);", "Physics.raycastSimple(0, 0, 20) == 1.0"},
        // Ignore lists, masks and categories.
        {"global res = table(); Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0), 0, 0, res,"
         "table(b0, b2));",
         "res.entity == e1"},
        {"", "Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0), 0, 0, null, null, -1, 0) == 0"},
        {"", "Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0), 0, 0, null, null, 0) == 0"},
        {"b0.setCollisionCategory(0); b1.setCollisionCategory(0); b2.setCollisionCategory(0);",
         "Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0)) == 0 &&"
         "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.2"},
        {"", "Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0), 0, 0, 5, 6, \"a\", null) == 1"},
        // Sensors.
        {"b0.setIsSensor(1); b2.setIsSensor(1);", "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.45"},
        {"b0.setIsSensor(1); b2.setIsSensor(1);",
         "Physics.raycastShapes(table(x = 0, y = 0), table(x = 20, y = 0), 0, 1).get() == b0.getShapeObjectID(0)"},
        {"b0.setIsSensor(1); b2.setIsSensor(1);",
         "Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0), 0, 0, null, table(b1)) == 0"},
        // Start inside a circle: a hit at 0 only with the flag, else not at all.
        {"b1.collidable = 0;", "Physics.raycastOne(table(x = 5, y = 0), table(x = 20, y = 0)) == 0"},
        {"b1.collidable = 0; global res = table();"
         "Physics.raycastOne(table(x = 5.5, y = 0), table(x = 20, y = 0), 1, 0, res);",
         "res.lambda == 0.0 && res.nx == 1.0"},
        {"", "Physics.raycastSimple(table(x = 10, y = 0), table(x = 20, y = 0)) == 1.0"},
        // Grazing the box exactly along its top edge hits nothing.
        {"b0.collidable = 0; b2.collidable = 0;", "Physics.raycastOne(table(x = 9.5, y = 1), table(x = 10.5, y = 1)) == 0"},
        // Receiver forms.
        {"global res = table();", "pd1.raycast(table(x = 0, y = 0), table(x = 20, y = 0), res) == 1 && res.entity == e1"},
        {"global res = table();", "b1.raycast(table(x = 0, y = 0), table(x = 20, y = 0), res) == 1 && res.entity == null"},
        {"", "b1.raycast(table(x = 0, y = 5), table(x = 20, y = 5)) == 0"},
        // Bad input.
        {"", "Physics.raycastOne(table(x = 0, y = 0)) == 0 && Physics.raycast().isValid() == 0"},
        {"", "Physics.raycastShapes(1).isValid() == 0 && pd1.raycast() == 0"},
        {"",
         "Physics.raycastOne(table(x = nan, y = 0), table(x = 20, y = 0)) == 0 &&"
         "Physics.raycastSimple(table(x = -inf, y = 0), table(x = inf, y = 0)) == 1.0"},
    });
}

TEST_F(RayCastsTest, AHugeRayBoxAnswersAsBefore) {
    // Entities far apart, and a ray whose box covers billions of grid cells.
    const std::string far =
        "for (i = 0; i < 50; i += 1) { local far = table(); far.PhysicsData = table(); far.PhysicsData._hostOwner = far;"
        "  __qb_all[tableCount(__qb_all)] = far; local fb = table(); far.PhysicsData.bodies = table(fb);"
        "  fb.x = 100000.0 * (i + 1); fb.y = -400000.0; fb._hostShapes = table(table(r = 1.0)); }";
    // Kept in a named local because Case stores just the pointer from c_str().
    const std::string cast = far + "global res = table(); global hit = Physics.raycastOne(table(x = 10 - 1.0e6, y = -1.0e6),"
                                   "table(x = 10 + 1.0e6, y = 1.0e6), 0, 0, res);";
    // This ray stays between y = 1000000 and 1000001, well above every entity in the scene, so it
    // must report no hit.
    const std::string miss = far + "global hit = Physics.raycastOne(table(x = -1.0e6, y = 1.0e6), table(x = 1.0e6, y = 1.0e6 + 1));";
    expectCases({
        {cast.c_str(), "hit == 1 && res.entity == e1"},
        {miss.c_str(), "hit == 0"},
    });
}

// The library casts keep what they read of an entity between casts: every later write to a
// table they read must be seen by the next cast.
TEST_F(RayCastsTest, ACastSeesWritesMadeAfterTheLastCast) {
    // Casting before the write matters: it makes the library read the tables once, so a stale copy
    // would show up in the second cast.
    const std::string first = "global before = Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0));";
    // Swaps the box for a polygon with the same corners, so the first cast still gives 0.45. The
    // cast comes last here, after the swap, so that it has read the vertex tables before a case
    // changes them.
    const std::string square =
        "b1._hostShapes[0].box = null; b1._hostShapes[0].poly = table(table(x = -1, y = -1), table(x = 1, y = -1),"
        "table(x = 1, y = 1), table(x = -1, y = 1)); b0.collidable = 0; b2.collidable = 0;" + first;
    // The new lambdas follow from the moved near side. Radius 2 puts it at 5 - 2 = 3, giving 0.15;
    // left vertices at -3 put it at 10 - 3 = 7, giving 0.35; the added circle at x = 1 with radius
    // 0.5 gives 0.5 / 20 = 0.025. Taking both circles out of the way by any route leaves the box
    // at 0.45. That added body sets no y, which counts as 0.
    const std::vector<std::pair<std::string, std::string>> writes = {
        {first + "b0.x = 50; b2.x = 50;", "before == 0.2 && Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.45"},
        {first + "b0._hostShapes[0].r = 2;", "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.15"},
        {first + "b0.collidable = 0; b2.collidable = 0;", "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.45"},
        {first + "e0._hostEnabled = 0; e2._hostEnabled = 0;", "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.45"},
        {first + "pd0.bodies = table(); pd2.bodies = table();", "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.45"},
        {first + "b0._hostShapes[0].sensor = 1; b2._hostShapes[0].sensor = 1;",
         "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.45"},
        {first + "global res = table(); b0._hostShapes[0].category = 0; b2._hostShapes[0].category = 0;"
                 "Physics.raycastOne(table(x = 0, y = 0), table(x = 20, y = 0), 0, 0, res);",
         "res.entity == e1"},
        // One vertex table changes, and nothing that holds it.
        {square + "b1._hostShapes[0].poly[0].x = -3; b1._hostShapes[0].poly[3].x = -3;",
         "before == 0.45 && Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.35"},
        {first + "global n = table(); n.PhysicsData = table(); n.PhysicsData.bodies = table(table(x = 1.0,"
                 "_hostShapes = table(table(r = 0.5)))); __qb_all[tableCount(__qb_all)] = n;",
         "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0)) == 0.025"},
    };
    std::vector<Case> cases;
    // The reference binding is needed: the pointers must refer to the strings held in writes,
    // which live until expectCases returns, and not to a copy that ends with each pass.
    for (const auto& [code, check] : writes) cases.push_back({code.c_str(), check.c_str()});
    expectCases(cases);
}

TEST_F(RayCastsTest, ACastSeesBodiesTheStepMoved) {
    scene();
    const std::string cast = "Physics.raycastSimple(table(x = 0, y = 0), table(x = 20, y = 0))";
    // Both circles get the same mass and velocity, since either one left behind at x = 5 would
    // remain the nearest hit and hide the other's movement.
    ASSERT_EQ(run("b0.mass = 1; b2.mass = 1; b0.vx = 0.02; b2.vx = 0.02;"), 0);
    auto step = [&](int times) {
        for (int i = 0; i < times; ++i) host.stepPhysics(&machine, 16.666666f, false);
    };
    // Cast between steps that place the moving circles again from the write-back: they stay on
    // the ray, so only what the cast read of them tells where their near side is now.
    step(2);
    // The position is read in the same script as the cast, with no step between them, so x0 is
    // where the circle stood when the ray was cast.
    ASSERT_EQ(run("global before = " + cast + "; global x0 = b0.x;"), 0);
    step(2);
    ASSERT_EQ(run("global after = " + cast + "; global x1 = b0.x;"), 0);
    const float x0 = global("x0").getFloat(), x1 = global("x1").getFloat();
    // Guards the checks below. A move of more than 0.1 shifts lambda by over 0.1 / 20 = 0.005, far
    // beyond the 1e-4 tolerance, so an answer from the old position cannot pass.
    ASSERT_GT(x1, x0 + 0.1f);
    EXPECT_NEAR(global("before").getFloat(), (x0 - 1.0f) / 20.0f, 1e-4f);
    EXPECT_NEAR(global("after").getFloat(), (x1 - 1.0f) / 20.0f, 1e-4f);
}

// The arguments are a centre and half extents: (8.99, 3, 0, 2) is a vertical line from y = 1 to y
// = 5, which reaches the box's top left corner at (9, 1) with a gap of 0.01. Equal matches come in
// __qb_all order, and negative, infinite, NaN or absent arguments give an iterator that is not
// valid.
TEST_F(RayCastsTest, ShapesWithinARectangle) {
    expectCases({
        {"global it = Physics.getShapesWithin(5, 0, 0.5, 0.5);",
         "it.get() == b0.getShapeObjectID(0) && it.goToNext() == null && it.get() == b2.getShapeObjectID(0)"},
        // A rim 0.01 away still counts; 0.02 away does not.
        {"", "Physics.getShapesWithin(6.005, 0, 0, 0).isValid() == 1 && Physics.getShapesWithin(6.02, 0, 0, 0).isValid() == 0"},
        {"global it = Physics.getShapesWithin(8.99, 3, 0, 2);", "it.get() == b1.getShapeObjectID(0)"},
        {"", "Physics.getShapesWithin(5, 0, -1, 1).isValid() == 0 && Physics.getShapesWithin(5, 0, inf, 1).isValid() == 0"},
        {"", "Physics.getShapesWithin(nan, 0, 1, 1).isValid() == 0 && Physics.getShapesWithin().isValid() == 0"},
        {"b0._hostRetired = 1;", "Physics.getShapesWithin(5, 0, 0.5, 0.5).get() == b2.getShapeObjectID(0)"},
    });
}

// The boundary counts as inside, as the box corner (11, 1) and the circle's rim at (6, 0) show,
// while 0.01 beyond is already outside, unlike the rectangle query. A point may come as two
// numbers or as a table. For edges, the last argument of 1 joins the final vertex to the first,
// making four edges from four vertices; without it three vertices give two, and even a point on
// one of them is not within.
TEST_F(RayCastsTest, PointsWithinBodies) {
    expectCases({
        {"", "b1.isPointWithin(10, 0) == 1 && b1.isPointWithin(11, 1) == 1 && b1.isPointWithin(11.01, 0) == 0"},
        {"", "b0.isPointWithin(6, 0) == 1 && b0.isPointWithin(table(x = 6.01, y = 0)) == 0"},
        {"b0.collidable = 0;", "b0.isPointWithin(5, 0) == 0"},
        // Edge chains: a closed square of four edges holds its inside; two edges do not.
        {"global sq = PHYSICSSHAPECOLLECTIONDEF(); sq.addEdges(table(table(x = 0, y = 0), table(x = 2, y = 0),"
         "table(x = 2, y = 2), table(x = 0, y = 2)), 4, 1); global eb = pd0.bodies[pd0.createBody()];"
         "eb.appendShapes(sq);",
         "eb.getNumShapes() == 4 && eb.isPointWithin(1, 1) == 1 && eb.isPointWithin(3, 1) == 0"},
        {"global two = PHYSICSSHAPECOLLECTIONDEF(); two.addEdges(table(table(x = 0, y = 0), table(x = 2, y = 0),"
         "table(x = 2, y = 2)), 3); global tb = pd0.bodies[pd0.createBody()]; tb.appendShapes(two);",
         "tb.isPointWithin(1.5, 0.5) == 0 && tb.isPointWithin(1, 0) == 0"},
    });
}

}  // namespace
}  // namespace physhosttest
