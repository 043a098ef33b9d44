/*
 * Calls script handlers when entities touch, start to touch or part. sendEntitySeparateEvents
 * tests the player and then the entity it controls against the others, and compares the pairs
 * found with those of the pass before. That memory lives between passes in the script global
 * __qb_playerTouchHistory, which has to be cleaned when entities are deleted.
 * sendEntityCollideEvents is a separate pass between cats and their partners that keeps no
 * history, so it repeats its event in each pass in which they touch. Handlers may change the world
 * while a pass runs, which is why candidates are planned again and liveness is checked more than
 * once.
 */
#include "physics/host/contact_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "physics/host/contact_listener.h"
#include "physics/host/contact_queries.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/sleep_upkeep.h"
#include "script/machine.h"
#include "script/table.h"
#include "services/entity_service.h"

using namespace physhost;

namespace {

using TouchPairList = std::vector<std::pair<gmTableObject*, gmTableObject*>>;

constexpr const char* kCat = "Trundel_EntityPacks_DravoCat";
constexpr const char* kDoorGuard = "Trundel_EntityPacks_DoorGuard";
constexpr const char* kPlatformController = "Trundel_EntityPacks_PlatformController";
constexpr const char* kStomper = "Trundel_EntityPacks_Stomper";

// An exact comparison; values that are not strings do not match.
bool stringIs(const gmVariable& a_value, const char* a_text) {
    return a_value.isString() && std::strcmp(a_value.getStringObject()->getString(), a_text) == 0;
}

bool procIs(gmMachine* a_machine, gmTableObject* a_entity, const char* a_pack) {
    return stringIs(member(a_machine, a_entity, "_hostProc"), a_pack);
}

bool entTypeIs(gmMachine* a_machine, gmTableObject* a_entity, const char* a_pack) {
    return stringIs(member(a_machine, tableMember(a_machine, a_entity, "configureData"), "entType"), a_pack);
}

// An entity belongs to a pack if either its _hostProc or its configured entType carries the name.
bool inPack(gmMachine* a_machine, gmTableObject* a_entity, const char* a_pack) {
    return procIs(a_machine, a_entity, a_pack) || entTypeIs(a_machine, a_entity, a_pack);
}

// An entity without _hostEnabled counts as enabled; only an explicit zero disables it.
bool enabled(gmMachine* a_machine, gmTableObject* a_table) {
    return number(a_machine, a_table, "_hostEnabled", 1.0f) != 0.0f;
}

// Without an EntityService nothing counts as deleted.
bool entityDeleted(gmMachine* a_machine, gmTableObject* a_table) {
    EntityService* entities = entityServiceOf(a_machine);
    return entities && entities->isEntityDeleted(a_machine, a_table);
}

// Holds the collector off from the first handler of a pass to its end, then prints what the
// handlers left in the log.
class PassRecord {
public:
    explicit PassRecord(gmMachine* machine) { m_events.machine = machine; }
    ~PassRecord() {
        // Undoes only a suspension that really took place, and restores the saved flag instead of
        // switching collection on, so a collector that was already off stays off.
        if (m_events.collectorSuspended)
            m_events.machine->setCollectionAllowed(m_events.savedCollectorFlag != 0);
        printScriptErrors(m_events.machine);
    }
    // A copy would restore the collector and print the log a second time.
    PassRecord(const PassRecord&) = delete;
    PassRecord& operator=(const PassRecord&) = delete;
    void suspend() { suspendCollectorForHandler(m_events); }

private:
    HostContactEvents m_events;
};

// The handler on the table, else on its behaviour table; the status is not examined.
void tell(gmMachine* a_machine, const gmVariable& a_receiver, const char* a_name,
          const gmVariable& a_argument) {
    if (!a_receiver.isTable()) return;
    callScriptMethod(a_machine, a_receiver, a_name, &a_argument, 1);
}

// Pairs are ordered: (A, B) does not match (B, A). Tables are compared by identity.
bool holds(const TouchPairList& a_list, gmTableObject* a_subject, gmTableObject* a_touched) {
    return std::find(a_list.begin(), a_list.end(), std::make_pair(a_subject, a_touched)) != a_list.end();
}

// State of one pass. count is taken once, so entities appended by handlers wait for the next pass.
// old holds the pairs of the previous pass, and fresh collects those found now, which become the
// next history.
struct TouchPass {
    gmMachine* machine;
    gmTableObject* all;
    int count;
    TouchPairList fresh;
    TouchPairList old;
};

// The candidates a subject's shapes reach; false when the grid gave none to use.
bool planCandidates(TouchPass& a_pass, gmTableObject* a_physics, int a_above, std::vector<int>& a_out) {
    a_out.clear();
    std::vector<ShapeRecord> records;
    collectPhysicsDataShapes(a_pass.machine, a_physics, records, nullptr, false);
    // A subject without shapes reaches nothing, so the empty list is a complete answer and not a
    // failure of the grid.
    if (records.empty()) return true;
    const ShapeBounds b = boundsOfShapes({}, records);
    PhysicsHost* host = PhysicsHost::of(a_pass.machine);
    std::vector<std::int32_t> hits;
    const bool finite =
        std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
    // The rectangle is the subject's bounds grown by 0.1 on each side. Bounds that are not finite
    // skip the query and lead to the full scan.
    if (finite && host &&
        host->cache().queryRect(a_pass.machine, {b.minX - 0.1f, b.minY - 0.1f, b.maxX + 0.1f, b.maxY + 0.1f},
                                hits)) {
        // std::unique only removes neighbours, hence the sort. It also gives ascending indices, so
        // handlers run in the same order as in a full scan.
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
        for (std::int32_t index : hits) {
            // Keeps what lies after the given index and inside the pass: with a_above 4, count 10
            // and hits 2, 7, 7, 12 only 7 remains.
            if (index > a_above && index < a_pass.count) a_out.push_back(index);
        }
        return true;
    }
    // The full scan lists each later index. Returning false tells the caller that there is no grid
    // plan to refresh.
    for (int i = a_above + 1; i < a_pass.count; ++i) a_out.push_back(i);
    return false;
}

// Sends touch events for one subject and adds its pairs to fresh. The subject must be tested
// before old pairs are checked for separation, or they would all look parted.
void sendSubjectTouchEvents(TouchPass& a_pass, gmTableObject* a_subject, const gmVariable& a_subjectArgument,
                            bool a_mainBodyOnly, gmTableObject* a_excluded) {
    gmMachine* machine = a_pass.machine;
    gmTableObject* physics = tableMember(machine, a_subject, "PhysicsData");
    std::vector<int> candidates;
    bool grid = false;
    // The grid is used only for a subject with PhysicsData and while no contact snapshot is set;
    // otherwise every index is tried.
    if (physics && !global(machine, "__qb_contactSnapshot").isTable()) {
        grid = planCandidates(a_pass, physics, -1, candidates);
    } else {
        for (int i = 0; i < a_pass.count; ++i) candidates.push_back(i);
    }
    PhysicsHost* host = PhysicsHost::of(machine);
    // The size is read again on each turn because the list may be cut and extended below.
    for (size_t position = 0; position < candidates.size(); ++position) {
        const int index = candidates[position];
        // The lambda lets an early return skip one entity and still reach the check for a new plan
        // after it.
        [&] {
            gmTableObject* entity = listTable(a_pass.all, index);
            if (!entity || entity == a_subject || entity == a_excluded || !enabled(machine, entity)) return;
            int answered = 0;
            // A pair for which this returns true gets no events here and is not added to fresh.
            // The separation loop makes the same test, so such a pair is not reported as parted
            // either.
            if (physics &&
                buildContactInfoTable(machine, physics, entity, nullptr, nullptr, nullptr, false, &answered))
                return;
            gmTableObject* mainBody = tableMember(machine, a_subject, "mainpb");
            if (!tableMember(machine, entity, "PhysicsData") || !physics || !mainBody) return;
            // Zero accepted contacts means no touch. For the player only the main body counts, for
            // the controlled entity the other bodies count as well.
            if (filterEntityContacts(machine, physics, entity, nullptr, a_mainBodyOnly ? mainBody : nullptr,
                                     nullptr, false) == 0)
                return;
            // Checked against the previous pass, so onEntityCollide marks the start of a touch
            // while onEntityTouch repeats in each pass.
            const bool isNew = !holds(a_pass.old, a_subject, entity);
            // Recorded before the handlers run, so the touch is remembered whatever they do.
            a_pass.fresh.emplace_back(a_subject, entity);
            const gmVariable entityArgument = handlerArgument(machine, entity);
            // The touched entity hears first, then the subject; the pairs of calls below keep that
            // order.
            tell(machine, gmVariable(entity), "onEntityTouch", a_subjectArgument);
            tell(machine, a_subjectArgument, "onEntityTouch", entityArgument);
            if (isNew) {
                tell(machine, gmVariable(entity), "onEntityCollide", a_subjectArgument);
                tell(machine, a_subjectArgument, "onEntityCollide", entityArgument);
            } else if (inPack(machine, entity, kStomper)) {
                // Members of this pack hear onEntityCollide for as long as the touch lasts, but
                // the subject is not told again.
                tell(machine, gmVariable(entity), "onEntityCollide", a_subjectArgument);
            }
        }();
        // Handlers may have made or removed entities: what follows is planned again.
        if (!grid || !host || host->cache().isCurrentFor(a_pass.all)) continue;
        // Keeps the entries already handled, the current one included, and plans only beyond the
        // current index. At index 7 a list 2, 7, 9 becomes 2, 7 plus whatever is now reached above
        // 7.
        candidates.resize(position + 1);
        std::vector<int> rest;
        grid = planCandidates(a_pass, physics, index, rest);
        candidates.insert(candidates.end(), rest.begin(), rest.end());
    }
}

// Drops a pair when either side is deleted or disabled. If a disabled entity is enabled again
// while still touching, the touch therefore counts as new.
void keepLiveTouchPairs(TouchPairList& a_pairs, gmMachine* a_machine) {
    auto dead = [&](gmTableObject* side) {
        return entityDeleted(a_machine, side) || !enabled(a_machine, side);
    };
    a_pairs.erase(std::remove_if(a_pairs.begin(), a_pairs.end(),
                                 [&](const auto& pair) { return dead(pair.first) || dead(pair.second); }),
                  a_pairs.end());
}

TouchPairList readHistory(gmMachine* a_machine) {
    TouchPairList pairs;
    gmTableObject* history = global(a_machine, "__qb_playerTouchHistory").getTableObject();
    if (!history) return pairs;
    const int count = history->count();
    // The history is a flat list of subject, touched, subject, touched. The bound ignores an
    // incomplete last pair: a count of 5 yields two pairs.
    for (int k = 0; 2 * k + 1 < count; ++k) {
        gmTableObject* subject = listTable(history, 2 * k);
        gmTableObject* touched = listTable(history, 2 * k + 1);
        if (subject && touched) pairs.emplace_back(subject, touched);
    }
    return pairs;
}

// Builds a new table and replaces the global with it. Being referenced there also keeps both sides
// of each pair alive for the collector until the next pass.
void writeHistory(gmMachine* a_machine, const TouchPairList& a_pairs) {
    gmCollectionGuard hold(a_machine);
    gmTableObject* history = a_machine->allocTableObject();
    int key = 0;
    for (const auto& [subject, touched] : a_pairs) {
        history->set(a_machine, gmVariable::makeInt(key++), gmVariable(subject));
        history->set(a_machine, gmVariable::makeInt(key++), gmVariable(touched));
    }
    setGlobal(a_machine, "__qb_playerTouchHistory", gmVariable(history));
}

bool ignoringContacts(gmMachine* a_machine) {
    // Only a non-zero integer suppresses a pass; a missing value or another type does not.
    const gmVariable value = global(a_machine, "__qb_ignoreContactsThisStep");
    return value.isInt() && value.getInt() != 0;
}

gmTableObject* findPlayer(gmMachine* a_machine, gmTableObject* a_all, int a_count) {
    for (int i = 0; i < a_count; ++i) {
        gmTableObject* entry = listTable(a_all, i);
        const gmVariable proc = member(a_machine, entry, "_hostProc");
        // Matches the text anywhere in _hostProc, unlike the exact comparisons above, and the
        // first such entity in the list wins.
        if (proc.isString() && std::strstr(proc.getStringObject()->getString(), "Trundel_Player"))
            return entry;
    }
    return nullptr;
}

}  // namespace

