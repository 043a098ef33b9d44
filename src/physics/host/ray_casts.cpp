/*
 * Turns a script's two points and options into a segment, casts it against shape records, and
 * pushes the answer in the form the ray kind asks for. A library cast walks the entries of
 * __qb_all, narrowed by the entity cache where possible, while a PhysicsData or body receiver
 * casts against its own shapes. Records come from an entry's memo or freshly from the tables, and
 * both ways end in castEntityRecords, so the filter and hit rules stay the same. The hits are then
 * sorted, the first fills the result table, and the kind decides the return value. The rectangle
 * and point tests below work on the same kind of records without a ray.
 */
#include "physics/host/ray_casts.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/script/call_helpers.h"
#include "app/script/host_iterators.h"
#include "physics/host/api_seams.h"
#include "physics/host/api_support.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/sleep_upkeep.h"

using namespace physhost;

namespace {

// Lambda is the fraction of the segment travelled, 0 at its start and 1 at its end. The entity is
// null when a body is cast directly, and shapeID stays -1 unless the cast reports shapes one by
// one.
struct RayHit {
    gmTableObject* entity;
    float lambda;
    float nx, ny;
    std::int32_t shapeID;
};

// The -1 defaults of category and mask have all of their low 16 bits set, so they let through a
// record with at least one filter bit on each side. The ignored set holds body tables, not
// entities.
struct RayOptions {
    bool startInside = false;
    bool sensors = false;
    gmTableObject* result = nullptr;
    std::unordered_set<gmTableObject*> ignored;
    int category = -1;
    int mask = -1;
    RayKind kind = RayKind::one;
};

// The direction is left at full segment length, not normalised, which is what makes lambda a
// fraction. The box bounds both ends and serves the cheap rejection tests.
struct Ray {
    float sx, sy, ex, ey;
    float dx, dy;
    float minX, minY, maxX, maxY;
};

// The first table found wins, and the entry itself is the fallback, so a non-null entry gives a
// non-null result.
gmTableObject* behaviourOf(gmMachine* a_machine, gmTableObject* a_entry) {
    if (gmTableObject* behaviour = tableMember(a_machine, a_entry, "_hostBehavior")) return behaviour;
    if (gmTableObject* behaviour = tableMember(a_machine, a_entry, "__behavior")) return behaviour;
    return a_entry;
}

// The body's value is read first and a number on the shape table replaces it, so a shape can
// override its body.
int filterOf(gmMachine* a_machine, const ShapeRecord& a_record, const char* a_key, float a_default) {
    float value = number(a_machine, a_record.body, a_key, a_default);
    if (a_record.shape) numberOf(a_record.shape->getByString(a_machine, a_key), &value);
    return low16(value);
}

// The box starts inside out so that the first point sets all four sides. The 0.02 slack keeps flat
// outlines and grazing rays: with points from x = 0 to 10, a ray whose maxX is -0.01 still passes.
// Circles have no points and must not be sent here.
bool boxOverlapsPoints(const Ray& a_ray, const std::vector<ShapePoint>& a_points) {
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const ShapePoint& p : a_points) {
        minX = std::fmin(minX, p.x);
        minY = std::fmin(minY, p.y);
        maxX = std::fmax(maxX, p.x);
        maxY = std::fmax(maxY, p.y);
    }
    return a_ray.maxX >= minX - 0.02f && maxX + 0.02f >= a_ray.minX && a_ray.maxY >= minY - 0.02f &&
           maxY + 0.02f >= a_ray.minY;
}

// The start-inside test: whether S lies inside the record, and the normal there.
bool startsInside(const Ray& a_ray, const ShapeRecord& a_record, float* a_nx, float* a_ny) {
    // A record without points is a circle given by its centre and radius.
    if (a_record.points.empty()) {
        const float fx = a_ray.sx - a_record.centreX, fy = a_ray.sy - a_record.centreY;
        const float dist = std::hypot(fx, fy);
        // Strictly inside: a start exactly on the rim gives 0 and is left to castCircle. The
        // negated test also turns a NaN away.
        if (!(a_record.radius - dist > 0.0f)) return false;
        // At the centre there is no outward direction to normalise, so a fixed unit normal stands
        // in and the division by zero is avoided.
        if (dist > 1e-6f) {
            *a_nx = fx / dist;
            *a_ny = fy / dist;
        } else {
            *a_nx = 0.0f;
            *a_ny = 1.0f;
        }
        return true;
    }
    // A circle of radius zero makes the polygon query a point test; its normal runs from the
    // polygon toward the point, and so outward.
    const QueryContact contact = circlePolygonQuery(a_ray.sx, a_ray.sy, 0.0f, a_record.points);
    if (!(contact.depth > 0.0f)) return false;
    *a_nx = contact.nx;
    *a_ny = contact.ny;
    return true;
}

