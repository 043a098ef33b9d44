// The physics step: motion in milliseconds, sleeping, thrust-driven motion, forces, the
// ignore-frame countdown, the contact snapshot, failures and their messages, the profile line, the
// world build changing only what differs, the static description cache and bad input.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/host/body_descriptions.h"
#include "physics/host/body_model.h"
#include "physics/host/retirement.h"
#include "physics/host/thrust_motion.h"
#include "physics_host_fixture.h"
#include "script/lib/system_lib.h"

namespace physhosttest {
namespace {

constexpr float kStep = 16.666666f;

class PhysicsStepTest : public PhysicsHostTest {
protected:
    ~PhysicsStepTest() override { unsetenv("QB_BOX2D_STATS"); }

    // A body of the entity (a new one unless given), kept alive by its entity in __qb_all.
    gmTableObject* body(float x, float y, float mass, gmTableObject* entity = nullptr) {
        if (!entity) entity = addEntity();
        gmTableObject* b = newScriptBody(&machine);
        gmTableObject* bodies = host.physicsDataBodies(&machine, physicsOf(entity));
        bodies->set(&machine, bodies->count(), gmVariable(b));
        setNum(b, "x", x);
        setNum(b, "y", y);
        setNum(b, "mass", mass);
        return b;
    }
    gmTableObject* addShape(gmTableObject* b) {
        gmTableObject* shapes = get(b, "_hostShapes").getTableObject();
        if (!shapes) {
            shapes = newTable();
            setRef(b, "_hostShapes", shapes);
        }
        gmTableObject* shape = newTable();
        shapes->set(&machine, shapes->count(), gmVariable(shape));
        setRef(shape, "_hostBody", b);
        return shape;
    }
    gmTableObject* circle(gmTableObject* b, float r) {
        gmTableObject* s = addShape(b);
        setNum(s, "r", r);
        return s;
    }
    gmTableObject* box(gmTableObject* b, float w, float h) {
        gmTableObject* s = addShape(b);
        setInt(s, "box", 1);
        setNum(s, "w", w);
        setNum(s, "h", h);
        return s;
    }
    gmTableObject* polygon(gmTableObject* b, const std::vector<std::pair<float, float>>& points) {
        gmTableObject* s = addShape(b);
        gmTableObject* poly = newTable();
        for (const auto& [x, y] : points) {
            gmTableObject* v = newTable();
            setNum(v, "x", x);
            setNum(v, "y", y);
            poly->set(&machine, poly->count(), gmVariable(v));
        }
        setRef(s, "poly", poly);
        return s;
    }
    // Steps with stderr captured into `err`.
    void step(int times = 1) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < times; ++i) host.stepPhysics(&machine, kStep, false);
        err = testing::internal::GetCapturedStderr();
    }
    b2Body* engine(gmTableObject* b) { return liveEngineBody(&machine, b); }
    // Body 0 of entity i of __qb_all.
    gmTableObject* listOf(int i) {
        return host.physicsDataBodies(&machine, physicsOf(all()->get(i).getTableObject()))->get(0).getTableObject();
    }
    int intGlobal(const char* name) {
        gmVariable value = global(name);
        return value.isInt() ? value.getInt() : -999;
    }
};

TEST_F(PhysicsStepTest, VelocitiesAreUnitsPerMillisecondAndTranslationIsClamped) {
    gmTableObject* slow = body(0.0f, 0.0f, 1.0f);
    circle(slow, 0.5f);
    setNum(slow, "vx", 0.3f);
    gmTableObject* fast = body(0.0f, 1000.0f, 1.0f);
    circle(fast, 0.5f);
    setNum(fast, "vy", 20.0f);
    step();
    EXPECT_NEAR(num(slow, "x"), 5.0f, 1e-4f);
    EXPECT_NEAR(num(slow, "vx"), 0.3f, 1e-6f);
    // 20 units per ms would be 333 units in one step; the engine moves 200 at most.
    EXPECT_NEAR(num(fast, "y"), 1200.0f, 1e-2f);
    EXPECT_NEAR(num(fast, "vy"), 200.0f / kStep, 1e-3f);
    EXPECT_TRUE(get(slow, "x").isFloat());
    EXPECT_EQ(get(slow, "_hostSleeping").getInt(), 0);
    EXPECT_TRUE(err.empty()) << err;
    unsigned long long native = 0, fallback = 9;
    host.stepCounters(&native, &fallback);
    EXPECT_EQ(native, 1u);
    EXPECT_EQ(fallback, 0u);
}

TEST_F(PhysicsStepTest, ARestingBodySleepsOnceAHundredMillisecondsHavePassed) {
    gmTableObject* b = body(0.0f, 0.0f, 1.0f);
    circle(b, 0.5f);
    int steps = 0;
    while (steps < 20 && get(b, "_hostSleeping").getInt() == 0) {
        step();
        ++steps;
    }
    // 6 steps are 99.99996 ms.
    EXPECT_EQ(steps, 7);
    // Woken with sleeping forbidden, it stays awake.
    setInt(b, "_hostAllowSleeping", 0);
    setInt(b, "_hostSleeping", 0);
    step(20);
    EXPECT_EQ(get(b, "_hostSleeping").getInt(), 0);
}

TEST_F(PhysicsStepTest, ThrustBrakeTurnDecayAndCaps) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> members;
        float vx, vy, rotateVel;
    };
    const Case cases[] = {
        {"within the cap, untouched", {{"vx", 3}, {"vy", 4}, {"maxSpeed", 10}}, 3, 4, NAN},
        {"over the cap", {{"vx", 3}, {"vy", 4}, {"maxSpeed", 2}}, 1.2f, 1.6f, NAN},
        {"thrust", {{"_hostPendingThrust", 0.3f}, {"_hostThrust", 1}}, 5, 0, NAN},
        {"brake", {{"vx", 10}, {"_hostBrake", 1}}, 0, 0, NAN},
        {"decay", {{"vx", 2}, {"_hostVelocityDecay", 0.5f}}, 1, 0, NAN},
        {"turn capped", {{"rotateVel", 5}, {"maxRotateSpeed", 2}}, NAN, NAN, 2},
        {"turn capped below", {{"rotateVel", -5}, {"maxRotateSpeed", 2}}, NAN, NAN, -2},
        {"turn request", {{"_hostPendingRotate", 0.003f}}, NAN, NAN, 0.05f},
        {"rotation decay", {{"rotateVel", 1}, {"_hostRotationDecay", 0.25f}}, NAN, NAN, 0.25f},
    };
    for (const Case& c : cases) {
        gmTableObject* b = newScriptBody(&machine);
        setGlobal("b", gmVariable(b));
        for (const auto& [key, value] : c.members) setNum(b, key, value);
        integrateBodyMotion(&machine, b, kStep);
        if (std::isnan(c.vx)) {
            EXPECT_TRUE(get(b, "vx").isNull() || num(b, "vx") == 0.0f) << c.name;
        } else {
            EXPECT_NEAR(num(b, "vx"), c.vx, 1e-4f) << c.name;
            EXPECT_NEAR(num(b, "vy"), c.vy, 1e-4f) << c.name;
        }
        if (!std::isnan(c.rotateVel)) {
            EXPECT_NEAR(num(b, "rotateVel"), c.rotateVel, 1e-5f) << c.name;
        }
        for (const char* once : {"_hostThrust", "_hostBrake", "_hostPendingThrust", "_hostPendingRotate"}) {
            gmVariable value = get(b, once);
            EXPECT_TRUE(value.isNull() || (value.isInt() && value.getInt() == 0)) << c.name << " " << once;
        }
    }
    // Untouched members are not written at all.
    gmTableObject* still = newScriptBody(&machine);
    setGlobal("b", gmVariable(still));
    const std::uint64_t stamp = still->changeStamp();
    integrateBodyMotion(&machine, still, kStep);
    EXPECT_EQ(still->changeStamp(), stamp);
    // A sleeping body keeps its requests.
    setInt(still, "_hostSleeping", 1);
    queueBodyInputOnce(&machine, still, "_hostThrust", "_hostPendingThrust", "_hostThrustAcc", 1.0f);
    queueBodyInputOnce(&machine, still, "_hostThrust", "_hostPendingThrust", "_hostThrustAcc", 1.0f);
    queueBodyInputOnce(&machine, still, "_hostReverseThrust", "_hostPendingThrust", "_hostThrustAcc", -1.0f);
    integrateBodyMotion(&machine, still, kStep);
    EXPECT_EQ(num(still, "_hostPendingThrust"), 0.0f);
    EXPECT_EQ(get(still, "_hostThrust").getInt(), 1);
}

// A velocity the step leaves alone is not written: its stamp stays. One the caps, the brake, the
// decay or a thrust change is written with what the step makes of it, however close to the cap.
TEST_F(PhysicsStepTest, OnlyAVelocityTheStepChangesIsWritten) {
    const float quarter = 2.5f, overQuarter = std::nextafter(2.5f, 3.0f);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> members;
        bool written;
        float vx, vy;  // NaN for a NaN expected
    };
    const Case cases[] = {
        {"a quarter of the cap", {{"vx", quarter}, {"vy", -quarter}, {"maxSpeed", 10}}, false, quarter, -quarter},
        {"just over a quarter", {{"vx", overQuarter}, {"vy", 1}, {"maxSpeed", 10}}, false, overQuarter, 1},
        {"at the cap", {{"vx", 6}, {"vy", 8}, {"maxSpeed", 10}}, false, 6, 8},
        {"just over the cap", {{"vx", 6}, {"vy", 8.00001f}, {"maxSpeed", 10}}, true, 5.999995f, 8.000004f},
        {"a slow body braked", {{"vx", 0.5f}, {"_hostBrake", 1}}, true, 0, 0},
        {"a slow body decayed", {{"vx", 0.5f}, {"_hostVelocityDecay", 0.5f}}, true, 0.25f, 0},
        {"a slow body thrust", {{"vx", 0.5f}, {"_hostPendingThrust", 0.003f}}, true, 0.55f, 0},
        {"no cap", {{"vx", 0.5f}, {"maxSpeed", INFINITY}}, false, 0.5f, 0},
        {"a velocity that is no number", {{"vx", NAN}}, false, NAN, 0},
        {"infinitely fast", {{"vx", INFINITY}}, true, NAN, NAN},
        {"infinitely fast without a cap", {{"vx", INFINITY}, {"maxSpeed", INFINITY}}, true, NAN, NAN},
        {"a negative cap", {{"vx", 0.5f}, {"maxSpeed", -1}}, true, -1, 0},
        {"still under a zero cap", {{"vx", 0}, {"maxSpeed", 0}}, false, 0, 0},
    };
    for (const Case& c : cases) {
        gmTableObject* b = newScriptBody(&machine);
        setGlobal("b", gmVariable(b));
        setNum(b, "vy", 0.0f);
        for (const auto& [key, value] : c.members) setNum(b, key, value);
        const std::uint64_t stamp = b->changeStamp();
        integrateBodyMotion(&machine, b, kStep);
        if (c.written) {
            EXPECT_NE(b->changeStamp(), stamp) << c.name;
        } else {
            EXPECT_EQ(b->changeStamp(), stamp) << c.name;
        }
        for (const auto& [key, expected] : {std::pair{"vx", c.vx}, std::pair{"vy", c.vy}}) {
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(num(b, key))) << c.name << " " << key;
            else
                EXPECT_NEAR(num(b, key), expected, 1e-5f) << c.name << " " << key;
        }
    }
}

TEST_F(PhysicsStepTest, ThrustReachesTheEngineInTheSameStep) {
    gmTableObject* b = body(0.0f, 0.0f, 1.0f);
    circle(b, 0.5f);
    setNum(b, "_hostPendingThrust", 0.003f);
    setNum(b, "_hostVelocityDecay", 1.0f);
    step();
    EXPECT_NEAR(num(b, "vx"), 0.05f, 1e-6f);
    EXPECT_NEAR(num(b, "x"), 0.05f * kStep, 1e-4f);
    EXPECT_EQ(get(b, "_hostPendingThrust").getInt(), 0);
}

