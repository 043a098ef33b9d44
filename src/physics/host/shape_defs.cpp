/*
 * Lets scripts describe collision shapes in a definition table and turns that description into
 * shapes on a body. The add methods check their arguments and put item tables in the definition's
 * "items" list, while the setters store values shared by all its items. appendShapesFromTable then
 * copies each item into the body's "_hostShapes", gives it an id in the global shape table and
 * updates the body's sensor state, radius and mass. Script methods are bound to a shape only when
 * newScriptShape hands it out.
 */
#include "physics/host/shape_defs.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "app/script/call_helpers.h"
#include "physics/host/body_methods.h"
#include "physics/host/body_model.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/shape_geometry.h"
#include "script/native_methods.h"

using namespace physhost;

namespace {

// Boxes, polygons and edges all draw on the polygon limit, while circles have their own. The 21st
// circle since a reset therefore refills the table made for the 20th.
constexpr int kCircleSlots = 20;
constexpr int kPolygonSlots = 100;

void clearTable(gmMachine* a_machine, gmTableObject* a_table) {
    // The keys are gathered before any is cleared, because writing to the table during the walk
    // would change it under the cursor.
    std::vector<gmVariable> keys;
    int cursor = -2;
    while (gmTableNode* node = a_table->nextNode(&cursor)) keys.push_back(node->m_key);
    for (const gmVariable& key : keys) a_table->set(a_machine, key, gmVariable());
}

// A definition makes a bounded number of item tables between resets; past the limit the last one
// is emptied and filled again.
gmTableObject* takeShapeItemTable(gmMachine* a_machine, gmTableObject* a_def, bool a_circle) {
    const char* countKey = a_circle ? "_hostCircleSlots" : "_hostPolygonSlots";
    const char* lastKey = a_circle ? "_hostLastCircleSlot" : "_hostLastPolygonSlot";
    const int limit = a_circle ? kCircleSlots : kPolygonSlots;
    // A new definition has no count yet, so a missing member starts at 0.
    int made = 0;
    isIntMember(a_machine, a_def, countKey, &made);
    gmTableObject* last = tableMember(a_machine, a_def, lastKey);
    // At 18 circles a table is made and the count becomes 19. At 19 it becomes 20 and that table
    // is remembered. From then on the remembered table is returned. If the count is at the limit
    // with nothing remembered, a table is made and remembered.
    if (made < limit || !last) {
        gmTableObject* item = a_machine->allocTableObject();
        // Stop counting at the limit, so a script-set count near the top cannot overflow.
        const int next = made < limit ? made + 1 : limit;
        setInt(a_machine, a_def, countKey, next);
        if (next >= limit) setTable(a_machine, a_def, lastKey, item);
        return item;
    }
    // The reused table is already in the items list, so appending it again makes both entries show
    // the newest values.
    clearTable(a_machine, last);
    return last;
}

void appendShapeDefItem(gmMachine* a_machine, gmTableObject* a_def, gmTableObject* a_item) {
    gmTableObject* items = tableMember(a_machine, a_def, "items");
    if (!items) {
        items = a_machine->allocTableObject();
        setTable(a_machine, a_def, "items", items);
    }
    items->set(a_machine, items->count(), gmVariable(a_item));
}

// Leaves out friction, restitution and density. appendShapesFromTable has a fallback for each, and
// for restitution and density it is the same 0 that defReset writes.
void initDefinition(gmMachine* a_machine, gmTableObject* a_def) {
    setTable(a_machine, a_def, "items", a_machine->allocTableObject());
    setInt(a_machine, a_def, "sensor", 0);
    setFloat(a_machine, a_def, "mass", 1.0f);
    setInt(a_machine, a_def, "category", 1);
    // 65535 has all 16 low bits set, so a new definition collides with every one of the 16
    // categories.
    setInt(a_machine, a_def, "collideWith", 65535);
}

int defReset(gmThread* a_thread) {
    gmTableObject* def = thisTable(a_thread);
    if (!def) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    // A new list is made instead of emptying the old one, so anything still holding the old list
    // keeps its contents.
    setTable(machine, def, "items", machine->allocTableObject());
    // The counts and the remembered tables go together, so the next item starts a fresh run of
    // slots.
    setInt(machine, def, "_hostPolygonSlots", 0);
    setInt(machine, def, "_hostCircleSlots", 0);
    removeMember(machine, def, "_hostLastPolygonSlot");
    removeMember(machine, def, "_hostLastCircleSlot");
    setInt(machine, def, "sensor", 0);
    setFloat(machine, def, "mass", 1.0f);
    setInt(machine, def, "category", 1);
    setInt(machine, def, "collideWith", 65535);
    // Friction is removed, not set to a default: with no number here, appendShapesFromTable leaves
    // the body's friction as it is and gives the shapes 0.2.
    removeMember(machine, def, "friction");
    setFloat(machine, def, "frictionForPlayer", 0.3f);
    setFloat(machine, def, "restitution", 0.0f);
    setFloat(machine, def, "_hostDensity", 0.0f);
    return GM_OK;
}

int defAddBox(gmThread* a_thread) {
    gmTableObject* def = thisTable(a_thread);
    if (!def) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    // The item is not reachable from the definition until it is appended, so collection is held
    // from before it is made.
    gmCollectionGuard hold(machine);
    gmTableObject* item = takeShapeItemTable(machine, def, false);
    setInt(machine, item, "box", 1);
    // The key order is the argument order, and missing arguments become 0: addBox(2, 1) gives w 2,
    // h 1 and x, y and rot 0.
    const char* keys[] = {"w", "h", "x", "y", "rot"};
    for (int i = 0; i < 5; ++i) setFloat(machine, item, keys[i], paramNumber(a_thread, i, 0.0f));
    appendShapeDefItem(machine, def, item);
    return GM_OK;
}

int defAddCircle(gmThread* a_thread) {
    gmTableObject* def = thisTable(a_thread);
    if (!def) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const int count = a_thread->getNumParams();
    // Either the radius alone or the radius with both coordinates is accepted. The check comes
    // before a slot is taken, so a refused call leaves the definition unchanged.
    if (count != 1 && count != 3) {
        machine->getLog().logEntry("ShapeDef.addCircle expects 1 or 3 parameters, got %d", count);
        return GM_EXCEPTION;
    }
    gmCollectionGuard hold(machine);
    gmTableObject* item = takeShapeItemTable(machine, def, true);
    // The explicit 0 matters: shapeGetType answers "circle" only for an int 0 here, and "unknown"
    // when the member is missing.
    setInt(machine, item, "box", 0);
    setFloat(machine, item, "r", paramNumber(a_thread, 0, 0.0f));
    setFloat(machine, item, "x", paramNumber(a_thread, 1, 0.0f));
    setFloat(machine, item, "y", paramNumber(a_thread, 2, 0.0f));
    appendShapeDefItem(machine, def, item);
    return GM_OK;
}

// The vertex count a script gives: the second argument when it is a number, else the list's count.
bool vertexCountArgument(gmThread* a_thread, gmTableObject* a_list, int* a_count) {
    // Returns true on both paths. The count itself is not checked against the list or for its
    // sign, so the callers must test it.
    if (a_thread->getNumParams() > 1 && a_thread->paramVar(1).isNumber()) {
        *a_count = paramIntOrTruncated(a_thread, 1, 0);
        return true;
    }
    *a_count = a_list->count();
    return true;
}

gmTableObject* vectorTable(gmMachine* a_machine, float a_x, float a_y) {
    return newHostVector(a_machine, a_x, a_y).getTableObject();
}

int defAddPolygon(gmThread* a_thread) {
    gmTableObject* def = thisTable(a_thread);
    gmTableObject* list = a_thread->paramTable(0);
    if (!def || !list) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    int n = 0;
    vertexCountArgument(a_thread, list, &n);
    if (n <= 0) {
        machine->getLog().logEntry("ShapeDef.addPolygon needs a positive vertex count");
        return GM_EXCEPTION;
    }
    // Read everything before making anything: a count beyond the list stops at the first gap, and
    // nothing is reserved for the count itself.
    std::vector<ShapePoint> points;
    for (int i = 0; i < n; ++i) {
        gmTableObject* vertex = listTable(list, i);
        float x = 0.0f, y = 0.0f;
        if (!vertex || !numberOf(vertex->getByString(machine, "x"), &x) ||
            !numberOf(vertex->getByString(machine, "y"), &y)) {
            machine->getLog().logEntry("ShapeDef.addPolygon vertex %d is not a vector", i);
            return GM_EXCEPTION;
        }
        points.push_back({x, y});
    }
    gmCollectionGuard hold(machine);
    gmTableObject* poly = machine->allocTableObject();
    // The vertices are copied into new vectors, so later changes to the script's list do not reach
    // the definition.
    for (int i = 0; i < n; ++i) {
        poly->set(machine, i,
                  gmVariable(vectorTable(machine, points[static_cast<size_t>(i)].x,
                                         points[static_cast<size_t>(i)].y)));
    }
    gmTableObject* item = takeShapeItemTable(machine, def, false);
    setTable(machine, item, "poly", poly);
    setInt(machine, item, "count", n);
    appendShapeDefItem(machine, def, item);
    return GM_OK;
}

// Stores each segment as its own two-point item. A closed list becomes a ring with a fixed
// winding, and an open one is walked forth and back so that each segment exists in both
// directions.
int defAddEdges(gmThread* a_thread) {
    gmTableObject* def = thisTable(a_thread);
    gmTableObject* list = a_thread->paramTable(0);
    if (!def || !list) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    int n = 0;
    vertexCountArgument(a_thread, list, &n);
    const gmVariable& closedArg = a_thread->paramVar(2);
    const bool closed = closedArg.isNumber() && numberOr(closedArg, 0.0f) != 0.0f;
    if (n < 2) {
        machine->getLog().logEntry("ShapeDef.addEdges needs at least two vertices");
        return GM_EXCEPTION;
    }
    // All vertices are read before any item is made, so a bad one fails the call without leaving
    // half the edges in the definition.
    std::vector<ShapePoint> points;
    for (int i = 0; i < n; ++i) {
        float x = 0.0f, y = 0.0f;
        if (!readVector2D(machine, list->get(i), &x, &y)) {
            machine->getLog().logEntry("ShapeDef.addEdges vertex %d is not a vector", i);
            return GM_EXCEPTION;
        }
        points.push_back({x, y});
    }
    std::vector<std::pair<ShapePoint, ShapePoint>> edges;
    if (closed) {
        // The sum is twice the signed area of the ring. For (0,0), (0,1), (1,1), (1,0) the terms
        // are 0, -1, -1 and 0, which gives -2, so the points are reversed. A sum that is not a
        // number reverses them too.
        float sum = 0.0f;
        for (int i = 0; i < n; ++i) {
            const ShapePoint& p = points[static_cast<size_t>(i)];
            const ShapePoint& q = points[static_cast<size_t>((i + 1) % n)];
            // One product is rounded to float before the fused step, and each term is rounded to
            // float again. Changing this rounding could flip the sign for a ring with almost no
            // area, and with it the edge order.
            const float back = q.x * p.y;
            sum += static_cast<float>(
                std::fma(static_cast<double>(p.x), static_cast<double>(q.y), -static_cast<double>(back)));
        }
        if (sum < 0.0f || sum != sum) std::reverse(points.begin(), points.end());
        // The modulo joins the last point to the first, so three points give the edges 0-1, 1-2
        // and 2-0.
        for (int k = 0; k < n; ++k)
            edges.emplace_back(points[static_cast<size_t>(k)], points[static_cast<size_t>((k + 1) % n)]);
    } else {
        // Points A, B, C become A, B, C, B, A, which gives the edges AB, BC, CB and BA. In general
        // n points give 2(n - 1) edges.
        for (int i = n - 2; i >= 0; --i) points.push_back(points[static_cast<size_t>(i)]);
        for (size_t k = 0; k + 1 < points.size(); ++k) edges.emplace_back(points[k], points[k + 1]);
    }
    gmCollectionGuard hold(machine);
    for (const auto& [from, to] : edges) {
        // Each edge uses a slot of its own, so a long outline counts against the polygon limit
        // edge by edge.
        gmTableObject* item = takeShapeItemTable(machine, def, false);
        gmTableObject* poly = machine->allocTableObject();
        poly->set(machine, 0, gmVariable(vectorTable(machine, from.x, from.y)));
        poly->set(machine, 1, gmVariable(vectorTable(machine, to.x, to.y)));
        setTable(machine, item, "poly", poly);
        setInt(machine, item, "edge", 1);
        appendShapeDefItem(machine, def, item);
    }
    return GM_OK;
}

// Bound to shapes as well as definitions, so the table here can be either. A missing argument
// counts as 0 and turns the sensor off.
int defSetIsSensor(gmThread* a_thread) {
    gmTableObject* def = thisTable(a_thread);
    if (!def) return GM_OK;
    setShapeSensor(a_thread->getMachine(), def, paramNumber(a_thread, 0, 0.0f) != 0.0f ? 1 : 0);
    return GM_OK;
}

// The number is stored as the density too, and that is what makes appendShapesFromTable work out a
// mass. A definition on which this was never called has mass 1 but no density, so the body's mass
// is left alone.
int defSetMass(gmThread* a_thread) {
    gmTableObject* def = thisTable(a_thread);
    if (!def) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const float mass = paramNumber(a_thread, 0, 1.0f);
    setFloat(machine, def, "mass", mass);
    setFloat(machine, def, "_hostDensity", mass);
    return GM_OK;
}

int defSetFrictionForPlayer(gmThread* a_thread) {
    // Unlike the setters with a default, this one raises a script exception when called without an
    // argument.
    if (a_thread->getNumParams() < 1) return GM_EXCEPTION;
    if (gmTableObject* def = thisTable(a_thread))
        setFloat(a_thread->getMachine(), def, "frictionForPlayer", paramNumber(a_thread, 0, 0.0f));
    return GM_OK;
}

int defSetRestitution(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) return GM_EXCEPTION;
    if (gmTableObject* def = thisTable(a_thread))
        setFloat(a_thread->getMachine(), def, "restitution", paramNumber(a_thread, 0, 0.0f));
    return GM_OK;
}

