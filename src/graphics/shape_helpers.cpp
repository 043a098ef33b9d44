/*
 * Builds script tables that describe shapes: a type number and a points table whose entries hold
 * x, y and often z. Nothing is drawn here. A typical native reads its arguments, rejects bad
 * counts, takes the caller's table or makes a new shape, pushes it as the result and then fills in
 * its points. Reusing a table goes through pointsFor and writePoint, which keep existing tables
 * where they fit. The two lookup functions at the end map enumerators to these natives.
 */
#include "graphics/shape_helpers.h"

#include <algorithm>
#include <cmath>

#include "graphics/script_graphics.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// These numbers go unchanged into a shape's type field and decide how its points join up.
enum ShapeType { kLineStrip = 258, kLineLoop = 259, kTriangleStrip = 5, kTriangleFan = 6 };

void setFloat(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_value) {
    a_table->setByString(a_machine, a_name, gmVariable::makeFloat(a_value));
}

// Leaves z unset rather than zero; the overload below adds it.
gmTableObject* newPoint(gmMachine* a_machine, float a_x, float a_y) {
    gmTableObject* point = a_machine->allocTableObject();
    setFloat(a_machine, point, "x", a_x);
    setFloat(a_machine, point, "y", a_y);
    return point;
}

gmTableObject* newPoint(gmMachine* a_machine, float a_x, float a_y, float a_z) {
    gmTableObject* point = newPoint(a_machine, a_x, a_y);
    setFloat(a_machine, point, "z", a_z);
    return point;
}

// Entry `index` rewritten in place when it is a table, else a new point stored there.
void writePoint(gmMachine* a_machine, gmTableObject* a_points, int a_index, float a_x, float a_y, float a_z) {
    // Rewriting in place keeps the point's identity and whatever other fields a script put on it.
    gmTableObject* point = a_points->get(a_index).getTableObject();
    if (!point) {
        a_points->set(a_machine, a_index, gmVariable(newPoint(a_machine, a_x, a_y, a_z)));
        return;
    }
    setFloat(a_machine, point, "x", a_x);
    setFloat(a_machine, point, "y", a_y);
    setFloat(a_machine, point, "z", a_z);
}

// The shape's points table when it holds exactly `count` entries, else a new one stored on it.
gmTableObject* pointsFor(gmMachine* a_machine, gmTableObject* a_shape, int a_count) {
    gmTableObject* points = a_shape->getByString(a_machine, "points").getTableObject();
    // The count must match exactly. A longer table is replaced rather than trimmed, so no old
    // points stay behind at the end, and a repeated call with the same count allocates no new
    // points table.
    if (points && points->count() == a_count) return points;
    points = a_machine->allocTableObject();
    a_shape->setByString(a_machine, "points", gmVariable(points));
    return points;
}

gmTableObject* newShape(gmMachine* a_machine, int a_type) {
    gmTableObject* shape = a_machine->allocTableObject();
    shape->setByString(a_machine, "type", gmVariable::makeInt(a_type));
    shape->setByString(a_machine, "points", gmVariable(a_machine->allocTableObject()));
    return shape;
}

// Differs from newShape only in the script methods bound to the table. The natives that accept a
// table to refill use it when they were given none.
gmTableObject* newDynamicShape(gmMachine* a_machine, int a_type) {
    gmTableObject* shape = newShape(a_machine, a_type);
    bindDynamicShapeMethods(a_machine, shape);
    return shape;
}

// A segment count: an int, or a float truncated; `fallback` for another type.
int segmentsArgument(gmThread* a_thread, int a_index, int a_fallback) {
    const gmVariable& value = a_thread->paramVar(a_index);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return gmFloatToInt(value.getFloat());
    return a_fallback;
}

// Tells whether a leading argument is the slot for a shape to reuse. Null counts as a slot too: it
// holds the place while asking for a new shape.
bool isNullOrTable(const gmVariable& a_value) {
    return a_value.isNull() || a_value.isTable();
}

// Refills the shape with the fan over four corners.
void setPathPoints(gmMachine* a_machine, gmTableObject* a_shape, const float a_corners[4][2], float a_z) {
    gmTableObject* points = pointsFor(a_machine, a_shape, 4);
    // The type is written on each refill because a reused shape may have been of another kind
    // before.
    a_shape->setByString(a_machine, "type", gmVariable::makeInt(kTriangleFan));
    for (int i = 0; i < 4; ++i) writePoint(a_machine, points, i, a_corners[i][0], a_corners[i][1], a_z);
}

