// Body and fixture descriptions made from script tables: one per moving body each step, and one
// per static body the moving ones can reach, served from a cache for as long as none of the tables
// it was built from changes. The cache pins what it holds, so it never reads a collected table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "physics/host/entity_cache.h"
#include "physics/host/flat_map.h"
#include "physics/host/prefetch.h"
#include "physics/host/shape_geometry.h"
#include "physics/host/table_reads.h"
#include "physics/host/world_bridge.h"

class EntityService;
class gmMachine;
class gmObject;
class gmTableObject;

struct MovingDescriptionEntry;
struct StaticEntityMemo;

struct BodyEntry {
    gmTableObject* body;
    gmTableObject* owner;
    // Where the step's walks over the entries find the body's member memo, and the owner's.
    MemoHint memo = {};
    MemoHint ownerMemo = {};
    // The reach search's answer from the description cache, good while no table has changed since
    // (the machine's next table stamp is still `keptAt`).
    MovingDescriptionEntry* kept = nullptr;
    std::uint64_t keptAt = 0;
    bool keptChecked = false;
    // Whether the gathering found each of the body's forces 0 or no number, good while no table
    // has changed a force member since.
    bool forceFree = false;
    // The owner's player flag as the gathering found it already known (-1 when it was not), good
    // while no table has changed since (the machine's next table stamp is still `playerAt`).
    std::int8_t player = -1;
    std::uint64_t playerAt = 0;
    // The owner's identity as the gathering found it held already (0 when it was not), good
    // while no table has changed since (the machine's next table stamp is still `ownerIdentityAt`).
    std::int32_t ownerIdentity = 0;
    // Where the gathering found the owner in the entity list; -1 for a joint's body.
    std::int32_t ownerIndex = -1;
    std::uint64_t ownerIdentityAt = 0;
};

struct BodyDescriptionTables {
    std::uint64_t identity = 0;
    gmTableObject* owner = nullptr;
    std::vector<std::pair<std::uint64_t, gmTableObject*>> shapes;  // (fixture id, shape table or null)
};

struct StaticDescriptionEntry {
    gmTableObject* owner = nullptr;
    std::uint64_t stepSerial = 0;
    // The description round that described the body, with the body's change stamp then: while
    // that holds, so does its mass, and it is not described twice in the round.
    std::uint64_t describedRound = 0;
    std::uint64_t describedStamp = 0;
    std::vector<std::pair<gmTableObject*, std::uint64_t>> watch;
    BodyDescription description;
    BodyDescriptionTables tables;
};

class StaticDescriptionCache {
public:
    // The start of a step: a new world identity empties the cache; the serial moves on.
    void begin(gmMachine* machine, std::int32_t worldIdentity);
    // Drops every entry the step did not use.
    void prune(gmMachine* machine);
    void clear(gmMachine* machine);
    StaticDescriptionEntry* find(gmTableObject* body) {
        auto found = m_index.find(body);
        return found ? found->second : nullptr;
    }
    // Hints for a walk about to look bodies up: the body's index slot, then its entry.
    void prefetch(gmTableObject* body) const { m_index.prefetch(body); }
    void prefetchEntry(gmTableObject* body) const {
        if (auto found = m_index.find(body)) prefetchObject(found->second);
    }
    // The addresses serving the body's entry reads (the entry, its arrays, the tables whose
    // stamps vouch for it), for a walk that asks for them ahead; false with none for no entry.
    bool entryAddresses(gmTableObject* body, const void** out, size_t capacity) const;
    // Marks the entry used by this step.
    void use(StaticDescriptionEntry& entry) {
        if (entry.stepSerial == m_stepSerial) return;
        entry.stepSerial = m_stepSerial;
        ++m_used;
    }
    // Stores the entry as used by this step.
    void store(gmMachine* machine, gmTableObject* body, StaticDescriptionEntry entry);
    std::uint64_t stepSerial() const { return m_stepSerial; }
    // A number for a description about to be stored, never handed out before.
    std::uint64_t newRevision() { return ++m_revisions; }
    size_t size() const { return m_entries.size(); }
    // Forgets the tables without touching the machine (which may be gone).
    void abandon();
    // Moves whenever entries were dropped but by a prune, which drops only entries the step did not use.
    std::uint64_t generation() const { return m_clears; }

private:
    void pinEntry(gmMachine* machine, gmTableObject* body, const StaticDescriptionEntry& entry, int delta);
    void pin(gmMachine* machine, gmObject* object, int delta);

