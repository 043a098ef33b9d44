/*
 * Finds entities by id, UID, player status or rectangle, and caches the facts that per-entity
 * passes need, so that an unchanged entity costs stamp comparisons instead of member reads. The
 * lookups read registries held in script globals and hand back behaviour tables. A cached record
 * covers four tables: the entry, its behaviour, its entity, and its entity or process; it holds
 * while the change stamps of all four do. EntityFrameCache::build also picks the record that
 * lastFor and noteWatchedWrite work on, so it has to run for an entry before they can help. The
 * remaining functions call script contact handlers and reorder one pack's animations.
 */
#include "world/entity_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/host_iterators.h"
#include "app/script/logging.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/entity_records.h"
#include "world/world_model.h"
#include "world/world_names.h"

namespace {

const WorldNames& namesOf(gmMachine* a_machine) {
    return worldModel(a_machine).names(a_machine);
}

gmTableObject* globalOf(gmMachine* a_machine, const gmVariable& a_name) {
    return a_machine->getGlobals()->get(a_name).getTableObject();
}

// Case-sensitive substring test. A null text contains nothing, so callers may pass a string member
// that was not set.
bool textContains(const gmStringObject* a_text, const char* a_part) {
    return a_text && std::strstr(a_text->getString(), a_part) != nullptr;
}

// A missing table gets stamp 0, so a record that stored null for a table still compares equal
// while that table stays missing.
std::uint64_t stampOf(const gmTableObject* a_table) {
    return a_table ? a_table->changeStamp() : 0;
}

// Accepts an integer as well as a float. A null table, a missing member or one of another type
// gives the default.
float numberOf(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    const gmVariable value = a_table ? a_table->getByString(a_machine, a_name) : gmVariable();
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// Starts inverted, with min at +infinity and max at -infinity, so the first point taken sets all
// four sides. Since take moves both axes together, looking at x alone is enough for empty.
struct Bounds {
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    bool empty() const { return minX > maxX; }
    void take(float a_x, float a_y) {
        minX = std::min(minX, a_x);
        maxX = std::max(maxX, a_x);
        minY = std::min(minY, a_y);
        maxY = std::max(maxY, a_y);
    }
};

// The axis-aligned box around one shape in the coordinates the physics host reports. It stays
// empty when the host gives no point, and the caller must test for that before comparing.
Bounds shapeBounds(gmMachine* a_machine, PhysicsHostService& a_physics, gmTableObject* a_body,
                   gmTableObject* a_shape) {
    Bounds bounds;
    float x, y;
    if (a_physics.shapeOutlinePoints(a_machine, a_body, a_shape, 0, true, &x, &y) &&
        !a_shape->getByString(a_machine, "poly").isTable() && !hostFlag(a_machine, a_shape, "box", false)) {
        // A shape with neither a poly table nor the box flag is taken as a circle around the point
        // just fetched. At x = 10, y = 5 with r = 2 the box runs from 8 to 12 and from 3 to 7;
        // without r it shrinks to the point itself.
        const float r = numberOf(a_machine, a_shape, "r", 0.0f);
        bounds.take(x - r, y - r);
        bounds.take(x + r, y + r);
        return bounds;
    }
    // Other shapes are walked vertex by vertex until the host refuses an index, so the number of
    // vertices need not be known here.
    for (int v = 0; a_physics.shapeOutlinePoints(a_machine, a_body, a_shape, v, false, &x, &y); ++v)
        bounds.take(x, y);
    return bounds;
}

// Whether any live shape of the behaviour's bodies comes within 0.1 of the rectangle.
bool touchesRect(gmMachine* a_machine, PhysicsHostService& a_physics, gmTableObject* a_behavior, float a_x0,
                 float a_y0, float a_x1, float a_y1) {
    // The test is against each shape's bounding box, so a rectangle near the empty corner of a
    // slanted shape counts as touching.
    gmTableObject* physicsData = a_behavior->getByString(a_machine, "PhysicsData").getTableObject();
    if (!physicsData) return false;
    gmTableObject* bodies = a_physics.physicsDataBodies(a_machine, physicsData);
    if (!bodies) return false;
    for (int b = 0; b < bodies->count(); ++b) {
        gmTableObject* body = bodies->get(b).getTableObject();
        if (!body || hostFlag(a_machine, body, "_hostRetired", false)) continue;
        gmTableObject* shapes = body->getByString(a_machine, "_hostShapes").getTableObject();
        if (!shapes) continue;
        // Shapes are read from index 0 up to the first entry that is not a table, so a gap in the
        // list ends the walk. The list of bodies is walked by count instead, and gaps in it are
        // skipped.
        for (int k = 0; gmTableObject* shape = shapes->get(k).getTableObject(); ++k) {
            const Bounds bounds = shapeBounds(a_machine, a_physics, body, shape);
            if (bounds.empty()) continue;
            // Intervals must overlap on both axes, each side of the shape widened by 0.1. A shape
            // ending at x = 5 is still touched by a rectangle starting at 5.05, but not by one
            // starting at 5.2.
            if (a_x1 >= bounds.minX - 0.1f && a_x0 <= bounds.maxX + 0.1f && a_y1 >= bounds.minY - 0.1f &&
                a_y0 <= bounds.maxY + 0.1f)
                return true;
        }
    }
    return false;
}

// behaviorTableOf, entityOf and entityOrProcessOf of the table, resolving the behaviour once.
void trackedTables(const WorldNames& a_names, gmTableObject* a_table, gmTableObject** a_behaviour,
                   gmTableObject** a_entity, gmTableObject** a_entityOrProcess) {
    // The table must not be null, and its behaviour is followed without a test; callers check the
    // table first.
    gmTableObject* behaviour = behaviorTableOf(a_names, a_table);
    gmTableObject* entity = behaviour->get(a_names.entity).getTableObject();
    *a_behaviour = behaviour;
    *a_entity = entity ? entity : behaviour;
    // The process is only looked up when the behaviour names no entity. A behaviour with a process
    // but no entity thus gives itself as the entity and the process as the entity or process; with
    // neither, it stands for both.
    gmTableObject* process = entity ? nullptr : behaviour->get(a_names.process).getTableObject();
    *a_entityOrProcess = entity ? entity : process ? process : behaviour;
}

}  // namespace

gmTableObject* findEntityByObjectID(gmMachine* a_machine, int a_id, bool a_includePending) {
    const WorldNames& names = namesOf(a_machine);
    // Committed entities are searched before queued ones, which sit in the pending registry until
    // a flush commits them. The loop tells the registries apart by the address of their name, so
    // both must be taken from the same WorldNames.
    for (const gmVariable* registry : {&names.gEntitiesByObjectID, &names.gPendingObjectIDs}) {
        if (registry == &names.gPendingObjectIDs && !a_includePending) break;
        gmTableObject* table = globalOf(a_machine, *registry);
        gmTableObject* entity = table ? table->get(a_id).getTableObject() : nullptr;
        // A deleted hit in the first registry does not end the search: a live entity queued under
        // the same id can still be found.
        if (!entity || flagOf(entity, names.hostDeleted)) continue;
        return behaviorTableOf(names, entity);
    }
    return nullptr;
}

// Unlike the search by object id this has no pending registry to fall back on. An entity flagged
// deleted counts as absent even while the registry still lists it.
gmTableObject* findEntityByUID(gmMachine* a_machine, int a_uid) {
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* table = globalOf(a_machine, names.gEntitiesByUID);
    gmTableObject* entity = table ? table->get(a_uid).getTableObject() : nullptr;
    if (!entity || flagOf(entity, names.hostDeleted)) return nullptr;
    return behaviorTableOf(names, entity);
}

void collectPlayers(gmMachine* a_machine, std::vector<gmTableObject*>& a_out) {
    // Cleared before anything can fail, so the caller never sees players left from an earlier
    // call. Results follow __qb_entityOrder, which queued entities join only when they are
    // committed.
    a_out.clear();
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* order = globalOf(a_machine, names.gEntityOrder);
    if (!order) return;
    for (int i = 0; i < order->count(); ++i) {
        gmTableObject* entity = order->get(i).getTableObject();
        if (entity && entityIsPlayer(names, entity)) a_out.push_back(behaviorTableOf(names, entity));
    }
}

void newEntityRectIterator(gmThread* a_thread, float a_x0, float a_y0, float a_x1, float a_y1) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* items = machine->allocTableObject();
    // Pushed ahead of every early return, so the script gets an iterator in each case, an empty
    // one when the rectangle is unusable or the query fails. The items table is filled after this,
    // through the same pointer.
    a_thread->pushTable(newHostIterator(machine, items));
    // A rectangle that is not finite covers no cell of any grid.
    if (!std::isfinite(a_x0) || !std::isfinite(a_y0) || !std::isfinite(a_x1) || !std::isfinite(a_y1)) return;
    // Only inverted rectangles are turned away; one of zero width or height, such as x from 3 to
    // 3, is still queried as a line or point.
    if (a_x1 < a_x0 || a_y1 < a_y0) return;
    PhysicsHostService& physics = *hostContext(machine).services().physicsHost;
    std::vector<PhysicsHostService::RectCandidate> candidates;
    if (!physics.queryRect(machine, a_x0, a_y0, a_x1, a_y1, candidates)) return;
    std::vector<gmTableObject*> handled;
    for (const PhysicsHostService::RectCandidate& candidate : candidates) {
        gmTableObject* behavior = behaviorOf(machine, candidate.entity);
        if (!behavior || std::find(handled.begin(), handled.end(), behavior) != handled.end()) continue;
        // Noted before the test, whatever its result: touchesRect goes through all bodies of the
        // behaviour, so a second candidate of the same entity could not change the answer and
        // would only list it twice.
        handled.push_back(behavior);
        if (touchesRect(machine, physics, behavior, a_x0, a_y0, a_x1, a_y1))
            items->set(machine, items->count(), gmVariable(behavior));
    }
}