// Solves |f + lambda * d| = radius for the nearer root, where f runs from the centre to the ray's
// start. From (0,0) to (10,0) with centre (5,0) and radius 2: a = 100, b = -50, disc = 2500 - 21 *
// 100 = 400, t = -(-50 + 20) = 30, so lambda = 0.3 and the normal is (-1,0).
void castCircle(const Ray& a_ray, const ShapeRecord& a_record, RayHit& a_best) {
    const float radius = a_record.radius;
    if (!(radius > 0.0f)) return;
    const float fx = a_ray.sx - a_record.centreX, fy = a_ray.sy - a_record.centreY;
    const float a = a_ray.dx * a_ray.dx + a_ray.dy * a_ray.dy;
    const float b = fx * a_ray.dx + fy * a_ray.dy;
    const float disc = b * b - (fx * fx + fy * fy - radius * radius) * a;
    // A negative discriminant means the line passes the circle by. A segment of almost no length
    // is dropped here, before anything is divided by a.
    if (disc < 0.0f || a < 1.1920929e-7f) return;
    const float t = -(b + std::sqrt(disc));
    // Here t is lambda times a, so 0..a stands for the whole segment. Written as a negation, the
    // test also rejects a NaN that slipped through the comparisons above.
    if (!(t >= 0.0f && t <= a)) return;
    const float lambda = t / a;
    const float px = a_ray.sx + lambda * a_ray.dx - a_record.centreX;
    const float py = a_ray.sy + lambda * a_ray.dy - a_record.centreY;
    const float length = std::hypot(px, py);
    // The strict comparison keeps the earlier record when two are hit at the same lambda.
    if (length < 1e-5f || !(lambda < a_best.lambda)) return;
    a_best.lambda = lambda;
    a_best.nx = px / length;
    a_best.ny = py / length;
}

// Tests the segment against the polygon's edges and lowers the best hit. For the square (0,0),
// (2,0), (2,2), (0,2) and a ray from (-2,1) to (2,1), the edge from (0,2) to (0,0) gives den = -8,
// lambda = 0.5, mu = 0.5 and normal (-1,0).
void castPoints(const Ray& a_ray, const std::vector<ShapePoint>& a_points, RayHit& a_best) {
    const size_t n = a_points.size();
    // Twice the signed area; its sign tells the winding. With two points it stays zero, which
    // turns off the culling below and lets a lone edge be hit from either side.
    float area = 0.0f;
    if (n >= 3) {
        for (size_t i = 0; i < n; ++i) {
            const ShapePoint& p = a_points[i];
            const ShapePoint& q = a_points[(i + 1) % n];
            area += p.x * q.y - q.x * p.y;
        }
    }
    const float dx = a_ray.dx, dy = a_ray.dy;
    for (size_t i = 0; i < n; ++i) {
        const ShapePoint& p = a_points[i];
        const ShapePoint& q = a_points[(i + 1) % n];
        const float ex = q.x - p.x, ey = q.y - p.y;
        // Skips edges the ray leaves through or runs along, judged by the outward side for this
        // winding. In the square above, the edge at x = 2 gives 4 * 2 = 8 and is skipped.
        if (area > 0.0f && dx * ey - dy * ex >= 0.0f) continue;
        if (area < 0.0f && dy * ex - dx * ey >= 0.0f) continue;
        const float den = dx * ey - dy * ex;
        // Nearly parallel edges would blow up the divisions below. Two equal points give den = 0
        // and end here too.
        if (!(std::fabs(den) >= 1e-8f)) continue;
        const float lambda = ((p.x - a_ray.sx) * ey - (p.y - a_ray.sy) * ex) / den;
        const float mu = ((p.x - a_ray.sx) * dy - (p.y - a_ray.sy) * dx) / den;
        const float length = std::hypot(ex, ey);
        // Lambda is the place on the ray and mu the place on the edge. Both ranges include their
        // ends, so a ray through a shared corner is not lost between two edges.
        if (!(lambda >= 0.0f && lambda <= 1.0f && mu >= 0.0f && mu <= 1.0f) || !(length >= 1e-6f)) continue;
        float nx = ey / length, ny = -ex / length;
        // The normal is made to face back along the ray, which matters for edges hit without
        // culling.
        if (nx * dx + ny * dy > 0.0f) {
            nx = -nx;
            ny = -ny;
        }
        if (lambda < a_best.lambda) {
            a_best.lambda = lambda;
            a_best.nx = nx;
            a_best.ny = ny;
        }
    }
}