TEST_F(PhysicsStepTest, DecayRatesBecomeFactorsPerFixedStep) {
    ASSERT_EQ(run("global b = table();"), 0);
    gmFunctionObject* decay = machine.allocFunctionObject(
        [](gmThread* thread) { return setDecayFromRate(thread, "_hostVelocityDecay"); });
    setGlobal("__decay", gmVariable(decay));
    struct Case {
        float rate, factor;
    };
    for (const Case c : {Case{0.001f, std::exp(-0.016666666f)}, Case{-1.0f, 1.0f}, Case{0.0f, 1.0f}}) {
        gmTableObject* b = global("b").getTableObject();
        b->setByString(&machine, "_hostVelocityDecay", gmVariable());
        // Through a native bound as a method, as the body methods do.
        machine.getGlobals()->setByString(&machine, "rate", gmVariable::makeFloat(c.rate));
        ASSERT_EQ(run("b.setDecay = __decay; b.setDecay(rate);"), 0);
        EXPECT_NEAR(num(b, "_hostVelocityDecay"), c.factor, 1e-6f) << c.rate;
    }
}

TEST_F(PhysicsStepTest, KickedCompanionIsForceDrivenWhileItHasMassAndASolidShape) {
    gmTableObject* entity = addEntity();
    entity->setByString(&machine, "_hostProc", gmVariable(machine.allocStringObject("Trundel_EntityPacks_DravoCompKicked")));
    gmTableObject* main = body(0.0f, 0.0f, 1.0f, entity);
    setRef(entity, "mainpb", main);
    step();
    EXPECT_EQ(get(main, "_hostForceDriven").getInt(), 1);  // no shapes: force-driven
    gmTableObject* shape = circle(main, 0.5f);
    setInt(shape, "sensor", 1);
    step();
    EXPECT_EQ(get(main, "_hostForceDriven").getInt(), 0);
    setInt(shape, "sensor", 0);
    step();
    EXPECT_EQ(get(main, "_hostForceDriven").getInt(), 1);

    // The type name is read again once a table it comes from changes.
    gmTableObject* other = addEntity();
    gmTableObject* configure = newTable();
    setRef(other, "configureData", configure);
    gmTableObject* otherMain = body(0.0f, 3.0f, 1.0f, other);
    setRef(other, "mainpb", otherMain);
    step(2);
    EXPECT_TRUE(get(otherMain, "_hostForceDriven").isNull());
    configure->setByString(&machine, "entType",
                           gmVariable(machine.allocStringObject("Trundel_EntityPacks_DravoCompKicked")));
    step();
    EXPECT_EQ(get(otherMain, "_hostForceDriven").getInt(), 1);
    configure->setByString(&machine, "entType",
                           gmVariable(machine.allocStringObject("Trundel_EntityPacks_Other")));
    setNum(otherMain, "mass", 0.0f);
    step();
    EXPECT_EQ(get(otherMain, "_hostForceDriven").getInt(), 1);  // no longer the pack: left alone
}

TEST_F(PhysicsStepTest, KickedCompanionAnswerFollowsTheEntityAtItsIndex) {
    // Each change, made after steps that settled the answer, turns a plain entity at index 0 into
    // the kicked companion.
    const char* kKicked = "Trundel_EntityPacks_DravoCompKicked";
    struct Case {
        const char* name;
        std::function<gmTableObject*(gmTableObject* entity)> change;  // gives the entity now at 0
    };
    const Case cases[] = {
        {"its own type name", [&](gmTableObject* entity) {
             entity->setByString(&machine, "_hostProc", gmVariable(machine.allocStringObject(kKicked)));
             return entity;
         }},
        {"another entity in its place", [&](gmTableObject*) {
             gmTableObject* other = addEntity();
             other->setByString(&machine, "_hostProc", gmVariable(machine.allocStringObject(kKicked)));
             setRef(other, "mainpb", body(0.0f, 0.0f, 1.0f, other));
             all()->set(&machine, 0, gmVariable(other));
             all()->set(&machine, 1, gmVariable());
             return other;
         }},
    };
    for (const Case& c : cases) {
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* entity = addEntity();
        ASSERT_EQ(all()->get(0).getTableObject(), entity) << c.name;
        entity->setByString(&machine, "_hostProc", gmVariable(machine.allocStringObject("Trundel_EntityPacks_Other")));
        setRef(entity, "mainpb", body(0.0f, 0.0f, 1.0f, entity));
        step(3);
        ASSERT_TRUE(get(get(entity, "mainpb").getTableObject(), "_hostForceDriven").isNull()) << c.name;
        gmTableObject* now = c.change(entity);
        step();
        EXPECT_EQ(get(get(now, "mainpb").getTableObject(), "_hostForceDriven").getInt(), 1) << c.name;
    }
}

TEST_F(PhysicsStepTest, ForcesAreAppliedOnceThenCleared) {
    gmTableObject* b = body(0.0f, 0.0f, 2.0f);
    circle(b, 0.5f);
    setNum(b, "_hostForceX", 3.0f);
    step();
    EXPECT_GT(num(b, "vx"), 0.0f);
    EXPECT_TRUE(get(b, "_hostForceX").isFloat());
    EXPECT_EQ(num(b, "_hostForceX"), 0.0f);
    const float vx = num(b, "vx");
    step();
    EXPECT_EQ(num(b, "vx"), vx);
    // A force that is not a number is dropped, not applied: the body goes on as before.
    setNum(b, "_hostForceY", NAN);
    setNum(b, "_hostTorque", INFINITY);
    step();
    EXPECT_EQ(num(b, "_hostForceY"), 0.0f);
    EXPECT_EQ(num(b, "_hostTorque"), 0.0f);
    EXPECT_EQ(num(b, "vx"), vx);
    EXPECT_TRUE(std::isfinite(num(b, "x")) && std::isfinite(num(b, "y")));
}

