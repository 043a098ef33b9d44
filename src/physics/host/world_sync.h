// The heart of a physics step: the script tables described into a flat snapshot, the long-lived
// engine world brought up to date from it, queued forces applied, one engine step, and positions,
// velocities and sleeping written back into the tables. The tables are the truth before and after.
// PhysicsWorldState is everything of this that outlives a step; the physics host owns one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "physics/host/body_descriptions.h"
#include "physics/host/contact_listener.h"
#include "physics/host/entity_bodies.h"
#include "physics/host/entity_cache.h"
#include "physics/host/flat_map.h"
#include "physics/host/ground_gathering.h"
#include "physics/host/joint_gathering.h"
#include "physics/host/owner_maps.h"
#include "physics/host/prefetch.h"
#include "physics/host/retirement.h"
#include "physics/host/sleep_upkeep.h"
#include "physics/host/static_items.h"
#include "physics/host/table_reads.h"
#include "physics/host/world_bridge.h"

class EntityService;
class PhysicsEntityCache;
class gmMachine;
class gmTableObject;

// The record of one step's contacts; the step driver owns it on its stack.
struct HostContactEvents {
    gmMachine* machine = nullptr;
    gmTableObject* snapshots = nullptr;
    std::uint8_t callbacksRan = 0;
    std::uint8_t collectorSuspended = 0;
    std::uint8_t savedCollectorFlag = 1;
};

// Every engine fixture of the step under its shape table, filled in the step's order. The first
// look-up sorts it by shape, keeping each shape's fixtures in the order they came; most steps
// never look one up.
class ShapeFixtures {
public:
    struct Entry {
        gmTableObject* first;
        b2Fixture* second;
        std::uint32_t order;
    };
    using Range = std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator>;

    void clear() {
        m_entries.clear();
        m_sorted = true;
    }
    void emplace(gmTableObject* shape, b2Fixture* fixture) {
        m_entries.push_back({shape, fixture, static_cast<std::uint32_t>(m_entries.size())});
        m_sorted = false;
    }
    Range equal_range(gmTableObject* shape);
    size_t size() const { return m_entries.size(); }
    // Every look-up so far, across clears: whoever looked may have changed the fixtures found.
    std::uint64_t lookups() const { return m_lookups; }

private:
    std::vector<Entry> m_entries;
    bool m_sorted = true;
    std::uint64_t m_lookups = 0;
};

// The live engine fixtures of the step, published only while the engine steps.
struct StepFixtureIndex {
    gmMachine* machine = nullptr;
    b2World* world = nullptr;
    ShapeFixtures fixturesByShape;
    std::unordered_set<gmTableObject*> noBounceShapes;
};

struct ProfileTotals {
    std::uint64_t prepareNs = 0, groundNs = 0, dynamicNs = 0, staticNs = 0, syncNs = 0, beforeWorldNs = 0,
                  worldNs = 0, writebackNs = 0;
    std::uint64_t bodies = 0, fixtures = 0, joints = 0, grounds = 0, dynamic = 0, statics = 0, candidates = 0;
    std::uint64_t calls = 0;
};

// What the static pass read of an entity, good while the entity and its PhysicsData keep their
// change stamps; and what the step asks of it as an owner, each good while the entity keeps the
// stamp noted with it (the player flag also while its Entity table keeps its own).
struct StaticEntityMemo {
    std::uint64_t entityStamp = 0;
    bool disabled = false;
    gmTableObject* physicsData = nullptr;
    std::uint64_t physicsDataStamp = 0;
    gmTableObject* bodies = nullptr;
    std::uint64_t identityStamp = 0;
    std::int32_t identity = 0;
    std::uint64_t playerStamp = 0;
    gmTableObject* playerEntity = nullptr;
    std::uint64_t playerEntityStamp = 0;
    bool player = false;
    // The description round in which one of its bodies was described statically.
    std::uint64_t describedRound = 0;
    // What the static pass read last time through the entity's first body (the body, its cache
    // entry and that entry's arrays and watched tables), as bare addresses: the next walk asks
    // for all of them at once, a few entities ahead, instead of one table after another. They
    // may be stale, so they are only ever prefetched, never read through.
    static constexpr size_t kAheadHints = 9;
    gmTableObject* aheadBody = nullptr;
    const void* aheadHints[kAheadHints] = {};

    void prefetchLines() const {
        prefetchObject(this);
        prefetchObject(&aheadBody);
        prefetchObject(&aheadHints[kAheadHints - 1]);
    }
};

// The memos by table: an open-addressed index over memos that stay where they are while others are
// added, since a step holds one while it looks up the next.
class EntityMemos {
public:
    StaticEntityMemo& operator[](gmTableObject* table) {
        auto [slot, made] = m_index.try_emplace(table);
        if (made) {
            slot->second = static_cast<std::uint32_t>(m_memos.size());
            m_memos.emplace_back();
        }
        return m_memos[slot->second];
    }
    const StaticEntityMemo* find(gmTableObject* table) const {
        auto found = m_index.find(table);
        return found ? &m_memos[found->second] : nullptr;
    }
    void prefetch(gmTableObject* table) const { m_index.prefetch(table); }
    size_t size() const { return m_memos.size(); }
    void clear() {
        m_index.clear();
        m_memos.clear();
        ++m_clears;
    }
    // Moves with every clear, after which no memo is where it was.
    std::uint64_t generation() const { return m_clears; }

private:
    FlatMap<gmTableObject*, std::uint32_t> m_index;
    std::deque<StaticEntityMemo> m_memos;
    std::uint64_t m_clears = 0;
};

