#include "physics/host/entity_cache.h"
#include "physics/host/entity_outlines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/thrust_motion.h"

using namespace physhost;

namespace {

constexpr int kMaxCells = 64;
// On an entity's table: watched by its own record alone, which reads it only as an entity. A
// record dropped since leaves the mark, which then means nothing: no record reads the table.
constexpr std::uint8_t kEntityOnlyMark = 2;
constexpr int kMaxStatePasses = 4;
// A kept reach is answered from at most this many filing changes, and its wider rectangle reaches
// this far beyond the rectangle it was made for; the log of changes starts again at its limit.
constexpr std::uint64_t kMaxReachChanges = 256;
constexpr float kReachSlack = 4.0f;
constexpr size_t kMaxFilingLog = 65536;

// The cell of a coordinate as a float holding a whole number; NaN or huge for unusable ones.
float cellOf(float a_value) {
    return std::floor(a_value * 0.125f);
}

// Cells are filed under 32-bit numbers; coordinates beyond them count as unbounded.
bool fitsCell(float a_cell) {
    return a_cell >= -2147483648.0f && a_cell < 2147483648.0f;
}

std::uint64_t cellKey(std::int64_t a_x, std::int64_t a_y) {
    return (static_cast<std::uint64_t>(a_x) << 32) | static_cast<std::uint32_t>(a_y);
}

void removeAll(std::vector<std::int32_t>& a_list, std::int32_t a_value) {
    a_list.erase(std::remove(a_list.begin(), a_list.end(), a_value), a_list.end());
}

// Where bounds are filed: nowhere (empty or NaN), on the always-tested list (unbounded, beyond
// 32-bit cell numbers or over kMaxCells cells), or in the cells from (x0, y0) to (x1, y1).
enum class Filing { nowhere, alwaysTested, cells };
struct CellRange {
    std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};
Filing filingOf(const EntityCacheRecord& a_record, CellRange* a_range) {
    if (!(a_record.minX <= a_record.maxX) || !(a_record.minY <= a_record.maxY)) return Filing::nowhere;
    const float x0 = cellOf(a_record.minX), x1 = cellOf(a_record.maxX);
    const float y0 = cellOf(a_record.minY), y1 = cellOf(a_record.maxY);
    const bool finite = std::isfinite(a_record.minX) && std::isfinite(a_record.minY) &&
                        std::isfinite(a_record.maxX) && std::isfinite(a_record.maxY);
    if (!finite || !fitsCell(x0) || !fitsCell(x1) || !fitsCell(y0) || !fitsCell(y1) ||
        (static_cast<double>(y1) - y0 + 1.0) * (static_cast<double>(x1) - x0 + 1.0) > kMaxCells)
        return Filing::alwaysTested;
    *a_range = {static_cast<std::int64_t>(x0), static_cast<std::int64_t>(x1), static_cast<std::int64_t>(y0),
                static_cast<std::int64_t>(y1)};
    return Filing::cells;
}

// Whether cellOf(a_value) is the cell: between the cell's number and the next, both exact floats.
bool inCell(float a_value, std::int32_t a_cell) {
    const float scaled = a_value * 0.125f;
    return static_cast<float>(a_cell) <= scaled && scaled < static_cast<float>(a_cell + 1);
}

// Whether the record, filed in cells, would be filed in exactly the cells it is in. The span noted
// with the keys answers without reading them; a span filed once is no larger than kMaxCells, and
// coordinates inside its cells are finite and fit them, so only the four floors are checked.
bool sameCells(const EntityCacheRecord& a_record) {
    if (a_record.inAlwaysTested) return false;
    constexpr std::int32_t kExact = 1 << 24;
    auto exact = [](std::int32_t cell) { return cell > -kExact && cell < kExact - 1; };
    if (exact(a_record.cellX0) && exact(a_record.cellX1) && exact(a_record.cellY0) && exact(a_record.cellY1))
        return a_record.minX <= a_record.maxX && a_record.minY <= a_record.maxY &&
               inCell(a_record.minX, a_record.cellX0) && inCell(a_record.maxX, a_record.cellX1) &&
               inCell(a_record.minY, a_record.cellY0) && inCell(a_record.maxY, a_record.cellY1);
    CellRange range;
    if (filingOf(a_record, &range) != Filing::cells) return false;
    return range.x0 == a_record.cellX0 && range.x1 == a_record.cellX1 && range.y0 == a_record.cellY0 &&
           range.y1 == a_record.cellY1;
}

void forgetCells(EntityCacheRecord& a_record) {
    a_record.cellKeys.clear();
    a_record.cellX0 = a_record.cellY0 = 0;
    a_record.cellX1 = a_record.cellY1 = -1;
}

// Grows the bounds by a point; a NaN coordinate poisons them, so the entity is filed nowhere.
void grow(EntityCacheRecord& a_record, float a_x, float a_y) {
    if (a_x < a_record.minX || a_x != a_x) a_record.minX = a_x;
    if (a_y < a_record.minY || a_y != a_y) a_record.minY = a_y;
    if (a_x > a_record.maxX || a_x != a_x) a_record.maxX = a_x;
    if (a_y > a_record.maxY || a_y != a_y) a_record.maxY = a_y;
}

}  // namespace

bool boundsOverlap(const CacheRect& a_rect, const EntityCacheRecord& a_bounds) {
    return a_rect.maxX >= a_bounds.minX - 0.02f && a_bounds.maxX + 0.02f >= a_rect.minX &&
           a_rect.maxY >= a_bounds.minY - 0.02f && a_bounds.maxY + 0.02f >= a_rect.minY;
}

const EntityCacheRecord* PhysicsEntityCache::recordOf(gmTableObject* a_entity) const {
    auto found = m_records.find(a_entity);
    return found == m_records.end() ? nullptr : &found->second;
}

void PhysicsEntityCache::reset() {
    ++m_layout;
    m_records.clear();
    m_recordIndex.clear();
    m_watchers.clear();
    m_pendingRemovals.clear();
    m_movedBodies.clear();
    m_previousEntities.swap(m_entities);
    m_previousGeneration = m_generation;
    m_entities.clear();
    m_indexOf.clear();
    m_entitiesUnique = 0;
    m_grid.clear();
    ++m_gridClears;
    m_alwaysTested.clear();
    m_regridQueue.clear();
    m_filedBounds.clear();
    m_filing.clear();
    m_filingChangedAt.clear();
    m_filedCells.clear();
    m_mirroredList = nullptr;
    m_dirty = 1;
    ++m_generation;
    m_keyMachine = nullptr;
    m_allKey = nullptr;
}

gmTableObject* PhysicsEntityCache::entityList(gmMachine* a_machine) {
    if (m_keyMachine != a_machine) {
        m_keyMachine = a_machine;
        m_allKey = a_machine->allocPermanentString("__qb_all");
    }
    gmTableObject* globals = a_machine->getGlobals();
    return globals ? globals->get(gmVariable(m_allKey)).getTableObject() : nullptr;
}

void PhysicsEntityCache::registerTableWithHostObject(gmTableObject* a_table, gmTableObject* a_owner,
                                                     bool a_asEntity) {
    std::vector<gmTableObject*>& owners = m_watchers[a_table];
    if (std::find(owners.begin(), owners.end(), a_owner) == owners.end()) {
        owners.push_back(a_owner);
        ++m_layout;
    }
    a_table->setWatched(true);
    if (a_table != a_owner || !a_asEntity) a_table->setWatchMark(kEntityOnlyMark, false);
    if (a_table == a_owner && !a_asEntity) {
        auto record = m_records.find(a_owner);
        if (record != m_records.end()) record->second.ownTableReadAsEntityOnly = 0;
    }
}

bool PhysicsEntityCache::writeLeavesRecords(gmMachine* a_machine, gmTableObject* a_table, const gmVariable& a_key) {
    gmStringObject* key = a_key.getStringObject();
    if (!key || key->getString()[0] == '_') return false;
    if (m_keyMachine != a_machine || m_entityMembersRead.empty()) {
        entityList(a_machine);
        m_entityMembersRead.clear();
        // Every member (other than the _-names) that a record, its outline, its memos or the state
        // of an entity read from the entity's own table, through any of the entity's readers.
        for (const char* name : {"configureData", "PhysicsData", "mainpb", "headpb", "stempb", "Entity", "Process",
                                 "name", "ax", "ay", "bx", "by", "cx", "cy", "dx", "dy"})
            m_entityMembersRead.push_back(a_machine->allocPermanentString(name));
    }
    return a_table->hasWatchMark(kEntityOnlyMark) &&
           std::find(m_entityMembersRead.begin(), m_entityMembersRead.end(), key) == m_entityMembersRead.end();
}

