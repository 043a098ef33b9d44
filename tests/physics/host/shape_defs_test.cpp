// Shape definitions from scripts: their items and slots, the five messages, appending them to
// bodies with ids, filters and sensors, and shapes read back by id.
#include <string>

#include "physics/host/shape_defs.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

// Scripts build shape definitions and append them to bodies, and the tests read the results back
// through script expressions. The constructor leaves three globals for every test: pd, a
// PhysicsData; d, an empty definition; and b, the first body of pd. The eval helpers store an
// expression in the global r and hand its value to C++. evalInt and evalFloat also check the type,
// so a field that turns from int to float fails even when its value is equal. Items collect in
// d.items, and appendShapes turns them into entries of b._hostShapes with ids from
// __qb_nextShapeID.
class ShapeDefsTest : public PhysicsHostTest {
protected:
    // pd has to be set before the script runs, since the script asks it for the body. EXPECT is
    // used because the ASSERT macros return from the function, which a constructor does not allow.
    ShapeDefsTest() {
        setGlobal("pd", gmVariable(physicsOf(addEntity())));
        EXPECT_EQ(run("global d = PHYSICSSHAPECOLLECTIONDEF(); global b = pd.getBody(0);"), 0);
    }
    // After a type mismatch the helper returns a value that no test here expects, so the caller's
    // comparison fails as well and the test can carry on.
    int evalInt(const std::string& expression) {
        EXPECT_EQ(run("global r = " + expression + ";"), 0) << expression;
        gmVariable value = global("r");
        EXPECT_TRUE(value.isInt()) << expression;
        return value.isInt() ? value.getInt() : -99999;
    }
    // NAN compares unequal to everything, itself included, so a value of the wrong type can never
    // pass the caller's comparison.
    float evalFloat(const std::string& expression) {
        EXPECT_EQ(run("global r = " + expression + ";"), 0) << expression;
        gmVariable value = global("r");
        EXPECT_TRUE(value.isFloat()) << expression;
        return value.isFloat() ? value.getFloat() : NAN;
    }
    std::string evalText(const std::string& expression) {
        EXPECT_EQ(run("global r = " + expression + ";"), 0) << expression;
        gmVariable value = global("r");
        return value.isString() ? value.getCString() : "(not a string)";
    }
};

TEST_F(ShapeDefsTest, DefinitionMessagesFailTheCallAndAddNothing) {
    struct Case {
        const char* call;
        const char* message;
    };
    // Vertex numbers in the messages count from 0: two good vertices with a count of 3 fail at
    // vertex 2. Without a count the length of the list is used.
    const Case cases[] = {
        {"d.addCircle(1, 2);", "GM: ShapeDef.addCircle expects 1 or 3 parameters, got 2\n"},
        {"d.addCircle();", "GM: ShapeDef.addCircle expects 1 or 3 parameters, got 0\n"},
        {"d.addPolygon(table(), 0);", "GM: ShapeDef.addPolygon needs a positive vertex count\n"},
        {"d.addPolygon(table(vector2D(0, 0), vector2D(1, 0)), 3);",
         "GM: ShapeDef.addPolygon vertex 2 is not a vector\n"},
        // A count far beyond the list stops at its first missing vertex.
        {"d.addPolygon(table(vector2D(0, 0)), 2000000000);",
         "GM: ShapeDef.addPolygon vertex 1 is not a vector\n"},
        {"d.addPolygon(table(vector2D(0, 0), 5));", "GM: ShapeDef.addPolygon vertex 1 is not a vector\n"},
        {"d.addEdges(table(vector2D(0, 0)));", "GM: ShapeDef.addEdges needs at least two vertices\n"},
        {"d.addEdges(table(vector2D(0, 0), \"x\", vector2D(1, 1)));",
         "GM: ShapeDef.addEdges vertex 1 is not a vector\n"},
        {"d.addEdges(table(vector2D(0, 0)), 1000000000, 1);",
         "GM: ShapeDef.addEdges vertex 1 is not a vector\n"},
    };
    // vector2D is the entity model's; here vectors are plain tables.
    ASSERT_EQ(run("global vector2D = function(x, y) { return table(x = x, y = y); };"), 0);
    // All cases share d, so the item count after each one shows that a call failing halfway, after
    // some good vertices, leaves nothing behind for the next.
    for (const Case& c : cases) {
        EXPECT_TRUE(raises(c.call)) << c.call;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.call << "\n" << err;
        EXPECT_EQ(evalInt("tableCount(d.items)"), 0) << c.call;
    }
    // No item table was taken.
    EXPECT_TRUE(get(global("d").getTableObject(), "_hostPolygonSlots").isNull());
}

