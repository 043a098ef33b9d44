/*
 * Turns an entity's script tables into a polygon in world coordinates and remembers it per entity.
 * buildEntityOutline filters on the _hostProc name, then tries the shapes written in
 * configureData, then the one solid shape of a body, then loose corner fields.
 * OutlineMemo::outlineOf stores the result with the tables it read and lists the entity under each
 * of them, which lets noteTableReported work back from a table to the entries to drop.
 * gatherEntityBodies reads through that memo and, without a valid outline, collects live solid
 * shapes instead, then computes bounds over whichever it got.
 */
#include "physics/host/entity_outlines.h"

#include <cmath>
#include <cstring>

#include "app/script/call_helpers.h"
#include "physics/host/contact_listener.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/sleep_upkeep.h"
#include "script/machine.h"
#include "script/table.h"

using namespace physhost;

namespace {

constexpr const char* kMarshmallow = "Trundel_EntityPacks_MarshmallowTree";
constexpr const char* kBlockCannon = "Trundel_EntityPacks_BlockCannon";
constexpr const char* kSwayingTree = "Trundel_EntityPacks_SwayingTree";

// cachedEntityOutline returns a reference, so its no-host answer needs an object that outlives the
// call. Its valid flag keeps the default 0.
const EntityOutline kNoOutline{};

bool contains(const char* a_text, const char* a_part) {
    return std::strstr(a_text, a_part) != nullptr;
}

// A zero-length vector gives {0, 0} instead of a division by zero, so coincident corners in
// curvedQuadOutline add no offset rather than spreading NaN through the polygon.
ShapePoint unit(float a_x, float a_y) {
    const float length = std::sqrt(a_x * a_x + a_y * a_y);
    if (length == 0.0f) return {0.0f, 0.0f};
    return {a_x / length, a_y / length};
}

// Steps of 1/64 turn starting at angle 0: index 16 lands at (cx, cy + radius), and index 63 stops
// one step short of the start, so the first point is not repeated at the end.
void circlePoints(std::vector<ShapePoint>& a_out, float a_cx, float a_cy, float a_radius) {
    for (int i = 0; i < 64; ++i) {
        const float theta = static_cast<float>(i) * 6.2831855f / 64.0f;
        a_out.push_back({a_cx + a_radius * std::cos(theta), a_cy + a_radius * std::sin(theta)});
    }
}

// Reads tables through one place so that every one of them lands in the dependency list.
class OutlineReader {
public:
    OutlineReader(gmMachine* machine, std::vector<gmTableObject*>& dependencies)
        : m_machine(machine), m_dependencies(dependencies) {}
    // A missing table adds no dependency of its own. The holder is already on the list, and it is
    // the holder that changes when the key is filled in later.
    gmTableObject* table(gmTableObject* holder, const char* key) {
        gmTableObject* value = tableMember(m_machine, holder, key);
        if (value) m_dependencies.push_back(value);
        return value;
    }
    gmTableObject* entry(gmTableObject* list, int index) {
        gmTableObject* value = listTable(list, index);
        if (value) m_dependencies.push_back(value);
        return value;
    }
    // Numbers need no dependency entry, because they live in a holder that was recorded when it
    // was reached.
    bool numberAt(gmTableObject* holder, const char* key, float* out) {
        return numberOf(member(m_machine, holder, key), out);
    }
    float numberOr(gmTableObject* holder, const char* key, float fallback) {
        return number(m_machine, holder, key, fallback);
    }

private:
    gmMachine* m_machine;
    std::vector<gmTableObject*>& m_dependencies;
};

// The shape's own category wins over the body's, and 1 applies when neither holds a number.
std::uint16_t categoryOf(gmMachine* a_machine, gmTableObject* a_body, gmTableObject* a_shape) {
    float value = 1.0f;
    if (!numberOf(member(a_machine, a_shape, "category"), &value))
        value = number(a_machine, a_body, "category", 1.0f);
    return static_cast<std::uint16_t>(low16(value));
}

// gatherEntityBodies applies the same two tests, sensor and category 1024, to the shapes it
// collects; keep both in step, or the two paths will disagree on what is solid.
bool solidShape(gmMachine* a_machine, gmTableObject* a_body, gmTableObject* a_shape) {
    return !flag(a_machine, a_shape, "sensor", false) && categoryOf(a_machine, a_body, a_shape) != 1024;
}

// 1: the body gave the outline; 0: try the corners; -1: no outline at all.
int solidBodyOutline(gmMachine* a_machine, OutlineReader& a_read, gmTableObject* a_entity, const char* a_name,
                     gmTableObject* a_physics, bool a_hasPosition, float a_px, float a_py,
                     std::vector<ShapePoint>& a_points) {
    const bool marshmallow = std::strcmp(a_name, kMarshmallow) == 0;
    const bool ownBody = contains(a_name, "ElmoMover") || std::strcmp(a_name, kBlockCannon) == 0;
    // The named packs keep their body directly on the entity, under headpb or mainpb; other
    // entities are read through PhysicsData.body.
    gmTableObject* body = marshmallow ? a_read.table(a_entity, "headpb")
                          : ownBody   ? a_read.table(a_entity, "mainpb")
                                      : a_read.table(a_physics, "body");
    gmTableObject* shapes = a_read.table(body, "_hostShapes");
    if (!body || !shapes) return 0;
    const int count = shapes->count();
    // Solid shapes are counted before any polygon is built, since one outline can stand for a
    // single shape at most. The pass also records each shape table as a dependency, sensors
    // included, so a sensor that later turns solid invalidates the outline.
    int solid = 0;
    for (int i = 0; i < count; ++i) {
        gmTableObject* shape = a_read.entry(shapes, i);
        if (shape && solidShape(a_machine, body, shape)) ++solid;
    }
    // The -1 makes buildEntityOutline fail without trying the corner fields, which leaves
    // gatherEntityBodies to collect the shapes one by one.
    if (solid > 1) return -1;
    // A configured posX/posY normally overrides the body's position. For the named packs the
    // body's own x and y are used even when a position is configured. The angle comes from the
    // body in both cases.
    const bool packPlacement = marshmallow || ownBody;
    const float placeX = !a_hasPosition || packPlacement ? a_read.numberOr(body, "x", 0.0f) : a_px;
    const float placeY = !a_hasPosition || packPlacement ? a_read.numberOr(body, "y", 0.0f) : a_py;
    const float bodyAngle = a_read.numberOr(body, "ang", 0.0f);
    for (int i = 0; i < count; ++i) {
        // Read through listTable directly, because the counting loop has already put this shape in
        // the dependency list.
        gmTableObject* shape = listTable(shapes, i);
        if (!shape || !solidShape(a_machine, body, shape)) continue;
        std::vector<ShapePoint> local;
        if (gmTableObject* poly = a_read.table(shape, "poly")) {
            const int vertices = poly->count();
            for (int k = 0; k < vertices; ++k) {
                gmTableObject* vertex = a_read.entry(poly, k);
                if (vertex)
                    local.push_back({a_read.numberOr(vertex, "x", 0.0f), a_read.numberOr(vertex, "y", 0.0f)});
            }
        } else if (flag(a_machine, shape, "box", false)) {
            // Width and height are halved to centre the box on the shape's origin: w 4 and h 2
            // give corners from (-2, -1) to (2, 1).
            const float hw = a_read.numberOr(shape, "w", 0.0f) / 2.0f,
                        hh = a_read.numberOr(shape, "h", 0.0f) / 2.0f;
            local = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        } else {
            const float r = a_read.numberOr(shape, "r", 0.0f);
            if (r > 0.0f) circlePoints(local, 0.0f, 0.0f, r);
        }
        // Fewer than three points enclose no area, as with a circle whose r is 0. The loop then
        // runs out and returns 0, so the caller moves on to the corner fields.
        if (local.size() < 3) {
            a_points.clear();
            continue;
        }
        const float rot = a_read.numberOr(shape, "rot", 0.0f);
        const float sx = a_read.numberOr(shape, "x", 0.0f), sy = a_read.numberOr(shape, "y", 0.0f);
        const float cr = std::cos(rot), sr = std::sin(rot), cb = std::cos(bodyAngle),
                    sb = std::sin(bodyAngle);
        a_points.clear();
        for (const ShapePoint& p : local) {
            // The order matters: the shape's rotation, its offset in the body, the body's angle,
            // then the world position. With rot 0, offset (2, 0), a quarter-turn body at (10, 5),
            // the local point (1, 0) becomes (3, 0), then (0, 3), then (10, 8).
            const float x = p.x * cr - p.y * sr + sx, y = p.x * sr + p.y * cr + sy;
            a_points.push_back({x * cb - y * sb + placeX, x * sb + y * cb + placeY});
        }
        return 1;
    }
    return 0;
}

}  // namespace

