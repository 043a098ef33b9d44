// Telescopes: segment shapes along the body, their filters, extension, outline segments, and the
// arguments each method refuses.
#include <cmath>
#include <string>

#include "physics/engine/body.h"
#include "physics/engine/fixture.h"
#include "physics_scene_fixture.h"
#include "script/native_methods.h"

namespace physhosttest {
namespace {

class TelescopeTest : public PhysicsSceneTest {
protected:
    TelescopeTest() {
        owner = addEntity();
        for (auto [name, which] : {std::pair{"addTelescope", PhysicsNative::addTelescope},
                                   std::pair{"clearTelescopes", PhysicsNative::clearTelescopes}})
            registerNativeMethod(&machine, owner, name, host.native(which));
        setGlobal("e", gmVariable(owner));
        // An ASSERT returns from its function and cannot be used in a constructor, so a failure
        // here is reported without stopping the test.
        EXPECT_EQ(run("global t = e.addTelescope(); global o = table(x = 1.0, y = 2.0);"
                      "global d = table(x = 0.0, y = 1.0);"),
                  0);
    }
    gmTableObject* telescope() { return global("t").getTableObject(); }
    // Goes through the telescope's current body, so it needs a successful setupPhysics first and,
    // after a second one, gives segments of the newer body.
    gmTableObject* segment(int i) {
        gmTableObject* body = get(telescope(), "_hostBody").getTableObject();
        return get(body, "_hostShapes").getTableObject()->get(i).getTableObject();
    }
    gmTableObject* owner = nullptr;
};

TEST_F(TelescopeTest, SegmentsAlongTheBodyStartPassable) {
    // The mask keeps its low 16 bits: 65536 + 3 is stored as 3. Both filters wait in the
    // _hostTelescope members while the live category and collideWith stay 0.
    ASSERT_EQ(
        run("t.setCollisionCategory(4); t.setCategoriesToCollideWith(65536 + 3); t.setupPhysics(o, d);"), 0);
    gmTableObject* body = eval("t.getBody()").getTableObject();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(count("e.telescopes"), 1);
    EXPECT_EQ(get(physicsOf(owner), "body").getTableObject(), body);
    EXPECT_EQ(get(body, "_hostTelescopeBody").getInt(), 1);
    EXPECT_EQ(num(body, "x"), 1.0f);
    EXPECT_FLOAT_EQ(num(body, "ang"), std::atan2(1.0f, 0.0f));
    // 32 is the count used when setNumSegments has not been called.
    EXPECT_EQ(count("t.getBody()._hostShapes"), 32);
    for (int i : {0, 1, 2, 31}) {
        // x is the segment's middle, with 0.61 as the width when none is set: 0.305 for segment 0
        // and 19.215 for segment 31.
        EXPECT_FLOAT_EQ(num(segment(i), "x"), (static_cast<float>(i) + 0.5f) * 0.61f) << i;
        EXPECT_EQ(get(segment(i), "_hostTelescopeCategory").getInt(), 4);
        EXPECT_EQ(get(segment(i), "_hostTelescopeMask").getInt(), 3);
        EXPECT_EQ(get(segment(i), "category").getInt(), 0);
        EXPECT_EQ(get(segment(i), "collideWith").getInt(), 0);
    }
    EXPECT_EQ(eval("t.getNumberOfSolidSegments()").getInt(), 0);
    ASSERT_EQ(run("t.setPosition(table(x = 5, y = 6));"), 0);
    EXPECT_EQ(num(body, "x"), 5.0f);
    // A second setup makes a further body; the first stays with the owner.
    ASSERT_EQ(run("t.setupPhysics(o, d);"), 0);
    EXPECT_EQ(count("e.PhysicsData.bodies"), 2);
    EXPECT_NE(eval("t.getBody()").getTableObject(), body);
}

TEST_F(TelescopeTest, ExtensionMakesTheFirstSegmentsSolid) {
    ASSERT_EQ(run("t.setupPhysics(o, d);"), 0);
    struct Case {
        const char* call;
        int solid;
    };
    // A fraction of the 32 segments is cut down to a whole number, 0.99 · 32 = 31.68 giving 31,
    // and kept within 0 and 32. Infinity gives 0 and not 32. Each row follows on the last, so
    // segments must also turn passable again.
    const Case cases[] = {
        {"t.setExtensionPerc(0.5)", 16},  {"t.setExtensionPerc(1.5)", 32},
        {"t.setExtensionPerc(-1)", 0},    {"t.setNumberOfSolidSegments(5)", 5},
        {"t.setExtensionPerc(inf)", 0},   {"t.setNumberOfSolidSegments(40)", 32},
        {"t.setExtensionPerc(0.99)", 31},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string(c.call) + ";"), 0) << c.call;
        EXPECT_EQ(eval("t.getNumberOfSolidSegments()").getInt(), c.solid) << c.call;
        // Looks at the last segment that should be solid, or at the first one when none should be.
        gmTableObject* boundary = segment(c.solid > 0 ? c.solid - 1 : 0);
        EXPECT_EQ(get(boundary, "category").getInt(), c.solid > 0 ? 1 : 0) << c.call;
        EXPECT_EQ(get(boundary, "collideWith").getInt(), c.solid > 0 ? 65535 : 0) << c.call;
    }
}