void PhysicsEntityCache::markEntityOnly(gmTableObject* a_entity, const EntityCacheRecord& a_record) {
    auto watchers = m_watchers.find(a_entity);
    const bool alone = watchers != m_watchers.end() && watchers->second.size() == 1 && watchers->second[0] == a_entity;
    a_entity->setWatchMark(kEntityOnlyMark, alone && a_record.ownTableReadAsEntityOnly);
}

void PhysicsEntityCache::noteTableChanged(gmTableObject* a_table, bool) {
    a_table->setWatched(false);
    // The entry leaves the map now, changed or destroyed alike: no key outlives its report.
    auto found = m_watchers.find(a_table);
    if (found == m_watchers.end()) return;
    m_pendingRemovals.push_back({std::move(found->second)});
    m_watchers.erase(found);
    ++m_layout;
}

void PhysicsEntityCache::applyPendingRemovals() {
    for (;;) {
        applyPendingRemovalsOnce();
        if (m_movedBodies.empty()) return;
        applyMovedBodies();
    }
}

void PhysicsEntityCache::queueStateRefresh(gmTableObject* a_entity) {
    if (m_generation != m_statesGeneration) return;
    auto position = m_indexOf.find(a_entity);
    if (position == m_indexOf.end() || position->second < 0) return;
    const size_t index = static_cast<size_t>(position->second);
    if (index >= m_stateQueued.size() || m_stateQueued[index] != 0) return;
    m_stateQueued[index] = 1;
    noteState(index);
    m_stateQueue.push_back(position->second);
}

void PhysicsEntityCache::queueStateRefresh(gmTableObject* a_entity, std::int32_t a_index) {
    const size_t index = static_cast<size_t>(a_index);
    if (!m_entitiesUnique || a_index < 0 || index >= m_entities.size() || m_entities[index] != a_entity) {
        queueStateRefresh(a_entity);
        return;
    }
    if (m_generation != m_statesGeneration) return;
    if (index >= m_stateQueued.size() || m_stateQueued[index] != 0) return;
    m_stateQueued[index] = 1;
    noteState(index);
    m_stateQueue.push_back(a_index);
}

void PhysicsEntityCache::applyPendingRemovalsOnce() {
    if (m_pendingRemovals.empty()) return;
    std::vector<Removal> removals;
    removals.swap(m_pendingRemovals);
    for (const Removal& removal : removals) {
        for (gmTableObject* dependent : removal.dependents) {
            if (!dependent) {
                m_dirty = 1;
                continue;
            }
            auto record = m_records.find(dependent);
            if (record == m_records.end()) continue;
            unlinkFromGrid(record->second);
            queueStateRefresh(dependent);
            if (record->second.gridGeneration == m_generation && record->second.index >= 0)
                m_regridQueue.push_back(record->second.index);
            m_recordIndex.erase(record->first);
            m_records.erase(record);
            ++m_layout;
        }
    }
}

bool PhysicsEntityCache::ensureCurrent(gmMachine* a_machine) {
    for (;;) {
        gmTableObject* all = entityList(a_machine);
        if (!all) return false;
        applyPendingRemovals();
        if (m_dirty || all != m_mirroredList) {
            m_dirty = 0;
            m_mirroredList = all;
            ++m_generation;
            m_grid.clear();
            ++m_gridClears;
            m_alwaysTested.clear();
            m_regridQueue.clear();
            m_previousEntities.swap(m_entities);
            m_previousGeneration = m_generation - 1;
            m_entities.clear();
            m_indexOf.clear();
            m_filedBounds.clear();
            registerTableWithHostObject(all, nullptr);
            const int count = all->count();
            size_t listed = 0;
            for (int i = 0; i < count; ++i) {
                gmTableObject* entity = listTable(all, i);
                m_entities.push_back(entity);
                if (!entity) continue;
                m_indexOf[entity] = i;
                ++listed;
            }
            m_entitiesUnique = m_indexOf.size() == listed ? 1 : 0;
            m_filedBounds.resize(m_entities.size());
            m_filing.assign(m_entities.size(), kFiledNowhere);
            m_filingChangedAt.assign(m_entities.size(), 0);
            m_filedCells.assign(m_entities.size(), CellSpan());
            for (int i = 0; i < count; ++i) regridEntity(a_machine, i);
        }
        bool rebuild = false;
        while (!m_regridQueue.empty() || !m_pendingRemovals.empty() || !m_movedBodies.empty()) {
            applyPendingRemovals();
            if (m_dirty) {
                rebuild = true;
                break;
            }
            std::vector<std::int32_t> queue;
            queue.swap(m_regridQueue);
            for (std::int32_t index : queue) regridEntity(a_machine, index);
        }
        if (!rebuild) return true;
    }
}

EntityCacheRecord& PhysicsEntityCache::entityRecord(gmMachine* a_machine, gmTableObject* a_entity) {
    applyPendingRemovals();
    // Every record dropped moves the layout on, so the last answer stands while it has not moved.
    if (a_entity == m_lastEntity && m_lastLayout == m_layout) return *m_lastRecord;
    EntityCacheRecord* record = nullptr;
    if (auto found = m_recordIndex.find(a_entity)) {
        record = found->second;
    } else {
        record = &m_records[a_entity];
        m_recordIndex.try_emplace(a_entity).first->second = record;
        ++m_layout;
        fillRecord(a_machine, a_entity, *record);
    }
    m_lastEntity = a_entity;
    m_lastRecord = record;
    m_lastLayout = m_layout;
    return *record;
}

void PhysicsEntityCache::fillRecord(gmMachine* a_machine, gmTableObject* a_entity,
                                    EntityCacheRecord& a_record) {
    std::unordered_set<gmTableObject*> seen;
    // Tables read in any role but a body's: a write to one of them rebuilds the record.
    std::unordered_set<gmTableObject*> otherRoles;
    std::vector<gmTableObject*> chain;
    auto isSeen = [&](gmTableObject* table) { return seen.count(table) != 0; };
    enum class Role { entity, body, other };
    a_record.ownTableReadAsEntityOnly = 1;
    auto watchAs = [&](gmTableObject* table, Role role) {
        if (!table) return;
        if (role != Role::body) otherRoles.insert(table);
        if (table == a_entity && role != Role::entity) a_record.ownTableReadAsEntityOnly = 0;
        if (!seen.insert(table).second) return;
        registerTableWithHostObject(table, a_entity, role == Role::entity);
    };
    auto watch = [&](gmTableObject* table) { watchAs(table, Role::other); };
    auto watchEntity = [&](gmTableObject* table) { watchAs(table, Role::entity); };
    auto addToChain = [&](gmTableObject* table) {
        if (!table || isSeen(table)) return;
        watchEntity(table);
        chain.push_back(table);
        watch(tableMember(a_machine, table, "configureData"));
        gmTableObject* behavior = tableMember(a_machine, table, "_hostBehavior");
        if (behavior && !isSeen(behavior)) {
            watchEntity(behavior);
            chain.push_back(behavior);
            watch(tableMember(a_machine, behavior, "configureData"));
        }
    };
    // Read in another role even where it is not watched again, or not walked at all.
    auto notEntity = [&](gmTableObject* table) {
        if (table && table == a_entity) a_record.ownTableReadAsEntityOnly = 0;
    };
    auto addBody = [&](gmTableObject* body) {
        notEntity(body);
        if (!body || isSeen(body)) return;
        watchAs(body, Role::body);
        RecordBodyPart part;
        part.body = body;
        gmTableObject* shapes = tableMember(a_machine, body, "_hostShapes");
        notEntity(shapes);
        part.shapes = shapes;
        if (!shapes || isSeen(shapes)) {
            a_record.bodyParts.push_back(std::move(part));
            return;
        }
        watch(shapes);
        part.placed = 1;
        part.angle = number(a_machine, body, "ang", 0.0f);
        part.x = number(a_machine, body, "x", 0.0f);
        part.y = number(a_machine, body, "y", 0.0f);
        const int count = shapes->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* shape = listTable(shapes, i);
            if (!shape) continue;
            watch(shape);
            RecordShapePart shapePart;
            shapePart.x = number(a_machine, shape, "x", 0.0f);
            shapePart.y = number(a_machine, shape, "y", 0.0f);
            shapePart.rot = number(a_machine, shape, "rot", 0.0f);
            shapePart.r = number(a_machine, shape, "r", 0.0f);
            if (gmTableObject* poly = tableMember(a_machine, shape, "poly")) {
                watch(poly);
                const int vertexCount = poly->count();
                for (int k = 0; k < vertexCount; ++k) {
                    gmTableObject* vertex = listTable(poly, k);
                    notEntity(vertex);
                    float x, y;
                    if (!vertex || !numberOf(vertex->getByString(a_machine, "x"), &x) ||
                        !numberOf(vertex->getByString(a_machine, "y"), &y))
                        continue;
                    watch(vertex);
                    shapePart.points.push_back({x, y});
                }
            } else {
                const gmVariable box = shape->getByString(a_machine, "box");
                float boxFlag;
                if (numberOf(box, &boxFlag) && boxFlag != 0.0f) {
                    const float hw = number(a_machine, shape, "w", 0.0f) * 0.5f;
                    const float hh = number(a_machine, shape, "h", 0.0f) * 0.5f;
                    shapePart.points = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
                }
            }
            part.shapeParts.push_back(std::move(shapePart));
        }
        a_record.bodyParts.push_back(std::move(part));
    };

    addToChain(a_entity);
    for (size_t i = 0; i < chain.size(); ++i) {
        gmTableObject* holder = chain[i];
        gmTableObject* physicsData = tableMember(a_machine, holder, "PhysicsData");
        notEntity(physicsData);
        if (physicsData && !isSeen(physicsData)) {
            watch(physicsData);
            addToChain(tableMember(a_machine, physicsData, "_hostOwner"));
            gmTableObject* bodies = tableMember(a_machine, physicsData, "bodies");
            notEntity(bodies);
            if (bodies && !isSeen(bodies)) {
                watch(bodies);
                const int count = bodies->count();
                for (int k = 0; k < count; ++k) addBody(listTable(bodies, k));
            }
            addBody(tableMember(a_machine, physicsData, "body"));
        }
        for (const char* name : {"mainpb", "headpb", "stempb"}) addBody(tableMember(a_machine, holder, name));
    }
    for (gmTableObject* holder : chain) {
        const EntityOutline& outline = cachedEntityOutline(a_machine, holder);
        // The outline reads its holder first, as an entity; anything after that in another role.
        for (size_t k = 0; k < outline.dependencies.size(); ++k) {
            gmTableObject* table = outline.dependencies[k].first;
            watchAs(table, k == 0 && table == holder ? Role::entity : Role::other);
        }
        if (!outline.valid) continue;
        if (!outline.points.empty()) {
            a_record.outlinePoints.push_back({outline.minX, outline.minY});
            a_record.outlinePoints.push_back({outline.maxX, outline.maxY});
        }
        for (const ShapePoint& p : outline.extraPoints) a_record.outlinePoints.push_back(p);
    }
    for (RecordBodyPart& part : a_record.bodyParts) part.poseOnly = otherRoles.count(part.body) ? 0 : 1;
    a_record.lonePoints = EntityCacheRecord::kNotLone;
    if (a_record.bodyParts.size() == 1 && a_record.outlinePoints.empty()) {
        const RecordBodyPart& part = a_record.bodyParts.front();
        if (part.placed && part.poseOnly && part.shapeParts.size() == 1 &&
            part.shapeParts.front().points.size() <= std::size(a_record.lone.points)) {
            const RecordShapePart& shape = part.shapeParts.front();
            RecordLonePlacement& lone = a_record.lone;
            lone = {part.x, part.y, part.angle, shape.x, shape.y, shape.rot, shape.r};
            std::copy(shape.points.begin(), shape.points.end(), lone.points);
            a_record.lonePoints = static_cast<std::uint8_t>(shape.points.size());
            a_record.loneShapes = part.shapes;
        }
    }
    boundsFromParts(a_record);
    markEntityOnly(a_entity, a_record);
}