    struct Pin {
        int count = 0;
        bool ours = false;
    };
    std::int32_t m_generation = 0;
    std::uint64_t m_clears = 0;
    std::uint64_t m_stepSerial = 0;
    std::uint64_t m_revisions = 0;
    // Entries this step used: when that is all of them, a prune has nothing to drop.
    size_t m_used = 0;
    std::unordered_map<gmTableObject*, StaticDescriptionEntry> m_entries;
    // The entries by body, for look-ups: the map's elements stay where they are until erased.
    FlatMap<gmTableObject*, StaticDescriptionEntry*> m_index;
    std::unordered_map<gmObject*, Pin> m_pins;
};

// The tables a moving body's description was read from, with their stamps. A body and its one
// shape (body, shape list, shape) fit in the entry itself, so checking them waits on no array of
// their own; more live in one array, all of them there. One line holds it all but that array.
class WatchedTables {
public:
    using Watched = std::pair<gmTableObject*, std::uint64_t>;
    WatchedTables& operator=(std::vector<Watched> tables) {
        m_size = tables.size();
        if (m_size <= kInline) {
            std::copy(tables.begin(), tables.end(), m_inline);
            if (m_more) m_more->clear();
        } else if (m_more) {
            *m_more = std::move(tables);
        } else {
            m_more = std::make_unique<std::vector<Watched>>(std::move(tables));
        }
        return *this;
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Watched* data() { return m_size <= kInline ? m_inline : m_more->data(); }
    const Watched* data() const { return m_size <= kInline ? m_inline : m_more->data(); }
    Watched& operator[](size_t i) { return data()[i]; }
    const Watched& operator[](size_t i) const { return data()[i]; }
    const Watched* begin() const { return data(); }
    const Watched* end() const { return data() + m_size; }

private:
    static constexpr size_t kInline = 3;
    size_t m_size = 0;
    Watched m_inline[kInline] = {};
    std::unique_ptr<std::vector<Watched>> m_more;
};
static_assert(sizeof(WatchedTables) <= 64, "the watched tables on one line");

// A kept body's one shape as its entry's shapes hold it, for the reach search: the centre, radius
// and angle on the body and the points (none for a circle), in the entry itself.
struct KeptReachShape {
    // A body with more shapes, or a shape with more points, is reached through the shapes' array.
    static constexpr std::uint8_t kNone = 0xFF;
    static constexpr std::uint8_t kMaxPoints = 4;
    float centreX = 0.0f, centreY = 0.0f, radius = 0.0f, angle = 0.0f;
    std::uint8_t count = kNone;
    ShapePoint points[kMaxPoints] = {};
};

// The description of each moving body from its last step, good while the body, its shape list,
// shapes, polygons and vertices carry the stamps noted (the body's as the write-back left it).
// The stamps are compared in the order the tables hang from the body, so an unchanged stamp
// proves that the next table is still the one noted and still alive; nothing is pinned.
// The members are laid out for the walks that read them, each entry on lines of its own: the
// description's first line serves all three, the next one (the serial, version and tables'
// identity) the description's copy alone, the shapes' array the reach search, the watched tables
// on their own line the reach search and the write-back, the lone shape after them the reach
// search, and the last line the write-back alone.
struct alignas(64) MovingDescriptionEntry {
    BodyDescription description;
    std::uint64_t stepSerial = 0;
    // Names the fixtures and shapes as stored, never handed out again: the write-back's pose
    // updates leave them, and this, as they are.
    std::uint64_t version = 0;
    BodyDescriptionTables tables;  // the owner is the step's
    // The body's usable shapes as their tables give them, unplaced: the reach search places them
    // at the body's pose instead of reading every shape again.
    std::vector<ShapeRecord> shapes;
    alignas(64) WatchedTables watch;
    // The one shape of most bodies, kept in step with `shapes` by the cache's store.
    KeptReachShape reach;
    alignas(64) gmTableObject* body = nullptr;
    // The outline memo's reader count when no outline was found reading the body's table.
    std::uint64_t outlinesChecked = 0;
    // What the entity cache found of the records watching the body, for the write-back.
    PhysicsEntityCache::PoseOnlyNote poseOnly;
};
static_assert(2 * sizeof(std::uint64_t) + sizeof(PhysicsEntityCache::PoseOnlyNote) <= 64,
              "the write-back's own members on one line");

class MovingDescriptionCache {
public:
    // The entry of a live body whose tables are all as noted; null otherwise.
    MovingDescriptionEntry* current(gmTableObject* body);
    MovingDescriptionEntry* find(gmTableObject* body);
    // Hints for a walk about to ask current() of many bodies, each stage from what the one before
    // brought in: the body's index slot, its entry, the entry's arrays, the tables whose stamps
    // vouch for it.
    void prefetch(gmTableObject* body) const { m_index.prefetch(body); }
    static void prefetchEntry(const MovingDescriptionEntry& entry);
    static void prefetchArrays(const MovingDescriptionEntry& entry);
    // The watched tables and the shapes' points (but a lone shape's, kept in the entry).
    static void prefetchWatched(const MovingDescriptionEntry& entry);
    // The entry, found for a live body, when its tables are all as noted; null otherwise.
    static MovingDescriptionEntry* currentOf(MovingDescriptionEntry* entry);
    MovingDescriptionEntry* store(gmTableObject* body, MovingDescriptionEntry entry);
    // Drops every entry the step did not describe; the others stay where they are.
    void prune(std::uint64_t stepSerial);
    size_t size() const { return m_index.size(); }

private:
    std::uint64_t m_versions = 0;
    // Entries live in their own allocations, so they stay put while others come and go.
    FlatMap<gmTableObject*, MovingDescriptionEntry*> m_index;
    std::vector<std::unique_ptr<MovingDescriptionEntry>> m_entries;
    std::vector<std::unique_ptr<MovingDescriptionEntry>> m_spare;
};

// Everything one synchronisation builds, kept between steps so its storage is reused.
struct DescriptionLists {
    // Made through addEntry, which keeps bodyEntryIndex and entryOwners; those two hold exactly
    // the entries once settleEntries has run.
    std::vector<BodyEntry> entries;
    FlatMap<gmTableObject*, std::int32_t> bodyEntryIndex;
    std::vector<BodyDescription> bodies;
    std::vector<BodyDescriptionTables> tables;
    // Each body entry's kept description, in entry order (the cache's entries stay put for the step).
    std::vector<MovingDescriptionEntry*> movingEntries;
    // Counts every clear(): bodies and owners described statically are marked with it.
    std::uint64_t round = 0;
    size_t describedCount = 0;
    // The entries listed force-free.
    size_t forceFreeEntries = 0;
    FlatSet<gmTableObject*> entryOwners;
    std::vector<ShapeRecord> records;  // scratch
    // Non-zero for a body whose owner identity is its description's already (shorter than the
    // bodies when the last ones have none).
    std::vector<std::uint8_t> ownerIdentityKnown;