// Returns whether a polygon was found. a_points is cleared first, but a_dependencies is appended
// to, and it holds the tables read even when the result is false. That lets the memo keep a
// negative answer until one of those tables changes.
bool buildEntityOutline(gmMachine* a_machine, gmTableObject* a_entity, std::vector<ShapePoint>& a_points,
                        std::vector<gmTableObject*>& a_dependencies, std::vector<ShapePoint>* a_extraPoints) {
    a_points.clear();
    if (!a_entity) return false;
    a_dependencies.push_back(a_entity);
    OutlineReader read(a_machine, a_dependencies);
    gmStringObject* procString = member(a_machine, a_entity, "_hostProc").getStringObject();
    if (!procString) return false;
    const char* name = procString->getString();
    if (contains(name, "Wallpaper") || std::strcmp(name, "Trundel_EntityPacks_CurvedGround") == 0)
        return false;
    // Names match by substring for the ground, wall and mover families and exactly for the two
    // packs. The Wallpaper test has to come earlier, since that name also contains "Wall".
    if (!contains(name, "Ground") && !contains(name, "Wall") && !contains(name, "ElmoMover") &&
        std::strcmp(name, kBlockCannon) != 0 && std::strcmp(name, kMarshmallow) != 0)
        return false;
    if (contains(name, "Process")) return false;
    gmTableObject* config = read.table(a_entity, "configureData");
    if (!config) return false;
    float px = 0.0f, py = 0.0f;
    // Both coordinates must be present; a lone posX counts as no position, and the position is
    // then taken from the body.
    const bool hasPosition = read.numberAt(config, "posX", &px) && read.numberAt(config, "posY", &py);
    if (hasPosition) {
        float w, h;
        if (contains(name, "GroundResizeNoRotate") && read.numberAt(config, "w", &w) &&
            read.numberAt(config, "h", &h)) {
            // rx and ry form a direction vector. With neither set, the defaults (1, 0) give angle
            // 0; rx 0 with ry 1 gives a quarter turn.
            const float angle =
                std::atan2(read.numberOr(config, "ry", 0.0f), read.numberOr(config, "rx", 1.0f));
            const float c = std::cos(angle), s = std::sin(angle);
            std::vector<ShapePoint> corners;
            for (const ShapePoint& p : {ShapePoint{-w / 2, -h / 2}, ShapePoint{w / 2, -h / 2},
                                        ShapePoint{w / 2, h / 2}, ShapePoint{-w / 2, h / 2}})
                corners.push_back({p.x * c - p.y * s, p.x * s + p.y * c});
            // The corners are still relative to the centre here and curvedQuadOutline adds the
            // position. a_extraPoints receives the same four corners uncut, shifted to world
            // coordinates separately.
            a_points = curvedQuadOutline(corners, 0.0f, px, py);
            if (a_extraPoints) {
                a_extraPoints->clear();
                for (const ShapePoint& p : corners) a_extraPoints->push_back({p.x + px, p.y + py});
            }
            return true;
        }
        if (contains(name, "SingleCircleGround")) {
            float radius;
            // editStretchValue takes precedence over radius. If the chosen value is not positive,
            // the code falls through to the body and corner fields instead of failing.
            if (!read.numberAt(config, "editStretchValue", &radius))
                radius = read.numberOr(config, "radius", 0.0f);
            if (radius > 0.0f) {
                circlePoints(a_points, px, py, radius);
                return true;
            }
        }
        if (contains(name, "TriangleGround")) {
            const char* keys[3][2] = {{"ax", "ay"}, {"bx", "by"}, {"cx", "cy"}};
            for (const auto& key : keys) {
                float x, y;
                if (!read.numberAt(config, key[0], &x) || !read.numberAt(config, key[1], &y)) break;
                a_points.push_back({x + px, y + py});
            }
            // All three corners are required. A partial set is discarded so that its points cannot
            // mix with those of a later attempt.
            if (a_points.size() == 3) return true;
            a_points.clear();
        }
    }
    gmTableObject* physics = read.table(a_entity, "PhysicsData");
    if (physics) {
        const int solid =
            solidBodyOutline(a_machine, read, a_entity, name, physics, hasPosition, px, py, a_points);
        if (solid != 0) return solid > 0;
    }
    float qx = px, qy = py;
    // Without a configured position the corners need a body with numeric x and y; there is no
    // fallback to the origin.
    if (!hasPosition) {
        gmTableObject* body = read.table(physics, "body");
        if (!body || !read.numberAt(body, "x", &qx) || !read.numberAt(body, "y", &qy)) return false;
    }
    const char* keys[4][2] = {{"ax", "ay"}, {"bx", "by"}, {"cx", "cy"}, {"dx", "dy"}};
    a_points.clear();
    // Each corner takes x and y from the same table, the entity first and then configureData.
    // Reading stops at the first missing corner, so a, b, c without d make a triangle, while a and
    // c without b leave one point and fail below.
    for (const auto& key : keys) {
        float x, y;
        if (read.numberAt(a_entity, key[0], &x) && read.numberAt(a_entity, key[1], &y)) {
            a_points.push_back({x, y});
        } else if (read.numberAt(config, key[0], &x) && read.numberAt(config, key[1], &y)) {
            a_points.push_back({x, y});
        } else {
            break;
        }
    }
    if (a_points.size() < 3) return false;
    for (ShapePoint& p : a_points) {
        p.x += qx;
        p.y += qy;
    }
    return true;
}