TEST_F(PhysicsStepTest, IgnoreFramesCountDownOncePerStep) {
    all();
    ASSERT_EQ(run("Physics.setNumFramesToIgnoreCollisions(2.9);"), 0);
    EXPECT_EQ(intGlobal("__qb_physicsIgnoreFrames"), 2);
    std::vector<int> ignored;
    for (int i = 0; i < 3; ++i) {
        step();
        ignored.push_back(intGlobal("__qb_ignoreContactsThisStep"));
    }
    EXPECT_EQ(ignored, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(intGlobal("__qb_physicsIgnoreFrames"), 0);
    setGlobal("__qb_physicsIgnoreFrames", gmVariable::makeFloat(2.0f));
    step();
    EXPECT_EQ(intGlobal("__qb_ignoreContactsThisStep"), 0);
    EXPECT_EQ(num(machine.getGlobals(), "__qb_physicsIgnoreFrames"), 2.0f);
    ASSERT_EQ(run("global n = Physics.getNumFramesToIgnoreCollisions();"), 0);
    EXPECT_EQ(intGlobal("n"), 0);
    EXPECT_TRUE(raises("Physics.setNumFramesToIgnoreCollisions(\"2\");"));
    EXPECT_TRUE(raises("Physics.setNumFramesToIgnoreCollisions();"));
    // A step that does not run (dt 0) does not count down.
    setGlobal("__qb_physicsIgnoreFrames", gmVariable::makeInt(1));
    host.stepPhysics(&machine, 0.0f, false);
    EXPECT_EQ(intGlobal("__qb_physicsIgnoreFrames"), 1);
}

TEST_F(PhysicsStepTest, TheSnapshotReEntryAndLoadingFlagAreRespected) {
    gmTableObject* b = body(0.0f, 0.0f, 1.0f);
    circle(b, 0.5f);
    setNum(b, "vx", 0.1f);
    gmTableObject* snapshot = newTable();
    setGlobal("__qb_contactSnapshot", gmVariable(snapshot));
    step();
    EXPECT_EQ(global("__qb_contactSnapshot").getTableObject(), snapshot);
    EXPECT_FALSE(machine.isHostOwnedObject(snapshot));
    EXPECT_EQ(intGlobal("__qb_physicsStepping"), 0);
    const float x = num(b, "x");

    setGlobal("__qb_physicsStepping", gmVariable::makeInt(1));
    step();
    ASSERT_EQ(run("Physics.flush();"), 0);
    EXPECT_EQ(num(b, "x"), x);
    setGlobal("__qb_physicsStepping", gmVariable::makeFloat(NAN));
    step();
    EXPECT_EQ(num(b, "x"), x);
    setGlobal("__qb_physicsStepping", gmVariable());

    context.gameSystem().loading = true;
    step();
    EXPECT_EQ(num(b, "x"), x);
    ASSERT_EQ(run("Physics.flush();"), 0);  // forced: 0.01 ms
    EXPECT_NEAR(num(b, "x"), x + 0.001f, 1e-6f);
    EXPECT_EQ(global("__qb_contactSnapshot").getTableObject(), snapshot);
    EXPECT_TRUE(machine.isCollectionAllowed());
}

TEST_F(PhysicsStepTest, RejectedSnapshotsAreReportedOnceAndNothingMoves) {
    gmTableObject* b = body(0.0f, 0.0f, 1.0f);
    circle(b, 0.5f);
    setNum(b, "vx", 0.1f);
    step();
    const float x = num(b, "x");
    setNum(b, "vy", NAN);
    step(2);
    const int identity = get(b, "_hostBox2DIdentity").getInt();
    EXPECT_EQ(err, "box2d: sync rejected: body " + std::to_string(identity) +
                       " has invalid mass/state or a duplicate id\n"
                       "box2d: native step unavailable; legacy motion solver disabled\n");
    EXPECT_EQ(num(b, "x"), x);
    EXPECT_TRUE(global("__qb_box2dEntities").isNull());
    setNum(b, "vy", 0.0f);
    step();
    EXPECT_GT(num(b, "x"), x);
    EXPECT_TRUE(err.empty()) << err;
    gmTableObject* flat = body(5.0f, 5.0f, 1.0f);
    polygon(flat, {{0, 0}, {1, 0}});  // an outline of two points is an edge, and valid
    setInt(circle(flat, 1.0f), "_hostShapeID", 7);
    setNum(flat, "friction", -1.0f);
    step(2);
    EXPECT_EQ(err, "box2d: sync rejected: body " + std::to_string(get(flat, "_hostBox2DIdentity").getInt()) +
                       " fixture 1 is invalid (2 vertices, radius 0.000000)\n");
}

TEST_F(PhysicsStepTest, AnExhaustedIdentityCounterTakesTheFailurePath) {
    gmTableObject* b = body(0.0f, 0.0f, 1.0f);
    circle(b, 0.5f);
    setNum(b, "vx", 0.1f);
    host.world().nextIdentity = 2147483648ull;
    step(2);
    EXPECT_EQ(err, "box2d: native step unavailable; legacy motion solver disabled\n");
    EXPECT_EQ(num(b, "x"), 0.0f);
    EXPECT_EQ(host.world().bridge, nullptr);
}

TEST_F(PhysicsStepTest, TheProfileLineComesEvery120StepsWhenStatisticsAreOn) {
    gmTableObject* b = body(0.0f, 0.0f, 1.0f);
    circle(b, 0.5f);
    for (const char* value : {"01", "1 "}) {
        setenv("QB_BOX2D_STATS", value, 1);
        step(120);
        EXPECT_TRUE(err.empty()) << value;
    }
    setenv("QB_BOX2D_STATS", "1", 1);
    step(119);
    EXPECT_TRUE(err.empty());
    step();
    EXPECT_EQ(err.rfind("BOX2D_PROFILE calls=120 bodies=1 fixtures=1 joints=0 grounds=0 dynamic=1 static=0 "
                        "candidates=1 prepare_ms=",
                        0),
              0u)
        << err;
    EXPECT_EQ(err.back(), '\n');
}

TEST_F(PhysicsStepTest, TheBuildChangesOnlyWhatDiffers) {
    gmTableObject* floorEntity = addEntity();
    gmTableObject* floor = body(0.0f, -1.0f, 0.0f, floorEntity);
    box(floor, 20.0f, 2.0f);
    gmTableObject* b = body(0.0f, 0.5f, 1.0f);
    gmTableObject* shape = circle(b, 0.5f);
    step();
    b2Body* first = engine(b);
    ASSERT_NE(first, nullptr);
    b2Fixture* fixture = first->fixtureList;
    ASSERT_NE(first->contactList, nullptr);
    setNum(b, "x", 0.25f);  // a move keeps body, fixtures and contacts
    step();
    EXPECT_EQ(engine(b), first);
    EXPECT_EQ(engine(b)->fixtureList, fixture);
    EXPECT_NE(engine(b)->contactList, nullptr);
    EXPECT_NEAR(num(b, "x"), 0.25f, 1e-3f);
    setNum(shape, "friction", 0.7f);  // friction keeps the fixture
    step();
    EXPECT_EQ(engine(b)->fixtureList, fixture);
    EXPECT_EQ(fixture->friction, 0.7f);
    setNum(shape, "r", 0.4f);  // geometry rebuilds it
    step();
    EXPECT_EQ(engine(b), first);
    EXPECT_EQ(engine(b)->fixtureList->shape->radius, 0.4f);
    EXPECT_EQ(engine(b)->fixtureList->friction, 0.7f);
    setInt(b, "rotationResponse", 0);  // fixed rotation rebuilds the body
    step();
    EXPECT_NE(engine(b), nullptr);
    EXPECT_TRUE(engine(b)->flags & b2Body::e_fixedRotationFlag);
}

TEST_F(PhysicsStepTest, StaticDescriptionsComeFromTheCacheUntilATableChanges) {
    gmTableObject* floor = body(0.0f, -1.0f, 0.0f);
    gmTableObject* floorShape = box(floor, 20.0f, 2.0f);
    gmTableObject* b = body(0.0f, 0.5f, 1.0f);
    circle(b, 0.5f);
    step();
    StaticDescriptionCache& cache = host.world().staticCache;
    ASSERT_NE(cache.find(floor), nullptr);
    EXPECT_TRUE(machine.isHostOwnedObject(floor));  // the cache holds what it reads
    const std::vector<std::pair<gmTableObject*, std::uint64_t>> watch = cache.find(floor)->watch;
    step();
    EXPECT_EQ(cache.find(floor)->watch, watch);  // a hit: the entry is kept as it was
    setNum(floorShape, "friction", 0.9f);
    step();
    EXPECT_NE(cache.find(floor)->watch, watch);  // a miss: described afresh
    EXPECT_EQ(cache.find(floor)->description.fixtures[0].friction, 0.9f);
    // A step that does not reach the floor drops its entry and its pins.
    setNum(b, "x", 500.0f);
    step();
    EXPECT_EQ(cache.find(floor), nullptr);
    EXPECT_FALSE(machine.isHostOwnedObject(floor));
}

TEST_F(PhysicsStepTest, AWriteToAStaticBodysTablesReachesTheNextStep) {
    // The static pass and the identities remember what they read of unchanged tables: each write
    // below must be seen by the step after it, and undoing it must bring the floor back.
    gmTableObject* floorEntity = addEntity();
    gmTableObject* floor = body(0.0f, -1.0f, 0.0f, floorEntity);
    box(floor, 20.0f, 2.0f);
    gmTableObject* bodies = get(physicsOf(floorEntity), "bodies").getTableObject();
    gmTableObject* b = body(0.0f, 0.5f, 1.0f);
    circle(b, 0.5f);
    auto isStatic = [&] { return engine(floor) && engine(floor)->isStatic(); };
    struct Case {
        const char* name;
        std::function<void()> write, undo;
        std::function<bool()> seen;
    };
    const Case cases[] = {
        {"a mass above 0 makes it a moving body", [&] { setNum(floor, "mass", 1.0f); },
         [&] { setNum(floor, "mass", 0.0f); }, [&] { return engine(floor) && !engine(floor)->isStatic(); }},
        {"a disabled entity leaves the world", [&] { setInt(floorEntity, "_hostEnabled", 0); },
         [&] { setInt(floorEntity, "_hostEnabled", 1); }, [&] { return engine(floor) == nullptr; }},
        {"a new bodies list replaces the old", [&] { setRef(physicsOf(floorEntity), "bodies", newTable()); },
         [&] { setRef(physicsOf(floorEntity), "bodies", bodies); }, [&] { return engine(floor) == nullptr; }},
    };
    step(2);  // the second step serves the floor from what the first one read
    ASSERT_TRUE(isStatic());
    for (const Case& c : cases) {
        c.write();
        step();
        EXPECT_TRUE(c.seen()) << c.name;
        c.undo();
        step();
        EXPECT_TRUE(isStatic()) << c.name;
    }
    // What the step asks of the owner is remembered as well: the player flag, through the owner and
    // through its Entity table, and the owner's identity.
    gmTableObject* entityTable = newTable();
    setRef(floorEntity, "Entity", entityTable);
    auto isPlayer = [&] { return isStatic() && engine(floor)->fixtureList->isPlayer; };
    const Case ownerCases[] = {
        {"the owner becomes the player", [&] { setInt(floorEntity, "_hostPlayer", 1); },
         [&] { setInt(floorEntity, "_hostPlayer", 0); }, isPlayer},
        {"its Entity table becomes the player", [&] { setInt(entityTable, "_hostPlayer", 1); },
         [&] { setInt(entityTable, "_hostPlayer", 0); }, isPlayer},
    };
    step(2);
    ASSERT_FALSE(isPlayer());
    for (const Case& c : ownerCases) {
        c.write();
        step();
        EXPECT_TRUE(c.seen()) << c.name;
        c.undo();
        step();
        EXPECT_FALSE(isPlayer()) << c.name;
    }
    const int ownerIdentity = get(floorEntity, "_hostBox2DIdentity").getInt();
    floorEntity->setByString(&machine, "_hostBox2DIdentity", gmVariable());
    step();
    const int newOwner = get(floorEntity, "_hostBox2DIdentity").getInt();
    EXPECT_NE(newOwner, ownerIdentity);
    EXPECT_EQ(host.world().bridge->bodies.at(static_cast<std::uint64_t>(get(floor, "_hostBox2DIdentity").getInt()))
                  .ownerIdentity,
              static_cast<std::uint64_t>(newOwner));
    // An identity taken away is handed out anew, and the world follows it.
    const int identity = get(floor, "_hostBox2DIdentity").getInt();
    floor->setByString(&machine, "_hostBox2DIdentity", gmVariable());
    step();
    EXPECT_NE(get(floor, "_hostBox2DIdentity").getInt(), identity);
    EXPECT_TRUE(isStatic());
    EXPECT_EQ(host.world().bridge->bodies.count(static_cast<std::uint64_t>(identity)), 0u);
    EXPECT_TRUE(err.empty()) << err;
}

// What each step carries over of a static (its description, its owner's memo, the candidates'
// indices, the world build's index) must give way to every change of it or of the list it is in.
TEST_F(PhysicsStepTest, EveryChangeToAStaticReachesTheNextStep) {
    struct Case {
        const char* name;
        std::function<void(gmTableObject* entity, gmTableObject* floor)> change;
        std::function<bool(gmTableObject* floor, int identity)> seen;
    };
    gmTableObject* fresh = nullptr;
    auto gone = [this](gmTableObject*, int identity) {
        return host.world().bridge->bodies.count(static_cast<std::uint64_t>(identity)) == 0;
    };
    const std::vector<Case> cases = {
        {"moved", [this](gmTableObject*, gmTableObject* f) { setNum(f, "x", 3.0f); },
         [this](gmTableObject* f, int) { return engine(f) && engine(f)->getPosition().x == 3.0f; }},
        {"its shape edited",
         [this](gmTableObject*, gmTableObject* f) {
             setNum(get(f, "_hostShapes").getTableObject()->get(0).getTableObject(), "w", 8.0f);
         },
         [this](gmTableObject* f, int) {
             const auto* box = static_cast<const b2PolygonShape*>(engine(f)->fixtureList->shape);
             return std::fabs(box->vertices[1].x - box->vertices[0].x) == 8.0f;
         }},
        {"retired",
         [this](gmTableObject* e, gmTableObject*) { host.retireBodies(&machine, physicsOf(e), -1); }, gone},
        {"its entity taken out of __qb_all",
         [this](gmTableObject*, gmTableObject*) { all()->set(&machine, 0, gmVariable::makeInt(0)); }, gone},
        {"__qb_all replaced without it",
         [this](gmTableObject*, gmTableObject*) {
             gmTableObject* list = newTable();
             for (int i = 1; i < all()->count(); ++i) list->set(&machine, i - 1, all()->get(i));
             setGlobal("__qb_all", gmVariable(list));
         },
         gone},
        // Its tables freed, new ones (perhaps at the same addresses) must be read afresh.
        {"its entity collected",
         [this, &fresh](gmTableObject*, gmTableObject*) {
             all()->set(&machine, 0, gmVariable::makeInt(0));
             step();
             machine.collectGarbage(true);
             gmTableObject* entity = addEntity();
             fresh = body(0.0f, -1.0f, 0.0f, entity);
             box(fresh, 20.0f, 2.0f);
         },
         [this, &fresh, gone](gmTableObject* f, int identity) {
             return gone(f, identity) && engine(fresh) && engine(fresh)->isStatic();
         }},
    };
    for (const Case& c : cases) {
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* floorEntity = addEntity();
        gmTableObject* floor = body(0.0f, -1.0f, 0.0f, floorEntity);
        box(floor, 20.0f, 2.0f);
        gmTableObject* ball = body(0.0f, 0.5f, 1.0f);
        circle(ball, 0.5f);
        step(3);
        ASSERT_TRUE(engine(floor) && engine(floor)->isStatic()) << c.name;
        const int identity = get(floor, "_hostBox2DIdentity").getInt();
        c.change(floorEntity, floor);
        step();
        EXPECT_TRUE(c.seen(floor, identity)) << c.name;
        EXPECT_NE(engine(ball), nullptr) << c.name;
        EXPECT_TRUE(err.empty()) << c.name << ": " << err;
    }
}

// A static passed over since nothing it was read from changed must still see a write to any of
// those tables, however deep, one table shared by two statics, and writes past what the machine
// lists of them.
TEST_F(PhysicsStepTest, AStaticPassedOverStillSeesEveryWriteToItsTables) {
    struct Case {
        const char* name;
        std::function<void(gmTableObject* floor, gmTableObject* wall, gmTableObject* entity)> change;
        std::function<bool(gmTableObject* floor, gmTableObject* wall)> seen;
    };
    auto hasFixture = [this](gmTableObject* b, const std::function<bool(const b2Fixture&)>& test) {
        for (const b2Fixture* fixture = engine(b) ? engine(b)->fixtureList : nullptr; fixture;
             fixture = fixture->next) {
            if (test(*fixture)) return true;
        }
        return false;
    };
    auto withFriction = [](float friction) {
        return [friction](const b2Fixture& fixture) { return fixture.friction == friction; };
    };
    auto vertex = [this](gmTableObject* b) {
        gmTableObject* shape = get(b, "_hostShapes").getTableObject()->get(0).getTableObject();
        return get(shape, "poly").getTableObject()->get(2).getTableObject();
    };
    gmTableObject* added = nullptr;
    const std::vector<Case> cases = {
        {"a polygon's vertex moved",
         [&](gmTableObject* f, gmTableObject*, gmTableObject*) { setNum(vertex(f), "x", 9.0f); },
         [&](gmTableObject* f, gmTableObject*) {
             return hasFixture(f, [](const b2Fixture& fixture) {
                 if (fixture.getType() != b2Shape::e_polygon) return false;
                 const auto* polygon = static_cast<const b2PolygonShape*>(fixture.shape);
                 for (int i = 0; i < polygon->vertexCount; ++i) {
                     if (polygon->vertices[i].x == 9.0f) return true;
                 }
                 return false;
             });
         }},
        {"a shape both statics hold edited",
         [&](gmTableObject* f, gmTableObject*, gmTableObject*) {
             setNum(get(f, "_hostShapes").getTableObject()->get(1).getTableObject(), "friction", 0.7f);
         },
         [&](gmTableObject* f, gmTableObject* w) {
             return hasFixture(f, withFriction(0.7f)) && hasFixture(w, withFriction(0.7f));
         }},
        {"a body's friction written more often than the machine lists",
         [&](gmTableObject* f, gmTableObject*, gmTableObject*) {
             for (size_t i = 0; i <= gmMachine::kTableChangeLogLimit; ++i)
                 setNum(f, "friction", static_cast<float>(i % 2) * 0.1f);
             setNum(f, "friction", 0.6f);
         },
         [&](gmTableObject* f, gmTableObject*) { return hasFixture(f, withFriction(0.6f)); }},
        {"a second static body listed",
         [&](gmTableObject*, gmTableObject*, gmTableObject* e) {
             added = body(6.0f, -1.0f, 0.0f, e);
             box(added, 2.0f, 2.0f);
         },
         [&](gmTableObject*, gmTableObject*) { return engine(added) && engine(added)->isStatic(); }},
    };
    for (const Case& c : cases) {
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* floorEntity = addEntity();
        gmTableObject* floor = body(0.0f, -1.0f, 0.0f, floorEntity);
        polygon(floor, {{-4.0f, -1.0f}, {4.0f, -1.0f}, {4.0f, 1.0f}, {-4.0f, 1.0f}});
        gmTableObject* wall = body(1.0f, -1.0f, 0.0f);
        box(wall, 2.0f, 2.0f);
        gmTableObject* shared = box(floor, 1.0f, 1.0f);
        get(wall, "_hostShapes").getTableObject()->set(&machine, 1, gmVariable(shared));
        gmTableObject* ball = body(0.0f, 0.5f, 1.0f);
        circle(ball, 0.5f);
        step(3);
        ASSERT_TRUE(engine(floor) && engine(floor)->isStatic()) << c.name;
        ASSERT_TRUE(engine(wall) && engine(wall)->isStatic()) << c.name;
        c.change(floor, wall, floorEntity);
        step();
        EXPECT_TRUE(c.seen(floor, wall)) << c.name;
        EXPECT_TRUE(err.empty()) << c.name << ": " << err;
    }
}

// A moving body's description is kept from step to step while nothing but the write-back touched
// its tables; any other write to the body, its shape list, a shape or a vertex must reach the engine.
TEST_F(PhysicsStepTest, AMovingBodysKeptDescriptionMissesOnEveryWrite) {
    struct WriteCase {
        const char* name;
        std::function<void(gmTableObject* body, gmTableObject* shape, gmTableObject* poly)> write;
        bool (*seen)(b2Body* engine);
    };
    const std::vector<WriteCase> cases = {
        {"body mass", [this](gmTableObject* b, gmTableObject*, gmTableObject*) { setNum(b, "mass", 3.0f); },
         [](b2Body* e) { return e->mass == 3.0f; }},
        {"body angle", [this](gmTableObject* b, gmTableObject*, gmTableObject*) { setNum(b, "ang", 1.0f); },
         [](b2Body* e) { return std::fabs(e->getAngle() - 1.0f) < 1e-3f; }},
        {"shape friction",
         [this](gmTableObject*, gmTableObject* s, gmTableObject*) { setNum(s, "friction", 0.75f); },
         [](b2Body* e) { return e->fixtureList->friction == 0.75f; }},
        {"one vertex",
         [this](gmTableObject*, gmTableObject*, gmTableObject* p) {
             setNum(p->get(1).getTableObject(), "x", 2.0f);
         },
         [](b2Body* e) {
             const auto* polygon = static_cast<const b2PolygonShape*>(e->fixtureList->shape);
             for (int i = 0; i < polygon->vertexCount; ++i)
                 if (polygon->vertices[i].x == 2.0f) return true;
             return false;
         }},
        {"shape list", [this](gmTableObject* b, gmTableObject*, gmTableObject*) { circle(b, 0.25f); },
         [](b2Body* e) { return e->fixtureList && e->fixtureList->next; }},
    };
    for (const WriteCase& c : cases) {
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* b = body(0.0f, 0.0f, 1.0f);
        setNum(b, "vx", 0.001f);
        gmTableObject* shape = polygon(b, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}});
        gmTableObject* poly = get(shape, "poly").getTableObject();
        step(3);
        ASSERT_NE(host.world().movingDescriptions.current(b), nullptr) << c.name;  // kept across the write-back
        c.write(b, shape, poly);
        EXPECT_EQ(host.world().movingDescriptions.current(b), nullptr) << c.name;
        step();
        ASSERT_NE(engine(b), nullptr) << c.name;
        EXPECT_TRUE(c.seen(engine(b))) << c.name;
    }
}

