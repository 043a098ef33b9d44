/*
 * Implements script-callable natives that act on an entity's physics data table, found as the
 * call's `this`. Each native works on one of three scopes: every entry of the `bodies` list
 * through forEachBody, the first body through firstBodyOfThis, or the `body` field, which
 * mainBodyOf fills when it is empty. State lives in fields of the body and shape tables, so a
 * setter here and a getter elsewhere meet only through the field name. Setters that give a body
 * motion wake it before they store the new value. physicsDataApiNative hands the natives out by
 * script name.
 */
#include "physics/host/physics_data_api.h"

#include <cmath>
#include <cstring>

#include "physics/host/api_support.h"
#include "physics/host/body_methods.h"
#include "physics/host/body_model.h"
#include "physics/host/body_refs.h"
#include "physics/host/collision_info.h"
#include "physics/host/host_tables.h"
#include "physics/host/ray_casts.h"
#include "physics/host/shape_geometry.h"
#include "physics/host/sleep_upkeep.h"
#include "physics/host/thrust_motion.h"

using namespace physhost;

namespace {

int pushFloat(gmThread* t, float a_value) {
    t->pushFloat(a_value);
    return GM_OK;
}

int pushInt(gmThread* t, int a_value) {
    t->pushInt(a_value);
    return GM_OK;
}

// Calls a_fn for indexes 0 up to the count read before the loop, and skips an index that holds no
// table. Without a `this` table nothing is called, so each caller's starting value becomes its
// answer; that is why those initial values matter.
template <typename Fn>
void forEachBody(gmThread* t, Fn a_fn) {
    gmTableObject* self = thisTable(t);
    if (!self) return;
    gmTableObject* bodies = physicsDataBodies(t->getMachine(), self);
    const int count = bodies->count();
    for (int i = 0; i < count; ++i) {
        if (gmTableObject* body = listTable(bodies, i)) a_fn(body);
    }
}

// Returns the `body` field and creates it on first use. The new body goes into that field only,
// not into the `bodies` list, so forEachBody does not visit it until something puts it there. Null
// comes back only when there is no `this` table.
gmTableObject* mainBodyOf(gmThread* t) {
    gmTableObject* self = thisTable(t);
    if (!self) return nullptr;
    gmMachine* machine = t->getMachine();
    if (gmTableObject* body = tableMember(machine, self, "body")) return body;
    // The guard is taken before the allocation because the new body is referenced by nothing but a
    // local until setTable stores it.
    gmCollectionGuard hold(machine);
    gmTableObject* body = newScriptBody(machine);
    setTable(machine, self, "body", body);
    return body;
}

// ---- Bodies and shapes

int dataGetNumBodies(gmThread* t) {
    // The list decides the answer when it exists, even when it is empty. Only without a list does
    // a lone `body` count as 1.
    gmMachine* machine = t->getMachine();
    gmTableObject* self = thisTable(t);
    if (gmTableObject* bodies = tableMember(machine, self, "bodies")) return pushInt(t, bodies->count());
    return pushInt(t, tableMember(machine, self, "body") ? 1 : 0);
}

// The shape an index names: the body at that index of `bodies`, and its shape at the same index.
gmTableObject* indexedShape(gmThread* t) {
    gmTableObject* self = thisTable(t);
    // Anything that gives the default of -1 ends in null, which the callers turn into a size of 0.
    const int index = paramIntOnly(t, 0, -1);
    if (!self || index < 0) return nullptr;
    gmMachine* machine = t->getMachine();
    // One index is used twice: index 0 means the first shape of the first body, and index 1 means
    // the second shape of the second body.
    gmTableObject* body = listTable(physicsDataBodies(machine, self), index);
    gmTableObject* shapes = tableMember(machine, body, "_hostShapes");
    return shapes ? listTable(shapes, index) : nullptr;
}

int dataGetShapeRadius(gmThread* t) {
    gmTableObject* shape = indexedShape(t);
    return pushFloat(t, shape ? shapeExtent(t->getMachine(), shape) : 0.0f);
}

// Shared by the width and height getters. Both numbers start at 0, so an index without a shape
// reports 0 for either one.
int dataShapeSize(gmThread* t, bool a_width) {
    float width = 0.0f, height = 0.0f;
    if (gmTableObject* shape = indexedShape(t)) shapeLocalSize(t->getMachine(), shape, &width, &height);
    return pushFloat(t, a_width ? width : height);
}

int dataGetShapeWidth(gmThread* t) {
    return dataShapeSize(t, true);
}

int dataGetShapeHeight(gmThread* t) {
    return dataShapeSize(t, false);
}

int dataGetRadius(gmThread* t) {
    return pushFloat(t, physicsDataBounds(t->getMachine(), thisTable(t)));
}

int dataIsContainsShape(gmThread* t) {
    // A missing id becomes -1, and negative ids are answered with 0 without searching. Once a body
    // has matched, the short circuit spares the remaining bodies the lookup.
    const int id = paramIntOrTruncated(t, 0, -1);
    bool found = false;
    if (id >= 0) forEachBody(t, [&](gmTableObject* body) { found = found || findShapeById(t->getMachine(), body, id); });
    return pushInt(t, found ? 1 : 0);
}

// ---- The first body

int dataGetMaxRotateSpeed(gmThread* t) {
    gmTableObject* body = firstBodyOfThis(t);
    // Two fallbacks differ on purpose of meaning: a body without the field reports 1, while having
    // no body at all reports 0.
    return pushFloat(t, body ? number(t->getMachine(), body, "maxRotateSpeed", 1.0f) : 0.0f);
}

int dataSetMaxRotateSpeed(gmThread* t) {
    if (gmTableObject* body = firstBodyOfThis(t)) setFloat(t->getMachine(), body, "maxRotateSpeed", paramNumber(t, 0, 0.0f));
    return GM_OK;
}

int dataGetRotateVel(gmThread* t) {
    gmTableObject* body = firstBodyOfThis(t);
    return pushFloat(t, body ? number(t->getMachine(), body, "rotateVel", 0.0f) : 0.0f);
}

int dataSetRotateVel(gmThread* t) {
    // The parameter count is checked before the body, so a call without arguments raises an
    // exception even on data that has no body.
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    gmTableObject* body = firstBodyOfThis(t);
    if (!body) return GM_OK;
    const float w = paramNumber(t, 0, 0.0f);
    // Only a nonzero spin wakes the body; storing 0 leaves a sleeping body asleep.
    if (w != 0.0f) wakeScriptBody(t->getMachine(), body);
    setFloat(t->getMachine(), body, "rotateVel", w);
    return GM_OK;
}

int dataDoesRotationResponse(gmThread* t) {
    gmTableObject* body = firstBodyOfThis(t);
    // A body that lacks the field counts as responding to rotation; no body at all gives 0.
    return pushInt(t, body && flag(t->getMachine(), body, "rotationResponse", true) ? 1 : 0);
}

// Turns the stored angle in radians into a unit vector: an `ang` of 0 gives (1, 0). Without a body
// the script receives null rather than a zero vector.
int dataGetDir(gmThread* t) {
    gmTableObject* body = firstBodyOfThis(t);
    if (!body) {
        t->pushNull();
        return GM_OK;
    }
    const float a = number(t->getMachine(), body, "ang", 0.0f);
    return pushVector(t, std::cos(a), std::sin(a));
}

int dataGetRotateAcc(gmThread* t) {
    gmTableObject* body = firstBodyOfThis(t);
    // 999 is reported for a body whose acceleration was never set, and 0 when there is no body.
    return pushFloat(t, body ? number(t->getMachine(), body, "_hostRotateAcc", 999.0f) : 0.0f);
}

int dataSetRotateAcc(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    // This is the same field that rotateLeft and rotateRight name as their acceleration, so the
    // value set here is the one their queued input refers to.
    if (gmTableObject* body = firstBodyOfThis(t)) setFloat(t->getMachine(), body, "_hostRotateAcc", paramNumber(t, 0, 0.0f));
    return GM_OK;
}

// Common path of the four movement inputs. Opposite directions share a pending field and an
// acceleration field and differ in sign, while each has its own guard field, so thrust and
// reverseThrust are tracked separately yet feed one pending amount.
int dataQueue(gmThread* t, const char* a_guard, const char* a_pending, const char* a_acc, float a_sign) {
    queueBodyInputOnce(t->getMachine(), firstBodyOfThis(t), a_guard, a_pending, a_acc, a_sign);
    return GM_OK;
}

int dataThrust(gmThread* t) {
    return dataQueue(t, "_hostThrust", "_hostPendingThrust", "_hostThrustAcc", 1.0f);
}

int dataReverseThrust(gmThread* t) {
    return dataQueue(t, "_hostReverseThrust", "_hostPendingThrust", "_hostThrustAcc", -1.0f);
}

int dataRotateLeft(gmThread* t) {
    return dataQueue(t, "_hostRotateLeft", "_hostPendingRotate", "_hostRotateAcc", 1.0f);
}

int dataRotateRight(gmThread* t) {
    return dataQueue(t, "_hostRotateRight", "_hostPendingRotate", "_hostRotateAcc", -1.0f);
}

// Only raises a flag on the body; no velocity changes during this call.
int dataBrake(gmThread* t) {
    if (gmTableObject* body = firstBodyOfThis(t)) setInt(t->getMachine(), body, "_hostBrake", 1);
    return GM_OK;
}

// ---- The main body

int dataGetPos(gmThread* t) {
    gmMachine* machine = t->getMachine();
    // Reads the `body` field directly, so asking for a position never creates a body, whereas
    // getVel goes through mainBodyOf and can.
    gmTableObject* body = tableMember(machine, thisTable(t), "body");
    return pushVector(t, number(machine, body, "x", 0.0f), number(machine, body, "y", 0.0f));
}

int dataSetPos(gmThread* t) {
    gmTableObject* body = mainBodyOf(t);
    if (!body) return GM_OK;
    float x, y;
    readPoint(t, 0, &x, &y);
    // Only the coordinates are written. Unlike the velocity setters, this does not call
    // wakeScriptBody.
    setFloat(t->getMachine(), body, "x", x);
    setFloat(t->getMachine(), body, "y", y);
    return GM_OK;
}

int dataGetVel(gmThread* t) {
    gmMachine* machine = t->getMachine();
    gmTableObject* body = mainBodyOf(t);
    return pushVector(t, number(machine, body, "vx", 0.0f), number(machine, body, "vy", 0.0f));
}

int dataSetVel(gmThread* t) {
    gmTableObject* body = mainBodyOf(t);
    if (!body) return GM_OK;
    float vx, vy;
    readPoint(t, 0, &vx, &vy);
    // One nonzero component is enough to wake the body. Setting (0, 0) stops it without waking it.
    if (vx != 0.0f || vy != 0.0f) wakeScriptBody(t->getMachine(), body);
    setFloat(t->getMachine(), body, "vx", vx);
    setFloat(t->getMachine(), body, "vy", vy);
    return GM_OK;
}

// Replaces the whole velocity with one of length s along the body's angle, so sideways motion is
// lost. With `ang` 0 and s 5 the velocity becomes (5, 0); a negative s points it backwards.
int dataSetSpeed(gmThread* t) {
    gmMachine* machine = t->getMachine();
    gmTableObject* body = mainBodyOf(t);
    if (!body) return GM_OK;
    const float s = paramNumber(t, 0, 0.0f);
    if (s != 0.0f) wakeScriptBody(machine, body);
    const float a = number(machine, body, "ang", 0.0f);
    setFloat(machine, body, "vx", std::cos(a) * s);
    setFloat(machine, body, "vy", std::sin(a) * s);
    return GM_OK;
}

int dataGetPosRef(gmThread* t) {
    // The last argument chooses the pair of fields: true for position here, false for velocity in
    // getVelRef. A main body is made first if there is none.
    return bodyReference(t, mainBodyOf(t), true);
}

int dataGetVelRef(gmThread* t) {
    return bodyReference(t, mainBodyOf(t), false);
}

// ---- Every body

int dataGetMass(gmThread* t) {
    float result = -1.0f;
    bool zero = false;
    forEachBody(t, [&](gmTableObject* body) {
        const float mass = number(t->getMachine(), body, "mass", 1.0f);
        if (mass == 0.0f) zero = true;
        result = std::fmax(result, mass);
    });
    return pushFloat(t, zero ? 0.0f : result);
}

int dataSetAllowSleeping(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    const bool allow = paramNumber(t, 0, 0.0f) != 0.0f;
    forEachBody(t, [&](gmTableObject* body) {
        setInt(t->getMachine(), body, "_hostAllowSleeping", allow ? 1 : 0);
        // Forbidding sleep also wakes each body, since the flag alone would leave one that is
        // already asleep in that state.
        if (!allow) wakeScriptBody(t->getMachine(), body);
    });
    return GM_OK;
}

int dataPutToSleep(gmThread* t) {
    forEachBody(t, [&](gmTableObject* body) {
        gmMachine* machine = t->getMachine();
        setInt(machine, body, "_hostSleeping", 1);
        // Linear and angular velocity are cleared along with the accumulated force and torque, so
        // that no leftover motion stays on a body marked as sleeping.
        for (const char* name : {"vx", "vy", "rotateVel", "_hostForceX", "_hostForceY", "_hostTorque"})
            setFloat(machine, body, name, 0.0f);
    });
    return GM_OK;
}

// Accepts exactly one table or exactly two numbers and raises an exception for anything else. Only
// the direction matters, not the length: (0, 2) and (0, 1) both give an angle of pi/2. The angle
// goes to every listed body, although getDir reads just the first.
int dataSetDir(gmThread* t) {
    const int params = t->getNumParams();
    const bool oneTable = params == 1 && t->paramTable(0);
    const bool twoNumbers = params == 2 && t->paramVar(0).isNumber() && t->paramVar(1).isNumber();
    if (!oneTable && !twoNumbers) return GM_EXCEPTION;
    float x, y;
    readPoint(t, 0, &x, &y);
    const float a = std::atan2(y, x);
    forEachBody(t, [&](gmTableObject* body) { setFloat(t->getMachine(), body, "ang", a); });
    return GM_OK;
}

int dataIsSensor(gmThread* t) {
    gmMachine* machine = t->getMachine();
    // Starts as true and one non-sensor shape turns it false, so data with no bodies or no shapes
    // reports 1.
    bool all = true;
    forEachBody(t, [&](gmTableObject* body) {
        gmTableObject* shapes = tableMember(machine, body, "_hostShapes");
        const int count = shapes ? shapes->count() : 0;
        for (int i = 0; i < count; ++i) {
            gmTableObject* shape = listTable(shapes, i);
            if (shape && !flag(machine, shape, "sensor", false)) all = false;
        }
    });
    return pushInt(t, all ? 1 : 0);
}

int dataSetIsSensor(gmThread* t) {
    gmMachine* machine = t->getMachine();
    // A missing argument reads as 0 and therefore turns the sensor state off.
    const int on = paramNumber(t, 0, 0.0f) != 0.0f ? 1 : 0;
    forEachBody(t, [&](gmTableObject* body) {
        if (gmTableObject* shapes = tableMember(machine, body, "_hostShapes")) {
            const int count = shapes->count();
            for (int i = 0; i < count; ++i) {
                if (gmTableObject* shape = listTable(shapes, i)) setShapeSensor(machine, shape, on);
            }
        }
        // The body keeps its own copy of the flag besides those on its shapes, and it is written
        // even when the body has no shapes yet.
        setInt(machine, body, "sensor", on);
    });
    return GM_OK;
}

int dataSetCollisionGroup(gmThread* t) {
    const int group = paramIntOrTruncated(t, 0, 0);
    forEachBody(t, [&](gmTableObject* body) { setBodyCollisionGroup(t->getMachine(), body, group); });
    return GM_OK;
}

// The shared body of the three filter setters.
int setPhysicsDataFilter(gmThread* t, const char* a_name, float a_default) {
    const float value = paramNumber(t, 0, a_default);
    // `collidable` is a plain integer field written directly. The other two names are bit masks,
    // cut to 16 bits and passed through setBodyFilterBits.
    const bool collidable = std::strcmp(a_name, "collidable") == 0;
    forEachBody(t, [&](gmTableObject* body) {
        if (collidable) {
            setInt(t->getMachine(), body, a_name, truncatedInt(value));
        } else {
            setBodyFilterBits(t->getMachine(), body, a_name, low16(value));
        }
    });
    return GM_OK;
}

int dataSetCollisionCategory(gmThread* t) {
    // The default of -1 has all of its low 16 bits set, so a call without an argument selects
    // every category bit.
    return setPhysicsDataFilter(t, "category", -1.0f);
}

int dataSetCategoriesToCollideWith(gmThread* t) {
    return setPhysicsDataFilter(t, "collideWith", -1.0f);
}

int dataSetIsCollidable(gmThread* t) {
    return setPhysicsDataFilter(t, "collidable", 1.0f);
}

// Fills minimum x, minimum y, maximum x and maximum y. The box starts inside out, with infinite
// minimums and negative infinite maximums, so the first shape measured replaces all four values
// and later ones can only widen it.
void dataBounds(gmThread* t, float a_bounds[4]) {
    a_bounds[0] = a_bounds[1] = INFINITY;
    a_bounds[2] = a_bounds[3] = -INFINITY;
    forEachBody(t, [&](gmTableObject* body) {
        bodyShapesBounds(t->getMachine(), body, &a_bounds[0], &a_bounds[1], &a_bounds[2], &a_bounds[3]);
    });
    // An infinite minimum x means no shape was measured; the box then collapses to zeros, so
    // scripts never receive the starting infinities.
    if (!std::isfinite(a_bounds[0])) a_bounds[0] = a_bounds[1] = a_bounds[2] = a_bounds[3] = 0.0f;
}

int dataGetAABB(gmThread* t) {
    float bounds[4];
    dataBounds(t, bounds);
    return pushBoundsTable(t, bounds);
}

int dataGetMinPos(gmThread* t) {
    float bounds[4];
    dataBounds(t, bounds);
    return pushVector(t, bounds[0], bounds[1]);
}

int dataGetMaxPos(gmThread* t) {
    float bounds[4];
    dataBounds(t, bounds);
    return pushVector(t, bounds[2], bounds[3]);
}

int dataIsPointWithin(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    float x, y;
    readPoint(t, 0, &x, &y);
    bool within = false;
    // A point inside one body is enough, and after a hit the remaining bodies are no longer
    // tested.
    forEachBody(t, [&](gmTableObject* body) { within = within || isPointWithinBody(t->getMachine(), body, x, y); });
    return pushInt(t, within ? 1 : 0);
}

int dataRaycast(gmThread* t) {
    return raycastQuery(t, RayReceiver::physicsData, RayKind::one);
}

struct NamedNative {
    const char* name;
    gmNativeFunction native;
};

// Names must match the script method names exactly, including case, because the lookup uses
// strcmp. An entry with a misspelled name is simply never found, and the caller keeps whatever
// native it already had.
constexpr NamedNative kNatives[] = {
    {"getShapeRadius", dataGetShapeRadius},
    {"getShapeWidth", dataGetShapeWidth},
    {"getShapeHeight", dataGetShapeHeight},
    {"getRadius", dataGetRadius},
    {"getMass", dataGetMass},
    {"setAllowSleeping", dataSetAllowSleeping},
    {"putToSleep", dataPutToSleep},
    {"getRotateVel", dataGetRotateVel},
    {"getDir", dataGetDir},
    {"setDir", dataSetDir},
    {"setRotateVel", dataSetRotateVel},
    {"doesRotationResponse", dataDoesRotationResponse},
    {"setMaxRotateSpeed", dataSetMaxRotateSpeed},
    {"getMaxRotateSpeed", dataGetMaxRotateSpeed},
    {"setRotateAcc", dataSetRotateAcc},
    {"getRotateAcc", dataGetRotateAcc},
    {"thrust", dataThrust},
    {"reverseThrust", dataReverseThrust},
    {"brake", dataBrake},
    {"rotateLeft", dataRotateLeft},
    {"rotateRight", dataRotateRight},
    {"isContainsShape", dataIsContainsShape},
    {"setIsSensor", dataSetIsSensor},
    {"isSensor", dataIsSensor},
    {"getAABB", dataGetAABB},
    {"getMinPos", dataGetMinPos},
    {"getMaxPos", dataGetMaxPos},
    {"isPointWithin", dataIsPointWithin},
    {"getPos", dataGetPos},
    {"setPos", dataSetPos},
    {"setSpeed", dataSetSpeed},
    {"getVel", dataGetVel},
    {"getPosRef", dataGetPosRef},
    {"getVelRef", dataGetVelRef},
    {"setVel", dataSetVel},
    {"getNumBodies", dataGetNumBodies},
    {"getCollisionInfo", getCollisionInfoNative},
    {"setCollisionGroup", dataSetCollisionGroup},
    {"setCollisionCategory", dataSetCollisionCategory},
    {"setCategoriesToCollideWith", dataSetCategoriesToCollideWith},
    {"setIsCollidable", dataSetIsCollidable},
    {"raycast", dataRaycast},
};

}  // namespace

// Searches the table from the top and returns the first match. Null is a normal answer that tells
// the caller to keep its own native.
gmNativeFunction physicsDataApiNative(const char* a_name) {
    for (const NamedNative& row : kNatives) {
        if (std::strcmp(row.name, a_name) == 0) return row.native;
    }
    return nullptr;
}