TEST_F(TelescopeTest, OutlineSegmentsShiftAlongTheBody) {
    // The last argument is the number of outline points. Each segment gets its own poly table,
    // already shifted along the body.
    ASSERT_EQ(run("t.setSegmentWidth(2); t.setNumSegments(3);"
                  "t.setupPhysics(o, d, table(table(x = 0.0, y = 0.0), table(x = 1, y = 0), table(x = 0, y = "
                  "1)), 3);"),
              0);
    EXPECT_EQ(eval("t.getNumSegments()").getInt(), 3);
    for (int i = 0; i < 3; ++i) {
        gmTableObject* poly = get(segment(i), "poly").getTableObject();
        ASSERT_NE(poly, nullptr);
        EXPECT_EQ(poly->count(), 3);
        // The shift is the width times i + 1, so even the first segment is moved: point 0 lies at
        // 2, 4 and 6, and point 1 at 3, 5 and 7.
        EXPECT_FLOAT_EQ(num(poly->get(0).getTableObject(), "x"), 2.0f * static_cast<float>(i + 1));
        EXPECT_FLOAT_EQ(num(poly->get(1).getTableObject(), "x"), 1.0f + 2.0f * static_cast<float>(i + 1));
    }
}

TEST_F(TelescopeTest, RefusedArgumentsCreateNothing) {
    // The rows share one telescope, and a count set in one lasts into the next. setNumSegments(4)
    // brings it back to a small number, so the setup rows after it fail for their own arguments.
    // The closing rows call methods that need a body.
    const char* failing[] = {
        "t.setCollisionCategory(2.0);",
        "t.setNumSegments(3.0);",
        "t.setSegmentWidth(\"wide\");",
        "t.setSegmentWidth(1, 2);",
        "t.setupPhysics(o);",
        "t.setupPhysics(o, 3);",
        "t.setupPhysics(o, table(x = nan, y = 1.0));",
        "t.setNumSegments(101); t.setupPhysics(o, d);",
        "t.setNumSegments(10001); t.setupPhysics(o, d, table(o, o, o), 3);",
        "t.setNumSegments(4); t.setupPhysics(o, d, table(o, o), 2);",
        "t.setupPhysics(o, d, table(o, o, o), 1025);",
        "t.setupPhysics(o, d, table(o, o, 7), 3);",
        "t.setupPhysics(o, d, table(o, o, o), 3.0);",
        "t.setupPhysics(o, d, table(o, o), 3);",
        "t.setExtensionPerc(0.5);",
        "t.getNumberOfSolidSegments();",
        "t.setPosition(o);",
        "t.setNumberOfSolidSegments(1.0);",
    };
    for (const char* code : failing) {
        EXPECT_TRUE(raises(code)) << code;
        // No refused call may leave a body behind; one left over would also let the later rows
        // that need a missing body succeed.
        EXPECT_TRUE(get(telescope(), "_hostBody").isNull()) << code;
    }
    EXPECT_EQ(host.physicsDataBodies(&machine, physicsOf(owner))->count(), 0);
    // Ten thousand segments are accepted with an outline.
    EXPECT_FALSE(
        raises("t.setNumSegments(10000); t.setupPhysics(o, d, table(o, table(x = 2, y = 1), d), 3);"));
    // With an outline 10000 is the largest count taken, as 10001 is refused above. Without one,
    // 101 is already too many.
    EXPECT_EQ(count("t.getBody()._hostShapes"), 10000);
}

