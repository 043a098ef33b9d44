// The mirror of __qb_all: one record per entity with the world bounds of everything it owns, a
// grid of 8 x 8 unit cells, and a physics state byte per index. It stays correct without polling:
// every table a record reads is watched, and the machine's reports of changed or destroyed tables
// drop the records built from them. Table pointers are only ever keys here; a table reported
// destroyed leaves every map at once, so a later table at the same address starts clean.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "physics/host/entity_outlines.h"
#include "physics/host/flat_map.h"
#include "physics/host/node_pool.h"
#include "physics/host/prefetch.h"
#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmStringObject;
struct gmVariable;

struct CacheRect {
    float minX, minY, maxX, maxY;
};
// A block of grid cells, by cell number: none while x1 < x0.
struct CellSpan {
    std::int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};

// What a library ray tests for an entity without an outline, read once from tables its record
// watches: each body's ray bounds with its solid shapes and their category and collideWith bits.
struct RayMemoBody {
    BodyRayBounds bounds;
    std::uint32_t firstShape = 0, shapeCount = 0;
};
struct RayMemoShape {
    ShapeRecord record;
    int category = 1, collideWith = 65535;
};
struct EntityRayMemo {
    std::uint8_t built = 0;
    // Cast from the memo; otherwise the entity is read the long way.
    std::uint8_t usable = 0;
    std::uint8_t enabled = 1;
    gmTableObject* behaviour = nullptr;
    std::vector<RayMemoBody> bodies;
    std::vector<RayMemoShape> shapes;
};

// One body's part in a record's bounds: the pose it was read at and its shapes in the body's
// frame, so that a body the write-back moved is placed again without reading anything else.
struct RecordShapePart {
    float x = 0.0f, y = 0.0f, rot = 0.0f, r = 0.0f;
    std::vector<ShapePoint> points;  // polygon vertices or box corners, in the shape's frame
};
struct RecordBodyPart {
    gmTableObject* body = nullptr;
    gmTableObject* shapes = nullptr;
    std::uint8_t placed = 0;    // read its pose and shapes (a first sight of its shape list)
    std::uint8_t poseOnly = 0;  // the record reads nothing else of the body table
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    std::vector<RecordShapePart> shapeParts;
};

// The pose and the one shape of a lone record's body (see EntityCacheRecord::lonePoints).
struct RecordLonePlacement {
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    float shapeX = 0.0f, shapeY = 0.0f, shapeRot = 0.0f, shapeR = 0.0f;
    ShapePoint points[4] = {};
};

// A move of a body places the record from its first two lines when it is lone; everything else
// comes after.
struct alignas(64) EntityCacheRecord {
    static constexpr std::uint8_t kNotLone = 0xFF;
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    std::int32_t gridGeneration = 0;
    std::int32_t index = -1;
    // The cells cellKeys spans, column by column: none while it is empty.
    std::int32_t cellX0 = 0, cellX1 = -1, cellY0 = 0, cellY1 = -1;
    std::uint8_t viewBuilt = 0;
    std::uint8_t viewUsable = 0;
    std::uint8_t restTested = 0, atRest = 0;
    // The rest answer turned on velocities: a write-back that moves a body may change it.
    std::uint8_t restByMotion = 0;
    // Whether the type name (read from tables the record watches) is the kicked companion's.
    std::uint8_t packTested = 0, kickedPack = 0;
    std::uint8_t inGrid = 0;
    std::uint8_t inAlwaysTested = 0;
    // The record and its memos read the entity's own table only as an entity (never as a body,
    // shape, vertex, list, configureData or PhysicsData of anything), so a write to a member no
    // entity reader looks at leaves the record standing.
    std::uint8_t ownTableReadAsEntityOnly = 1;
    // The number of points of a lone record's shape: one body part, placed and pose-only, with
    // one shape of at most four points, and no outline points. Its pose and shape are kept in
    // `lone` then, not in the part; kNotLone for any other record.
    std::uint8_t lonePoints = kNotLone;
    // rays.built, where a move reads it.
    std::uint8_t raysBuilt = 0;
    gmTableObject* loneShapes = nullptr;  // the lone part's shape list
    RecordLonePlacement lone;
    EntityRayMemo rays;
    std::vector<std::uint64_t> cellKeys;
    std::vector<RecordBodyPart> bodyParts;
    std::vector<ShapePoint> outlinePoints;  // grown after the bodies, in order
    EntityBodiesView view;
};
static_assert(offsetof(EntityCacheRecord, lone) == 64 && sizeof(RecordLonePlacement) <= 64 &&
                  offsetof(EntityCacheRecord, rays) == 128,
              "a lone record's move on its first two lines");

