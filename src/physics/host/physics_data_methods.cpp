#include "physics/host/physics_data_methods.h"

#include <array>
#include <iterator>

#include "physics/host/body_model.h"
#include "physics/host/contact_queries.h"
#include "physics/host/host_tables.h"
#include "physics/host/joint_api.h"
#include "physics/host/physics_data_api.h"
#include "physics/host/not_built.h"
#include "physics/host/retirement.h"
#include "physics/host/shape_defs.h"
#include "physics/host/shape_geometry.h"
#include "script/native_methods.h"

using namespace physhost;

namespace {

// Adds a body and pushes its index in the list. A call without a `this` table also pushes 0, so 0
// alone does not prove that a body was made.
int dataCreateBody(gmThread* a_thread) {
    gmTableObject* data = thisTable(a_thread);
    if (!data) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    // The description is optional; without an argument a null is passed on to
    // applyBodyDescription.
    gmTableObject* description = a_thread->getNumParams() > 0 ? a_thread->paramTable(0) : nullptr;
    gmTableObject* bodies = physicsDataBodies(machine, data);
    // The count doubles as the next free index, which relies on the list being filled from 0
    // without gaps.
    const int n = bodies->count();
    gmTableObject* existing = tableMember(machine, data, "body");
    // The `body` field can be filled while the list is still empty, for example by a setPos call
    // made before any createBody. That body is adopted as entry 0 instead of being replaced, so
    // references to it stay valid and what the description leaves alone is kept.
    if (n == 0 && existing) {
        applyBodyDescription(machine, data, description, existing);
        bodies->set(machine, 0, gmVariable(existing));
        a_thread->pushInt(0);
        return GM_OK;
    }
    gmTableObject* body = newScriptBody(machine);
    applyBodyDescription(machine, data, description, body);
    bodies->set(machine, n, gmVariable(body));
    // Only the first body becomes the main one; with two bodies listed, the next call pushes 2 and
    // leaves `body` unchanged.
    if (n == 0) setTable(machine, data, "body", body);
    a_thread->pushInt(n);
    return GM_OK;
}

// Fetches the body at an index and creates it when the list has none there, so a script always
// gets a table back. Without a `this` table the result is a fresh body attached to nothing.
int dataGetBody(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* data = thisTable(a_thread);
    if (!data) {
        a_thread->pushTable(newScriptBody(machine));
        return GM_OK;
    }
    int index = paramIntOrTruncated(a_thread, 0, 0);
    // Negative indexes are treated as 0, so getBody(-3) returns the first body.
    if (index < 0) index = 0;
    gmTableObject* bodies = physicsDataBodies(machine, data);
    gmTableObject* body = listTable(bodies, index);
    if (!body) {
        // For index 0 an existing main body is preferred over a new one, which keeps the list and
        // the `body` field pointing at the same table.
        if (index == 0) body = tableMember(machine, data, "body");
        if (!body) body = newScriptBody(machine);
        bodies->set(machine, index, gmVariable(body));
        // Entry 0 is copied into the `body` field when it was just filled or when it holds no
        // table. Filling index 2 while entry 0 already has a body leaves the field alone.
        if (!(index != 0 && listTable(bodies, 0))) data->setByString(machine, "body", bodies->get(0));
    }
    // The link back to the owning data is written on every fetch, so bodies that were already in
    // the list receive it too.
    setTable(machine, body, "_hostPhysics", data);
    a_thread->pushTable(body);
    return GM_OK;
}

int dataAppendShapes(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    // The index and the shape list are both required; the third argument is an optional collision
    // group that defaults to 0.
    if (a_thread->getNumParams() < 2) {
        machine->getLog().logEntry("expecting %d param(s)", 2);
        return GM_EXCEPTION;
    }
    gmTableObject* data = thisTable(a_thread);
    const int index = paramIntOrTruncated(a_thread, 0, -1);
    gmTableObject* body = nullptr;
    // The body stays null for missing data or a negative index, and appendShapesFromTable is still
    // called; its result is what the script receives.
    if (data && index >= 0) body = listTable(physicsDataBodies(machine, data), index);
    gmTableObject* list = a_thread->paramTable(1);
    const int extra = paramIntOrTruncated(a_thread, 2, 0);
    a_thread->pushInt(appendShapesFromTable(machine, body, list, extra));
    return GM_OK;
}

// With no argument, totals the shapes of all listed bodies; with one integer, counts those of a
// single body. Arguments are checked strictly, so a float index or a second argument raises an
// exception even when there is no `this` table.
int dataGetNumShapes(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* data = thisTable(a_thread);
    const int params = a_thread->getNumParams();
    if (params > 1 || (params == 1 && !a_thread->paramVar(0).isInt())) return GM_EXCEPTION;
    if (!data) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    gmTableObject* bodies = physicsDataBodies(machine, data);
    auto shapesOf = [&](gmTableObject* body) {
        gmTableObject* shapes = tableMember(machine, body, "_hostShapes");
        return shapes ? shapes->count() : 0;
    };
    if (params == 1) {
        const int index = a_thread->paramVar(0).getInt();
        // An index outside the list is an exception here, not a count of 0: with two bodies, 0 and
        // 1 are accepted and 2 is refused.
        if (index < 0 || index >= bodies->count()) return GM_EXCEPTION;
        a_thread->pushInt(shapesOf(listTable(bodies, index)));
        return GM_OK;
    }
    int total = 0;
    const int count = bodies->count();
    for (int i = 0; i < count; ++i) total += shapesOf(listTable(bodies, i));
    a_thread->pushInt(total);
    return GM_OK;
}

int dataGetShapeByID(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* data = thisTable(a_thread);
    const int id = paramIntOrTruncated(a_thread, 0, -1);
    if (data && id >= 0) {
        gmTableObject* bodies = physicsDataBodies(machine, data);
        const int count = bodies->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* body = listTable(bodies, i);
            // A successful newScriptShape has already pushed the shape, so the function returns at
            // once; pushing anything more would give the call a second result. Null is pushed only
            // after every body has failed to match.
            if (body && newScriptShape(a_thread, body, id)) return GM_OK;
        }
    }
    a_thread->pushNull();
    return GM_OK;
}

