/*
 * Creates body tables, fills them from a description and derives values from them: inverse
 * inertia, mass centre, bounds and the sensor flag. The tables hold the state, and shape geometry
 * is collected afresh for each calculation. Two functions lead from a table to the engine through
 * bridgeFor, which accepts a body only while the identities in the globals and in the table fit
 * the current bridge.
 */
#include "physics/host/body_model.h"

#include <cmath>
#include <vector>

#include "physics/host/body_methods.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/shape_geometry.h"

using namespace physhost;

gmTableObject* newScriptBody(gmMachine* a_machine) {
    // The guard covers the whole function because the new table is held only by a local variable
    // until it is returned; the caller has to store it somewhere reachable.
    gmCollectionGuard hold(a_machine);
    gmTableObject* body = a_machine->allocTableObject();
    setFloat(a_machine, body, "x", 0.0f);
    setFloat(a_machine, body, "y", 0.0f);
    setFloat(a_machine, body, "mass", 0.0f);
    // With this flag set, bodyInverseInertia uses the stored "_hostMassInertia" instead of
    // integrating over the shapes.
    setInt(a_machine, body, "_hostDensityMass", 1);
    setFloat(a_machine, body, "maxRotateSpeed", 9999999.0f);
    bindBodyMethods(a_machine, body);
    return body;
}

namespace {

// The bridge of the machine's physics host while the globals still name its world, and the
// body's identity in it.
Box2DWorldBridge* bridgeFor(gmMachine* a_machine, gmTableObject* a_body, int* a_identity) {
    PhysicsHost* host = a_body ? PhysicsHost::of(a_machine) : nullptr;
    Box2DWorldBridge* bridge = host ? host->world().bridge.get() : nullptr;
    if (!bridge) return nullptr;
    int world = 0;
    // A bridge whose world is not the one named in the globals is refused, so an identity is not
    // looked up in the wrong world.
    if (!isIntMember(a_machine, a_machine->getGlobals(), "_hostBox2DIdentity", &world) ||
        world != bridge->worldIdentity)
        return nullptr;
    // Identities start at 1. Refusing the rest here also lets the callers cast to an unsigned type
    // without a negative number turning into a huge one.
    if (!isIntMember(a_machine, a_body, "_hostBox2DIdentity", a_identity) || *a_identity <= 0) return nullptr;
    return bridge;
}

}  // namespace

b2Body* liveEngineBody(gmMachine* a_machine, gmTableObject* a_body) {
    int identity = 0;
    Box2DWorldBridge* bridge = bridgeFor(a_machine, a_body, &identity);
    if (!bridge) return nullptr;
    // The caller may change the body: the next build must not take it as left.
    ++bridge->engineHandouts;
    return bridge->engineBody(static_cast<std::uint64_t>(identity));
}

// Asks the bridge directly instead of calling liveEngineBody, since a mere query must not count as
// a handout.
bool isSteppedBody(gmMachine* a_machine, gmTableObject* a_body) {
    int identity = 0;
    Box2DWorldBridge* bridge = bridgeFor(a_machine, a_body, &identity);
    return bridge && bridge->steppedBodyIdentities.count(static_cast<std::uint64_t>(identity)) != 0;
}

// Returns 0, meaning that the body does not turn, for a mass that is not positive, for disabled
// rotation response and for a missing inertia. Otherwise the mass is spread evenly over the solid
// shapes, giving area / (mass * moment). A circle of radius 2 centred on the reference point with
// mass 3 has area 4π and moment 8π, so the result is 1/6.
float bodyInverseInertia(gmMachine* a_machine, gmTableObject* a_body, bool a_local) {
    const float m = number(a_machine, a_body, "mass", 1.0f);
    if (!(m > 0.0f)) return 0.0f;
    if (!flag(a_machine, a_body, "rotationResponse", true)) return 0.0f;
    if (flag(a_machine, a_body, "_hostDensityMass", false)) {
        const float inertia = number(a_machine, a_body, "_hostMassInertia", 0.0f);
        return inertia == 0.0f ? 0.0f : 1.0f / inertia;
    }
    std::vector<ShapeRecord> records;
    collectBodyShapes(a_machine, a_body, records, a_local, a_local);
    float rx = 0.0f, ry = 0.0f;
    // Moments are taken about the body position in world coordinates, or about the origin when the
    // shapes are local.
    if (!a_local) {
        rx = number(a_machine, a_body, "x", 0.0f);
        ry = number(a_machine, a_body, "y", 0.0f);
    }
    double area = 0.0, moment = 0.0;
    for (const ShapeRecord& record : records) {
        if (record.sensor) continue;
        if (record.points.empty()) {
            const double r = record.radius;
            const double a = 3.141592653589793 * r * r;
            const float dx = record.centreX - rx, dy = record.centreY - ry;
            area += a;
            // A circle has no points. Its own share is r²/2, and the squared distance from the
            // reference point is added: radius 2 at offset (3, 0) gives 9 + 2 = 11 times the area.
            moment += (static_cast<double>(dx * dx) + r * 0.5 * r + static_cast<double>(dy * dy)) * a;
            continue;
        }
        const size_t n = record.points.size();
        double s = 0.0, t = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            const double dxi = record.points[i].x - rx, dyi = record.points[i].y - ry;
            const double dxj = record.points[j].x - rx, dyj = record.points[j].y - ry;
            // The cross product of each edge sums to twice the signed area. A unit square around
            // the reference point gives s = 2 and t = 2, hence area 1 and moment 1/6; fabs below
            // makes the winding order irrelevant.
            const double cross = dyj * dxi - dxj * dyi;
            s += cross;
            t += (dxj * dxi + dxi * dxi + dxj * dxj + dyi * dyi + dyj * dyi + dyj * dyj) * cross;
        }
        area += std::fabs(s) * 0.5;
        moment += std::fabs(t) / 12.0;
    }
    // Catches bodies with no solid shape or only degenerate ones, and NaN, before the division.
    if (!(moment > 1e-12)) return 0.0f;
    return static_cast<float>(area / (static_cast<double>(m) * moment));
}

