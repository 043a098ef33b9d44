#include "world/entity_flush.h"

#include <initializer_list>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/machine.h"
#include "script/pin_guard.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/entity_records.h"
#include "world/world_model.h"
#include "world/world_names.h"

namespace {

using TableSet = PointerSet;

// A set from the model's pool for the length of one flush.
class SetLease {
public:
    explicit SetLease(WorldModel& a_model) : m_model(a_model), m_set(a_model.acquireSet()) {}
    ~SetLease() { m_model.releaseSet(); }
    SetLease(const SetLease&) = delete;
    SetLease& operator=(const SetLease&) = delete;
    PointerSet& operator*() { return *m_set; }

private:
    WorldModel& m_model;
    PointerSet* m_set;
};

// A list from the model's pool for the length of one walk.
class ListLease {
public:
    explicit ListLease(WorldModel& a_model) : m_model(a_model), m_list(a_model.acquireList()) {}
    ~ListLease() { m_model.releaseList(); }
    ListLease(const ListLease&) = delete;
    ListLease& operator=(const ListLease&) = delete;
    std::vector<gmTableObject*>& operator*() { return *m_list; }

private:
    WorldModel& m_model;
    std::vector<gmTableObject*>* m_list;
};

const WorldNames& namesOf(gmMachine* a_machine) {
    return worldModel(a_machine).names(a_machine);
}

gmTableObject* globalOf(gmMachine* a_machine, const gmVariable& a_name) {
    return a_machine->getGlobals()->get(a_name).getTableObject();
}

gmTableObject* madeGlobal(gmMachine* a_machine, const gmVariable& a_name) {
    if (gmTableObject* table = globalOf(a_machine, a_name)) return table;
    gmTableObject* table = a_machine->allocTableObject();
    a_machine->getGlobals()->set(a_machine, a_name, gmVariable(table));
    return table;
}

void append(gmMachine* a_machine, gmTableObject* a_list, const gmVariable& a_value) {
    a_list->set(a_machine, a_list->count(), a_value);
}

// Appends the tables to a list that never held an entry, its nodes written at once.
void appendAll(gmMachine* a_machine, gmTableObject* a_list, const std::vector<gmTableObject*>& a_tables) {
    a_list->appendTables(a_machine, a_tables.data(), static_cast<int>(a_tables.size()));
}

// A walk over many entity tables waits on memory for a few lines of each: asking for the lines of
// the tables further on lets those waits overlap. Tables kDistance ahead get their header asked
// for, tables half as far ahead (whose header has come by then) the nodes of the keys to be read.
class Lookahead {
public:
    static constexpr int kDistance = 16;
    Lookahead(std::initializer_list<gmVariable> a_keys) : m_count(0) {
        for (const gmVariable& key : a_keys) m_keys[m_count++] = key;
    }
    void header(const gmTableObject* a_table) const {
#if defined(__GNUC__)
        if (a_table) __builtin_prefetch(a_table);
#endif
    }
    void nodes(const gmTableObject* a_table) const {
        if (!a_table) return;
        for (int i = 0; i < m_count; ++i) a_table->prefetchKey(m_keys[i]);
    }
    // For a walk of a list by index, at index a_index.
    void list(const gmTableObject* a_list, int a_index) const {
        header(a_list->get(a_index + kDistance).getTableObject());
        nodes(a_list->get(a_index + kDistance / 2).getTableObject());
    }

private:
    gmVariable m_keys[3];
    int m_count;
};

bool inDeletedSet(void* a_context, gmTableObject* a_entity) {
    return static_cast<const TableSet*>(a_context)->contains(a_entity);
}

// The history of the player's touches, rebuilt from its surviving pairs.
void rebuildTouchHistory(gmMachine* a_machine, const WorldNames& a_names, const TableSet& a_deleted) {
    gmTableObject* history = globalOf(a_machine, a_names.gPlayerTouchHistory);
    if (!history) return;
    gmTableObject* rebuilt = a_machine->allocTableObject();
    ScriptPinGuard pin(a_machine, rebuilt);
    a_machine->addHostOwnedObject(rebuilt);
    for (int k = 0; k + 1 < history->count(); k += 2) {
        gmTableObject* first = history->get(k).getTableObject();
        gmTableObject* second = history->get(k + 1).getTableObject();
        if (!first || !second || a_deleted.contains(first) || a_deleted.contains(second)) continue;
        append(a_machine, rebuilt, gmVariable(first));
        append(a_machine, rebuilt, gmVariable(second));
    }
    a_machine->getGlobals()->set(a_machine, a_names.gPlayerTouchHistory, gmVariable(rebuilt));
}

// The game process's player stays in __qb_all while it lives.
void keepPlayer(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_all) {
    gmTableObject* game = gameProcessOf(a_machine, a_names);
    if (!game) return;
    gmTableObject* player = game->get(a_names.player).getTableObject();
    if (!player) return;
    gmTableObject* behavior = player->get(a_names.hostBehavior).getTableObject();
    if (!behavior) behavior = player;
    if (isEntityDeleted(a_names, behavior)) return;
    const int count = a_all->count();
    for (int i = 0; i < count; ++i) {
        if (a_all->get(i).getTableObject() == behavior) return;
    }
    append(a_machine, a_all, gmVariable(behavior));
}

// `live`, when given, holds tables known not to be deleted.
void compactEntityOrder(gmMachine* a_machine, const WorldNames& a_names, const TableSet* a_live) {
    gmTableObject* order = globalOf(a_machine, a_names.gEntityOrder);
    if (!order) return;
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* compacted = a_machine->allocTableObject();
    globals->set(a_machine, a_names.gCompactingOrder, gmVariable(compacted));
    // No script runs here: the survivors are known before the list is built.
    ListLease survivorsLease(worldModel(a_machine));
    std::vector<gmTableObject*>& survivors = *survivorsLease;
    for (int i = 0; i < order->count(); ++i) {
        gmTableObject* entity = order->get(i).getTableObject();
        if (!entity) continue;
        if ((a_live && a_live->contains(entity)) || !flagOf(entity, a_names.hostDeleted))
            survivors.push_back(entity);
    }
    appendAll(a_machine, compacted, survivors);
    globals->set(a_machine, a_names.gEntityOrder, gmVariable(compacted));
    globals->set(a_machine, a_names.gCompactingOrder, gmVariable());
}

// The registries whose tables a flush reads to find the deleted, in SteadyFlushMark's order.
const gmVariable* markedRegistry(const WorldNames& a_names, int a_registry) {
    const gmVariable* registries[SteadyFlushMark::registryCount] = {
        &a_names.gAll, &a_names.gEntityOrder, &a_names.gEntitiesByUID, &a_names.gEntitiesByObjectID};
    return registries[a_registry];
}

// Whether an entity counts as deleted, and which tables are its behaviour and its entity, is read
// from these members alone.
bool countDeletionMembers(gmMachine* a_machine, const WorldNames& a_names) {
    bool counted = true;
    for (const gmVariable* key : {&a_names.hostDeleted, &a_names.hostDelete, &a_names.entity,
                                  &a_names.hostBehavior, &a_names.behavior}) {
        counted = a_machine->countKeyChanges(*key) && counted;
    }
    return counted;
}

// Called when a flush has destroyed nothing: no script ran, and every table of every registry was
// found alive.
void markSteady(gmMachine* a_machine, const WorldNames& a_names, SteadyFlushMark& a_mark) {
    a_mark.valid = countDeletionMembers(a_machine, a_names);
    for (int registry = 0; registry < SteadyFlushMark::registryCount; ++registry) {
        gmTableObject* table = globalOf(a_machine, *markedRegistry(a_names, registry));
        a_mark.tables[registry] = table;
        a_mark.stamps[registry] = table ? table->changeStamp() : 0;
    }
    a_mark.keyChanges = a_machine->countedKeyChanges();
}

// Nothing is pending, no registry table was replaced or written, and no table anywhere changed a
// member that decides deletion: the flush would find what the marked one found.
bool nothingChangedSince(gmMachine* a_machine, const WorldNames& a_names, const SteadyFlushMark& a_mark) {
    if (!a_mark.valid || a_mark.keyChanges != a_machine->countedKeyChanges()) return false;
    if (globalOf(a_machine, a_names.gPendingObjectIDs)) return false;
    for (int registry = 0; registry < SteadyFlushMark::registryCount; ++registry) {
        gmTableObject* table = globalOf(a_machine, *markedRegistry(a_names, registry));
        if (table != a_mark.tables[registry]) return false;
        if (table && table->changeStamp() != a_mark.stamps[registry]) return false;
    }
    return true;
}

// The entries of a list that holds only live tables at 0 .. count - 1, appended to a fresh list.
void copyLiveList(gmMachine* a_machine, const gmTableObject* a_from, gmTableObject* a_to) {
    ListLease entriesLease(worldModel(a_machine));
    std::vector<gmTableObject*>& entries = *entriesLease;
    const int count = a_from->count();
    entries.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) entries[static_cast<std::size_t>(i)] = a_from->get(i).getTableObject();
    appendAll(a_machine, a_to, entries);
}

