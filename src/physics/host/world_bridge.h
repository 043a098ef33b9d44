// The long-lived engine world of the physics host and the records that let each step change only
// what differs: one BodyRecord per engine body, one FixtureRecord per fixture, and the owner of
// every fixture the bridge made. buildBox2DWorld validates a whole snapshot before it touches the
// world, so a rejected snapshot leaves the world exactly as the last good one did.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"
#include "physics/host/flat_map.h"
#include "physics/host/prefetch.h"
#include "physics/host/slot_list.h"
#include "physics/host/world_joints.h"

class b2Fixture;
class gmTableObject;

enum FixtureShapeKind : std::int32_t { FIXTURE_OUTLINE = 0, FIXTURE_POLYGON = 1, FIXTURE_EDGE = 2, FIXTURE_BOX = 3 };

struct FixtureVertex {
    float x, y;
    bool operator==(const FixtureVertex&) const = default;
};

struct FixtureDescription {
    std::uint64_t fixtureId = 0;
    std::int32_t kind = FIXTURE_OUTLINE;
    std::vector<FixtureVertex> vertices;
    float centreX = 0.0f, centreY = 0.0f;
    float radius = 0.0f;
    float halfWidth = 0.0f, halfHeight = 0.0f;
    float boxAngle = 0.0f;
    float friction = 0.2f;
    float frictionForPlayer = 0.3f;
    float restitution = 0.0f;
    std::uint16_t category = 1;
    std::uint16_t collideWith = 0xFFFF;
    std::int32_t collisionGroup = 0;
    std::uint8_t sensor = 0;
    std::uint8_t playerFlag = 0;
    std::uint8_t disableRestitution = 0;
};

struct BodyDescription {
    std::uint64_t identity = 0;
    std::uint64_t ownerIdentity = 0;
    float x = 0.0f, y = 0.0f;
    float angle = 0.0f;
    float vx = 0.0f, vy = 0.0f;
    float angularVelocity = 0.0f;
    float mass = 0.0f;
    float centreX = 0.0f, centreY = 0.0f;
    float inertia = 0.0f;
    std::uint8_t fixedRotation = 0;
    std::uint8_t allowSleep = 1;
    std::uint8_t sleeping = 0;
    std::uint8_t bullet = 0;
    // Non-zero: the very content the static description cache stored under this number, which no
    // other description carries.
    std::uint64_t revision = 0;
    // Non-zero: a moving body's kept description as the write-back left it, under a number no
    // other content carries but for the pose, velocities and sleep the write-back took from the
    // engine body.
    std::uint64_t follows = 0;
    std::vector<FixtureDescription> fixtures;
};

struct FixtureRecord {
    b2Fixture* fixture = nullptr;
    std::uint64_t fixtureId = 0;
    // Read for its geometry alone, to tell whether the fixture must be made again.
    FixtureDescription description;
};

struct BodyRecord {
    b2Body* body = nullptr;
    std::uint64_t ownerIdentity = 0;
    std::uint8_t fixedRotation = 0;
    bool massApplied = false;
    float mass = 0.0f, centreX = 0.0f, centreY = 0.0f, inertia = 0.0f;
    // The revision the body was last brought up to, with the bridge's touch count and the body's
    // flags then: while all three hold, the same revision again has nothing to change.
    std::uint64_t revision = 0;
    std::uint64_t touches = 0;
    std::uint16_t flags = 0;
    // The kept description's number the body was last brought up to, while it was left as that
    // described (with the bridge's touch count then in `touches`).
    std::uint64_t follows = 0;
    std::unordered_map<std::uint64_t, FixtureRecord> fixtures;
};

// What a build left of a listed body's record, kept in list order beside the list: the next build
// checks and visits a body listed at the same place, for the same record, from this alone.
struct ListedRecord {
    b2Body* body = nullptr;
    std::uint64_t revision = 0;
    std::uint64_t touches = 0;
    std::uint64_t follows = 0;
    std::uint16_t flags = 0;
    // The first fixture of the record's map (null for none), as most bodies have one.
    b2Fixture* firstFixture = nullptr;
    std::uint64_t firstFixtureId = 0;
};