bool matchesPlayersOnlyFilter(gmMachine* a_machine, gmTableObject* a_iterator, const gmVariable& a_item,
                              const char* a_typeName) {
    gmTableObject* item = a_item.getTableObject();
    if (!item) return false;
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* behavior = behaviorTableOf(names, item);
    // The two filters are independent and an item must pass both. A null or empty type name
    // switches the type filter off, leaving only the iterator's players-only flag.
    if (flagOf(a_iterator, names.hostPlayersOnly) && !entityIsPlayer(names, behavior)) return false;
    return !a_typeName || !*a_typeName || entityIsOfType(a_machine, names, behavior, a_typeName);
}

namespace {

// The record of a table whose tracked tables are already derived.
// `a_record` may hold an earlier record of the same entry: the fields read from its entity table, or
// from its entity-or-process table, are kept when that table and its stamp are still the same (the
// update pass writes the entry every step, seldom its entity).
void fillEntityFrameRecord(const WorldNames& a_names, gmTableObject* a_table, gmTableObject* a_behaviour,
                           gmTableObject* a_entity, gmTableObject* a_entityOrProcess, EntityFrameRecord& a_record) {
    // Compared before the record is overwritten below. The stored addresses are only compared,
    // while stamps are read from the live tables, so an old record whose tables are gone does no
    // harm here.
    const bool sameEntry = a_record.key == a_table;
    const bool entityKept = sameEntry && a_entity && a_record.entity == a_entity &&
                            a_record.entityStamp == a_entity->changeStamp();
    const bool ownerKept = sameEntry && a_entityOrProcess && a_record.entityOrProcess == a_entityOrProcess &&
                           a_record.entityOrProcessStamp == a_entityOrProcess->changeStamp();
    // Copied out now because info is reset to defaults further down; reading these afterwards
    // would give the defaults.
    const bool keptNoUpdate = a_record.info.noUpdate, keptSauceBase = a_record.info.sauceBase;
    const bool keptSelected = a_record.info.selected;
    const bool keptOwnsVoices = a_record.info.ownsVoices;
    a_record.key = a_table;
    a_record.table = a_table;
    a_record.behaviour = a_behaviour;
    a_record.entity = a_entity;
    a_record.entityOrProcess = a_entityOrProcess;
    a_record.tableStamp = stampOf(a_table);
    a_record.behaviourStamp = stampOf(a_behaviour);
    a_record.entityStamp = stampOf(a_entity);
    a_record.entityOrProcessStamp = stampOf(a_entityOrProcess);

    EntityFrameInfo& info = a_record.info;
    // Wipes the whole info, including a physics data stamp put there by storePhysicsDataStamp,
    // which therefore has to be stored again after each rebuild.
    info = EntityFrameInfo();
    info.proc = a_table->get(a_names.hostProc).getStringObject();
    info.mainpb = a_table->get(a_names.mainpb);
    // An entry is active when it has a proc name without "Process" anywhere in it and is not
    // disabled; a missing enabled flag counts as enabled. Unregistering clears that flag, which
    // makes a destroyed entity inactive too.
    info.active =
        info.proc && flagOf(a_table, a_names.hostEnabled, true) && !textContains(info.proc, "Process");
    // Any one sign is enough: the constructor ran, mainpb is set, or a configure attempt was
    // noted. The last is tested for being an integer, so even a stored 0 counts.
    info.configured = flagOf(a_table, a_names.hostCtorRan) || !info.mainpb.isNull() ||
                      a_table->get(a_names.hostConfigureTried).isInt();
    info.noUpdate = entityKept ? keptNoUpdate : flagOf(a_entity, a_names.hostNoUpdate);
    info.sauceBase = entityKept ? keptSauceBase : flagOf(a_entity, a_names.hostSauceBase);
    info.selected = entityKept ? keptSelected : flagOf(a_entity, a_names.hostSelection);
    info.ownsVoices = ownerKept ? keptOwnsVoices
                                : a_entityOrProcess && a_entityOrProcess->get(a_names.hostOwnedVoices).isTable();
    info.hasUpdate = a_table->get(a_names.update).isFunction();
    info.hasPostUpdate = a_table->get(a_names.postUpdate).isFunction();
    info.hasDraw = a_table->get(a_names.draw).isFunction();
    info.hasDrawStatic = a_table->get(a_names.drawStatic).isFunction();
    info.hasIdleAnimData = a_table->get(a_names.idleAnimData).isTable();
    info.tutorialMessage = textContains(info.proc, "TutorialMessage");
    info.tutorialGraphics = textContains(info.proc, "TutorialGraphics");
    info.invaderPlatform =
        info.proc && std::strcmp(info.proc->getString(), "Trundel_EntityPacks_InvaderPlatform") == 0;
    info.physicsData = a_table->get(a_names.physicsData).getTableObject();
    a_record.configureData = a_table->get(a_names.configureData).getTableObject();
}

}  // namespace