// The records a cast tests for one entity, PhysicsData or body; false when nothing can be hit.
bool castRecords(gmMachine* a_machine, const Ray& a_ray, const RayOptions& a_options, gmTableObject* a_entity,
                 gmTableObject* a_physicsData, gmTableObject* a_body, std::vector<ShapeRecord>& a_records) {
    const float segment[4] = {a_ray.sx, a_ray.sy, a_ray.ex, a_ray.ey};
    if (a_body) {
        // A body receiver is cast by itself: entity, outline and enabled flag play no part.
        if (!bodyRayBoundsOverlap(a_machine, a_body, segment)) return false;
        collectBodyShapes(a_machine, a_body, a_records, false, false);
        return true;
    }
    std::vector<ShapePoint> outline;
    const bool hasOutline = a_entity && entityOutline(a_machine, a_entity, outline);
    // The enabled flag counts only for an entity without an outline; one with an outline goes on
    // to be tested.
    if (a_entity && !hasOutline && !flag(a_machine, a_entity, "_hostEnabled", true)) return false;
    if (!hasOutline) {
        // The last argument is true just for a per-shape cast that wants sensors, the same case
        // raycastMemo declines.
        collectPhysicsDataShapes(a_machine, a_physicsData, a_records, segment,
                                 a_options.kind == RayKind::shapes && a_options.sensors);
        return true;
    }
    std::vector<ShapeRecord> records;
    // No segment is passed to narrow the records, because the outline that replaces one of them
    // may lie elsewhere than the shape it replaces.
    collectPhysicsDataShapes(a_machine, a_physicsData, records, nullptr, false);
    gmTableObject* primary = tableMember(a_machine, a_entity, primaryBodyName(a_entity, a_machine));
    ShapeRecord* candidate = nullptr;
    for (ShapeRecord& record : records) {
        // Sensors and records of category 1024 keep their own shape and do not receive the
        // outline.
        if (record.sensor || filterOf(a_machine, record, "category", 1.0f) == 1024) continue;
        candidate = &record;
        // Without a primary body the first eligible record wins. With one, the first record on
        // that body wins, and failing that the last eligible one: for bodies A, B, C, primary B
        // picks B, while a primary found on none of them leaves C.
        if (!primary || record.body == primary) break;
    }
    if (candidate) {
        // Giving the record points turns even a circle into a polygon, while it keeps its body,
        // shape ID and filter fields.
        candidate->radius = 0.0f;
        candidate->points = outline;
    } else if (records.empty() && !primary) {
        // With no records and no primary body, the outline becomes a record of its own so that the
        // entity can still be tested.
        ShapeRecord stand;
        stand.points = outline;
        records.push_back(std::move(stand));
    }
    a_records = std::move(records);
    return true;
}

// The cast over an entity's records: `recordAt(i)` gives record i and `filterAt(i, key, default)`
// its filter bits, read from the tables or taken from a memo.
template <typename RecordAt, typename FilterAt>
void castEntityRecords(const Ray& a_ray, const RayOptions& a_options, gmTableObject* a_entity, size_t a_count,
                       RecordAt a_recordAt, FilterAt a_filterAt, std::vector<RayHit>& a_hits) {
    // A per-shape cast may add one hit per record; the other kinds add at most the nearest hit for
    // the entity. Category filters apply to the one and entities kinds.
    const bool perShape = a_options.kind == RayKind::shapes;
    const bool filtered = !perShape && a_options.kind != RayKind::simple;
    // A lambda of 2 lies beyond the segment's end, so a best value still above 1 afterwards means
    // a miss.
    RayHit best{a_entity, 2.0f, 0.0f, 1.0f, -1};
    for (size_t i = 0; i < a_count; ++i) {
        const ShapeRecord& record = a_recordAt(i);
        if (perShape) {
            if (record.shapeID < 0) continue;
            // The best hit starts over for each record so that a near shape does not hide those
            // behind it.
            best = {a_entity, 2.0f, 0.0f, 1.0f, record.shapeID};
        }
        if (!a_options.sensors && record.sensor) continue;
        if (!record.points.empty() && !boxOverlapsPoints(a_ray, record.points)) continue;
        // Both sides must agree: the record's category against the caller's mask, and its
        // collideWith against the caller's category. A record of category 4 passes mask 6, but if
        // its collideWith is 1 and the caller's category is 2, it is still refused.
        if (filtered && !((a_filterAt(i, true) & a_options.mask & 0xFFFF) &&
                          (a_filterAt(i, false) & a_options.category & 0xFFFF)))
            continue;
        if (record.body && a_options.ignored.count(record.body)) continue;
        float nx, ny;
        if (startsInside(a_ray, record, &nx, &ny)) {
            // Without startInside, a shape around the start is skipped altogether; its far side is
            // not reported as a hit.
            if (!a_options.startInside) continue;
            if (perShape) {
                a_hits.push_back({a_entity, 0.0f, nx, ny, record.shapeID});
                continue;
            }
            // Lambda 0 cannot be beaten by later records, so the first enclosing record supplies
            // the normal.
            if (0.0f < best.lambda) best = {a_entity, 0.0f, nx, ny, best.shapeID};
            continue;
        }
        if (record.points.empty()) {
            castCircle(a_ray, record, best);
        } else {
            castPoints(a_ray, record.points, best);
        }
        if (perShape && best.lambda <= 1.0f) a_hits.push_back(best);
    }
    if (!perShape && best.lambda <= 1.0f) a_hits.push_back(best);
}

