/*
 * Turns the script tables of bodies and their shapes into geometry. The main path reads a body's
 * `_hostShapes` list into ShapeRecord entries as the tables give them, then places those entries
 * at the body's pose or at the origin; mass, ray bounds and world bounds are all computed from
 * such records, while the single-shape size, centroid and outline functions read the tables
 * directly. Results are kept as members of the body table. The ray test relies on the `_hostRay`
 * members that computeBodyRayBounds last wrote, so changed shapes show up there only after it has
 * run again.
 */
#include "physics/host/shape_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/host/body_model.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/table_reads.h"

using namespace physhost;

namespace {

constexpr double kPi = 3.141592653589793;

// Takes a null vertex so that a listTable result can be passed straight in. On false the outputs
// may be partly written or not at all, so they may be used only after true.
bool pointOf(gmMachine* a_machine, gmTableObject* a_vertex, float* a_x, float* a_y) {
    if (!a_vertex) return false;
    return numberOf(a_vertex->getByString(a_machine, "x"), a_x) &&
           numberOf(a_vertex->getByString(a_machine, "y"), a_y);
}

// The vertices of a poly table that have numeric x and y, in key order.
void polyPoints(gmMachine* a_machine, gmTableObject* a_poly, std::vector<ShapePoint>& a_out) {
    const int count = a_poly->count();
    for (int i = 0; i < count; ++i) {
        float x, y;
        // A vertex that fails is left out and the later ones move up, so positions in a_out need
        // not match the indices of the poly table.
        if (pointOf(a_machine, listTable(a_poly, i), &x, &y)) a_out.push_back({x, y});
    }
}

// Appends the corners around the origin in ring order, each one joined by an edge to the next: 4
// by 2 gives (-2,-1), (2,-1), (2,1), (-2,1). The order matters, since shapeOutlinePoints picks
// corners by index and the mass sums walk the ring edge by edge.
void boxCorners(float a_w, float a_h, std::vector<ShapePoint>& a_out) {
    const float hw = a_w / 2.0f, hh = a_h / 2.0f;
    a_out.push_back({-hw, -hh});
    a_out.push_back({hw, -hh});
    a_out.push_back({hw, hh});
    a_out.push_back({-hw, hh});
}

// A body without the member counts as live. collectUnplacedShapesInto makes the same test through
// its member reader, so the two must stay in step.
bool isRetired(gmMachine* a_machine, gmTableObject* a_body) {
    return flag(a_machine, a_body, "_hostRetired", false);
}

}  // namespace

gmTableObject* findShapeById(gmMachine* a_machine, gmTableObject* a_body, int a_id) {
    if (!a_body || a_id < 0 || isRetired(a_machine, a_body)) return nullptr;
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    if (!shapes) return nullptr;
    const int count = shapes->count();
    // The id is compared, not used as an index. Entries that are no table or have no int id are
    // passed over, and the first match in list order wins.
    for (int i = 0; i < count; ++i) {
        gmTableObject* shape = listTable(shapes, i);
        int id;
        if (shape && isIntMember(a_machine, shape, "_hostShapeID", &id) && id == a_id) return shape;
    }
    return nullptr;
}

void collectBodyShapes(gmMachine* a_machine, gmTableObject* a_body, std::vector<ShapeRecord>& a_out,
                       bool a_allShapes, bool a_localFrame) {
    if (PhysicsHost* host = PhysicsHost::of(a_machine)) {
        collectBodyShapes(host->world().reads, a_machine, a_body, a_out, a_allShapes, a_localFrame);
        return;
    }
    // Without a host there are no shared memos to use, so a set that lives for this one call
    // stands in.
    TableReads reads;
    collectBodyShapes(reads, a_machine, a_body, a_out, a_allShapes, a_localFrame);
}

void collectBodyShapes(TableReads& a_reads, gmMachine* a_machine, gmTableObject* a_body,
                       std::vector<ShapeRecord>& a_out, bool a_allShapes, bool a_localFrame) {
    // Starting at the current size makes this form append: records already in a_out stay as they
    // are.
    size_t used = a_out.size();
    MemoHint bodyMemo;
    collectBodyShapesInto(a_reads, a_machine, a_body, bodyMemo, a_out, used, a_allShapes, a_localFrame);
    // The collector adds a slot before it knows whether the shape is usable, so a rejected last
    // shape leaves a spare record. With 2 records on entry and 3 shapes, the last unusable, the
    // vector holds 5 records while `used` is 4; the resize drops the fifth.
    a_out.resize(used);
}

