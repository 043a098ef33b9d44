#include "physics/host/physics_host.h"

#include "app/host_context.h"
#include "app/services/placeholder_natives.h"
#include "physics/host/collision_info.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_data_methods.h"
#include "physics/host/ray_casts.h"
#include "physics/host/shape_defs.h"
#include "physics/host/shape_geometry.h"

using namespace physhost;

namespace {

// The machine's table hook: reference vectors first, every other watched table to the cache.
void onWatchedTableWrite(gmMachine* a_machine, gmTableObject* a_table, bool a_destroyed) {
    if (PhysicsHost* host = PhysicsHost::of(a_machine)) {
        if (host->references().noteWrite(a_machine, a_table, a_destroyed)) return;
        host->cache().noteTableChanged(a_table, a_destroyed);
    } else {
        a_table->setWatched(false);
    }
}

}  // namespace

PhysicsHost* PhysicsHost::of(gmMachine* a_machine) {
    auto* context = dynamic_cast<HostContext*>(a_machine->getHost());
    return context ? dynamic_cast<PhysicsHost*>(context->services().physicsHost) : nullptr;
}

gmTableWatchFunction PhysicsHost::tableWatchFunction() {
    return onWatchedTableWrite;
}

gmNativeFunction PhysicsHost::native(PhysicsNative a_which) {
    switch (a_which) {
        case PhysicsNative::getShapeByID:
            return getShapeByIdNative;
        case PhysicsNative::shapeCollectionDef:
            return shapeCollectionDefNative;
        case PhysicsNative::flush:
            return physicsFlushNative;
        case PhysicsNative::setNumFramesToIgnoreCollisions:
            return physicsSetIgnoreFramesNative;
        case PhysicsNative::getNumFramesToIgnoreCollisions:
            return physicsGetIgnoreFramesNative;
        case PhysicsNative::raycastOne:
            return raycastOneNative;
        case PhysicsNative::raycastSimple:
            return raycastSimpleNative;
        case PhysicsNative::raycastShapes:
            return raycastShapesNative;
        case PhysicsNative::raycast:
            return raycastNative;
        case PhysicsNative::isShapeSensor:
            return isShapeSensorNative;
        case PhysicsNative::getEntityFromShapeID:
            return getEntityFromShapeIdNative;
        case PhysicsNative::getShapesWithin:
            return getShapesWithinNative;
        case PhysicsNative::getBodyFromShapeID:
            return getBodyFromShapeIdNative;
        default:
            return placeholderNative(a_which);
    }
}

StepHost PhysicsHost::stepHost(gmMachine* a_machine) {
    auto* context = dynamic_cast<HostContext*>(a_machine->getHost());
    return {m_world, m_cache, entityServiceOf(a_machine), context && context->gameSystem().loading};
}

void PhysicsHost::stepPhysics(gmMachine* a_machine, float a_dt, bool a_force) {
    StepHost host = stepHost(a_machine);
    ::stepPhysics(host, a_machine, a_dt, a_force);
}

bool PhysicsHost::firstNotBuiltCall(int a_slot) {
    if (a_slot < 0) return false;
    const size_t slot = static_cast<size_t>(a_slot);
    if (slot >= m_notBuiltCalled.size()) m_notBuiltCalled.resize(slot + 1, false);
    if (m_notBuiltCalled[slot]) return false;
    m_notBuiltCalled[slot] = true;
    return true;
}

float PhysicsHost::physicsDataBounds(gmMachine* a_machine, gmTableObject* a_physicsData) {
    return ::physicsDataBounds(a_machine, a_physicsData);
}

gmTableObject* PhysicsHost::physicsDataBodies(gmMachine* a_machine, gmTableObject* a_physicsData) {
    return ::physicsDataBodies(a_machine, a_physicsData);
}

void PhysicsHost::registerShapeDefMethods(gmMachine* a_machine) {
    ::registerShapeDefMethods(a_machine);
}

void PhysicsHost::registerPhysicsBodyMethods(gmMachine* a_machine, gmTableObject* a_table) {
    bindPhysicsDataMethods(a_machine, a_table);
}