// Every line of the record, for walks that read its body and fixture list a few records on.
inline void prefetchRecord(const BodyRecord* a_record) {
    if (!a_record) return;
    const char* bytes = reinterpret_cast<const char*>(a_record);
    for (size_t offset = 0; offset < sizeof(BodyRecord); offset += 48) prefetchObject(bytes + offset);
    prefetchObject(bytes + sizeof(BodyRecord) - 1);
}

struct FixtureOwner {
    std::uint64_t bodyIdentity = 0;
    std::uint64_t fixtureId = 0;
    std::uint64_t ownerIdentity = 0;
};

// One live engine contact between two fixtures the bridge made.
struct EngineContactRecord {
    FixtureOwner a, b;
    std::uint64_t serial = 0;
    b2Contact* contact = nullptr;
};

// Two different owners with at least one live contact.
struct TouchPair {
    std::uint64_t firstStep = 0;
    std::uint64_t firstSerial = 0;
    std::uint64_t contactCount = 0;
};

// The touching pairs, found by their owners and kept in the order they began. A pair begins with
// its first contact's serial and serials only rise, so that is the order of first serials: the
// step tells the pairs in it without sorting them. An ended pair leaves a gap, numbered by the
// ends so far; the gaps are closed when they outnumber the pairs, by a beginning pair outside
// any walk, so a walk's positions hold while handlers begin and end pairs. Pairs are found through
// an open-addressed index of their positions, probed linearly, which every contact that begins or
// ends asks: no node to allocate or chase.
class TouchPairs {
public:
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    struct Entry {
        Key first{};
        TouchPair second{};
        bool live = false;
        std::uint64_t endedAt = 0;  // the pair's number among the ends, once ended
    };
    class Walk {
    public:
        explicit Walk(TouchPairs& pairs) : m_pairs(pairs) { ++m_pairs.m_walks; }
        ~Walk() { --m_pairs.m_walks; }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        TouchPairs& m_pairs;
    };

    // The pair's entry, made at the end with a default pair when missing; the bool says it was
    // made. Good until the next call that makes one.
    std::pair<Entry*, bool> try_emplace(const Key& key);
    Entry* find(const Key& key);
    std::size_t count(const Key& key) const { return findSlot(key) ? 1 : 0; }
    void erase(Entry* entry);
    std::size_t size() const { return m_indexed; }
    bool empty() const { return m_indexed == 0; }
    // The first pair still touching, in the order they began; null when none is.
    const Entry* oldest() const;
    // Every entry in the order the pairs began, gaps included (their `live` is false).
    const std::vector<Entry>& entries() const { return m_entries; }
    std::uint64_t ends() const { return m_ends; }

private:
    struct IndexSlot {
        Key key{};
        std::uint32_t at = 0;  // the entry's position + 1; 0 marks a free slot
    };
    static std::size_t homeOf(const Key& key);
    const IndexSlot* findSlot(const Key& key) const;
    IndexSlot* findSlot(const Key& key) {
        return const_cast<IndexSlot*>(static_cast<const TouchPairs*>(this)->findSlot(key));
    }
    void addToIndex(const Key& key, std::uint32_t position);
    void removeFromIndex(const Key& key);
    void closeGaps();

    std::vector<Entry> m_entries;
    std::vector<IndexSlot> m_index;
    std::size_t m_indexed = 0;
    std::uint64_t m_ends = 0;
    int m_walks = 0;
};

class Box2DWorldBridge {
public:
    // Forwards the engine's contact callbacks to the step's inner listener, when there is one.
    class ContactListener final : public b2ContactListener {
    public:
        void BeginContact(b2Contact* contact) override;
        void EndContact(b2Contact* contact) override;
        void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
        void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
        b2ContactListener* inner = nullptr;
        Box2DWorldBridge* bridge = nullptr;
    };

    explicit Box2DWorldBridge(std::int32_t worldIdentity);
    ~Box2DWorldBridge();
    Box2DWorldBridge(const Box2DWorldBridge&) = delete;
    Box2DWorldBridge& operator=(const Box2DWorldBridge&) = delete;

    // Clears the inner listener and the user data of every engine object the bridge records.
    void detachHostData();
    // The same after a step, for the user data the step gave: only the bodies it listed (and their
    // fixtures) have any, and those the write-back took it from already are null in the list.
    void detachStepHostData();
    b2Body* engineBody(std::uint64_t identity) const;