// Corner i yields points 2i and 2i + 1, the first on the edge to the previous corner and the
// second on the edge to the next, so the output follows the input's winding.
std::vector<ShapePoint> curvedQuadOutline(const std::vector<ShapePoint>& a_quad, float a_inset,
                                          float a_offsetX, float a_offsetY) {
    std::vector<ShapePoint> out;
    if (a_quad.size() != 4) return out;
    ShapePoint q[4];
    for (int i = 0; i < 4; ++i) {
        const ShapePoint p = a_quad[static_cast<size_t>(i)];
        const ShapePoint prev = a_quad[static_cast<size_t>((i + 3) % 4)];
        const ShapePoint next = a_quad[static_cast<size_t>((i + 1) % 4)];
        const ShapePoint toPrev = unit(prev.x - p.x, prev.y - p.y), toNext = unit(next.x - p.x, next.y - p.y);
        // The inset slides the corner along both of its edges: at a right-angled corner (0, 0)
        // with edges along +x and +y, an inset of 0.1 gives (0.1, 0.1).
        q[i] = {p.x + a_inset * (toPrev.x + toNext.x), p.y + a_inset * (toPrev.y + toNext.y)};
    }
    // Sine is 0 at the start and about -0.00000009 at the end, so the bulge term below practically
    // vanishes and the emitted points are a and b themselves.
    const float sinStart = std::sin(0.0f), sinEnd = std::sin(3.1415927f);
    for (int i = 0; i < 4; ++i) {
        const ShapePoint here = q[i], prev = q[(i + 3) % 4], next = q[(i + 1) % 4];
        const float dPrev =
            std::sqrt((prev.x - here.x) * (prev.x - here.x) + (prev.y - here.y) * (prev.y - here.y));
        const float dNext =
            std::sqrt((next.x - here.x) * (next.x - here.x) + (next.y - here.y) * (next.y - here.y));
        // A cut takes 40% of the edge, capped at 0.2318: an edge of 0.5 gives 0.2, an edge of 4
        // gives the cap. Staying under half keeps the two cuts on one edge from meeting.
        const float cutPrev = std::min(static_cast<float>(0.4 * static_cast<double>(dPrev)), 0.2318f);
        const float cutNext = std::min(static_cast<float>(0.4 * static_cast<double>(dNext)), 0.2318f);
        const ShapePoint toPrev = unit(prev.x - here.x, prev.y - here.y),
                         toNext = unit(next.x - here.x, next.y - here.y);
        const ShapePoint a{here.x + cutPrev * toPrev.x, here.y + cutPrev * toPrev.y};
        const ShapePoint b{here.x + cutNext * toNext.x, here.y + cutNext * toNext.y};
        const ShapePoint n = unit(b.y - a.y, -(b.x - a.x));
        const float mx = here.x - (a.x + b.x) / 2.0f, my = here.y - (a.y + b.y) / 2.0f;
        const float h = static_cast<float>(0.39 * static_cast<double>(std::sqrt(mx * mx + my * my)));
        out.push_back({a.x + n.x * h * sinStart + a_offsetX, a.y + n.y * h * sinStart + a_offsetY});
        out.push_back({b.x + n.x * h * sinEnd + a_offsetX, b.y + n.y * h * sinEnd + a_offsetY});
    }
    return out;
}