// Builds a record outside the cache, reading everything anew. A null table gives a default record.
EntityFrameRecord makeEntityFrameRecord(gmMachine* a_machine, gmTableObject* a_table) {
    EntityFrameRecord record;
    if (!a_table) return record;
    const WorldNames& names = namesOf(a_machine);
    gmTableObject *behaviour, *entity, *entityOrProcess;
    trackedTables(names, a_table, &behaviour, &entity, &entityOrProcess);
    fillEntityFrameRecord(names, a_table, behaviour, entity, entityOrProcess, record);
    return record;
}

// The same question build asks of its own record, for a record held elsewhere; nothing is changed
// or rebuilt. The entry's stamp is tested first, being the cheapest way to say no.
bool frameInfoIsCurrent(gmMachine* a_machine, const EntityFrameRecord& a_record, gmTableObject* a_table) {
    if (!a_table || a_record.key != a_table || a_table->changeStamp() != a_record.tableStamp) return false;
    // Derived from the live entry, so no stored address is ever followed.
    gmTableObject *behaviour, *entity, *entityOrProcess;
    trackedTables(namesOf(a_machine), a_table, &behaviour, &entity, &entityOrProcess);
    return behaviour == a_record.behaviour && stampOf(behaviour) == a_record.behaviourStamp &&
           entity == a_record.entity && stampOf(entity) == a_record.entityStamp &&
           entityOrProcess == a_record.entityOrProcess && stampOf(entityOrProcess) == a_record.entityOrProcessStamp;
}

