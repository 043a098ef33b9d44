/*
 * Implements script joints: creates the joint tables with their native methods, records setup data
 * on them, and finds, deletes and lists them. A joint enters the shared list in
 * physicsCreateJointNative; a setup method then stores its bodies and settings and marks it
 * "_ready", without which the world gathering skips it. Collidability and relative velocity also
 * go straight to the engine joint when one is live, while the other setters write only table
 * members. The setup methods check all their arguments before the first write, so a rejected call
 * leaves the joint as it was.
 */
#include "physics/host/joint_api.h"

#include <cmath>
#include <cstdio>

#include "app/script/call_helpers.h"
#include "app/script/host_iterators.h"
#include "physics/engine/body.h"
#include "physics/engine/relative_joint.h"
#include "physics/host/body_model.h"
#include "physics/host/host_tables.h"
#include "physics/host/joint_gathering.h"
#include "physics/host/physics_host.h"
#include "physics/host/retirement.h"
#include "physics/host/shape_geometry.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/thread.h"

using namespace physhost;

namespace {

// Leaves *a_out untouched and returns false when the member is missing or not a number, so a
// caller can preset its own fallback.
bool numberMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, float* a_out) {
    return numberOf(member(a_machine, a_table, a_key), a_out);
}

// The member as an int, truncated; `fallback` when it is not a number.
int truncatedMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, int a_fallback) {
    float value = 0.0f;
    return numberMember(a_machine, a_table, a_key, &value) ? truncatedInt(value) : a_fallback;
}

// A missing or non-numeric flag counts as not retired, and so does a null table, which lets the
// pin setup pass its null second body.
bool isRetired(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    return flag(a_machine, a_table, a_key, false);
}

// Checks the count first, so a missing parameter gives null instead of a read past the end.
gmTableObject* paramTableAt(gmThread* a_thread, int a_index) {
    return a_index < a_thread->getNumParams() ? a_thread->paramVar(a_index).getTableObject() : nullptr;
}

// The world point in the body's frame: the single-precision turn by the body's angle.
void localAnchor(gmMachine* a_machine, gmTableObject* a_body, float a_px, float a_py, float* a_x,
                 float* a_y) {
    // With no body the anchor stays in world coordinates; this is how a pin joint's second end is
    // fixed to the world.
    if (!a_body) {
        *a_x = a_px;
        *a_y = a_py;
        return;
    }
    // Subtracting the position and turning back by the angle undoes the body's placement. For a
    // body at (10, 0) with ang pi/2 and the point (10, 5), dx is 0, dy is 5, c is about 0 and s is
    // 1, so the local anchor is about (5, 0).
    const float dx = a_px - number(a_machine, a_body, "x", 0.0f);
    const float dy = a_py - number(a_machine, a_body, "y", 0.0f);
    const float angle = number(a_machine, a_body, "ang", 0.0f);
    const float c = std::cos(angle), s = std::sin(angle);
    *a_x = c * dx + s * dy;
    *a_y = c * dy - s * dx;
}

// The settings as they stand at setup; later changes reach the world only through a new setup.
void readPinJointSettings(gmMachine* a_machine, gmTableObject* a_joint) {
    // Left is the member the setters write, right the copy that describeJoint prefers. If a setup
    // copied an "upper" of 1 and a script then sets it to 2, the joint is still described with 1
    // until it is set up again.
    static constexpr const char* kPairs[][2] = {
        {"angularConstraint", "_hostLiveAngularConstraint"},
        {"lower", "_hostLiveLower"},
        {"upper", "_hostLiveUpper"},
        {"_hostPinMotorEnabled", "_hostLivePinMotorEnabled"},
        {"_hostPinMotorSpeed", "_hostLivePinMotorSpeed"},
        {"_hostPinMotorTorque", "_hostLivePinMotorTorque"},
        {"needsHighAccuracy", "_hostLiveHighAccuracy"},
    };
    // A missing setting is copied as 0, so after a setup every live copy holds a number and hides
    // the plain setting from describeJoint.
    for (const auto& pair : kPairs)
        setFloat(a_machine, a_joint, pair[1], number(a_machine, a_joint, pair[0], 0.0f));
    // A choice recorded by setIsBodiesCollidable before the joint was ready takes precedence over
    // the plain member, which is read only when no such number exists.
    float chosen = 0.0f;
    int collidable = 0;
    if (numberMember(a_machine, a_joint, "_hostJointCollidableDef", &chosen))
        collidable = truncatedInt(chosen);
    else
        collidable = truncatedMember(a_machine, a_joint, "bodiesCollidable", 0);
    setInt(a_machine, a_joint, "bodiesCollidable", collidable);
    // Written last, when bodies, anchors and settings are in place, because both the gathering and
    // liveEngineJoint take this flag as the sign that they are.
    setInt(a_machine, a_joint, "_ready", 1);
}

