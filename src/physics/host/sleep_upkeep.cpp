/*
 * Decides which sleeping script bodies must wake, and holds the shape contact tests that the
 * decision rests on. One pass walks the entity list, records bodies that were not in the last
 * engine step, and pairs those whose bounds overlap. Bodies with mass that touch or share a ready
 * joint are merged into groups, and a group keeps its sleepers asleep only if its members are all
 * asleep, allowed to sleep and still. Entities at rest are set aside at first and collected only
 * when the bounds of a recorded body reach them. The pass works in scratch storage owned by the
 * host state, where notes on entities that gave nothing can spare the next pass from reading them
 * again.
 */
#include "physics/host/sleep_upkeep.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "physics/host/body_model.h"
#include "physics/host/contact_listener.h"
#include "physics/host/entity_bodies.h"
#include "physics/host/entity_cache.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/step_driver.h"
#include "physics/host/table_reads.h"
#include "physics/host/thrust_motion.h"
#include "script/machine.h"
#include "script/table.h"
#include "services/physics_host_service.h"

using namespace physhost;

namespace {

// An empty list passes, so the contact functions check the point count on their own before they
// rely on this.
bool finitePoints(const std::vector<ShapePoint>& a_points) {
    for (const ShapePoint& p : a_points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    return true;
}

// Not exactly 0: a missing member is the body's default 0, any other non-number counts as set.
bool nonZeroOrUnknown(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    const gmVariable value = member(a_machine, a_table, a_key);
    if (value.isNull()) return false;
    float number;
    // Text or a table in the member cannot be compared with 0, so the caller is told to treat it
    // as motion.
    if (!numberOf(value, &number)) return true;
    return number != 0.0f;
}

// Compares with exactly 0, unlike isBodyMoving with its thresholds: a massless body with vx =
// 0.000001 still drives what it touches, though isBodyMoving would call it still.
bool drivesThrough(gmMachine* a_machine, gmTableObject* a_body) {
    return nonZeroOrUnknown(a_machine, a_body, "vx") || nonZeroOrUnknown(a_machine, a_body, "vy") ||
           nonZeroOrUnknown(a_machine, a_body, "rotateVel");
}

// Serves a single run(): m_stepped, m_noting and m_references are worked out at its start and
// describe the machine and list as they are then. Record indices are the common key, since records
// and the union-find parents grow together.
class WakePass {
public:
    WakePass(StepHost& host, gmMachine* machine, gmTableObject* list)
        : m_host(host),
          m_reads(host.state.reads),
          m_store(host.state.wake),
          m_machine(machine),
          m_list(list) {}
    void run();

private:
    void collectEntityBodies(gmTableObject* entity, int index);
    // One bit per list index, 64 to a word: index 70 is bit 6 of word 1. An index beyond the
    // stored words reads as not passed, which lets run() ask about entities a few places ahead
    // without a range check.
    bool passedOver(int index) const {
        const size_t word = static_cast<size_t>(index) >> 6;
        return word < m_store.passed.size() && (m_store.passed[word] >> (index & 63)) & 1;
    }
    // Notes whether the entity at the index gave the pass nothing, as long as nothing written to
    // the tables that told so can go unreported.
    void notePassed(int index, gmTableObject* entity, bool passed);
    // False when the record has no shape or a bound that is not finite.
    bool ensureBodyBounds(size_t index);
    // Whether the body took part in the last engine step of this machine's world.
    bool isStepped(MemberReader& body, EntityBody& noted);
    // Finds the representative of a group. Each step also points the index at its grandparent,
    // which shortens the chain for later lookups; the representative is the one index that is its
    // own parent.
    size_t root(size_t index) {
        std::vector<size_t>& parent = m_store.parent;
        while (parent[index] != index) index = parent[index] = parent[parent[index]];
        return index;
    }
    // Hangs one representative below the other. Joining two members of the same group assigns a
    // representative to itself and changes nothing.
    void join(size_t a, size_t b) { m_store.parent[root(a)] = root(b); }
    MemberReader read(gmTableObject* table) { return m_reads.of(m_machine, table); }

    StepHost& m_host;
    TableReads& m_reads;
    // Lives in the host state and so outlasts this object, which is what lets the passed bits of
    // one pass serve the next.
    WakePassStore& m_store;
    gmMachine* m_machine;
    gmTableObject* m_list;
    // Stays null when the bridge does not belong to this machine's world. No body then counts as
    // stepped, and the pass handles them itself.
    const FlatSet<std::uint64_t>* m_stepped = nullptr;
    bool m_noting = false;
    // The host's reference vectors, when it has any: their writes never reach the cache.
    const BodyReferenceRegistry* m_references = nullptr;
};

void WakePass::notePassed(int a_index, gmTableObject* a_entity, bool a_passed) {
    if (!m_noting || a_index < 0) return;
    const size_t word = static_cast<size_t>(a_index) >> 6;
    if (word >= m_store.passed.size()) return;
    const std::uint64_t bit = 1ull << (a_index & 63);
    // An entity without a cache record gets its bit cleared even if it gave nothing, so the next
    // pass looks at it again.
    if (a_passed && m_host.cache.holdsRecordOf(a_entity))
        m_store.passed[word] |= bit;
    else
        m_store.passed[word] &= ~bit;
}

bool WakePass::isStepped(MemberReader& a_body, EntityBody& a_noted) {
    int identity = 0;
    // An absent, non-integer or non-positive identity means the body was not in the engine step.
    if (!m_stepped || !a_body.isInt(HostName::hostBox2DIdentity, &identity) || identity <= 0) return false;
    const std::uint64_t stamp = m_stepped->stamp();
    // The answer is kept with the body and looked up again only when the stamp of the stepped set
    // or the body's identity has changed, as either can make the old answer stale.
    if (a_noted.steppedStamp != stamp || a_noted.steppedIdentity != identity) {
        a_noted.steppedStamp = stamp;
        a_noted.steppedIdentity = identity;
        a_noted.stepped = m_stepped->count(static_cast<std::uint64_t>(identity)) != 0;
    }
    return a_noted.stepped;
}

// Turns the bodies of one entity into wake records. Retired, already recorded and stepped bodies
// get none. The closing note marks the entity as passable only if nothing here depended on more
// than its own reported tables.
void WakePass::collectEntityBodies(gmTableObject* a_entity, int a_index) {
    EntityBodySlot& slot = m_host.state.entityBodies.of(m_reads, m_machine, a_index, a_entity);
    if (!slot.physicsData) {
        notePassed(a_index, a_entity, true);
        return;
    }
    std::vector<WakeRecord>& records = m_store.records;
    const size_t first = records.size();
    const int count = slot.count();
    // Whether a body of the entity gave the pass a record or a wake.
    bool found = false;
    for (int k = 0; k < count; ++k) {
        gmTableObject* table = slot.bodyAt(k);
        if (!table) continue;
        // A body reachable from two entities is recorded once, under the entity collected first.
        // The second still counts as having found something, because its result hung on the
        // other's.
        const bool recorded = m_store.byBody.count(table) != 0;
        if (recorded || (m_references && m_references->knows(table))) found = true;
        if (recorded) continue;
        EntityBody& noted = slot.bodies[static_cast<size_t>(k)];
        MemberReader body = m_reads.of(m_machine, table, noted.memo);
        if (body.flag(HostName::hostRetired, false)) continue;
        // A pending push wakes the body even if the engine stepped it, so this comes before the
        // stepped test. It also keeps the entity from being passed over next time.
        if (body.flag(HostName::hostPendingThrust, false) || body.flag(HostName::hostPendingRotate, false)) {
            wakeScriptBody(body);
            found = true;
        }
        if (isStepped(body, noted)) continue;
        found = true;
        const size_t index = records.size();
        WakeRecord record;
        record.body = table;
        record.entity = a_entity;
        // Mass decides the body's role: with it a body searches for partners and joins groups,
        // without it the body can only be touched and can wake others by its motion.
        record.hasMass = body.number(HostName::mass, 0.0f) > 0.0f;
        records.push_back(std::move(record));
        m_store.byBody[table] = static_cast<std::uint32_t>(index);
        // Each record starts as a group of its own. This push must go with the one into records,
        // or root() would read the parent of a different body.
        m_store.parent.push_back(index);
    }
    // An entity's records are made by its one collection, so they stand together.
    if (records.size() > first)
        m_store.byEntity.emplace(a_entity, {static_cast<std::uint32_t>(first),
                                            static_cast<std::uint32_t>(records.size() - first)});
    notePassed(a_index, a_entity, !found);
}

// Shapes are built on first need, since many records may never be compared. The built flag is set
// before the work, so a body that yields no shapes is not tried again.
bool WakePass::ensureBodyBounds(size_t a_index) {
    WakeRecord& record = m_store.records[a_index];
    if (!record.built) {
        record.built = true;
        collectBodyShapes(m_machine, record.body, record.shapes, false, false);
        record.bounds = boundsOfShapes({}, record.shapes);
    }
    const ShapeBounds& b = record.bounds;
    return !record.shapes.empty() && std::isfinite(b.minX) && std::isfinite(b.minY) &&
           std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

// The phases depend on their order: collect, pair by bounds, join by contact, join by joint, then
// wake by group. A wake made in an earlier phase is seen by the group test at the end and spreads
// from there.
void WakePass::run() {
    PhysicsEntityCache& cache = m_host.cache;
    cache.refreshStates(m_machine);
    m_store.clear();
    std::vector<WakeRecord>& records = m_store.records;
    std::vector<std::uint64_t>& deferred = m_store.deferred;
    if (const Box2DWorldBridge* bridge = m_host.state.bridge.get()) {
        int world = 0;
        // Identities only mean something within one world, so the stepped set is used only if the
        // machine's world is the one the bridge serves.
        if (isIntMember(m_machine, m_machine->getGlobals(), "_hostBox2DIdentity", &world) &&
            world == bridge->worldIdentity)
            m_stepped = &bridge->steppedBodyIdentities;
    }
    const int n = m_list->count();
    // Rounds up to whole words: 130 entities give (130 + 63) / 64 = 3 words. A negative count is
    // taken as 0.
    const size_t words = (static_cast<size_t>(std::max(n, 0)) + 63) / 64;
    deferred.assign(words, 0);
    // An entity found to give nothing gives nothing again while none of the tables that told so
    // has been written: every such write reaches this cache as a report, unless it goes to a
    // reference vector or through another hook.
    PhysicsHost* physics = PhysicsHost::of(m_machine);
    // If a single condition fails, the bits are zeroed below and the pass reads the unsettled
    // entities in full.
    m_noting = m_store.passOverSteppedEntities && m_stepped && physics && &physics->cache() == &cache &&
               m_machine->getTableWatchHook() == physics->tableWatchFunction() && cache.isCurrentFor(m_list);
    m_references = m_noting && !physics->references().empty() ? &physics->references() : nullptr;
    // Taken before any table is read, so that the comparison at the end of the pass can tell
    // whether something changed meanwhile.
    const WakePassStore::PassedAt passedAt{cache.layout(), m_stepped ? m_stepped->stamp() : 0,
                                           cache.generation(), m_list};
    if (m_noting && m_store.passedAt == passedAt)
        m_store.passed.resize(words, 0);
    else
        m_store.passed.assign(words, 0);
    // The stored key is dropped while the bits are being rewritten. It returns only at the end, so
    // a pass that is cut short leaves no notes that look valid.
    m_store.passedAt = WakePassStore::PassedAt();
    auto defer = [&](int index) { deferred[static_cast<size_t>(index) >> 6] |= 1ull << (index & 63); };
    const EntityBodyLists& kept = m_host.state.entityBodies;
    for (int i = 0; i < n; ++i) {
        // The settled entities passed over wait, those at rest for a moving body to reach them.
        const int next = cache.nextUnsettled(m_list, i, n);
        // Must run before the loop can end: when nothing unsettled is left, next reaches n, and
        // resting entities in that tail would otherwise never be set aside for a moving body to
        // find.
        cache.markResting(i, next, deferred);
        if (next >= n) break;
        i = next;
        if (passedOver(i)) continue;
        // Each entity waited on its tables and memos in turn: those a few ahead are asked for early.
        if (!passedOver(i + 8)) kept.prefetchTables(static_cast<size_t>(i) + 8);
        if (!passedOver(i + 4)) kept.prefetchBodies(static_cast<size_t>(i) + 4);
        gmVariable value;
        if (!cache.entityAt(m_machine, m_list, i, &value)) continue;
        gmTableObject* entity = value.getTableObject();
        const int state = cache.stateAt(i, entity);
        // A disabled entity is dropped outright. It is not deferred either, so no overlap can
        // bring it back during this pass.
        if (state == ENTITY_STATE_DISABLED) continue;
        if (state == ENTITY_STATE_ENABLED) {
            defer(i);
            continue;
        }
        MemoHint& memo = m_host.state.entityBodies.entityMemo(m_machine, i);
        // For the remaining states the table decides. A missing member reads as 1, so the entity
        // counts as enabled unless it says 0.
        if (m_reads.of(m_machine, entity, memo).number(HostName::hostEnabled, 1.0f) == 0.0f) continue;
        // A known mover skips the costlier rest test. An entity at rest waits in deferred, as it
        // matters only if something reaches it.
        if (!cache.knownMoving(i, entity) && isEntityAtRest(m_host.entities, cache, m_machine, entity))
            defer(i);
        else
            collectEntityBodies(entity, i);
    }

    // Collects a waiting entity at most once: its bit is cleared before the work, so later hits on
    // the same index do nothing. It may append to records, which callers must allow for.
    auto collectDeferred = [&](int index) {
        if (index < 0 || index >= n) return;
        std::uint64_t& word = deferred[static_cast<size_t>(index) >> 6];
        const std::uint64_t bit = 1ull << (index & 63);
        if (!(word & bit)) return;
        word &= ~bit;
        if (gmTableObject* entity = listTable(m_list, index)) collectEntityBodies(entity, index);
    };

    std::vector<std::pair<size_t, size_t>>& pairs = m_store.pairs;
    std::vector<std::int32_t>& hits = m_store.hits;
    std::vector<size_t>& candidates = m_store.candidates;
    // The size is read anew each turn because the body of the loop can append records. That
    // carries a wake along a resting stack: a moving crate reaches the lowest one, which gets a
    // record and a turn of its own and so reaches the next.
    for (size_t g = 0; g < records.size(); ++g) {
        // Bodies without mass start no search. They enter pairs as the partner of a body with
        // mass, so two massless bodies are never tested.
        if (!records[g].hasMass) continue;
        if (!ensureBodyBounds(g)) continue;
        // A copy, because collecting deferred entities below may grow records and move its
        // elements.
        const ShapeBounds bounds = records[g].bounds;
        candidates.clear();
        if (cache.queryRect(m_machine, {bounds.minX, bounds.minY, bounds.maxX, bounds.maxY}, hits)) {
            for (std::int32_t p : hits) {
                gmTableObject* entity = listTable(m_list, p);
                if (!entity) continue;
                collectDeferred(p);
                auto found = m_store.byEntity.find(entity);
                if (found == m_store.byEntity.end()) continue;
                for (std::uint32_t k = 0; k < found->second.second; ++k)
                    candidates.push_back(found->second.first + k);
            }
        } else {
            // Without a usable spatial query nothing can be ruled out: the waiting entities are
            // all collected first, and only then is the candidate list sized, so that it includes
            // the new records.
            for (int i = 0; i < n; ++i) collectDeferred(i);
            candidates.resize(records.size());
            std::iota(candidates.begin(), candidates.end(), size_t{0});
        }
        for (size_t l : candidates) {
            if (l == g) continue;
            // A pair of bodies with mass is left to the turn of the lower index. A massless
            // partner has no turn, so it is taken whatever its index.
            if (records[l].hasMass && l < g) continue;
            if (!ensureBodyBounds(l)) continue;
            const ShapeBounds& other = records[l].bounds;
            const ShapeBounds& own = records[g].bounds;
            EntityCacheRecord rect;
            rect.minX = other.minX;
            rect.minY = other.minY;
            rect.maxX = other.maxX;
            rect.maxY = other.maxY;
            // The query answers for whole entities; this narrows it to the bounds of the two
            // single bodies before the costly shape test.
            if (boundsOverlap({own.minX, own.minY, own.maxX, own.maxY}, rect)) pairs.emplace_back(g, l);
        }
    }

    // Orders pairs without regard to which side found them, so (5, 2) and (2, 5) compare equal.
    // Contacts are then handled in index order, not in the order of the query's hits.
    std::sort(pairs.begin(), pairs.end(), [](auto left, auto right) {
        return std::minmax(left.first, left.second) < std::minmax(right.first, right.second);
    });
    // An entity reported twice by the query would yield the same pair twice. After the sort such
    // pairs are neighbours, as unique needs.
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](auto left, auto right) {
                                return std::minmax(left.first, left.second) ==
                                       std::minmax(right.first, right.second);
                            }),
                pairs.end());
    for (auto [first, second] : pairs) {
        size_t a = first, b = second;
        const float minA = records[a].bounds.minX, minB = records[b].bounds.minX;
        // The body further left becomes the first one, with the lower index breaking ties, so the
        // roles in the contact test do not depend on which side found the pair.
        if (minB < minA || (minB == minA && b < a)) std::swap(a, b);
        const ShapeContact contact =
            deepestBodyContact(m_machine, records[a].body, records[a].shapes, records[b].shapes);
        if (!contact.touching) continue;
        // Both sides need mass. Otherwise a common floor would tie unrelated stacks into one
        // group, and one awake crate would wake everything standing on it.
        if (records[a].hasMass && records[b].hasMass) join(a, b);
        for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
            // A moving massless body, such as a driven platform, joins no group, so it wakes the
            // touched body directly. That body's group then fails the settled test and the rest of
            // it wakes too.
            if (records[x].hasMass && !records[y].hasMass && drivesThrough(m_machine, records[y].body)) {
                MemberReader body = read(records[x].body);
                wakeScriptBody(body);
            }
        }
    }

    // The table is created when missing, so the loop below has one to count and the global is set
    // after the first pass.
    gmTableObject* joints = global(m_machine, "__qb_joints").getTableObject();
    if (!joints) {
        joints = m_machine->allocTableObject();
        setGlobal(m_machine, "__qb_joints", gmVariable(joints));
    }
    const int jointCount = joints->count();
    for (int i = 0; i < jointCount; ++i) {
        gmTableObject* joint = listTable(joints, i);
        if (!joint) continue;
        if (!nonZeroOrUnknown(m_machine, joint, "_ready")) continue;
        auto a = m_store.byBody.find(tableMember(m_machine, joint, "_a"));
        auto b = m_store.byBody.find(tableMember(m_machine, joint, "_b"));
        // A joint counts only if both ends were recorded. An end that was stepped by the engine,
        // or belongs to an entity still deferred, leaves the joint without effect here.
        if (a == m_store.byBody.end() || b == m_store.byBody.end()) continue;
        if (records[a->second].hasMass && records[b->second].hasMass) join(a->second, b->second);
    }

    // Groups in the order of their first member, each with its members in record order.
    std::vector<std::pair<size_t, size_t>>& members = m_store.members;
    for (size_t i = 0; i < records.size(); ++i) {
        const WakeRecord& record = records[i];
        // Retirement is read again, and the entity's enabled member below, because deferred
        // entities were collected without an enabled check.
        if (!record.hasMass || read(record.body).flag(HostName::hostRetired, false)) continue;
        if (read(record.entity).number(HostName::hostEnabled, 1.0f) == 0.0f) continue;
        members.emplace_back(root(i), i);
    }
    std::vector<size_t>& firstSeen = m_store.firstSeen;
    // The record count serves as the mark for a group not seen yet, since no position in members
    // can reach it.
    firstSeen.assign(records.size(), records.size());
    for (size_t k = 0; k < members.size(); ++k) {
        size_t& seen = firstSeen[members[k].first];
        if (seen == records.size()) seen = k;
    }
    // With members (4,0), (2,1), (2,2), (4,4) as representative and record, group 4 is first seen
    // at 0 and group 2 at 1, giving (4,0), (4,4), (2,1), (2,2). The sort must be stable to keep
    // record order within a group, and it makes each group one unbroken run for the loop below.
    std::stable_sort(members.begin(), members.end(), [&](const auto& left, const auto& right) {
        return firstSeen[left.first] < firstSeen[right.first];
    });
    for (size_t start = 0; start < members.size();) {
        size_t end = start;
        while (end < members.size() && members[end].first == members[start].first) ++end;
        // One member that is awake, moving or barred from sleeping unsettles the whole group. A
        // lone sleeper that meets the three conditions stays asleep.
        const bool settled =
            std::all_of(members.begin() + static_cast<std::ptrdiff_t>(start),
                        members.begin() + static_cast<std::ptrdiff_t>(end), [&](const auto& member) {
                            MemberReader body = read(records[member.second].body);
                            return body.flag(HostName::hostSleeping, false) &&
                                   body.flag(HostName::hostAllowSleeping, true) && !isBodyMoving(body);
                        });
        if (!settled) {
            for (size_t k = start; k < end; ++k) {
                MemberReader body = read(records[members[k].second].body);
                // Only sleepers are written to, so bodies already awake keep their tables
                // untouched.
                if (body.flag(HostName::hostSleeping, false)) wakeScriptBody(body);
            }
        }
        start = end;
    }
    // The notes hold for the next pass only if no report came while they were taken.
    if (m_noting && cache.layout() == passedAt.layout && cache.generation() == passedAt.generation)
        m_store.passedAt = passedAt;
}

}  // namespace