// The flush of an unchanged world: the same globals written in the same order as the full flush
// (so the globals table ends up node for node the same), the two lists built fresh from the old
// ones, and no entity read. The deletion snapshot is never seen by a script here: it stays empty.
void flushUnchanged(gmMachine* a_machine, const WorldNames& a_names) {
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* old = globalOf(a_machine, a_names.gAll);
    gmTableObject* remaining = a_machine->allocTableObject();
    globals->set(a_machine, a_names.gFlushRemaining, gmVariable(remaining));
    globals->set(a_machine, a_names.gDeletionSnapshot, gmVariable(a_machine->allocTableObject()));
    if (old) copyLiveList(a_machine, old, remaining);
    globals->set(a_machine, a_names.gAll, gmVariable(remaining));
    globals->set(a_machine, a_names.gFlushRemaining, gmVariable());
    globals->set(a_machine, a_names.gGameProcessLinks, gmVariable());
    keepPlayer(a_machine, a_names, remaining);
    if (gmTableObject* order = globalOf(a_machine, a_names.gEntityOrder)) {
        gmTableObject* compacted = a_machine->allocTableObject();
        globals->set(a_machine, a_names.gCompactingOrder, gmVariable(compacted));
        copyLiveList(a_machine, order, compacted);
        globals->set(a_machine, a_names.gEntityOrder, gmVariable(compacted));
        globals->set(a_machine, a_names.gCompactingOrder, gmVariable());
    }
    globals->set(a_machine, a_names.gDeletionSnapshot, gmVariable());
}

}  // namespace

