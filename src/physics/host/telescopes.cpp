/*
 * Lets scripts build a telescope: a row of equal segments on one physics body, of which the first
 * so many are solid. entityAddTelescopeNative makes a script table carrying the methods and lists
 * it with its owner. The setters only store members on that table, and setupPhysics turns them
 * into a body with one shape definition per segment, every shape starting non-solid. Extending or
 * retracting then moves no geometry: it swaps each shape's category and collideWith between zero
 * and the values saved at setup. Sizes, category and mask must therefore be set before
 * setupPhysics, and the extension after it.
 */
#include "physics/host/telescopes.h"

#include <cmath>
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "physics/host/body_model.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/shape_defs.h"
#include "physics/host/shape_geometry.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/thread.h"
#include "services/entity_service.h"

using namespace physhost;

namespace {

constexpr int kDefaultSegments = 32;

// The count is read afresh at each use and has no lower bound here: zero or a negative number
// comes back as stored, so callers must cope with it.
int segmentCount(gmMachine* a_machine, gmTableObject* a_telescope) {
    return truncatedInt(number(a_machine, a_telescope, "_numSegments", static_cast<float>(kDefaultSegments)));
}

// Checks the parameter count first, so an absent parameter is simply not a number.
bool paramIsNumber(gmThread* a_thread, int a_index) {
    return a_index < a_thread->getNumParams() && a_thread->paramVar(a_index).isNumber();
}

bool paramIsInt(gmThread* a_thread, int a_index) {
    return a_index < a_thread->getNumParams() && a_thread->paramVar(a_index).isInt();
}

// False when the value is no table or either coordinate is not a number. The x output may already
// be written when y fails, so callers drop both on false.
bool readVector(gmMachine* a_machine, const gmVariable& a_value, float* a_x, float* a_y) {
    gmTableObject* table = a_value.getTableObject();
    return table && numberOf(member(a_machine, table, "x"), a_x) &&
           numberOf(member(a_machine, table, "y"), a_y);
}

// One non-zero filter is enough to count as solid; a shape is non-solid only with both at zero,
// which is how setupPhysics and applyTelescopeFilters switch it off.
bool isSolid(gmMachine* a_machine, gmTableObject* a_shape) {
    return number(a_machine, a_shape, "category", 0.0f) != 0.0f ||
           number(a_machine, a_shape, "collideWith", 0.0f) != 0.0f;
}

// A setter taking exactly one number (or, `intOnly`, one int) into the member.
int setMember(gmThread* a_thread, const char* a_key, bool a_intOnly) {
    // Parameters are judged before the telescope is looked up, so a bad call raises an exception
    // even without one, while a good call without one does nothing.
    if (a_thread->getNumParams() != 1 || !(a_intOnly ? paramIsInt(a_thread, 0) : paramIsNumber(a_thread, 0)))
        return GM_EXCEPTION;
    gmTableObject* telescope = thisTable(a_thread);
    if (!telescope) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    if (a_intOnly)
        setInt(machine, telescope, a_key, a_thread->paramVar(0).getInt());
    else
        setFloat(machine, telescope, a_key, paramNumber(a_thread, 0, 0.0f));
    return GM_OK;
}

// Like the height, category and mask, the width is read only by setupPhysics; a later change
// leaves an existing body as it is.
int setSegmentWidth(gmThread* a_thread) {
    return setMember(a_thread, "_width", false);
}
int setSegmentHeight(gmThread* a_thread) {
    return setMember(a_thread, "_height", false);
}
// Unlike the other stored settings this one still matters after setup, since the filter and
// counting methods read it on every call to limit how many shapes they visit.
int setNumSegments(gmThread* a_thread) {
    return setMember(a_thread, "_numSegments", true);
}
int setCollisionCategory(gmThread* a_thread) {
    return setMember(a_thread, "_category", true);
}
int setCategoriesToCollideWith(gmThread* a_thread) {
    return setMember(a_thread, "_mask", true);
}

int getNumSegments(gmThread* a_thread) {
    gmTableObject* telescope = thisTable(a_thread);
    a_thread->pushInt(telescope ? segmentCount(a_thread->getMachine(), telescope) : kDefaultSegments);
    return GM_OK;
}

// The owner's PhysicsData, made through the entity model's getPhysicsData when it has none.
gmTableObject* ownerPhysicsData(gmMachine* a_machine, gmTableObject* a_owner) {
    gmTableObject* behaviour = behaviorOf(a_machine, a_owner);
    if (gmTableObject* data = tableMember(a_machine, behaviour, "PhysicsData")) return data;
    auto* context = dynamic_cast<HostContext*>(a_machine->getHost());
    EntityService* entities = context ? context->services().entities : nullptr;
    gmNativeFunction native = entities ? entities->native(EntityNative::entGetPhysicsData) : nullptr;
    if (!native) return nullptr;
    gmVariable result;
    // Allocates a function object and runs script code, so it relies on the collection guard
    // setupPhysics already holds. The behaviour is passed as the call's own object, with no
    // parameters.
    const int status = callScriptFunction(a_machine, a_machine->allocFunctionObject(native),
                                          gmVariable(behaviour), nullptr, 0, &result);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) return nullptr;
    return result.getTableObject();
}