// The long way, reading records from the tables. Filters are looked up through the callback, after
// the cheaper box test, so records outside the box cost no filter reads.
void raycastEntity(gmMachine* a_machine, const Ray& a_ray, const RayOptions& a_options, gmTableObject* a_entity,
                   gmTableObject* a_physicsData, gmTableObject* a_body, std::vector<RayHit>& a_hits) {
    std::vector<ShapeRecord> records;
    if (!castRecords(a_machine, a_ray, a_options, a_entity, a_physicsData, a_body, records)) return;
    castEntityRecords(
        a_ray, a_options, a_entity, records.size(), [&](size_t i) -> const ShapeRecord& { return records[i]; },
        [&](size_t i, bool category) {
            return category ? filterOf(a_machine, records[i], "category", 1.0f)
                            : filterOf(a_machine, records[i], "collideWith", 65535.0f);
        },
        a_hits);
}

// Every table the memo is read from, watched on the entry's record so that a change drops both.
void watchRayTables(gmMachine* a_machine, PhysicsEntityCache& a_cache, gmTableObject* a_entry,
                    gmTableObject* a_physicsData, const std::vector<gmTableObject*>& a_bodies) {
    auto watch = [&](gmTableObject* table) {
        if (table) a_cache.registerTableWithHostObject(table, a_entry);
    };
    watch(a_physicsData);
    watch(tableMember(a_machine, a_physicsData, "bodies"));
    gmTableObject* owner = tableMember(a_machine, a_physicsData, "_hostOwner");
    for (gmTableObject* holder : {owner, tableMember(a_machine, owner, "_hostBehavior")}) {
        if (holder) a_cache.registerTableWithHostObject(holder, a_entry, true);
        watch(tableMember(a_machine, holder, "configureData"));
    }
    // Shape tables can override their body's filters, so they have to be watched along with the
    // body.
    for (gmTableObject* body : a_bodies) forEachBodyShapeTable(a_machine, body, watch);
}

// The library cast's view of an entry, as castRecords reads it without a segment.
void buildRayMemo(gmMachine* a_machine, PhysicsEntityCache& a_cache, gmTableObject* a_entry, EntityRayMemo& a_memo) {
    a_memo = EntityRayMemo();
    // Marked built before the early returns below: an entry that cannot be memoised is remembered
    // as such and not examined again on the next cast.
    a_memo.built = 1;
    gmTableObject* behaviour = behaviourOf(a_machine, a_entry);
    // The record watches the entry and its _hostBehavior, not a __behavior table.
    if (behaviour != a_entry && behaviour != tableMember(a_machine, a_entry, "_hostBehavior")) return;
    std::vector<ShapePoint> outline;
    // Entries with an outline stay unusable here and go through castRecords, which fits the
    // outline to a record.
    if (entityOutline(a_machine, behaviour, outline)) return;
    a_memo.behaviour = behaviour;
    a_memo.enabled = flag(a_machine, behaviour, "_hostEnabled", true) ? 1 : 0;
    gmTableObject* physicsData = tableMember(a_machine, behaviour, "PhysicsData");
    std::vector<gmTableObject*> bodies;
    physicsDataShapeBodies(a_machine, physicsData, bodies);
    watchRayTables(a_machine, a_cache, a_entry, physicsData, bodies);
    std::vector<ShapeRecord> records;
    for (gmTableObject* body : bodies) {
        RayMemoBody entry;
        readBodyRayBounds(a_machine, body, entry.bounds);
        records.clear();
        collectBodyShapes(a_machine, body, records, false, false);
        // Shapes of all bodies share one flat list, and a body keeps its start and count. Bodies
        // with 2, 0 and 3 shapes start at 0, 2 and 2. Indexes stay valid while the list grows,
        // where pointers would not.
        entry.firstShape = static_cast<std::uint32_t>(a_memo.shapes.size());
        entry.shapeCount = static_cast<std::uint32_t>(records.size());
        for (ShapeRecord& record : records) {
            RayMemoShape shape;
            // The filters are read before the record is moved away below, since filterOf needs its
            // body and shape tables.
            shape.category = filterOf(a_machine, record, "category", 1.0f);
            shape.collideWith = filterOf(a_machine, record, "collideWith", 65535.0f);
            shape.record = std::move(record);
            a_memo.shapes.push_back(std::move(shape));
        }
        a_memo.bodies.push_back(entry);
    }
    // Set last, so a memo reads as usable only once it is complete.
    a_memo.usable = 1;
}