void updateJointsAndSleeping(StepHost& a_host, gmMachine* a_machine, gmTableObject* a_list) {
    if (!a_list) return;
    // The records hold bare table pointers and the pass may allocate the joints table, so the
    // guard is taken before the pass starts and held until it ends.
    gmCollectionGuard hold(a_machine);
    WakePass pass(a_host, a_machine, a_list);
    pass.run();
}

void wakeScriptBody(gmMachine* a_machine, gmTableObject* a_body) {
    if (!a_body) return;
    // The timer restarts only for a body that was asleep; an awake one keeps the time it has
    // gathered. The flag has to be read before it is cleared on the next step.
    if (flag(a_machine, a_body, "_hostSleeping", false)) setFloat(a_machine, a_body, "_hostSleepTime", 0.0f);
    setInt(a_machine, a_body, "_hostSleeping", 0);
}

// The same wake through a reader that is already open on the body; it has no null check because it
// works on a reader, not on a table pointer.
void wakeScriptBody(MemberReader& a_body) {
    if (a_body.flag(HostName::hostSleeping, false)) a_body.setFloat(HostName::hostSleepTime, 0.0f);
    a_body.setInt(HostName::hostSleeping, 0);
}

namespace {

// Works on squares to avoid a root: a speed above 0.00001 counts as motion, so vx = 0.00002 gives
// 4e-10 and moves, while 0.000005 gives 2.5e-11 and does not. Turning is tested first and is
// enough by itself. The negated comparison makes a NaN speed count as moving.
bool movingAt(float a_vx, float a_vy, float a_turn) {
    if (a_turn * a_turn > 1.2184699e-9f) return true;
    const float vyy = a_vy * a_vy;
    return !(std::fmaf(a_vx, a_vx, vyy) <= 1e-10f);
}

}  // namespace

