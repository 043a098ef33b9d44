/*
 * Takes bodies and joints out of play on both sides, the script tables and the Box2D world behind
 * the bridge. retireBodies drives the work: for each target it retires the joints, destroys the
 * engine body when no step runs, then marks the table, and last rebuilds the body list. The
 * scripts' stepping flag ties the parts together, since engine objects are left alone while it is
 * set and an immediate removal sets it itself. The natives at the end map object ids to list
 * positions and tables through the registry, which holds its bodies alive.
 */
#include "physics/host/retirement.h"

#include <vector>

#include "physics/engine/world_callbacks.h"
#include "physics/host/contact_listener.h"
#include "physics/host/host_tables.h"
#include "physics/host/joint_gathering.h"
#include "physics/host/physics_host.h"
#include "physics/host/shape_geometry.h"
#include "physics/host/world_sync.h"
#include "script/machine.h"
#include "script/pin_guard.h"
#include "script/table.h"
#include "script/thread.h"

using namespace physhost;

namespace {

bool isNonZeroNumber(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    return flag(a_machine, a_table, a_key, false);
}

// The count is used as the next index, so a list filled only through here runs from 0 without
// gaps.
void append(gmMachine* a_machine, gmTableObject* a_list, gmTableObject* a_table) {
    a_list->set(a_machine, a_list->count(), gmVariable(a_table));
}

// Whether the bridge's world is the machine's current world: removals may only touch that one.
bool worldIsCurrent(gmMachine* a_machine, const Box2DWorldBridge& a_bridge) {
    int world = 0;
    return isIntMember(a_machine, a_machine->getGlobals(), "_hostBox2DIdentity", &world) &&
           world == a_bridge.worldIdentity;
}

// A missing or non-numeric global counts as 0, so the world is then taken as not stepping.
bool stepping(gmMachine* a_machine) {
    return numberOr(global(a_machine, "__qb_physicsStepping"), 0.0f) != 0.0f;
}

// An immediate removal looks like a step to scripts reached from its separate events: nested world
// changes are refused, and the inner listener and the user data go again on every exit.
class ClearPhysicsSteppingOnExit {
public:
    ClearPhysicsSteppingOnExit(gmMachine* a_machine, Box2DWorldBridge& a_bridge)
        : m_machine(a_machine), m_bridge(a_bridge) {
        setGlobal(m_machine, "__qb_physicsStepping", gmVariable::makeInt(1));
    }
    ~ClearPhysicsSteppingOnExit() {
        // The host data goes while the flag is still 1, so the world never looks idle with this
        // removal's listener attached.
        m_bridge.detachHostData();
        setGlobal(m_machine, "__qb_physicsStepping", gmVariable::makeInt(0));
    }
    ClearPhysicsSteppingOnExit(const ClearPhysicsSteppingOnExit&) = delete;
    ClearPhysicsSteppingOnExit& operator=(const ClearPhysicsSteppingOnExit&) = delete;

private:
    gmMachine* m_machine;
    Box2DWorldBridge& m_bridge;
};

// The removal's own event record, released as a step releases its record.
class RemovalEventsOnExit {
public:
    explicit RemovalEventsOnExit(gmMachine* a_machine) {
        m_events.machine = a_machine;
        // The snapshots table hangs from no script table, so host ownership is what keeps it from
        // the collector until the destructor gives it up.
        m_events.snapshots = a_machine->allocTableObject();
        a_machine->addHostOwnedObject(m_events.snapshots);
    }
    ~RemovalEventsOnExit() {
        // The collector is touched only if handling the events suspended it, and it gets back the
        // saved setting, which may itself have been off.
        if (m_events.collectorSuspended)
            m_events.machine->setCollectionAllowed(m_events.savedCollectorFlag != 0);
        m_events.machine->removeHostOwnedObject(m_events.snapshots);
    }
    RemovalEventsOnExit(const RemovalEventsOnExit&) = delete;
    RemovalEventsOnExit& operator=(const RemovalEventsOnExit&) = delete;
    HostContactEvents& events() { return m_events; }

private:
    HostContactEvents m_events;
};

}  // namespace