TEST_F(ShapeDefsTest, ItemsOfEachKindAndTheSlotLimit) {
    ASSERT_EQ(run("d.addBox(2, 1, 3, 4, 0.5); d.addCircle(1); d.addCircle(0.5, 1, 2);"
                  "d.addPolygon(table(table(x = 0, y = 0), table(x = 1, y = 0), table(x = 0, y = 1)));"),
              0);
    // The box field tells the kinds apart: 1 for a box, 0 for a circle. A circle given only a
    // radius is centred on 0, 0.
    EXPECT_EQ(evalInt("d.items[0].box"), 1);
    EXPECT_EQ(evalFloat("d.items[0].rot"), 0.5f);
    EXPECT_EQ(evalInt("d.items[1].box"), 0);
    EXPECT_EQ(evalFloat("d.items[1].r"), 1.0f);
    EXPECT_EQ(evalFloat("d.items[1].x"), 0.0f);
    EXPECT_EQ(evalFloat("d.items[2].y"), 2.0f);
    EXPECT_EQ(evalInt("d.items[3].count"), 3);
    EXPECT_EQ(evalFloat("d.items[3].poly[2].y"), 1.0f);

    // Twenty item tables are the limit. Circles 1 to 20 fill slots 0 to 19; each later one reuses
    // the table of slot 19 and is listed again. All entries from 19 on are therefore one table,
    // showing the last radius, 25.
    ASSERT_EQ(run("d.reset(); for (i = 1; i <= 25; i += 1) { d.addCircle(i); }"), 0);
    EXPECT_EQ(evalInt("tableCount(d.items)"), 25);
    EXPECT_EQ(evalInt("d.items[18] != d.items[19]"), 1);
    for (int i = 19; i < 25; ++i) {
        EXPECT_EQ(evalInt("d.items[" + std::to_string(i) + "] == d.items[19]"), 1);
        EXPECT_EQ(evalFloat("d.items[" + std::to_string(i) + "].r"), 25.0f);
    }
    // A reset starts the slots again from the first, so one circle gives a slot count of 1.
    ASSERT_EQ(run("d.reset(); d.addCircle(7);"), 0);
    EXPECT_EQ(evalInt("d._hostCircleSlots"), 1);
    EXPECT_EQ(evalFloat("d.frictionForPlayer"), 0.3f);
}