void collectBodyShapesInto(TableReads& a_reads, gmMachine* a_machine, gmTableObject* a_body,
                           MemoHint& a_bodyMemo, std::vector<ShapeRecord>& a_out, size_t& a_used,
                           bool a_allShapes, bool a_localFrame) {
    const size_t first = a_used;
    collectUnplacedShapesInto(a_reads, a_machine, a_body, a_bodyMemo, a_out, a_used, a_allShapes);
    // With nothing added there is nothing to place, so the pose is not read.
    if (first == a_used) return;
    ShapePose pose = {};
    if (!a_localFrame) {
        MemberReader body = a_reads.of(a_machine, a_body, a_bodyMemo);
        pose = shapePoseOf(body.number(HostName::ang, 0.0f), body.number(HostName::x, 0.0f),
                           body.number(HostName::y, 0.0f));
    } else {
        // The local frame still needs the placing step: at the identity pose the centre and angle
        // keep their values, but the points are turned by the shape's own angle and moved to its
        // centre. A vertex (1,0) of an unturned shape at (2,0) becomes (3,0).
        pose = shapePoseOf(0.0f, 0.0f, 0.0f);
    }
    // Starts at the first new record, because those before it may be placed already and placing a
    // record twice would move it twice.
    for (size_t k = first; k < a_used; ++k) placeShapeRecord(a_out[k], pose);
}

void collectUnplacedShapesInto(TableReads& a_reads, gmMachine* a_machine, gmTableObject* a_body,
                               MemoHint& a_bodyMemo, std::vector<ShapeRecord>& a_out, size_t& a_used,
                               bool a_allShapes) {
    if (!a_body) return;
    MemberReader body = a_reads.of(a_machine, a_body, a_bodyMemo);
    if (body.flag(HostName::hostRetired, false)) return;
    // a_allShapes lifts two filters, this one for bodies that are not collidable and the sensor
    // filter below. Retired bodies are dropped in both modes.
    if (!a_allShapes && !body.flag(HostName::collidable, true)) return;
    gmTableObject* shapes = body.table(HostName::hostShapes);
    if (!shapes) return;
    const int count = shapes->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* table = listTable(shapes, i);
        if (!table) continue;
        MemberReader shape = a_reads.of(a_machine, table);
        // Storage grows only once every slot from earlier use is taken. a_used moves on at the end
        // of the loop body alone, so any `continue` or failed check leaves the slot to the next
        // shape.
        if (a_used == a_out.size()) a_out.emplace_back();
        // A record left over from an earlier use keeps its point storage, nothing else.
        ShapeRecord& record = a_out[a_used];
        record.points.clear();
        record.body = a_body;
        record.shape = table;
        // Reset first, since the id is stored further down only when the shape has an int one; a
        // reused slot would otherwise keep the id of another shape.
        record.shapeID = -1;
        record.sensor = shape.flag(HostName::sensor, false) ? 1 : 0;
        // A sensor is dropped here only if its category and collideWith bits are both 0 and it has
        // no positive collision group. One with category 0 and no collideWith on shape or body
        // falls back to 65535 and is kept.
        if (!a_allShapes && record.sensor) {
            int group = 0;
            const bool positiveGroup = shape.isInt(HostName::collisionGroup, &group) && group > 0;
            // The shape's bits, else the body's, as the filter reads them.
            auto bits = [&](HostName name, float fallback) {
                float value = fallback;
                if (!numberOf(shape.get(name), &value)) value = body.number(name, fallback);
                return low16(value);
            };
            if (bits(HostName::category, 1.0f) == 0 && bits(HostName::collideWith, 65535.0f) == 0 &&
                !positiveGroup)
                continue;
        }
        int id;
        if (shape.isInt(HostName::hostShapeID, &id)) record.shapeID = id;
        record.centreX = shape.number(HostName::x, 0.0f);
        record.centreY = shape.number(HostName::y, 0.0f);
        record.radius = shape.number(HostName::r, 0.0f);
        // A poly table takes precedence over the box flag, even when none of its vertices turn out
        // to be readable. The vertices are stored relative to the shape's own centre and before
        // its rotation.
        if (gmTableObject* poly = shape.table(HostName::poly)) {
            const int vertexCount = poly->count();
            for (int v = 0; v < vertexCount; ++v) {
                gmTableObject* vertex = listTable(poly, v);
                if (!vertex) continue;
                MemberReader point = a_reads.of(a_machine, vertex);
                float px, py;
                if (numberOf(point.get(HostName::x), &px) && numberOf(point.get(HostName::y), &py))
                    record.points.push_back({px, py});
            }
        } else if (shape.flag(HostName::box, false)) {
            boxCorners(shape.number(HostName::w, 0.0f), shape.number(HostName::h, 0.0f), record.points);
        }
        record.angle = shape.number(HostName::rot, 0.0f);
        // A circle needs a positive radius and an outline at least two points, two being an edge.
        // Anything else does not advance a_used, so its slot is overwritten or left as a spare.
        if (record.radius > 0.0f || record.points.size() >= 2) ++a_used;
    }
}

// The sine and cosine are worked out once here so that placedShapeFrame can reuse them for each
// shape that adds no turn of its own.
ShapePose shapePoseOf(float a_angle, float a_x, float a_y) {
    return {a_angle, std::cos(a_angle), std::sin(a_angle), a_x, a_y};
}