void retireBodies(PhysicsWorldState& a_state, gmMachine* a_machine, gmTableObject* a_physicsData,
                  int a_index) {
    if (!a_physicsData) return;
    gmTableObject* bodies = physicsDataBodies(a_machine, a_physicsData);
    const int count = bodies->count();
    // With three bodies, -1 and 0 to 2 pass, while -2 and 3 return. physicsDataRemoveBodyNative
    // relies on this by passing -2 for an id it did not find.
    if (a_index < -1 || a_index >= count) return;

    // One host-owned record keeps the physics data, the targets and the remaining list reachable
    // while handlers run script code.
    gmTableObject* record = a_machine->allocTableObject();
    a_machine->addHostOwnedObject(record);
    ScriptPinGuard releaseRecord(a_machine, record);
    record->setByString(a_machine, "physics", gmVariable(a_physicsData));
    gmTableObject* targets = a_machine->allocTableObject();
    record->setByString(a_machine, "targets", gmVariable(targets));
    // The targets are copied out first because separate handlers can add or remove bodies while
    // the loop below is at work.
    for (int i = 0; i < count; ++i) {
        gmTableObject* body = listTable(bodies, i);
        if (body && (a_index == -1 || a_index == i)) append(a_machine, targets, body);
    }

    const int targetCount = targets->count();
    for (int i = 0; i < targetCount; ++i) {
        gmTableObject* body = listTable(targets, i);
        if (!body) continue;
        // A handler may ask to remove the body that is just being retired. The retiring mark makes
        // that nested call skip it, and the retired mark does the same for a body finished
        // earlier.
        if (isNonZeroNumber(a_machine, body, "_hostRetired") ||
            isNonZeroNumber(a_machine, body, "_hostRetiring"))
            continue;
        setInt(a_machine, body, "_hostRetiring", 1);
        // Order matters here. Box2D destroys a body's joints along with it, so the joints leave
        // the bridge's map first, while their pointers are still good. The table is stripped last,
        // so separate handlers still find its shapes and see it as not retired.
        retireJoints(a_state, a_machine, body, nullptr, false);
        removeBodyFromWorldNow(a_state, a_machine, body);
        retireBodyTable(a_state, a_machine, body);
        setInt(a_machine, body, "_hostRetiring", 0);
    }

    // Separate handlers may have changed the list meanwhile: it is read afresh.
    gmTableObject* current = physicsDataBodies(a_machine, a_physicsData);
    gmTableObject* remaining = a_machine->allocTableObject();
    record->setByString(a_machine, "remaining", gmVariable(remaining));
    const int currentCount = current->count();
    for (int i = 0; i < currentCount; ++i) {
        gmTableObject* body = listTable(current, i);
        // Filtering by the mark rather than by index also keeps bodies that handlers added. For A,
        // B, C and index 1, the list becomes A, C and "body" becomes A.
        if (body && !isNonZeroNumber(a_machine, body, "_hostRetired")) append(a_machine, remaining, body);
    }
    setTable(a_machine, a_physicsData, "bodies", remaining);
    a_physicsData->setByString(a_machine, "body", remaining->get(0));
}