// The table side of retirement: flagged, stripped of shapes and their registry entries, and left
// out of the rebuilt list. The engine side joins with the world bridge.
void PhysicsHost::retireBodies(gmMachine* a_machine, gmTableObject* a_physicsData, int a_index) {
    if (!a_physicsData) return;
    gmTableObject* bodies = ::physicsDataBodies(a_machine, a_physicsData);
    const int count = bodies->count();
    if (a_index < -1 || a_index >= count) return;
    gmCollectionGuard hold(a_machine);
    std::vector<gmTableObject*> targets;
    for (int i = 0; i < count; ++i) {
        gmTableObject* body = listTable(bodies, i);
        if (body && (a_index == -1 || a_index == i)) targets.push_back(body);
    }
    for (gmTableObject* body : targets) {
        if (flag(a_machine, body, "_hostRetired", false) || flag(a_machine, body, "_hostRetiring", false))
            continue;
        setInt(a_machine, body, "_hostRetiring", 1);
        setInt(a_machine, body, "_hostRetired", 1);
        setInt(a_machine, body, "collidable", 0);
        setFloat(a_machine, body, "vx", 0.0f);
        setFloat(a_machine, body, "vy", 0.0f);
        gmTableObject* byId = global(a_machine, "__qb_shapesByID").getTableObject();
        gmTableObject* shapes = tableMember(a_machine, body, "_hostShapes");
        if (byId && shapes) {
            const int shapeCount = shapes->count();
            for (int k = 0; k < shapeCount; ++k) {
                gmTableObject* shape = listTable(shapes, k);
                int id = -1;
                if (shape && isIntMember(a_machine, shape, "_hostShapeID", &id))
                    byId->set(a_machine, id, gmVariable());
            }
        }
        removeMember(a_machine, body, "_hostShapes");
        setInt(a_machine, body, "_hostRetiring", 0);
    }
    gmTableObject* current = ::physicsDataBodies(a_machine, a_physicsData);
    gmTableObject* remaining = a_machine->allocTableObject();
    const int currentCount = current->count();
    for (int i = 0; i < currentCount; ++i) {
        gmTableObject* body = listTable(current, i);
        if (body && !flag(a_machine, body, "_hostRetired", false))
            remaining->set(a_machine, remaining->count(), gmVariable(body));
    }
    setTable(a_machine, a_physicsData, "bodies", remaining);
    a_physicsData->setByString(a_machine, "body", remaining->get(0));
}

gmVariable newHostVector(gmMachine* a_machine, float a_x, float a_y) {
    if (auto* context = dynamic_cast<HostContext*>(a_machine->getHost())) {
        if (EntityService* entities = context->services().entities)
            return entities->newScriptVector(a_machine, a_x, a_y);
    }
    gmCollectionGuard hold(a_machine);
    gmTableObject* vector = a_machine->allocTableObject();
    setFloat(a_machine, vector, "x", a_x);
    setFloat(a_machine, vector, "y", a_y);
    return gmVariable(vector);
}

bool PhysicsHost::queryRect(gmMachine* a_machine, float a_minX, float a_minY, float a_maxX, float a_maxY,
                            std::vector<RectCandidate>& a_out) {
    a_out.clear();
    if (!m_cache.queryRect(a_machine, {a_minX, a_minY, a_maxX, a_maxY}, m_queryScratch)) return false;
    gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    for (std::int32_t index : m_queryScratch) {
        gmVariable entry;
        if (!m_cache.entityAt(a_machine, all, index, &entry)) continue;
        gmTableObject* entity = entry.getTableObject();
        const EntityCacheRecord* record = m_cache.recordOf(entity);
        if (record)
            a_out.push_back({entity, true, record->minX, record->minY, record->maxX, record->maxY});
        else
            a_out.push_back({entity, false, 0.0f, 0.0f, 0.0f, 0.0f});
    }
    return !a_out.empty();
}

bool PhysicsHost::shapeOutlinePoints(gmMachine* a_machine, gmTableObject* a_body, gmTableObject* a_shape,
                                     int a_vertex, bool a_centreForCircle, float* a_x, float* a_y) {
    return ::shapeOutlinePoints(a_machine, a_body, a_shape, a_vertex, a_centreForCircle, a_x, a_y);
}

int PhysicsHost::appendShapesFromTable(gmMachine* a_machine, gmTableObject* a_body,
                                       gmTableObject* a_definition, int a_collisionGroup) {
    return ::appendShapesFromTable(a_machine, a_body, a_definition, a_collisionGroup);
}

bool PhysicsHost::readVec2Field(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, float a_px,
                                float a_py, float* a_x, float* a_y) {
    return ::readVec2Field(a_machine, a_table, a_key, a_px, a_py, a_x, a_y);
}
