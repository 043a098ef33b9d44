/*
 * Supplies the native functions that scripts call on a body table and attaches them to it by name.
 * One row list, built on first use, pairs each name with a native; bindBodyMethods registers the
 * rows in order, and bodyMethodNative looks a single one up. The natives written out here keep
 * their state in table members: the body's own and those of the shapes in its "_hostShapes" list.
 * Setters write the body first and then its shapes, so that both levels agree.
 */
#include "physics/host/body_methods.h"

#include <array>
#include <cstring>
#include <iterator>

#include "physics/engine/fixture.h"
#include "physics/host/api_support.h"
#include "physics/host/body_api.h"
#include "physics/host/host_tables.h"
#include "physics/host/not_built.h"
#include "physics/host/retirement.h"
#include "physics/host/shape_defs.h"
#include "physics/host/shape_geometry.h"
#include "script/native_methods.h"

using namespace physhost;

namespace {

struct BodyMethod {
    const char* name;
    gmNativeFunction native;
};

// Called without arguments it passes a null list on, so the parameter count is checked before
// parameter 0 is read. The script receives whatever integer appendShapesFromTable returns.
int bodyAppendShapes(gmThread* a_thread) {
    gmTableObject* body = thisTable(a_thread);
    gmTableObject* list = a_thread->getNumParams() > 0 ? a_thread->paramTable(0) : nullptr;
    a_thread->pushInt(appendShapesFromTable(a_thread->getMachine(), body, list, 0));
    return GM_OK;
}

// A body without a "_hostShapes" list reports 0 shapes.
int bodyGetNumShapes(gmThread* a_thread) {
    gmTableObject* shapes = tableMember(a_thread->getMachine(), thisTable(a_thread), "_hostShapes");
    a_thread->pushInt(shapes ? shapes->count() : 0);
    return GM_OK;
}

int bodyGetShapeObjectID(gmThread* a_thread) {
    gmTableObject* shape = bodyShapeAt(a_thread, paramIntOrTruncated(a_thread, 0, 0));
    int id = -1;
    // A missing shape and a shape without an integer id both give -1; id is set again here so that
    // the result does not depend on what a failed isIntMember leaves in it.
    if (!shape || !isIntMember(a_thread->getMachine(), shape, "_hostShapeID", &id)) id = -1;
    a_thread->pushInt(id);
    return GM_OK;
}

gmNativeFunction nb(NotBuilt a_which) {
    return notBuiltNative(a_which);
}

}  // namespace

int bodyDoNothing(gmThread*) {
    return GM_OK;
}

// Keeps the low 16 bits of the value, so -1 is stored as 65535 and 0x12345 as 0x2345. The body
// member is written even when there is no shape list yet; a null body is ignored.
void setBodyFilterBits(gmMachine* a_machine, gmTableObject* a_body, const char* a_name, int a_bits) {
    if (!a_body) return;
    const int bits = a_bits & 0xFFFF;
    setInt(a_machine, a_body, a_name, bits);
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    if (!shapes) return;
    // Two letters are enough to tell "category" from "collideWith", the names this helper is meant
    // for; another name starting with "ca" would be taken for the category.
    const bool isCategory = a_name[0] == 'c' && a_name[1] == 'a';
    const int count = shapes->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* shape = listTable(shapes, i);
        if (!shape) continue;
        int telescope;
        // Only the presence of the integer member matters, its value is not used. It marks shapes
        // that hold a second pair of filter members, and it is tested for mask writes too, so such
        // a shape must have its telescope category set before its telescope mask can follow.
        if (isIntMember(a_machine, shape, "_hostTelescopeCategory", &telescope))
            setInt(a_machine, shape, isCategory ? "_hostTelescopeCategory" : "_hostTelescopeMask", bits);
        setInt(a_machine, shape, a_name, bits);
    }
}

// Writes the value to three places: the body table, each shape table, and the fixtures indexed for
// the step, so a change reaches fixtures that already exist.
int bodySetFriction(gmThread* a_thread) {
    gmTableObject* body = thisTable(a_thread);
    if (!body) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const float friction = paramNumber(a_thread, 0, 0.0f);
    // Negative values become 0, and so does NaN, because the comparison is false for it: -0.5
    // gives 0, 0.3 stays 0.3.
    const float value = friction > 0.0f ? friction : 0.0f;
    setFloat(machine, body, "friction", value);
    StepFixtureIndex* step = stepFixturesFor(machine);
    if (gmTableObject* shapes = tableMember(machine, body, "_hostShapes")) {
        const int count = shapes->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* shape = listTable(shapes, i);
            if (!shape) continue;
            setFloat(machine, shape, "friction", value);
            // Without a step index only the tables are updated; the loop must still go on to the
            // remaining shapes.
            if (!step) continue;
            // One shape can own several fixtures, hence a range instead of a single lookup.
            auto range = step->fixturesByShape.equal_range(shape);
            for (auto it = range.first; it != range.second; ++it) it->second->friction = value;
        }
    }
    return GM_OK;
}