// Replaces shape-local values with placed ones, so it may run only once per record. The frame is a
// copy made before the centre is overwritten, and the points are placed from that copy. At an
// unturned pose (10,5), a shape centred at (1,0) with no turn takes its vertex (2,1) to (13,6).
void placeShapeRecord(ShapeRecord& a_record, const ShapePose& a_pose) {
    const PlacedShapeFrame frame = placedShapeFrame(a_record, a_pose);
    a_record.centreX = frame.centreX;
    a_record.centreY = frame.centreY;
    a_record.angle = frame.angle;
    for (ShapePoint& p : a_record.points) p = frame.place(p);
}

std::vector<ShapeRecord> collectShapeEntries(gmMachine* a_machine, gmTableObject* a_body) {
    std::vector<ShapeRecord> out;
    if (gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes")) {
        const int count = shapes->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* shape = listTable(shapes, i);
            if (!shape) continue;
            ShapeRecord record;
            record.body = a_body;
            record.shape = shape;
            int id;
            if (isIntMember(a_machine, shape, "_hostShapeID", &id)) record.shapeID = id;
            record.sensor = flag(a_machine, shape, "sensor", false) ? 1 : 0;
            out.push_back(std::move(record));
        }
    }
    // The placeholder makes a caller's loop run once for a body without shapes, with a null shape
    // telling it to fall back on the body's own members, as bodyHasShapeOfCategory does.
    if (out.empty()) {
        ShapeRecord placeholder;
        placeholder.body = a_body;
        out.push_back(std::move(placeholder));
    }
    return out;
}

// Compares for equality, not for shared bits: a shape of category 3 does not match a query for 1.
// The shape's own category counts first, then the body's, then 1.
bool bodyHasShapeOfCategory(gmMachine* a_machine, gmTableObject* a_body, std::uint32_t a_category) {
    for (const ShapeRecord& entry : collectShapeEntries(a_machine, a_body)) {
        float value;
        if (!entry.shape || !numberOf(entry.shape->getByString(a_machine, "category"), &value))
            value = number(a_machine, a_body, "category", 1.0f);
        if (static_cast<std::uint32_t>(low16(value)) == a_category) return true;
    }
    return false;
}

// Takes the bodies from exactly one of three sources, tried in this order: the named parts of one
// particular entity type, the `bodies` list, the single `body`. Nothing is cleared, so the bodies
// are appended to what the vector already holds.
void physicsDataShapeBodies(gmMachine* a_machine, gmTableObject* a_physicsData,
                            std::vector<gmTableObject*>& a_bodies) {
    if (!a_physicsData) return;
    gmTableObject* owner = tableMember(a_machine, a_physicsData, "_hostOwner");
    // If the owner refers to a behavior table, that table takes its place for all the checks
    // below.
    if (gmTableObject* behavior = tableMember(a_machine, owner, "_hostBehavior")) owner = behavior;
    const char* kTree = "Trundel_EntityPacks_SwayingTree";
    auto isTreeName = [&](const gmVariable& value) {
        return value.isString() && std::strcmp(value.getStringObject()->getString(), kTree) == 0;
    };
    // The name may come from either of two places, but the named parts are used only if `headpb`
    // is there as well; without it the PhysicsData is handled like any other.
    if (owner &&
        (isTreeName(owner->getByString(a_machine, "_hostProc")) ||
         isTreeName(member(a_machine, tableMember(a_machine, owner, "configureData"), "entType"))) &&
        tableMember(a_machine, owner, "headpb")) {
        for (const char* name : {"mainpb", "headpb", "stempb"}) {
            if (gmTableObject* body = tableMember(a_machine, owner, name)) a_bodies.push_back(body);
        }
    } else if (gmTableObject* list = tableMember(a_machine, a_physicsData, "bodies")) {
        // An existing list settles the choice even when it is empty: `body` is not tried after it.
        const int count = list->count();
        for (int i = 0; i < count; ++i) {
            if (gmTableObject* body = listTable(list, i)) a_bodies.push_back(body);
        }
    } else if (gmTableObject* body = tableMember(a_machine, a_physicsData, "body")) {
        a_bodies.push_back(body);
    }
}

void collectPhysicsDataShapes(gmMachine* a_machine, gmTableObject* a_physicsData,
                              std::vector<ShapeRecord>& a_out, const float* a_segment,
                              bool a_includeSensors) {
    if (!a_physicsData) return;
    std::vector<gmTableObject*> bodies;
    physicsDataShapeBodies(a_machine, a_physicsData, bodies);
    for (gmTableObject* body : bodies) {
        // Rejects a body by its stored bounds before its shapes are read. A null segment skips the
        // test and takes every body.
        if (a_segment && !bodyRayBoundsOverlap(a_machine, body, a_segment)) continue;
        // Passing a_includeSensors on as a_allShapes also turns off the collector's collidable
        // check, so it is made here for that case. In the other case the collector makes it.
        if (a_includeSensors && !flag(a_machine, body, "collidable", true)) continue;
        collectBodyShapes(a_machine, body, a_out, a_includeSensors, false);
    }
}

