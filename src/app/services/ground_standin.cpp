// Ground outlines and gathered bodies as a host without a physics world answers them: everything
// is read from the entity's configureData and PhysicsData tables as they stand, on every call, so
// nothing cached can outlive the tables it was read from.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/script/call_helpers.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"
#include "services/physics_host_service.h"

namespace {

using GroundPoint = PhysicsHostService::GroundPoint;

// Used with kCircleSegments to step round a circle: 6.2831855 / 64 is about 0.098 radians between
// neighbouring points.
constexpr float kTwoPi = 6.2831855f;
constexpr int kCircleSegments = 64;
// Compared for equality with the masked category, not tested as a bit: a shape of category 1024 is
// left out, one of 1025 is still gathered.
constexpr int kIgnoredCategory = 1024;

// Leaves *a_out untouched when the table is null or the member is no number. Callers depend on
// that: they load a default first, or chain a second read into the same variable.
bool readNumber(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float* a_out) {
    if (!a_table) return false;
    const gmVariable value = a_table->getByString(a_machine, a_name);
    if (!value.isNumber()) return false;
    *a_out = value.getFloatOrInt();
    return true;
}

float numberOr(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    float value = a_default;
    readNumber(a_machine, a_table, a_name, &value);
    return value;
}

// Two coincident points have no direction, so a zero vector comes back instead of the NaN a
// division by zero length would give.
GroundPoint unitOf(float a_x, float a_y) {
    const float length = std::sqrt(a_x * a_x + a_y * a_y);
    if (length == 0.0f) return {0.0f, 0.0f};
    return {a_x / length, a_y / length};
}

// Turns a point by an angle in radians about the origin, then moves it. With a quarter turn and x
// = 1, y = 0, the point (2, 0) lands on (1, 2).
struct Placement {
    float angle = 0.0f, x = 0.0f, y = 0.0f;
    GroundPoint apply(GroundPoint a_point) const {
        const float c = std::cos(angle), s = std::sin(angle);
        return {x + a_point.x * c - a_point.y * s, y + a_point.x * s + a_point.y * c};
    }
};

// The local outline of a poly or box shape; false for anything else.
bool localShapePoints(gmMachine* a_machine, gmTableObject* a_shape, std::vector<GroundPoint>& a_out) {
    // The caller passes the same vector for shape after shape, so the points of the previous one
    // have to go first.
    a_out.clear();
    // A poly table wins over the box flag. Its points count from 0 and end at the first entry that
    // is not a table; an empty poly still returns true, which keeps the caller from treating it as
    // a circle.
    if (gmTableObject* poly = a_shape->getByString(a_machine, "poly").getTableObject()) {
        for (int i = 0; gmTableObject* point = poly->get(i).getTableObject(); ++i)
            a_out.push_back({numberOr(a_machine, point, "x", 0.0f), numberOr(a_machine, point, "y", 0.0f)});
        return true;
    }
    if (!hostFlag(a_machine, a_shape, "box", false)) return false;
    // Width and height are halved because the box lies around its own origin: w = 4 and h = 2 give
    // (-2, -1), (2, -1), (2, 1), (-2, 1).
    const float hw = numberOr(a_machine, a_shape, "w", 0.0f) / 2.0f;
    const float hh = numberOr(a_machine, a_shape, "h", 0.0f) / 2.0f;
    a_out = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    return true;
}

// The shape's own category comes before the body's, and 1 stands in when neither has a number.
int categoryOf(gmMachine* a_machine, gmTableObject* a_shape, gmTableObject* a_body) {
    float category = 1.0f;
    if (!readNumber(a_machine, a_shape, "category", &category))
        readNumber(a_machine, a_body, "category", &category);
    // Casting a float outside the int range is undefined, so such values become 1 first. The
    // negated test catches NaN as well, since both comparisons are then false.
    if (!(category > -2147483648.0f && category < 2147483648.0f)) return 1;
    // Only the low 16 bits count: 66560 is 65536 + 1024 and so ends up as 1024.
    return static_cast<int>(category) & 0xFFFF;
}

// Looks on the entity table first and on its behaviour second; null means neither holds a string.
// The text is not copied here, so use it before the script can change the member.
const char* procNameOf(gmMachine* a_machine, gmTableObject* a_entity) {
    const gmVariable proc = a_entity->getByString(a_machine, "_hostProc");
    if (proc.isString()) return proc.getStringObject()->getString();
    const gmVariable own = behaviorOf(a_machine, a_entity)->getByString(a_machine, "_hostProc");
    return own.isString() ? own.getStringObject()->getString() : nullptr;
}

}  // namespace

// Every entity shares this one member record, so asking about a second entity empties what a
// pointer from an earlier call still shows.
PhysicsHostService::GroundCacheRecord* PhysicsHostService::entityRecord(gmMachine*, gmTableObject*) {
    // A fresh record every time: the caller gathers again, from the tables as they are now.
    m_groundRecord.bodiesGathered = false;
    m_groundRecord.hasBodies = false;
    m_groundRecord.view.outlinePoints.clear();
    m_groundRecord.view.shapes.clear();
    return &m_groundRecord;
}