// Answers only for the entry build handled last, and only if none of its tables changed since;
// otherwise null, and the caller reads the table itself. The pointer goes into m_records, so a
// later build that grows the vector invalidates it.
const EntityFrameRecord* EntityFrameCache::lastFor(const gmTableObject* a_table) const {
    if (!a_table || m_lastIndex >= m_records.size()) return nullptr;
    const EntityFrameRecord& record = m_records[m_lastIndex];
    // In link order, as build checks: each stamp read is of a table the previous one still links to.
    if (record.key == a_table && a_table->changeStamp() == record.tableStamp &&
        stampOf(record.behaviour) == record.behaviourStamp && stampOf(record.entity) == record.entityStamp &&
        stampOf(record.entityOrProcess) == record.entityOrProcessStamp)
        return &record;
    return nullptr;
}

EntityFrameInfo EntityFrameCache::build(gmMachine* a_machine, int a_index, gmTableObject* a_table) {
    // A negative index means the entry has no slot: its info is made afresh on each call, counted
    // as a rebuild, and the last index stays as it was.
    if (a_index < 0) {
        ++m_rebuilds;
        return makeEntityFrameRecord(a_machine, a_table).info;
    }
    const size_t index = static_cast<size_t>(a_index);
    // Growing comes before any reference into the vector is taken, since a resize may move the
    // records.
    if (index >= m_records.size()) m_records.resize(index + 1);
    // Set on hits, rebuilds and null entries alike, so that lastFor and noteWatchedWrite always
    // refer to the slot of the latest indexed call.
    m_lastIndex = index;
    // The passes come here in index order: the tables of a record further on are asked for now.
    // Only addresses: a stored table may be gone, and nothing is read of it here.
    if (index + 4 < m_records.size()) {
        const EntityFrameRecord& ahead = m_records[index + 4];
        __builtin_prefetch(ahead.entity);
        __builtin_prefetch(ahead.behaviour);
    }
    EntityFrameRecord& record = m_records[index];
    // An empty slot loses its old record, so a table that later comes to this index starts without
    // leftovers.
    if (!a_table) {
        ++m_rebuilds;
        record = EntityFrameRecord();
        return record.info;
    }
    // The address alone would not do, because a new table can be allocated where a freed one lay.
    // Stamps are not reused, so the stamp tells the two apart.
    const bool sameTable = record.key == a_table && a_table->changeStamp() == record.tableStamp;
    // The entry links to the behaviour as it did, the behaviour to the entity and its owner: each
    // is alive and may be asked for its stamp, in that order.
    if (sameTable && stampOf(record.behaviour) == record.behaviourStamp &&
        stampOf(record.entity) == record.entityStamp && stampOf(record.entityOrProcess) == record.entityOrProcessStamp)
        return record.info;
    // The tracked tables are derived from the live entry once, for the check and the rebuild alike.
    const WorldNames& names = namesOf(a_machine);
    gmTableObject *behaviour, *entity, *entityOrProcess;
    trackedTables(names, a_table, &behaviour, &entity, &entityOrProcess);
    if (sameTable && behaviour == record.behaviour && stampOf(behaviour) == record.behaviourStamp &&
        entity == record.entity && stampOf(entity) == record.entityStamp &&
        entityOrProcess == record.entityOrProcess && stampOf(entityOrProcess) == record.entityOrProcessStamp)
        return record.info;
    ++m_rebuilds;
    fillEntityFrameRecord(names, a_table, behaviour, entity, entityOrProcess, record);
    return record.info;
}

