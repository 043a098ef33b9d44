// Scenes for the contact tests: named entities in __qb_all with bodies and shapes made of plain
// tables as the host reads them, handlers that write "kind receiver>partner|" into the global
// LOG, and steps with stderr kept.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "physics/host/body_model.h"
#include "physics_host_fixture.h"

namespace physhosttest {

constexpr float kContactStep = 16.666666f;

// Scenes are built from the outside in: entity() first, then body() on the entity, then circle(),
// box() or polygon() on the body, and listen() where calls should be logged. After step() a test
// reads the calls from takeLog() and the error output from err.
class ContactTest : public PhysicsHostTest {
protected:
    ContactTest() {
        // The handlers must exist before listen() looks them up, so they are made here. In
        // logCall, LOG is declared global again, because a plain assignment inside a GameMonkey
        // function would write a local. The check below is EXPECT, as GoogleTest's fatal ASSERT
        // cannot be used in a constructor.
        const int errors =
            run("global LOG = \"\";"
                "global logCall = function(kind, me, other) {"
                "  global LOG = LOG + kind + \" \" + me.name + \">\" + other.name + \"|\"; };"
                "global onPre = function(o) { logCall(\"pre\", this, o); };"
                "global onSep = function(o) { logCall(\"sep\", this, o); };"
                "global onCol = function(o) { logCall(\"col\", this, o); };"
                "global onTouch = function(o) { logCall(\"touch\", this, o); };");
        EXPECT_EQ(errors, 0);
    }

    gmTableObject* entity(const char* name) {
        gmTableObject* e = addEntity();
        e->setByString(&machine, "name", gmVariable(machine.allocStringObject(name)));
        return e;
    }
    // Every handler on the entity table itself.
    void listen(gmTableObject* e) {
        // The first pair spells out its type and the braced ones after it are converted to that
        // type.
        for (auto [member, handler] : {std::pair{"onEntityCollidePreSolve", "onPre"},
                                       {"onEntitySeparate", "onSep"},
                                       {"onEntityCollide", "onCol"},
                                       {"onEntityTouch", "onTouch"}})
            e->setByString(&machine, member, global(handler));
    }
    gmTableObject* body(gmTableObject* e, float x, float y, float mass) {
        gmTableObject* b = newScriptBody(&machine);
        gmTableObject* bodies = host.physicsDataBodies(&machine, physicsOf(e));
        // The count before insertion is the new key, so bodies are numbered 0, 1, 2 in the order
        // of the calls. The first one is also stored as the entity's "body".
        bodies->set(&machine, bodies->count(), gmVariable(b));
        if (bodies->count() == 1) setRef(physicsOf(e), "body", b);
        setNum(b, "x", x);
        setNum(b, "y", y);
        setNum(b, "mass", mass);
        return b;
    }
    gmTableObject* shape(gmTableObject* b) {
        // The list is made with the body's first shape and later shapes are appended to it. Each
        // shape also points back to its body.
        gmTableObject* shapes = get(b, "_hostShapes").getTableObject();
        if (!shapes) {
            shapes = newTable();
            setRef(b, "_hostShapes", shapes);
        }
        gmTableObject* s = newTable();
        shapes->set(&machine, shapes->count(), gmVariable(s));
        setRef(s, "_hostBody", b);
        setInt(s, "_hostShapeID", m_nextShapeId++);
        return s;
    }
    gmTableObject* circle(gmTableObject* b, float r) {
        gmTableObject* s = shape(b);
        setNum(s, "r", r);
        return s;
    }
    // Width and height are full sizes centred on the body: a box 2 wide on a body at x = 5 starts
    // at x = 4.
    gmTableObject* box(gmTableObject* b, float w, float h) {
        gmTableObject* s = shape(b);
        setInt(s, "box", 1);
        setNum(s, "w", w);
        setNum(s, "h", h);
        return s;
    }
    gmTableObject* polygon(gmTableObject* b, const std::vector<std::pair<float, float>>& points) {
        gmTableObject* s = shape(b);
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
    void step(int times = 1) {
        // One capture spans all the steps, and err is replaced by each call, not appended to.
        testing::internal::CaptureStderr();
        for (int i = 0; i < times; ++i) host.stepPhysics(&machine, kContactStep, false);
        err = testing::internal::GetCapturedStderr();
    }
    // The log so far, emptied.
    std::string takeLog() {
        gmVariable value = global("LOG");
        // The text is copied into a std::string before LOG is replaced, so it does not depend on
        // the script string staying alive. A LOG that is no string reads as empty.
        std::string text = value.isString() ? value.getStringObject()->getString() : "";
        setGlobal("LOG", gmVariable(machine.allocStringObject("")));
        return text;
    }
    void setString(gmTableObject* table, const char* key, const char* text) {
        table->setByString(&machine, key, gmVariable(machine.allocStringObject(text)));
    }

    // Counts across all bodies of a test, so no two shapes share an ID. GoogleTest builds a new
    // fixture for each test, which starts it at 0 again.
    int m_nextShapeId = 0;
};

}  // namespace physhosttest