// The cast of one entry from its memo; false when the entry must be read the long way.
bool raycastMemo(gmMachine* a_machine, PhysicsEntityCache& a_cache, const Ray& a_ray, const RayOptions& a_options,
                 gmTableObject* a_entry, std::vector<const RayMemoShape*>& a_scratch, std::vector<RayHit>& a_hits) {
    // Sensors of the per-shape cast read bodies the memo leaves out.
    if (a_options.kind == RayKind::shapes && a_options.sensors) return false;
    EntityCacheRecord& record = a_cache.entityRecord(a_machine, a_entry);
    EntityRayMemo& memo = record.rays;
    if (!memo.built) {
        buildRayMemo(a_machine, a_cache, a_entry, memo);
        record.raysBuilt = memo.built;
    }
    // False sends the caller the long way, while the true for a disabled entity means it was
    // answered with no hits. Swapping the two would repeat work or lose hits.
    if (!memo.usable) return false;
    if (!memo.enabled) return true;
    const float segment[4] = {a_ray.sx, a_ray.sy, a_ray.ex, a_ray.ey};
    // The scratch list holds pointers into this entry's memo, so it is refilled per entry; sharing
    // it between entries saves allocations.
    a_scratch.clear();
    for (const RayMemoBody& body : memo.bodies) {
        if (!rayBoundsOverlap(body.bounds, segment)) continue;
        for (std::uint32_t k = 0; k < body.shapeCount; ++k) a_scratch.push_back(&memo.shapes[body.firstShape + k]);
    }
    castEntityRecords(
        a_ray, a_options, memo.behaviour, a_scratch.size(),
        [&](size_t i) -> const ShapeRecord& { return a_scratch[i]->record; },
        [&](size_t i, bool category) { return category ? a_scratch[i]->category : a_scratch[i]->collideWith; },
        a_hits);
    return true;
}

// A missing, null or non-numeric argument gives -1, which leaves the low 16 filter bits open.
int readRayFilter(gmThread* a_thread, int a_index, int a_count) {
    if (a_index >= a_count) return -1;
    const gmVariable& value = a_thread->paramVar(a_index);
    if (value.isNull()) return -1;
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return truncatedInt(value.getFloat());
    return -1;
}

// After the two points, a library call takes startInside, sensors, the result table, the ignored
// bodies, category and mask, in that order. Other receivers take just a result table as the third
// argument.
void readOptions(gmThread* a_thread, RayReceiver a_receiver, RayKind a_kind, RayOptions& a_options) {
    gmMachine* machine = a_thread->getMachine();
    a_options.kind = a_kind;
    int count = a_thread->getNumParams();
    // Capping the count hides later arguments: a simple cast reads nothing past its two points,
    // and a library shapes cast stops after the two flags.
    if (a_kind == RayKind::simple) count = 2;
    if (a_kind == RayKind::shapes) count = std::min(count, 4);
    if (a_receiver != RayReceiver::library) {
        if (count > 2) a_options.result = a_thread->paramTable(2);
        return;
    }
    auto flagAt = [&](int index) {
        return index < count && a_thread->paramFloatOrInt(index, 0.0f) != 0.0f;
    };
    a_options.startInside = flagAt(2);
    a_options.sensors = flagAt(3);
    if (count > 4) a_options.result = a_thread->paramTable(4);
    if (count > 5) {
        if (gmTableObject* ignore = a_thread->paramTable(5)) {
            int cursor = -2;
            while (gmTableNode* node = ignore->nextNode(&cursor)) {
                // The ignored bodies are the values of the list; its keys do not matter.
                if (gmTableObject* body = node->m_value.getTableObject()) a_options.ignored.insert(body);
            }
        }
    }
    a_options.category = readRayFilter(a_thread, 6, count);
    a_options.mask = readRayFilter(a_thread, 7, count);
    (void)machine;
}