TEST_F(ShapeDefsTest, EdgesRunOutAndBackOrRoundACounterClockwiseRing) {
    // Each edge becomes four digits, x and y of its start and then of its end, so "1011" runs from
    // (1, 0) to (1, 1). This reads clearly only for coordinates of one digit.
    auto edges = [&]() {
        std::string out;
        const int count = evalInt("tableCount(d.items)");
        for (int i = 0; i < count; ++i) {
            const std::string e = "d.items[" + std::to_string(i) + "]";
            EXPECT_EQ(evalInt(e + ".edge"), 1);
            for (const char* c : {".poly[0].x", ".poly[0].y", ".poly[1].x", ".poly[1].y"})
                out += std::to_string(static_cast<int>(evalFloat(e + c)));
            out += " ";
        }
        return out;
    };
    // An open chain of three vertices gives four edges: two on the way out, then the same two
    // reversed on the way back.
    ASSERT_EQ(run("d.addEdges(table(table(x = 0, y = 0), table(x = 1, y = 0), table(x = 1, y = 1)));"), 0);
    EXPECT_EQ(edges(), "0010 1011 1110 1000 ");
    // A clockwise ring is turned round first.
    ASSERT_EQ(run("d.reset(); d.addEdges(table(table(x = 0, y = 0), table(x = 0, y = 1), table(x = 1, y = "
                  "1)), 3, 1);"),
              0);
    // The vertices are taken in reverse, (1, 1), (0, 1), (0, 0), and the third edge closes the
    // ring. A ring has as many edges as vertices and no way back.
    EXPECT_EQ(edges(), "1101 0100 0011 ");
    ASSERT_EQ(run("d.reset(); d.addEdges(table(table(x = 0, y = 0), table(x = 1, y = 0), table(x = 1, y = "
                  "1)), 3, 1);"),
              0);
    // This ring already runs counterclockwise, so it keeps its order and starts at the first
    // vertex given.
    EXPECT_EQ(edges(), "0010 1011 1100 ");
}

TEST_F(ShapeDefsTest, AppendingGivesConsecutiveIdsFiltersAndARadiusEstimate) {
    // The values are out of range on purpose: a mask of -1 is cut to its low 16 bits, 65535, and a
    // friction of -3 is raised to 0.
    ASSERT_EQ(run("d.setCollisionCategory(4); d.setCategoriesToCollideWith(-1); d.setFriction(-3);"
                  "d.addCircle(0.5, 3, 4); d.addBox(2, 6);"),
              0);
    setGlobal("__qb_nextShapeID", gmVariable::makeInt(7));
    // The result is the index of the body's last shape after the append, here 1 for two shapes,
    // not the number added.
    EXPECT_EQ(evalInt("b.appendShapes(d)"), 1);
    EXPECT_EQ(evalInt("b.getNumShapes()"), 2);
    EXPECT_EQ(evalInt("b.getShapeObjectID(0)"), 7);
    EXPECT_EQ(evalInt("b.getShapeObjectID(1)"), 8);
    // An index past the last shape gives -1 rather than an error.
    EXPECT_EQ(evalInt("b.getShapeObjectID(2)"), -1);
    EXPECT_EQ(evalInt("__qb_nextShapeID"), 9);
    EXPECT_EQ(evalInt("__qb_shapesByID[8] == b._hostShapes[1]"), 1);
    EXPECT_EQ(evalInt("b.category"), 4);
    EXPECT_EQ(evalInt("b.collideWith"), 65535);
    EXPECT_EQ(evalFloat("b.friction"), 0.0f);
    EXPECT_EQ(evalInt("b._hostShapes[0].category"), 4);
    EXPECT_EQ(evalInt("b._hostShapes[1].collisionGroup"), 0);
    EXPECT_EQ(evalFloat("b._hostShapes[1].frictionForPlayer"), 0.3f);
    EXPECT_EQ(evalInt("b._hostShapes[1]._hostBody == b"), 1);
    EXPECT_EQ(evalInt("b.sensor"), 0);
    // hypot(3, 4) + 0.5, then the box: 0 + 3.
    EXPECT_NEAR(evalFloat("b.radius"), 5.5f, 1e-6f);
    EXPECT_TRUE(global("b").getTableObject()->getByString(&machine, "_hostRayMinX").isFloat());

    // A sensor definition on a body with solid shapes leaves its filter alone and it stays solid.
    ASSERT_EQ(run("global s = PHYSICSSHAPECOLLECTIONDEF(); s.setIsSensor(1); s.setCollisionCategory(8);"
                  "s.setFriction(0.9); s.addCircle(1);"),
              0);
    // The body now has three shapes, so the index is 2. Category 8 and friction 0.9 stay off the
    // body, while the new shape itself is marked as a sensor.
    EXPECT_EQ(evalInt("b.appendShapes(s)"), 2);
    EXPECT_EQ(evalInt("b.category"), 4);
    EXPECT_EQ(evalFloat("b.friction"), 0.0f);
    EXPECT_EQ(evalInt("b.sensor"), 0);
    EXPECT_EQ(evalInt("b._hostShapes[2].sensor"), 1);
    EXPECT_EQ(evalInt("b.isSensor()"), 0);
    // A body of sensors only is a sensor.
    ASSERT_EQ(run("global c = pd.getBody(1); c.appendShapes(s);"), 0);
    EXPECT_EQ(evalInt("c.sensor"), 1);
}