// The step's index of its moving bodies and their owners, and the set of the bodies it stepped, are
// kept while the list repeats the last one: after every change of the list they hold exactly the
// entries, as ones made afresh would.
TEST_F(PhysicsStepTest, TheMovingBodiesIndexHoldsExactlyTheStepsEntries) {
    std::vector<gmTableObject*> entities, bodies;
    for (int i = 0; i < 6; ++i) {
        entities.push_back(addEntity());
        bodies.push_back(body(static_cast<float>(i) * 3.0f, 0.0f, 1.0f, entities.back()));
        circle(bodies.back(), 0.5f);
    }
    gmTableObject* floor = body(0.0f, -3.0f, 0.0f);
    box(floor, 40.0f, 1.0f);
    auto append = [&](gmTableObject* entity, gmTableObject* b) {
        gmTableObject* list = host.physicsDataBodies(&machine, physicsOf(entity));
        list->set(&machine, list->count(), gmVariable(b));
    };
    struct Stage {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Stage> stages = {
        {"first steps", [] {}},
        {"the same list", [] {}},
        {"a body comes to a stop as scenery", [&] { setNum(bodies[2], "mass", 0.0f); }},
        {"the list repeated shorter", [] {}},
        {"a body moves again", [&] { setNum(bodies[2], "mass", 1.0f); }},
        {"the last body leaves", [&] { setNum(bodies[5], "mass", 0.0f); }},
        {"a new body at the end", [&] {
             gmTableObject* b = body(20.0f, 0.0f, 1.0f, entities[5]);
             circle(b, 0.5f);
         }},
        {"a body listed by a second entity too", [&] { append(entities[0], bodies[3]); }},
        {"a body's entity gives it up to another", [&] {
             host.physicsDataBodies(&machine, physicsOf(entities[1]))->set(&machine, 0, gmVariable());
             append(entities[4], bodies[1]);
         }},
        {"a body given another identity by script", [&] { setInt(bodies[4], "_hostBox2DIdentity", 9000); }},
        {"the same list again", [] {}},
    };
    for (const Stage& stage : stages) {
        stage.change();
        step(2);
        const DescriptionLists& lists = host.world().lists;
        ASSERT_FALSE(lists.entries.empty()) << stage.name;
        // The set of the bodies the engine stepped, kept the same way.
        const FlatSet<std::uint64_t>& stepped = host.world().bridge->steppedBodyIdentities;
        EXPECT_EQ(stepped.size(), lists.entries.size()) << stage.name;
        for (size_t i = 0; i < lists.entries.size(); ++i)
            EXPECT_EQ(stepped.count(lists.bodies[i].identity), 1u) << stage.name;
        FlatSet<gmTableObject*> owners;
        for (size_t i = 0; i < lists.entries.size(); ++i) {
            const BodyEntry& entry = lists.entries[i];
            auto found = lists.bodyEntryIndex.find(entry.body);
            ASSERT_TRUE(found) << stage.name;
            EXPECT_EQ(found->second, static_cast<std::int32_t>(i)) << stage.name;
            EXPECT_EQ(lists.entryOwners.count(entry.owner), 1u) << stage.name;
            owners.insert(entry.owner);
        }
        EXPECT_EQ(lists.bodyEntryIndex.size(), lists.entries.size()) << stage.name;
        EXPECT_EQ(lists.entryOwners.size(), owners.size()) << stage.name;
        EXPECT_EQ(lists.bodyEntryIndex.count(floor), 0u) << stage.name;
    }
    EXPECT_EQ(host.world().lists.bodyEntryIndex.count(bodies[5]), 0u);
    EXPECT_EQ(host.world().lists.entryOwners.count(entities[1]), 0u);
}

// A moving body's owner identity is read through its entry's memo, a static body's through the
// owner's memo of the static pass: both follow every change of the entity's identity alike.
TEST_F(PhysicsStepTest, AMovingAndAStaticBodyOfOneEntityAgreeOnItsIdentity) {
    gmTableObject* entity = addEntity();
    gmTableObject* moving = body(0.0f, 0.0f, 1.0f, entity);
    circle(moving, 0.5f);
    setNum(moving, "vx", 0.001f);
    gmTableObject* still = body(2.0f, 0.0f, 0.0f, entity);
    box(still, 1.0f, 1.0f);
    auto ownerOf = [&](gmTableObject* b) -> std::uint64_t {
        const gmVariable identity = get(b, "_hostBox2DIdentity");
        for (const BodyDescription& description : host.world().lists.bodies) {
            if (identity.isInt() && description.identity == static_cast<std::uint64_t>(identity.getInt()))
                return description.ownerIdentity;
        }
        return 0;
    };
    struct Stage {
        const char* name;
        std::function<void()> change;
        int identity;  // the one the entity must have, 0 for any
    };
    const std::vector<Stage> stages = {
        {"first steps", [] {}, 0},
        {"steady", [] {}, 0},
        {"set by script", [&] { setInt(entity, "_hostBox2DIdentity", 4000); }, 4000},
        {"removed", [&] { entity->removeByString(&machine, "_hostBox2DIdentity"); }, 0},
        {"steady again", [] {}, 0},
    };
    for (const Stage& stage : stages) {
        stage.change();
        step(2);
        const gmVariable identity = get(entity, "_hostBox2DIdentity");
        ASSERT_TRUE(identity.isInt() && identity.getInt() > 0) << stage.name;
        if (stage.identity) {
            EXPECT_EQ(identity.getInt(), stage.identity) << stage.name;
        }
        EXPECT_EQ(ownerOf(moving), static_cast<std::uint64_t>(identity.getInt())) << stage.name;
        EXPECT_EQ(ownerOf(still), static_cast<std::uint64_t>(identity.getInt())) << stage.name;
        ASSERT_NE(engine(moving), nullptr) << stage.name;
    }
}

TEST_F(PhysicsStepTest, KeptDescriptionsLeaveWithTheirBodiesAndComeBackFresh) {
    std::vector<gmTableObject*> bodies;
    for (int i = 0; i < 6; ++i) {
        gmTableObject* b = body(static_cast<float>(i) * 3.0f, 0.0f, 1.0f);
        circle(b, 0.5f);
        setNum(b, "vx", 0.001f);
        bodies.push_back(b);
    }
    step(2);
    EXPECT_EQ(host.world().movingDescriptions.size(), bodies.size());
    // Bodies 1 and 4 sit out a step: their descriptions go, the others' stay theirs.
    for (int i : {1, 4}) setNum(bodies[static_cast<size_t>(i)], "mass", 0.0f);
    step();
    EXPECT_EQ(host.world().movingDescriptions.size(), bodies.size() - 2);
    for (int i : {1, 4}) {
        setNum(bodies[static_cast<size_t>(i)], "mass", 1.0f);
        setNum(bodies[static_cast<size_t>(i)], "y", 10.0f + static_cast<float>(i));
    }
    step();
    for (size_t i = 0; i < bodies.size(); ++i) {
        ASSERT_NE(host.world().movingDescriptions.current(bodies[i]), nullptr) << i;
        EXPECT_EQ(host.world().movingDescriptions.current(bodies[i])->body, bodies[i]) << i;
        ASSERT_NE(engine(bodies[i]), nullptr) << i;
        EXPECT_NEAR(engine(bodies[i])->getPosition().x, num(bodies[i], "x"), 1e-6f) << i;
        EXPECT_NEAR(engine(bodies[i])->getPosition().y, num(bodies[i], "y"), 1e-6f) << i;
    }
    EXPECT_NEAR(num(bodies[4], "y"), 14.0f, 0.1f);
}

TEST_F(PhysicsStepTest, AMovingBodyComesToRestOnAStaticFloor) {
    gmTableObject* floor = body(0.0f, -1.0f, 0.0f);
    box(floor, 20.0f, 2.0f);
    gmTableObject* b = body(0.0f, 3.0f, 1.0f);
    circle(b, 0.5f);
    setNum(b, "vy", -0.05f);
    step(200);
    EXPECT_NEAR(num(b, "y"), 0.5f, 0.02f);
    EXPECT_EQ(num(b, "vy"), 0.0f);
    EXPECT_EQ(get(b, "_hostSleeping").getInt(), 1);
    EXPECT_TRUE(err.empty()) << err;
}

TEST_F(PhysicsStepTest, TheEntityModelIsAskedAgainOnlyWhenATableItReadsChanges) {
    ASSERT_EQ(run("global calls = 0;"
                  "global one = function() { global calls = calls + 1; return 1; };"
                  "global two = function() { global calls = calls + 1; return 0; };"),
              0);
    gmTableObject* owner = addEntity();
    gmTableObject* b = body(0.0f, 0.0f, 1.0f, owner);
    circle(b, 0.5f);
    setNum(b, "vx", 0.01f);
    gmTableObject* behaviour = newTable();
    gmTableObject* model = newTable();
    auto calls = [&] { return intGlobal("calls"); };
    auto isPlayer = [&] { return engine(b) && engine(b)->fixtureList && engine(b)->fixtureList->isPlayer; };
    struct Change {
        const char* name;
        std::function<void()> change;
        int calls;  // further getIsVehicle calls over the next three steps
        bool player;
    };
    const std::vector<Change> changes = {
        {"a vehicle query", [&] { owner->setByString(&machine, "getIsVehicle", global("one")); }, 1, false},
        {"another query", [&] { owner->setByString(&machine, "getIsVehicle", global("two")); }, 1, false},
        {"an unrelated member", [&] { setInt(owner, "score", 3); }, 0, false},
        {"the player flag", [&] { setInt(owner, "_hostPlayer", 1); }, 0, true},
        {"no query of its own, one on its behaviour",
         [&] {
             owner->setByString(&machine, "getIsVehicle", gmVariable());
             setInt(owner, "_hostPlayer", 0);
             behaviour->setByString(&machine, "getIsVehicle", global("one"));
             setRef(owner, "_hostBehavior", behaviour);
         },
         1, false},
        {"the behaviour's query alone",
         [&] { behaviour->setByString(&machine, "getIsVehicle", global("two")); }, 1, false},
        {"the player flag of its Entity alone",
         [&] {
             setRef(owner, "Entity", model);
             step();
             setInt(model, "_hostPlayer", 1);
         },
         0, true},
    };
    step();
    for (const Change& c : changes) {
        c.change();
        const int before = calls();
        step(3);
        EXPECT_EQ(calls() - before, c.calls) << c.name;
        EXPECT_EQ(isPlayer(), c.player) << c.name;
    }
}

// The gathering hands each owner's known player flag on to the description; script code that runs
// later in the same gathering (a vehicle query) and changes that flag must still reach the engine
// in this very step.
TEST_F(PhysicsStepTest, APlayerFlagChangedWhileGatheringReachesTheSameStep) {
    ASSERT_EQ(run("global first = null;"
                  "global quiet = function() { return 0; };"
                  "global promote = function() { first._hostPlayer = 1; return 0; };"),
              0);
    gmTableObject* first = addEntity();
    gmTableObject* second = addEntity();
    setRef(machine.getGlobals(), "first", first);
    gmTableObject* a = body(0.0f, 0.0f, 1.0f, first);
    gmTableObject* b = body(5.0f, 0.0f, 1.0f, second);
    for (gmTableObject* moving : {a, b}) {
        circle(moving, 0.5f);
        setNum(moving, "vx", 0.01f);
    }
    second->setByString(&machine, "getIsVehicle", global("quiet"));
    auto isPlayer = [&](gmTableObject* moving) {
        return engine(moving) && engine(moving)->fixtureList && engine(moving)->fixtureList->isPlayer;
    };
    step(3);
    ASSERT_FALSE(isPlayer(a));
    // The first owner is gathered before the second one's query is asked again and writes it.
    second->setByString(&machine, "getIsVehicle", global("promote"));
    step();
    EXPECT_EQ(get(first, "_hostPlayer").getInt(), 1);
    EXPECT_TRUE(isPlayer(a));
    EXPECT_FALSE(isPlayer(b));
    EXPECT_TRUE(err.empty()) << err;
}

TEST_F(PhysicsStepTest, MotionStopsForTheEntityTheTableResolvesTo) {
    gmTableObject* owner = addEntity();
    gmTableObject* b = body(0.0f, 0.0f, 1.0f, owner);
    circle(b, 0.5f);
    gmTableObject* model = newTable();
    setRef(owner, "Entity", model);
    const std::vector<std::pair<gmTableObject*, bool>> flags = {
        {model, true}, {model, false}, {owner, false}};
    for (const auto& [table, stopped] : flags) {
        setInt(table, "_hostNoPhysicsUpdate", stopped ? 1 : 0);
        setNum(b, "_hostPendingThrust", 0.3f);
        setInt(b, "_hostThrust", 1);
        step();
        EXPECT_EQ(num(b, "_hostPendingThrust") != 0.0f, stopped) << (table == model ? "Entity" : "table");
        setNum(b, "vx", 0.0f);
    }
    // The flag on the table itself counts once it no longer resolves to another.
    setInt(owner, "_hostNoPhysicsUpdate", 1);
    owner->setByString(&machine, "Entity", gmVariable());
    setNum(b, "_hostPendingThrust", 0.3f);
    setInt(b, "_hostThrust", 1);
    step();
    EXPECT_NE(num(b, "_hostPendingThrust"), 0.0f);
}

TEST_F(PhysicsStepTest, AVehicleQueryThatCollectsCannotFreeTheStepsTables) {
    gmBindSystemLibrary(&machine);
    ASSERT_EQ(run("global collected = -1;"
                  "global vehicle = function() { global collected = sysCollectGarbage(1); return 1; };"),
              0);
    for (int i = 0; i < 30; ++i) {
        gmTableObject* b = body(static_cast<float>(i) * 2.0f, 0.0f, 1.0f);
        circle(b, 0.5f);
        setNum(b, "vx", 0.01f);
    }
    gmTableObject* entity = all()->get(3).getTableObject();
    entity->setByString(&machine, "getIsVehicle", global("vehicle"));
    step();
    EXPECT_EQ(intGlobal("collected"), 0);  // refused while the step holds tables
    EXPECT_TRUE(machine.isCollectionAllowed());
    for (int i = 0; i < 30; ++i) {
        gmTableObject* b = listOf(i);
        EXPECT_NEAR(num(b, "x"), static_cast<float>(i) * 2.0f + 0.01f * kStep, 1e-4f);
    }
}

TEST_F(PhysicsStepTest, BadShapesNeverPutNaNIntoABody) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
        float w, h;
    };
    const Case cases[] = {
        {"zero area", {{0, 0}, {0, 0}, {0, 0}}, 0, 0},
        {"collinear", {{0, 0}, {1, 0}, {2, 0}}, 0, 0},
        {"clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 0, 0},
        {"very large", {{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}}, 0, 0},
        {"zero box", {}, 0, 0},
        {"negative box", {}, -1, -2},
    };
    for (const Case& c : cases) {
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* floor = body(0.0f, -1.0f, 0.0f);
        box(floor, 40.0f, 2.0f);
        gmTableObject* b = body(0.0f, 1.0f, 1.0f);
        if (c.points.empty())
            box(b, c.w, c.h);
        else
            polygon(b, c.points);
        circle(b, 0.3f);
        setNum(b, "vy", -0.02f);
        setNum(b, "rotateVel", 0.001f);
        gmTableObject* neighbour = body(0.5f, 1.5f, 1.0f);
        circle(neighbour, 0.5f);
        for (gmTableObject* moving : {b, neighbour}) {
            for (const char* key : {"ang", "vx"}) setNum(moving, key, 0.0f);
        }
        setNum(neighbour, "vy", 0.0f);
        setNum(neighbour, "rotateVel", 0.0f);
        step(100);
        for (gmTableObject* moving : {b, neighbour}) {
            for (const char* key : {"x", "y", "ang", "vx", "vy", "rotateVel"})
                EXPECT_TRUE(std::isfinite(num(moving, key))) << c.name << " " << key;
        }
        // A polygon whose sizes overflow is refused as an invalid fixture; the others step.
        const bool refused = err.find("fixture 1 is invalid (3 vertices, radius 0.000000)") != std::string::npos;
        EXPECT_EQ(refused, std::string(c.name) == "very large") << c.name << "\n" << err;
        if (!refused) {
            EXPECT_NE(num(b, "y"), 1.0f) << c.name;
        }
    }
}