void castLibrary(gmMachine* a_machine, const Ray& a_ray, const RayOptions& a_options, std::vector<RayHit>& a_hits) {
    gmTableObject* all = global(a_machine, "__qb_all").getTableObject();
    if (!all) return;
    std::vector<std::int32_t> candidates;
    bool narrowed = false;
    PhysicsHost* host = PhysicsHost::of(a_machine);
    // A box with an infinite or NaN side is not offered to the cache, and the cast falls back to
    // the whole list.
    if (host && std::isfinite(a_ray.minX) && std::isfinite(a_ray.minY) && std::isfinite(a_ray.maxX) &&
        std::isfinite(a_ray.maxY))
        narrowed = host->cache().queryRect(a_machine, {a_ray.minX, a_ray.minY, a_ray.maxX, a_ray.maxY}, candidates);
    if (!narrowed) {
        // Starts the list afresh so that whatever the query left in it is not cast twice.
        candidates.clear();
        const int count = all->count();
        for (int i = 0; i < count; ++i) candidates.push_back(i);
    }
    std::vector<const RayMemoShape*> scratch;
    for (std::int32_t index : candidates) {
        gmTableObject* entry = listTable(all, index);
        if (!entry) continue;
        if (host && raycastMemo(a_machine, host->cache(), a_ray, a_options, entry, scratch, a_hits)) continue;
        gmTableObject* behaviour = behaviourOf(a_machine, entry);
        raycastEntity(a_machine, a_ray, a_options, behaviour, tableMember(a_machine, behaviour, "PhysicsData"), nullptr,
                      a_hits);
    }
}

int pushIdIterator(gmThread* a_thread, const std::vector<std::int32_t>& a_ids) {
    gmMachine* machine = a_thread->getMachine();
    // Held while the list is filled, since until the iterator is pushed just this function refers
    // to it.
    gmCollectionGuard hold(machine);
    gmTableObject* list = machine->allocTableObject();
    for (size_t i = 0; i < a_ids.size(); ++i) list->set(machine, static_cast<int>(i), gmVariable::makeInt(a_ids[i]));
    return pushIterator(a_thread, list);
}

// Squared distance from a point to the nearest point of the rectangle.
float distanceToRectSquared(float a_x, float a_y, float a_minX, float a_minY, float a_maxX, float a_maxY) {
    // Each axis adds nothing while the point is within its range. For the point (5,3) and a
    // rectangle from (0,0) to (2,2), the offsets are 3 and 1, giving 10; a point inside gives 0.
    const float dx = a_x < a_minX ? a_minX - a_x : a_x > a_maxX ? a_x - a_maxX : 0.0f;
    const float dy = a_y < a_minY ? a_minY - a_y : a_y > a_maxY ? a_y - a_maxY : 0.0f;
    return dx * dx + dy * dy;
}

}  // namespace