// The live engine joint of a ready joint in the current world, or null.
b2Joint* liveEngineJoint(gmMachine* a_machine, gmTableObject* a_joint) {
    PhysicsHost* host = PhysicsHost::of(a_machine);
    Box2DWorldBridge* bridge = host ? host->world().bridge.get() : nullptr;
    if (!bridge || !flag(a_machine, a_joint, "_ready", false)) return nullptr;
    // The global world identity must match the bridge's before the joint's own identity is looked
    // up; a number issued for another world could otherwise pick out an unrelated joint.
    int world = 0, identity = 0;
    if (!isIntMember(a_machine, a_machine->getGlobals(), "_hostBox2DIdentity", &world) ||
        world != bridge->worldIdentity)
        return nullptr;
    // Testing for a positive value before the cast matters: a negative int would turn into a huge
    // unsigned identity.
    if (!isIntMember(a_machine, a_joint, "_hostBox2DIdentity", &identity) || identity <= 0) return nullptr;
    return findWorldJointById(*bridge, static_cast<std::uint64_t>(identity));
}

// Pushes -1 when there is no joint table or its id is not a number.
int jointGetObjectID(gmThread* a_thread) {
    gmTableObject* joint = thisTable(a_thread);
    a_thread->pushInt(joint ? truncatedMember(a_thread->getMachine(), joint, "objectID", -1) : -1);
    return GM_OK;
}

// Common path of setupJoint(a, b, point) and setupPinJoint(a, point). Both anchors are taken from
// the same world point, each in its own body's frame. Extra parameters are ignored, but too few
// raise an exception.
int setupJointCommon(gmThread* a_thread, bool a_pin) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* joint = thisTable(a_thread);
    gmTableObject* a = paramTableAt(a_thread, 0);
    gmTableObject* b = a_pin ? nullptr : paramTableAt(a_thread, 1);
    if (!joint || a_thread->getNumParams() < (a_pin ? 2 : 3) || !a || (!a_pin && !b)) return GM_EXCEPTION;
    if (isRetired(machine, joint, "_retired") || isRetired(machine, a, "_hostRetired") ||
        isRetired(machine, b, "_hostRetired"))
        return GM_EXCEPTION;
    float px = 0.0f, py = 0.0f;
    if (!readVector2D(machine, a_thread->paramVar(a_pin ? 1 : 2), &px, &py)) return GM_EXCEPTION;
    setTable(machine, joint, "_a", a);
    // For a pin this writes null, which also drops a second body left by an earlier setup.
    setTable(machine, joint, "_b", b);
    float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
    localAnchor(machine, a, px, py, &ax, &ay);
    // For a pin at (30, 40) this returns the point unchanged, so "_bx" is 30 and "_by" is 40.
    localAnchor(machine, b, px, py, &bx, &by);
    setFloat(machine, joint, "_ax", ax);
    setFloat(machine, joint, "_ay", ay);
    setFloat(machine, joint, "_bx", bx);
    setFloat(machine, joint, "_by", by);
    // The reference is b's angle minus a's at the moment of setup, with the world counting as 0.
    // Angles of 0.2 for a and 0.5 for b give 0.3; a pin on a body at 0.5 gives -0.5.
    const float angleB = b ? number(machine, b, "ang", 0.0f) : 0.0f;
    setFloat(machine, joint, "_reference", angleB - number(machine, a, "ang", 0.0f));
    readPinJointSettings(machine, joint);
    return GM_OK;
}

int jointSetupJoint(gmThread* a_thread) {
    return setupJointCommon(a_thread, false);
}

int jointSetupPinJoint(gmThread* a_thread) {
    return setupJointCommon(a_thread, true);
}