// Builds the outline from configureData in the member m_groundOutline and never returns null;
// hasBuiltOutline tells whether there is one. The next call overwrites the result, so copy what
// must last, as gatherEntityBodies does.
const PhysicsHostService::GroundOutline* PhysicsHostService::cachedEntityOutline(gmMachine* a_machine,
                                                                                 gmTableObject* a_entity) {
    GroundOutline& outline = m_groundOutline;
    outline.hasBuiltOutline = false;
    outline.outlinePoints.clear();
    outline.cornerPoints.clear();
    if (!a_machine || !a_entity) return &outline;
    const char* name = procNameOf(a_machine, a_entity);
    gmTableObject* config =
        behaviorOf(a_machine, a_entity)->getByString(a_machine, "configureData").getTableObject();
    // The names are matched as case-sensitive substrings, here and below, so a longer name that
    // contains one of these words is caught too.
    if (!name || !config || std::strstr(name, "Wallpaper") || std::strstr(name, "Process")) return &outline;
    float px = 0.0f, py = 0.0f;
    if (!readNumber(a_machine, config, "posX", &px) || !readNumber(a_machine, config, "posY", &py))
        return &outline;

    // When w or h is missing, control falls through to the other name tests rather than giving up.
    if (std::strstr(name, "GroundResizeNoRotate")) {
        float w = 0.0f, h = 0.0f;
        if (readNumber(a_machine, config, "w", &w) && readNumber(a_machine, config, "h", &h)) {
            // (rx, ry) is a direction, not an angle: (1, 0), the default, means no turn and (0, 1)
            // a quarter turn. The offset stays zero because px and py are added afterwards;
            // putting them here too would move the ground twice.
            const Placement turn{
                std::atan2(numberOr(a_machine, config, "ry", 0.0f), numberOr(a_machine, config, "rx", 1.0f)),
                0.0f, 0.0f};
            std::vector<GroundPoint> corners;
            for (GroundPoint corner : {GroundPoint{-w / 2, -h / 2}, GroundPoint{w / 2, -h / 2},
                                       GroundPoint{w / 2, h / 2}, GroundPoint{-w / 2, h / 2}})
                corners.push_back(turn.apply(corner));
            outline.outlinePoints = curvedQuadOutline(corners, 0.0f, px, py);
            // cornerPoints keeps the four sharp corners in world coordinates, beside the eight cut
            // ones in outlinePoints.
            for (const GroundPoint& corner : corners)
                outline.cornerPoints.push_back({corner.x + px, corner.y + py});
            outline.hasBuiltOutline = true;
            return &outline;
        }
    }
    if (std::strstr(name, "SingleCircleGround")) {
        float radius = 0.0f;
        // radius is read only when editStretchValue is not a number; an editStretchValue of 0
        // therefore gives no circle, whatever radius says.
        if (!readNumber(a_machine, config, "editStretchValue", &radius))
            readNumber(a_machine, config, "radius", &radius);
        if (radius > 0.0f) {
            for (int i = 0; i < kCircleSegments; ++i) {
                // Step 16 of 64 is a quarter turn and gives (px, py + radius). The loop stops at
                // step 63, so the first point is not repeated at the end.
                const float angle = static_cast<float>(i) * kTwoPi / kCircleSegments;
                outline.outlinePoints.push_back(
                    {px + radius * std::cos(angle), py + radius * std::sin(angle)});
            }
            outline.hasBuiltOutline = true;
            return &outline;
        }
    }
    if (std::strstr(name, "TriangleGround")) {
        static constexpr const char* kCorners[][2] = {{"ax", "ay"}, {"bx", "by"}, {"cx", "cy"}};
        for (const auto& corner : kCorners) {
            float x = 0.0f, y = 0.0f;
            if (!readNumber(a_machine, config, corner[0], &x) ||
                !readNumber(a_machine, config, corner[1], &y)) {
                // gatherEntityBodies copies outlinePoints without looking at hasBuiltOutline, so
                // one or two corners left behind here would reach its view.
                outline.outlinePoints.clear();
                return &outline;
            }
            outline.outlinePoints.push_back({x + px, y + py});
        }
        outline.hasBuiltOutline = true;
    }
    return &outline;
}