TEST_F(ShapeDefsTest, DensityGivesMassAndBadInputAddsNothing) {
    ASSERT_EQ(run("d.setMass(2); d.addCircle(1);"), 0);
    EXPECT_EQ(evalInt("b.appendShapes(d)"), 0);
    // The value given to setMass acts as a density: 2 times the circle's area, pi for radius 1, is
    // about 6.28.
    EXPECT_NEAR(evalFloat("b.mass"), 2.0f * 3.14159265f, 1e-5f);
    EXPECT_EQ(evalInt("b._hostDensityMass"), 1);

    // Items that are not a table count as no items. The append then still returns 0, the index of
    // the one shape already there, whereas an argument that is no definition at all gives -1.
    ASSERT_EQ(run("global e = PHYSICSSHAPECOLLECTIONDEF(); e.items = \"none\"; e.category = 2.5;"), 0);
    EXPECT_EQ(evalInt("b.appendShapes(e)"), 0);
    EXPECT_EQ(evalInt("b.getNumShapes()"), 1);
    EXPECT_EQ(evalInt("b.appendShapes(\"no\")"), -1);
    // A shape list overwritten with a number counts as empty, and the next append replaces it with
    // a new list, so its first shape gets index 0.
    ASSERT_EQ(run("b._hostShapes = 3;"), 0);
    EXPECT_EQ(evalInt("b.getNumShapes()"), 0);
    EXPECT_EQ(evalInt("b.appendShapes(d)"), 0);  // a fresh shape list
}

TEST_F(ShapeDefsTest, ShapeIdsStopAtTheLargestIntWithoutOverflow) {
    // The counter starts one below the largest int. The first circle takes that id and the counter
    // moves to 2147483647, where it stays, so the largest int is never given out. The other two
    // circles are still appended, as the index 2 shows, but carry the id -1.
    setGlobal("__qb_nextShapeID", gmVariable::makeInt(2147483646));
    ASSERT_EQ(run("d.addCircle(1); d.addCircle(2); d.addCircle(3);"), 0);
    EXPECT_EQ(evalInt("b.appendShapes(d)"), 2);
    EXPECT_EQ(evalInt("b.getShapeObjectID(0)"), 2147483646);
    EXPECT_EQ(evalInt("b.getShapeObjectID(1)"), -1);
    EXPECT_EQ(evalInt("b.getShapeObjectID(2)"), -1);
    EXPECT_EQ(evalInt("__qb_nextShapeID"), 2147483647);
}

