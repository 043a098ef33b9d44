/*
 * Connects the engine's physics host service to the functions that do the physics work. Most
 * PhysicsHost methods forward to a free function, adding state the host owns, such as the world,
 * the entity cache or the remembered machine. The table hook works in the other direction: script
 * writes to watched tables come in and are passed to the reference vectors, the cache and the
 * outlines, so that stored records follow script changes. PhysicsHost::native maps each requested
 * native to its implementation or to a placeholder.
 */
#include "physics/host/physics_host.h"

#include "app/host_context.h"
#include "app/services/placeholder_natives.h"
#include "physics/host/contact_dispatch.h"
#include "physics/host/collision_info.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/joint_api.h"
#include "physics/host/retirement.h"
#include "physics/host/telescopes.h"
#include "physics/host/physics_data_methods.h"
#include "physics/host/ray_casts.h"
#include "physics/host/shape_defs.h"
#include "physics/host/shape_geometry.h"

using namespace physhost;

namespace {

// The machine's table hook: reference vectors first, every other watched table to the cache.
void onWatchedTableWrite(gmMachine* a_machine, gmTableObject* a_table, bool a_destroyed) {
    // Every write to a watched table lands here: the host is found by its exact type, and it is
    // this class exactly when its hook is this function.
    HostContext* context = findHostContext(a_machine);
    // Each step tolerates a missing predecessor, so a machine without a host context ends with a
    // null host and reaches the last branch.
    const HostServices* services = context ? &context->services() : nullptr;
    // The entity service hears of live writes only, and does so before the physics host is looked
    // at, so it is told even when no physics host is found.
    if (services && !a_destroyed && services->entities) services->entities->noteWatchedTableWrite(a_machine, a_table);
    PhysicsHostService* service = services ? services->physicsHost : nullptr;
    // Comparing the hook functions identifies the concrete class, which makes the static_cast
    // valid without a dynamic_cast on every table write. A subclass or another service returning
    // this same hook would break that reasoning.
    PhysicsHost* host = service && service->tableWatchFunction() == onWatchedTableWrite
                            ? static_cast<PhysicsHost*>(service)
                            : nullptr;
    if (host) {
        // A true result means the table was a reference vector and is fully handled, so the cache
        // and outlines are skipped.
        if (host->references().noteWrite(a_machine, a_table, a_destroyed)) return;
        // A write that leaves the cached records correct ends here and avoids invalidating them. A
        // destroyed table skips this test, because there is no changed key to examine, and always
        // goes on to noteTableChanged.
        if (!a_destroyed && host->cache().writeLeavesRecords(a_machine, a_table, a_machine->reportedTableChange().key))
            return;
        host->cache().noteTableChanged(a_table, a_destroyed);
        host->outlines().noteTableReported(a_table);
    } else {
        // With no physics host to inform, watching is switched off so that later writes to this
        // table no longer pay for the hook.
        a_table->setWatched(false);
    }
}

}  // namespace

// Returns null when the machine has no host, when its host is of another type, or when the physics
// service is absent or of another class; dynamic_cast turns a null pointer into null, so no
// separate tests are needed.
PhysicsHost* PhysicsHost::of(gmMachine* a_machine) {
    auto* context = dynamic_cast<HostContext*>(a_machine->getHost());
    return context ? dynamic_cast<PhysicsHost*>(context->services().physicsHost) : nullptr;
}

gmTableWatchFunction PhysicsHost::tableWatchFunction() {
    return onWatchedTableWrite;
}

// Natives without a case fall through to placeholderNative, so adding a PhysicsNative value
// compiles and runs without a case here but yields the placeholder until one is added.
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
        case PhysicsNative::createJoint:
            return physicsCreateJointNative;
        case PhysicsNative::getJoint:
            return physicsGetJointNative;
        case PhysicsNative::deleteJoint:
            return physicsDeleteJointNative;
        case PhysicsNative::deleteAllJoints:
            return physicsDeleteAllJointsNative;
        case PhysicsNative::getBodyByID:
            return physicsBodyGetBodyByIDNative;
        case PhysicsNative::addTelescope:
            return entityAddTelescopeNative;
        case PhysicsNative::clearTelescopes:
            return entityClearTelescopesNative;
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

// Gathers what a step needs from this host and from the machine. The loading flag is false when
// the machine has no host context.
StepHost PhysicsHost::stepHost(gmMachine* a_machine) {
    auto* context = dynamic_cast<HostContext*>(a_machine->getHost());
    return {m_world, m_cache, entityServiceOf(a_machine), context && context->gameSystem().loading};
}