// Takes two bodies and a world point for each, so unlike setupJointCommon the two anchors come
// from different points.
int jointSetupDistanceJoint(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* joint = thisTable(a_thread);
    gmTableObject* a = paramTableAt(a_thread, 0);
    gmTableObject* b = paramTableAt(a_thread, 1);
    if (!joint || a_thread->getNumParams() < 4 || !a || !b) return GM_EXCEPTION;
    float type = 0.0f;
    // A wrong type only prints a message and returns GM_OK, so the script runs on with the joint
    // not set up, whereas the other bad arguments raise. The type is truncated, so 3.7 passes as
    // 3.
    if (!numberMember(machine, joint, "type", &type) || truncatedInt(type) != 3) {
        std::fputs("ERROR: setupDistanceJoint failed because this joint is not a distance joint\n", stderr);
        return GM_OK;
    }
    if (isRetired(machine, joint, "_retired") || isRetired(machine, a, "_hostRetired") ||
        isRetired(machine, b, "_hostRetired"))
        return GM_EXCEPTION;
    float pax = 0.0f, pay = 0.0f, pbx = 0.0f, pby = 0.0f;
    if (!readVector2D(machine, a_thread->paramVar(2), &pax, &pay) ||
        !readVector2D(machine, a_thread->paramVar(3), &pbx, &pby))
        return GM_EXCEPTION;
    setTable(machine, joint, "_a", a);
    setTable(machine, joint, "_b", b);
    float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
    localAnchor(machine, a, pax, pay, &ax, &ay);
    localAnchor(machine, b, pbx, pby, &bx, &by);
    setFloat(machine, joint, "_ax", ax);
    setFloat(machine, joint, "_ay", ay);
    setFloat(machine, joint, "_bx", bx);
    setFloat(machine, joint, "_by", by);
    // The length is the world distance between the two points at setup: (0, 0) and (3, 4) give 5.
    // It stays fixed however the bodies move before the engine joint is built.
    setFloat(machine, joint, "_distance", std::hypot(pbx - pax, pby - pay));
    readPinJointSettings(machine, joint);
    return GM_OK;
}

// Takes exactly two different bodies and a joint of type 10. No anchors are written; describeJoint
// reads absent ones as 0.
int jointSetupRelativeJoint(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* joint = thisTable(a_thread);
    gmTableObject* a = paramTableAt(a_thread, 0);
    gmTableObject* b = paramTableAt(a_thread, 1);
    if (!joint || a_thread->getNumParams() != 2 || !a || !b) return GM_EXCEPTION;
    float type = 0.0f;
    if (isRetired(machine, joint, "_retired") || !numberMember(machine, joint, "type", &type) ||
        truncatedInt(type) != 10 || a == b || isRetired(machine, a, "_hostRetired") ||
        isRetired(machine, b, "_hostRetired"))
        return GM_EXCEPTION;
    // The table's velocity of a is only the fallback: when a has a live engine body, its velocity
    // is used. describeJoint hands the pair on as the previous velocity.
    float vx = number(machine, a, "vx", 0.0f), vy = number(machine, a, "vy", 0.0f);
    if (b2Body* live = liveEngineBody(machine, a)) {
        vx = live->linearVelocity.x;
        vy = live->linearVelocity.y;
    }
    setTable(machine, joint, "_a", a);
    setTable(machine, joint, "_b", b);
    setFloat(machine, joint, "_hostRelativePreviousVX", vx);
    setFloat(machine, joint, "_hostRelativePreviousVY", vy);
    readPinJointSettings(machine, joint);
    return GM_OK;
}

// Before the joint is ready the choice is also kept in "_hostJointCollidableDef", which the setup
// prefers. Once it is ready only the plain member changes, and a live engine joint takes the value
// at once.
int jointSetIsBodiesCollidable(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* joint = thisTable(a_thread);
    if (!joint) return GM_OK;
    // Only an int counts: a float or a missing argument reads as 0, and any non-zero int is stored
    // as 1.
    const int value = paramIntOnly(a_thread, 0, 0) != 0 ? 1 : 0;
    if (!flag(machine, joint, "_ready", false)) setInt(machine, joint, "_hostJointCollidableDef", value);
    setInt(machine, joint, "bodiesCollidable", value);
    if (b2Joint* live = liveEngineJoint(machine, joint)) live->collideConnected = value != 0;
    return GM_OK;
}