// Without a numeric argument the mask is 65535, which has all 16 category bits set.
int bodySetCategoriesToCollideWith(gmThread* a_thread) {
    const float mask = paramNumber(a_thread, 0, 65535.0f);
    setBodyFilterBits(a_thread->getMachine(), thisTable(a_thread), "collideWith", low16(mask));
    return GM_OK;
}

int bodyGetCategoriesToCollideWith(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* body = thisTable(a_thread);
    if (!body) {
        a_thread->pushInt(65535);
        return GM_OK;
    }
    // Starts from the body's mask, with 65535 when it has none, then lets shape 0 replace it.
    // After a per-shape change the answer therefore describes the first shape, not the body or the
    // other shapes.
    float value = number(machine, body, "collideWith", 65535.0f);
    if (gmTableObject* shape = bodyShapeAt(a_thread, 0))
        numberOf(shape->getByString(machine, "collideWith"), &value);
    a_thread->pushInt(truncatedInt(value));
    return GM_OK;
}

// Reads the body's own flag without looking at the shapes. setShapeSensor keeps that flag up to
// date, setting it to 1 only when no shape in the list is a non-sensor.
int bodyIsSensor(gmThread* a_thread) {
    a_thread->pushInt(flag(a_thread->getMachine(), thisTable(a_thread), "sensor", false) ? 1 : 0);
    return GM_OK;
}