// An entry whose stamps all match is returned as it stands, including one that recorded no
// outline. A stale entry is rebuilt in place, and a missing one is inserted first.
const EntityOutline& OutlineMemo::outlineOf(gmMachine* a_machine, gmTableObject* a_entity) {
    auto found = m_entries.find(a_entity);
    if (found != m_entries.end()) {
        bool fresh = true;
        for (const auto& [table, stamp] : found->second.dependencies) {
            if (table->changeStamp() != stamp) {
                fresh = false;
                break;
            }
        }
        if (fresh) return found->second;
    } else {
        // The size is tested before inserting, and both maps are emptied together so that no
        // reader list outlives the entries it was made for. This also ends the life of references
        // returned earlier.
        if (m_entries.size() > 65536) {
            m_entries.clear();
            m_readers.clear();
        }
        found = m_entries.try_emplace(a_entity).first;
    }
    EntityOutline& outline = found->second;
    // buildEntityOutline writes extraPoints in the resizable ground branch alone, so a rebuild
    // that takes another branch would otherwise keep the old corners.
    outline.extraPoints.clear();
    std::vector<gmTableObject*> tables;
    outline.valid =
        buildEntityOutline(a_machine, a_entity, outline.points, tables, &outline.extraPoints) ? 1 : 0;
    outline.dependencies.clear();
    // Moving the counter on tells callers holding an older `checked` value that their tables may
    // have gained a reader.
    if (!tables.empty()) ++m_readings;
    for (gmTableObject* table : tables) {
        outline.dependencies.emplace_back(table, table->changeStamp());
        // The machine tells us when the table changes or goes, and the entry goes with it.
        table->setWatched(true);
        std::vector<gmTableObject*>& readers = m_readers[table];
        // One build can read the same table twice, and this check skips the immediate repeat.
        // Duplicates that slip through after another entity's read are harmless, since erasing an
        // absent entry does nothing.
        if (readers.empty() || readers.back() != a_entity) readers.push_back(a_entity);
    }
    if (!outline.points.empty()) {
        outline.minX = outline.maxX = outline.points[0].x;
        outline.minY = outline.maxY = outline.points[0].y;
        for (const ShapePoint& p : outline.points) {
            outline.minX = std::min(outline.minX, p.x);
            outline.maxX = std::max(outline.maxX, p.x);
            outline.minY = std::min(outline.minY, p.y);
            outline.maxY = std::max(outline.maxY, p.y);
        }
    }
    return outline;
}