gmTableObject* makeRectPath(gmMachine* a_machine, float a_x1, float a_y1, float a_x2, float a_y2,
                            int a_type) {
    gmTableObject* shape = newShape(a_machine, a_type);
    gmTableObject* points = shape->getByString(a_machine, "points").getTableObject();
    // The corners run around the rectangle, not row by row, so that a loop or a fan over them is
    // correct. From (0, 0) to (2, 1) they are (0, 0), (2, 0), (2, 1), (0, 1).
    const float corners[4][2] = {{a_x1, a_y1}, {a_x2, a_y1}, {a_x2, a_y2}, {a_x1, a_y2}};
    for (int i = 0; i < 4; ++i)
        points->set(a_machine, i, gmVariable(newPoint(a_machine, corners[i][0], corners[i][1])));
    return shape;
}

// ---- The helpers registered before any script runs.

int drawFilledCircle(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    float radius = count >= 3 ? numberOr(a_thread, 2, 1.0f) : 1.0f;
    // The fourth argument wins when it is a number; otherwise the radius from the third stays.
    if (count >= 4) radius = numberOr(a_thread, 3, radius);
    // The floor also catches zero and negative radii, which become 0.05.
    radius = std::max(0.05f, radius);
    int segments = count >= 5 ? segmentsArgument(a_thread, 4, 16) : 16;
    segments = std::max(3, segments);
    // Tested before anything is allocated or pushed, so a huge count costs nothing.
    if (segments > kMaxShapeSegments) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    // The guard spans the allocations, since until pushTable the new tables are held only by local
    // pointers.
    gmCollectionGuard hold(machine);
    gmTableObject* shape = newDynamicShape(machine, kTriangleFan);
    gmTableObject* points = shape->getByString(machine, "points").getTableObject();
    points->set(machine, 0, gmVariable(newPoint(machine, 0.0f, 0.0f)));
    // The upper bound is included so that the last ring point falls back on the first and closes
    // the fan. 16 segments give the centre plus 17 ring points, 18 entries in all.
    for (int k = 0; k <= segments; ++k) {
        const float angle = (static_cast<float>(k) / static_cast<float>(segments)) * kTwoPi;
        points->set(machine, k + 1,
                    gmVariable(newPoint(machine, radius * std::cos(angle), radius * std::sin(angle))));
    }
    a_thread->pushTable(shape);
    return GM_OK;
}

int drawFilledDonut(gmThread* a_thread) {
    const bool slot = a_thread->getNumParams() >= 1 && isNullOrTable(a_thread->paramVar(0));
    // With a slot in front, the remaining arguments move up by one: x is argument 1 instead of 0.
    const int at = slot ? 1 : 0;
    const float x = numberOr(a_thread, at, 0.0f), y = numberOr(a_thread, at + 1, 0.0f);
    const float z = numberOr(a_thread, at + 2, 0.0f);
    // Leaving out the vertical values gives a circular ring, as ry falls back to rx and the
    // vertical thickness to the horizontal one.
    const float rx = numberOr(a_thread, at + 3, 0.6f), ry = numberOr(a_thread, at + 4, rx);
    const float thickness = numberOr(a_thread, at + 5, 0.2f);
    const float thicknessY = numberOr(a_thread, at + 6, thickness);
    const int segments = segmentsArgument(a_thread, at + 7, 22);
    if (segments > kMaxShapeSegments) return GM_EXCEPTION;
    // n counts pairs of points, not sides. Anything below 5 becomes 4 pairs, which is three sides
    // plus the closing pair; the default 22 gives 44 points and 21 sides.
    const int n = segments >= 5 ? segments : 4;
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* shape = a_thread->paramTable(0);
    if (!shape) shape = newDynamicShape(machine, kTriangleStrip);
    a_thread->pushTable(shape);
    gmTableObject* points = pointsFor(machine, shape, 2 * n);
    shape->setByString(machine, "type", gmVariable::makeInt(kTriangleStrip));
    for (int i = 0; i < n; ++i) {
        // The last pair uses angle 0 itself instead of a rounded full turn, so it matches the
        // first pair exactly and the ring closes without a seam.
        const float angle = i == n - 1 ? 0.0f : (static_cast<float>(i) / static_cast<float>(n - 1)) * kTwoPi;
        const float c = std::cos(angle), s = std::sin(angle);
        // The radius runs along the middle of the band, with half the thickness on each side. The
        // defaults 0.6 and 0.2 put the outer edge at 0.7 and the inner one at 0.5. Outer and inner
        // points alternate, as a triangle strip needs.
        writePoint(machine, points, 2 * i, x + (rx + thickness / 2) * c, y + (ry + thicknessY / 2) * s, z);
        writePoint(machine, points, 2 * i + 1, x + (rx - thickness / 2) * c, y + (ry - thicknessY / 2) * s,
                   z);
    }
    return GM_OK;
}