// Describes the body by one circle: the first shape with a positive `r`, or failing that the
// body's own position and `radius`, 0.35 if unset. The fallback is written first, so the early
// returns leave valid outputs.
void bodyCircle(gmMachine* a_machine, gmTableObject* a_body, float* a_x, float* a_y, float* a_radius,
                bool a_includeSensors) {
    const float bx = number(a_machine, a_body, "x", 0.0f), by = number(a_machine, a_body, "y", 0.0f);
    *a_x = bx;
    *a_y = by;
    *a_radius = number(a_machine, a_body, "radius", 0.35f);
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    if (!shapes) return;
    const float a = number(a_machine, a_body, "ang", 0.0f);
    const int count = shapes->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* shape = listTable(shapes, i);
        if (!shape) continue;
        if (!a_includeSensors && flag(a_machine, shape, "sensor", false)) continue;
        const float r = number(a_machine, shape, "r", 0.0f);
        // Written as a negated comparison so that a NaN radius is skipped along with zero and
        // negative ones.
        if (!(r > 0.0f)) continue;
        // The shape's offset turns with the body. For a body at (10,0) turned a quarter circle, a
        // shape at (1,0) puts the circle's centre at (10,1).
        const float sx = number(a_machine, shape, "x", 0.0f), sy = number(a_machine, shape, "y", 0.0f);
        *a_x = bx + sx * std::cos(a) - sy * std::sin(a);
        *a_y = by + sx * std::sin(a) + sy * std::cos(a);
        *a_radius = r;
        return;
    }
}

gmTableObject* bodyShapeAt(gmThread* a_thread, int a_index) {
    gmTableObject* body = thisTable(a_thread);
    if (!body || a_index < 0) return nullptr;
    gmTableObject* shapes = tableMember(a_thread->getMachine(), body, "_hostShapes");
    return shapes ? listTable(shapes, a_index) : nullptr;
}

// Gives the axis-aligned size in body axes after the shape's own rotation; its offset plays no
// part. A 4 by 2 box turned a quarter circle measures 2 by 4, and a circle measures its diameter
// both ways.
void shapeLocalSize(gmMachine* a_machine, gmTableObject* a_shape, float* a_width, float* a_height) {
    *a_width = *a_height = 0.0f;
    if (!a_shape) return;
    gmTableObject* poly = tableMember(a_machine, a_shape, "poly");
    std::vector<ShapePoint> points;
    if (poly) {
        polyPoints(a_machine, poly, points);
    } else if (flag(a_machine, a_shape, "box", false)) {
        boxCorners(number(a_machine, a_shape, "w", 0.0f), number(a_machine, a_shape, "h", 0.0f), points);
    } else {
        const float r = number(a_machine, a_shape, "r", 0.0f);
        *a_width = *a_height = 2.0f * r;
        return;
    }
    // Without points the limits below would stay infinite, so the size is left at the zeros set
    // above.
    if (points.empty()) return;
    const float rot = number(a_machine, a_shape, "rot", 0.0f);
    const float c = std::cos(rot), s = std::sin(rot);
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const ShapePoint& p : points) {
        const float tx = c * p.x - s * p.y, ty = s * p.x + c * p.y;
        minX = std::min(minX, tx);
        maxX = std::max(maxX, tx);
        minY = std::min(minY, ty);
        maxY = std::max(maxY, ty);
    }
    *a_width = maxX - minX;
    *a_height = maxY - minY;
}

void shapeLocalCentroid(gmMachine* a_machine, gmTableObject* a_shape, float* a_x, float* a_y) {
    const float ox = number(a_machine, a_shape, "x", 0.0f), oy = number(a_machine, a_shape, "y", 0.0f);
    *a_x = ox;
    *a_y = oy;
    gmTableObject* poly = tableMember(a_machine, a_shape, "poly");
    // Circles and boxes lie symmetrically about their offset, so the offset already is the
    // centroid; only a poly can have it elsewhere.
    if (!poly) return;
    const int n = poly->count();
    float cx = 0.0f, cy = 0.0f;
    // Two vertices enclose no area, so the area formula cannot serve and the midpoint is taken.
    if (n == 2) {
        float x0, y0, x1, y1;
        if (pointOf(a_machine, listTable(poly, 0), &x0, &y0) &&
            pointOf(a_machine, listTable(poly, 1), &x1, &y1)) {
            cx = (x0 + x1) * 0.5f;
            cy = (y0 + y1) * 0.5f;
        }
    } else if (n >= 3) {
        float area2 = 0.0f, sumX = 0.0f, sumY = 0.0f;
        for (int i = 0; i < n; ++i) {
            float xi, yi, xj, yj;
            if (!pointOf(a_machine, listTable(poly, i), &xi, &yi) ||
                !pointOf(a_machine, listTable(poly, (i + 1) % n), &xj, &yj))
                continue;
            // The cross product is twice the signed area of the triangle formed by this edge and
            // the origin, and it weights the edge's share of the centre. For (0,0), (3,0), (0,3)
            // only the middle edge counts: c is 9, sumX is 27, the area 4.5, and 27 / (6 * 4.5)
            // puts cx at 1.
            const float c = xi * yj - xj * yi;
            area2 += c;
            sumX += (xi + xj) * c;
            sumY += (yi + yj) * c;
        }
        // An area too close to zero would make the division blow up, so the factor then becomes a
        // fixed finite number.
        const float area = area2 * 0.5f;
        // A clockwise ring has a negative area and still a well-defined centre.
        const float f = std::fabs(area) > 1.1920929e-7f ? 1.0f / (6.0f * area) : 4194304.0f / 6.0f;
        cx = sumX * f;
        cy = sumY * f;
    }
    const float rot = number(a_machine, a_shape, "rot", 0.0f);
    // The centre found so far is relative to the shape's origin and not yet turned; it takes the
    // shape's rotation first and the offset after it.
    const float c = std::cos(rot), s = std::sin(rot);
    *a_x = ox + c * cx - s * cy;
    *a_y = oy + s * cx + c * cy;
}