namespace {

// Grows the bounds by a shape of a body turned by a_angle (of cosine a_cos and sine a_sin).
void growByShape(EntityCacheRecord& a_record, float a_angle, float a_cos, float a_sin, float a_bodyX,
                 float a_bodyY, float a_shapeX, float a_shapeY, float a_rot, float a_r,
                 const ShapePoint* a_points, size_t a_pointCount) {
    const float a = a_angle, ca = a_cos, sa = a_sin, sx = a_shapeX, sy = a_shapeY, r = a_r;
    const float t = a + a_rot;
    const float cx = a_bodyX + sx * ca - sy * sa, cy = a_bodyY + sx * sa + sy * ca;
    const float m = r != r ? r : std::max(r, 0.0f);
    grow(a_record, cx - m, cy - m);
    grow(a_record, cx + m, cy + m);
    // Most shapes are not turned on their body: the body's own values serve for the same angle.
    const bool same = std::bit_cast<std::uint32_t>(t) == std::bit_cast<std::uint32_t>(a);
    const float ct = same ? ca : std::cos(t), st = same ? sa : std::sin(t);
    for (size_t i = 0; i < a_pointCount; ++i) {
        const ShapePoint& p = a_points[i];
        grow(a_record, cx + p.x * ct - p.y * st, cy + p.x * st + p.y * ct);
    }
}

}  // namespace

void PhysicsEntityCache::boundsFromParts(EntityCacheRecord& a_record) {
    a_record.minX = a_record.minY = INFINITY;
    a_record.maxX = a_record.maxY = -INFINITY;
    if (a_record.lonePoints != EntityCacheRecord::kNotLone) {
        const RecordLonePlacement& lone = a_record.lone;
        const float a = lone.angle;
        growByShape(a_record, a, std::cos(a), std::sin(a), lone.x, lone.y, lone.shapeX, lone.shapeY,
                    lone.shapeRot, lone.shapeR, lone.points, a_record.lonePoints);
        return;
    }
    for (const RecordBodyPart& part : a_record.bodyParts) {
        if (!part.placed) continue;
        const float a = part.angle;
        const float ca = std::cos(a), sa = std::sin(a);
        for (const RecordShapePart& shape : part.shapeParts)
            growByShape(a_record, a, ca, sa, part.x, part.y, shape.x, shape.y, shape.rot, shape.r,
                        shape.points.data(), shape.points.size());
    }
    for (const ShapePoint& p : a_record.outlinePoints) grow(a_record, p.x, p.y);
}

bool PhysicsEntityCache::readsOnlyPose(gmTableObject* a_body) const {
    // The answer changes only with the records and watchers: it is worked out once per layout.
    if (m_poseOnlyLayout != m_layout) {
        m_poseOnly.clear();
        m_poseOnlyLayout = m_layout;
    }
    auto [known, fresh] = m_poseOnly.try_emplace(a_body);
    if (fresh) known->second.answer = workOutReadsOnlyPose(a_body, &known->second.dependents) ? 2 : 1;
    return known->second.answer == 2;
}

bool PhysicsEntityCache::workOutReadsOnlyPose(gmTableObject* a_body,
                                              const std::vector<gmTableObject*>** a_dependents) const {
    *a_dependents = nullptr;
    auto watchers = m_watchers.find(a_body);
    if (watchers == m_watchers.end()) return false;
    *a_dependents = &watchers->second;
    for (gmTableObject* dependent : watchers->second) {
        if (!dependent) return false;
        auto record = m_records.find(dependent);
        if (record == m_records.end()) continue;
        bool poseOnly = false;
        for (const RecordBodyPart& part : record->second.bodyParts) {
            if (part.body == a_body) poseOnly = part.poseOnly != 0;
        }
        if (!poseOnly) return false;
    }
    return true;
}

void PhysicsEntityCache::noteBodyMoved(gmTableObject* a_body, gmTableObject* a_shapes, float a_x, float a_y,
                                       float a_angle) {
    // The watcher entry readsOnlyPose found stays where it is until the layout moves on, and so do
    // the records and their parts: a body watched by one record notes that record and its part.
    MovedBody move{a_body, a_shapes, a_x, a_y, a_angle, nullptr, m_layout};
    if (m_poseOnlyLayout == m_layout) {
        if (auto known = m_poseOnly.find(a_body)) {
            PoseOnlyAnswer& answer = known->second;
            move.dependents = answer.dependents;
            if (!answer.recordLooked && answer.dependents && answer.dependents->size() == 1) {
                gmTableObject* dependent = answer.dependents->front();
                if (auto record = m_recordIndex.find(dependent)) {
                    answer.dependent = dependent;
                    answer.record = record->second;
                    answer.part = partOf(*record->second, a_body);
                }
            }
            answer.recordLooked = 1;
            move.dependent = answer.dependent;
            move.record = answer.record;
            move.part = answer.part;
        }
    }
    m_movedBodies.push_back(move);
}

void PhysicsEntityCache::noteBodyMoved(gmTableObject* a_body, gmTableObject* a_shapes, float a_x, float a_y,
                                       float a_angle, PoseOnlyNote& a_note) {
    if (a_note.layout == m_layout) {
        const PoseOnlyAnswer& answer = a_note.answer;
        m_movedBodies.push_back({a_body, a_shapes, a_x, a_y, a_angle, answer.dependents, m_layout,
                                 answer.dependent, answer.record, answer.part});
        return;
    }
    noteBodyMoved(a_body, a_shapes, a_x, a_y, a_angle);
    // The answer is complete once a move looked its record up; it holds for the layout.
    if (m_poseOnlyLayout != m_layout) return;
    if (auto known = m_poseOnly.find(a_body)) a_note = {m_layout, known->second};
}