// Splits the global list in two: joints that match are retired in place, and the others go to a
// new list that replaces the old one at the end.
void retireJoints(PhysicsWorldState& a_state, gmMachine* a_machine, gmTableObject* a_body,
                  gmTableObject* a_joint, bool a_all) {
    gmTableObject* joints = jointsList(a_machine);
    gmTableObject* kept = a_machine->allocTableObject();
    a_machine->addHostOwnedObject(kept);
    ScriptPinGuard releaseKept(a_machine, kept);
    // The list is walked from a copy: waking the bodies writes tables scripts may watch.
    std::vector<gmTableObject*> entries;
    const int count = joints->count();
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) entries.push_back(listTable(joints, i));

    Box2DWorldBridge* bridge = a_state.bridge.get();
    for (gmTableObject* joint : entries) {
        if (!joint) continue;
        gmTableObject* a = tableMember(a_machine, joint, "_a");
        gmTableObject* b = tableMember(a_machine, joint, "_b");
        // The null test on the body is needed because a joint with a missing end reads as null
        // there and would otherwise match a null body.
        const bool retire = a_all || joint == a_joint || (a_body && (a == a_body || b == a_body));
        if (!retire) {
            append(a_machine, kept, joint);
            continue;
        }
        int identity = 0;
        // The engine joint is destroyed only outside a step, in the current world and with the
        // world unlocked, as Box2D does not allow it during a callback. If a condition fails, only
        // the script table is retired here.
        if (bridge && !stepping(a_machine) && worldIsCurrent(a_machine, *bridge) &&
            isIntMember(a_machine, joint, "_hostBox2DIdentity", &identity) && identity > 0 && !bridge->busy &&
            !bridge->world.isLocked()) {
            auto found = bridge->joints.find(static_cast<std::uint64_t>(identity));
            if (found != bridge->joints.end()) {
                bridge->world.destroyJoint(found->second.joint);
                // The map entry goes with the joint, as its pointer is dead after the destroy.
                bridge->joints.erase(found);
            }
        }
        // Both ends are woken, since a body resting on this joint may now have to move.
        for (gmTableObject* tied : {a, b}) {
            if (!tied) continue;
            setInt(a_machine, tied, "_hostSleeping", 0);
            setFloat(a_machine, tied, "_hostSleepTime", 0.0f);
        }
        setInt(a_machine, joint, "_ready", 0);
        setInt(a_machine, joint, "_retired", 1);
        // Dropping the ends means a retired joint no longer keeps its bodies reachable.
        removeMember(a_machine, joint, "_a");
        removeMember(a_machine, joint, "_b");
    }
    setGlobal(a_machine, "__qb_joints", gmVariable(kept));
}

// Returns without touching the engine during a step, for another world's body, or for one without
// a positive identity.
void removeBodyFromWorldNow(PhysicsWorldState& a_state, gmMachine* a_machine, gmTableObject* a_body) {
    Box2DWorldBridge* bridge = a_state.bridge.get();
    if (!bridge || !a_body || stepping(a_machine)) return;
    int identity = 0;
    if (!worldIsCurrent(a_machine, *bridge) ||
        !isIntMember(a_machine, a_body, "_hostBox2DIdentity", &identity) || identity <= 0)
        return;
    gmTableObject* owners = global(a_machine, "__qb_box2dEntities").getTableObject();
    const std::uint64_t key = static_cast<std::uint64_t>(identity);
    if (!owners || !bridge->engineBody(key)) return;

    // These locals are destroyed in reverse order: first the guard detaches the listener and
    // clears the flag, then the listener is freed, then the event record it refers to. Reordering
    // the declarations would leave a pointer to a dead object.
    RemovalEventsOnExit events(a_machine);
    std::unique_ptr<b2ContactListener> listener;
    if (a_state.removalListener)
        listener = a_state.removalListener(a_machine, events.events(), *bridge, owners);
    else
        listener = std::make_unique<Box2DHostContactListener>(a_machine, events.events(), *bridge, owners,
                                                              a_state.contactPointers);
    ClearPhysicsSteppingOnExit clearStepping(a_machine, *bridge);
    // The listener must be in place before the destroy, because Box2D reports the ended contacts
    // from inside that call.
    bridge->contactListener.inner = listener.get();
    if (destroyBox2DBodyByIdentity(*bridge, key)) bridge->steppedBodyIdentities.erase(key);
}