// Carries a record's stamps over a write that cannot alter what it holds, sparing a rebuild at the
// next build. It must run straight after the write, while the machine still reports that change
// and the table's stamp is the one the write gave it.
void EntityFrameCache::noteWatchedWrite(gmMachine* a_machine, gmTableObject* a_table) {
    if (m_lastIndex >= m_records.size()) return;
    EntityFrameRecord& record = m_records[m_lastIndex];
    if (record.key == nullptr) return;
    const gmMachine::TableChange& change = a_machine->reportedTableChange();
    gmStringObject* key = change.key.getStringObject();
    // Integer keys and names beginning with an underscore are not judged here. The stamp is left
    // behind, so the record simply counts as outdated.
    if (!key || key->getString()[0] == '_') return;
    const WorldNames& names = namesOf(a_machine);
    // Besides the _-names, every member a record reads of any of its four tables.
    for (const gmVariable* read : {&names.mainpb, &names.update, &names.postUpdate, &names.draw, &names.drawStatic,
                                   &names.idleAnimData, &names.physicsData, &names.configureData, &names.entity,
                                   &names.process}) {
        // The record depends on this member, so its stamp must stay old for the next check to
        // notice the write.
        if (gmSameKey(change.key, *read)) return;
    }
    // Stamps are never reused: an equal one is this table, unchanged up to this write.
    const std::uint64_t now = a_table->changeStamp();
    // With a stored stamp of 40, a write going from 40 to 41 moves it to 41. A stored 38 means an
    // earlier change was missed, and it stays 38 to force a rebuild. All four roles are tested
    // because one table can fill several, as when a behaviour is its own entity.
    if (record.table == a_table && record.tableStamp == change.previousStamp) record.tableStamp = now;
    if (record.behaviour == a_table && record.behaviourStamp == change.previousStamp) record.behaviourStamp = now;
    if (record.entity == a_table && record.entityStamp == change.previousStamp) record.entityStamp = now;
    if (record.entityOrProcess == a_table && record.entityOrProcessStamp == change.previousStamp)
        record.entityOrProcessStamp = now;
}