int drawFilledPolygon(gmThread* a_thread) {
    const gmVariable& countArgument = a_thread->paramVar(1);
    // A count that is not a number becomes 0 and, like a negative one, yields a shape without
    // points.
    const int count = countArgument.isInt()     ? countArgument.getInt()
                      : countArgument.isFloat() ? gmFloatToInt(countArgument.getFloat())
                                                : 0;
    if (count > kMaxShapeSegments) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* shape = newShape(machine, kTriangleFan);
    gmTableObject* points = shape->getByString(machine, "points").getTableObject();
    if (gmTableObject* source = a_thread->paramTable(0)) {
        // Counts the stored points apart from i, so skipped entries leave no gap: with tables at 0
        // and 2 and null at 1, the result has entries 0 and 1. The points are copies, so later
        // changes to the source do not reach the shape.
        int next = 0;
        for (int i = 0; i < count; ++i) {
            gmTableObject* entry = source->get(i).getTableObject();
            if (!entry) continue;
            const gmVariable px = entry->getByString(machine, "x"), py = entry->getByString(machine, "y");
            points->set(machine, next++,
                        gmVariable(newPoint(machine, px.isNumber() ? px.getFloatOrInt() : 0.0f,
                                            py.isNumber() ? py.getFloatOrInt() : 0.0f)));
        }
    }
    a_thread->pushTable(shape);
    return GM_OK;
}

// Traces the outline as powers of cosine and sine scaled to half the width and height. Power 1
// gives an ellipse, smaller powers press the curve out towards the corners, and the default 0 puts
// each traced point on a corner.
int drawRoundedRectCentered(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const float x = numberOr(a_thread, 1, 0.0f), y = numberOr(a_thread, 2, 0.0f),
                z = numberOr(a_thread, 3, 0.0f);
    const float w = numberOr(a_thread, 4, 0.0f), h = numberOr(a_thread, 5, 0.0f);
    const float power = numberOr(a_thread, 6, 0.0f);
    // Leaving the argument out gives 61 segments, but passing something that is not a number gives
    // 0.
    const int segments = a_thread->getNumParams() > 7 ? segmentsArgument(a_thread, 7, 0) : 61;
    if (segments > kMaxShapeSegments) return GM_EXCEPTION;
    const int n = std::max(0, segments);
    gmCollectionGuard hold(machine);
    gmTableObject* shape = a_thread->paramTable(0);
    if (!shape) shape = newDynamicShape(machine, kLineStrip);
    a_thread->pushTable(shape);
    gmTableObject* points = pointsFor(machine, shape, n + 1);
    shape->setByString(machine, "type", gmVariable::makeInt(kLineStrip));
    // Avoids a division by zero; without segments the loop below does not run and only the closing
    // point is written.
    const float step = segments >= 1 ? kTwoPi / static_cast<float>(segments) : 0.0f;
    float angle = 0.0f;
    for (int i = 0; i < n; ++i) {
        writePoint(machine, points, i, x + (w / 2) * signedPower(std::cos(angle), power),
                   y + (h / 2) * signedPower(std::sin(angle), power), z);
        angle += step;
    }
    // Closes the outline from the exact right-hand end instead of the summed angle, which has
    // gathered rounding errors by then.
    writePoint(machine, points, n, x + w / 2, y, z);
    return GM_OK;
}