class PhysicsWorldState {
public:
    PhysicsWorldState() = default;
    ~PhysicsWorldState();
    PhysicsWorldState(const PhysicsWorldState&) = delete;
    PhysicsWorldState& operator=(const PhysicsWorldState&) = delete;

    std::uint64_t nextIdentity = 1;
    std::unique_ptr<Box2DWorldBridge> bridge;
    StaticDescriptionCache staticCache;
    std::string lastUnsupportedMessage;
    std::string lastRejectedMessage;
    bool nativeStepMessagePrinted = false;
    std::uint64_t nativeStepCount = 0;
    ProfileTotals profile;
    StepFixtureIndex* currentStepFixtures = nullptr;
    StepFixtureIndex stepFixtures;
    DescriptionLists lists;
    FlatSet<gmTableObject*> candidates;
    // Entities the search found in reach and left out of the candidates: every body of theirs
    // moves, and the last static pass found them as they are (its items are carried over for
    // them); good while no table changes after the machine's stamp noted with them.
    std::vector<gmTableObject*> passedOverCandidates;
    std::uint64_t passedOverStamp = 0;
    // For tests: off, every entity in reach is a candidate.
    bool passOverMovingEntities = true;
    // For tests: off, the build diffs every moving body against its description.
    bool followKeptDescriptions = true;
    // For tests: off, the owner walk reads every moving body's owner, as the gathering found none.
    bool carryOwnerIdentities = true;
    // For tests: off, the build reads every listed body's record instead of the copy it left.
    bool useListedRecords = true;
    // For tests: off, the force walk reads every moving body's forces, as the gathering found none free.
    bool passOverForceFree = true;
    // For tests: off, the search walks its hits in the order the query gave them, looking each
    // owner and body up in the step's maps.
    bool sweepReachHits = true;
    // For tests: off, the search measures a reach from each of the four corners of its bounds.
    bool reachFromFarthestCorner = true;
    CandidateIndices candidateIndicesFound;
    std::vector<CacheRect> queryRects;
    std::vector<std::int32_t> queryHits;
    // The hits in index order, with a bit per index to put them so.
    std::vector<std::int32_t> sweptHits;
    std::vector<std::uint64_t> sweptHitBits;
    std::vector<std::int32_t> candidateIndices;
    std::vector<std::pair<gmTableObject*, int>> stepList;
    // A bit per index the step list passed over as enabled at rest.
    std::vector<std::uint64_t> stepListResting;
    // The begin contact and separating pair a running handler may ask about.
    ContactPointers contactPointers;
    JointGathering joints;
    GroundGathering grounds;
    BodyRegistry registry;
    RemovalListenerFactory removalListener = nullptr;
    std::int32_t nextJointObjectID = 1;
    // Whether the last step trusted its candidate set.
    bool filtering = true;
    // What the static pass read per entity, with the change stamps it was read at; a table's stamp
    // is new after every change and unique to the machine, so a match is the same table, unchanged.
    gmMachine* memoMachine = nullptr;
    EntityMemos staticEntityMemo;
    // What the static pass found per entity of the last step, and which of them changed since.
    StaticItems staticItems;
    std::vector<const StaticItem*> unchangedItems;  // scratch of the static pass
    MovingDescriptionCache movingDescriptions;
    // Members of the tables the step reads, kept while their change stamps hold.
    TableReads reads;
    // The body tables of each listed entity, for the walks over the list.
    EntityBodyLists entityBodies;
    WakePassStore wake;
    OwnerMaps ownerMaps;
    // The engine body of each description of the step, from the build to the write-back.
    std::vector<b2Body*> stepBodies;
};

// The table's positive int _hostBox2DIdentity, handing out the next one when it has none; 0 once
// the counter has passed 2147483647.
std::int32_t box2DIdentityOf(PhysicsWorldState& state, gmMachine* machine, gmTableObject* table);
// The same through the table's members as the caller found them.
std::int32_t box2DIdentityOf(PhysicsWorldState& state, MemberReader table);

// The memo of an entity or owner table (made empty when missing).
StaticEntityMemo& entityMemo(PhysicsWorldState& state, gmMachine* machine, gmTableObject* table);
// box2DIdentityOf and entityIsPlayer of an owner table, remembered by change stamp.
std::int32_t ownerIdentityOf(PhysicsWorldState& state, gmMachine* machine, gmTableObject* owner);
// The same through the owner's memo, which the caller holds.
std::int32_t memoIdentityOf(StaticEntityMemo& memo, PhysicsWorldState& state, gmMachine* machine,
                            gmTableObject* owner);
bool ownerIsPlayer(PhysicsWorldState& state, EntityService* entities, gmMachine* machine, gmTableObject* owner);
bool memoIsPlayer(StaticEntityMemo& memo, EntityService* entities, gmMachine* machine, gmTableObject* owner);

// One synchronisation and engine step; returns the number of body tables written back (0 when
// no engine step ran).
size_t syncAndStepBox2DWorld(PhysicsWorldState& state, PhysicsEntityCache& cache, EntityService* entities,
                             gmMachine* machine, gmTableObject* all, float dt, HostContactEvents& events);