RecordBodyPart* PhysicsEntityCache::partOf(EntityCacheRecord& a_record, gmTableObject* a_body) {
    RecordBodyPart* part = nullptr;
    for (RecordBodyPart& candidate : a_record.bodyParts) {
        if (candidate.body == a_body) part = &candidate;
    }
    return part;
}

void PhysicsEntityCache::placeMovedBody(const MovedBody& a_move, gmTableObject* a_dependent,
                                        EntityCacheRecord& a_entry, RecordBodyPart* a_part) {
    EntityCacheRecord& entry = a_entry;
    RecordBodyPart* part = a_part;
    // A lone record's one part is the body's whenever it has one: the part itself is not read.
    const bool lone = entry.lonePoints != EntityCacheRecord::kNotLone;
    const bool placedAgain =
        part && (lone ? entry.loneShapes == a_move.shapes : part->poseOnly && part->shapes == a_move.shapes);
    // A reason to move that is no velocity outlives the move, and with it the state.
    const bool restKept = placedAgain && entry.restTested && !entry.atRest && !entry.restByMotion;
    if (!restKept) queueStateRefresh(a_dependent, entry.index);
    const bool filed = entry.inGrid && entry.gridGeneration == m_generation && entry.index >= 0 &&
                       static_cast<size_t>(entry.index) < m_filedBounds.size();
    if (placedAgain) {
        float& x = lone ? entry.lone.x : part->x;
        float& y = lone ? entry.lone.y : part->y;
        float& angle = lone ? entry.lone.angle : part->angle;
        x = a_move.x;
        y = a_move.y;
        angle = a_move.angle;
        boundsFromParts(entry);
    }
    // Still in the cells it is filed in: only its filed bounds move.
    if (placedAgain && filed && sameCells(entry)) {
        m_filedBounds[static_cast<size_t>(entry.index)] = {entry.minX, entry.minY, entry.maxX, entry.maxY};
        noteFiling(entry.index, kFiledCells, {entry.cellX0, entry.cellX1, entry.cellY0, entry.cellY1});
    } else {
        unlinkFromGrid(entry);
        if (entry.gridGeneration == m_generation && entry.index >= 0) m_regridQueue.push_back(entry.index);
    }
    if (!placedAgain) {
        m_recordIndex.erase(a_dependent);
        m_records.erase(a_dependent);
        ++m_layout;
        return;
    }
    // Everything else the record memoised may have read the body. A view or ray memo not built
    // is as made: only bodiesView fills the view, setting viewBuilt, and raycastMemo the rays,
    // setting raysBuilt.
    if (entry.viewBuilt) entry.view = EntityBodiesView();
    entry.viewBuilt = 0;
    entry.viewUsable = 0;
    if (!restKept) {
        entry.restTested = 0;
        entry.atRest = 0;
    }
    if (entry.raysBuilt) {
        entry.rays = EntityRayMemo();
        entry.raysBuilt = 0;
    }
}

void PhysicsEntityCache::applyMovedBodies() {
    std::vector<MovedBody>& moved = m_movedScratch;
    moved.clear();
    moved.swap(m_movedBodies);
    // What a move noted in the layout that still holds is what a look-up would find: a report of
    // the body since (a write or its collection) removed its watcher entry and moved the layout,
    // and so does every record made or dropped.
    auto noted = [&](size_t position) -> const MovedBody* {
        return position < moved.size() && moved[position].layout == m_layout ? &moved[position] : nullptr;
    };
    for (size_t position = 0; position < moved.size(); ++position) {
        // Each move waits on scattered memory (the record, its part, the part's shapes and their
        // points): each is asked for a few moves ahead, from what was asked for before it.
        if (const MovedBody* ahead = noted(position + 16); ahead && ahead->record) {
            // The record's first two lines: a move reads no further, but for a built view or memo.
            prefetchObject(ahead->record);
            prefetchObject(&ahead->record->lone);
        } else if (ahead) {
            prefetchObject(ahead->dependents);
        }
        // Only a record that is not lone places from its part, the part's shapes and their points.
        auto partRead = [&](const MovedBody* ahead) {
            return ahead && ahead->part &&
                   (!ahead->record || ahead->record->lonePoints == EntityCacheRecord::kNotLone);
        };
        if (const MovedBody* ahead = noted(position + 12); partRead(ahead)) prefetchObject(ahead->part);
        if (const MovedBody* ahead = noted(position + 8); partRead(ahead)) {
            prefetchObject(ahead->part->shapeParts.data());
        }
        if (const MovedBody* ahead = noted(position + 4); partRead(ahead) && !ahead->part->shapeParts.empty())
            prefetchObject(ahead->part->shapeParts.front().points.data());
        const MovedBody& move = moved[position];
        if (const MovedBody* known = noted(position); known && known->record) {
            placeMovedBody(move, known->dependent, *known->record, known->part);
            continue;
        }
        const std::vector<gmTableObject*>* dependents = noted(position) ? move.dependents : nullptr;
        if (!dependents) {
            // Reported since it moved: its records went the usual way.
            auto watchers = m_watchers.find(move.body);
            if (watchers == m_watchers.end()) continue;
            dependents = &watchers->second;
        }
        for (gmTableObject* dependent : *dependents) {
            auto record = m_recordIndex.find(dependent);
            if (!record) continue;
            placeMovedBody(move, dependent, *record->second, partOf(*record->second, move.body));
        }
    }
}

const EntityBodiesView* PhysicsEntityCache::bodiesView(gmMachine* a_machine, gmTableObject* a_entity) {
    EntityCacheRecord& record = entityRecord(a_machine, a_entity);
    if (!record.viewBuilt) {
        record.viewUsable = gatherEntityBodies(a_machine, a_entity, record.view, true) ? 1 : 0;
        record.viewBuilt = 1;
    }
    return record.viewUsable ? &record.view : nullptr;
}

void PhysicsEntityCache::regridEntity(gmMachine* a_machine, int a_index) {
    if (a_index < 0 || static_cast<size_t>(a_index) >= m_entities.size()) return;
    gmTableObject* entity = m_entities[static_cast<size_t>(a_index)];
    if (!entity) return;
    EntityCacheRecord& record = entityRecord(a_machine, entity);
    if (record.gridGeneration == m_generation && record.inGrid) return;
    record.gridGeneration = m_generation;
    record.index = a_index;
    record.inGrid = 1;
    record.inAlwaysTested = 0;
    forgetCells(record);
    CellRange range;
    const Filing filing = filingOf(record, &range);
    if (filing == Filing::nowhere) {
        noteFiling(a_index, kFiledNowhere);
        return;
    }
    m_filedBounds[static_cast<size_t>(a_index)] = {record.minX, record.minY, record.maxX, record.maxY};
    if (filing == Filing::alwaysTested) {
        record.inAlwaysTested = 1;
        m_alwaysTested.push_back(a_index);
        noteFiling(a_index, kFiledAlways);
        return;
    }
    for (std::int64_t cx = range.x0; cx <= range.x1; ++cx) {
        for (std::int64_t cy = range.y0; cy <= range.y1; ++cy) {
            const std::uint64_t key = cellKey(cx, cy);
            record.cellKeys.push_back(key);
            m_grid[key].push_back(a_index);
        }
    }
    record.cellX0 = static_cast<std::int32_t>(range.x0);
    record.cellX1 = static_cast<std::int32_t>(range.x1);
    record.cellY0 = static_cast<std::int32_t>(range.y0);
    record.cellY1 = static_cast<std::int32_t>(range.y1);
    noteFiling(a_index, kFiledCells, {record.cellX0, record.cellX1, record.cellY0, record.cellY1});
}

void PhysicsEntityCache::unlinkFromGrid(EntityCacheRecord& a_record) {
    if (!a_record.inGrid || a_record.gridGeneration != m_generation) return;
    if (a_record.inAlwaysTested) removeAll(m_alwaysTested, a_record.index);
    for (std::uint64_t key : a_record.cellKeys) {
        auto cell = m_grid.find(key);
        if (cell != m_grid.end()) removeAll(cell->second, a_record.index);
    }
    a_record.inGrid = 0;
    forgetCells(a_record);
    noteFiling(a_record.index, kFiledNowhere);
}

void PhysicsEntityCache::noteFiling(std::int32_t a_index, std::uint8_t a_filing, const CellSpan& a_cells) {
    const size_t index = static_cast<size_t>(a_index);
    if (a_index < 0 || index >= m_filing.size()) return;
    m_filing[index] = a_filing;
    m_filedCells[index] = a_cells;
    if (m_filingLog.size() >= kMaxFilingLog) {
        m_filingLogBase += m_filingLog.size();
        m_filingLog.clear();
    }
    m_filingChangedAt[index] = filingSerial();
    m_filingLog.push_back(a_index);
}