struct DataMethod {
    const char* name;
    gmNativeFunction native;
};

gmNativeFunction nb(NotBuilt a_which) {
    return notBuiltNative(a_which);
}

using DataMethodRows = std::array<DataMethod, 51>;

// The rows in binding order, each taking its native from the PhysicsData API when that serves it.
const DataMethodRows& dataMethodRows() {
    // The rows are built once, on the first call, and shared by every later binding. The array
    // size is part of the type: an extra row fails to compile, but a missing one would leave a row
    // with a null name at the end, which the name lookup below cannot handle. Change the size
    // together with the rows.
    static const DataMethodRows rows = [] {
    DataMethodRows methods = {{
        {"getShapeRadius", nb(NotBuilt::dataGetShapeRadius)},
        {"getShapeWidth", nb(NotBuilt::dataGetShapeWidth)},
        {"getShapeHeight", nb(NotBuilt::dataGetShapeHeight)},
        {"getRadius", nb(NotBuilt::dataGetRadius)},
        {"appendShapes", dataAppendShapes},
        {"createBody", dataCreateBody},
        {"getBody", dataGetBody},
        {"getShapeByID", dataGetShapeByID},
        {"getNumShapes", dataGetNumShapes},
        {"getMass", nb(NotBuilt::dataGetMass)},
        {"setAllowSleeping", nb(NotBuilt::dataSetAllowSleeping)},
        {"putToSleep", nb(NotBuilt::dataPutToSleep)},
        {"getRotateVel", nb(NotBuilt::dataGetRotateVel)},
        {"getDir", nb(NotBuilt::dataGetDir)},
        {"setDir", nb(NotBuilt::dataSetDir)},
        {"setRotateVel", nb(NotBuilt::dataSetRotateVel)},
        {"doesRotationResponse", nb(NotBuilt::dataDoesRotationResponse)},
        {"setMaxRotateSpeed", nb(NotBuilt::dataSetMaxRotateSpeed)},
        {"getMaxRotateSpeed", nb(NotBuilt::dataGetMaxRotateSpeed)},
        {"setRotateAcc", nb(NotBuilt::dataSetRotateAcc)},
        {"getRotateAcc", nb(NotBuilt::dataGetRotateAcc)},
        {"thrust", nb(NotBuilt::dataThrust)},
        {"reverseThrust", nb(NotBuilt::dataReverseThrust)},
        {"brake", nb(NotBuilt::dataBrake)},
        {"rotateLeft", nb(NotBuilt::dataRotateLeft)},
        {"rotateRight", nb(NotBuilt::dataRotateRight)},
        {"isContainsShape", nb(NotBuilt::dataIsContainsShape)},
        {"setIsSensor", nb(NotBuilt::dataSetIsSensor)},
        {"isSensor", nb(NotBuilt::dataIsSensor)},
        {"removeBody", physicsDataRemoveBodyNative},
        {"getAABB", nb(NotBuilt::dataGetAABB)},
        {"getMinPos", nb(NotBuilt::dataGetMinPos)},
        {"getMaxPos", nb(NotBuilt::dataGetMaxPos)},
        {"isPointWithin", nb(NotBuilt::dataIsPointWithin)},
        {"getPos", nb(NotBuilt::dataGetPos)},
        {"setPos", nb(NotBuilt::dataSetPos)},
        {"setSpeed", nb(NotBuilt::dataSetSpeed)},
        {"getVel", nb(NotBuilt::dataGetVel)},
        {"getPosRef", nb(NotBuilt::dataGetPosRef)},
        {"getVelRef", nb(NotBuilt::dataGetVelRef)},
        {"setVel", nb(NotBuilt::dataSetVel)},
        {"getNumBodies", nb(NotBuilt::dataGetNumBodies)},
        {"getCollidingEntities", physicsDataGetCollidingEntitiesNative},
        {"isColliding", physicsDataIsCollidingNative},
        {"getJointsOnMe", physicsDataGetJointsOnMeNative},
        {"getCollisionInfo", nb(NotBuilt::dataGetCollisionInfo)},
        {"setCollisionGroup", nb(NotBuilt::dataSetCollisionGroup)},
        {"setCollisionCategory", nb(NotBuilt::dataSetCollisionCategory)},
        {"setCategoriesToCollideWith", nb(NotBuilt::dataSetCategoriesToCollideWith)},
        {"setIsCollidable", nb(NotBuilt::dataSetIsCollidable)},
        {"raycast", nb(NotBuilt::dataRaycast)},
    }};
    // Runs after the list is complete and overrides by name. A row that physicsDataApiNative does
    // not know, such as createBody, keeps the native written beside it. An API entry sharing the
    // name of a directly bound row would replace that one too.
    for (DataMethod& method : methods) {
        if (gmNativeFunction built = physicsDataApiNative(method.name)) method.native = built;
    }
    return methods;
    }();
    return rows;
}

}  // namespace

// A null table is ignored. Registration follows the array order, so reordering the rows changes
// the binding order.
void bindPhysicsDataMethods(gmMachine* a_machine, gmTableObject* a_data) {
    if (!a_data) return;
    for (const DataMethod& method : dataMethodRows())
        registerNativeMethod(a_machine, a_data, method.name, method.native);
}