// Rotates the local mass centre by the body angle and then adds the position: centre (1, 0), a
// quarter turn and position (10, 5) give (10, 6). A null body yields (0, 0).
void worldMassCentre(gmMachine* a_machine, gmTableObject* a_body, float* a_x, float* a_y) {
    *a_x = *a_y = 0.0f;
    if (!a_body) return;
    const float a = number(a_machine, a_body, "ang", 0.0f);
    const float c = std::cos(a), s = std::sin(a);
    const float cx = number(a_machine, a_body, "_hostMassCenterX", 0.0f);
    const float cy = number(a_machine, a_body, "_hostMassCenterY", 0.0f);
    *a_x = c * cx - s * cy + number(a_machine, a_body, "x", 0.0f);
    *a_y = c * cy + s * cx + number(a_machine, a_body, "y", 0.0f);
}

void bodyShapesBounds(gmMachine* a_machine, gmTableObject* a_body, float* a_minX, float* a_minY,
                      float* a_maxX, float* a_maxY) {
    std::vector<ShapeRecord> records;
    // The caller must initialise the bounds, as a body without shapes leaves them untouched.
    // Sensors count here, unlike in the inertia.
    collectBodyShapes(a_machine, a_body, records, true, false);
    auto grow = [&](float x, float y) {
        if (x < *a_minX) *a_minX = x;
        if (y < *a_minY) *a_minY = y;
        if (x > *a_maxX) *a_maxX = x;
        if (y > *a_maxY) *a_maxY = y;
    };
    for (const ShapeRecord& record : records) {
        if (record.points.empty()) {
            grow(record.centreX - record.radius, record.centreY - record.radius);
            grow(record.centreX + record.radius, record.centreY + record.radius);
            continue;
        }
        for (const ShapePoint& p : record.points) grow(p.x, p.y);
    }
}

void applyBodyDescription(gmMachine* a_machine, gmTableObject* a_physicsData, gmTableObject* a_description,
                          gmTableObject* a_body) {
    setTable(a_machine, a_body, "_hostPhysics", a_physicsData);
    // Without a description only the link to the physics data is set; the position and flags keep
    // their values.
    if (!a_description) return;
    setFloat(a_machine, a_body, "x", number(a_machine, a_description, "x", 0.0f));
    setFloat(a_machine, a_body, "y", number(a_machine, a_description, "y", 0.0f));
    const float fixedRotation = number(a_machine, a_description, "fixedRotation", 0.0f);
    // The meaning is inverted, and the fraction is dropped first: 1 turns the rotation response
    // off, while 0.5 truncates to 0 and leaves it on.
    setInt(a_machine, a_body, "rotationResponse", std::trunc(fixedRotation) == 0.0f ? 1 : 0);
    const float sleeping = number(a_machine, a_description, "sleeping", 0.0f);
    setInt(a_machine, a_body, "_hostSleeping", std::trunc(sleeping) != 0.0f ? 1 : 0);
}

void setShapeSensor(gmMachine* a_machine, gmTableObject* a_shape, int a_flag) {
    if (!a_shape) return;
    const bool current = flag(a_machine, a_shape, "sensor", false);
    // Contacts disabled for this shape are forgotten only when the flag really changes; setting
    // the same state again keeps them.
    if (current != (a_flag != 0)) {
        int id;
        gmTableObject* disabled = global(a_machine, "__qb_disabledContacts").getTableObject();
        if (disabled && isIntMember(a_machine, a_shape, "_hostShapeID", &id) && id >= 0) {
            disabled->set(a_machine, id, gmVariable());
            // The shape's id can also be a key inside the tables of other shapes. Those tables are
            // gathered first, so that nothing is written while the cursor is still walking.
            std::vector<gmTableObject*> inner;
            int cursor = -2;
            while (gmTableNode* node = disabled->nextNode(&cursor)) {
                if (gmTableObject* pairs = node->m_value.getTableObject()) inner.push_back(pairs);
            }
            for (gmTableObject* pairs : inner) pairs->set(a_machine, id, gmVariable());
        }
        // The engine fixtures follow at the next synchronisation: there is no bridge to mirror into.
    }
    setInt(a_machine, a_shape, "sensor", a_flag);
    gmTableObject* body = tableMember(a_machine, a_shape, "_hostBody");
    gmTableObject* shapes = tableMember(a_machine, body, "_hostShapes");
    if (!shapes) return;
    // The body counts as a sensor only if no shape in its list is solid, so a single solid shape
    // resets it to 0. This must run after the shape's own flag is stored above.
    bool all = true;
    const int count = shapes->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* shape = listTable(shapes, i);
        if (shape && !flag(a_machine, shape, "sensor", false)) all = false;
    }
    setInt(a_machine, body, "sensor", all ? 1 : 0);
}