void EntityFrameCache::storePhysicsDataStamp(int a_index, gmTableObject* a_table,
                                             gmTableObject* a_physicsData, std::uint64_t a_stamp) {
    // Indices without a slot are ignored, so an entry built with a negative index can be passed
    // here without a check.
    if (a_index < 0 || static_cast<size_t>(a_index) >= m_records.size()) return;
    EntityFrameRecord& record = m_records[static_cast<size_t>(a_index)];
    // The slot may have gone to another entry, or the entry to other physics data, since the
    // caller got its info. The stamp would then describe the wrong table, so it is dropped.
    if (record.key != a_table || record.info.physicsData != a_physicsData) return;
    record.info.physicsDataStamp = a_stamp;
    record.info.hasPhysicsDataStamp = true;
}

// Calls the named method of the first table, if it has one, with the second's entity as argument,
// or the second table itself when it names no entity.
void callEntityHandler(gmMachine* a_machine, EntityContactBatch& a_batch, gmTableObject* a_a,
                       gmTableObject* a_b, const char* a_name) {
    if (!a_a || !a_b || !a_name) return;
    const WorldNames& names = namesOf(a_machine);
    // Asked for each call, since a handler run earlier may have disabled or deleted this entity.
    if (!flagOf(a_a, names.hostEnabled, true) || isEntityDeleted(names, a_a)) return;
    gmFunctionObject* handler = a_a->getByString(a_machine, a_name).getFunctionObject();
    if (!handler) return;
    // Reached only once a handler is known to exist, so contacts nobody listens to do not touch
    // the batch.
    a_batch.holdCollection();
    gmTableObject* entity = a_b->get(names.entity).getTableObject();
    const gmVariable argument(entity ? entity : a_b);
    const int status = callScriptMethod(a_machine, gmVariable(a_a), a_name, &argument, 1);
    // A script error is printed and goes no further, so the caller can carry on with its other
    // contacts.
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(a_machine);
}

// Gives -1 for anything that cannot be used: a null table, a missing animation, an index that is
// no integer or is negative, or one past those loaded. With 12 animations loaded, 11 is returned
// and 12 becomes -1.
int entityAnimIndex(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    gmTableObject* anim = a_table ? a_table->getByString(a_machine, a_name).getTableObject() : nullptr;
    const gmVariable index = anim ? anim->getByString(a_machine, "_hostAnim") : gmVariable();
    if (!index.isInt() || index.getInt() < 0) return -1;
    return index.getInt() < hostContext(a_machine).services().graphics->loadedAnimationCount()
               ? index.getInt()
               : -1;
}

void liftPackAnimationsToFront(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return;
    static constexpr const char* kPack = "Trundel_EntityPacks_HappyAfricaGrowingCircle";
    // Every drawn entity passes here, just after the draw pass built its record: what the record
    // holds of the table is not read again.
    const WorldNames& names = namesOf(a_machine);
    const EntityFrameRecord* record = worldModel(a_machine).frameCache().lastFor(a_table);
    const gmStringObject* proc = record ? record->info.proc : a_table->get(names.hostProc).getStringObject();
    bool ofPack = proc && std::strcmp(proc->getString(), kPack) == 0;
    // The pack can be named by the proc or by the type in the configure data; the second is looked
    // at only when the first does not match. Both compare the full name.
    if (!ofPack) {
        gmTableObject* config = record ? record->configureData : a_table->get(names.configureData).getTableObject();
        const gmVariable type = config ? config->get(names.entType) : gmVariable();
        ofPack = type.isString() && std::strcmp(type.getCString(), kPack) == 0;
    }
    if (!ofPack) return;
    gmTableObject* drawList = a_table->getByString(a_machine, "drawList").getTableObject();
    if (!drawList) return;
    const int fire = entityAnimIndex(a_machine, a_table, "fireAnim");
    const int bomb = entityAnimIndex(a_machine, a_table, "bombAnim");
    // The lift needs both animations, so if either is unusable the draw list is left as it is.
    if (fire < 0 || bomb < 0) return;
    const gmVariable list = drawList->getByString(a_machine, "_hostListIdx");
    // The sign of ZINCER is dropped, so -0.002 lifts by 0.002; if the global is not a number,
    // 0.001 is used.
    const float z = std::fabs(numberOf(a_machine, a_machine->getGlobals(), "ZINCER", 0.001f));
    // A draw list without an integer index falls back to list 0.
    hostContext(a_machine).services().graphics->liftAnimationsToFront(list.isInt() ? list.getInt() : 0, fire,
                                                                      bomb, z);
}
