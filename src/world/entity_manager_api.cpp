// EntityManager: counting, finding, listing, picking and deleting entities over the registries,
// the type-id globals and the per-type performance costs. The library keeps no state of its own.
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/host_iterators.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/entity_flush.h"
#include "world/entity_lookup.h"
#include "world/entity_records.h"
#include "world/random.h"
#include "world/world_model.h"
#include "world/world_natives.h"
#include "world/world_state.h"

namespace {

// Only reported to scripts by getEntityPerfMaxCost; setEntityPerfCost stores costs without
// comparing them with it.
constexpr int kEntityPerfMaxCost = 100;

const WorldNames& namesOf(gmMachine* a_machine) {
    return worldModel(a_machine).names(a_machine);
}

// Reads without creating: null when the global holds no table. deleteAllEntities sets several
// registries to null, so callers must test the result and treat null as an empty list.
gmTableObject* globalOf(gmMachine* a_machine, const gmVariable& a_name) {
    return a_machine->getGlobals()->get(a_name).getTableObject();
}

// An int, or a float by the guarded truncation; `otherwise` for another type.
int idArgument(const gmVariable& a_value, int a_otherwise) {
    if (a_value.isInt()) return a_value.getInt();
    if (a_value.isFloat()) return guardedTruncate(a_value.getFloat());
    return a_otherwise;
}

// A type filter from a string, or an int id of the intern table. False for an invalid id.
struct TypeFilter {
    // Stays false when the argument was neither a string nor an int, which means no filter. It can
    // be true with an empty name, and the callers differ in how they take that case.
    bool given = false;
    std::string name;
};
// Only an int that was never interned gives false. Null, a float or a table gives true with
// `given` still false, so a caller that wants to refuse those types has to check before calling.
bool typeFilterOf(gmMachine* a_machine, const gmVariable& a_value, TypeFilter* a_filter) {
    if (a_value.isString()) {
        a_filter->given = true;
        a_filter->name = a_value.getCString();
        return true;
    }
    if (!a_value.isInt()) return true;
    const std::string* name = worldModel(a_machine).internedName(a_value.getInt());
    if (!name) return false;
    a_filter->given = true;
    a_filter->name = *name;
    return true;
}

// Leaves the new iterator on the thread's stack as the script's return value, so a caller fills in
// the host fields and returns GM_OK without pushing again. It is pushed before the methods are
// registered, so the stack already holds it during those allocations.
gmTableObject* newEntityIterator(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* iterator = machine->allocTableObject();
    a_thread->pushTable(iterator);
    registerNativeMethod(machine, iterator, "isValid", iteratorIsValid);
    registerNativeMethod(machine, iterator, "goToNext", iteratorGoToNext);
    registerNativeMethod(machine, iterator, "reset", iteratorReset);
    registerNativeMethod(machine, iterator, "get", iteratorGet);
    return iterator;
}

void setInt(gmMachine* a_machine, gmTableObject* a_table, const gmVariable& a_name, int a_value) {
    a_table->set(a_machine, a_name, gmVariable::makeInt(a_value));
}

// Answers an iterator over the live order registry, not a copy: the table gets a flag, an optional
// type filter and a start index. The first match is searched here, so the iterator already stands
// on a matching entry when the script gets it.
int getAllEntities(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    TypeFilter filter;
    // An unknown type id gives an empty iterator rather than an exception, so a script's loop
    // simply runs zero times.
    if (!typeFilterOf(machine, a_thread->paramVar(0), &filter)) {
        pushEmptyHostIterator(a_thread);
        return GM_OK;
    }
    // An empty type name counts as no filter, so the iterator starts at index 0 and carries no
    // filter field.
    const bool filtered = filter.given && !filter.name.empty();
    gmTableObject* order = globalOf(machine, names.gEntityOrder);
    int first = 0;
    if (filtered && order) {
        const int count = order->count();
        // The count is the past-the-end index and stays when nothing matches: with 5 entries and
        // no match the iterator starts at 5. Entries that are not tables are skipped.
        first = count;
        for (int i = 0; i < count; ++i) {
            gmTableObject* entry = order->get(i).getTableObject();
            if (entry && entityIsOfType(machine, names, behaviorTableOf(names, entry), filter.name.c_str())) {
                first = i;
                break;
            }
        }
    }
    gmTableObject* iterator = newEntityIterator(a_thread);
    setInt(machine, iterator, names.hostEntityOrder, 1);
    if (filtered)
        iterator->set(machine, names.hostFilter, gmVariable(machine->allocStringObject(filter.name.c_str())));
    setInt(machine, iterator, names.hostIdx, first);
    return GM_OK;
}

// Stores the cost of the first instance of a type and of each additional one. A wrong number of
// arguments is ignored silently, while a wrong type is logged and raises an exception, so the
// checks all come before the cost table is touched.
int setEntityPerfCost(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count < 2 || count > 3) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    if (!a_thread->param(0).isString()) {
        gmLogOf(a_thread).logEntry("expecting param %d as string", 0);
        return GM_EXCEPTION;
    }
    for (int i = 1; i < count; ++i) {
        if (!a_thread->param(i).isInt()) {
            gmLogOf(a_thread).logEntry("expecting param %d as int", i);
            return GM_EXCEPTION;
        }
    }
    const int first = a_thread->param(1).getInt();
    // A missing or zero third argument means the same cost as the first: (name, 10) and (name, 10,
    // 0) both store 10 and 10, while (name, 10, 4) stores 10 and 4. An additional cost of zero
    // therefore needs a first cost of zero.
    const int additional =
        count == 3 && a_thread->param(2).getInt() != 0 ? a_thread->param(2).getInt() : first;
    gmTableObject* costs = globalTable(machine, "__qb_entityPerfCosts");
    gmTableObject* entry = machine->allocTableObject();
    // Replaces the whole entry of the type. It is linked into the cost table before its fields are
    // set, so it is reachable during the later calls.
    costs->set(machine, a_thread->param(0), gmVariable(entry));
    entry->setByString(machine, "first", gmVariable::makeInt(first));
    entry->setByString(machine, "additional", gmVariable::makeInt(additional));
    // Comes after both fields are stored, so the flush runs with the new costs in place.
    flushEntities(machine);
    return GM_OK;
}