// Missing velocity members read as 0, so a body that has none of them is still.
bool isBodyMoving(gmMachine* a_machine, gmTableObject* a_body) {
    return movingAt(number(a_machine, a_body, "vx", 0.0f), number(a_machine, a_body, "vy", 0.0f),
                    number(a_machine, a_body, "rotateVel", 0.0f));
}

bool isBodyMoving(MemberReader& a_body) {
    return movingAt(a_body.number(HostName::vx, 0.0f), a_body.number(HostName::vy, 0.0f),
                    a_body.number(HostName::rotateVel, 0.0f));
}

ShapeBounds boundsOfShapes(const std::vector<ShapePoint>& a_points,
                           const std::vector<ShapeRecord>& a_records) {
    // Starts inside out, so the first point sets both ends. With no input the box stays infinite,
    // which ensureBodyBounds rejects.
    ShapeBounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    auto grow = [&](float x, float y) {
        // Only a NaN differs from itself. It is skipped for its own axis, while the other
        // coordinate of the point still counts.
        if (x == x) {
            b.minX = std::min(b.minX, x);
            b.maxX = std::max(b.maxX, x);
        }
        if (y == y) {
            b.minY = std::min(b.minY, y);
            b.maxY = std::max(b.maxY, y);
        }
    };
    for (const ShapePoint& p : a_points) grow(p.x, p.y);
    for (const ShapeRecord& record : a_records) {
        // A record without points is a circle: centre (2, 3) with radius 1 grows the box to 1..3
        // by 2..4.
        if (record.points.empty()) {
            grow(record.centreX - record.radius, record.centreY - record.radius);
            grow(record.centreX + record.radius, record.centreY + record.radius);
        } else {
            for (const ShapePoint& p : record.points) grow(p.x, p.y);
        }
    }
    return b;
}