void sendEntitySeparateEvents(gmMachine* a_machine) {
    // Leaving here keeps the history as it was, so the next pass that runs compares against the
    // pairs from before the pause.
    if (ignoringContacts(a_machine)) return;
    gmCollectionGuard hold(a_machine);
    // The previous pairs are read before any handler runs; count stays 0 until the entity list is
    // known to exist.
    TouchPass pass{a_machine, allEntitiesTable(a_machine), 0, {}, readHistory(a_machine)};
    if (!pass.all) return;
    pass.count = pass.all->count();
    gmTableObject* player = findPlayer(a_machine, pass.all, pass.count);
    if (!player) return;
    PassRecord record(a_machine);
    // Suspended before the first handler call. The destructor of record ends this on every way out
    // of the function.
    record.suspend();
    sendSubjectTouchEvents(pass, player, handlerArgument(a_machine, player), true, nullptr);

    const gmVariable controlled = member(a_machine, player, "entityControllerEntityID");
    // The id may be an integer or a float, which is truncated; anything else becomes 0, meaning no
    // controlled entity.
    const int id = controlled.isInt()     ? controlled.getInt()
                   : controlled.isFloat() ? truncatedInt(controlled.getFloat())
                                          : 0;
    EntityService* entities = entityServiceOf(a_machine);
    if (id > 0 && entities) {
        gmTableObject* entity = entities->findEntityByObjectID(a_machine, id, true);
        // Checked only now because the handlers of the player's pass may have disabled or deleted
        // it. The player is then excluded, so the two do not hear of each other twice.
        if (entity && entity != player && enabled(a_machine, entity) && !entityDeleted(a_machine, entity))
            sendSubjectTouchEvents(pass, entity, handlerArgument(a_machine, entity), false, player);
    }

    // What was touching before and was not found now has parted. With old pairs P-A and P-B and
    // fresh pairs P-B and P-C, only P-A gets onEntitySeparate.
    for (const auto& [subject, touched] : pass.old) {
        gmTableObject* physics = tableMember(a_machine, subject, "PhysicsData");
        int answered = 0;
        if (subject != touched && physics &&
            buildContactInfoTable(a_machine, physics, touched, nullptr, nullptr, nullptr, false, &answered))
            continue;
        if (holds(pass.fresh, subject, touched)) continue;
        // For a deleted touched entity neither side is told; the pair simply drops out of the
        // history.
        if (entityDeleted(a_machine, touched)) continue;
        const gmVariable subjectArgument = handlerArgument(a_machine, subject);
        tell(a_machine, gmVariable(touched), "onEntitySeparate", subjectArgument);
        tell(a_machine, subjectArgument, "onEntitySeparate", handlerArgument(a_machine, touched));
    }
    // Filtered last, since the separation handlers too may have deleted or disabled entities.
    keepLiveTouchPairs(pass.fresh, a_machine);
    writeHistory(a_machine, pass.fresh);
}