    std::int32_t worldIdentity;
    std::uint8_t busy = 0;
    std::string lastError;
    ContactListener contactListener;
    b2World world;
    std::unordered_map<std::uint64_t, BodyRecord> bodies;
    // Counts every record erased from `bodies`: the map moves no record it keeps, so one found
    // before stays where it was while the count stands.
    std::uint64_t recordErasures = 0;
    // Numbered by the fixtures' host slots.
    SlotList<FixtureOwner> fixtureOwners;
    std::uint64_t stepCounter = 0;
    FlatSet<std::uint64_t> steppedBodyIdentities;
    // The identities the set was last found to hold, in the order the step listed them, with the
    // set's stamp then.
    std::vector<std::uint64_t> steppedChecked;
    std::uint64_t steppedCheckedStamp = 0;
    // The bodies given host data this step, with their fixtures; empty outside a step.
    std::vector<b2Body*> hostDataBodies;
    // Counts every engine body handed to host code outside the build, and the step's fixture
    // look-ups as the step publishes them: either may have changed an engine body or fixture.
    std::uint64_t engineHandouts = 0;
    std::uint64_t fixtureLookups = 0;

    // ---- Contact bookkeeping, kept by the bridge's own listener.
    // Numbered by the contacts' host slots.
    SlotList<EngineContactRecord> contactRecords;
    TouchPairs touchPairs;
    std::uint64_t nextContactSerial = 0;
    const EngineContactRecord* endingContact = nullptr;
    const FixtureOwner* findFixtureOwner(b2Fixture* fixture) const;
    std::unordered_map<std::uint64_t, JointRecord> joints;
    // Scratch of the build, kept so that its storage is reused. After a build that took its list,
    // each listed body's record, in list order, until the next change of the records.
    IdentityIndex listIndex;
    std::vector<BodyRecord*> listRecords;
    std::vector<BodyRecord*> previousListRecords;
    // What the build made each listed record stand for (the list's identity, owner and rotation,
    // as every record a build leaves is made with those), and the erasures counted then.
    struct ListedBody {
        std::uint64_t identity = 0;
        std::uint64_t ownerIdentity = 0;
        std::uint8_t fixedRotation = 0;
    };
    std::vector<ListedBody> listBodies;
    std::vector<ListedBody> previousListBodies;
    std::uint64_t listErasures = 0;
    // Each listed record as the build left it, in list order.
    std::vector<ListedRecord> listedRecords;
    std::vector<ListedRecord> previousListedRecords;
    // For tests: off, the build reads every listed body's record instead of its copy.
    bool useListedRecords = true;
    // How many listed bodies the last build took from their copies.
    size_t listedFromCopies = 0;
};

// Told of each listed body, in list order, as soon as the build has brought its record and engine
// body to the description: while their lines are in, rather than in a walk of its own after. The
// copy holds what the record does of it; the record itself may not be in.
class ListedBodyVisitor {
public:
    virtual void listed(size_t index, const BodyRecord& record, const ListedRecord& copy) = 0;
    // Told of the body a few places before it is listed, for hints at what listed() reads.
    virtual void ahead(size_t index) { static_cast<void>(index); }

protected:
    ~ListedBodyVisitor() = default;
};

// Brings the bridge's world to match the list; false when the list is rejected (lastError says
// why, nothing changed, nobody visited) or the bridge is busy (nothing happened).
bool buildBox2DWorld(Box2DWorldBridge& bridge, const std::vector<BodyDescription>& bodies,
                     const std::vector<JointDescription>& joints, ListedBodyVisitor* visitor = nullptr);
inline bool buildBox2DWorld(Box2DWorldBridge& bridge, const std::vector<BodyDescription>& bodies) {
    return buildBox2DWorld(bridge, bodies, {});
}
// Removes one engine body and its joints now; false when it has none, or the bridge is busy or the world locked.
bool destroyBox2DBodyByIdentity(Box2DWorldBridge& bridge, std::uint64_t identity);
b2Fixture* makeFixtureDef(b2Body* body, const FixtureDescription& description);
bool isValidFixtureShape(const FixtureDescription& description);