TEST(PhysicsDescriptions, InertiaThatRoundsAwayIsDescribedJustAboveTheParallelPart) {
    const float mass = 1.0f, cx = 4096.0f, cy = 0.0f;
    const float inertia = describedInertia(mass, cx, cy, 1.0f / 1e-4f);
    EXPECT_GT(inertia, (cx * cx + cy * cy) * mass);
    EXPECT_EQ(describedInertia(2.0f, 0.0f, 0.0f, 0.5f), 2.0f);
    EXPECT_EQ(describedInertia(2.0f, 1.0f, 0.0f, 0.0f), 0.0f);
}

// One pile stepped twice over, in two machines: once with the search leaving out the entities
// whose bodies all move, once with every entity in reach a candidate. Each step must describe the
// same bodies in the same order and move them the same, while tables change between steps (a
// body stops moving, alone or beside one that moves on, a static body joins a moving entity and
// moves itself later, a body list is replaced, an entity is disabled) and within one, between the
// search and the static pass.
class PileTwin {
public:
    explicit PileTwin(bool passOver) {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        host.world().passOverMovingEntities = passOver;
        host.world().grounds.gather = appendingGatherer;
        all = machine.allocTableObject();
        machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
        const float walls[4][4] = {{0, -9, 20, 1}, {0, 9, 20, 1}, {-9, 0, 1, 20}, {9, 0, 1, 20}};
        for (const auto& wall : walls) addBox(addEntity(), wall[0], wall[1], wall[2], wall[3], 0.0f);
        for (int i = 0; i < 60; ++i) {
            const float x = static_cast<float>(i % 8) * 1.2f - 4.2f,
                        y = static_cast<float>(i / 8) * 1.2f - 4.2f;
            gmTableObject* entity = addEntity();
            gmTableObject* b = i % 2 ? addBox(entity, x, y, 0.8f, 0.8f, 1.0f) : addCircle(entity, x, y, 0.4f);
            set(b, "vx", gmVariable::makeFloat(static_cast<float>(i % 5) * 0.002f - 0.004f));
            set(b, "vy", gmVariable::makeFloat(static_cast<float>(i % 3) * 0.003f - 0.003f));
            set(b, "_hostMassInertia", gmVariable::makeFloat(0.1f));
            set(b, "_hostAllowSleeping", gmVariable::makeInt(0));
            // Two entities hold a second body: one moving, one static.
            if (i == 5) addCircle(entity, x + 0.3f, y, 0.2f);
            if (i == 6) addBox(entity, x, y + 0.4f, 0.2f, 0.2f, 0.0f);
        }
    }
    gmTableObject* entityAt(int i) { return all->get(i).getTableObject(); }
    gmTableObject* physicsOf(int i) {
        return entityAt(i)->getByString(&machine, "PhysicsData").getTableObject();
    }
    gmTableObject* bodiesOf(int i) { return host.physicsDataBodies(&machine, physicsOf(i)); }
    gmTableObject* bodyOf(int i, int k = 0) { return bodiesOf(i)->get(k).getTableObject(); }
    void set(gmTableObject* table, const char* key, const gmVariable& value) {
        table->setByString(&machine, key, value);
    }
    gmTableObject* addBody(gmTableObject* list, float x, float y, float mass) {
        gmTableObject* b = newScriptBody(&machine);
        list->set(&machine, list->count(), gmVariable(b));
        set(b, "x", gmVariable::makeFloat(x));
        set(b, "y", gmVariable::makeFloat(y));
        set(b, "mass", gmVariable::makeFloat(mass));
        gmTableObject* shapes = machine.allocTableObject();
        set(b, "_hostShapes", gmVariable(shapes));
        gmTableObject* shape = machine.allocTableObject();
        shapes->set(&machine, 0, gmVariable(shape));
        set(shape, "_hostBody", gmVariable(b));
        return b;
    }
    // A body with a circle of radius 0.3.
    gmTableObject* addBall(gmTableObject* list, float x, float y, float mass) {
        gmTableObject* b = addBody(list, x, y, mass);
        set(b->getByString(&machine, "_hostShapes").getTableObject()->get(0).getTableObject(), "r",
            gmVariable::makeFloat(0.3f));
        return b;
    }
    gmTableObject* addBox(gmTableObject* entity, float x, float y, float w, float h, float mass) {
        gmTableObject* b = addBody(listOf(entity), x, y, mass);
        gmTableObject* shape =
            b->getByString(&machine, "_hostShapes").getTableObject()->get(0).getTableObject();
        set(shape, "box", gmVariable::makeInt(1));
        set(shape, "w", gmVariable::makeFloat(w));
        set(shape, "h", gmVariable::makeFloat(h));
        return b;
    }
    gmTableObject* addCircle(gmTableObject* entity, float x, float y, float r) {
        gmTableObject* b = addBody(listOf(entity), x, y, 1.0f);
        set(b->getByString(&machine, "_hostShapes").getTableObject()->get(0).getTableObject(), "r",
            gmVariable::makeFloat(r));
        return b;
    }
    // What a step left: every description in order, then every body table's pose and velocity.
    std::vector<std::uint32_t> outcome() {
        std::vector<std::uint32_t> bits;
        auto add = [&](float value) { bits.push_back(std::bit_cast<std::uint32_t>(value)); };
        for (const BodyDescription& description : host.world().lists.bodies) {
            bits.push_back(static_cast<std::uint32_t>(description.identity));
            bits.push_back(static_cast<std::uint32_t>(description.ownerIdentity));
            bits.push_back(static_cast<std::uint32_t>(description.fixtures.size()));
            add(description.x);
            add(description.y);
        }
        for (int i = 0; i < all->count(); ++i) {
            const gmVariable identity = entityAt(i)->getByString(&machine, "_hostBox2DIdentity");
            bits.push_back(identity.isInt() ? static_cast<std::uint32_t>(identity.getInt()) : 0u);
            gmTableObject* bodies = bodiesOf(i);
            for (int k = 0; k < bodies->count(); ++k) {
                for (const char* key : {"x", "y", "ang", "vx", "vy", "rotateVel", "_hostSleeping",
                                        "_hostSleepTime", "_hostForceX", "_hostForceY", "_hostTorque"}) {
                    const gmVariable value = bodyOf(i, k)->getByString(&machine, key);
                    add(value.isFloat() ? value.getFloat()
                        : value.isInt() ? static_cast<float>(value.getInt())
                                        : -1.0f);
                }
            }
        }
        return bits;
    }
    void step() { host.stepPhysics(&machine, kStep, false); }