int defGetRestitution(gmThread* a_thread) {
    a_thread->pushFloat(number(a_thread->getMachine(), thisTable(a_thread), "restitution", 0.0f));
    return GM_OK;
}

// Shared by definitions and shapes.
int defSetCollisionCategory(gmThread* a_thread) {
    gmTableObject* table = thisTable(a_thread);
    if (!table) return GM_OK;
    // Without an argument the category goes back to 1, the value a new definition has.
    setInt(a_thread->getMachine(), table, "category", low16(paramNumber(a_thread, 0, 1.0f)));
    return GM_OK;
}

struct Method {
    const char* name;
    gmNativeFunction native;
};

// The full set, in binding order; the first nine marked are those of g_ShapeDef1.
struct DefMethod {
    Method method;
    // Rows with false are bound only to definitions from shapeCollectionDefNative, not to the
    // global one.
    bool onGlobal;
};
constexpr DefMethod kDefMethods[] = {
    {{"reset", defReset}, true},
    {{"addBox", defAddBox}, true},
    {{"addCircle", defAddCircle}, true},
    {{"addPolygon", defAddPolygon}, true},
    {{"addEdges", defAddEdges}, false},
    {{"setIsSensor", defSetIsSensor}, true},
    {{"setMass", defSetMass}, true},
    {{"setFriction", bodySetFriction}, false},
    {{"setFrictionForPlayer", defSetFrictionForPlayer}, false},
    {{"setRestitution", defSetRestitution}, false},
    {{"getRestitution", defGetRestitution}, false},
    {{"setCollisionCategory", defSetCollisionCategory}, true},
    {{"setCategoriesToCollideWith", bodySetCategoriesToCollideWith}, true},
    {{"getCategoriesToCollideWith", bodyGetCategoriesToCollideWith}, true},
};