bool PhysicsEntityCache::takes(const CacheRect& a_rect, const CellSpan& a_cells, const FiledEntry& a_entry) {
    if (a_entry.filing == kFiledNowhere) return false;
    const CacheRect& bounds = a_entry.bounds;
    if (!(a_rect.maxX >= bounds.minX - 0.02f && bounds.maxX + 0.02f >= a_rect.minX &&
          a_rect.maxY >= bounds.minY - 0.02f && bounds.maxY + 0.02f >= a_rect.minY))
        return false;
    // Filed in cells, it is met only in a cell the rectangle walks.
    const CellSpan& filed = a_entry.cells;
    return a_entry.filing == kFiledAlways || (filed.x0 <= a_cells.x1 && filed.x1 >= a_cells.x0 &&
                                              filed.y0 <= a_cells.y1 && filed.y1 >= a_cells.y0);
}

PhysicsEntityCache::FiledEntry PhysicsEntityCache::filedEntry(std::int32_t a_index) const {
    const size_t index = static_cast<size_t>(a_index);
    if (a_index < 0 || index >= m_entities.size() || index >= m_filing.size()) return {};
    return {m_filedBounds[index], m_filedCells[index], a_index, m_filing[index]};
}

bool PhysicsEntityCache::queryReaches(gmMachine* a_machine, const std::vector<CacheRect>& a_rects,
                                      std::vector<std::int32_t>& a_out) {
    a_out.clear();
    if (!ensureCurrent(a_machine)) return false;
    // Slots are kept only while the filings change little from one call to the next; otherwise a
    // kept reach would cost more than the query it saves.
    const std::uint64_t serial = filingSerial();
    if (serial - m_reachSerial > kMaxReachChanges || m_reachSerial < m_filingLogBase) {
        const bool answered = queryRects(a_machine, a_rects, a_out);
        m_reachSerial = filingSerial();
        return answered;
    }
    // The entries changed since the last call, each at its last change, marked by index.
    std::vector<FiledEntry>& changed = m_reachChanged;
    changed.clear();
    m_reachChangedBits.resize((m_entities.size() + 63) / 64, 0);
    for (size_t j = static_cast<size_t>(m_reachSerial - m_filingLogBase); j < m_filingLog.size(); ++j) {
        const std::int32_t index = m_filingLog[j];
        // An index of a mirror before the current one is none of this one's.
        if (static_cast<size_t>(index) >= m_entities.size() ||
            m_filingChangedAt[static_cast<size_t>(index)] != m_filingLogBase + j)
            continue;
        changed.push_back(filedEntry(index));
        m_reachChangedBits[static_cast<size_t>(index) >> 6] |= 1ull << (index & 63);
    }
    auto changedSince = [&](std::int32_t index) {
        return (m_reachChangedBits[static_cast<size_t>(index) >> 6] >> (index & 63)) & 1;
    };
    m_reaches.resize(a_rects.size());
    m_reachKept.assign(a_rects.size(), 0);
    m_reachRects.clear();
    for (size_t k = 0; k < a_rects.size(); ++k) {
        const CacheRect& rect = a_rects[k];
        KeptReach& reach = m_reaches[k];
        // Only a proper rectangle of cells every query walks is kept.
        const CacheRect wide = {rect.minX - kReachSlack, rect.minY - kReachSlack, rect.maxX + kReachSlack,
                                rect.maxY + kReachSlack};
        const bool keepable = rect.minX <= rect.maxX && rect.minY <= rect.maxY &&
                              fitsCell(cellOf(wide.minX)) && fitsCell(cellOf(wide.maxX)) &&
                              fitsCell(cellOf(wide.minY)) && fitsCell(cellOf(wide.maxY));
        if (!keepable) {
            reach.since = 0;
            m_reachRects.push_back(rect);
            continue;
        }
        // A slot stands for the filings as the last call left them.
        const bool usable = reach.generation == m_generation && reach.clears == m_gridClears &&
                            reach.since == m_reachSerial && rect.minX >= reach.wide.minX &&
                            rect.minY >= reach.wide.minY && rect.maxX <= reach.wide.maxX &&
                            rect.maxY <= reach.wide.maxY;
        if (!usable) {
            if (!queryRect(a_machine, wide, m_reachHits)) return false;
            reach.wide = wide;
            reach.hits.clear();
            for (std::int32_t index : m_reachHits) reach.hits.push_back(filedEntry(index));
            // Made over the filings as they stand: nothing has changed since.
            reach.since = serial;
            reach.generation = m_generation;
            reach.clears = m_gridClears;
        }
        m_reachKept[k] = 1;
    }
    if (!queryRects(a_machine, m_reachRects, a_out)) return false;
    // An entity the wider rectangle did not take, and whose filing has not changed since, is not
    // taken by one inside it; one changed since is tested as it stands. The slot keeps what the
    // wider rectangle takes now.
    auto cellsOf = [](const CacheRect& rect) {
        return CellSpan{
            static_cast<std::int32_t>(cellOf(rect.minX)), static_cast<std::int32_t>(cellOf(rect.maxX)),
            static_cast<std::int32_t>(cellOf(rect.minY)), static_cast<std::int32_t>(cellOf(rect.maxY))};
    };
    auto consider = [&](const CacheRect& rect, const CellSpan& cells, const FiledEntry& entry) {
        const size_t index = static_cast<size_t>(entry.index);
        if (!takes(rect, cells, entry) || m_queryMarks[index] == m_queryStamp) return;
        m_queryMarks[index] = m_queryStamp;
        a_out.push_back(entry.index);
    };
    std::vector<FiledEntry>& hits = m_reachKeptHits;
    for (size_t k = 0; k < a_rects.size(); ++k) {
        if (!m_reachKept[k]) continue;
        KeptReach& reach = m_reaches[k];
        const CacheRect& rect = a_rects[k];
        const CellSpan cells = cellsOf(rect);
        if (reach.since == serial) {
            for (const FiledEntry& entry : reach.hits) consider(rect, cells, entry);
            continue;
        }
        const CellSpan wideCells = cellsOf(reach.wide);
        hits.clear();
        for (const FiledEntry& entry : reach.hits) {
            if (changedSince(entry.index)) continue;
            hits.push_back(entry);
            consider(rect, cells, entry);
        }
        for (const FiledEntry& entry : changed) {
            if (!takes(reach.wide, wideCells, entry)) continue;
            hits.push_back(entry);
            consider(rect, cells, entry);
        }
        reach.hits.swap(hits);
        reach.since = serial;
    }
    for (const FiledEntry& entry : changed)
        m_reachChangedBits[static_cast<size_t>(entry.index) >> 6] &= ~(1ull << (entry.index & 63));
    m_reachSerial = serial;
    return true;
}

bool PhysicsEntityCache::queryRect(gmMachine* a_machine, const CacheRect& a_rect,
                                   std::vector<std::int32_t>& a_out) {
    a_out.clear();
    if (!ensureCurrent(a_machine)) return false;
    // Every filed index has a live record (dropping one unfiles it), filed with these bounds.
    if (m_queryMarks.size() != m_entities.size() || ++m_queryStamp == 0) {
        m_queryMarks.assign(m_entities.size(), 0);
        m_cellStamps.clear();
        m_spanKey = SpanKey();
        m_window.built = false;
        m_queryStamp = 1;
    }
    auto consider = [&](std::int32_t index) {
        if (index < 0 || static_cast<size_t>(index) >= m_entities.size()) return;
        const size_t i = static_cast<size_t>(index);
        if (m_queryMarks[i] == m_queryStamp) return;
        const CacheRect& bounds = m_filedBounds[i];
        if (a_rect.maxX >= bounds.minX - 0.02f && bounds.maxX + 0.02f >= a_rect.minX &&
            a_rect.maxY >= bounds.minY - 0.02f && bounds.maxY + 0.02f >= a_rect.minY) {
            m_queryMarks[i] = m_queryStamp;
            a_out.push_back(index);
        }
    };
    for (std::int32_t index : m_alwaysTested) consider(index);
    const double x0 = cellOf(a_rect.minX), x1 = cellOf(a_rect.maxX);
    const double y0 = cellOf(a_rect.minY), y1 = cellOf(a_rect.maxY);
    const double cells = (x1 - x0 + 1.0) * (y1 - y0 + 1.0);
    if (cells > 0.0) {
        // Walking costs one look-up per covered cell, the map one step per filed cell: take the
        // smaller. Both visit the same filed cells, so both find the same entities.
        const bool walk = cells <= static_cast<double>(std::max<size_t>(m_grid.size(), kMaxCells)) &&
                          fitsCell(static_cast<float>(x0)) && fitsCell(static_cast<float>(x1)) &&
                          fitsCell(static_cast<float>(y0)) && fitsCell(static_cast<float>(y1));
        if (walk && ensureGridWindow()) {
            const GridWindow& w = m_window;
            const std::int64_t cx0 = std::max(static_cast<std::int64_t>(x0), w.x0);
            const std::int64_t cx1 = std::min(static_cast<std::int64_t>(x1), w.x0 + w.width - 1);
            const std::int64_t cy0 = std::max(static_cast<std::int64_t>(y0), w.y0);
            const std::int64_t cy1 = std::min(static_cast<std::int64_t>(y1), w.y0 + w.height - 1);
            for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
                for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
                    const SpanCell& slot =
                        m_windowCells[static_cast<size_t>((cx - w.x0) * w.height + (cy - w.y0))];
                    if (slot.indices)
                        for (std::int32_t index : *slot.indices) consider(index);
                }
            }
        } else if (walk) {
            for (std::int64_t cx = static_cast<std::int64_t>(x0); cx <= static_cast<std::int64_t>(x1); ++cx) {
                for (std::int64_t cy = static_cast<std::int64_t>(y0); cy <= static_cast<std::int64_t>(y1);
                     ++cy) {
                    auto cell = m_grid.find(cellKey(cx, cy));
                    if (cell == m_grid.end()) continue;
                    for (std::int32_t index : cell->second) consider(index);
                }
            }
        } else {
            for (const auto& [key, indices] : m_grid) {
                const double cx = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
                const double cy = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
                if (cx < x0 || cx > x1 || cy < y0 || cy > y1) continue;
                for (std::int32_t index : indices) consider(index);
            }
        }
    }
    std::sort(a_out.begin(), a_out.end());
    return true;
}