// Answers from the table, not the engine joint, so it works before the joint is built; without a
// joint table it pushes 0.
int jointIsBodiesCollidable(gmThread* a_thread) {
    gmTableObject* joint = thisTable(a_thread);
    a_thread->pushInt(joint && flag(a_thread->getMachine(), joint, "bodiesCollidable", false) ? 1 : 0);
    return GM_OK;
}

// Can only turn the setting on, and ignores its arguments. On a joint already set up it waits for
// the next setup to be copied.
int jointSetIsNeedsHighAccuracy(gmThread* a_thread) {
    if (gmTableObject* joint = thisTable(a_thread))
        setInt(a_thread->getMachine(), joint, "needsHighAccuracy", 1);
    return GM_OK;
}

// Bound under both the revolute and the pin name. Missing parameters become 0, and the first is
// truncated, so 0.5 is stored as 0 and leaves the limit off.
int jointSetAngularConstraint(gmThread* a_thread) {
    gmTableObject* joint = thisTable(a_thread);
    if (!joint) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    setInt(machine, joint, "angularConstraint", truncatedInt(paramNumber(a_thread, 0, 0.0f)));
    setFloat(machine, joint, "lower", paramNumber(a_thread, 1, 0.0f));
    setFloat(machine, joint, "upper", paramNumber(a_thread, 2, 0.0f));
    return GM_OK;
}

// Accepts one argument or three; two raise an exception. The one-argument form resets speed and
// torque to 0 instead of keeping earlier values. The first argument must be an int to switch the
// motor on, as a float reads as 0.
int jointSetPinMotor(gmThread* a_thread) {
    gmTableObject* joint = thisTable(a_thread);
    const int count = a_thread->getNumParams();
    if (!joint || (count != 1 && count != 3)) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    setInt(machine, joint, "_hostPinMotorEnabled", paramIntOnly(a_thread, 0, 0) != 0 ? 1 : 0);
    setFloat(machine, joint, "_hostPinMotorSpeed", count == 3 ? paramNumber(a_thread, 1, 0.0f) : 0.0f);
    setFloat(machine, joint, "_hostPinMotorTorque", count == 3 ? paramNumber(a_thread, 2, 0.0f) : 0.0f);
    return GM_OK;
}

// Stores the velocity for the next description of the joint and, if an engine joint is live,
// applies it there without waiting for a build.
int jointSetRelativeVel(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* joint = thisTable(a_thread);
    float type = 0.0f;
    if (!joint || !numberMember(machine, joint, "type", &type) || truncatedInt(type) != 10 ||
        a_thread->getNumParams() != 1)
        return GM_EXCEPTION;
    gmTableObject* vector = paramTableAt(a_thread, 0);
    float x = 0.0f, y = 0.0f;
    // Both components must be numbers and are read before the first write, so a half-valid vector
    // changes nothing.
    if (!vector || !numberMember(machine, vector, "x", &x) || !numberMember(machine, vector, "y", &y))
        return GM_EXCEPTION;
    setFloat(machine, joint, "_hostRelativeVX", x);
    setFloat(machine, joint, "_hostRelativeVY", y);
    b2Joint* live = liveEngineJoint(machine, joint);
    // The table's "type" does not prove what the engine joint is, so the engine's own type is
    // checked before the downcast.
    if (live && live->type == e_relativeJoint)
        static_cast<b2RelativeJoint*>(live)->setRelativeVelocity(b2Vec2(x, y));
    return GM_OK;
}

struct JointMethod {
    const char* name;
    gmNativeFunction native;
};

// Bound to every new joint whatever its type; methods that need a certain type check it themselves
// when called.
constexpr JointMethod kJointMethods[] = {
    {"getObjectID", jointGetObjectID},
    {"setupJoint", jointSetupJoint},
    {"setupPinJoint", jointSetupPinJoint},
    {"setupDistanceJoint", jointSetupDistanceJoint},
    {"setupRelativeJoint", jointSetupRelativeJoint},
    {"setIsBodiesCollidable", jointSetIsBodiesCollidable},
    {"isBodiesCollidable", jointIsBodiesCollidable},
    {"setIsNeedsHighAccuracy", jointSetIsNeedsHighAccuracy},
    {"setRevoluteAngularConstraint", jointSetAngularConstraint},
    {"setPinAngularConstraint", jointSetAngularConstraint},
    {"setPinMotor", jointSetPinMotor},
    {"setRelativeVel", jointSetRelativeVel},
};

}  // namespace