void OutlineMemo::noteTableReported(gmTableObject* a_table) {
    auto found = m_readers.find(a_table);
    if (!found) return;
    // The erased entities may still be listed under other tables. Those pointers serve as map keys
    // and are not dereferenced, so at worst a later report drops a rebuilt entry, which is then
    // built again.
    for (gmTableObject* entity : found->second) m_entries.erase(entity);
    m_readers.erase(a_table);
}

void OutlineMemo::noteTableReported(gmTableObject* a_table, std::uint64_t& a_checked) {
    if (a_checked == m_readings) return;
    // a_checked stays behind when readers were found and catches up when the lookup finds none.
    // Starting from 0 against a counter of 1, the first report looks up and stores 1; later ones
    // return at once until another outline is read.
    if (m_readers.find(a_table)) {
        noteTableReported(a_table);
        return;
    }
    a_checked = m_readings;
}

const EntityOutline& cachedEntityOutline(gmMachine* a_machine, gmTableObject* a_entity) {
    PhysicsHost* host = PhysicsHost::of(a_machine);
    if (!host || !a_entity) return kNoOutline;
    return host->outlines().outlineOf(a_machine, a_entity);
}

// Appends to a_out and leaves the records already there alone. A head with nothing but sensors
// returns false with a_out back at its former size.
bool collectSwayingTreeHeadShapes(gmMachine* a_machine, gmTableObject* a_entity,
                                  std::vector<ShapeRecord>& a_out) {
    auto isTree = [&](const gmVariable& value) {
        return value.isString() && std::strcmp(value.getStringObject()->getString(), kSwayingTree) == 0;
    };
    if (!isTree(member(a_machine, a_entity, "_hostProc")) &&
        !isTree(member(a_machine, tableMember(a_machine, a_entity, "configureData"), "entType")))
        return false;
    gmTableObject* head = tableMember(a_machine, a_entity, "headpb");
    if (!head) return false;
    const size_t start = a_out.size();
    collectBodyShapes(a_machine, head, a_out, false, false);
    // Compaction starts at the first new record: with 3 records present and 4 added, one of them a
    // sensor, kept runs from 3 to 6 and the list ends with 6.
    size_t kept = start;
    for (size_t i = start; i < a_out.size(); ++i) {
        if (!a_out[i].sensor) a_out[kept++] = std::move(a_out[i]);
    }
    a_out.resize(kept);
    return a_out.size() > start;
}