// The vertex list is looked at first, and exactly two vertices mean an edge, whatever the "edge"
// member says. A box has no list and is reported as a polygon.
int shapeGetType(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* shape = thisTable(a_thread);
    const char* type = "unknown";
    if (shape) {
        gmVariable box = shape->getByString(machine, "box");
        if (gmTableObject* poly = tableMember(machine, shape, "poly")) {
            type = poly->count() == 2 ? "edge" : "polygon";
        } else if (box.isInt()) {
            type = box.getInt() != 0 ? "polygon" : "circle";
        }
    }
    a_thread->pushString(machine->allocStringObject(type));
    return GM_OK;
}

// Boxes store sizes instead of vertices, so their 4 corners are given as a constant. A circle
// counts as 1, and a missing shape as 0.
int shapeGetVertexCount(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* shape = thisTable(a_thread);
    int count = 0;
    if (shape) {
        if (gmTableObject* poly = tableMember(machine, shape, "poly")) {
            count = poly->count();
        } else {
            count = flag(machine, shape, "box", false) ? 4 : 1;
        }
    }
    a_thread->pushInt(count);
    return GM_OK;
}

int shapeGetVertexWorldPos(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* shape = thisTable(a_thread);
    gmTableObject* body = tableMember(machine, shape, "_hostBody");
    // World positions depend on the body, so a shape with no body or a retired one raises an
    // exception instead of returning a stale point.
    if (!body || flag(machine, body, "_hostRetired", false)) return GM_EXCEPTION;
    const int index = paramIntOnly(a_thread, 0, -1);
    float x, y;
    if (!shapeOutlinePoints(machine, body, shape, index, true, &x, &y)) return GM_EXCEPTION;
    a_thread->push(newHostVector(machine, x, y));
    return GM_OK;
}