void flushEntities(gmMachine* a_machine) {
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* globals = a_machine->getGlobals();
    globals->set(a_machine, names.gManagerDirty, gmVariable::makeInt(0));
    SteadyFlushMark& mark = worldModel(a_machine).steadyFlushMark();
    if (nothingChangedSince(a_machine, names, mark)) {
        flushUnchanged(a_machine, names);
        markSteady(a_machine, names, mark);
        return;
    }
    // Destructors may flush again: only this flush's own outcome is left marked.
    mark.valid = false;
    commitPendingEntities(a_machine);

    const gmVariable old = globals->get(names.gAll);
    gmTableObject* remaining = a_machine->allocTableObject();
    globals->set(a_machine, names.gFlushRemaining, gmVariable(remaining));
    gmTableObject* snapshot = buildDeletionSnapshot(a_machine);
    gmTableObject* record = a_machine->allocTableObject();
    record->set(a_machine, names.all, old);
    record->set(a_machine, names.remaining, gmVariable(remaining));
    record->set(a_machine, names.snapshot, gmVariable(snapshot));
    a_machine->addHostOwnedObject(record);
    ScriptPinGuard releaseRecord(a_machine, record);

    SetLease deletedLease(worldModel(a_machine));
    TableSet& deleted = *deletedLease;
    // Until the first destructor runs no script has run, so an entry found live stays live: the
    // later walks take it from this set instead of reading its flags again.
    SetLease liveLease(worldModel(a_machine));
    TableSet& live = *liveLease;
    auto knownLive = [&](gmTableObject* a_table) { return deleted.empty() && live.contains(a_table); };
    // Destructors may append to the old list while it is walked: the count is read every time.
    if (gmTableObject* all = old.getTableObject()) {
        // Up to the first deleted entry no destructor runs, so the entries kept so far are known
        // before R holds any of them.
        ListLease keptLease(worldModel(a_machine));
        std::vector<gmTableObject*>& kept = *keptLease;
        const Lookahead lookahead{names.hostDeleted, names.hostDelete, names.entity};
        int i = 0;
        for (; i < all->count(); ++i) {
            lookahead.list(all, i);
            gmTableObject* entry = all->get(i).getTableObject();
            if (!entry) continue;
            if (isEntityDeleted(names, entry)) break;
            live.insert(entry);
            kept.push_back(entry);
        }
        appendAll(a_machine, remaining, kept);
        for (; i < all->count(); ++i) {
            gmTableObject* entry = all->get(i).getTableObject();
            if (!entry) continue;
            if (isEntityDeleted(names, entry)) {
                if (deleted.insert(entry)) callEntityDestructor(a_machine, entry);
            } else {
                if (deleted.empty()) live.insert(entry);
                append(a_machine, remaining, gmVariable(entry));
            }
        }
    }
    for (int i = 0; i < snapshot->count(); ++i) {
        gmTableObject* entry = snapshot->get(i).getTableObject();
        if (entry && !knownLive(entry) && isEntityDeleted(names, entry) && deleted.insert(entry))
            callEntityDestructor(a_machine, entry);
    }

    PhysicsHostService& physics = *hostContext(a_machine).services().physicsHost;
    if (!deleted.empty()) {
        physics.forgetPlayerTouches(inDeletedSet, &deleted);
        rebuildTouchHistory(a_machine, names, deleted);
    }

    globals->set(a_machine, names.gAll, gmVariable(remaining));
    globals->set(a_machine, names.gFlushRemaining, gmVariable());
    globals->set(a_machine, names.gGameProcessLinks, gmVariable());
    keepPlayer(a_machine, names, remaining);
    compactEntityOrder(a_machine, names, deleted.empty() ? &live : nullptr);
    globals->set(a_machine, names.gDeletionSnapshot, gmVariable());
    if (deleted.empty()) {
        markSteady(a_machine, names, mark);
    } else {
        mark.valid = false;
    }
}