// A circle answers with its radius, an outline with the longer side of its rotated bounding box: r
// = 2 gives 2, an unturned 4 by 2 box gives 4.
float shapeExtent(gmMachine* a_machine, gmTableObject* a_shape) {
    if (!a_shape) return 0.0f;
    if (!tableMember(a_machine, a_shape, "poly") && !flag(a_machine, a_shape, "box", false))
        return number(a_machine, a_shape, "r", 0.0f);
    float w, h;
    shapeLocalSize(a_machine, a_shape, &w, &h);
    return std::max(w, h);
}

// World position of one vertex, by index into the poly table or by the corner order of boxCorners.
// On false the outputs are untouched, which covers a null body or shape, an index out of range and
// a poly vertex without numeric coordinates.
bool shapeOutlinePoints(gmMachine* a_machine, gmTableObject* a_body, gmTableObject* a_shape, int a_vertex,
                        bool a_centreForCircle, float* a_x, float* a_y) {
    if (!a_shape) return false;
    float vx = 0.0f, vy = 0.0f;
    if (gmTableObject* poly = tableMember(a_machine, a_shape, "poly")) {
        if (a_vertex < 0 || a_vertex >= poly->count()) return false;
        if (!pointOf(a_machine, listTable(poly, a_vertex), &vx, &vy)) return false;
    } else if (!flag(a_machine, a_shape, "box", false) || a_vertex > 3) {
        // Circles arrive here, and so do box indices above 3. Only index 0 with a_centreForCircle
        // passes; vx and vy are still 0 then, so the result is the shape's centre.
        if (!(a_centreForCircle && a_vertex == 0)) return false;
    } else {
        if (a_vertex < 0) return false;
        std::vector<ShapePoint> corners;
        boxCorners(number(a_machine, a_shape, "w", 0.0f), number(a_machine, a_shape, "h", 0.0f), corners);
        vx = corners[static_cast<size_t>(a_vertex)].x;
        vy = corners[static_cast<size_t>(a_vertex)].y;
    }
    if (!a_body) return false;
    const float a = number(a_machine, a_body, "ang", 0.0f);
    // The vertex turns by body and shape angle together, the shape's offset by the body's angle
    // alone. With an unturned body at (10,0) and a shape at (1,0) turned a quarter circle, vertex
    // (2,0) lands at (11,2).
    const float t = a + number(a_machine, a_shape, "rot", 0.0f);
    const float bx = number(a_machine, a_body, "x", 0.0f), by = number(a_machine, a_body, "y", 0.0f);
    const float sx = number(a_machine, a_shape, "x", 0.0f), sy = number(a_machine, a_shape, "y", 0.0f);
    const float ca = std::cos(a), sa = std::sin(a), ct = std::cos(t), st = std::sin(t);
    *a_x = bx + sx * ca - sy * sa + vx * ct - vy * st;
    *a_y = by + sx * sa + sy * ca + vx * st + vy * ct;
    return true;
}

// Creates the list on first use and stores it, so later calls find the same table. Even a caller
// that only wants to read, such as physicsDataBounds, may thereby add the member.
gmTableObject* physicsDataBodies(gmMachine* a_machine, gmTableObject* a_physicsData) {
    if (!a_physicsData) return nullptr;
    if (gmTableObject* bodies = tableMember(a_machine, a_physicsData, "bodies")) return bodies;
    gmTableObject* bodies = a_machine->allocTableObject();
    setTable(a_machine, a_physicsData, "bodies", bodies);
    return bodies;
}

gmTableObject* physicsDataBodies(TableReads& a_reads, gmMachine* a_machine, gmTableObject* a_physicsData) {
    if (!a_physicsData) return nullptr;
    MemberReader physicsData = a_reads.of(a_machine, a_physicsData);
    if (gmTableObject* bodies = physicsData.table(HostName::bodies)) return bodies;
    gmTableObject* bodies = a_machine->allocTableObject();
    physicsData.set(HostName::bodies, gmVariable(bodies));
    return bodies;
}