// Takes origin and direction, and optionally an outline table with its point count. Parameters are
// checked before anything is created, so a rejected call leaves no half-made body. Each successful
// call appends another body to the owner's list and points _hostBody at the newest.
int setupPhysics(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const int argCount = a_thread->getNumParams();
    gmTableObject* telescope = thisTable(a_thread);
    float ox = 0.0f, oy = 0.0f, dx = 0.0f, dy = 0.0f;
    if ((argCount != 2 && argCount != 4) || !telescope ||
        !readVector(machine, a_thread->paramVar(0), &ox, &oy) ||
        !readVector(machine, a_thread->paramVar(1), &dx, &dy))
        return GM_EXCEPTION;
    // A direction or origin that is not finite would leave a body the world build refuses every step.
    if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(std::atan2(dy, dx))) return GM_EXCEPTION;
    const int n = segmentCount(machine, telescope);
    // Outlined segments may number up to 10000, plain boxes up to 100. A count below 1 passes and
    // gives a body for which no segments are defined.
    if (n > (argCount == 2 ? 100 : 10000)) return GM_EXCEPTION;
    std::vector<ShapePoint> outline;
    if (argCount == 4) {
        gmTableObject* points = a_thread->paramVar(2).getTableObject();
        if (!points || !paramIsInt(a_thread, 3)) return GM_EXCEPTION;
        const int c = a_thread->paramVar(3).getInt();
        // The outline is indexed from 0 and may hold more points than the count asks for; the
        // surplus is ignored. Fewer points than the count is an error.
        if (c < 3 || c > 1024 || points->count() < c) return GM_EXCEPTION;
        for (int i = 0; i < c; ++i) {
            ShapePoint p{0.0f, 0.0f};
            if (!readVector(machine, points->get(i), &p.x, &p.y)) return GM_EXCEPTION;
            outline.push_back(p);
        }
    }
    gmTableObject* owner = tableMember(machine, telescope, "_hostOwner");
    if (!owner) return GM_EXCEPTION;
    // The tables made below are held only by local variables until they are linked to the body or
    // the telescope, and each further allocation could otherwise collect them.
    gmCollectionGuard hold(machine);
    gmTableObject* data = ownerPhysicsData(machine, owner);
    if (!data) return GM_EXCEPTION;

    gmTableObject* body = newScriptBody(machine);
    setTable(machine, body, "_hostPhysics", data);
    setInt(machine, body, "_hostTelescopeBody", 1);
    setFloat(machine, body, "x", ox);
    setFloat(machine, body, "y", oy);
    // Only the direction's angle matters, not its length: (0, 2) gives about 1.571 radians, and
    // (0, 0) gives 0.
    setFloat(machine, body, "ang", std::atan2(dy, dx));
    gmTableObject* bodies = physicsDataBodies(machine, data);
    bodies->set(machine, bodies->count(), gmVariable(body));
    // Only the first body in the list becomes the data's "body"; an owner that already has one
    // keeps it.
    if (bodies->count() == 1) setTable(machine, data, "body", body);
    setTable(machine, telescope, "_hostBody", body);

    gmTableObject* definition = machine->allocTableObject();
    setInt(machine, definition, "category", low16(number(machine, telescope, "_category", 1.0f)));
    setInt(machine, definition, "collideWith", low16(number(machine, telescope, "_mask", 65535.0f)));
    gmTableObject* items = machine->allocTableObject();
    setTable(machine, definition, "items", items);
    const float w = number(machine, telescope, "_width", 0.61f);
    const float h = number(machine, telescope, "_height", 0.61f);
    for (int i = 0; i < n; ++i) {
        gmTableObject* item = machine->allocTableObject();
        if (outline.empty()) {
            setInt(machine, item, "box", 1);
            setFloat(machine, item, "w", w);
            setFloat(machine, item, "h", h);
            // Box centres lie half a width in, one width apart: with w = 0.61 they are at 0.305,
            // 0.915 and so on along the body's x axis.
            setFloat(machine, item, "x", (static_cast<float>(i) + 0.5f) * w);
        } else {
            gmTableObject* poly = machine->allocTableObject();
            for (size_t k = 0; k < outline.size(); ++k) {
                // The outline is shifted in place and before use, so the shifts add up and segment
                // i lies (i + 1) * w from the points given. With w = 0.61, a point at x = 0 lands
                // at 0.61 for segment 0 and 1.22 for segment 1.
                outline[k].x = outline[k].x + w;
                poly->set(machine, static_cast<int>(k), newHostVector(machine, outline[k].x, outline[k].y));
            }
            setTable(machine, item, "poly", poly);
        }
        items->set(machine, i, gmVariable(item));
    }
    appendShapesFromTable(machine, body, definition, 0);

    if (gmTableObject* shapes = tableMember(machine, body, "_hostShapes")) {
        const int count = shapes->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* shape = listTable(shapes, i);
            if (!shape) continue;
            // The filters must be copied before they are zeroed, as these copies are what
            // applyTelescopeFilters restores when a segment turns solid.
            shape->setByString(machine, "_hostTelescopeCategory", member(machine, shape, "category"));
            shape->setByString(machine, "_hostTelescopeMask", member(machine, shape, "collideWith"));
            setInt(machine, shape, "category", 0);
            setInt(machine, shape, "collideWith", 0);
        }
    }
    return GM_OK;
}