void commitPendingEntities(gmMachine* a_machine) {
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* pendingIDs = globalOf(a_machine, names.gPendingObjectIDs);
    if (!pendingIDs) return;
    gmTableObject* byID = madeGlobal(a_machine, names.gEntitiesByObjectID);
    int cursor = -2;
    while (gmTableNode* node = pendingIDs->nextNode(&cursor))
        byID->set(a_machine, node->m_key, node->m_value);
    if (gmTableObject* queue = globalOf(a_machine, names.gPendingQueue)) {
        gmTableObject* order = madeGlobal(a_machine, names.gEntityOrder);
        for (int i = 0; i < queue->count(); ++i) append(a_machine, order, queue->get(i));
    }
    gmTableObject* globals = a_machine->getGlobals();
    globals->set(a_machine, names.gPendingObjectIDs, gmVariable());
    globals->set(a_machine, names.gPendingQueue, gmVariable());
}

gmTableObject* buildDeletionSnapshot(gmMachine* a_machine) {
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* snapshot = a_machine->allocTableObject();
    a_machine->getGlobals()->set(a_machine, names.gDeletionSnapshot, gmVariable(snapshot));
    SetLease metLease(worldModel(a_machine));
    TableSet& met = *metLease;
    // Tables found to be their own behaviour: met already, so a registry listing one again (a bare
    // entity sits in __qb_all and the id registry alike) costs no member reads.
    SetLease ownLease(worldModel(a_machine));
    TableSet& ownBehaviour = *ownLease;
    // No script runs during the walk: the snapshot's entries are known before it holds any.
    ListLease entriesLease(worldModel(a_machine));
    std::vector<gmTableObject*>& entries = *entriesLease;
    const Lookahead lookahead{names.hostBehavior};
    for (const gmVariable* registry :
         {&names.gAll, &names.gEntitiesByUID, &names.gEntitiesByObjectID, &names.gPendingObjectIDs}) {
        gmTableObject* table = globalOf(a_machine, *registry);
        if (!table) continue;
        int cursor = -2;
        // Two cursors ahead of the walk, for the lookahead's two steps.
        int headerCursor = -2, nodesCursor = -2;
        for (int i = 0; i < Lookahead::kDistance; ++i) {
            if (gmTableNode* ahead = table->nextNode(&headerCursor))
                lookahead.header(ahead->m_value.getTableObject());
            if (i < Lookahead::kDistance / 2) table->nextNode(&nodesCursor);
        }
        while (gmTableNode* node = table->nextNode(&cursor)) {
            if (gmTableNode* ahead = table->nextNode(&headerCursor))
                lookahead.header(ahead->m_value.getTableObject());
            if (gmTableNode* ahead = table->nextNode(&nodesCursor))
                lookahead.nodes(ahead->m_value.getTableObject());
            gmTableObject* value = node->m_value.getTableObject();
            if (value && ownBehaviour.contains(value)) continue;
            gmTableObject* behavior = behaviorTableOf(names, value);
            if (behavior && behavior == value) ownBehaviour.insert(value);
            if (behavior && met.insert(behavior)) entries.push_back(behavior);
        }
    }
    appendAll(a_machine, snapshot, entries);
    return snapshot;
}