TEST_F(TelescopeTest, OwnersListsAndMissingPhysicsData) {
    ASSERT_EQ(run("global u = e.addTelescope(); e.clearTelescopes();"), 0);
    EXPECT_EQ(count("e.telescopes"), 0);
    // A telescope made on nothing has no owner and cannot be set up.
    ASSERT_EQ(run("global f = e.addTelescope; global lone = f();"), 0);
    EXPECT_TRUE(eval("lone._hostOwner").isNull());
    EXPECT_TRUE(raises("lone.setupPhysics(o, d);"));
    // A behaviour table keeps its entity's telescopes; without a PhysicsData that the entity
    // model can make, the setup fails.
    gmTableObject* behaviour = newTable();
    gmTableObject* bare = newTable();
    // Through this link the new telescope's owner becomes bare, not the behaviour table the method
    // was called on.
    setRef(behaviour, "_hostBehavior", bare);
    registerNativeMethod(&machine, behaviour, "addTelescope", host.native(PhysicsNative::addTelescope));
    setGlobal("be", gmVariable(behaviour));
    ASSERT_EQ(run("global bt = be.addTelescope();"), 0);
    EXPECT_EQ(eval("bt._hostOwner").getTableObject(), bare);
    EXPECT_TRUE(raises("bt.setupPhysics(o, d);"));
    EXPECT_TRUE(get(bare, "PhysicsData").isNull());
    // t left the entity's list with clearTelescopes but can still be called; these four are
    // checked just for raising nothing.
    ASSERT_EQ(run("t.saveState(); t.loadState(1); t.update(); t.testfn();"), 0);
}

}  // namespace
}  // namespace physhosttest

namespace physhosttest {
namespace {

TEST_F(TelescopeTest, SolidSegmentsReachTheEngine) {
    setInt(owner, "_hostEnabled", 1);
    // The direction (1, 0) lays ten segments along x, from 0 to 6.1. The ball at x = 1.5 is over
    // the third, 1.22 to 1.83, which is among the five made solid later.
    ASSERT_EQ(run("t.setNumSegments(10); t.setupPhysics(table(x = 0.0, y = 0.0), table(x = 1.0, y = 0.0));"),
              0);
    gmTableObject* telescopeBody = eval("t.getBody()").getTableObject();
    gmTableObject* ball = body(1.5f, 5.0f, 1.0f);
    circle(ball, 0.25f);
    step();
    ASSERT_NE(engine(telescopeBody), nullptr) << err;
    // The engine has the fixtures from the first step on, but a zero mask lets them collide with
    // nothing.
    for (b2Fixture* f = engine(telescopeBody)->fixtureList; f; f = f->next) EXPECT_EQ(f->filter.maskBits, 0);
    ASSERT_EQ(run("t.setExtensionPerc(0.5);"), 0);
    // Arriving from above, the ball meets a solid segment and rests on it.
    setNum(ball, "y", 0.5f);
    setNum(ball, "vy", -0.002f);
    step(5);
    // Half of ten segments must now have a mask in the engine, so the change reached fixtures that
    // already existed.
    int solid = 0;
    for (b2Fixture* f = engine(telescopeBody)->fixtureList; f; f = f->next) solid += f->filter.maskBits != 0;
    EXPECT_EQ(solid, 5);
    // The ball set off downwards from 0.5, so ending higher takes a push from the contact.
    EXPECT_GT(num(ball, "y"), 0.5f);
    EXPECT_NEAR(num(ball, "vy"), 0.0f, 1e-4f);
}

}  // namespace
}  // namespace physhosttest