// Half the longer side of a box around all listed bodies. Two bodies at x = 0 and x = 10, each
// with one centred 2 by 2 shape, span -1 to 11, so the result is 6.
float physicsDataBounds(gmMachine* a_machine, gmTableObject* a_physicsData) {
    if (!a_physicsData) return 0.0f;
    gmTableObject* bodies = physicsDataBodies(a_machine, a_physicsData);
    float minX = 9999999.0f, minY = 9999999.0f, maxX = -9999999.0f, maxY = -9999999.0f;
    bool found = false;
    const int count = bodies->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* body = listTable(bodies, i);
        if (!body) continue;
        found = true;
        // A body without shapes keeps size 0 and still widens the box as a point at its position.
        float width = 0.0f, height = 0.0f;
        if (gmTableObject* shapes = tableMember(a_machine, body, "_hostShapes")) {
            float lo[2] = {100000000.0f, 100000000.0f}, hi[2] = {-100000000.0f, -100000000.0f};
            const int shapeCount = shapes->count();
            for (int k = 0; k < shapeCount; ++k) {
                gmTableObject* shape = listTable(shapes, k);
                if (!shape) continue;
                float w, h, cx, cy;
                shapeLocalSize(a_machine, shape, &w, &h);
                shapeLocalCentroid(a_machine, shape, &cx, &cy);
                // Each shape contributes its rotated size around its centroid, both in body axes;
                // the body's own angle is not read.
                lo[0] = std::min(lo[0], cx - w / 2.0f);
                hi[0] = std::max(hi[0], cx + w / 2.0f);
                lo[1] = std::min(lo[1], cy - h / 2.0f);
                hi[1] = std::max(hi[1], cy + h / 2.0f);
            }
            // An empty extent (a list without shape tables) keeps the sizes at 0.
            if (lo[0] <= hi[0]) width = hi[0] - lo[0];
            if (lo[1] <= hi[1]) height = hi[1] - lo[1];
        }
        const float bx = number(a_machine, body, "x", 0.0f), by = number(a_machine, body, "y", 0.0f);
        minX = std::min(minX, bx - width / 2.0f);
        maxX = std::max(maxX, bx + width / 2.0f);
        minY = std::min(minY, by - height / 2.0f);
        maxY = std::max(maxY, by + height / 2.0f);
    }
    // With no body the limits still hold their starting values, and the formula would give about
    // -9999999 instead of 0.
    if (!found) return 0.0f;
    return std::max(maxX - minX, maxY - minY) / 2.0f;
}