// On false the view may already be partly filled, and hasBounds is not set by this call. Without
// a_setKindFlags, ground and gathered keep what the caller put there.
bool gatherEntityBodies(gmMachine* a_machine, gmTableObject* a_entity, EntityBodiesView& a_view,
                        bool a_setKindFlags) {
    a_view.entity = a_entity;
    // Copied at once: a table write below may report a dependency and drop the memo entry.
    const EntityOutline& outline = cachedEntityOutline(a_machine, a_entity);
    a_view.points = outline.points;
    const bool valid = outline.valid != 0;
    gmTableObject* physics = tableMember(a_machine, a_entity, "PhysicsData");
    if (valid) {
        a_view.mainBody = tableMember(a_machine, a_entity, primaryBodyName(a_entity, a_machine));
        // When the primary name leads to no table, the first body that is not retired and has a
        // non-sensor shape is taken. Filling mainBody also ends the outer loop.
        if (!a_view.mainBody && physics) {
            gmTableObject* bodies = physicsDataBodies(a_machine, physics);
            const int count = bodies->count();
            for (int i = 0; i < count && !a_view.mainBody; ++i) {
                gmTableObject* body = listTable(bodies, i);
                if (!body || flag(a_machine, body, "_hostRetired", false)) continue;
                for (const ShapeRecord& entry : collectShapeEntries(a_machine, body)) {
                    if (entry.shape && !flag(a_machine, entry.shape, "sensor", false)) {
                        a_view.mainBody = body;
                        break;
                    }
                }
            }
        }
        if (a_setKindFlags) {
            a_view.ground = 1;
            a_view.gathered = 1;
        }
    } else {
        // _hostEnabled is consulted on this path alone: a valid outline is reported whatever it
        // says, while live shapes of a disabled entity are not.
        if (number(a_machine, a_entity, "_hostEnabled", 1.0f) == 0.0f) return false;
        if (collectSwayingTreeHeadShapes(a_machine, a_entity, a_view.shapes)) {
            a_view.fromBodies = 1;
            if (a_setKindFlags) {
                a_view.ground = 1;
                a_view.gathered = 1;
            }
        } else {
            if (!physics) return false;
            collectPhysicsDataShapes(a_machine, physics, a_view.shapes, nullptr, false);
            size_t kept = 0;
            for (size_t i = 0; i < a_view.shapes.size(); ++i) {
                const ShapeRecord& record = a_view.shapes[i];
                if (record.sensor ||
                    readFilterBits(a_machine, record.body, record.shape, "category", 1.0f) == 1024)
                    continue;
                a_view.shapes[kept++] = std::move(a_view.shapes[i]);
            }
            a_view.shapes.resize(kept);
            if (a_view.shapes.empty()) return false;
            a_view.fromBodies = 1;
            if (a_setKindFlags) {
                // Shapes gathered from ordinary bodies are marked as not ground, unlike outlines
                // and swaying tree heads.
                a_view.ground = 0;
                a_view.gathered = 1;
            }
        }
    }
    const ShapeBounds bounds = boundsOfShapes(a_view.points, a_view.shapes);
    a_view.minX = bounds.minX;
    a_view.minY = bounds.minY;
    a_view.maxX = bounds.maxX;
    a_view.maxY = bounds.maxY;
    a_view.hasBounds = 1;
    return true;
}