// The normal points from the polygon towards the circle, and depth is positive when they overlap.
// Two points are treated as a segment, more as a convex polygon in either winding. Unusable input
// returns the untouched default result.
ShapeContact circlePolygonContact(float a_cx, float a_cy, float a_radius,
                                  const std::vector<ShapePoint>& a_points) {
    ShapeContact result;
    const size_t k = a_points.size();
    if (k < 2 || !std::isfinite(a_cx) || !std::isfinite(a_cy) || !std::isfinite(a_radius) ||
        !finitePoints(a_points))
        return result;
    if (k == 2) {
        const ShapePoint p0 = a_points[0];
        const float ex = a_points[1].x - p0.x, ey = a_points[1].y - p0.y;
        const float ee = ex * ex + ey * ey;
        if (ee < 1e-12f) return result;
        // Projects the centre on the segment and clamps to its ends. For (0,0) to (4,0), centre
        // (1, 0.5) and radius 1: s = 0.25, the nearest point is (1, 0), d = 0.5 and the depth is
        // 0.5.
        const float s = std::clamp(((a_cx - p0.x) * ex + (a_cy - p0.y) * ey) / ee, 0.0f, 1.0f);
        const float qx = p0.x + s * ex, qy = p0.y + s * ey;
        const float d = std::hypot(a_cx - qx, a_cy - qy);
        if (d > 1e-6f) {
            result.normalX = (a_cx - qx) / d;
            result.normalY = (a_cy - qy) / d;
        } else {
            // The centre lies on the segment, so the offset has no direction to normalise; a
            // perpendicular of the segment stands in.
            const float length = std::hypot(ex, ey);
            result.normalX = -ey / length;
            result.normalY = ex / length;
        }
        result.pointX = qx;
        result.pointY = qy;
        result.depth = a_radius - d;
        // Small gaps still count as contact: radius 1 at distance 1.01 gives depth -0.01 and
        // touches, while distance 1.03 does not.
        result.touching = result.depth > -0.02f ? 1 : 0;
        return result;
    }
    double sumX = 0.0, sumY = 0.0;
    for (const ShapePoint& p : a_points) {
        sumX += p.x;
        sumY += p.y;
    }
    // The mean of the corners serves as an inner point, used below to tell the outer side of each
    // edge.
    const float gx = static_cast<float>(sumX / static_cast<double>(k));
    const float gy = static_cast<float>(sumY / static_cast<double>(k));
    float sep = -1e9f, sepNx = 0.0f, sepNy = 1.0f, sepPx = a_cx, sepPy = a_cy;
    float nearest = 1e9f, nearPx = a_cx, nearPy = a_cy, nearNx = 0.0f, nearNy = 1.0f;
    bool inside = true, usable = false;
    for (size_t i = 0; i < k; ++i) {
        const ShapePoint prev = a_points[(i + k - 1) % k];
        const ShapePoint cur = a_points[i];
        const float ex = cur.x - prev.x, ey = cur.y - prev.y;
        const float length = std::hypot(ex, ey);
        if (length < 1e-5f) continue;
        usable = true;
        float nx = -ey / length, ny = ex / length;
        const float midX = (prev.x + cur.x) * 0.5f, midY = (prev.y + cur.y) * 0.5f;
        // A normal that faces the inner point is turned round, so the winding of the points does
        // not matter.
        if (nx * (midX - gx) + ny * (midY - gy) < 0.0f) {
            nx = -nx;
            ny = -ny;
        }
        const float ee = ex * ex + ey * ey;
        float s = ee > 1e-8f ? ((a_cx - prev.x) * ex + (a_cy - prev.y) * ey) / ee : 0.0f;
        s = std::clamp(s, 0.0f, 1.0f);
        const float qx = prev.x + s * ex, qy = prev.y + s * ey;
        // Signed distance to the edge's line, positive outside. The largest one marks the edge
        // that is closest to letting the centre out, and a single positive one means the centre is
        // outside.
        const float h = nx * (a_cx - prev.x) + ny * (a_cy - prev.y);
        if (h > sep) {
            sep = h;
            sepNx = nx;
            sepNy = ny;
            sepPx = qx;
            sepPy = qy;
        }
        if (h > 0.0f) inside = false;
        const float d = std::hypot(a_cx - qx, a_cy - qy);
        if (d < nearest) {
            nearest = d;
            nearPx = qx;
            nearPy = qy;
            if (d > 1e-5f) {
                nearNx = (a_cx - qx) / d;
                nearNy = (a_cy - qy) / d;
            } else {
                nearNx = nx;
                nearNy = ny;
            }
        }
    }
    // A polygon without one usable edge has no side to touch.
    if (!usable) return result;
    if (inside) {
        result.normalX = sepNx;
        result.normalY = sepNy;
        result.pointX = sepPx;
        result.pointY = sepPy;
        // Here sep is zero or negative, so depth grows with how far the centre has sunk in: radius
        // 0.5 and sep -0.3 give 0.8.
        result.depth = a_radius - sep;
    } else {
        result.normalX = nearNx;
        result.normalY = nearNy;
        result.pointX = nearPx;
        result.pointY = nearPy;
        // Outside, the nearest boundary point is used instead of an edge line, which is what makes
        // corners come out right.
        result.depth = a_radius - nearest;
    }
    result.touching = result.depth > -0.02f ? 1 : 0;
    return result;
}