template <typename Take>
bool PhysicsEntityCache::spendCoveredCells(const std::vector<CacheRect>& a_rects, CellSpan& a_walked,
                                           Take&& a_take) {
    const GridWindow& w = m_window;
    // Each walking rectangle's cells that it covers whole, within the window, and the box around them.
    std::vector<CellSpan>& spans = m_coverSpans;
    spans.clear();
    std::int64_t bx0 = INT64_MAX, bx1 = INT64_MIN, by0 = INT64_MAX, by1 = INT64_MIN;
    std::int64_t wx0 = INT64_MAX, wx1 = INT64_MIN, wy0 = INT64_MAX, wy1 = INT64_MIN;
    bool everyWalks = true;
    double covers = 0.0;
    for (const CacheRect& rect : a_rects) {
        const double x0 = cellOf(rect.minX), x1 = cellOf(rect.maxX);
        const double y0 = cellOf(rect.minY), y1 = cellOf(rect.maxY);
        const double cells = (x1 - x0 + 1.0) * (y1 - y0 + 1.0);
        if (!(cells > 0.0)) continue;
        if (cells > static_cast<double>(std::max<size_t>(m_grid.size(), kMaxCells)) ||
            !fitsCell(static_cast<float>(x0)) || !fitsCell(static_cast<float>(x1)) ||
            !fitsCell(static_cast<float>(y0)) || !fitsCell(static_cast<float>(y1))) {
            everyWalks = false;
            continue;
        }
        // The cells the walk visits, as it clips them to the window.
        const std::int64_t vx0 = std::max(static_cast<std::int64_t>(x0), w.x0);
        const std::int64_t vx1 = std::min(static_cast<std::int64_t>(x1), w.x0 + w.width - 1);
        const std::int64_t vy0 = std::max(static_cast<std::int64_t>(y0), w.y0);
        const std::int64_t vy1 = std::min(static_cast<std::int64_t>(y1), w.y0 + w.height - 1);
        if (vx0 <= vx1 && vy0 <= vy1) {
            wx0 = std::min(wx0, vx0);
            wx1 = std::max(wx1, vx1);
            wy0 = std::min(wy0, vy0);
            wy1 = std::max(wy1, vy1);
        }
        // The cells from 8 * cx >= minX to 8 * cx + 8 <= maxX: exact in doubles.
        const std::int64_t cx0 =
            std::max(static_cast<std::int64_t>(std::ceil(static_cast<double>(rect.minX) / 8.0)), w.x0);
        const std::int64_t cx1 =
            std::min(static_cast<std::int64_t>(std::floor(static_cast<double>(rect.maxX) / 8.0)) - 1,
                     w.x0 + w.width - 1);
        const std::int64_t cy0 =
            std::max(static_cast<std::int64_t>(std::ceil(static_cast<double>(rect.minY) / 8.0)), w.y0);
        const std::int64_t cy1 =
            std::min(static_cast<std::int64_t>(std::floor(static_cast<double>(rect.maxY) / 8.0)) - 1,
                     w.y0 + w.height - 1);
        if (cx0 > cx1 || cy0 > cy1) continue;
        spans.push_back({static_cast<std::int32_t>(cx0), static_cast<std::int32_t>(cx1),
                         static_cast<std::int32_t>(cy0), static_cast<std::int32_t>(cy1)});
        bx0 = std::min(bx0, cx0);
        bx1 = std::max(bx1, cx1);
        by0 = std::min(by0, cy0);
        by1 = std::max(by1, cy1);
        covers += static_cast<double>(cx1 - cx0 + 1) * static_cast<double>(cy1 - cy0 + 1);
    }
    a_walked = CellSpan();
    if (wx0 <= wx1)
        a_walked = {static_cast<std::int32_t>(wx0), static_cast<std::int32_t>(wx1),
                    static_cast<std::int32_t>(wy0), static_cast<std::int32_t>(wy1)};
    if (spans.empty()) return everyWalks;
    const std::int64_t bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
    // Rectangles that seldom cover a cell twice are walked as cheaply as counted.
    if (covers <= static_cast<double>(bw * bh)) return everyWalks;
    // A count per cell of the rectangles covering it whole: corners marked, then summed.
    std::vector<std::int32_t>& counts = m_coverCounts;
    counts.assign(static_cast<size_t>((bw + 1) * (bh + 1)), 0);
    auto at = [&](std::int64_t cx, std::int64_t cy) -> std::int32_t& {
        return counts[static_cast<size_t>((cx - bx0) * (bh + 1) + (cy - by0))];
    };
    for (const CellSpan& span : spans) {
        ++at(span.x0, span.y0);
        --at(span.x0, span.y1 + 1);
        --at(span.x1 + 1, span.y0);
        ++at(span.x1 + 1, span.y1 + 1);
    }
    const bool masked = !m_spanSpent.empty();
    for (std::int64_t cx = bx0; cx <= bx1; ++cx) {
        std::uint64_t* spent = masked ? &m_spanSpent[static_cast<size_t>(cx - w.x0)] : nullptr;
        SpanCell* column = &m_windowCells[static_cast<size_t>((cx - w.x0) * w.height)];
        std::int32_t running = 0;
        for (std::int64_t cy = by0; cy <= by1; ++cy) {
            running += at(cx, cy);
            // Summed along the column, then across: the column before holds its own totals.
            const std::int32_t covered = running + (cx > bx0 ? at(cx - 1, cy) : 0);
            at(cx, cy) = covered;
            if (covered <= 0) continue;
            SpanCell& slot = column[cy - w.y0];
            if (slot.indices && slot.done != m_queryStamp) {
                slot.done = m_queryStamp;
                for (std::int32_t index : *slot.indices) a_take(index);
            }
            if (spent) *spent |= 1ull << (cy - w.y0);
        }
    }
    return everyWalks;
}