    HostContext context{chooseTestServices};
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
    gmTableObject* all = nullptr;

    gmTableObject* addEntity() {
        gmTableObject* entity = machine.allocTableObject();
        gmTableObject* physics = machine.allocTableObject();
        host.registerPhysicsBodyMethods(&machine, physics);
        set(physics, "_hostOwner", gmVariable(entity));
        set(entity, "PhysicsData", gmVariable(physics));
        all->set(&machine, all->count(), gmVariable(entity));
        return entity;
    }

private:
    gmTableObject* listOf(gmTableObject* entity) {
        return host.physicsDataBodies(&machine,
                                      entity->getByString(&machine, "PhysicsData").getTableObject());
    }
    // Gathers as the step does; while the global appendTo names a body list, a static body is
    // appended to it first, in the middle of the step. So is the global reidentify's entity given
    // the identity reidentifyAs (none for 0), and the global push's body the force pushX.
    static bool appendingGatherer(gmMachine* machine, gmTableObject* entity, GroundView& view) {
        gmTableObject* globals = machine->getGlobals();
        if (gmTableObject* body = globals->getByString(machine, "push").getTableObject()) {
            globals->setByString(machine, "push", gmVariable());
            body->setByString(machine, "_hostForceX", globals->getByString(machine, "pushX"));
        }
        if (gmTableObject* owner = globals->getByString(machine, "reidentify").getTableObject()) {
            const int identity = globals->getByString(machine, "reidentifyAs").getInt();
            globals->setByString(machine, "reidentify", gmVariable());
            owner->setByString(machine, "_hostBox2DIdentity",
                               identity ? gmVariable::makeInt(identity) : gmVariable());
        }
        if (gmTableObject* list = globals->getByString(machine, "appendTo").getTableObject()) {
            globals->setByString(machine, "appendTo", gmVariable());
            gmTableObject* b = newScriptBody(machine);
            list->set(machine, list->count(), gmVariable(b));
            b->setByString(machine, "x", gmVariable::makeFloat(0.5f));
            b->setByString(machine, "y", gmVariable::makeFloat(7.5f));
            gmTableObject* shapes = machine->allocTableObject();
            b->setByString(machine, "_hostShapes", gmVariable(shapes));
            gmTableObject* shape = machine->allocTableObject();
            shapes->set(machine, 0, gmVariable(shape));
            shape->setByString(machine, "_hostBody", gmVariable(b));
            shape->setByString(machine, "r", gmVariable::makeFloat(0.3f));
        }
        return gatherOutlineOrBodiesView(machine, entity, view);
    }
};

// A change made to both twins before the step of that number.
struct TwinChange {
    int step;
    const char* name;
    std::function<void(PileTwin&)> change;
};

// Steps both twins `a_steps` times with the changes made to each, asserting after every step that
// they reached the same outcome; `a_after` then looks at the step just taken.
void stepTwins(PileTwin& a_fast, PileTwin& a_full, const std::vector<TwinChange>& a_changes, int a_steps,
               const std::function<void(int)>& a_after) {
    for (int step = 0; step < a_steps; ++step) {
        for (const auto& change : a_changes) {
            if (change.step != step) continue;
            SCOPED_TRACE(change.name);
            change.change(a_fast);
            change.change(a_full);
        }
        a_fast.step();
        a_full.step();
        ASSERT_EQ(a_fast.outcome(), a_full.outcome()) << "step " << step;
        a_after(step);
    }
}

TEST(PileTwinTest, LeavingOutEntitiesWhoseBodiesAllMoveChangesNoStep) {
    PileTwin fast(true), full(false);
    const std::vector<TwinChange> changes = {
        {3, "a body stops moving",
         [](PileTwin& t) { t.set(t.bodyOf(14), "mass", gmVariable::makeFloat(0.0f)); }},
        {4, "one of an entity's two moving bodies stops",
         [](PileTwin& t) { t.set(t.bodyOf(9, 1), "mass", gmVariable::makeFloat(0.0f)); }},
        {5, "a static body joins a moving entity",
         [](PileTwin& t) { t.addBall(t.bodiesOf(24), -7.5f, -7.5f, 0.0f); }},
        {7, "that body moves too",
         [](PileTwin& t) { t.set(t.bodyOf(24, 1), "mass", gmVariable::makeFloat(1.0f)); }},
        {9, "a body list replaced by one with a static body",
         [](PileTwin& t) {
             gmTableObject* list = t.machine.allocTableObject();
             list->set(&t.machine, 0, gmVariable(t.bodyOf(34)));
             t.set(t.physicsOf(34), "bodies", gmVariable(list));
             t.addBall(list, 7.5f, -7.5f, 0.0f);
         }},
        {11, "the stopped body moves again",
         [](PileTwin& t) { t.set(t.bodyOf(14), "mass", gmVariable::makeFloat(1.0f)); }},
        {13, "a static body appended while the step gathers the ground",
         [](PileTwin& t) {
             // A wall's shape written: its view is gathered again, after the search.
             gmTableObject* wall = t.bodyOf(1);
             t.set(wall->getByString(&t.machine, "_hostShapes").getTableObject()->get(0).getTableObject(),
                   "friction", gmVariable::makeFloat(0.4f));
             t.machine.getGlobals()->setByString(&t.machine, "appendTo", gmVariable(t.bodiesOf(44)));
         }},
        {15, "an entity disabled",
         [](PileTwin& t) { t.set(t.entityAt(54), "_hostEnabled", gmVariable::makeInt(0)); }},
    };
    size_t passedOver = 0;
    stepTwins(fast, full, changes, 18, [&](int step) {
        EXPECT_TRUE(full.host.world().passedOverCandidates.empty());
        passedOver += fast.host.world().passedOverCandidates.size();
        if (step == 13) {
            // The gatherer ran within the step, and the body it appended was described with it.
            EXPECT_TRUE(fast.machine.getGlobals()->getByString(&fast.machine, "appendTo").isNull());
            gmTableObject* appended = fast.bodyOf(44, 1);
            ASSERT_NE(appended, nullptr);
            EXPECT_TRUE(liveEngineBody(&fast.machine, appended) &&
                        liveEngineBody(&fast.machine, appended)->isStatic());
        }
    });
    // Most steps left most of the pile out.
    EXPECT_GT(passedOver, 18u * 30u);
}

// The owner walk takes a moving body's owner identity from the gathering, carried over steps while
// the entity is unchanged; the other twin reads every owner. Identities are set and removed by
// script between steps and while the step gathers the ground, and fresh ones handed out in order.
TEST(PileTwinTest, CarryingOwnerIdentitiesChangesNoStep) {
    PileTwin fast(true), full(true);
    full.host.world().carryOwnerIdentities = false;
    auto identity = [](int value) { return value ? gmVariable::makeInt(value) : gmVariable(); };
    // A wall's shape written: its view is gathered again, after the moving bodies.
    auto midStep = [](PileTwin& t, int entity, int value) {
        gmTableObject* wall = t.bodyOf(0);
        gmTableObject* shape =
            wall->getByString(&t.machine, "_hostShapes").getTableObject()->get(0).getTableObject();
        t.set(shape, "friction", gmVariable::makeFloat(0.3f + 0.01f * static_cast<float>(entity)));
        t.set(t.machine.getGlobals(), "reidentify", gmVariable(t.entityAt(entity)));
        t.set(t.machine.getGlobals(), "reidentifyAs", gmVariable::makeInt(value));
    };
    const std::vector<TwinChange> changes = {
        {3, "an owner given another identity",
         [&](PileTwin& t) { t.set(t.entityAt(10), "_hostBox2DIdentity", identity(5000)); }},
        {5, "two owners' identities removed",
         [&](PileTwin& t) {
             t.set(t.entityAt(21), "_hostBox2DIdentity", identity(0));
             t.set(t.entityAt(20), "_hostBox2DIdentity", identity(0));
         }},
        {7, "an owner given another identity within the step", [&](PileTwin& t) { midStep(t, 30, 6000); }},
        {9, "an owner's identity removed within the step", [&](PileTwin& t) { midStep(t, 31, 0); }},
        {10, "an owner's identity changed again within the step", [&](PileTwin& t) { midStep(t, 30, 6001); }},
        {11, "an entity with a moving body joins",
         [](PileTwin& t) { t.addCircle(t.addEntity(), 0.0f, 7.0f, 0.3f); }},
        {13, "a script's identity that is no number",
         [](PileTwin& t) { t.set(t.entityAt(40), "_hostBox2DIdentity", gmVariable::makeFloat(7.0f)); }},
    };
    stepTwins(fast, full, changes, 16, [&](int step) {
        if (step == 7) {
            EXPECT_EQ(fast.entityAt(30)->getByString(&fast.machine, "_hostBox2DIdentity").getInt(), 6000);
        }
    });
    EXPECT_EQ(fast.entityAt(10)->getByString(&fast.machine, "_hostBox2DIdentity").getInt(), 5000);
}