// Fills the shape as a strip of point pairs mirrored about the horizontal centre line, moving from
// right to left. The half form starts with a square right-hand edge and rounds only the left side.
int drawRoundedFill(gmThread* a_thread, bool a_half) {
    gmMachine* machine = a_thread->getMachine();
    const float x = numberOr(a_thread, 1, 0.0f), y = numberOr(a_thread, 2, 0.0f),
                z = numberOr(a_thread, 3, 0.0f);
    const float w = numberOr(a_thread, 4, 0.0f), h = numberOr(a_thread, 5, 0.0f);
    const float power = numberOr(a_thread, 6, 0.0f);
    const int segments = a_thread->getNumParams() > 7 ? segmentsArgument(a_thread, 7, 0) : 61;
    if (segments > kMaxShapeSegments) return GM_EXCEPTION;
    int pairs = 0;
    // Only half a turn is walked, as mirroring supplies the other half, and the half form needs a
    // quarter turn plus its edge pair. 61 segments give 31 pairs for the full form and (61 + 3) /
    // 4 + 1 = 17 for the half form.
    if (a_half)
        pairs = segments < 1 ? 1 : (segments + 3) / 4 + 1;
    else
        pairs = segments < 1 ? 0 : (segments + 1) / 2;
    gmCollectionGuard hold(machine);
    gmTableObject* shape = a_thread->paramTable(0);
    if (!shape) shape = newDynamicShape(machine, kTriangleStrip);
    a_thread->pushTable(shape);
    gmTableObject* points = pointsFor(machine, shape, 2 * pairs);
    shape->setByString(machine, "type", gmVariable::makeInt(kTriangleStrip));
    // The curve is built on half the shorter side and then pushed outwards by what the longer side
    // has over, so the rounding is not stretched. Width 4 and height 2 give radius 1, ex 1 and ey
    // 0.
    const float radius = std::min(w, h) / 2;
    const float ex = std::max(0.0f, (w - h) / 2), ey = std::max(0.0f, (h - w) / 2);
    const float step = segments >= 1 ? kTwoPi / static_cast<float>(segments) : 0.0f;
    float angle = a_half ? kHalfPi : 0.0f;
    for (int i = 0; i < pairs; ++i) {
        float mx = 0.0f, my = 0.0f;
        // This pair spans the full height at the right edge and leaves the angle alone, so the
        // next pair starts exactly at a quarter turn.
        if (a_half && i == 0) {
            mx = w / 2;
            my = h / 2;
        } else {
            mx = signedPower(std::cos(angle), power) * radius;
            my = signedPower(std::sin(angle), power) * radius;
            angle += step;
            // The sign of the offset picks the side it is pushed to; zero goes with the negative
            // side. With ex 1, 0.5 becomes 1.5 and -0.5 becomes -1.5.
            mx += mx > 0.0f ? ex : -ex;
            my += my > 0.0f ? ey : -ey;
        }
        writePoint(machine, points, 2 * i, x + mx, y + my, z);
        writePoint(machine, points, 2 * i + 1, x + mx, y - my, z);
    }
    return GM_OK;
}

int drawFilledRoundedRectCentered(gmThread* a_thread) {
    return drawRoundedFill(a_thread, false);
}
int drawFilledHalfRoundedRectCentered(gmThread* a_thread) {
    return drawRoundedFill(a_thread, true);
}

// ---- The helpers registered after Main.

int drawCircle(gmThread* a_thread) {
    const float x = numberOr(a_thread, 0, 0.0f), y = numberOr(a_thread, 1, 0.0f),
                z = numberOr(a_thread, 2, 0.0f);
    const float radius = numberOr(a_thread, 3, 1.0f);
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    // The ellipse helper takes full width and height, hence twice the radius. The result is an
    // outline of 64 segments, not a filled disc.
    a_thread->pushTable(makeEllipsePath(machine, x, y, 2 * radius, 2 * radius, 1.0f, 64, false, z));
    return GM_OK;
}

int drawRect(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    a_thread->pushTable(makeRectPath(machine, numberOr(a_thread, 0, 0.0f), numberOr(a_thread, 1, 0.0f),
                                     numberOr(a_thread, 2, 0.0f), numberOr(a_thread, 3, 0.0f), kLineLoop));
    return GM_OK;
}