// newScriptShape binds these to a shape. The setters are the same natives that definitions use, as
// both kinds of table keep the values under the same names.
constexpr Method kShapeMethods[] = {
    {"setIsSensor", defSetIsSensor},
    {"setCollisionCategory", defSetCollisionCategory},
    {"setCategoriesToCollideWith", bodySetCategoriesToCollideWith},
    {"isSensor", bodyIsSensor},
    {"getType", shapeGetType},
    {"getVertexCount", shapeGetVertexCount},
    {"getVertexWorldPos", shapeGetVertexWorldPos},
};

// Tells whether a shape from index a_first on encloses any area, so that edges alone do not lead
// to a new body mass.
bool hasMassiveNewShape(gmMachine* a_machine, gmTableObject* a_body, int a_first) {
    std::vector<ShapeRecord> records;
    collectBodyShapes(a_machine, a_body, records, true, false);
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    if (!shapes) return false;
    const int count = shapes->count();
    for (int i = a_first; i < count; ++i) {
        gmTableObject* shape = listTable(shapes, i);
        if (!shape) continue;
        for (const ShapeRecord& record : records) {
            // The records cover the whole body, so they are matched to the new shapes by table
            // identity and not by position.
            if (record.shape != shape) continue;
            if (record.points.empty()) {
                if (record.radius > 0.0f) return true;
                break;
            }
            // Twice the signed area again, where either winding will do. For an edge the two terms
            // cancel: (1,0) and (0,1) give 1 and -1, so the sum is 0.
            double sum = 0.0;
            const size_t n = record.points.size();
            for (size_t k = 0; k < n; ++k) {
                const ShapePoint& p = record.points[k];
                const ShapePoint& q = record.points[(k + 1) % n];
                sum += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
            }
            if (sum != 0.0) return true;
            break;
        }
    }
    return false;
}

}  // namespace