// Answers a fresh table, so a script that changes it does not change the stored costs. A type
// without an entry, or a field that is not an int, reads as 0.
int getEntityPerfCost(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) {
        gmLogOf(a_thread).logEntry("expecting %d param(s)", 1);
        return GM_EXCEPTION;
    }
    if (!a_thread->param(0).isString()) {
        gmLogOf(a_thread).logEntry("expecting param %d as string", 0);
        return GM_EXCEPTION;
    }
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* result = machine->allocTableObject();
    a_thread->pushTable(result);
    int first = 0, additional = 0;
    gmTableObject* costs =
        machine->getGlobals()->getByString(machine, "__qb_entityPerfCosts").getTableObject();
    if (gmTableObject* entry = costs ? costs->get(a_thread->param(0)).getTableObject() : nullptr) {
        const gmVariable f = entry->getByString(machine, "first"),
                         a = entry->getByString(machine, "additional");
        first = f.isInt() ? f.getInt() : 0;
        additional = a.isInt() ? a.getInt() : 0;
    }
    // "cost" and "firstInstCost" carry the same number; only "additionalInstCost" can differ.
    result->setByString(machine, "cost", gmVariable::makeInt(first));
    result->setByString(machine, "firstInstCost", gmVariable::makeInt(first));
    result->setByString(machine, "additionalInstCost", gmVariable::makeInt(additional));
    return GM_OK;
}

int getEntityPerfMaxCost(gmThread* a_thread) {
    a_thread->pushInt(kEntityPerfMaxCost);
    return GM_OK;
}

// Passes true for includePending, so an entity that createEntity has queued but no flush has taken
// over can be found. Without an argument the id is -1; a non-number, or an id that finds nothing,
// leaves the stack empty and the script sees null.
int getEntity(gmThread* a_thread) {
    const gmVariable id = a_thread->getNumParams() < 1 ? gmVariable::makeInt(-1) : a_thread->param(0);
    if (!id.isNumber()) return GM_OK;
    if (gmTableObject* found = findEntityByObjectID(a_thread->getMachine(), idArgument(id, -1), true))
        a_thread->pushTable(found);
    return GM_OK;
}