namespace {

using BodyMethodRows = std::array<BodyMethod, 82>;

// The rows in binding order, each taking its native from the body API when that serves the name.
const BodyMethodRows& bodyMethodRows() {
    // Built once, on the first call, and shared by all machines afterwards; what bodyApiNative
    // answers at that moment stays in force.
    static const BodyMethodRows rows = [] {
    // The array size must match the number of rows: one row too many does not compile, while one
    // too few leaves a null name at the end, which the strcmp in bodyMethodNative would read.
    BodyMethodRows methods = {{
        {"setIsUsingContinuousPhysics", bodyDoNothing},
        {"setMaxSpeed", nb(NotBuilt::bodySetMaxSpeed)},
        {"getMaxSpeed", nb(NotBuilt::bodyGetMaxSpeed)},
        {"setVelocityDecayRate", nb(NotBuilt::bodySetVelocityDecayRate)},
        {"setRotationDecayRate", nb(NotBuilt::bodySetRotationDecayRate)},
        {"setThrustAcc", nb(NotBuilt::bodySetThrustAcc)},
        {"getThrustAcc", nb(NotBuilt::bodyGetThrustAcc)},
        {"setBrakeAcc", nb(NotBuilt::bodySetBrakeAcc)},
        {"getBrakeAcc", nb(NotBuilt::bodyGetBrakeAcc)},
        {"setRotateAcc", nb(NotBuilt::bodySetRotateAcc)},
        {"getRotateAcc", nb(NotBuilt::bodyGetRotateAcc)},
        {"thrust", nb(NotBuilt::bodyThrust)},
        {"reverseThrust", nb(NotBuilt::bodyReverseThrust)},
        {"brake", nb(NotBuilt::bodyBrake)},
        {"rotateLeft", nb(NotBuilt::bodyRotateLeft)},
        {"rotateRight", nb(NotBuilt::bodyRotateRight)},
        {"rotate", nb(NotBuilt::bodyRotate)},
        {"setMass", nb(NotBuilt::bodySetMass)},
        {"getMass", nb(NotBuilt::bodyGetMass)},
        {"setIsBullet", nb(NotBuilt::bodySetIsBullet)},
        {"isBullet", nb(NotBuilt::bodyIsBullet)},
        {"setFriction", bodySetFriction},
        {"setRestitution", nb(NotBuilt::bodySetRestitution)},
        {"getRestitution", nb(NotBuilt::bodyGetRestitution)},
        {"disableRestitutionThisFrame", nb(NotBuilt::bodyDisableRestitutionThisFrame)},
        {"setShapeDensity", nb(NotBuilt::bodySetShapeDensity)},
        {"setAllowSleeping", bodyDoNothing},
        {"isSleeping", nb(NotBuilt::bodyIsSleeping)},
        {"applyForce", nb(NotBuilt::bodyApplyForce)},
        {"doesRotationResponse", nb(NotBuilt::bodyDoesRotationResponse)},
        {"setDoesRotationResponse", nb(NotBuilt::bodySetDoesRotationResponse)},
        {"getRotateVel", nb(NotBuilt::bodyGetRotateVel)},
        {"setRotateVel", nb(NotBuilt::bodySetRotateVel)},
        {"getAngularVel", nb(NotBuilt::bodyGetRotateVel)},
        {"setAngularVel", nb(NotBuilt::bodySetRotateVel)},
        {"setMaxRotateSpeed", nb(NotBuilt::bodySetMaxRotateSpeed)},
        {"getMaxRotateSpeed", nb(NotBuilt::bodyGetMaxRotateSpeed)},
        {"setCollisionCategory", nb(NotBuilt::bodySetCollisionCategory)},
        {"setCollisionGroup", nb(NotBuilt::bodySetCollisionGroup)},
        {"getCollisionCategory", nb(NotBuilt::bodyGetCollisionCategory)},
        {"setCategoriesToCollideWith", bodySetCategoriesToCollideWith},
        {"getCategoriesToCollideWith", bodyGetCategoriesToCollideWith},
        {"setShapeCategoriesToCollideWith", nb(NotBuilt::bodySetShapeCategoriesToCollideWith)},
        {"getShapeCategoriesToCollideWith", nb(NotBuilt::bodyGetShapeCategoriesToCollideWith)},
        {"getObjectID", bodyGetObjectIDNative},
        {"getEntity", nb(NotBuilt::bodyGetEntity)},
        {"getShapeObjectID", bodyGetShapeObjectID},
        {"isContainsShape", nb(NotBuilt::bodyIsContainsShape)},
        {"getDir", nb(NotBuilt::bodyGetDir)},
        {"setDir", nb(NotBuilt::bodySetDir)},
        {"setPos", nb(NotBuilt::bodySetPos)},
        {"getPos", nb(NotBuilt::bodyGetPos)},
        {"getPosVec", nb(NotBuilt::bodyGetPos)},
        {"getWorldPos", nb(NotBuilt::bodyGetWorldPos)},
        {"getWorldDir", nb(NotBuilt::bodyGetWorldDir)},
        {"getRadius", nb(NotBuilt::bodyGetRadius)},
        {"getVel", nb(NotBuilt::bodyGetVel)},
        {"getPosRef", nb(NotBuilt::bodyGetPosRef)},
        {"getVelRef", nb(NotBuilt::bodyGetVelRef)},
        {"getSpeed", nb(NotBuilt::bodyGetSpeed)},
        {"setVel", nb(NotBuilt::bodySetVel)},
        {"setIsCollidable", nb(NotBuilt::bodySetIsCollidable)},
        {"isCollidable", nb(NotBuilt::bodyIsCollidable)},
        {"setSpeed", nb(NotBuilt::bodySetSpeed)},
        {"appendShapes", bodyAppendShapes},
        {"getNumShapes", bodyGetNumShapes},
        {"getShapeType", nb(NotBuilt::bodyGetShapeType)},
        {"getNumShapeVerts", nb(NotBuilt::bodyGetNumShapeVerts)},
        {"getShapeRadius", nb(NotBuilt::bodyGetShapeRadius)},
        {"getShapeWorldVert", nb(NotBuilt::bodyGetShapeWorldVert)},
        {"getAABB", nb(NotBuilt::bodyGetAABB)},
        {"getMinPos", nb(NotBuilt::bodyGetMinPos)},
        {"getMaxPos", nb(NotBuilt::bodyGetMaxPos)},
        {"getShapeWorldCenterPos", nb(NotBuilt::bodyGetShapeWorldCenterPos)},
        {"isSensor", bodyIsSensor},
        {"setIsSensor", nb(NotBuilt::bodySetIsSensor)},
        {"setIsShapeSensor", nb(NotBuilt::bodySetIsShapeSensor)},
        {"isShapeSensor", nb(NotBuilt::bodyIsShapeSensor)},
        {"getShapeHeight", nb(NotBuilt::bodyGetShapeHeight)},
        {"getShapeWidth", nb(NotBuilt::bodyGetShapeWidth)},
        {"isPointWithin", nb(NotBuilt::bodyIsPointWithin)},
        {"raycast", nb(NotBuilt::bodyRaycast)},
    }};
    // A native from the body API replaces the one in the row, including those defined above. The
    // lookup goes by script name, so names that share a fallback, such as getRotateVel and
    // getAngularVel, are replaced independently and each needs its own answer from bodyApiNative.
    for (BodyMethod& method : methods) {
        if (gmNativeFunction built = bodyApiNative(method.name)) method.native = built;
    }
    return methods;
    }();
    return rows;
}

}  // namespace

// A linear, case-sensitive search. bodyProxyFromShapeId uses it to put back the same natives that
// bindBodyMethods registers.
gmNativeFunction bodyMethodNative(const char* a_name) {
    for (const BodyMethod& method : bodyMethodRows()) {
        if (std::strcmp(method.name, a_name) == 0) return method.native;
    }
    return nullptr;
}

void bindBodyMethods(gmMachine* a_machine, gmTableObject* a_body) {
    for (const BodyMethod& method : bodyMethodRows())
        registerNativeMethod(a_machine, a_body, method.name, method.native);
}