class PhysicsEntityCache {
public:
    struct PoseOnlyAnswer {
        std::uint8_t answer = 0;
        // noteBodyMoved's look-up of the one dependent's record, made once per layout.
        std::uint8_t recordLooked = 0;
        const std::vector<gmTableObject*>* dependents = nullptr;  // the watcher entry read
        gmTableObject* dependent = nullptr;
        EntityCacheRecord* record = nullptr;
        RecordBodyPart* part = nullptr;
    };
    // A copy of what readsOnlyPose and noteBodyMoved found of one body, kept by a caller beside
    // the body: good while the layout it was taken in holds, when neither need look the body up.
    struct PoseOnlyNote {
        std::uint64_t layout = 0;
        PoseOnlyAnswer answer;
    };
    bool ensureCurrent(gmMachine* machine);
    void applyPendingRemovals();
    EntityCacheRecord& entityRecord(gmMachine* machine, gmTableObject* entity);
    // Both are asked for every index of every step: with nothing queued they answer inline.
    bool entityAt(gmMachine*, gmTableObject* list, int index, gmVariable* out) {
        // A write to __qb_all that is still queued must not be answered from the old mirror.
        if (!nothingQueued()) applyPendingRemovals();
        if (!list || list != m_mirroredList || m_dirty || index < 0 || static_cast<size_t>(index) >= m_entities.size())
            return readListAt(list, index, out);
        gmTableObject* entity = m_entities[static_cast<size_t>(index)];
        *out = entity ? gmVariable(entity) : gmVariable();
        return entity != nullptr;
    }
    // The mirror's entity at the index as it stands, null for none; nothing queued is applied, so
    // the answer is only good as a hint.
    gmTableObject* peekEntity(int index) const {
        return index >= 0 && static_cast<size_t>(index) < m_entities.size()
                   ? m_entities[static_cast<size_t>(index)]
                   : nullptr;
    }
    // A hint for peekEntity at the index.
    void prefetchEntity(int index) const {
        if (index >= 0 && static_cast<size_t>(index) < m_entities.size())
            prefetchObject(&m_entities[static_cast<size_t>(index)]);
    }
    int stateAt(int index, gmTableObject* entity) {
        if (!nothingQueued()) applyPendingRemovals();
        if (m_dirty || m_generation != m_statesGeneration || m_states.size() != m_entities.size() || index < 0 ||
            static_cast<size_t>(index) >= m_states.size())
            return 2;
        const size_t p = static_cast<size_t>(index);
        if (m_stateQueued[p] != 0 || m_entities[p] != entity) return 2;
        return m_states[p] == kMovingState ? 2 : m_states[p];
    }
    // Whether the states know the entity at the index as enabled and not at rest: the answer
    // isEntityAtRest would give from its record. A dropped record queues the state of its
    // entity's one index, so the answer is given only where no entity stands at two.
    bool knownMoving(int index, gmTableObject* entity) {
        return stateStands(index, entity) && m_states[static_cast<size_t>(index)] == kMovingState;
    }
    // The kicked-pack answer the step noted for the entity at the index, -1 for none: it holds
    // while the index's state does, as dropping a record queues its entity's state.
    int knownPack(int index, gmTableObject* entity) {
        if (!stateStands(index, entity)) return -1;
        const std::uint8_t pack = m_packs[static_cast<size_t>(index)];
        return pack == 0 ? -1 : pack - 1;
    }
    void notePack(int index, gmTableObject* entity, bool kicked) {
        if (stateStands(index, entity)) m_packs[static_cast<size_t>(index)] = kicked ? 2 : 1;
    }
    void refreshStates(gmMachine* machine);
    // For a walk over `list` in index order that asks entityAt and stateAt of every index: the
    // first index in [from, end) it must look at one by one (or `end`). Every index passed over
    // holds an entity the mirror answers for as it stands, enabled at rest or disabled, so the
    // walk may take settledState for what stateAt would say. Queued reports are applied first.
    int nextUnsettled(gmTableObject* list, int from, int end) {
        if (!nothingQueued()) applyPendingRemovals();
        if (!statesStandFor(list)) return from;
        const int limit = std::min(end, static_cast<int>(m_entities.size()));
        return from < limit ? firstMarked(m_unknownBits, from, limit) : from;
    }
    int settledState(int index) const { return m_states[static_cast<size_t>(index)]; }
    // Marks, in `marks`, the indices in [from, to) a walk passed over as enabled at rest.
    void markResting(int from, int to, std::vector<std::uint64_t>& marks) const;
    // The first index in [from, to) among `marks` (made by markResting under `generation`) where
    // stateAt would no longer say enabled at rest for the entity that stood there then, or `to`.
    int nextLeftRest(const std::vector<std::uint64_t>& marks, std::int32_t generation, int from, int to);
    // The entity the mirror of `generation` (the current one or the one before it) held at the
    // index, null when that mirror is gone.
    gmTableObject* entityOfGeneration(std::int32_t generation, int index) const {
        const std::vector<gmTableObject*>* entities = nullptr;
        if (generation == m_generation)
            entities = &m_entities;
        else if (generation == m_previousGeneration)
            entities = &m_previousEntities;
        if (!entities || index < 0 || static_cast<size_t>(index) >= entities->size()) return nullptr;
        return (*entities)[static_cast<size_t>(index)];
    }
    bool queryRect(gmMachine* machine, const CacheRect& rect, std::vector<std::int32_t>& out);
    // The union of queryRect over every rectangle, in no particular order. A cell that one
    // rectangle covers whole is taken whole and never visited again.
    bool queryRects(gmMachine* machine, const std::vector<CacheRect>& rects, std::vector<std::int32_t>& out);
    // queryRects for rectangles asked again step after step, each in its own slot: a slot keeps
    // what a wider rectangle around its rectangle took, and while the rectangle stays inside that
    // one and few filings have changed, it is answered from those entities and the changed ones.
    bool queryReaches(gmMachine* machine, const std::vector<CacheRect>& rects,
                      std::vector<std::int32_t>& out);
    void regridEntity(gmMachine* machine, int index);
    void unlinkFromGrid(EntityCacheRecord& record);
    // `asEntity`: the owner reads the table only for the members of an entity (see
    // writeLeavesRecords); any other registration of an entity's own table ends that.
    void registerTableWithHostObject(gmTableObject* table, gmTableObject* owner, bool asEntity = false);
    // The hook's report: a change, or the collector freeing the table (`destroyed`).
    void noteTableChanged(gmTableObject* table, bool destroyed = false);
    // Whether the change the machine is reporting (a write of `key`) can be left unreported: the
    // table is an entity watched by its own record alone, read there as an entity only (a mark
    // on the table says so), and the key is none of the members any reader of an entity looks
    // at. The record would be rebuilt exactly as it is.
    bool writeLeavesRecords(gmMachine* machine, gmTableObject* table, const gmVariable& key);
    void reset();
    // Whether every record that watches the body reads only its pose and shape list of it.
    bool readsOnlyPose(gmTableObject* body) const;
    // The write-back moved a body that readsOnlyPose to this pose, with the table's reports held
    // back: its records are placed again on their next use instead of being rebuilt. A body still
    // watched then was not written since, so the pose is still the table's.
    void noteBodyMoved(gmTableObject* body, gmTableObject* shapes, float x, float y, float angle);
    // The same through the body's note, which noteBodyMoved brings up to date.
    bool readsOnlyPose(gmTableObject* body, const PoseOnlyNote& note) const {
        return note.layout == m_layout ? note.answer.answer == 2 : readsOnlyPose(body);
    }
    void noteBodyMoved(gmTableObject* body, gmTableObject* shapes, float x, float y, float angle,
                       PoseOnlyNote& note);
    // Moves on with every record made or dropped and every report of a table a record watches.
    std::uint64_t layout() const { return m_layout; }
    // Whether the entity has a record with nothing queued against any: every table the record read
    // is watched on its behalf then, and a reported write to one moves the layout on.
    bool holdsRecordOf(gmTableObject* entity) const {
        return nothingQueued() && m_recordIndex.find(entity) != nullptr;
    }
    // Whether the mirror stands for `list` with nothing queued against it.
    bool isCurrentFor(gmTableObject* list) const {
        return list && list == m_mirroredList && !m_dirty && m_pendingRemovals.empty() && m_movedBodies.empty();
    }
    // Whether no entity stands at two indices of the mirror, so an index found for an entity is
    // the one indexOf gives.
    bool entitiesUnique() const { return m_entitiesUnique != 0; }
    // The mirrored index of the entity, -1 for none.
    std::int32_t indexOf(gmTableObject* entity) const {
        auto found = m_indexOf.find(entity);
        return found == m_indexOf.end() ? -1 : found->second;
    }