void PhysicsHost::stepPhysics(gmMachine* a_machine, float a_dt, bool a_force) {
    // The leading :: on the call below is needed because the unqualified name would find this
    // member first. The same holds for the other forwarders, and where the parameters are
    // identical, as in physicsDataBounds, dropping it would make the method call itself forever.
    StepHost host = stepHost(a_machine);
    ::stepPhysics(host, a_machine, a_dt, a_force);
}

// Answers true once per slot, so a caller can react to the first call only. The vector grows on
// demand: slot 5 on an empty vector resizes it to 6 entries, marks the last and returns true, and
// a second call with 5 returns false. Negative slots always give false and are not recorded.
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

// The table passed in receives the PhysicsData methods, not methods of a single body.
void PhysicsHost::registerPhysicsBodyMethods(gmMachine* a_machine, gmTableObject* a_table) {
    bindPhysicsDataMethods(a_machine, a_table);
}

// Supplies this host's world, which the free function needs in addition to the script tables.
void PhysicsHost::retireBodies(gmMachine* a_machine, gmTableObject* a_physicsData, int a_index) {
    ::retireBodies(m_world, a_machine, a_physicsData, a_index);
}

// Prefers the entity service, so vectors match the ones it makes for scripts. Without a context or
// service it falls back to a plain table holding only `x` and `y`.
gmVariable newHostVector(gmMachine* a_machine, float a_x, float a_y) {
    if (auto* context = dynamic_cast<HostContext*>(a_machine->getHost())) {
        if (EntityService* entities = context->services().entities)
            return entities->newScriptVector(a_machine, a_x, a_y);
    }
    // Setting the fields may allocate while the new table is known only to this function, so
    // collection is held off until it is returned.
    gmCollectionGuard hold(a_machine);
    gmTableObject* vector = a_machine->allocTableObject();
    setFloat(a_machine, vector, "x", a_x);
    setFloat(a_machine, vector, "y", a_y);
    return gmVariable(vector);
}

// Collects the entities the cache finds for a rectangle. a_out is cleared first and the result is
// true only if it ends up with entries, so a false return always leaves it empty.
bool PhysicsHost::queryRect(gmMachine* a_machine, float a_minX, float a_minY, float a_maxX, float a_maxY,
                            std::vector<RectCandidate>& a_out) {
    a_out.clear();
    // The index list is a member buffer reused between queries, so a nested queryRect on the same
    // host would overwrite the list being walked.
    if (!m_cache.queryRect(a_machine, {a_minX, a_minY, a_maxX, a_maxY}, m_queryScratch)) return false;
    gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    for (std::int32_t index : m_queryScratch) {
        gmVariable entry;
        // An index that no longer resolves to an entity is dropped, so there can be fewer
        // candidates than indexes.
        if (!m_cache.entityAt(a_machine, all, index, &entry)) continue;
        gmTableObject* entity = entry.getTableObject();
        // An entity without a cache record is still reported, but with the flag false and zero
        // bounds; callers must check the flag before using the box, since zeros there do not mean
        // a box at the origin.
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

// Also remembers the machine, because forgetPlayerTouches and clearPlayerTouches receive none and
// use the one stored here. sendEntityCollideEvents does not update it, so the separate pass is
// what keeps it current.
void PhysicsHost::sendEntitySeparateEvents(gmMachine* a_machine) {
    m_historyMachine = a_machine;
    ::sendEntitySeparateEvents(a_machine);
}

void PhysicsHost::sendEntityCollideEvents(gmMachine* a_machine) {
    ::sendEntityCollideEvents(a_machine);
}

// Works on the touch history of the machine from the latest sendEntitySeparateEvents call. The
// callback decides which entities count as deleted, and a_context is handed through for its use.
void PhysicsHost::forgetPlayerTouches(bool (*a_isDeleted)(void*, gmTableObject*), void* a_context) {
    forgetPlayerTouchPairs(m_historyMachine, a_isDeleted, a_context);
}

void PhysicsHost::clearPlayerTouches() {
    clearPlayerTouchPairs(m_historyMachine);
}

bool PhysicsHost::readVec2Field(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, float a_px,
                                float a_py, float* a_x, float* a_y) {
    return ::readVec2Field(a_machine, a_table, a_key, a_px, a_py, a_x, a_y);
}
