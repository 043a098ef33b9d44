/*
 * Runs one physics step over the script machine's entities, and gives scripts calls to force a
 * step and to set how many frames ignore contacts. A step wakes disturbed bodies, lists the
 * entities the host may have to move, moves them in index order together with those that leave
 * rest on the way, and hands the result to the Box2D world. The state shared with scripts lives in
 * machine globals, which scope guards settle on every return. __qb_physicsStepping keeps a second
 * step from starting inside a running one.
 */
#include "physics/host/step_driver.h"

#include <cstring>
#include <vector>

#include "physics/host/entity_cache.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/shape_geometry.h"
#include "physics/host/sleep_upkeep.h"
#include "physics/host/thrust_motion.h"
#include "script/machine.h"
#include "script/table.h"
#include "services/physics_host_service.h"
#include "script/thread.h"

using namespace physhost;

namespace {

bool globalFlag(gmMachine* a_machine, const char* a_name) {
    return flag(a_machine, a_machine->getGlobals(), a_name, false);
}

// Int values only: a float or anything else counts as 0.
int globalInt(gmMachine* a_machine, const char* a_name) {
    const gmVariable value = global(a_machine, a_name);
    return value.isInt() ? value.getInt() : 0;
}

// Takes __qb_contactSnapshot out of the globals for the scope, pinned while it is out, and puts
// exactly that value back on every exit.
class RestoreContactSnapshotOnExit {
public:
    explicit RestoreContactSnapshotOnExit(gmMachine* machine) : m_machine(machine) {
        m_saved = global(machine, "__qb_contactSnapshot");
        if (gmTableObject* table = m_saved.getTableObject()) {
            // Only a pin made here is taken off again; a table that was already host-owned stays
            // so afterwards.
            if (!machine->isHostOwnedObject(table)) {
                machine->addHostOwnedObject(table);
                m_pinned = true;
            }
        }
        setGlobal(machine, "__qb_contactSnapshot", gmVariable());
    }
    ~RestoreContactSnapshotOnExit() {
        // The global holds the table again before the pin comes off, so there is no moment between
        // the two when neither keeps it.
        setGlobal(m_machine, "__qb_contactSnapshot", m_saved);
        if (m_pinned) m_machine->removeHostOwnedObject(m_saved.getTableObject());
    }
    RestoreContactSnapshotOnExit(const RestoreContactSnapshotOnExit&) = delete;
    RestoreContactSnapshotOnExit& operator=(const RestoreContactSnapshotOnExit&) = delete;

private:
    gmMachine* m_machine;
    gmVariable m_saved;
    bool m_pinned = false;
};

// The step's contact record: its snapshots table pinned for the record's life, and the
// collector-enabled flag put back when the step suspended it.
class PhysicsStepGuard {
public:
    PhysicsStepGuard(gmMachine* machine, HostContactEvents& events) : m_events(events) {
        m_events.machine = machine;
        m_events.snapshots = machine->allocTableObject();
        machine->addHostOwnedObject(m_events.snapshots);
    }
    ~PhysicsStepGuard() {
        // Puts back the flag saved at suspension instead of simply allowing collection, which may
        // have been off before the step.
        if (m_events.collectorSuspended) m_events.machine->setCollectionAllowed(m_events.savedCollectorFlag != 0);
        m_events.machine->removeHostOwnedObject(m_events.snapshots);
    }
    PhysicsStepGuard(const PhysicsStepGuard&) = delete;
    PhysicsStepGuard& operator=(const PhysicsStepGuard&) = delete;

private:
    HostContactEvents& m_events;
};

// Closes a step on whichever return it takes: counts the ignored frames down, then lets steps
// start again. With a counter of 2 it sets the ignore flag to 1 and the counter to 1; the next
// step ends with 1 and 0, the one after with 0 and 0. A negative counter gives flag 0 and stays as
// it is.
class FinishPhysicsStepOnExit {
public:
    explicit FinishPhysicsStepOnExit(gmMachine* machine) : m_machine(machine) {}
    ~FinishPhysicsStepOnExit() {
        const int frames = globalInt(m_machine, "__qb_physicsIgnoreFrames");
        setGlobal(m_machine, "__qb_ignoreContactsThisStep", gmVariable::makeInt(frames > 0 ? 1 : 0));
        if (frames > 0) setGlobal(m_machine, "__qb_physicsIgnoreFrames", gmVariable::makeInt(frames - 1));
        setGlobal(m_machine, "__qb_physicsStepping", gmVariable::makeInt(0));
    }
    FinishPhysicsStepOnExit(const FinishPhysicsStepOnExit&) = delete;
    FinishPhysicsStepOnExit& operator=(const FinishPhysicsStepOnExit&) = delete;

private:
    gmMachine* m_machine;
};

// The guard is built straight in the caller's variable, so its destructor runs once, at the end of
// the caller's scope and not here.
FinishPhysicsStepOnExit beginPhysicsStepping(gmMachine* a_machine) {
    setGlobal(a_machine, "__qb_physicsStepping", gmVariable::makeInt(1));
    return FinishPhysicsStepOnExit(a_machine);
}

// The kicked companion's main body is force-driven exactly while it has mass and a solid shape.
void applyPackRule(StepHost& a_host, gmMachine* a_machine, gmTableObject* a_entity, int a_index) {
    // The answer by index spares the walk a look at the record.
    int kicked = a_host.cache.knownPack(a_index, a_entity);
    if (kicked < 0) {
        EntityCacheRecord& record = a_host.cache.entityRecord(a_machine, a_entity);
        if (!record.packTested) {
            const char* name = hostEntityTypeName(a_host.entities, a_machine, a_entity);
            record.kickedPack = std::strcmp(name, "Trundel_EntityPacks_DravoCompKicked") == 0 ? 1 : 0;
            record.packTested = 1;
        }
        kicked = record.kickedPack;
        a_host.cache.notePack(a_index, a_entity, kicked != 0);
    }
    if (!kicked) return;
    gmTableObject* table = a_host.state.reads.of(a_machine, a_entity).table(HostName::mainpb);
    if (!table) return;
    MemberReader body = a_host.state.reads.of(a_machine, table);
    const bool wanted = body.number(HostName::mass, 0.0f) > 0.0f && !isSensorOnlyBody(a_machine, table);
    const bool current = body.flag(HostName::hostForceDriven, false);
    if (wanted != current) body.setInt(HostName::hostForceDriven, wanted ? 1 : 0);
}

StepHost stepHostOf(gmMachine* a_machine, PhysicsHost& a_host) {
    return a_host.stepHost(a_machine);
}

}  // namespace