void registerShapeDefMethods(gmMachine* a_machine) {
    // A second call leaves an existing definition alone, with whatever scripts have put in it.
    if (global(a_machine, "g_ShapeDef1").isTable()) return;
    gmCollectionGuard hold(a_machine);
    gmTableObject* def = a_machine->allocTableObject();
    initDefinition(a_machine, def);
    for (const DefMethod& row : kDefMethods) {
        if (row.onGlobal) registerNativeMethod(a_machine, def, row.method.name, row.method.native);
    }
    setGlobal(a_machine, "g_ShapeDef1", gmVariable(def));
}

// Each call makes a separate definition with the full set of methods, so its items and slot counts
// are not shared with g_ShapeDef1.
int shapeCollectionDefNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* def = machine->allocTableObject();
    initDefinition(machine, def);
    setFloat(machine, def, "frictionForPlayer", 0.3f);
    for (const DefMethod& row : kDefMethods)
        registerNativeMethod(machine, def, row.method.name, row.method.native);
    a_thread->pushTable(def);
    return GM_OK;
}

// Returns the index of the body's last shape, which is -1 if it has none or if the body or
// definition is missing.
int appendShapesFromTable(gmMachine* a_machine, gmTableObject* a_body, gmTableObject* a_def, int a_group) {
    if (!a_body || !a_def) return -1;
    gmCollectionGuard hold(a_machine);
    const bool defSensor = flag(a_machine, a_def, "sensor", false);
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    const bool hadShapes = shapes && shapes->count() > 0;
    const bool bodySensor = flag(a_machine, a_body, "sensor", false);
    gmVariable defCategory = a_def->getByString(a_machine, "category");
    gmVariable defCollideWith = a_def->getByString(a_machine, "collideWith");
    gmVariable defFriction = a_def->getByString(a_machine, "friction");
    // A sensor added to a body that already has solid shapes must not change how that body
    // collides, so its category, mask and friction stay as they were. The new shapes still get the
    // definition's values.
    if (!(defSensor && hadShapes && !bodySensor)) {
        if (defCategory.isInt()) a_body->setByString(a_machine, "category", defCategory);
        if (defCollideWith.isInt()) a_body->setByString(a_machine, "collideWith", defCollideWith);
        if (defFriction.isNumber()) a_body->setByString(a_machine, "friction", defFriction);
    }
    if (!shapes) {
        shapes = a_machine->allocTableObject();
        setTable(a_machine, a_body, "_hostShapes", shapes);
    }
    // Marks where the new shapes begin, so that the mass test below ignores the ones the body
    // already had.
    const int first = shapes->count();
    // The body stays a sensor only while each definition added to it is one: sensor then sensor
    // gives 1, while solid then sensor or sensor then solid gives 0. It uses the state read before
    // this write.
    setInt(a_machine, a_body, "sensor", defSensor && (first == 0 || bodySensor) ? 1 : 0);

    const float friction = defFriction.isNumber() ? numberOr(defFriction, 0.2f) : 0.2f;
    const float frictionForPlayer = number(a_machine, a_def, "frictionForPlayer", 0.3f);
    const float restitution = number(a_machine, a_def, "restitution", 0.0f);
    const float density = number(a_machine, a_def, "_hostDensity", 0.0f);
    float radius = number(a_machine, a_body, "radius", 0.0f);
    if (gmTableObject* items = tableMember(a_machine, a_def, "items")) {
        const int count = items->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* item = listTable(items, i);
            if (!item) continue;
            // Each shape is a copy, so one definition can serve many bodies and a change to one
            // shape leaves the others alone. The copy is shallow, so a "poly" list is shared with
            // the item.
            gmTableObject* shape = a_machine->allocTableObject();
            int cursor = -2;
            while (gmTableNode* node = item->nextNode(&cursor))
                shape->set(a_machine, node->m_key, node->m_value);
            // Written after the copy, so these replace members of the same name that the item may
            // carry.
            setInt(a_machine, shape, "sensor", defSensor ? 1 : 0);
            setInt(a_machine, shape, "category", defCategory.isInt() ? defCategory.getInt() : 1);
            setInt(a_machine, shape, "collideWith", defCollideWith.isInt() ? defCollideWith.getInt() : 65535);
            setInt(a_machine, shape, "collisionGroup", a_group);
            setFloat(a_machine, shape, "friction", friction);
            setFloat(a_machine, shape, "frictionForPlayer", frictionForPlayer);
            setFloat(a_machine, shape, "restitution", restitution);
            setFloat(a_machine, shape, "_hostDensity", density);
            setTable(a_machine, shape, "_hostBody", a_body);
            // Ids are never reused: once the counter reaches the largest int, shapes get none.
            gmVariable next = global(a_machine, "__qb_nextShapeID");
            // Without an int counter the ids start at 0. The last id given is 2147483646, which
            // moves the counter to the largest int and stops there without overflowing.
            const int id = next.isInt() ? next.getInt() : 0;
            if (id < 2147483647) {
                setGlobal(a_machine, "__qb_nextShapeID", gmVariable::makeInt(id + 1));
                setInt(a_machine, shape, "_hostShapeID", id);
                gmTableObject* byId = global(a_machine, "__qb_shapesByID").getTableObject();
                if (!byId) {
                    byId = a_machine->allocTableObject();
                    setGlobal(a_machine, "__qb_shapesByID", gmVariable(byId));
                }
                // getShapeByIdNative looks shapes up here, and retireBodyTable clears the entries
                // when the body goes.
                byId->set(a_machine, id, gmVariable(shape));
            }
            shapes->set(a_machine, shapes->count(), gmVariable(shape));
            const float x = number(a_machine, item, "x", 0.0f), y = number(a_machine, item, "y", 0.0f);
            float extent = number(a_machine, item, "r", 0.0f);
            // Without a positive radius the extent is half the longer side, and a negative size
            // counts by its magnitude.
            if (!(extent > 0.0f))
                extent = std::max(std::fabs(number(a_machine, item, "w", 0.0f)),
                                  std::fabs(number(a_machine, item, "h", 0.0f))) /
                         2.0f;
            // The body radius only grows. A box with w 2 and h 4 at (3,4) lies 5 away with an
            // extent of 2, so the radius becomes at least 7. Tiny shapes still add 0.05.
            radius = std::max(radius, std::hypot(x, y) + std::max(0.05f, extent));
        }
    }
    setFloat(a_machine, a_body, "radius", radius);
    // Both conditions are needed: a definition with density but only edges keeps the body's
    // present mass.
    if (density > 0.0f && hasMassiveNewShape(a_machine, a_body, first))
        computeBodyMassFromDensity(a_machine, a_body);
    // Comes last because the bounds must take in the shapes just added.
    computeBodyRayBounds(a_machine, a_body);
    return shapes->count() - 1;
}

// Pushes the shape only on success. On false nothing has been pushed, so the caller must supply
// the return value, as getShapeByIdNative does with null.
bool newScriptShape(gmThread* a_thread, gmTableObject* a_body, int a_shapeId) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* shape = findShapeById(machine, a_body, a_shapeId);
    if (!shape) return false;
    setTable(machine, shape, "_hostBody", a_body);
    // The methods are bound on each hand-out, so shapes that scripts never ask for do not carry
    // them.
    for (const Method& method : kShapeMethods)
        registerNativeMethod(machine, shape, method.name, method.native);
    a_thread->pushTable(shape);
    return true;
}

// Goes from the id to the shape and on to its body, and newScriptShape then looks the id up again
// among that body's own shapes. An id found in the global table but not on the body gives null.
int getShapeByIdNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const int id = paramIntOrTruncated(a_thread, 0, -1);
    gmTableObject* byId = global(machine, "__qb_shapesByID").getTableObject();
    gmTableObject* shape = byId ? listTable(byId, id) : nullptr;
    gmTableObject* body = tableMember(machine, shape, "_hostBody");
    if (!newScriptShape(a_thread, body, id)) a_thread->pushNull();
    return GM_OK;
}