// Makes shapes below a_solid solid and the rest non-solid, writing only those on the wrong side.
// With 32 segments and a_solid = 12, shapes 0 to 11 get their saved filters back and 12 to 31 are
// zeroed. A negative a_solid clears them all, and one past the end makes them all solid. Without a
// body, before setupPhysics, it raises an exception.
int applyTelescopeFilters(gmMachine* a_machine, gmTableObject* a_telescope, int a_solid) {
    gmTableObject* body = tableMember(a_machine, a_telescope, "_hostBody");
    if (!body) return GM_EXCEPTION;
    gmTableObject* shapes = tableMember(a_machine, body, "_hostShapes");
    if (!shapes) return GM_OK;
    const int n = segmentCount(a_machine, a_telescope);
    if (n < 1) return GM_OK;
    const int count = shapes->count();
    // Bounded by both counts: if the segment count was lowered after setup, shapes past it keep
    // the state they had.
    for (int i = 0; i < count && i < n; ++i) {
        gmTableObject* shape = listTable(shapes, i);
        if (!shape) continue;
        const bool solid = isSolid(a_machine, shape);
        if (i < a_solid && !solid) {
            // Restores the setup-time copy, not what the shape held when it was last switched off;
            // the fallbacks match setupPhysics's defaults.
            setInt(a_machine, shape, "category",
                   truncatedInt(number(a_machine, shape, "_hostTelescopeCategory", 1.0f)));
            setInt(a_machine, shape, "collideWith",
                   truncatedInt(number(a_machine, shape, "_hostTelescopeMask", 65535.0f)));
        } else if (i >= a_solid && solid) {
            setInt(a_machine, shape, "category", 0);
            setInt(a_machine, shape, "collideWith", 0);
        }
    }
    return GM_OK;
}

int setNumberOfSolidSegments(gmThread* a_thread) {
    if (a_thread->getNumParams() != 1 || !paramIsInt(a_thread, 0)) return GM_EXCEPTION;
    gmTableObject* telescope = thisTable(a_thread);
    if (!telescope) return GM_OK;
    return applyTelescopeFilters(a_thread->getMachine(), telescope, a_thread->paramVar(0).getInt());
}

// Takes a fraction of the segments, not a percentage: with 32 segments 0.4 gives 12.8 and so 12
// solid ones, while 1 or more gives all 32.
int setExtensionPerc(gmThread* a_thread) {
    if (a_thread->getNumParams() != 1 || !paramIsNumber(a_thread, 0)) return GM_EXCEPTION;
    gmTableObject* telescope = thisTable(a_thread);
    if (!telescope) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const int n = segmentCount(machine, telescope);
    const float d = static_cast<float>(n) * paramNumber(a_thread, 0, 0.0f);
    int solid = 0;
    // Zero, negative, NaN and infinite products all leave no segment solid. Comparing with n
    // before truncating keeps a huge product from ever being converted to an int.
    if (std::isfinite(d) && d > 0.0f) solid = d >= static_cast<float>(n) ? n : truncatedInt(d);
    return applyTelescopeFilters(machine, telescope, solid);
}