    // Hints for a walk about to ask for the records of many entities: the entity's index slot,
    // then its record.
    void prefetchRecordSlot(gmTableObject* entity) const { m_recordIndex.prefetch(entity); }
    void prefetchRecord(gmTableObject* entity) const {
        if (auto found = m_recordIndex.find(entity)) prefetchObject(found->second);
    }

    // The entity's gathered bodies, memoised with its record; null when the gather failed.
    const EntityBodiesView* bodiesView(gmMachine* machine, gmTableObject* entity);

    // For tests and the benchmark: whether the table is watched on anybody's behalf.
    bool isWatching(gmTableObject* table) const { return m_watchers.count(table) != 0; }
    bool hasRecord(gmTableObject* entity) const { return m_records.count(entity) != 0; }
    const EntityCacheRecord* recordOf(gmTableObject* entity) const;
    std::int32_t generation() const { return m_generation; }
    const std::vector<std::int32_t>& alwaysTested() const { return m_alwaysTested; }
    // For tests: off, queryRects walks every rectangle's cells even when all of them are spent;
    // and how many rectangles it answered without the walk so far.
    void setPassOverSpentWalks(bool on) { m_passOverSpentWalks = on; }
    size_t walksPassedOver() const { return m_walksPassedOver; }

private:
    bool nothingQueued() const { return m_pendingRemovals.empty() && m_movedBodies.empty(); }
    // Whether the index's state was worked out for the entity since its record was last dropped.
    bool stateStands(int index, gmTableObject* entity) {
        if (!nothingQueued()) applyPendingRemovals();
        if (!m_entitiesUnique || m_dirty || m_generation != m_statesGeneration ||
            m_states.size() != m_entities.size() || index < 0 ||
            static_cast<size_t>(index) >= m_states.size())
            return false;
        const size_t p = static_cast<size_t>(index);
        return m_stateQueued[p] == 0 && m_entities[p] == entity;
    }
    // Whether stateAt answers from the states for the entities entityAt gives from `list`.
    bool statesStandFor(gmTableObject* list) const {
        return list && list == m_mirroredList && !m_dirty && m_generation == m_statesGeneration &&
               m_states.size() == m_entities.size();
    }
    // The first index in [from, to) with its bit set, or `to`.
    static int firstMarked(const std::vector<std::uint64_t>& bits, int from, int to);
    // Keeps the index's bits in step with its state and queued mark.
    void noteState(size_t index) {
        const std::uint64_t bit = 1ull << (index & 63);
        std::uint64_t& unknown = m_unknownBits[index >> 6];
        std::uint64_t& resting = m_restingBits[index >> 6];
        unknown = m_states[index] >= 2 || m_stateQueued[index] != 0 ? unknown | bit : unknown & ~bit;
        resting = m_states[index] == 1 ? resting | bit : resting & ~bit;
    }
    void setState(size_t index, std::uint8_t state) {
        m_states[index] = state;
        noteState(index);
    }
    static bool readListAt(gmTableObject* list, int index, gmVariable* out);