    void clear();
    // The entry of the body so far in this list, or -1.
    std::int32_t entryIndexOf(gmTableObject* body) const;
    bool hasEntry(gmTableObject* body) const { return entryIndexOf(body) >= 0; }
    void addEntry(const BodyEntry& entry);
    void settleEntries();
    // Whether the maps are the last list's, which this one repeats so far: their slots need no hints.
    bool repeatsIndexedEntries() const { return m_indexRepeated; }
    // Appends copies made in storage that earlier steps left, so a step in its steady state
    // allocates nothing for its descriptions. A description with a revision that the last list
    // held a little past its last such find is taken over from there instead, uncopied: the
    // lists hold such a one unchanged but for its owner identity and player flags.
    void append(const BodyDescription& description, const BodyDescriptionTables& tables);
    void append(BodyDescription&& description, BodyDescriptionTables&& tables);
    // A moving body's kept description for the step's owner, its fixtures given the player flag.
    // The last list's copy at the same place is taken over when it was made from this very
    // version of the entry: only its pose and the other plain members are brought up to date,
    // the fixtures and shapes left unread on both sides.
    void appendKept(MovingDescriptionEntry& kept, gmTableObject* owner, std::uint8_t player);
    // For the body at `k` listed from a kept description, its version (never handed out twice)
    // with the player flag its fixtures were given; 0 for any other body.
    std::uint64_t keptMarkOf(size_t k) const {
        return k < m_sources.size() && m_sources[k].entry ? m_sources[k].version * 2 + m_sources[k].player
                                                          : 0;
    }
    // Whether the body listed at `position` would take over the last list's copy of this kept
    // description there, leaving its fixtures and shapes unread.
    bool takesOverKept(size_t position, const MovingDescriptionEntry& kept) const {
        return position < m_lastSources.size() && m_lastSources[position].entry == &kept &&
               m_lastSources[position].version == kept.version;
    }

private:
    // For each body listed, the kept description it was copied from (null for any other), with
    // that one's version and the player flag its fixtures hold.
    struct KeptSource {
        const MovingDescriptionEntry* entry = nullptr;
        std::uint64_t version = 0;
        std::uint8_t player = 0;
    };
    std::vector<KeptSource> m_sources;
    std::vector<KeptSource> m_lastSources;
    std::vector<BodyDescription> m_spareBodies;
    std::vector<BodyDescriptionTables> m_spareTables;
    // The last list, whose entries this one takes over (claimed) while they come in its order.
    std::vector<BodyDescription> m_lastBodies;
    std::vector<BodyDescriptionTables> m_lastTables;
    std::vector<std::uint8_t> m_lastClaimed;
    size_t m_lastNext = 0;
    // The entries (body, owner) the two maps were filled with. A list that repeats them in order
    // keeps the maps as they are: most steps list the same bodies, and filling the maps again
    // would clear and write their slots, scattered over a megabyte at ten thousand bodies.
    std::vector<std::pair<gmTableObject*, gmTableObject*>> m_indexedEntries;
    // Fills the two maps from the entries listed so far, where the list parts from the last one.
    void reindexEntries();
    // The entries so far are a prefix of m_indexedEntries, and the maps hold all of those.
    bool m_indexRepeated = false;
    // The maps hold exactly m_indexedEntries.
    bool m_indexKept = true;
};

class PhysicsWorldState;
class PhysicsEntityCache;

// The step's view of the world state for the description functions.
struct DescriptionContext {
    gmMachine* machine;
    PhysicsWorldState& state;
    PhysicsEntityCache& cache;
    EntityService* entities;
    DescriptionLists& lists;
};

// The low 16 bits of the body's member, overridden by the shape's.
std::uint16_t readFilterBits(gmMachine* machine, const ShapeRecord& record, const char* name, float fallback);
void gatherMovingBodyEntries(DescriptionContext& context, gmTableObject* all);
void describeMovingBody(DescriptionContext& context, BodyEntry& entry);
void readFixtureSettings(gmMachine* machine, FixtureDescription& out, const ShapeRecord& record,
                         std::uint64_t fixtureId, bool geometryFromRecord);
void appendFixture(DescriptionContext& context, BodyDescription& description, BodyDescriptionTables& tables,
                   const ShapeRecord& record, bool geometryFromRecord);
// `ownerMemo` is the owner's memo of this step when the caller holds it already.
bool describeBodyFromTable(DescriptionContext& context, gmTableObject* body, gmTableObject* owner,
                           StaticEntityMemo* ownerMemo = nullptr);
// The body described through its stored entry, when neither it, its watched tables nor its owner
// changed since the entry was made or last used and it is no moving body of the step: what
// describeBodyFromTable would do with the entry, without reading any table. `player` is the
// owner's player flag as its memo holds it.
void describeKnownStaticBody(DescriptionContext& context, StaticDescriptionEntry& entry,
                             StaticEntityMemo& ownerMemo, bool player);
std::vector<std::pair<gmTableObject*, std::uint64_t>> collectWatchedTables(gmMachine* machine, gmTableObject* body);
// The inertia about the origin as the world build accepts it, from the body's inverse inertia.
float describedInertia(float mass, float centreX, float centreY, float inverseInertia);