bool PhysicsEntityCache::queryRects(gmMachine* a_machine, const std::vector<CacheRect>& a_rects,
                                    std::vector<std::int32_t>& a_out) {
    a_out.clear();
    if (!ensureCurrent(a_machine)) return false;
    if (m_queryMarks.size() != m_entities.size() || ++m_queryStamp == 0) {
        m_queryMarks.assign(m_entities.size(), 0);
        m_cellStamps.clear();
        m_spanKey = SpanKey();
        m_window.built = false;
        m_queryStamp = 1;
    }
    auto overlaps = [&](const CacheRect& rect, const CacheRect& bounds) {
        return rect.maxX >= bounds.minX - 0.02f && bounds.maxX + 0.02f >= rect.minX &&
               rect.maxY >= bounds.minY - 0.02f && bounds.maxY + 0.02f >= rect.minY;
    };
    auto take = [&](std::int32_t index) {
        const size_t i = static_cast<size_t>(index);
        m_queryMarks[i] = m_queryStamp;
        a_out.push_back(index);
    };
    // True when the index can give this query nothing more: out of range or already taken.
    auto consider = [&](const CacheRect& rect, std::int32_t index) {
        if (index < 0 || static_cast<size_t>(index) >= m_entities.size()) return true;
        if (m_queryMarks[static_cast<size_t>(index)] == m_queryStamp) return true;
        if (!overlaps(rect, m_filedBounds[static_cast<size_t>(index)])) return false;
        take(index);
        return true;
    };
    auto visitCell = [&](const CacheRect& rect, std::uint32_t& done, const std::vector<std::int32_t>& indices,
                         double cx, double cy, SpanCell* span) {
        if (done == m_queryStamp) return;
        // Whatever is filed in a cell meets the cell, so a rectangle over the whole cell meets it too.
        const bool whole = rect.minX <= cx * 8.0 && rect.maxX >= cx * 8.0 + 8.0 && rect.minY <= cy * 8.0 &&
                           rect.maxY >= cy * 8.0 + 8.0;
        if (!whole) {
            // A rectangle that misses the bounds around the cell's entities left untaken takes none
            // of them: taking elsewhere only shrinks that set.
            if (span && span->boundedQuery == m_queryStamp && !overlaps(rect, span->untaken)) return;
            // A cell whose every entity is taken has nothing left for the later rectangles either.
            bool spent = true;
            CacheRect untaken = {INFINITY, INFINITY, -INFINITY, -INFINITY};
            bool bounded = true;
            for (std::int32_t index : indices) {
                if (consider(rect, index)) continue;
                spent = false;
                const CacheRect& bounds = m_filedBounds[static_cast<size_t>(index)];
                bounded = bounded && bounds.minX == bounds.minX && bounds.minY == bounds.minY &&
                          bounds.maxX == bounds.maxX && bounds.maxY == bounds.maxY;
                untaken = {std::min(untaken.minX, bounds.minX), std::min(untaken.minY, bounds.minY),
                           std::max(untaken.maxX, bounds.maxX), std::max(untaken.maxY, bounds.maxY)};
            }
            if (spent) done = m_queryStamp;
            if (span) {
                span->untaken = untaken;
                span->boundedQuery = bounded ? m_queryStamp : 0;
            }
            return;
        }
        done = m_queryStamp;
        for (std::int32_t index : indices) {
            if (index >= 0 && static_cast<size_t>(index) < m_entities.size() &&
                m_queryMarks[static_cast<size_t>(index)] != m_queryStamp)
                take(index);
        }
    };
    auto walks = [&](double x0, double x1, double y0, double y1) {
        const double cells = (x1 - x0 + 1.0) * (y1 - y0 + 1.0);
        return cells <= static_cast<double>(std::max<size_t>(m_grid.size(), kMaxCells)) &&
               fitsCell(static_cast<float>(x0)) && fitsCell(static_cast<float>(x1)) &&
               fitsCell(static_cast<float>(y0)) && fitsCell(static_cast<float>(y1));
    };
    // The step's reaches overlap heavily: when every rectangle walks its cells and together they
    // span few more cells than they visit, each cell's filing and done mark sit in a table over that
    // span, so a cell costs one grid look-up per query however many rectangles cover it.
    std::int64_t spanX0 = 0, spanY0 = 0, spanHeight = 0;
    bool dense = false;
    // Over a compact grid, the window's table answers for every cell: no look-up at all.
    const bool windowed = ensureGridWindow();
    if (windowed) m_spanSpent.assign(m_window.height <= 64 ? static_cast<size_t>(m_window.width) : 0, 0);
    if (!windowed) {
        double sx0 = INFINITY, sx1 = -INFINITY, sy0 = INFINITY, sy1 = -INFINITY, visits = 0.0;
        bool allWalk = true;
        for (const CacheRect& rect : a_rects) {
            const double x0 = cellOf(rect.minX), x1 = cellOf(rect.maxX);
            const double y0 = cellOf(rect.minY), y1 = cellOf(rect.maxY);
            const double cells = (x1 - x0 + 1.0) * (y1 - y0 + 1.0);
            if (!(cells > 0.0)) continue;
            if (!walks(x0, x1, y0, y1)) {
                allWalk = false;
                break;
            }
            sx0 = std::min(sx0, x0);
            sx1 = std::max(sx1, x1);
            sy0 = std::min(sy0, y0);
            sy1 = std::max(sy1, y1);
            visits += cells;
        }
        const double area = (sx1 - sx0 + 1.0) * (sy1 - sy0 + 1.0);
        dense = allWalk && visits > 0.0 && area <= 2.0 * visits + 4096.0 && area <= 1048576.0;
        if (dense) {
            spanX0 = static_cast<std::int64_t>(sx0);
            spanY0 = static_cast<std::int64_t>(sy0);
            spanHeight = static_cast<std::int64_t>(sy1 - sy0 + 1.0);
            // Cells are only ever added to the grid (or all dropped at once), and each keeps its
            // place: over the same span, the cells the last query looked up are still where it
            // found them, and one it found missing still is while no cell was added since.
            SpanKey key{spanX0, spanY0, spanHeight, static_cast<std::int64_t>(area)};
            key.cells = m_grid.size();
            key.clears = m_gridClears;
            if (!(key == m_spanKey)) {
                m_spanCells.assign(static_cast<size_t>(area), SpanCell());
                m_spanKey = key;
            }
            m_spanSpent.assign(spanHeight <= 64 ? static_cast<size_t>(sx1 - sx0 + 1.0) : 0, 0);
        }
    }
    // A cell once spent (empty, or done) gives no later rectangle anything, nor does an index once
    // taken: a column of cells all spent is passed over, and taken indices leave the tested list.
    auto rowsOf = [&](double y0, double y1) {
        const int first = static_cast<int>(static_cast<std::int64_t>(y0) - spanY0);
        const int rows = static_cast<int>(static_cast<std::int64_t>(y1) - static_cast<std::int64_t>(y0)) + 1;
        // An upside-down rectangle walks no row.
        if (rows <= 0) return 0ull;
        return (rows >= 64 ? ~0ull : (1ull << rows) - 1) << first;
    };
    std::vector<std::int32_t>& tested = m_alwaysPending;
    tested.assign(m_alwaysTested.begin(), m_alwaysTested.end());
    // Overlapping reaches cover most cells whole many times over: those cells are taken at once,
    // and the walk below visits only the cells at the border of the union.
    auto takeUntaken = [&](std::int32_t index) {
        if (index >= 0 && static_cast<size_t>(index) < m_entities.size() &&
            m_queryMarks[static_cast<size_t>(index)] != m_queryStamp)
            take(index);
    };
    CellSpan walked;
    const bool everyWalks = windowed && spendCoveredCells(a_rects, walked, takeUntaken);
    // When every cell any rectangle walks is spent already, the walk would find nothing more:
    // only the tested indices are left to the rectangles.
    bool allSpent = everyWalks && !m_spanSpent.empty() && m_passOverSpentWalks;
    for (std::int32_t cx = walked.x0; allSpent && cx <= walked.x1; ++cx) {
        const int rowCount = walked.y1 - walked.y0 + 1;
        const std::uint64_t rows = (rowCount >= 64 ? ~0ull : (1ull << rowCount) - 1)
                                   << (walked.y0 - m_window.y0);
        allSpent = (m_spanSpent[static_cast<size_t>(cx - m_window.x0)] & rows) == rows;
    }
    if (allSpent) m_walksPassedOver += a_rects.size();
    for (const CacheRect& rect : a_rects) {
        if (allSpent && tested.empty()) break;
        size_t left = 0;
        for (std::int32_t index : tested) {
            if (!consider(rect, index)) tested[left++] = index;
        }
        tested.resize(left);
        if (allSpent) continue;
        const double x0 = cellOf(rect.minX), x1 = cellOf(rect.maxX);
        const double y0 = cellOf(rect.minY), y1 = cellOf(rect.maxY);
        const double cells = (x1 - x0 + 1.0) * (y1 - y0 + 1.0);
        if (!(cells > 0.0)) continue;
        if (windowed && walks(x0, x1, y0, y1)) {
            // Cells beyond the window are in no filing; the walk keeps the order of the cell walk.
            const GridWindow& w = m_window;
            const std::int64_t cx0 = std::max(static_cast<std::int64_t>(x0), w.x0);
            const std::int64_t cx1 = std::min(static_cast<std::int64_t>(x1), w.x0 + w.width - 1);
            const std::int64_t cy0 = std::max(static_cast<std::int64_t>(y0), w.y0);
            const std::int64_t cy1 = std::min(static_cast<std::int64_t>(y1), w.y0 + w.height - 1);
            if (cx0 > cx1 || cy0 > cy1) continue;
            const bool masked = !m_spanSpent.empty();
            const int rowCount = static_cast<int>(cy1 - cy0) + 1;
            const std::uint64_t rows =
                masked ? (rowCount >= 64 ? ~0ull : (1ull << rowCount) - 1) << (cy0 - w.y0) : 0;
            for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
                std::uint64_t* spent = masked ? &m_spanSpent[static_cast<size_t>(cx - w.x0)] : nullptr;
                if (spent && (*spent & rows) == rows) continue;
                SpanCell* column = &m_windowCells[static_cast<size_t>((cx - w.x0) * w.height)];
                for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
                    SpanCell& slot = column[cy - w.y0];
                    if (slot.indices)
                        visitCell(rect, slot.done, *slot.indices, static_cast<double>(cx),
                                  static_cast<double>(cy), &slot);
                    if (spent && (!slot.indices || slot.done == m_queryStamp)) *spent |= 1ull << (cy - w.y0);
                }
            }
        } else if (dense) {
            const bool masked = !m_spanSpent.empty();
            const std::uint64_t rows = masked ? rowsOf(y0, y1) : 0;
            for (std::int64_t cx = static_cast<std::int64_t>(x0); cx <= static_cast<std::int64_t>(x1); ++cx) {
                std::uint64_t* spent = masked ? &m_spanSpent[static_cast<size_t>(cx - spanX0)] : nullptr;
                if (spent && (*spent & rows) == rows) continue;
                for (std::int64_t cy = static_cast<std::int64_t>(y0); cy <= static_cast<std::int64_t>(y1);
                     ++cy) {
                    SpanCell& slot =
                        m_spanCells[static_cast<size_t>((cx - spanX0) * spanHeight + (cy - spanY0))];
                    if (!slot.looked) {
                        slot.looked = true;
                        auto cell = m_grid.find(cellKey(cx, cy));
                        slot.indices = cell != m_grid.end() ? &cell->second : nullptr;
                    }
                    if (slot.indices)
                        visitCell(rect, slot.done, *slot.indices, static_cast<double>(cx),
                                  static_cast<double>(cy), &slot);
                    if (spent && (!slot.indices || slot.done == m_queryStamp))
                        *spent |= 1ull << (cy - spanY0);
                }
            }
        } else if (walks(x0, x1, y0, y1)) {
            for (std::int64_t cx = static_cast<std::int64_t>(x0); cx <= static_cast<std::int64_t>(x1); ++cx) {
                for (std::int64_t cy = static_cast<std::int64_t>(y0); cy <= static_cast<std::int64_t>(y1); ++cy) {
                    const std::uint64_t key = cellKey(cx, cy);
                    auto cell = m_grid.find(key);
                    if (cell != m_grid.end())
                        visitCell(rect, m_cellStamps[key], cell->second, static_cast<double>(cx),
                                  static_cast<double>(cy), nullptr);
                }
            }
        } else {
            for (const auto& [key, indices] : m_grid) {
                const double cx = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
                const double cy = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
                if (cx < x0 || cx > x1 || cy < y0 || cy > y1) continue;
                visitCell(rect, m_cellStamps[key], indices, cx, cy, nullptr);
            }
        }
    }
    return true;
}