// Separating-axis test over the edge normals of both polygons, keeping the axis of least overlap.
// The normal points from the second polygon towards the first; the point and extent describe where
// their facing sides overlap.
ShapeContact polygonPolygonContact(const std::vector<ShapePoint>& a_first,
                                   const std::vector<ShapePoint>& a_second) {
    ShapeContact result;
    if (a_first.size() < 2 || a_second.size() < 2 || !finitePoints(a_first) || !finitePoints(a_second))
        return result;
    auto project = [](const std::vector<ShapePoint>& points, float nx, float ny, float* low, float* high) {
        *low = INFINITY;
        *high = -INFINITY;
        for (const ShapePoint& p : points) {
            const float v = nx * p.x + ny * p.y;
            *low = std::min(*low, v);
            *high = std::max(*high, v);
        }
    };
    float best = 1e9f, axisX = 0.0f, axisY = 1.0f;
    for (const std::vector<ShapePoint>* polygon : {&a_first, &a_second}) {
        const size_t count = polygon->size();
        for (size_t i = 0; i < count; ++i) {
            const ShapePoint here = (*polygon)[i];
            const ShapePoint next = (*polygon)[(i + 1) % count];
            const float dx = next.y - here.y, dy = here.x - next.x;
            const float length = std::hypot(dx, dy);
            if (length < 1e-6f) continue;
            const float nx = dx / length, ny = dy / length;
            float minA, maxA, minB, maxB;
            project(a_first, nx, ny, &minA, &maxA);
            project(a_second, nx, ny, &minB, &maxB);
            // The shorter way to push the ranges apart: with the first at 1..3 and the second at
            // 0..2 it is min(3, 1) = 1, and the axis keeps its sign because the first lies on the
            // positive side.
            const float o = std::min(maxA - minB, maxB - minA);
            // One axis with a gap wider than 0.02 proves the polygons apart, so the remaining axes
            // need no look.
            if (o < -0.02f) return result;
            if (o < best) {
                best = o;
                const bool forward = maxA - minB > maxB - minA;
                axisX = forward ? nx : -nx;
                axisY = forward ? ny : -ny;
            }
        }
    }
    // No edge was long enough to give an axis, so there is no normal to build a contact on.
    if (best == 1e9f) {
        result.depth = 1e9f;
        return result;
    }
    const float tx = -axisY, ty = axisX;
    float lowA = INFINITY, highB = -INFINITY;
    for (const ShapePoint& p : a_first) lowA = std::min(lowA, axisX * p.x + axisY * p.y);
    for (const ShapePoint& q : a_second) highB = std::max(highB, axisX * q.x + axisY * q.y);
    // Within the allowed gap lowA can lie above highB. Taking the larger of the two ensures that
    // at least the lowest corner of the first polygon is picked below.
    const float level = std::max(lowA, highB) + 1e-4f;
    float tA0 = INFINITY, tA1 = -INFINITY, tB0 = INFINITY, tB1 = -INFINITY;
    auto widen = [](float value, float* low, float* high) {
        *low = std::min(*low, value);
        *high = std::max(*high, value);
    };
    const size_t countA = a_first.size();
    for (size_t i = 0; i < countA; ++i) {
        const ShapePoint p = a_first[i];
        const float np = axisX * p.x + axisY * p.y;
        if (np <= level) widen(tx * p.x + ty * p.y, &tA0, &tA1);
        const ShapePoint q = a_first[(i + 1) % countA];
        const float nq = axisX * q.x + axisY * q.y;
        // An edge of the first polygon that crosses the second's top level adds its crossing
        // point: from 1 to 5 with the level at 2, s = 0.25. Without it a deep overlap would use
        // only corners and misjudge the width.
        if ((np < highB && nq > highB) || (np > highB && nq < highB)) {
            const float s = (highB - np) / (nq - np);
            const float cx = p.x + s * (q.x - p.x), cy = p.y + s * (q.y - p.y);
            widen(tx * cx + ty * cy, &tA0, &tA1);
        }
    }
    for (const ShapePoint& q : a_second) {
        if (axisX * q.x + axisY * q.y >= highB - 1e-4f) widen(tx * q.x + ty * q.y, &tB0, &tB1);
    }
    // The shared stretch along the tangent: 0..4 and 3..10 give lo = 3 and hi = 4, so the point
    // sits at 3.5 with an extent of 0.5. If the stretches miss each other, the extent is held at
    // 0.
    const float hi = std::min(tA1, tB1), lo = std::max(tA0, tB0);
    const float u = (hi + lo) / 2.0f;
    result.touching = 1;
    result.depth = best;
    result.normalX = axisX;
    result.normalY = axisY;
    result.pointX = highB * axisX + u * tx;
    result.pointY = highB * axisY + u * ty;
    result.extent = std::max((hi - lo) / 2.0f, 0.0f);
    return result;
}