// The force walk passes over the moving bodies the gathering found without forces, while no table
// changed a force member since; the other twin reads every body's forces. Forces and torques are
// set by script between steps and while the step gathers the ground, zero or no number, on
// sleeping bodies, on a body whose table is written too and on one that joins with its force.
TEST(PileTwinTest, PassingOverForceFreeBodiesChangesNoStep) {
    PileTwin fast(true), full(true);
    full.host.world().passOverForceFree = false;
    auto num = [](float value) { return gmVariable::makeFloat(value); };
    int sleepersPushed = 0;
    // A wall's shape written: its view is gathered again, after the moving bodies.
    auto midStep = [](PileTwin& t, int entity, const gmVariable& force) {
        gmTableObject* wall = t.bodyOf(2);
        gmTableObject* shape =
            wall->getByString(&t.machine, "_hostShapes").getTableObject()->get(0).getTableObject();
        t.set(shape, "friction", gmVariable::makeFloat(0.3f + 0.01f * static_cast<float>(entity)));
        t.set(t.machine.getGlobals(), "push", gmVariable(t.bodyOf(entity)));
        t.set(t.machine.getGlobals(), "pushX", force);
    };
    const std::vector<TwinChange> changes = {
        {2, "a force and a torque",
         [&](PileTwin& t) {
             t.set(t.bodyOf(10), "_hostForceX", num(0.02f));
             t.set(t.bodyOf(11), "_hostTorque", gmVariable::makeInt(1));
         }},
        {3, "bodies stop and may sleep",
         [](PileTwin& t) {
             for (int i = 4; i < t.all->count(); ++i) {
                 t.set(t.bodyOf(i), "_hostAllowSleeping", gmVariable::makeInt(1));
                 t.set(t.bodyOf(i), "vx", gmVariable::makeFloat(0.0f));
                 t.set(t.bodyOf(i), "vy", gmVariable::makeFloat(0.0f));
             }
         }},
        {4, "a force within the step", [&](PileTwin& t) { midStep(t, 12, num(-0.03f)); }},
        {5, "a zero force within the step", [&](PileTwin& t) { midStep(t, 13, num(0.0f)); }},
        {6, "a force that is no number, and one on a body whose table is written",
         [&](PileTwin& t) {
             t.set(t.bodyOf(14), "_hostForceY", num(std::numeric_limits<float>::quiet_NaN()));
             t.set(t.bodyOf(15), "_hostForceY", num(0.01f));
             t.set(t.bodyOf(15), "vx", num(0.004f));
         }},
        {8, "a force set and taken back",
         [&](PileTwin& t) {
             t.set(t.bodyOf(16), "_hostForceX", num(0.05f));
             t.set(t.bodyOf(16), "_hostForceX", gmVariable());
         }},
        {10, "an entity joins with its force",
         [&](PileTwin& t) {
             gmTableObject* joined = t.addCircle(t.addEntity(), 0.0f, 7.0f, 0.3f);
             t.set(joined, "_hostForceY", num(-0.02f));
         }},
        {30, "a force on every sleeper, one of them within the step",
         [&](PileTwin& t) {
             int pushed = 0;
             for (int i = 4; i < 64; i += 2) {
                 b2Body* engine = liveEngineBody(&t.machine, t.bodyOf(i));
                 if (!engine || !engine->isSleeping()) continue;
                 ++sleepersPushed;
                 if (pushed++ == 0)
                     midStep(t, i, gmVariable::makeInt(1));
                 else
                     t.set(t.bodyOf(i), "_hostTorque", num(0.01f));
             }
         }},
        {32, "a sleeper put to sleep by its script",
         [&](PileTwin& t) {
             t.set(t.bodyOf(20), "_hostSleeping", gmVariable::makeInt(1));
             t.set(t.bodyOf(20), "_hostForceX", num(0.01f));
         }},
    };
    size_t passedOver = 0;
    stepTwins(fast, full, changes, 36, [&](int step) {
        SCOPED_TRACE(step);
        // Both took the same stamps and counted the same changes.
        EXPECT_EQ(fast.machine.peekTableStamp(), full.machine.peekTableStamp());
        EXPECT_EQ(fast.machine.countedKeyChanges(), full.machine.countedKeyChanges());
        for (int i = 4; i < fast.all->count(); ++i)
            EXPECT_EQ(fast.bodyOf(i)->changeStamp(), full.bodyOf(i)->changeStamp()) << "entity " << i;
        const DescriptionLists& lists = fast.host.world().lists;
        passedOver += lists.forceFreeEntries == lists.entries.size();
    });
    EXPECT_EQ(fast.bodyOf(10)->getByString(&fast.machine, "_hostForceX").getFloat(), 0.0f);
    EXPECT_GT(sleepersPushed, 0);
    // Most steps found every body free of forces.
    EXPECT_GT(passedOver, 20u);
}

// Between steps no engine body or fixture names a table: a table collected then would leave a
// pointer the next step's listener follows. The write-back clears the moving bodies' own, of one
// fixture or more, awake or asleep, and the step's end the rest.
TEST(PileTwinTest, AStepLeavesNoHostDataOnTheEngineWorld) {
    PileTwin pile(true);
    gmTableObject* twoShapes = pile.addCircle(pile.addEntity(), 0.0f, 7.0f, 0.3f);
    gmTableObject* shapes = twoShapes->getByString(&pile.machine, "_hostShapes").getTableObject();
    gmTableObject* second = pile.machine.allocTableObject();
    pile.set(second, "_hostBody", gmVariable(twoShapes));
    pile.set(second, "r", gmVariable::makeFloat(0.2f));
    shapes->set(&pile.machine, 1, gmVariable(second));
    for (int i = 4; i < pile.all->count(); i += 2)
        pile.set(pile.bodyOf(i), "_hostAllowSleeping", gmVariable::makeInt(1));
    size_t sleepersSeen = 0;
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        pile.step();
        b2Body* engine = liveEngineBody(&pile.machine, twoShapes);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->fixtureCount, 2);
        size_t withHostData = 0;
        for (const b2Body* body = pile.host.world().bridge->world.bodyList; body; body = body->next) {
            withHostData += body->userData != nullptr;
            for (const b2Fixture* fixture = body->fixtureList; fixture; fixture = fixture->next)
                withHostData += fixture->userData != nullptr;
            sleepersSeen += body->isSleeping() && !body->isStatic();
        }
        EXPECT_EQ(withHostData, 0u);
    }
    EXPECT_GT(sleepersSeen, 0u);
}

// The build leaves alone a body whose kept description the write-back brought up to date, while
// nothing but the engine moved it; the other twin diffs every body. The engine body is handed out
// and changed, the table written, a shape changed, bodies fall asleep, lose their spin, turn
// bullets or bounce once without restitution.
TEST(PileTwinTest, FollowingKeptDescriptionsChangesNoStep) {
    PileTwin fast(true), full(true);
    full.host.world().followKeptDescriptions = false;
    auto num = [](float value) { return gmVariable::makeFloat(value); };
    auto shapeOf = [](PileTwin& t, gmTableObject* b) {
        return b->getByString(&t.machine, "_hostShapes").getTableObject()->get(0).getTableObject();
    };
    const std::vector<TwinChange> changes = {
        {2, "bodies may sleep",
         [](PileTwin& t) {
             for (int i = 4; i < t.all->count(); i += 2)
                 t.set(t.bodyOf(i), "_hostAllowSleeping", gmVariable::makeInt(1));
         }},
        {4, "an engine body handed out and pushed",
         [](PileTwin& t) {
             liveEngineBody(&t.machine, t.bodyOf(11))->linearVelocity = b2Vec2(0.5f, -0.25f);
         }},
        {6, "a body table written", [&](PileTwin& t) { t.set(t.bodyOf(13), "vx", num(0.3f)); }},
        {8, "a shape's friction changed",
         [&](PileTwin& t) { t.set(shapeOf(t, t.bodyOf(15)), "friction", num(0.9f)); }},
        {10, "a shape bounces once without restitution",
         [&](PileTwin& t) {
             t.set(shapeOf(t, t.bodyOf(17)), "restitution", num(0.8f));
             t.set(shapeOf(t, t.bodyOf(17)), "_hostDisableRestitution", gmVariable::makeInt(1));
         }},
        {12, "a body loses its spin",
         [](PileTwin& t) { t.set(t.bodyOf(19), "rotationResponse", gmVariable::makeInt(0)); }},
        {14, "a body turns bullet",
         [](PileTwin& t) { t.set(t.bodyOf(21), "_hostBullet", gmVariable::makeInt(1)); }},
        {16, "a sleeping body's engine body woken",
         [](PileTwin& t) {
             for (int i = 4; i < t.all->count(); i += 2) {
                 b2Body* engine = liveEngineBody(&t.machine, t.bodyOf(i));
                 if (engine && engine->isSleeping()) {
                     engine->wakeUp();
                     break;
                 }
             }
         }},
    };
    stepTwins(fast, full, changes, 40, [](int) {});
    // Most bodies were left alone by the fast twin's builds, none by the other's.
    auto following = [](PileTwin& t) {
        size_t count = 0;
        for (const auto& [identity, record] : t.host.world().bridge->bodies) count += record.follows != 0;
        return count;
    };
    EXPECT_GT(following(fast), 40u);
    EXPECT_EQ(following(full), 0u);
}

// The build checks and visits a body listed at the same place as in the build before, for the same
// record, from the copy of the record it kept beside the list; the other twin reads every record.
// Records are remade for a new owner, bodies gain a fixture or have one remade, the list shifts,
// shrinks and grows, an engine body is handed out, bodies retire and fall asleep.
TEST(PileTwinTest, CheckingBodiesFromRecordCopiesChangesNoStep) {
    PileTwin fast(true), full(true);
    full.host.world().useListedRecords = false;
    auto num = [](float value) { return gmVariable::makeFloat(value); };
    auto shapesOf = [](PileTwin& t, gmTableObject* b) {
        return b->getByString(&t.machine, "_hostShapes").getTableObject();
    };
    const std::vector<TwinChange> changes = {
        {3, "an owner given another identity",
         [](PileTwin& t) { t.set(t.entityAt(10), "_hostBox2DIdentity", gmVariable::makeInt(5000)); }},
        {5, "a body gains a second shape",
         [&](PileTwin& t) {
             gmTableObject* b = t.bodyOf(12);
             gmTableObject* shape = t.machine.allocTableObject();
             t.set(shape, "_hostBody", gmVariable(b));
             t.set(shape, "r", num(0.2f));
             t.set(shape, "x", num(0.2f));
             shapesOf(t, b)->set(&t.machine, 1, gmVariable(shape));
         }},
        {7, "an entity leaves the list",
         [](PileTwin& t) {
             const int last = t.all->count() - 1;
             t.all->set(&t.machine, 20, t.all->get(last));
             t.all->set(&t.machine, last, gmVariable());
         }},
        {9, "an engine body handed out and pushed",
         [](PileTwin& t) { liveEngineBody(&t.machine, t.bodyOf(25))->linearVelocity = b2Vec2(0.4f, 0.2f); }},
        {11, "a shape's size changed, its fixture made again",
         [&](PileTwin& t) { t.set(shapesOf(t, t.bodyOf(26))->get(0).getTableObject(), "r", num(0.35f)); }},
        {13, "a body retired", [](PileTwin& t) { retireBodies(t.host.world(), &t.machine, t.physicsOf(28), 0); }},
        {15, "bodies may sleep",
         [](PileTwin& t) {
             for (int i = 4; i < t.all->count(); i += 3) {
                 if (gmTableObject* b = t.bodiesOf(i)->get(0).getTableObject())
                     t.set(b, "_hostAllowSleeping", gmVariable::makeInt(1));
             }
         }},
        {17, "an entity with a moving body joins", [](PileTwin& t) { t.addCircle(t.addEntity(), 0.0f, 7.0f, 0.3f); }},
        {19, "the second shape's body loses its first",
         [&](PileTwin& t) {
             gmTableObject* shapes = shapesOf(t, t.bodyOf(12));
             shapes->set(&t.machine, 0, shapes->get(1));
             shapes->set(&t.machine, 1, gmVariable());
         }},
    };
    size_t fromCopies = 0;
    stepTwins(fast, full, changes, 30, [&](int) {
        EXPECT_EQ(full.host.world().bridge->listedFromCopies, 0u);
        fromCopies += fast.host.world().bridge->listedFromCopies;
    });
    // Most bodies of most builds came from their copies.
    EXPECT_GT(fromCopies, 30u * 40u);
}