bool PhysicsEntityCache::readListAt(gmTableObject* a_list, int a_index, gmVariable* a_out) {
    *a_out = a_list ? a_list->get(a_index) : gmVariable();
    return a_out->isTable();
}

bool PhysicsEntityCache::isAtRest(gmMachine* a_machine, gmTableObject* a_entity) {
    return isEntityAtRest(entityServiceOf(a_machine), *this, a_machine, a_entity);
}

void PhysicsEntityCache::refreshStates(gmMachine* a_machine) {
    for (int pass = 0; pass < kMaxStatePasses; ++pass) {
        if (!ensureCurrent(a_machine)) return;
        if (m_dirty || m_generation != m_statesGeneration || m_states.size() != m_entities.size()) {
            m_statesGeneration = m_generation;
            m_states.assign(m_entities.size(), 2);
            m_stateQueued.assign(m_entities.size(), 1);
            m_packs.assign(m_entities.size(), 0);
            m_stateQueue.resize(m_entities.size());
            for (size_t i = 0; i < m_entities.size(); ++i) m_stateQueue[i] = static_cast<std::int32_t>(i);
            m_unknownBits.assign((m_entities.size() + 63) / 64, ~0ull);
            m_restingBits.assign(m_unknownBits.size(), 0);
        }
        if (m_stateQueue.empty()) return;
        std::vector<std::int32_t> queue;
        queue.swap(m_stateQueue);
        for (std::int32_t index : queue) {
            if (m_dirty || m_generation != m_statesGeneration || m_states.size() != m_entities.size()) break;
            const size_t p = static_cast<size_t>(index);
            if (p >= m_states.size()) continue;
            m_stateQueued[p] = 0;
            m_packs[p] = 0;
            m_states[p] = 2;
            noteState(p);
            gmTableObject* entity = m_entities[p];
            if (!entity) continue;
            if (flag(a_machine, entity, "_hostEnabled", true)) {
                setState(p, isAtRest(a_machine, entity) ? 1 : kMovingState);
                continue;
            }
            gmTableObject* mainBody = tableMember(a_machine, entity, "mainpb");
            if (!mainBody || !tableMember(a_machine, mainBody, "_hostCarrierBody")) {
                entityRecord(a_machine, entity);
                setState(p, 0);
            }
        }
        applyPendingRemovals();
        if (!(m_dirty || m_generation != m_statesGeneration || m_states.size() != m_entities.size() ||
              !m_stateQueue.empty()))
            return;
    }
}

int PhysicsEntityCache::firstMarked(const std::vector<std::uint64_t>& a_bits, int a_from, int a_to) {
    size_t word = static_cast<size_t>(a_from) >> 6;
    std::uint64_t bits = word < a_bits.size() ? a_bits[word] & (~0ull << (a_from & 63)) : 0;
    const size_t last = (static_cast<size_t>(a_to) + 63) >> 6;
    for (;;) {
        if (bits) {
            const int found = static_cast<int>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
            return std::min(found, a_to);
        }
        if (++word >= last || word >= a_bits.size()) return a_to;
        bits = a_bits[word];
    }
}

void PhysicsEntityCache::markResting(int a_from, int a_to, std::vector<std::uint64_t>& a_marks) const {
    if (a_from >= a_to) return;
    const size_t words = (static_cast<size_t>(a_to) + 63) >> 6;
    if (a_marks.size() < words) a_marks.resize(words, 0);
    for (size_t word = static_cast<size_t>(a_from) >> 6; word < words; ++word) {
        std::uint64_t mask = ~0ull;
        if (word == static_cast<size_t>(a_from) >> 6) mask &= ~0ull << (a_from & 63);
        if (word == static_cast<size_t>(a_to - 1) >> 6) mask &= ~0ull >> (63 - ((a_to - 1) & 63));
        a_marks[word] |= m_restingBits[word] & mask;
    }
}

int PhysicsEntityCache::nextLeftRest(const std::vector<std::uint64_t>& a_marks, std::int32_t a_generation,
                                     int a_from, int a_to) {
    if (!nothingQueued()) applyPendingRemovals();
    // Under another mirror, or states not yet worked out for this one, stateAt says unknown for all.
    if (a_generation != m_generation || m_dirty || m_generation != m_statesGeneration ||
        m_states.size() != m_entities.size())
        return firstMarked(a_marks, a_from, a_to);
    size_t word = static_cast<size_t>(a_from) >> 6;
    const size_t last = std::min(a_marks.size(), (static_cast<size_t>(a_to) + 63) >> 6);
    if (word >= last) return a_to;
    std::uint64_t bits = a_marks[word] & m_unknownBits[word] & (~0ull << (a_from & 63));
    for (;;) {
        if (bits)
            return std::min(static_cast<int>(word * 64 + static_cast<size_t>(std::countr_zero(bits))), a_to);
        if (++word >= last) return a_to;
        bits = a_marks[word] & m_unknownBits[word];
    }
}

bool PhysicsEntityCache::ensureGridWindow() {
    if (m_window.built && m_window.cells == m_grid.size() && m_window.clears == m_gridClears)
        return m_window.usable;
    m_window = GridWindow();
    m_window.built = true;
    m_window.cells = m_grid.size();
    m_window.clears = m_gridClears;
    if (m_grid.empty()) return false;
    std::int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
    for (const auto& [key, indices] : m_grid) {
        const std::int64_t cx = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
        const std::int64_t cy = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
        x0 = std::min(x0, cx);
        x1 = std::max(x1, cx);
        y0 = std::min(y0, cy);
        y1 = std::max(y1, cy);
    }
    const double area = (static_cast<double>(x1) - x0 + 1.0) * (static_cast<double>(y1) - y0 + 1.0);
    if (area > std::max(4.0 * static_cast<double>(m_grid.size()), 4096.0) || area > 1048576.0) return false;
    m_window.x0 = x0;
    m_window.y0 = y0;
    m_window.width = x1 - x0 + 1;
    m_window.height = y1 - y0 + 1;
    m_window.usable = true;
    // The map's elements stay where they are until it is emptied, which builds the window anew.
    m_windowCells.assign(static_cast<size_t>(area), SpanCell());
    for (const auto& [key, indices] : m_grid) {
        const std::int64_t cx = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
        const std::int64_t cy = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
        SpanCell& slot = m_windowCells[static_cast<size_t>((cx - x0) * m_window.height + (cy - y0))];
        slot.indices = &indices;
        slot.looked = true;
    }
    return true;
}