// Counts from the shapes' current filters rather than a remembered number, so filters changed by
// other code show up in the result.
int getNumberOfSolidSegments(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* telescope = thisTable(a_thread);
    gmTableObject* body = tableMember(machine, telescope, "_hostBody");
    if (!body) return GM_EXCEPTION;
    int solid = 0;
    if (gmTableObject* shapes = tableMember(machine, body, "_hostShapes")) {
        const int n = segmentCount(machine, telescope);
        const int count = shapes->count();
        for (int i = 0; i < count && i < n; ++i) {
            gmTableObject* shape = listTable(shapes, i);
            if (shape && isSolid(machine, shape)) ++solid;
        }
    }
    a_thread->pushInt(solid);
    return GM_OK;
}

// Moves the body's origin only; its angle and the segments' offsets stay. Needs the body from
// setupPhysics and raises an exception without it.
int setPosition(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    float x = 0.0f, y = 0.0f;
    gmTableObject* body = tableMember(machine, thisTable(a_thread), "_hostBody");
    if (a_thread->getNumParams() < 1 || !readVector(machine, a_thread->paramVar(0), &x, &y) || !body)
        return GM_EXCEPTION;
    setFloat(machine, body, "x", x);
    setFloat(machine, body, "y", y);
    return GM_OK;
}

int getBody(gmThread* a_thread) {
    gmTableObject* telescope = thisTable(a_thread);
    gmVariable body = telescope ? member(a_thread->getMachine(), telescope, "_hostBody") : gmVariable();
    a_thread->push(body);
    return GM_OK;
}

// Lets scripts call the names bound to it without an error; it reads no parameters and pushes no
// result.
int doNothing(gmThread*) {
    return GM_OK;
}

struct TelescopeMethod {
    const char* name;
    gmNativeFunction native;
};

// The names are what scripts call, and every new telescope table gets the whole list.
constexpr TelescopeMethod kTelescopeMethods[] = {
    {"setSegmentWidth", setSegmentWidth},
    {"setSegmentHeight", setSegmentHeight},
    {"setNumSegments", setNumSegments},
    {"getNumSegments", getNumSegments},
    {"setupPhysics", setupPhysics},
    {"setExtensionPerc", setExtensionPerc},
    {"setCollisionCategory", setCollisionCategory},
    {"setCategoriesToCollideWith", setCategoriesToCollideWith},
    {"setNumberOfSolidSegments", setNumberOfSolidSegments},
    {"getNumberOfSolidSegments", getNumberOfSolidSegments},
    {"setPosition", setPosition},
    {"getBody", getBody},
    {"saveState", doNothing},
    {"loadState", doNothing},
    {"update", doNothing},
    {"testfn", doNothing},
};

// The table that keeps the telescopes: the behaviour when the object has one.
gmTableObject* telescopeOwner(gmMachine* a_machine, gmTableObject* a_table) {
    // The order decides which table wins when both are present. Adding and clearing both go
    // through here, so they work on the same list.
    for (const char* key : {"_hostBehavior", "__behavior"}) {
        if (gmTableObject* owner = tableMember(a_machine, a_table, key)) return owner;
    }
    return a_table;
}

}  // namespace

int entityAddTelescopeNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* telescope = machine->allocTableObject();
    for (const TelescopeMethod& method : kTelescopeMethods)
        registerNativeMethod(machine, telescope, method.name, method.native);
    // Without an object to belong to, the telescope is still returned but has no _hostOwner, and
    // setupPhysics will refuse it.
    if (gmTableObject* self = thisTable(a_thread)) {
        gmTableObject* owner = telescopeOwner(machine, self);
        setTable(machine, telescope, "_hostOwner", owner);
        gmTableObject* list = tableMember(machine, owner, "telescopes");
        if (!list) {
            list = machine->allocTableObject();
            setTable(machine, owner, "telescopes", list);
        }
        list->set(machine, list->count(), gmVariable(telescope));
    }
    a_thread->pushTable(telescope);
    return GM_OK;
}

int entityClearTelescopesNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    if (gmTableObject* self = thisTable(a_thread)) {
        gmCollectionGuard hold(machine);
        // Swaps in an empty list, even where there was none. The old telescopes' own tables and
        // the bodies already in the owner's PhysicsData are not touched.
        setTable(machine, telescopeOwner(machine, self), "telescopes", machine->allocTableObject());
    }
    return GM_OK;
}