int raycastQuery(gmThread* a_thread, RayReceiver a_receiver, RayKind a_kind) {
    gmMachine* machine = a_thread->getMachine();
    Ray ray{};
    const bool read = a_thread->getNumParams() >= 2 && readPoint(a_thread, 0, &ray.sx, &ray.sy) &&
                      readPoint(a_thread, 1, &ray.ex, &ray.ey);
    if (!read) {
        // Unreadable points raise a script exception for the simple kind alone. The iterator kinds
        // push an empty iterator, so a script loop simply ends, and the remaining kind pushes 0.
        if (a_kind == RayKind::simple) return GM_EXCEPTION;
        if (a_kind == RayKind::entities || a_kind == RayKind::shapes) {
            pushEmptyHostIterator(a_thread);
            return GM_OK;
        }
        a_thread->pushInt(0);
        return GM_OK;
    }
    ray.dx = ray.ex - ray.sx;
    ray.dy = ray.ey - ray.sy;
    ray.minX = std::fmin(ray.sx, ray.ex);
    ray.minY = std::fmin(ray.sy, ray.ey);
    ray.maxX = std::fmax(ray.sx, ray.ex);
    ray.maxY = std::fmax(ray.sy, ray.ey);
    if (!finite(ray.sx, ray.sy) || !finite(ray.ex, ray.ey)) {
        // fmin and fmax pass over a NaN; the box must not look finite when an end is not.
        ray.minX = ray.minY = -INFINITY;
        // The infinite box also makes castLibrary pass over the cache and walk the full list.
        ray.maxX = ray.maxY = INFINITY;
    }
    RayOptions options;
    readOptions(a_thread, a_receiver, a_kind, options);
    std::vector<RayHit> hits;
    gmTableObject* self = thisTable(a_thread);
    switch (a_receiver) {
        case RayReceiver::library:
            castLibrary(machine, ray, options, hits);
            break;
        case RayReceiver::physicsData: {
            gmTableObject* owner = tableMember(machine, self, "_hostOwner");
            // Hits report the owner's behaviour table, as in a library cast. With no owner the
            // entity stays null.
            if (owner) owner = behaviourOf(machine, owner);
            if (self) raycastEntity(machine, ray, options, owner, self, nullptr, hits);
            break;
        }
        case RayReceiver::body:
            if (self) raycastEntity(machine, ray, options, nullptr, nullptr, self, hits);
            break;
    }
    // Equal lambdas keep the order in which they were gathered, so ties are settled by list and
    // record order.
    std::stable_sort(hits.begin(), hits.end(), [](const RayHit& a, const RayHit& b) { return a.lambda < b.lambda; });
    // On a miss the result table is left untouched, so a script must check the return value before
    // reading it.
    if (options.result && !hits.empty()) {
        const RayHit& first = hits.front();
        gmCollectionGuard hold(machine);
        if (first.entity) setTable(machine, options.result, "entity", first.entity);
        setFloat(machine, options.result, "lambda", first.lambda);
        setFloat(machine, options.result, "nx", first.nx);
        setFloat(machine, options.result, "ny", first.ny);
        setFloat(machine, options.result, "x", ray.sx + first.lambda * ray.dx);
        setFloat(machine, options.result, "y", ray.sy + first.lambda * ray.dy);
    }
    switch (a_kind) {
        case RayKind::entities: {
            gmCollectionGuard hold(machine);
            gmTableObject* list = machine->allocTableObject();
            std::unordered_set<gmTableObject*> listed;
            for (const RayHit& hit : hits) {
                // The hits are already sorted, so an entity keeps its nearest place. Hits without
                // an entity are dropped, which leaves this list empty for a body receiver.
                if (!hit.entity || !listed.insert(hit.entity).second) continue;
                list->set(machine, list->count(), gmVariable(hit.entity));
            }
            return pushIterator(a_thread, list);
        }
        case RayKind::shapes: {
            std::vector<std::int32_t> ids;
            for (const RayHit& hit : hits) ids.push_back(hit.shapeID);
            return pushIdIterator(a_thread, ids);
        }
        case RayKind::simple:
            // A miss gives 1, the full length of the segment, so the value can be used directly as
            // the distance that is clear. A hit exactly at the end gives 1 as well.
            a_thread->pushFloat(hits.empty() ? 1.0f : hits.front().lambda);
            return GM_OK;
        case RayKind::one:
            break;
    }
    a_thread->pushInt(hits.empty() ? 0 : 1);
    return GM_OK;
}

// Pushes 1 or 0; the details of the nearest hit go into the result table, if one was passed.
int raycastOneNative(gmThread* a_thread) {
    return raycastQuery(a_thread, RayReceiver::library, RayKind::one);
}

// Pushes the nearest lambda and applies no category filter.
int raycastSimpleNative(gmThread* a_thread) {
    return raycastQuery(a_thread, RayReceiver::library, RayKind::simple);
}

// Gives shape IDs in order along the ray, so one entity can contribute several.
int raycastShapesNative(gmThread* a_thread) {
    return raycastQuery(a_thread, RayReceiver::library, RayKind::shapes);
}

// Gives entities from nearest to farthest, without repeats.
int raycastNative(gmThread* a_thread) {
    return raycastQuery(a_thread, RayReceiver::library, RayKind::entities);
}