// Marks the table before anything else, so registerBodyObjectID no longer enters it in the
// registry.
void retireBodyTable(PhysicsWorldState& a_state, gmMachine* a_machine, gmTableObject* a_body) {
    setInt(a_machine, a_body, "_hostRetired", 1);
    setInt(a_machine, a_body, "collidable", 0);
    setFloat(a_machine, a_body, "vx", 0.0f);
    setFloat(a_machine, a_body, "vy", 0.0f);
    gmTableObject* byId = global(a_machine, "__qb_shapesByID").getTableObject();
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    if (byId && shapes) {
        const int count = shapes->count();
        for (int k = 0; k < count; ++k) {
            gmTableObject* shape = listTable(shapes, k);
            if (!shape) continue;
            int id = -1;
            // A shape without an int id falls back to -1, so the write clears key -1 and not
            // another shape's entry.
            if (!isIntMember(a_machine, shape, "_hostShapeID", &id)) id = -1;
            byId->set(a_machine, id, gmVariable());
        }
    }
    removeMember(a_machine, a_body, "_hostShapes");
    auto& registry = a_state.registry.bodiesByObjectID;
    // The search goes by table, not by its objectID, since a script may have changed that member
    // and one body can sit under several ids. The ownership test then lets only the first match
    // release the hold.
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second != a_body) {
            ++it;
            continue;
        }
        if (a_machine->isHostOwnedObject(a_body)) a_machine->removeHostOwnedObject(a_body);
        it = registry.erase(it);
    }
}

std::int32_t registerBodyObjectID(PhysicsWorldState& a_state, gmMachine* a_machine, gmTableObject* a_table) {
    BodyRegistry& registry = a_state.registry;
    int id = 0;
    if (!isIntMember(a_machine, a_table, "objectID", &id)) {
        id = registry.nextObjectID++;
        setInt(a_machine, a_table, "objectID", id);
    }
    if (!isNonZeroNumber(a_machine, a_table, "_hostRetired")) {
        // The last table to register under an id takes the slot, and the one it displaces loses
        // its hold. A retired table still gets its id back but is not entered.
        gmTableObject*& slot = registry.bodiesByObjectID[id];
        if (slot && slot != a_table) a_machine->removeHostOwnedObject(slot);
        slot = a_table;
        if (!a_machine->isHostOwnedObject(a_table)) a_machine->addHostOwnedObject(a_table);
    }
    return id;
}

// Turns an object id into a list index. With ids 4 and 7 in the list, 7 gives index 1, 9 gives -2
// and removes nothing, and a missing or negative id gives -1, which removes every body.
int physicsDataRemoveBodyNative(gmThread* a_thread) {
    gmTableObject* data = thisTable(a_thread);
    if (!data) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    PhysicsHost* host = PhysicsHost::of(machine);
    if (!host) return GM_OK;
    const int id = paramIntOrTruncated(a_thread, 0, -1);
    int index = -1;
    if (id >= 0) {
        index = -2;
        gmTableObject* bodies = physicsDataBodies(machine, data);
        const int count = bodies->count();
        for (int i = 0; i < count; ++i) {
            int objectID = 0;
            if (isIntMember(machine, listTable(bodies, i), "objectID", &objectID) && objectID == id) {
                index = i;
                break;
            }
        }
    }
    retireBodies(host->world(), machine, data, index);
    return GM_OK;
}

// Asking for the id also registers the body, which makes it findable and keeps it alive. Without a
// body or host the answer is 0, below the counter's first id of 1.
int bodyGetObjectIDNative(gmThread* a_thread) {
    gmTableObject* body = thisTable(a_thread);
    PhysicsHost* host = PhysicsHost::of(a_thread->getMachine());
    if (!body || !host) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    a_thread->pushInt(registerBodyObjectID(host->world(), a_thread->getMachine(), body));
    return GM_OK;
}

// Finds only bodies that went through registerBodyObjectID and have not retired since; other ids
// give null.
int physicsBodyGetBodyByIDNative(gmThread* a_thread) {
    const int id = paramIntOrTruncated(a_thread, 0, -1);
    PhysicsHost* host = PhysicsHost::of(a_thread->getMachine());
    if (host) {
        const auto& registry = host->world().registry.bodiesByObjectID;
        auto found = registry.find(id);
        if (found != registry.end()) {
            a_thread->pushTable(found->second);
            return GM_OK;
        }
    }
    a_thread->pushNull();
    return GM_OK;
}