void sendEntityCollideEvents(gmMachine* a_machine) {
    if (ignoringContacts(a_machine)) return;
    gmTableObject* all = allEntitiesTable(a_machine);
    if (!all) return;
    gmCollectionGuard hold(a_machine);
    PhysicsHost* host = PhysicsHost::of(a_machine);
    // Brings the cached states up to date before stateAt is used below to skip disabled entities.
    if (host) host->cache().refreshStates(a_machine);
    std::vector<gmTableObject*> cats, partners;
    const int count = all->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* entity = nullptr;
        if (host) {
            gmVariable value;
            if (!host->cache().entityAt(a_machine, all, i, &value)) continue;
            entity = value.getTableObject();
            if (host->cache().stateAt(i, entity) == ENTITY_STATE_DISABLED) continue;
        } else {
            entity = listTable(all, i);
            if (!entity) continue;
        }
        // Checked on the table itself even when the cache has answered, and the only such check
        // when there is no host.
        if (!enabled(a_machine, entity) || entityDeleted(a_machine, entity)) continue;
        // An entity that matches both groups is treated as a cat and does not appear among the
        // partners.
        if (procIs(a_machine, entity, kCat) || entTypeIs(a_machine, entity, kCat))
            cats.push_back(entity);
        else if (inPack(a_machine, entity, kDoorGuard) || inPack(a_machine, entity, kPlatformController))
            partners.push_back(entity);
    }
    // With one group empty no pair is possible, so the pass ends before the collector is
    // suspended.
    if (cats.empty() || partners.empty()) return;
    PassRecord record(a_machine);
    record.suspend();
    // Both lists were completed before the first handler runs, so entities created by handlers
    // take no part in this pass.
    for (gmTableObject* cat : cats) {
        gmTableObject* mainBody = tableMember(a_machine, cat, "mainpb");
        gmTableObject* physics = tableMember(a_machine, cat, "PhysicsData");
        if (!mainBody || !physics) continue;
        const gmVariable catArgument = handlerArgument(a_machine, cat);
        for (gmTableObject* partner : partners) {
            int answered = 0;
            if (cat != partner && buildContactInfoTable(a_machine, physics, partner, nullptr, nullptr,
                                                        nullptr, false, &answered))
                continue;
            // Only contacts of the cat's main body count, and no accepted contact means no event.
            if (filterEntityContacts(a_machine, physics, partner, nullptr, mainBody, nullptr, true) == 0)
                continue;
            tell(a_machine, gmVariable(partner), "onEntityCollide", catArgument);
            tell(a_machine, catArgument, "onEntityCollide", handlerArgument(a_machine, partner));
        }
    }
}

// Removes pairs in which the caller's test reports either side as deleted; a_context is handed
// back to that test unchanged. Removed pairs get no onEntitySeparate later, as the separation loop
// knows only the history. Without a history table nothing is created.
void forgetPlayerTouchPairs(gmMachine* a_machine, bool (*a_isDeleted)(void*, gmTableObject*),
                            void* a_context) {
    if (!a_machine || !global(a_machine, "__qb_playerTouchHistory").isTable()) return;
    TouchPairList pairs = readHistory(a_machine);
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [&](const auto& pair) {
                                   return a_isDeleted(a_context, pair.first) ||
                                          a_isDeleted(a_context, pair.second);
                               }),
                pairs.end());
    writeHistory(a_machine, pairs);
}

// After clearing, the next pass has no old pairs: it sends no separations and treats each touch as
// new.
void clearPlayerTouchPairs(gmMachine* a_machine) {
    if (a_machine && global(a_machine, "__qb_playerTouchHistory").isTable())
        setGlobal(a_machine, "__qb_playerTouchHistory", gmVariable());
}