int drawFilledRectForm(gmThread* a_thread, bool a_centred) {
    const int count = a_thread->getNumParams();
    const bool slot = count >= 1 && isNullOrTable(a_thread->paramVar(0));
    // Five values follow the optional slot. The corner form may leave out the last one, z, so it
    // takes 4 or 5 values; the centred form has z in the middle and must get all 5.
    const int required = slot ? 6 : 5;
    if (count != required && !(!a_centred && count == required - 1)) return GM_EXCEPTION;
    const int at = slot ? 1 : 0;
    float corners[4][2];
    float z = 0.0f;
    if (a_centred) {
        const float x = numberOr(a_thread, at, 0.0f), y = numberOr(a_thread, at + 1, 0.0f);
        z = numberOr(a_thread, at + 2, 0.0f);
        const float w = numberOr(a_thread, at + 3, 0.0f), h = numberOr(a_thread, at + 4, 0.0f);
        // Same corner order as the other form, so both can share the fan in setPathPoints.
        const float c[4][2] = {
            {x - w / 2, y - h / 2}, {x + w / 2, y - h / 2}, {x + w / 2, y + h / 2}, {x - w / 2, y + h / 2}};
        std::copy(&c[0][0], &c[0][0] + 8, &corners[0][0]);
    } else {
        const float x1 = numberOr(a_thread, at, 0.0f), y1 = numberOr(a_thread, at + 1, 0.0f);
        const float x2 = numberOr(a_thread, at + 2, 0.0f), y2 = numberOr(a_thread, at + 3, 0.0f);
        z = numberOr(a_thread, at + 4, 0.0f);
        const float c[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        std::copy(&c[0][0], &c[0][0] + 8, &corners[0][0]);
    }
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* shape = slot ? a_thread->paramTable(0) : nullptr;
    // Reached with a null slot as well as without one; both get a new shape.
    if (!shape) shape = newDynamicShape(machine, kTriangleFan);
    a_thread->pushTable(shape);
    setPathPoints(machine, shape, corners, z);
    return GM_OK;
}

int drawFilledRect(gmThread* a_thread) {
    return drawFilledRectForm(a_thread, false);
}
int drawFilledRectCentered(gmThread* a_thread) {
    return drawFilledRectForm(a_thread, true);
}

int drawThickLine2D(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const int count = a_thread->getNumParams();
    const gmVariable& first = a_thread->paramVar(0);
    gmTableObject* firstTable = first.getTableObject();
    // The first argument may be a shape to refill or an endpoint, and both are tables. Holding a
    // points table marks it as a shape. A null counts as a slot only when the total is one more
    // than a full call without a slot, 4 or 6.
    const bool slot = (firstTable && firstTable->getByString(machine, "points").isTable()) ||
                      (first.isNull() && (count == 5 || count == 7));
    const int at = slot ? 1 : 0;
    gmTableObject* from = a_thread->paramTable(at);
    gmTableObject* to = a_thread->paramTable(at + 1);
    const bool pointForm = from && to;
    // Two points, z and thickness make 4 arguments, four coordinates with z and thickness make 6,
    // and a slot adds one.
    if (count != (pointForm ? 4 : 6) + (slot ? 1 : 0)) return GM_EXCEPTION;
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
    int next = at;
    auto member = [&](gmTableObject* a_point, const char* a_name) {
        const gmVariable value = a_point->getByString(machine, a_name);
        return value.isNumber() ? value.getFloatOrInt() : 0.0f;
    };
    // Coordinates are copied out before the shape is touched, so an endpoint may itself be a point
    // of the shape being refilled.
    if (pointForm) {
        x1 = member(from, "x");
        y1 = member(from, "y");
        x2 = member(to, "x");
        y2 = member(to, "y");
        next += 2;
    } else {
        x1 = numberOr(a_thread, at, 0.0f);
        y1 = numberOr(a_thread, at + 1, 0.0f);
        x2 = numberOr(a_thread, at + 2, 0.0f);
        y2 = numberOr(a_thread, at + 3, 0.0f);
        next += 4;
    }
    const float z = numberOr(a_thread, next, 0.0f), thickness = numberOr(a_thread, next + 1, 0.0f);
    gmCollectionGuard hold(machine);
    gmTableObject* shape = slot ? firstTable : nullptr;
    if (!shape) shape = newDynamicShape(machine, kTriangleFan);
    a_thread->pushTable(shape);
    float dx = x2 - x1, dy = y2 - y1;
    // Coinciding ends have no direction, and the length would be zero in the divisions below. Any
    // direction will do: the corners then coincide in pairs and the quad has no area.
    if (dx == 0.0f && dy == 0.0f) dx = dy = 1.0f;
    const float length = std::sqrt(dx * dx + dy * dy);
    // The line's direction turned by a quarter turn, scaled to half the thickness. From (0, 0) to
    // (4, 0) with thickness 2 the offset is (0, 1), so the corners are (0, -1), (0, 1), (4, 1) and
    // (4, -1).
    const float nx = -dy / length * thickness * 0.5f, ny = dx / length * thickness * 0.5f;
    const float corners[4][2] = {
        {x1 - nx, y1 - ny}, {x1 + nx, y1 + ny}, {x2 + nx, y2 + ny}, {x2 - nx, y2 - ny}};
    setPathPoints(machine, shape, corners, z);
    return GM_OK;
}

}  // namespace

