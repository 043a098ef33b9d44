// A physics host test with scene helpers: bodies of entities in __qb_all, their shapes, and steps
// with stderr captured.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "physics/host/body_model.h"
#include "physics_host_fixture.h"

namespace physhosttest {

// Gives physics tests a small scene to build in script tables, step and then inspect. A body goes
// into its entity's bodies list, shapes go into the body's own list, and a step hands both to the
// host. Links back from shape to body and from body to physics data let a helper start from any
// body. Script expressions are read back through one global, so each evaluation replaces the last.
constexpr float kSceneStep = 16.666666f;

class PhysicsSceneTest : public PhysicsHostTest {
protected:
    PhysicsSceneTest() {
        setGlobal("nan", gmVariable::makeFloat(NAN));
        setGlobal("inf", gmVariable::makeFloat(INFINITY));
    }
    // A body of the entity (a new one unless given), kept alive by its entity in __qb_all.
    gmTableObject* body(float x, float y, float mass, gmTableObject* entity = nullptr) {
        if (!entity) entity = addEntity();
        gmTableObject* b = newScriptBody(&machine);
        gmTableObject* data = physicsOf(entity);
        gmTableObject* bodies = host.physicsDataBodies(&machine, data);
        bodies->set(&machine, bodies->count(), gmVariable(b));
        // Counted after the append, so only the first body becomes "body"; a second one makes the
        // count 2 and leaves it alone.
        if (bodies->count() == 1) setRef(data, "body", b);
        setRef(b, "_hostPhysics", data);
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
    // Takes full sizes, not halves: a 20 by 2 box on a body at y -1 has its top at y 0.
    gmTableObject* box(gmTableObject* b, float w, float h) {
        gmTableObject* s = addShape(b);
        setInt(s, "box", 1);
        setNum(s, "w", w);
        setNum(s, "h", h);
        return s;
    }
    gmTableObject* entityOf(gmTableObject* b) {
        return get(get(b, "_hostPhysics").getTableObject(), "_hostOwner").getTableObject();
    }
    // Overwrites err with the output of this call's steps alone. GoogleTest allows one stderr
    // capture at a time, so don't call it inside another.
    void step(int times = 1) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < times; ++i) host.stepPhysics(&machine, kSceneStep, false);
        err = testing::internal::GetCapturedStderr();
    }
    b2Body* engine(gmTableObject* b) { return liveEngineBody(&machine, b); }
    // Borrowed from the world, and null while that has no bridge.
    Box2DWorldBridge* bridge() { return host.world().bridge.get(); }
    // The script's value of an expression, stored in the global __r.
    gmVariable eval(const std::string& expression) {
        EXPECT_EQ(run("global __r = " + expression + ";"), 0) << expression;
        return global("__r");
    }
    // Gives -1 for a value that is no table, which keeps it apart from an empty one's 0.
    int count(const std::string& expression) {
        gmTableObject* list = eval(expression).getTableObject();
        return list ? list->count() : -1;
    }
};

}  // namespace physhosttest
