/*
 * Gives scripts access to bodies through live vectors and through shape ids.
 * BodyReferenceRegistry::push hands out a watched vector and records it; when a script writes to
 * that vector, noteWrite copies the values to the body table and on to the engine. A flag in the
 * registry separates the host's own refreshes from script writes. The shape id functions share
 * bodyProxyFromShapeId, which finds the body and its owner and stores the owner on the body for
 * later calls.
 */
#include "physics/host/body_refs.h"

#include <cmath>

#include "app/script/call_helpers.h"
#include "physics/engine/body.h"
#include "physics/host/api_seams.h"
#include "physics/host/api_support.h"
#include "physics/host/body_api.h"
#include "physics/host/body_methods.h"
#include "physics/host/body_model.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/shape_geometry.h"
#include "script/native_methods.h"

using namespace physhost;

namespace {

float numberOrZero(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    return number(a_machine, a_table, a_key, 0.0f);
}

// Sets the flag for the scope of the host's own writes to a reference vector.
class WritingReference {
public:
    explicit WritingReference(bool& a_flag) : m_flag(a_flag) { m_flag = true; }
    // Resets to false, not to the earlier value, so two of these must not be nested on the same
    // flag.
    ~WritingReference() { m_flag = false; }
    WritingReference(const WritingReference&) = delete;
    WritingReference& operator=(const WritingReference&) = delete;

private:
    bool& m_flag;
};

}  // namespace

bool BodyReferenceRegistry::noteWrite(gmMachine* a_machine, gmTableObject* a_table, bool a_destroyed) {
    auto found = m_records.find(a_table);
    if (found == m_records.end()) return false;
    if (found->second.machine != a_machine) {
        // A table of another machine at a reused address: not this registry's vector.
        m_records.erase(found);
        return false;
    }
    // Tested before the flag for the host's own writes, so that a destroyed vector loses its
    // record even during a refresh, and before any member of the dying table is read.
    if (a_destroyed) {
        m_records.erase(found);
        return true;
    }
    if (m_writingReference) return true;
    // A copy, so the calls below do not depend on the map entry staying in place.
    const Record record = found->second;
    gmMachine* machine = a_machine;
    // A vector cut loose from its body no longer keeps the body alive: it becomes a plain vector.
    if (tableMember(machine, a_table, "_hostRefBody") != record.body) {
        a_table->setWatched(false);
        m_records.erase(found);
        return true;
    }
    // The notification does not say which member changed, so both coordinates are copied each
    // time.
    const float x = numberOrZero(machine, a_table, "x"), y = numberOrZero(machine, a_table, "y");
    setFloat(machine, record.body, record.position ? "x" : "vx", x);
    setFloat(machine, record.body, record.position ? "y" : "vy", y);
    b2Body* engine = liveEngineBody(machine, record.body);
    if (record.position) {
        // While the world is locked the engine body is not moved. The table already has the new
        // position, and the pending mark records that the engine still has to follow.
        if (engine && worldLocked(engine)) {
            engine->wakeUp();
            setInt(machine, record.body, "_hostPendingPositionRef", 1);
        } else {
            placeLiveBody(machine, record.body, x, y);
        }
    } else if (engine && finite(x, y)) {
        engine->linearVelocity = b2Vec2(x, y);
    }
    return true;
}

int BodyReferenceRegistry::push(gmThread* a_thread, gmTableObject* a_body, bool a_position) {
    if (!a_body) {
        a_thread->pushNull();
        return GM_OK;
    }
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    const char* key = a_position ? "_hostPosRef" : "_hostVelRef";
    gmTableObject* vector = tableMember(machine, a_body, key);
    auto known = vector ? m_records.find(vector) : m_records.end();
    // The member on the body is not proof enough, since it may hold some other table. The vector
    // is reused only if its record names this body and this kind of reference.
    if (known == m_records.end() || known->second.body != a_body || known->second.position != a_position) {
        vector = newHostVector(machine, 0.0f, 0.0f).getTableObject();
        setTable(machine, a_body, key, vector);
        setTable(machine, vector, "_hostRefBody", a_body);
        m_records[vector] = {machine, a_body, a_position};
        // Watching starts last, after the links and the record exist, so a reported write finds
        // both.
        vector->setWatched(true);
    }
    {
        // Without the flag a refresh would undo itself. For a body at (5, 7) and a new vector (0,
        // 0), writing x would be reported, noteWrite would copy (5, 0) to the body, and the next
        // line would then read y as 0.
        WritingReference writing(m_writingReference);
        setFloat(machine, vector, "x", numberOrZero(machine, a_body, a_position ? "x" : "vx"));
        setFloat(machine, vector, "y", numberOrZero(machine, a_body, a_position ? "y" : "vy"));
    }
    a_thread->pushTable(vector);
    return GM_OK;
}