// stepHostMotionStep repeats the stepping check, but here it also keeps a nested call from
// touching the snapshot global or allocating a table. The guards unwind in reverse: the collector
// flag and the pin on the snapshots table go first, then __qb_contactSnapshot comes back.
void stepPhysics(StepHost& a_host, gmMachine* a_machine, float a_dt, bool a_force) {
    if (a_host.loading && !a_force) return;
    if (globalFlag(a_machine, "__qb_physicsStepping")) return;
    RestoreContactSnapshotOnExit snapshot(a_machine);
    HostContactEvents events;
    PhysicsStepGuard record(a_machine, events);
    stepHostMotionStep(a_host, a_machine, a_dt, events);
}

void stepHostMotionStep(StepHost& a_host, gmMachine* a_machine, float a_dt, HostContactEvents& a_events) {
    // Written this way round, the test also turns away NaN. This return and the next come before
    // the finish guard, so they leave the ignore counter alone.
    if (!(a_dt > 0.0f)) return;
    if (globalFlag(a_machine, "__qb_physicsStepping")) return;
    FinishPhysicsStepOnExit finish = beginPhysicsStepping(a_machine);
    resetStepContactState(a_machine, a_events);
    gmTableObject* all = global(a_machine, "__qb_all").getTableObject();
    if (!all) return;
    updateJointsAndSleeping(a_host, a_machine, all);

    // The entities to move, in list order: those the walk looked at, and those it passed over at
    // rest (marked), which are looked at again only if their state leaves rest before their turn.
    PhysicsEntityCache& cache = a_host.cache;
    std::vector<std::pair<gmTableObject*, int>>& stepList = a_host.state.stepList;
    std::vector<std::uint64_t>& resting = a_host.state.stepListResting;
    stepList.clear();
    resting.clear();
    const std::int32_t generation = cache.generation();
    const int count = all->count();
    for (int i = 0; i < count; ++i) {
        // Entities from i up to next are passed over and marked, and the walk goes on behind next.
        // If i is 3 and next is 7, entities 3 to 6 are marked and 7 is looked at.
        const int next = cache.nextUnsettled(all, i, count);
        cache.markResting(i, next, resting);
        if (next >= count) break;
        i = next;
        gmVariable value;
        if (!cache.entityAt(a_machine, all, i, &value)) continue;
        gmTableObject* entity = value.getTableObject();
        const int state = cache.stateAt(i, entity);
        if (state == ENTITY_STATE_DISABLED) continue;
        // The states knew a moving entity as enabled, and a write of _hostEnabled since would have
        // queued its state: its tables are left for the walk that moves it.
        if (state != ENTITY_STATE_ENABLED && !cache.knownMoving(i, entity) &&
            a_host.state.reads.of(a_machine, entity, a_host.state.entityBodies.entityMemo(a_machine, i))
                    .number(HostName::hostEnabled, 1.0f) == 0.0f)
            continue;
        stepList.emplace_back(entity, i);
    }
    auto move = [&](gmTableObject* entity, int index) {
        // Asked at the entity's turn and not while listing, because moves made earlier in the step
        // can change its state.
        if (skipsHostMotion(a_host, a_machine, entity, index)) return;
        applyEntityMotion(a_host.state.reads, a_host.state.entityBodies, a_host.entities, a_machine, entity,
                          index, a_dt);
        applyPackRule(a_host, a_machine, entity, index);
    };
    // The entities a few ahead in the list, their body slots and records are asked for early;
    // a record only when the indices' answers will not do without it.
    auto needsRecord = [&](size_t k) {
        const auto [entity, index] = stepList[k];
        return cache.knownPack(index, entity) < 0 || !cache.knownMoving(index, entity);
    };
    // Fetching is staged: tables, answers and the record's slot at eight ahead, bodies and the
    // record itself at four. At k = 0 that asks for entries 8 and 4, so the first four get no
    // hint.
    auto ahead = [&](size_t k) {
        if (k + 8 < stepList.size()) {
            a_host.state.entityBodies.prefetchTables(static_cast<size_t>(stepList[k + 8].second));
            a_host.state.entityBodies.prefetchAnswers(static_cast<size_t>(stepList[k + 8].second));
            if (needsRecord(k + 8)) cache.prefetchRecordSlot(stepList[k + 8].first);
        }
        if (k + 4 < stepList.size()) {
            a_host.state.entityBodies.prefetchBodies(static_cast<size_t>(stepList[k + 4].second));
            if (needsRecord(k + 4)) cache.prefetchRecord(stepList[k + 4].first);
        }
    };
    // Merges two index-ordered runs: the listed entities and the marked ones that have left rest.
    // With 2 and 9 listed and 5 marked, a move of 2 that wakes 5 gives from 3, bound 9 and left 5,
    // so 5 moves before 9. The search is repeated after each move because a move can wake others;
    // one woken at an index below from is not moved in this step.
    int from = 0;
    for (size_t k = 0;;) {
        const int bound = k < stepList.size() ? stepList[k].second : count;
        const int left = cache.nextLeftRest(resting, generation, from, bound);
        if (left < bound) {
            // The mirror the marks were made over outlives any rebuild within a step.
            if (gmTableObject* entity = cache.entityOfGeneration(generation, left)) move(entity, left);
            from = left + 1;
            continue;
        }
        if (k == stepList.size()) break;
        ahead(k);
        move(stepList[k].first, stepList[k].second);
        from = bound + 1;
        ++k;
    }
    syncAndStepBox2DWorld(a_host.state, a_host.cache, a_host.entities, a_machine, all, a_dt, a_events);
    a_host.state.reads.endStep();
}