// Raises the size and puts the sign back, because pow of a negative base with a fractional
// exponent is not a number: -0.25 with power 0.5 gives -0.5. Power 0 gives 1 or -1, even for a
// zero input.
float signedPower(float a_c, float a_p) {
    return std::copysign(std::pow(std::fabs(a_c), a_p), a_c);
}

gmTableObject* makeEllipsePath(gmMachine* a_machine, float a_cx, float a_cy, float a_width, float a_height,
                               float a_power, int a_count, bool a_filled, float a_z) {
    const float power = a_power <= 0.0f ? 1.0f : a_power;
    // Counts below 8 become 32, not 8.
    const int n = a_count >= 8 ? a_count : 32;
    gmTableObject* shape = newShape(a_machine, a_filled ? kTriangleFan : kLineLoop);
    gmTableObject* points = shape->getByString(a_machine, "points").getTableObject();
    int at = 0;
    if (a_filled) points->set(a_machine, at++, gmVariable(newPoint(a_machine, a_cx, a_cy, a_z)));
    gmTableObject* firstRingPoint = nullptr;
    for (int i = 0; i < n; ++i) {
        const float angle = static_cast<float>(i) * kTwoPi / static_cast<float>(n);
        gmTableObject* point = newPoint(a_machine, a_cx + (a_width / 2) * signedPower(std::cos(angle), power),
                                        a_cy + (a_height / 2) * signedPower(std::sin(angle), power), a_z);
        if (!firstRingPoint) firstRingPoint = point;
        points->set(a_machine, at++, gmVariable(point));
    }
    // Stores the first ring point's own table again, not a copy, so moving that point moves both
    // ends and the ring stays closed. A filled path with n 32 has the centre at 0, the ring at 1
    // to 32 and the shared point at 33.
    points->set(a_machine, at, gmVariable(firstRingPoint));
    return shape;
}

gmNativeFunction shapeHelperNative(GraphicsNative a_which) {
    switch (a_which) {
        case GraphicsNative::drawFilledRoundedRectCentered:
            return drawFilledRoundedRectCentered;
        case GraphicsNative::drawFilledHalfRoundedRectCentered:
            return drawFilledHalfRoundedRectCentered;
        case GraphicsNative::drawRoundedRectCentered:
            return drawRoundedRectCentered;
        case GraphicsNative::drawFilledPolygon:
            return drawFilledPolygon;
        case GraphicsNative::drawFilledCircle:
            return drawFilledCircle;
        case GraphicsNative::drawFilledDonut:
            return drawFilledDonut;
        default:
            // Names that are not shape helpers are passed on, so the result for them is whatever
            // the matrix lookup returns.
            return matrix4ApiNative(a_which);
    }
}

gmNativeFunction videoHelperNativeOf(VideoHelper a_helper) {
    switch (a_helper) {
        case VideoHelper::drawThickLine2D:
            return drawThickLine2D;
        case VideoHelper::drawFilledRect:
            return drawFilledRect;
        case VideoHelper::drawRect:
            return drawRect;
        case VideoHelper::drawFilledRectCentered:
            return drawFilledRectCentered;
        case VideoHelper::drawCircle:
            return drawCircle;
    }
    // Reached only by a value outside the listed enumerators. Without a default case, a compiler
    // can warn when a new one is left out.
    return nullptr;
}