void callEntityDestructor(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return;
    const WorldNames& names = namesOf(a_machine);
    ScriptScopePin pin(a_machine, a_table);
    unregisterEntity(a_machine, a_table);
    if (!flagOf(a_table, names.hostDestructorCalled)) {
        setFlag(a_machine, a_table, names.hostDestructorCalled, true);
        const int status = callScriptMethod(a_machine, gmVariable(a_table), names.destructor, nullptr, 0);
        if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(a_machine);
    }
    if (gmTableObject* physicsData = a_table->get(names.physicsData).getTableObject())
        hostContext(a_machine).services().physicsHost->retireBodies(a_machine, physicsData, -1);
}

void unregisterEntity(gmMachine* a_machine, gmTableObject* a_table) {
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* entity = entityOf(names, a_table);
    if (!entity) return;
    for (gmTableObject* table : {entity, a_table}) {
        setFlag(a_machine, table, names.hostDeleted, true);
        setFlag(a_machine, table, names.hostEnabled, false);
    }
    const gmVariable id = entity->get(names.hostObjectID);
    if (id.isInt()) {
        for (const gmVariable* registry : {&names.gEntitiesByObjectID, &names.gPendingObjectIDs}) {
            if (gmTableObject* table = globalOf(a_machine, *registry))
                table->set(a_machine, id, gmVariable());
        }
    }
    gmTableObject* byUID = globalOf(a_machine, names.gEntitiesByUID);
    if (!byUID) return;
    std::vector<gmVariable> keys;
    int cursor = -2;
    while (gmTableNode* node = byUID->nextNode(&cursor)) {
        if (node->m_value.getTableObject() == entity) keys.push_back(node->m_key);
    }
    const gmVariable uid = entity->get(names.hostUID);
    if (uid.isInt() && uid.getInt() != -1) keys.push_back(uid);
    for (const gmVariable& key : keys) byUID->set(a_machine, key, gmVariable());
}

int entityManagerFlushNative(gmThread* a_thread) {
    flushEntities(a_thread->getMachine());
    return GM_OK;
}