// Adds up mass, first moments and inertia over the shapes, in doubles and relative to the body's
// position, then stores mass, centre and inertia and corrects the velocity for the shifted centre.
void computeBodyMassFromDensity(gmMachine* a_machine, gmTableObject* a_body) {
    if (!a_body) return;
    float oldX, oldY;
    // Must come before the writes below: it needs the mass centre as it was, which the velocity
    // correction at the end compares with the new one.
    worldMassCentre(a_machine, a_body, &oldX, &oldY);
    const double bx = number(a_machine, a_body, "x", 0.0f), by = number(a_machine, a_body, "y", 0.0f);
    std::vector<ShapeRecord> records;
    collectBodyShapes(a_machine, a_body, records, true, false);
    double mass = 0.0, sx = 0.0, sy = 0.0, inertia = 0.0;
    for (const ShapeRecord& record : records) {
        const double density = number(a_machine, record.shape, "_hostDensity", 0.0f);
        if (density == 0.0) continue;
        if (record.points.empty()) {
            const double t = record.radius;
            const double dx = record.centreX - bx, dy = record.centreY - by;
            // A disc has inertia m * t * t / 2 about its own centre, plus m times the squared
            // distance to the body's position. Density 2, radius 1 and an offset of 3 give a mass
            // of 6.28 and 6.28 * (0.5 + 9) = 59.7.
            const double m = density * kPi * t * t;
            mass += m;
            sx += m * dx;
            sy += m * dy;
            inertia += m * (t * t / 2.0 + dx * dx + dy * dy);
            continue;
        }
        const size_t n = record.points.size();
        // An edge encloses no area and so carries no mass, whatever its density.
        if (n < 3) continue;
        double area2 = 0.0, cxSum = 0.0, cySum = 0.0, iSum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const ShapePoint& p = record.points[i];
            const ShapePoint& q = record.points[(i + 1) % n];
            const double px = p.x - bx, py = p.y - by, qx = q.x - bx, qy = q.y - by;
            // Each edge forms a signed triangle with the body's position. Parts outside the
            // outline cancel over the whole ring, so the position need not lie inside the shape.
            const double c = px * qy - qx * py;
            area2 += c;
            cxSum += (px + qx) * c;
            cySum += (py + qy) * c;
            iSum += (px * qx + px * px + qx * qx + py * py + py * qy + qy * qy) * c;
        }
        // A clockwise ring makes all the sums negative, and flipping the sign of the density turns
        // them positive again: density 1 with area2 = -8 gives m = -1 and a mass of 4.
        const double m = area2 < 0.0 ? -density : density;
        mass += m * area2 / 2.0;
        sx += m * cxSum / 6.0;
        sy += m * cySum / 6.0;
        inertia += m * iSum / 12.0;
    }
    double ox = 0.0, oy = 0.0;
    // Without mass the centre stays at the body's position and the division by zero is avoided.
    if (mass > 0.0) {
        ox = sx / mass;
        oy = sy / mass;
    }
    const double a = number(a_machine, a_body, "ang", 0.0f);
    setFloat(a_machine, a_body, "mass", static_cast<float>(mass));
    // The sums are in world axes, so the centre is turned back by the body's angle. Stored in body
    // axes, it stays valid while the body rotates.
    setFloat(a_machine, a_body, "_hostMassCenterX", static_cast<float>(std::cos(a) * ox + std::sin(a) * oy));
    setFloat(a_machine, a_body, "_hostMassCenterY", static_cast<float>(-std::sin(a) * ox + std::cos(a) * oy));
    // Moves the inertia from the body's position to the mass centre by the parallel axis theorem.
    // The disc above gives 59.7 - 6.28 * 9 = 3.14, its own m / 2. The clamp keeps rounding from
    // leaving a small negative value.
    setFloat(a_machine, a_body, "_hostMassInertia",
             static_cast<float>(std::max(inertia - mass * (ox * ox + oy * oy), 0.0)));
    setInt(a_machine, a_body, "_hostDensityMass", 1);
    const double omega = number(a_machine, a_body, "rotateVel", 0.0f);
    const double vx = number(a_machine, a_body, "vx", 0.0f), vy = number(a_machine, a_body, "vy", 0.0f);
    // The velocity is treated as that of the mass centre, so moving the centre on a spinning body
    // changes it by the spin times the shift; the motion of the body as a whole stays the same.
    // With rotateVel 2 and a centre moved 0.5 along x, vy rises by 1.
    setFloat(a_machine, a_body, "vx", static_cast<float>(vx - omega * (by + oy - oldY)));
    setFloat(a_machine, a_body, "vy", static_cast<float>(vy + omega * (bx + ox - oldX)));
}

void computeBodyRayBounds(gmMachine* a_machine, gmTableObject* a_body) {
    if (!a_body) return;
    std::vector<ShapeRecord> records;
    // Takes all shapes, sensors included and collidable or not, so the one stored box holds
    // whichever set a ray query later asks for.
    collectBodyShapes(a_machine, a_body, records, true, false);
    const float bx = number(a_machine, a_body, "x", 0.0f), by = number(a_machine, a_body, "y", 0.0f);
    const float a = number(a_machine, a_body, "ang", 0.0f);
    const float c = std::cos(a), s = std::sin(a);
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    bool any = false;
    auto grow = [&](float x, float y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        any = true;
    };
    // Undoes the body's pose, because the box is stored in body axes and so need not be rebuilt
    // when the body only moves or turns.
    auto local = [&](float x, float y, float* lx, float* ly) {
        const float dx = x - bx, dy = y - by;
        *lx = c * dx + s * dy;
        *ly = -s * dx + c * dy;
    };
    for (const ShapeRecord& record : records) {
        float lx, ly;
        // A circle extends by its radius along both axes at any angle, so turning its centre is
        // enough.
        if (record.radius > 0.0f) {
            local(record.centreX, record.centreY, &lx, &ly);
            grow(lx - record.radius, ly - record.radius);
            grow(lx + record.radius, ly + record.radius);
            continue;
        }
        for (const ShapePoint& p : record.points) {
            local(p.x, p.y, &lx, &ly);
            grow(lx, ly);
        }
    }
    // Old bounds must go when no shape is left. Without `_hostRayMinX`, readBodyRayBounds reports
    // the body as unbounded and no ray is rejected early.
    if (!any) {
        for (const char* key : {"_hostRayMinX", "_hostRayMinY", "_hostRayMaxX", "_hostRayMaxY"})
            removeMember(a_machine, a_body, key);
        return;
    }
    setFloat(a_machine, a_body, "_hostRayMinX", minX);
    setFloat(a_machine, a_body, "_hostRayMinY", minY);
    setFloat(a_machine, a_body, "_hostRayMaxX", maxX);
    setFloat(a_machine, a_body, "_hostRayMaxY", maxY);
}

bool bodyRayBoundsOverlap(gmMachine* a_machine, gmTableObject* a_body, const float a_segment[4]) {
    BodyRayBounds bounds;
    readBodyRayBounds(a_machine, a_body, bounds);
    return rayBoundsOverlap(bounds, a_segment);
}