int getEntityFromUID(gmThread* a_thread) {
    if (gmTableObject* found = findEntityByUID(a_thread->getMachine(), idArgument(a_thread->paramVar(0), -1)))
        a_thread->pushTable(found);
    return GM_OK;
}

// Passes false for includePending, so getEntity can return an entity for an id that is reported as
// 0 here while the entity is still pending.
int isEntityIDValid(gmThread* a_thread) {
    const int id = idArgument(a_thread->paramVar(0), -1);
    a_thread->pushInt(findEntityByObjectID(a_thread->getMachine(), id, false) ? 1 : 0);
    return GM_OK;
}

// Collects the behaviour tables of the matching entries and picks one with equal weight per entry.
// A wrong argument count or type raises an exception; an unknown id, an empty name or no match
// pushes nothing.
int getRandomEntity(gmThread* a_thread) {
    if (a_thread->getNumParams() != 1) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    const gmVariable type = a_thread->param(0);
    if (!type.isString() && !type.isInt()) return GM_EXCEPTION;
    TypeFilter filter;
    if (!typeFilterOf(machine, type, &filter) || filter.name.empty()) return GM_OK;
    const WorldNames& names = namesOf(machine);
    std::vector<gmTableObject*> matches;
    if (gmTableObject* order = globalOf(machine, names.gEntityOrder)) {
        for (int i = 0; i < order->count(); ++i) {
            gmTableObject* entry = order->get(i).getTableObject();
            if (!entry) continue;
            gmTableObject* behavior = behaviorTableOf(names, entry);
            if (entityIsOfType(machine, names, behavior, filter.name.c_str())) matches.push_back(behavior);
        }
    }
    // Leaves before the draw, so a call without matches takes nothing from the game generator and
    // does not shift its later numbers.
    if (matches.empty()) return GM_OK;
    const int n = static_cast<int>(matches.size());
    // Both bounds are inclusive, hence n - 1: with 3 matches the index lies in 0 to 2.
    const int k = randomIntInRange(hostContext(machine).world().gameSystemGenerator, 0, n - 1);
    if (k >= 0 && k < n) a_thread->pushTable(matches[static_cast<size_t>(k)]);
    return GM_OK;
}

// The guarded truncation of u * n, u a unit draw of the game generator.
int randomPick(gmMachine* a_machine, int a_count) {
    // With u = 0.5 and a count of 3 the product is 1.5 and the pick is 1. A draw of exactly 1
    // would give the count itself, one past the last index, so callers check the range before they
    // index.
    const float u = unitDraw(hostContext(a_machine).world().gameSystemGenerator);
    return guardedTruncate(u * static_cast<float>(a_count));
}

int getRandomPlayer(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    std::vector<gmTableObject*> players;
    collectPlayers(machine, players);
    if (players.empty()) return GM_OK;
    const int n = static_cast<int>(players.size());
    const int k = randomPick(machine, n);
    if (k >= 0 && k < n) a_thread->pushTable(players[static_cast<size_t>(k)]);
    return GM_OK;
}

// Works like getAllEntities, with the players-only flag in place of a type filter. Pending
// entities are not looked at, because the scan reads the order registry alone.
int getAllPlayerEntities(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    gmTableObject* iterator = newEntityIterator(a_thread);
    setInt(machine, iterator, names.hostEntityOrder, 1);
    setInt(machine, iterator, names.hostPlayersOnly, 1);
    // A provisional index; the scan below replaces it with that of the first player, with the
    // count when there is none, or with 0 when there is no order table.
    setInt(machine, iterator, names.hostIdx, -1);
    int first = 0;
    if (gmTableObject* order = globalOf(machine, names.gEntityOrder)) {
        const int count = order->count();
        first = count;
        for (int i = 0; i < count; ++i) {
            gmTableObject* entry = order->get(i).getTableObject();
            if (entry && entityIsPlayer(names, behaviorTableOf(names, entry))) {
                first = i;
                break;
            }
        }
    }
    setInt(machine, iterator, names.hostIdx, first);
    return GM_OK;
}