// Builds a joint table with an id, a type and its methods, appends it to the shared list and
// returns it. No engine joint is made here; the joint still needs a setup call.
int physicsCreateJointNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    PhysicsHost* host = PhysicsHost::of(machine);
    // Until it joins the list near the end, the new table is held only by this function, while the
    // calls in between may allocate; a collection then could free it.
    gmCollectionGuard hold(machine);
    gmTableObject* joint = machine->allocTableObject();
    std::int32_t id = 1;
    if (host) id = host->world().nextJointObjectID++;
    setInt(machine, joint, "objectID", id);
    // The type is not checked here, and a missing one becomes 0. An unsupported type shows up only
    // in gatherJointEntries, after the joint has been set up.
    setInt(machine, joint, "type", truncatedInt(paramNumber(a_thread, 0, 0.0f)));
    for (const JointMethod& method : kJointMethods)
        registerNativeMethod(machine, joint, method.name, method.native);
    setInt(machine, joint, "_hostPinMotorEnabled", 0);
    setFloat(machine, joint, "_hostPinMotorSpeed", 0.0f);
    setFloat(machine, joint, "_hostPinMotorTorque", 0.0f);
    gmTableObject* joints = jointsList(machine);
    // List keys run from 0, so count() is the next free index as long as the list has no gaps.
    joints->set(machine, joints->count(), gmVariable(joint));
    a_thread->pushTable(joint);
    return GM_OK;
}

// Searches the list in order and returns the first match, or null. The defaults differ on purpose:
// a call without an id looks for -1, while a joint without a numeric id reads as -2, so the two
// never match.
int physicsGetJointNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const int id = paramIntOrTruncated(a_thread, 0, -1);
    gmTableObject* joints = jointsList(machine);
    const int count = joints->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* joint = listTable(joints, i);
        if (joint && truncatedMember(machine, joint, "objectID", -2) == id) {
            a_thread->pushTable(joint);
            return GM_OK;
        }
    }
    a_thread->pushNull();
    return GM_OK;
}

// A missing joint or host makes this a no-op that still returns GM_OK.
int physicsDeleteJointNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* joint = paramTableAt(a_thread, 0);
    PhysicsHost* host = PhysicsHost::of(machine);
    if (joint && host) retireJoints(host->world(), machine, nullptr, joint, false);
    return GM_OK;
}

int physicsDeleteAllJointsNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    PhysicsHost* host = PhysicsHost::of(machine);
    // Inside a step the table side goes at once, as deleteJoint does; the engine joints stay until
    // the next world build finds them no longer described.
    if (host) retireJoints(host->world(), machine, nullptr, nullptr, true);
    return GM_OK;
}

// Collects, in list order, the joints with either end on one of this object's bodies. A joint with
// both ends here is added once, since one test covers both. The result is a separate table, so
// later changes to the joints list do not alter it.
int physicsDataGetJointsOnMeNative(gmThread* a_thread) {
    gmTableObject* data = thisTable(a_thread);
    if (!data) {
        pushEmptyHostIterator(a_thread);
        return GM_OK;
    }
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* bodies = physicsDataBodies(machine, data);
    gmTableObject* joints = jointsList(machine);
    gmTableObject* items = machine->allocTableObject();
    const int bodyCount = bodies->count();
    // Null is turned down first: a pin has no "_b", and a gap in the bodies list also reads as
    // null, so the two would compare equal.
    auto holds = [&](gmTableObject* body) {
        if (!body) return false;
        for (int k = 0; k < bodyCount; ++k) {
            if (listTable(bodies, k) == body) return true;
        }
        return false;
    };
    const int count = joints->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* joint = listTable(joints, i);
        if (!joint) continue;
        if (holds(tableMember(machine, joint, "_a")) || holds(tableMember(machine, joint, "_b")))
            items->set(machine, items->count(), gmVariable(joint));
    }
    a_thread->pushTable(newHostIterator(machine, items));
    return GM_OK;
}