TEST_F(ShapeDefsTest, ShapesReadBackById) {
    ASSERT_EQ(run("b.x = 10.0; b.y = 5.0; d.addCircle(0.5, 1, 0); d.addBox(2, 2); "
                  "d.addEdges(table(table(x = 0, y = 0), table(x = 1, y = 0)));"),
              0);
    // Starting at 0 makes the ids equal to the shape indexes and shows that 0 is a valid id.
    setGlobal("__qb_nextShapeID", gmVariable::makeInt(0));
    ASSERT_EQ(evalInt("b.appendShapes(d)"), 3);
    struct Case {
        int id;
        const char* type;
        int vertices;
    };
    // Two edge entries come from one addEdges call, because an open chain of two vertices runs out
    // and back.
    const Case cases[] = {{0, "circle", 1}, {1, "polygon", 4}, {2, "edge", 2}, {3, "edge", 2}};
    for (const Case& c : cases) {
        const std::string shape = "Physics.getShapeByID(" + std::to_string(c.id) + ")";
        EXPECT_EQ(evalText(shape + ".getType()"), c.type);
        EXPECT_EQ(evalInt(shape + ".getVertexCount()"), c.vertices);
    }
    // The id 0.7 is cut to 0. World positions add the body's place: 10 + 1 for the circle's
    // centre, and 5 + 1 for a corner of the box of side 2.
    EXPECT_EQ(evalFloat("Physics.getShapeByID(0.7).getVertexWorldPos(0).x"), 11.0f);
    EXPECT_EQ(evalFloat("Physics.getShapeByID(1).getVertexWorldPos(2).y"), 6.0f);
    // A circle has the single vertex 0, so index 1 raises an error, as does leaving the index out.
    EXPECT_TRUE(raises("Physics.getShapeByID(0).getVertexWorldPos(1);"));
    EXPECT_TRUE(raises("Physics.getShapeByID(1).getVertexWorldPos();"));
    EXPECT_EQ(evalInt("Physics.getShapeByID(1).isSensor()"), 0);
    ASSERT_EQ(run("global sh = Physics.getShapeByID(1); sh.setIsSensor(1); sh.setCollisionCategory(-1);"), 0);
    // One sum checks both fields: sensor 1 plus category 65535, which is -1 cut to 16 bits.
    EXPECT_EQ(evalInt("sh.sensor + sh.category"), 65536);
    EXPECT_EQ(evalInt("pd.getShapeByID(2) == b._hostShapes[2]"), 1);
    EXPECT_EQ(evalInt("Physics.getShapeByID(4) == null && Physics.getShapeByID() == null"), 1);
    // The kind is read from an int field; a float 0.0 in its place makes the shape neither circle
    // nor polygon.
    ASSERT_EQ(run("b._hostShapes[0].box = 0.0;"), 0);
    EXPECT_EQ(evalText("Physics.getShapeByID(0).getType()"), "unknown");
}

TEST_F(ShapeDefsTest, TheSharedDefinitionHasNineMethods) {
    host.registerShapeDefMethods(&machine);
    gmTableObject* shared = global("g_ShapeDef1").getTableObject();
    ASSERT_NE(shared, nullptr);
    // items, sensor, mass, category, collideWith and the methods.
    EXPECT_EQ(shared->count(), 5 + 9);
    EXPECT_TRUE(get(shared, "frictionForPlayer").isNull());
    EXPECT_TRUE(get(shared, "addEdges").isNull());
    // Registering again must keep the same table, so references scripts already hold to it stay
    // valid.
    host.registerShapeDefMethods(&machine);
    EXPECT_EQ(global("g_ShapeDef1").getTableObject(), shared);
    EXPECT_EQ(evalInt("g_ShapeDef1.getCategoriesToCollideWith()"), 65535);
    // A definition made by the constructor function is larger than the shared one: six fields and
    // fourteen methods, counted before any item is added.
    EXPECT_EQ(evalInt("tableCount(d)"), 6 + 14);
    // Definitions and bodies carry the very same function, so it has to work with either kind of
    // table as its receiver.
    EXPECT_EQ(evalInt("d.getCategoriesToCollideWith == b.getCategoriesToCollideWith"), 1);
    EXPECT_TRUE(raises("d.setRestitution();"));
    EXPECT_TRUE(raises("d.setFrictionForPlayer();"));
    // The failed call above left the restitution at its starting value.
    EXPECT_EQ(evalFloat("d.getRestitution()"), 0.0f);
}

}  // namespace
}  // namespace physhosttest