// Tries each own shape against each other shape and keeps the deepest contact, with its normal
// pointing from the other body towards the own one. When nothing touches, the result keeps the
// depth of -1e9 set at the start.
ShapeContact deepestBodyContact(gmMachine* a_machine, gmTableObject* a_excluded,
                                const std::vector<ShapeRecord>& a_own,
                                const std::vector<ShapeRecord>& a_other) {
    ShapeContact best;
    // Far below any touching depth, so that a contact across a small gap, with its slightly
    // negative depth, can still be chosen.
    best.depth = -1e9f;
    for (const ShapeRecord& q : a_own) {
        if (q.sensor || (q.points.empty() && !(q.radius > 0.0f))) continue;
        for (const ShapeRecord& r : a_other) {
            if (r.sensor || flag(a_machine, r.body, "sensor", false) || r.body == a_excluded) continue;
            if (!shapesMayCollide(a_machine, q.body, q.shape, r.body, r.shape)) continue;
            if (idPairLookup(a_machine, "__qb_disabledContacts", q.shapeID, r.shapeID)) continue;
            ShapeContact contact;
            if (r.points.empty() && !q.points.empty()) {
                contact = circlePolygonContact(r.centreX, r.centreY, r.radius, q.points);
                // The helper's normal runs from polygon to circle, here from own to other, so it
                // is flipped to match the other cases. The point then moves to the circle's rim on
                // the side facing the own shape.
                contact.normalX = -contact.normalX;
                contact.normalY = -contact.normalY;
                contact.pointX = r.centreX + r.radius * contact.normalX;
                contact.pointY = r.centreY + r.radius * contact.normalY;
            } else if (r.points.empty()) {
                const float dx = q.centreX - r.centreX, dy = q.centreY - r.centreY;
                const float d = std::hypot(dx, dy);
                // For circles with the same centre there is no direction, and the normal keeps its
                // default. Depth is the sum of radii less the distance: 1 and 0.5 at distance 1.2
                // give 0.3.
                if (d > 1e-6f) {
                    contact.normalX = dx / d;
                    contact.normalY = dy / d;
                }
                contact.depth = r.radius + q.radius - d;
                contact.touching = contact.depth > -0.02f ? 1 : 0;
                contact.pointX = r.centreX + r.radius * contact.normalX;
                contact.pointY = r.centreY + r.radius * contact.normalY;
            } else if (!q.points.empty()) {
                contact = polygonPolygonContact(q.points, r.points);
            } else {
                contact = circlePolygonContact(q.centreX, q.centreY, q.radius, r.points);
            }
            // On equal depth the earlier pair stays, and the negated comparison also drops a NaN
            // depth.
            if (!contact.touching || !(contact.depth > best.depth)) continue;
            best = contact;
            // Set after the copy, which would otherwise overwrite them with the defaults of the
            // fresh contact.
            best.ownShape = q.shape;
            best.otherShape = r.shape;
            best.otherBody = r.body;
        }
    }
    return best;
}