void resetStepContactState(gmMachine* a_machine, HostContactEvents& a_events) {
    a_events.callbacksRan = 0;
    setGlobal(a_machine, "__qb_ignoreContactsThisStep", gmVariable::makeInt(0));
    pruneDisabledContacts(a_machine);
    setGlobal(a_machine, "__qb_preSolvedContacts", gmVariable());
}

// Answers known by index come first, and the fuller rest test runs only when neither settles it.
// An entity in the enabled state is left out of host motion; a known moving one is not.
bool skipsHostMotion(StepHost& a_host, gmMachine* a_machine, gmTableObject* a_entity, int a_index) {
    if (a_host.cache.stateAt(a_index, a_entity) == ENTITY_STATE_ENABLED) return true;
    if (a_host.cache.knownMoving(a_index, a_entity)) return false;
    return isEntityAtRest(a_host.entities, a_host.cache, a_machine, a_entity);
}

// The body's own sensor flag settles it without a look at the shapes. Otherwise a single solid
// shape is enough for false, however many sensors are beside it. A null body, or one with no
// shapes collected, gives false as well.
bool isSensorOnlyBody(gmMachine* a_machine, gmTableObject* a_body) {
    if (!a_body) return false;
    if (flag(a_machine, a_body, "sensor", false)) return true;
    std::vector<ShapeRecord> records;
    collectBodyShapes(a_machine, a_body, records, true, true);
    if (records.empty()) return false;
    for (const ShapeRecord& record : records) {
        if (!record.sensor) return false;
    }
    return true;
}

int physicsFlushNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    PhysicsHost* host = PhysicsHost::of(machine);
    if (!host || globalFlag(machine, "__qb_physicsStepping")) return GM_OK;
    // stepPhysics takes the snapshot out again, finds it empty and puts the empty value back. This
    // outer guard thus keeps the real value out of the global while the events below are sent, and
    // restores it at the end.
    RestoreContactSnapshotOnExit snapshot(machine);
    StepHost step = stepHostOf(machine, *host);
    stepPhysics(step, machine, 0.01f, true);
    host->sendEntityCollideEvents(machine);
    host->sendEntitySeparateEvents(machine);
    return GM_OK;
}

int physicsSetIgnoreFramesNative(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) return GM_EXCEPTION;
    const gmVariable& value = a_thread->paramVar(0);
    if (!value.isInt() && !value.isFloat()) return GM_EXCEPTION;
    const int frames = value.isInt() ? value.getInt() : truncatedInt(value.getFloat());
    // Stored as an int because globalInt reads a float as 0. A negative number is kept and counts
    // as no frames.
    setGlobal(a_thread->getMachine(), "__qb_physicsIgnoreFrames", gmVariable::makeInt(frames));
    return GM_OK;
}

int physicsGetIgnoreFramesNative(gmThread* a_thread) {
    a_thread->pushInt(globalInt(a_thread->getMachine(), "__qb_physicsIgnoreFrames"));
    return GM_OK;
}