// Hands out a snapshot in shuffled order: the iterator walks its own item list instead of the
// order registry, so players created later do not appear in it.
int getAllPlayerEntitiesRandomly(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    std::vector<gmTableObject*> players;
    collectPlayers(machine, players);
    gmTableObject* iterator = newEntityIterator(a_thread);
    gmTableObject* items = machine->allocTableObject();
    iterator->set(machine, names.hostItems, gmVariable(items));
    // Draws without replacement, one draw per player. With A, B, C and u = 0.5 each time, the
    // picks are index 1 (B), index 1 of A, C (C), then index 0 (A). Erasing the pick is what keeps
    // a player from appearing twice and ends the loop.
    while (!players.empty()) {
        const int n = static_cast<int>(players.size());
        const int k = randomPick(machine, n);
        if (k < 0 || k >= n) return GM_EXCEPTION;
        items->set(machine, items->count(), gmVariable(players[static_cast<size_t>(k)]));
        players.erase(players.begin() + k);
    }
    setInt(machine, iterator, names.hostIdx, 0);
    return GM_OK;
}

// A non-number counts as 0. The index is not checked here, so callers first make sure that four
// arguments were passed.
float numberArgument(gmThread* a_thread, int a_index) {
    const gmVariable& value = a_thread->param(a_index);
    return value.isNumber() ? value.getFloatOrInt() : 0.0f;
}

// Takes a centre and half extents: (10, 20, 3, 4) asks for the rectangle from (7, 16) to (13, 24).
// A negative half extent inverts the rectangle, which gives an empty iterator.
int getEntitiesNear(gmThread* a_thread) {
    if (a_thread->getNumParams() < 4) return GM_EXCEPTION;
    const float x = numberArgument(a_thread, 0), y = numberArgument(a_thread, 1);
    const float hw = numberArgument(a_thread, 2), hh = numberArgument(a_thread, 3);
    newEntityRectIterator(a_thread, x - hw, y - hh, x + hw, y + hh);
    return GM_OK;
}

// Takes the two corners as they are, in the order x0, y0, x1, y1; swapped corners are not sorted
// and give an empty iterator.
int getEntitiesRoughlyWithin(gmThread* a_thread) {
    if (a_thread->getNumParams() < 4) return GM_EXCEPTION;
    newEntityRectIterator(a_thread, numberArgument(a_thread, 0), numberArgument(a_thread, 1),
                          numberArgument(a_thread, 2), numberArgument(a_thread, 3));
    return GM_OK;
}

// Counts the order registry and the pending queue together, so an entity counts as soon as
// createEntity has queued it. 3 ordered and 2 pending entries give 5.
int getNumEntities(gmThread* a_thread) {
    if (a_thread->getNumParams() > 1) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    const gmVariable type = a_thread->paramVar(0);
    // typeFilterOf would take a float or a table as no filter and the call would count everything,
    // so those types are refused first.
    if (!type.isNull() && !type.isString() && !type.isInt()) return GM_EXCEPTION;
    TypeFilter filter;
    if (!typeFilterOf(machine, type, &filter)) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    const WorldNames& names = namesOf(machine);
    int counted = 0;
    for (const gmVariable* list : {&names.gEntityOrder, &names.gPendingQueue}) {
        gmTableObject* table = globalOf(machine, *list);
        if (!table) continue;
        const int count = table->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* entry = table->get(i).getTableObject();
            if (!entry) continue;
            if (!filter.given) {
                ++counted;
                continue;
            }
            // Compares the entry's own type string exactly. An empty filter name is still a filter
            // here and matches only entries whose type string is empty, whereas getAllEntities
            // lists everything for it.
            const gmVariable entType = entry->get(names.hostEntType);
            if (entType.isString() && filter.name == entType.getCString()) ++counted;
        }
    }
    a_thread->pushInt(counted);
    return GM_OK;
}

int getNumPlayers(gmThread* a_thread) {
    std::vector<gmTableObject*> players;
    collectPlayers(a_thread->getMachine(), players);
    a_thread->pushInt(static_cast<int>(players.size()));
    return GM_OK;
}