// Takes a centre and half extents, so x = 10 and hw = 2 cover 8 to 12, and gives the touching
// shape IDs in ascending order. Negative or non-finite input gives an empty iterator.
int getShapesWithinNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const float x = paramNumber(a_thread, 0, 0.0f), y = paramNumber(a_thread, 1, 0.0f);
    const float hw = paramNumber(a_thread, 2, 0.0f), hh = paramNumber(a_thread, 3, 0.0f);
    std::vector<std::int32_t> ids;
    gmTableObject* byId = global(machine, "__qb_shapesByID").getTableObject();
    if (hw >= 0.0f && hh >= 0.0f && finite(x, y) && finite(hw, hh) && byId) {
        const float minX = x - hw, minY = y - hh, maxX = x + hw, maxY = y + hh;
        const std::vector<ShapePoint> rect = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
        std::unordered_set<gmTableObject*> visited;
        std::vector<ShapeRecord> records;
        int cursor = -2;
        while (gmTableNode* node = byId->nextNode(&cursor)) {
            gmTableObject* body = tableMember(machine, node->m_value.getTableObject(), "_hostBody");
            // Several shape IDs can lead to the same body, whose shapes are collected together, so
            // a body already visited is passed over.
            if (!body || !visited.insert(body).second) continue;
            records.clear();
            collectBodyShapes(machine, body, records, true, false);
            for (const ShapeRecord& record : records) {
                // The ID must still lead back to this very shape table; otherwise it would name a
                // different shape.
                if (record.shapeID < 0 || byId->get(record.shapeID).getTableObject() != record.shape) continue;
                bool within;
                if (record.points.empty()) {
                    // Circles get a slack of 0.01: one of radius 1 counts up to 1.01 from the
                    // rectangle. Comparing squares avoids a root.
                    const float reach = record.radius + 0.01f;
                    within = reach * reach >= distanceToRectSquared(record.centreX, record.centreY, minX, minY, maxX, maxY);
                } else {
                    within = polygonPolygonQuery(record.points, rect).touching;
                }
                if (within) ids.push_back(record.shapeID);
            }
        }
        // unique removes neighbouring duplicates only, so the sort has to come first.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    return pushIdIterator(a_thread, ids);
}

// True on the first circle or polygon that holds the point, with rims and polygon edges counting
// as inside. Two-point records are different: their crossings are added up over the whole body and
// judged at the end, so separate edges can form one closed outline.
bool isPointWithinBody(gmMachine* a_machine, gmTableObject* a_body, float a_x, float a_y) {
    std::vector<ShapeRecord> records;
    collectBodyShapes(a_machine, a_body, records, false, false);
    if (records.empty()) return false;
    int edges = 0, winding = 0;
    for (const ShapeRecord& record : records) {
        const std::vector<ShapePoint>& p = record.points;
        if (p.empty()) {
            const float dx = a_x - record.centreX, dy = a_y - record.centreY;
            if (record.radius * record.radius >= dx * dx + dy * dy) return true;
            continue;
        }
        if (p.size() == 2) {
            ++edges;
            const float side = (p[1].x - p[0].x) * (a_y - p[0].y) - (p[1].y - p[0].y) * (a_x - p[0].x);
            // The range takes in the lower end and leaves out the upper, so a corner shared by two
            // rising edges is counted once. For the edge (2,0) to (2,2) and the point (1,1), side
            // is 2, which adds 1.
            if (p[0].y <= a_y && a_y < p[1].y && side > 0.0f) ++winding;
            if (p[1].y <= a_y && a_y < p[0].y && side < 0.0f) --winding;
            continue;
        }
        int sum = 0;
        const size_t n = p.size();
        for (size_t i = 0; i < n; ++i) {
            const ShapePoint& a = p[i];
            const ShapePoint& b = p[(i + 1) % n];
            const float c = (a_y - a.y) * (b.x - a.x) - (a_x - a.x) * (b.y - a.y);
            // A zero cross product places the point on the edge's line, and the box test then
            // confirms it lies between the ends.
            if (c == 0.0f && a_x >= std::fmin(a.x, b.x) && a_x <= std::fmax(a.x, b.x) && a_y >= std::fmin(a.y, b.y) &&
                a_y <= std::fmax(a.y, b.y))
                return true;
            if (a.y <= a_y && a_y < b.y && c > 0.0f) ++sum;
            if (b.y <= a_y && a_y < a.y && c < 0.0f) --sum;
        }
        // Nonzero rather than positive, so either winding direction works.
        if (sum != 0) return true;
    }
    // Fewer than three edges cannot enclose an area, whatever their crossings add up to.
    return edges > 2 && winding != 0;
}

namespace {

QueryContact queryContactOf(const ShapeContact& a_contact) {
    QueryContact contact;
    contact.touching = a_contact.touching != 0;
    contact.depth = a_contact.depth;
    contact.nx = a_contact.normalX;
    contact.ny = a_contact.normalY;
    contact.px = a_contact.pointX;
    contact.py = a_contact.pointY;
    return contact;
}

}  // namespace

// The queries share the contact passes' shape tests, so both see the same touches.
QueryContact circlePolygonQuery(float a_cx, float a_cy, float a_radius, const std::vector<ShapePoint>& a_points) {
    return queryContactOf(circlePolygonContact(a_cx, a_cy, a_radius, a_points));
}

QueryContact polygonPolygonQuery(const std::vector<ShapePoint>& a_a, const std::vector<ShapePoint>& a_b) {
    return queryContactOf(polygonPolygonContact(a_a, a_b));
}