// The wake pass passes over the entities whose bodies the engine stepped with nothing pending,
// for as long as none of their tables is written; the other twin looks at every entity each step.
// Bodies fall asleep and are woken (by a thrust, a turn, a massless body driving into them, a
// script), bodies stop and move again, retire, lose their list or their entity its place.
TEST(PileTwinTest, PassingOverSteppedEntitiesInTheWakePassChangesNoStep) {
    PileTwin fast(true), full(true);
    full.host.world().wake.passOverSteppedEntities = false;
    auto num = [](float value) { return gmVariable::makeFloat(value); };
    const std::vector<TwinChange> changes = {
        {2, "bodies may sleep, and an entity joins the list with a body just apart from a sleeper",
         [](PileTwin& t) {
             for (int i = 4; i < t.all->count(); i += 2)
                 t.set(t.bodyOf(i), "_hostAllowSleeping", gmVariable::makeInt(1));
             gmTableObject* first = t.bodyOf(20);
             t.set(first, "vx", gmVariable::makeFloat(0.0f));
             t.set(first, "vy", gmVariable::makeFloat(0.0f));
             t.addEntity();
             t.addBall(t.bodiesOf(t.all->count() - 1), first->getByString(&t.machine, "x").getFloat() - 0.71f,
                       first->getByString(&t.machine, "y").getFloat(), 1.0f);
         }},
        {3, "a thrust queued", [&](PileTwin& t) { t.set(t.bodyOf(22), "_hostPendingThrust", num(0.5f)); }},
        {6, "a body stops", [&](PileTwin& t) { t.set(t.bodyOf(14), "mass", num(0.0f)); }},
        {9, "a body put to sleep by its script",
         [](PileTwin& t) { t.set(t.bodyOf(30), "_hostSleeping", gmVariable::makeInt(1)); }},
        {10, "a sleeper woken by its script beside another",
         [](PileTwin& t) { t.set(t.bodyOf(20), "_hostSleeping", gmVariable::makeInt(0)); }},
        {12, "a massless wall drives into the pile",
         [&](PileTwin& t) { t.set(t.bodyOf(0), "vx", num(0.002f)); }},
        {14, "a turn queued on a sleeper",
         [&](PileTwin& t) { t.set(t.bodyOf(32), "_hostPendingRotate", num(0.01f)); }},
        {16, "a body retired",
         [](PileTwin& t) { retireBodies(t.host.world(), &t.machine, t.physicsOf(16), 0); }},
        {18, "an entity disabled",
         [](PileTwin& t) { t.set(t.entityAt(40), "_hostEnabled", gmVariable::makeInt(0)); }},
        {20, "a member nobody reads written",
         [](PileTwin& t) { t.set(t.entityAt(42), "note", gmVariable::makeInt(1)); }},
        {22, "the stopped body moves again", [&](PileTwin& t) { t.set(t.bodyOf(14), "mass", num(1.0f)); }},
        {24, "a body list replaced by an empty one",
         [](PileTwin& t) { t.set(t.physicsOf(44), "bodies", gmVariable(t.machine.allocTableObject())); }},
        {26, "an entity leaves the list",
         [](PileTwin& t) {
             const int last = t.all->count() - 1;
             t.all->set(&t.machine, 46, t.all->get(last));
             t.all->set(&t.machine, last, gmVariable());
         }},
        {28, "the disabled entity enabled again",
         [](PileTwin& t) { t.set(t.entityAt(40), "_hostEnabled", gmVariable::makeInt(1)); }},
    };
    size_t passedOver = 0, sleepers = 0;
    stepTwins(fast, full, changes, 40, [&](int) {
        for (std::uint64_t word : full.host.world().wake.passed) EXPECT_EQ(word, 0u);
        for (std::uint64_t word : fast.host.world().wake.passed)
            passedOver += static_cast<size_t>(std::popcount(word));
        for (int i = 4; i < full.all->count(); ++i) {
            gmTableObject* b = full.entityAt(i) ? full.bodyOf(i) : nullptr;
            if (b && b->getByString(&full.machine, "_hostSleeping").getInt() != 0) ++sleepers;
        }
    });
    // Most steps passed over most of the pile, and some bodies slept while others moved.
    EXPECT_GT(passedOver, 40u * 30u);
    EXPECT_GT(sleepers, 0u);
}

// The search walks its hits in index order beside the step's entries; the other twin walks them
// in the query's order, looking each owner and body up in the step's maps. Both must leave the
// static pass the same candidates, entities passed over and items, while bodies stop and move
// again, fall asleep, retire, join an entity or come with a new one, and tables are written.
TEST(PileTwinTest, SweepingTheReachHitsInIndexOrderChangesNoSearch) {
    PileTwin fast(true), full(true);
    full.host.world().sweepReachHits = false;
    auto num = [](float value) { return gmVariable::makeFloat(value); };
    // By index: the candidates, the entities passed over, the indices found for the ground, then
    // each item the next search may carry with its body count and whether it was passed over.
    auto search = [](PileTwin& t) {
        PhysicsWorldState& world = t.host.world();
        std::vector<gmTableObject*> listed;
        for (int i = 0; i < t.all->count(); ++i) listed.push_back(t.entityAt(i));
        auto indexOf = [&](gmTableObject* entity) {
            return static_cast<int>(std::find(listed.begin(), listed.end(), entity) - listed.begin());
        };
        std::vector<std::vector<int>> found(4);
        world.candidates.forEach([&](gmTableObject* entity) { found[0].push_back(indexOf(entity)); });
        for (gmTableObject* entity : world.passedOverCandidates) found[1].push_back(indexOf(entity));
        found[2].assign(world.candidateIndicesFound.indices.begin(),
                        world.candidateIndicesFound.indices.end());
        for (size_t k = 0; k < 3; ++k) std::sort(found[k].begin(), found[k].end());
        found[2].push_back(world.candidateIndicesFound.generation != 0);
        for (int i = 0; i < t.all->count(); ++i) {
            if (const StaticItem* item = world.staticItems.peekLastItem(i)) {
                found[3].insert(found[3].end(), {i, indexOf(item->entity), static_cast<int>(item->bodyCount),
                                                 item->passedOver ? 1 : 0});
            }
        }
        return found;
    };
    const std::vector<TwinChange> changes = {
        {2, "bodies may sleep",
         [](PileTwin& t) {
             for (int i = 5; i < t.all->count(); i += 3)
                 t.set(t.bodyOf(i), "_hostAllowSleeping", gmVariable::makeInt(1));
         }},
        {3, "a body stops moving", [&](PileTwin& t) { t.set(t.bodyOf(14), "mass", num(0.0f)); }},
        {4, "one of an entity's two moving bodies stops",
         [&](PileTwin& t) { t.set(t.bodyOf(9, 1), "mass", num(0.0f)); }},
        {6, "the stopped body moves again", [&](PileTwin& t) { t.set(t.bodyOf(14), "mass", num(1.0f)); }},
        {7, "a body table written", [&](PileTwin& t) { t.set(t.bodyOf(20), "vx", num(0.01f)); }},
        {8, "a moving body joins an entity",
         [](PileTwin& t) { t.addBall(t.bodiesOf(24), 0.5f, 6.5f, 1.0f); }},
        {9, "an entity with a moving body joins the list",
         [](PileTwin& t) { t.addCircle(t.addEntity(), -0.5f, 7.0f, 0.3f); }},
        {10, "a body retired",
         [](PileTwin& t) { retireBodies(t.host.world(), &t.machine, t.physicsOf(16), 0); }},
        {11, "an entity leaves the list",
         [](PileTwin& t) {
             const int last = t.all->count() - 1;
             t.all->set(&t.machine, 28, t.all->get(last));
             t.all->set(&t.machine, last, gmVariable());
         }},
        {12, "a static body joins a moving entity",
         [](PileTwin& t) { t.addBall(t.bodiesOf(30), -7.5f, -7.5f, 0.0f); }},
        {14, "a sleeper put to sleep and one woken by script",
         [](PileTwin& t) {
             t.set(t.bodyOf(32), "_hostSleeping", gmVariable::makeInt(1));
             t.set(t.bodyOf(35), "_hostSleeping", gmVariable::makeInt(0));
         }},
    };
    size_t passedOver = 0;
    stepTwins(fast, full, changes, 20, [&](int step) {
        ASSERT_EQ(search(fast), search(full)) << "step " << step;
        EXPECT_FALSE(fast.host.world().sweptHits.empty());
        EXPECT_TRUE(full.host.world().sweptHits.empty());
        passedOver += fast.host.world().passedOverCandidates.size();
    });
    // Most steps left most of the pile out.
    EXPECT_GT(passedOver, 20u * 30u);
}

// The search places a kept description's shapes at the pose the description holds and takes the
// velocities from it too, and reads a body described afresh through its tables: turned and
// spinning bodies, fixed rotations, shapes offset and turned on them, boxes and circles (some on
// the body's point, at a far turn or offset by minus zero), a lone shape or two, polygons of more
// points than a box must reach exactly as far either way; and as far measured from the four
// corners of their bounds as from the farthest.
TEST(PileTwinTest, KeptAndFreshDescriptionsReachTheSame) {
    PileTwin kept(true), fresh(true), corners(true);
    corners.host.world().reachFromFarthestCorner = false;
    for (PileTwin* twin : {&kept, &fresh, &corners}) {
        for (int i = 4; i < twin->all->count(); ++i) {
            gmTableObject* b = twin->bodyOf(i);
            const bool centred = i % 8 == 2;  // a circle
            const float turn = centred && i % 16 == 10 ? 40000.5f : static_cast<float>(i) * 0.37f - 3.0f;
            twin->set(b, "ang", gmVariable::makeFloat(turn));
            twin->set(b, "rotateVel", gmVariable::makeFloat(static_cast<float>(i % 9) * 1.5f - 6.0f));
            if (i % 7 == 0) twin->set(b, "rotationResponse", gmVariable::makeInt(0));
            gmTableObject* shape =
                b->getByString(&twin->machine, "_hostShapes").getTableObject()->get(0).getTableObject();
            const float offset =
                centred ? (i % 24 == 2 ? -0.0f : 0.0f) : static_cast<float>(i % 3) * 0.15f - 0.1f;
            twin->set(shape, "x", gmVariable::makeFloat(offset));
            twin->set(shape, "y", gmVariable::makeFloat(centred ? 0.0f : static_cast<float>(i % 4) * -0.1f));
            twin->set(shape, "rot", gmVariable::makeFloat(static_cast<float>(i % 5) * 0.6f));
            if (i % 6 == 4) {
                gmTableObject* poly = twin->machine.allocTableObject();
                for (int v = 0; v < 6; ++v) {
                    gmTableObject* vertex = twin->machine.allocTableObject();
                    const float turn = static_cast<float>(v) * 1.0471976f;
                    twin->set(vertex, "x", gmVariable::makeFloat(0.4f * std::cos(turn)));
                    twin->set(vertex, "y", gmVariable::makeFloat(0.3f * std::sin(turn)));
                    poly->set(&twin->machine, v, gmVariable(vertex));
                }
                twin->set(shape, "poly", gmVariable(poly));
            }
            if (i % 6 == 1) {
                gmTableObject* shapes = b->getByString(&twin->machine, "_hostShapes").getTableObject();
                gmTableObject* second = twin->machine.allocTableObject();
                twin->set(second, "_hostBody", gmVariable(b));
                twin->set(second, "r", gmVariable::makeFloat(0.2f));
                twin->set(second, "x", gmVariable::makeFloat(0.3f));
                shapes->set(&twin->machine, 1, gmVariable(second));
            }
        }
    }
    auto reaches = [](PileTwin& twin) {
        std::vector<std::uint32_t> bits;
        for (const CacheRect& rect : twin.host.world().queryRects) {
            for (float value : {rect.minX, rect.minY, rect.maxX, rect.maxY})
                bits.push_back(std::bit_cast<std::uint32_t>(value));
        }
        return bits;
    };
    for (int step = 0; step < 8; ++step) {
        // A write to every body of the one keeps it from being described from what was kept.
        for (int i = 4; i < fresh.all->count(); ++i) {
            for (int k = 0; k < fresh.bodiesOf(i)->count(); ++k)
                fresh.set(fresh.bodyOf(i, k), "note", gmVariable::makeInt(step));
        }
        kept.step();
        fresh.step();
        corners.step();
        ASSERT_FALSE(reaches(kept).empty());
        ASSERT_EQ(reaches(kept), reaches(fresh)) << "step " << step;
        ASSERT_EQ(reaches(kept), reaches(corners)) << "step " << step;
        size_t keptCount = 0, freshCount = 0;
        for (const BodyEntry& entry : kept.host.world().lists.entries) keptCount += entry.kept ? 1 : 0;
        for (const BodyEntry& entry : fresh.host.world().lists.entries) freshCount += entry.kept ? 1 : 0;
        EXPECT_EQ(freshCount, 0u);
        if (step > 0) {
            EXPECT_GT(keptCount, 50u) << "step " << step;
        }
    }
}

}  // namespace
}  // namespace physhosttest