// Runs the destructors from a snapshot first, while the registries still exist for the scripts
// they call, and only then drops the registries. Resetting them earlier would leave a destructor's
// lookups with nothing to find.
int deleteAllEntities(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    gmTableObject* snapshot = buildDeletionSnapshot(machine);
    // Destructors run script code that may allocate, so the host holds the snapshot until the
    // matching removeHostOwnedObject. There must be no return between the two calls.
    machine->addHostOwnedObject(snapshot);
    for (int i = 0; i < snapshot->count(); ++i)
        callEntityDestructor(machine, snapshot->get(i).getTableObject());
    hostContext(machine).services().physicsHost->clearPlayerTouches();
    gmTableObject* globals = machine->getGlobals();
    globals->set(machine, names.gPlayerTouchHistory, gmVariable());
    // The list of all behaviours becomes an empty table, while the registries below become null,
    // which the lookups here read as empty and createEntity replaces with new tables.
    globals->set(machine, names.gAll, gmVariable(machine->allocTableObject()));
    for (const gmVariable* name : {&names.gEntitiesByUID, &names.gEntitiesByObjectID,
                                   &names.gPendingObjectIDs, &names.gPendingQueue, &names.gEntityOrder})
        globals->set(machine, *name, gmVariable());
    // The pending queue is gone, so no work is left for the dirty flag to announce.
    globals->set(machine, names.gManagerDirty, gmVariable::makeInt(0));
    globals->setByString(machine, "__qb_shapesByID", gmVariable());
    globals->set(machine, names.gGameProcessLinks, gmVariable());
    globals->set(machine, names.gDeletionSnapshot, gmVariable());
    machine->removeHostOwnedObject(snapshot);
    return GM_OK;
}

// Interns the name, so asking for a type that has no entity yet still gives an id that
// typeFilterOf accepts. A non-string is interned as the empty name.
int entityGetType(gmThread* a_thread) {
    const gmVariable name = a_thread->paramVar(0);
    a_thread->pushInt(
        worldModel(a_thread->getMachine()).internName(name.isString() ? name.getCString() : ""));
    return GM_OK;
}

// The reverse of entityGetType: an id it returned gives the name back. An unknown id or a
// non-number gives an empty string, not null.
int entityGetTypeName(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const gmVariable id = a_thread->paramVar(0);
    const std::string* name = id.isNumber() ? worldModel(machine).internedName(idArgument(id, 0)) : nullptr;
    a_thread->pushString(machine->allocStringObject(name ? name->c_str() : ""));
    return GM_OK;
}

}  // namespace

// Null for EntityNative values that are not listed, such as those of the Entity method set.
gmNativeFunction entityManagerNative(EntityNative a_which) {
    switch (a_which) {
        case EntityNative::emGetAllEntities:
            return getAllEntities;
        case EntityNative::emSetEntityPerfCost:
            return setEntityPerfCost;
        case EntityNative::emGetEntityPerfCost:
            return getEntityPerfCost;
        case EntityNative::emGetEntityPerfMaxCost:
            return getEntityPerfMaxCost;
        case EntityNative::emGetEntity:
            return getEntity;
        case EntityNative::emGetEntityFromUID:
            return getEntityFromUID;
        case EntityNative::emIsEntityIDValid:
            return isEntityIDValid;
        case EntityNative::emGetRandomEntity:
            return getRandomEntity;
        case EntityNative::emGetRandomPlayer:
            return getRandomPlayer;
        case EntityNative::emGetAllPlayerEntities:
            return getAllPlayerEntities;
        case EntityNative::emGetAllPlayerEntitiesRandomly:
            return getAllPlayerEntitiesRandomly;
        case EntityNative::emGetEntitiesNear:
            return getEntitiesNear;
        case EntityNative::emGetEntitiesRoughlyWithin:
            return getEntitiesRoughlyWithin;
        case EntityNative::emGetNumEntities:
            return getNumEntities;
        case EntityNative::emGetNumPlayers:
            return getNumPlayers;
        case EntityNative::emDeleteAllEntities:
            return deleteAllEntities;
        case EntityNative::entityGetType:
            return entityGetType;
        case EntityNative::entityGetTypeName:
            return entityGetTypeName;
        default:
            return nullptr;
    }
}