void readBodyRayBounds(gmMachine* a_machine, gmTableObject* a_body, BodyRayBounds& a_out) {
    // Clears whatever the caller's struct held, so a null body or one without stored bounds comes
    // out unbounded.
    a_out = BodyRayBounds();
    if (!a_body) return;
    gmVariable minXValue = a_body->getByString(a_machine, "_hostRayMinX");
    // This one member decides whether bounds exist; computeBodyRayBounds writes and removes all
    // four together.
    if (!minXValue.isFloat()) return;
    a_out.bounded = 1;
    a_out.lo[0] = minXValue.getFloat();
    a_out.lo[1] = number(a_machine, a_body, "_hostRayMinY", 0.0f);
    a_out.hi[0] = number(a_machine, a_body, "_hostRayMaxX", 0.0f);
    a_out.hi[1] = number(a_machine, a_body, "_hostRayMaxY", 0.0f);
    a_out.x = number(a_machine, a_body, "x", 0.0f);
    a_out.y = number(a_machine, a_body, "y", 0.0f);
    a_out.angle = number(a_machine, a_body, "ang", 0.0f);
}

// Clips the segment's range 0 to 1 against the box one axis at a time and fails once nothing is
// left. This only rejects: true means that the segment may hit a shape, not that it does.
bool rayBoundsOverlap(const BodyRayBounds& a_bounds, const float a_segment[4]) {
    if (!a_bounds.bounded) return true;
    const float* lo = a_bounds.lo;
    const float* hi = a_bounds.hi;
    const float bx = a_bounds.x, by = a_bounds.y;
    const float a = a_bounds.angle;
    const float c = std::cos(a), s = std::sin(a);
    const float rx = a_segment[0] - bx, ry = a_segment[1] - by;
    const float ex = a_segment[2] - a_segment[0], ey = a_segment[3] - a_segment[1];
    // Start and direction are turned into body axes, which leaves the box axis-aligned. The
    // direction is a difference of two points, so it is turned but not shifted.
    const float start[2] = {c * rx + s * ry, -s * rx + c * ry};
    const float dir[2] = {c * ex + s * ey, -s * ex + c * ey};
    // The box is widened by 0.02 plus a part that grows with the body's coordinates, as float
    // rounding does. At (1000,0) the margin is about 0.021.
    const float e = (std::fabs(bx) + 1.0f + std::fabs(by)) * 9.5367431640625e-7f + 0.02f;
    float tLo = 0.0f, tHi = 1.0f;
    for (int axis = 0; axis < 2; ++axis) {
        // Nearly parallel to this axis's faces, the segment would be divided by almost zero, so it
        // only has to start between them. The negated form also rejects NaN.
        if (std::fabs(dir[axis]) < 1e-7f) {
            if (!(start[axis] >= lo[axis] - e && start[axis] <= hi[axis] + e)) return false;
            continue;
        }
        float t1 = (lo[axis] - e - start[axis]) / dir[axis];
        float t2 = (hi[axis] + e - start[axis]) / dir[axis];
        // A segment running in the negative direction meets the far face first; the swap keeps t1
        // as entry and t2 as exit. Margin aside, start -5 and direction 10 against -1 to 1 give
        // 0.4 and 0.6.
        if (t1 > t2) std::swap(t1, t2);
        tLo = std::max(tLo, t1);
        tHi = std::min(tHi, t2);
        if (!(tLo <= tHi)) return false;
    }
    return true;
}

// Looks up the shape by id, goes from it to its body, and takes the bounds from that body's placed
// records, widened by 0.1 on each side. A circle at (2,3) with radius 1 gives 0.9 to 3.1 in x and
// 1.9 to 4.1 in y. On false the outputs are untouched.
bool shapeWorldBoundsById(gmMachine* a_machine, gmTableObject* a_shapesById, int a_shapeId, float* a_minX,
                          float* a_minY, float* a_maxX, float* a_maxY) {
    if (!a_shapesById) return false;
    gmTableObject* shape = listTable(a_shapesById, a_shapeId);
    gmTableObject* body = tableMember(a_machine, shape, "_hostBody");
    if (!body) return false;
    std::vector<ShapeRecord> records;
    collectBodyShapes(a_machine, body, records, true, false);
    for (const ShapeRecord& record : records) {
        // Both the id and the table must match, so an entry whose shape is no longer in its body's
        // list finds nothing. A retired body yields no records and also ends in false.
        if (record.shapeID != a_shapeId || record.shape != shape) continue;
        float minX, minY, maxX, maxY;
        if (record.points.empty()) {
            minX = record.centreX - record.radius;
            maxX = record.centreX + record.radius;
            minY = record.centreY - record.radius;
            maxY = record.centreY + record.radius;
        } else {
            minX = minY = INFINITY;
            maxX = maxY = -INFINITY;
            for (const ShapePoint& p : record.points) {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        }
        *a_minX = minX - 0.1f;
        *a_minY = minY - 0.1f;
        *a_maxX = maxX + 0.1f;
        *a_maxY = maxY + 0.1f;
        return true;
    }
    return false;
}