int bodyReference(gmThread* a_thread, gmTableObject* a_body, bool a_position) {
    PhysicsHost* host = PhysicsHost::of(a_thread->getMachine());
    if (!host) {
        a_thread->pushNull();
        return GM_OK;
    }
    return host->references().push(a_thread, a_body, a_position);
}

int getEntityNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = thisTable(a_thread);
    gmTableObject* entity = tableMember(machine, self, "_hostEntity");
    // The entity stored on the body comes first; the owner of its physics data is the fallback for
    // bodies that have not been given one.
    if (!entity) entity = tableMember(machine, tableMember(machine, self, "_hostPhysics"), "_hostOwner");
    if (!entity) {
        a_thread->pushNull();
        return GM_OK;
    }
    a_thread->pushTable(behaviorOf(machine, entity));
    return GM_OK;
}

// Returns null for an unknown id, a retired body or a body whose owner cannot be found. Success
// changes the body: it gets its owner, four natives and a registered id.
gmTableObject* bodyProxyFromShapeId(gmMachine* a_machine, int a_id) {
    gmTableObject* byId = global(a_machine, "__qb_shapesByID").getTableObject();
    gmTableObject* shape = byId ? byId->get(a_id).getTableObject() : nullptr;
    gmTableObject* body = tableMember(a_machine, shape, "_hostBody");
    if (!body || flag(a_machine, body, "_hostRetired", false)) return nullptr;
    gmTableObject* owner = nullptr;
    if (gmTableObject* entity = tableMember(a_machine, body, "_hostEntity")) {
        owner = behaviorOf(a_machine, entity);
    } else if (gmTableObject* known = tableMember(a_machine, tableMember(a_machine, body, "_hostPhysics"), "_hostOwner")) {
        owner = behaviorOf(a_machine, known);
    }
    // The last resort is a search through the entities' physics data. It is slow, but the owner
    // stored below spares later calls the search.
    if (!owner) {
        gmTableObject* all = global(a_machine, "__qb_all").getTableObject();
        const int count = all ? all->count() : 0;
        for (int i = 0; i < count && !owner; ++i) {
            gmTableObject* entity = listTable(all, i);
            gmTableObject* physics = tableMember(a_machine, entity, "PhysicsData");
            if (!physics) continue;
            gmTableObject* bodies = physicsDataBodies(a_machine, physics);
            const int bodyCount = bodies->count();
            for (int k = 0; k < bodyCount && !owner; ++k) {
                if (listTable(bodies, k) != body) continue;
                gmTableObject* shapes = tableMember(a_machine, body, "_hostShapes");
                const int shapeCount = shapes ? shapes->count() : 0;
                for (int s = 0; s < shapeCount; ++s) {
                    int id = -1;
                    if (!isIntMember(a_machine, listTable(shapes, s), "_hostShapeID", &id)) id = -1;
                    // Being in the entity's body list is not enough: the body must also still list
                    // a shape with the requested id.
                    if (id == a_id) {
                        owner = entity;
                        break;
                    }
                }
            }
        }
        if (!owner) return nullptr;
    }
    gmCollectionGuard hold(a_machine);
    setTable(a_machine, body, "_hostEntity", owner);
    // Registered again even on bodies that already have them, which replaces anything a script has
    // stored under these four names.
    for (const char* name : {"getObjectID", "doesRotationResponse", "getRotateVel", "getEntity"})
        registerNativeMethod(a_machine, body, name, bodyMethodNative(name));
    registerReferencedBodyID(a_machine, body);
    return body;
}

int getBodyFromShapeIdNative(gmThread* a_thread) {
    gmTableObject* body = bodyProxyFromShapeId(a_thread->getMachine(), paramIntOrTruncated(a_thread, 0, 0));
    if (body) {
        a_thread->pushTable(body);
    } else {
        a_thread->pushNull();
    }
    return GM_OK;
}

int getEntityFromShapeIdNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* body = bodyProxyFromShapeId(machine, paramIntOrTruncated(a_thread, 0, 0));
    if (body) {
        // The member was just set by the lookup, so it is pushed as it is, without another search
        // for the owner.
        a_thread->push(body->getByString(machine, "_hostEntity"));
    } else {
        a_thread->pushNull();
    }
    return GM_OK;
}

// False has two meanings: without the vector the outputs are untouched, whereas a vector too far
// away is still written to them. With the expected point (3, 4), a stored (3.5, 4) is 0.5 away and
// passes; exactly 0.75 fails, as does NaN.
bool readVec2Field(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, float a_px, float a_py,
                   float* a_x, float* a_y) {
    gmTableObject* vector = tableMember(a_machine, a_table, a_key);
    if (!vector) return false;
    *a_x = numberOrZero(a_machine, vector, "x");
    *a_y = numberOrZero(a_machine, vector, "y");
    return std::hypot(*a_x - a_px, *a_y - a_py) < 0.75f;
}