// Fills the view from the configureData outline if there is one, otherwise from the body shapes,
// and returns whether either gave something. A built outline returns before the enabled flag and
// the bodies are looked at.
bool PhysicsHostService::gatherEntityBodies(gmMachine* a_machine, gmTableObject* a_entity,
                                            GroundBodiesView& a_view, bool a_forGround) {
    const GroundOutline* outline = cachedEntityOutline(a_machine, a_entity);
    a_view.outlinePoints = outline->outlinePoints;
    a_view.shapes.clear();
    a_view.ground = a_forGround;
    a_view.gathered = a_forGround;
    if (outline->hasBuiltOutline) return true;
    if (!a_entity || !hostFlag(a_machine, a_entity, "_hostEnabled", true)) return false;
    gmTableObject* physicsData =
        behaviorOf(a_machine, a_entity)->getByString(a_machine, "PhysicsData").getTableObject();
    gmTableObject* bodies =
        physicsData ? physicsData->getByString(a_machine, "bodies").getTableObject() : nullptr;
    if (!bodies) return false;
    std::vector<GroundPoint> local;
    // The list ends at the first entry that is not a table, while a retired body is merely skipped
    // and those after it still count.
    for (int b = 0; gmTableObject* body = bodies->get(b).getTableObject(); ++b) {
        if (hostFlag(a_machine, body, "_hostRetired", false)) continue;
        gmTableObject* shapes = body->getByString(a_machine, "_hostShapes").getTableObject();
        if (!shapes) continue;
        const Placement onBody{numberOr(a_machine, body, "ang", 0.0f), numberOr(a_machine, body, "x", 0.0f),
                               numberOr(a_machine, body, "y", 0.0f)};
        for (int k = 0; gmTableObject* shape = shapes->get(k).getTableObject(); ++k) {
            if (hostFlag(a_machine, shape, "sensor", false) ||
                categoryOf(a_machine, shape, body) == kIgnoredCategory)
                continue;
            const Placement onShape{numberOr(a_machine, shape, "rot", 0.0f),
                                    numberOr(a_machine, shape, "x", 0.0f),
                                    numberOr(a_machine, shape, "y", 0.0f)};
            PhysicsHostService::GroundShape gathered;
            const GroundPoint centre = onBody.apply({onShape.x, onShape.y});
            gathered.centreX = centre.x;
            gathered.centreY = centre.y;
            if (localShapePoints(a_machine, shape, local)) {
                // The order matters: the shape's placement is relative to the body, so it goes
                // first. With a shape at (1, 0), unturned, on a body at (5, 5) turned a quarter,
                // the point (1, 0) becomes (2, 0) and then (5, 7).
                for (const GroundPoint& point : local)
                    gathered.points.push_back(onBody.apply(onShape.apply(point)));
            } else {
                gathered.radius = numberOr(a_machine, shape, "r", 0.0f);
                // A shape without an outline counts as a circle and needs a positive radius; the
                // negated test also drops NaN.
                if (!(gathered.radius > 0.0f)) continue;
            }
            a_view.shapes.push_back(std::move(gathered));
        }
    }
    return !a_view.shapes.empty();
}

// Cuts each corner of a quad into two points, giving eight in the order of the corners. Any other
// number of corners gives an empty outline.
std::vector<PhysicsHostService::GroundPoint> PhysicsHostService::curvedQuadOutline(
    const std::vector<GroundPoint>& a_corners, float a_inset, float a_offsetX, float a_offsetY) {
    std::vector<GroundPoint> out;
    if (a_corners.size() != 4) return out;
    auto towards = [](const GroundPoint& a_from, const GroundPoint& a_to) {
        return unitOf(a_to.x - a_from.x, a_to.y - a_from.y);
    };
    GroundPoint moved[4];
    for (int k = 0; k < 4; ++k) {
        const GroundPoint& p = a_corners[static_cast<size_t>(k)];
        // Adding 3 modulo 4 steps back one corner without a negative index: corner 0 has corner 3
        // before it.
        const GroundPoint a = towards(p, a_corners[static_cast<size_t>((k + 3) % 4)]);
        const GroundPoint b = towards(p, a_corners[static_cast<size_t>((k + 1) % 4)]);
        // Moves the corner along both of its edges. In a square from (-1, -1) to (1, 1), an inset
        // of 0.1 takes the first corner to (-0.9, -0.9).
        moved[k] = {p.x + (a.x + b.x) * a_inset, p.y + (a.y + b.y) * a_inset};
    }
    // A second pass is needed because each cut is measured against both neighbours, which must
    // already be moved.
    for (int k = 0; k < 4; ++k) {
        const GroundPoint& c = moved[k];
        const GroundPoint& previous = moved[(k + 3) % 4];
        const GroundPoint& next = moved[(k + 1) % 4];
        // The cut takes at most 0.4 of the edge, so the cuts from its two ends cannot meet: an
        // edge of 0.5 loses 0.2 at each end and keeps 0.1. An edge of 2 would give 0.8 and is held
        // to 0.2318.
        const float wa = std::min(0.4f * std::hypot(previous.x - c.x, previous.y - c.y), 0.2318f);
        const float wb = std::min(0.4f * std::hypot(next.x - c.x, next.y - c.y), 0.2318f);
        const GroundPoint ua = towards(c, previous), ub = towards(c, next);
        // The point towards the previous corner goes out before the one towards the next, which
        // keeps the outline running in one direction.
        out.push_back({c.x + wa * ua.x + a_offsetX, c.y + wa * ua.y + a_offsetY});
        out.push_back({c.x + wb * ub.x + a_offsetX, c.y + wb * ub.y + a_offsetY});
    }
    return out;
}