    // A reported table with the dependents its watcher entry held at the time of the report.
    struct Removal {
        std::vector<gmTableObject*> dependents;
    };

    void fillRecord(gmMachine* machine, gmTableObject* entity, EntityCacheRecord& record);
    // Marks the entity's table when writeLeavesRecords may answer for it without a look-up.
    void markEntityOnly(gmTableObject* entity, const EntityCacheRecord& record);
    void applyMovedBodies();
    void applyPendingRemovalsOnce();
    // Queues the record's state for the next refresh, while the states follow this generation.
    void queueStateRefresh(gmTableObject* entity);
    // The same for an entity known to stand at `index` of a mirror of unique entities, if it does.
    void queueStateRefresh(gmTableObject* entity, std::int32_t index);
    // Grows the bounds from the record's parts, in the order fillRecord read them.
    static void boundsFromParts(EntityCacheRecord& record);
    bool isAtRest(gmMachine* machine, gmTableObject* entity);
    bool workOutReadsOnlyPose(gmTableObject* body, const std::vector<gmTableObject*>** dependents) const;
    gmTableObject* entityList(gmMachine* machine);

    // The moves walk the records in the order the first build made them: they lie in that order.
    std::unordered_map<gmTableObject*, EntityCacheRecord, std::hash<gmTableObject*>,
                       std::equal_to<gmTableObject*>,
                       NodePool<std::pair<gmTableObject* const, EntityCacheRecord>>>
        m_records;
    // The records by entity, for entityRecord: the map's elements stay where they are until erased.
    FlatMap<gmTableObject*, EntityCacheRecord*> m_recordIndex;
    std::unordered_map<gmTableObject*, std::vector<gmTableObject*>> m_watchers;
    std::vector<Removal> m_pendingRemovals;
    struct MovedBody {
        gmTableObject* body;
        gmTableObject* shapes;
        float x, y, angle;
        // The body's watcher entry, good while the layout is still the one noted.
        const std::vector<gmTableObject*>* dependents;
        std::uint64_t layout;
        // For a body watched by one record alone: the record's entity, the record and its part
        // for the body, good for as long.
        gmTableObject* dependent = nullptr;
        EntityCacheRecord* record = nullptr;
        RecordBodyPart* part = nullptr;
    };
    // The record's last part for the body, null for none.
    static RecordBodyPart* partOf(EntityCacheRecord& record, gmTableObject* body);
    // Places the record's part for the moved body again, or drops the record when it cannot be.
    void placeMovedBody(const MovedBody& move, gmTableObject* dependent, EntityCacheRecord& entry,
                        RecordBodyPart* part);
    std::vector<MovedBody> m_movedBodies;
    std::vector<MovedBody> m_movedScratch;
    gmTableObject* m_mirroredList = nullptr;
    std::uint8_t m_dirty = 1;
    std::uint8_t m_entitiesUnique = 0;
    std::int32_t m_generation = 1;
    std::vector<gmTableObject*> m_entities;
    std::unordered_map<gmTableObject*, std::int32_t> m_indexOf;
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> m_grid;
    std::vector<std::int32_t> m_alwaysTested;
    std::vector<std::int32_t> m_regridQueue;
    std::int32_t m_statesGeneration = 0;
    // A state stateAt gives as unknown: enabled, and not at rest while its record stands.
    static constexpr std::uint8_t kMovingState = 3;
    std::vector<std::uint8_t> m_states;
    std::vector<std::uint8_t> m_stateQueued;
    // Per index, the kicked-pack answer + 1 while the state stands, or 0.
    std::vector<std::uint8_t> m_packs;
    std::vector<std::int32_t> m_stateQueue;
    // Per index, a bit while stateAt may answer unknown, and one while the state is enabled at rest.
    std::vector<std::uint64_t> m_unknownBits;
    std::vector<std::uint64_t> m_restingBits;
    // The mirror's entities before its last rebuild, for a walk that began over them.
    std::vector<gmTableObject*> m_previousEntities;
    std::int32_t m_previousGeneration = 0;
    // The bounds each filed index was filed with, so queries test them without a record look-up.
    std::vector<CacheRect> m_filedBounds;
    // Per index, how it is filed; for the kept reaches, the serial of its last filing change, and
    // the indices changed since m_filingLogBase (the serial of the first), in order.
    enum : std::uint8_t { kFiledNowhere, kFiledAlways, kFiledCells };
    std::vector<std::uint8_t> m_filing;
    std::vector<std::uint64_t> m_filingChangedAt;
    std::vector<std::int32_t> m_filingLog;
    std::uint64_t m_filingLogBase = 0;
    std::uint64_t filingSerial() const { return m_filingLogBase + m_filingLog.size(); }
    // Per index filed in cells, the span of them.
    std::vector<CellSpan> m_filedCells;
    void noteFiling(std::int32_t index, std::uint8_t filing, const CellSpan& cells = CellSpan());
    // An index as it is filed, with what a query tests of it.
    struct FiledEntry {
        CacheRect bounds = {};
        CellSpan cells;
        std::int32_t index = -1;
        std::uint8_t filing = kFiledNowhere;
    };
    FiledEntry filedEntry(std::int32_t index) const;
    // Whether a query of the rectangle, which walks the cells given, takes the entry.
    static bool takes(const CacheRect& rect, const CellSpan& cells, const FiledEntry& entry);
    // A kept reach: what the wider rectangle took, with the filing serial it stands for.
    struct KeptReach {
        CacheRect wide = {};
        std::vector<FiledEntry> hits;
        std::uint64_t since = 0;
        std::int32_t generation = 0;
        std::uint64_t clears = 0;
    };
    std::vector<KeptReach> m_reaches;
    std::vector<CacheRect> m_reachRects;
    std::vector<std::uint8_t> m_reachKept;
    std::vector<std::int32_t> m_reachHits;
    std::vector<FiledEntry> m_reachKeptHits;
    std::vector<FiledEntry> m_reachChanged;
    std::vector<std::uint64_t> m_reachChangedBits;
    // The filing serial at the end of the last queryReaches.
    std::uint64_t m_reachSerial = 0;
    // Per index, the query that last took it, so an entity in several cells is taken once.
    std::vector<std::uint32_t> m_queryMarks;
    std::uint32_t m_queryStamp = 0;
    std::unordered_map<std::uint64_t, std::uint32_t> m_cellStamps;
    // queryRects' table over the cells its rectangles span, when it keeps one.
    struct SpanCell {
        const std::vector<std::int32_t>* indices = nullptr;
        std::uint32_t done = 0;
        bool looked = false;
        // Bounds around the entities the cell's last visit left untaken, when none was NaN: they
        // hold for the query that made them only.
        std::uint32_t boundedQuery = 0;
        CacheRect untaken = {};
    };
    std::vector<SpanCell> m_spanCells;
    // The span and grid the table was made over: cells the grid had and how often it was emptied.
    struct SpanKey {
        std::int64_t x0 = 0, y0 = 0, height = 0, area = -1;
        size_t cells = 0;
        std::uint64_t clears = 0;
        bool operator==(const SpanKey&) const = default;
    };
    SpanKey m_spanKey;
    std::uint64_t m_gridClears = 0;
    // Per column of that table (of at most 64 rows), a bit for each cell spent; and the
    // always-tested indices not yet taken.
    std::vector<std::uint64_t> m_spanSpent;
    std::vector<std::int32_t> m_alwaysPending;
    // Before the walk over the window: every cell some walking rectangle covers whole is taken and
    // spent at once, when the rectangles cover such cells many times over.
    // Also gives the box of the cells the walk visits within the window, and whether the walk
    // visits every rectangle that spans a cell cell by cell.
    template <typename Take>
    bool spendCoveredCells(const std::vector<CacheRect>& rects, CellSpan& walked, Take&& take);
    bool m_passOverSpentWalks = true;
    size_t m_walksPassedOver = 0;
    std::vector<CellSpan> m_coverSpans;
    std::vector<std::int32_t> m_coverCounts;
    // A table like the span's over the box around every cell of the grid, kept while no cell is
    // added, when that box is not much bigger than the cells in it.
    struct GridWindow {
        std::int64_t x0 = 0, y0 = 0, width = 0, height = 0;
        size_t cells = 0;
        std::uint64_t clears = 0;
        bool built = false, usable = false;
    };
    bool ensureGridWindow();
    GridWindow m_window;
    std::vector<SpanCell> m_windowCells;
    // Changes whenever a record is made or dropped or a watcher entry changes; readsOnlyPose keeps
    // its answers for one layout.
    std::uint64_t m_layout = 1;
    // entityRecord's last answer, good while the layout is the one noted with it.
    gmTableObject* m_lastEntity = nullptr;
    EntityCacheRecord* m_lastRecord = nullptr;
    std::uint64_t m_lastLayout = 0;
    mutable std::uint64_t m_poseOnlyLayout = 0;
    mutable FlatMap<gmTableObject*, PoseOnlyAnswer> m_poseOnly;
    // The members an entity reader looks at besides the _-names, interned in m_keyMachine.
    std::vector<gmStringObject*> m_entityMembersRead;
    // The interned name of __qb_all, kept permanent in the machine it belongs to.
    gmMachine* m_keyMachine = nullptr;
    gmStringObject* m_allKey = nullptr;
};

bool boundsOverlap(const CacheRect& rect, const EntityCacheRecord& bounds);
