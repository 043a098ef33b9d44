// MATH_* and MATHUTIL_*: single precision throughout, each formula in the order it is defined, so
// results are the same bits on every build (the build contracts nothing).
#include <cmath>

#include "script/host_params.h"
#include "script/table.h"
#include "world/random.h"
#include "world/vectors.h"
#include "world/world_natives.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// The default stands in for a missing parameter and also for one that is not a number, so callers
// of this helper raise no script error for a bad argument. Ints become floats and lose exactness
// beyond 16777216.
float number(gmThread* a_thread, int a_index, float a_default = 0.0f) {
    if (a_index >= a_thread->getNumParams()) return a_default;
    const gmVariable& value = a_thread->param(a_index);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

float member(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    const gmVariable value = a_table->getByString(a_machine, a_name);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

struct Point {
    float x, y;
};

// The default is passed by value and overwritten in place, so whatever readListPoint leaves
// unwritten keeps its default.
Point point(gmThread* a_thread, int a_index, Point a_default) {
    readListPoint(a_thread, a_index, &a_default.x, &a_default.y);
    return a_default;
}

int pushVector(gmThread* a_thread, float a_x, float a_y) {
    a_thread->push(newScriptVector(a_thread->getMachine(), a_x, a_y));
    return GM_OK;
}

int pushFloat(gmThread* a_thread, float a_value) {
    a_thread->pushFloat(a_value);
    return GM_OK;
}

// Goes through guardedTruncate instead of a plain cast, because casting NaN or a float outside
// int's range is undefined in C++.
int pushTruncated(gmThread* a_thread, float a_value) {
    a_thread->pushInt(guardedTruncate(a_value));
    return GM_OK;
}

// Lets one native serve several script functions: the number bound to the function object picks
// the variant. With no function object it is 0, which means a plain copy in mathUnary and an
// unbounded line in lineFoot.
std::intptr_t userData(gmThread* a_thread) {
    const gmFunctionObject* function = a_thread->getFunctionObject();
    return function ? reinterpret_cast<std::intptr_t>(function->getUserData()) : 0;
}

// On a tie or a NaN the comparison is false and the first argument is returned: (1, NaN) gives 1,
// but (NaN, 1) gives NaN. maxOf behaves the same way.
float minOf(gmThread* t) {
    const float a = number(t, 0), b = number(t, 1);
    return b < a ? b : a;
}
float maxOf(gmThread* t) {
    const float a = number(t, 0), b = number(t, 1);
    return b > a ? b : a;
}

int mathReal(gmThread* t) { return pushFloat(t, number(t, 0)); }
int mathInt(gmThread* t) { return pushTruncated(t, number(t, 0)); }
// Arguments outside a function's domain raise no script error: the root of -1 pushes NaN and the
// logarithm of 0 pushes minus infinity.
int mathUnary(gmThread* t) {
    const float x = number(t, 0);
    switch (userData(t)) {
        case 1: return pushFloat(t, std::fabs(x));
        case 2: return pushFloat(t, std::floor(x));
        case 3: return pushFloat(t, std::sqrt(x));
        case 4: return pushFloat(t, std::sin(x));
        case 5: return pushFloat(t, std::cos(x));
        case 6: return pushFloat(t, std::asin(x));
        case 7: return pushFloat(t, std::acos(x));
        case 8: return pushFloat(t, std::log(x));
        default: return pushFloat(t, x);
    }
}
int mathMin(gmThread* t) { return pushFloat(t, minOf(t)); }
int mathMax(gmThread* t) { return pushFloat(t, maxOf(t)); }
// Compares as floats and truncates only the winner, so 2.9 and 2.5 give 2.
int mathMinI(gmThread* t) { return pushTruncated(t, minOf(t)); }
int mathMaxI(gmThread* t) { return pushTruncated(t, maxOf(t)); }
int mathPow(gmThread* t) { return pushFloat(t, std::pow(number(t, 0), number(t, 1, 1.0f))); }
// NaN fails both tests and gives 0.
int mathSign(gmThread* t) {
    const float x = number(t, 0);
    t->pushInt(x < 0.0f ? -1 : x > 0.0f ? 1 : 0);
    return GM_OK;
}
// A zero divisor gives 0 where fmod would give NaN. Otherwise the sign follows the first argument:
// -7 and 3 give -1.
int mathMod(gmThread* t) {
    const float a = number(t, 0), b = number(t, 1);
    return pushFloat(t, b == 0.0f ? 0.0f : std::fmod(a, b));
}
int mathAtan2(gmThread* t) { return pushFloat(t, std::atan2(number(t, 0), number(t, 1))); }

// A negative base with a fractional exponent would make pow return NaN, so the power is taken of
// the magnitude and the sign put back: -0.5 to the power 2 gives -0.25. The exponent is the
// script's second parameter.
int signedPower(gmThread* t, float a_base) {
    return pushFloat(t, std::copysign(std::pow(std::fabs(a_base), number(t, 1, 1.0f)), a_base));
}
int mathSinPow(gmThread* t) {
    if (!gmExpectParams(t, 2)) return GM_EXCEPTION;
    return signedPower(t, std::sin(number(t, 0)));
}
int mathCosPow(gmThread* t) {
    if (!gmExpectParams(t, 2)) return GM_EXCEPTION;
    return signedPower(t, std::cos(number(t, 0)));
}

int degToRad(gmThread* t) { return pushFloat(t, number(t, 0) * 0.017453292f); }
// remainder takes off the nearest whole number of turns, leaving -pi to pi, and fabs makes that
// the shorter way round. From 0.5 to 6.0 the difference of 5.5 becomes about -0.783, so the result
// is 0.783.
int angleDistance(gmThread* t) {
    return pushFloat(t, std::fabs(std::remainder(number(t, 1) - number(t, 0), kTwoPi)));
}
int angleDistancePositive(gmThread* t) {
    // fmod keeps the sign of the difference, so a negative rest needs one more turn: from 6.0 to
    // 0.5, -5.5 becomes about 0.783. A tiny negative rest can round up to the full kTwoPi.
    float d = std::fmod(number(t, 1) - number(t, 0), kTwoPi);
    if (d < 0.0f) d += kTwoPi;
    return pushFloat(t, d);
}
int angleDistanceNegative(gmThread* t) {
    // The operands are swapped, so this is the size of the turn the other way, also given as a
    // number that is not negative.
    float d = std::fmod(number(t, 0) - number(t, 1), kTwoPi);
    if (d < 0.0f) d += kTwoPi;
    return pushFloat(t, d);
}
int signedAngleDistance(gmThread* t) {
    // The rest lies within one turn either side of zero, so a single correction brings it into -pi
    // to pi: from 0 to 5 gives about -1.283. Exactly half a turn keeps its sign.
    float d = std::fmod(number(t, 1) - number(t, 0), kTwoPi);
    if (d > kPi) d -= kTwoPi;
    if (d < -kPi) d += kTwoPi;
    return pushFloat(t, d);
}
// A missing table counts as the vector (1, 0) and gives 0. In a table that is there, each absent
// member takes its own default, so one with only y is read with x = 1.
int angleRad(gmThread* t) {
    gmTableObject* v = t->getNumParams() > 0 ? t->param(0).getTableObject() : nullptr;
    if (!v) return pushFloat(t, std::atan2(0.0f, 1.0f));
    gmMachine* machine = t->getMachine();
    return pushFloat(t, std::atan2(member(machine, v, "y", 0.0f), member(machine, v, "x", 1.0f)));
}
int angleRad360(gmThread* t) {
    const Point p = point(t, 0, {1.0f, 0.0f});
    float a = std::atan2(p.y, p.x);
    // Half a turn is added twice, rounding each time, which can differ in the last bit from adding
    // kTwoPi once. For (0, -1), -1.5707964 goes to 1.5707964 and then to 4.712389.
    if (a < 0.0f) {
        a += kPi;
        a += kPi;
    }
    return pushFloat(t, a);
}
int radiansBetween(gmThread* t) {
    const Point p = point(t, 0, {1.0f, 0.0f});
    const Point q = point(t, 1, {1.0f, 0.0f});
    const float lp = std::hypot(p.x, p.y), lq = std::hypot(q.x, q.y);
    // A vector with almost no length has no direction; returning 0 also keeps the division below
    // away from zero.
    if (lp < 1e-6f || lq < 1e-6f) return pushFloat(t, 0.0f);
    float c = (q.y * p.y + q.x * p.x) / (lq * lp);
    // Rounding can carry the cosine of parallel vectors just past 1, where acos would return NaN.
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    return pushFloat(t, std::acos(c));
}
int rotate(gmThread* t) {
    float x = 0.0f, y = 0.0f;
    if (gmTableObject* v = t->getNumParams() > 0 ? t->param(0).getTableObject() : nullptr) {
        x = member(t->getMachine(), v, "x", 0.0f);
        y = member(t->getMachine(), v, "y", 0.0f);
    }
    const float angle = number(t, 1);
    const float c = std::cos(angle), s = std::sin(angle);
    // A positive angle turns x towards y: (1, 0) by a quarter turn gives about (0, 1).
    return pushVector(t, c * x - s * y, c * y + s * x);
}

// The closest point of the line (or, with user data 1, the segment) through O with direction D to P.
struct LineFoot {
    Point o, d;
    // Position along D as a fraction of D, not a length: 0 is O and 1 is O + D.
    float t;
};
// Projects P - O onto D. With O (0, 0), D (4, 0) and P (6, 3), t is 24 / 16 = 1.5 and the foot is
// (6, 0); as a segment t stops at 1 and the foot is (4, 0). D is a direction, so for a segment
// from A to B the script passes B - A.
LineFoot lineFoot(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    const Point o = point(a_thread, 0, {0.0f, 0.0f});
    const Point d = count >= 2 ? point(a_thread, 1, {1.0f, 0.0f}) : Point{1.0f, 0.0f};
    const Point p = count >= 3 ? point(a_thread, 2, {0.0f, 0.0f}) : Point{0.0f, 0.0f};
    const float denominator = d.x * d.x + d.y * d.y;
    // A zero direction leaves only the point O, so t is 0 instead of 0 / 0.
    float t = denominator == 0.0f ? 0.0f : ((p.y - o.y) * d.y + (p.x - o.x) * d.x) / denominator;
    if (userData(a_thread) == 1) {
        if (t > 1.0f) t = 1.0f;
        if (t < 0.0f) t = 0.0f;
    }
    return {o, d, t};
}
int closestPoint(gmThread* t) {
    const LineFoot foot = lineFoot(t);
    return pushVector(t, foot.o.x + foot.t * foot.d.x, foot.o.y + foot.t * foot.d.y);
}
// Needs all three parameters, whereas closestPoint fills missing ones with defaults. For the
// example at lineFoot the line gives 3 and the segment about 3.606.
int closestDistance(gmThread* t) {
    if (t->getNumParams() < 3) return GM_EXCEPTION;
    const LineFoot foot = lineFoot(t);
    const Point p = point(t, 2, {0.0f, 0.0f});
    return pushFloat(t, std::hypot(foot.o.x + foot.t * foot.d.x - p.x, foot.o.y + foot.t * foot.d.y - p.y));
}

// Parameters are centre, radius, centre, radius and the table that receives p1 and p2. Too few
// parameters or a missing table ends the call with nothing pushed, unlike the 0 pushed for circles
// that do not meet.
int circleCircle(gmThread* t) {
    if (t->getNumParams() < 5) return GM_OK;
    gmTableObject* c1 = t->param(0).getTableObject();
    gmTableObject* c2 = t->param(2).getTableObject();
    gmTableObject* out = t->param(4).getTableObject();
    if (!c1 || !c2 || !out) return GM_OK;
    gmMachine* machine = t->getMachine();
    const float x1 = member(machine, c1, "x", 0.0f), y1 = member(machine, c1, "y", 0.0f);
    const float x2 = member(machine, c2, "x", 0.0f), y2 = member(machine, c2, "y", 0.0f);
    const float r1 = number(t, 1), r2 = number(t, 3);
    const float dx = x2 - x1, dy = y2 - y1;
    const float d = std::hypot(dx, dy);
    // Rejects centres that nearly coincide, circles too far apart and one lying inside the other;
    // touching circles pass. Written as a negated whole so that a NaN distance is rejected too.
    if (!(d > 1e-6f && d <= r1 + r2 && d >= std::fabs(r1 - r2))) {
        t->pushInt(0);
        return GM_OK;
    }
    // a is the distance from the first centre to the line through both crossings, h half the
    // distance between them. With centres (0, 0) and (6, 0) and both radii 5, a is 36 / 12 = 3 and
    // h is 4, so p1 is (3, 4) and p2 is (3, -4).
    const float a = (r1 * r1 - r2 * r2 + d * d) / (2.0f * d);
    // Where the circles only touch, rounding can leave a tiny negative number, whose root would be
    // NaN. With h at 0 both points coincide.
    const float h = std::sqrt(std::max(r1 * r1 - a * a, 0.0f));
    const float mx = a * dx / d + x1, my = a * dy / d + y1;
    const float hx = h / d * dy, hy = h / d * dx;
    // The table is written only when the circles meet; after a result of 0 it still holds whatever
    // it held before.
    out->setByString(machine, "p1", newScriptVector(machine, mx - hx, my + hy));
    out->setByString(machine, "p2", newScriptVector(machine, mx + hx, my - hy));
    t->pushInt(1);
    return GM_OK;
}

// Strict where most natives here fall back on defaults: a missing point or a coordinate that is
// not a number raises an exception. The caller's count sets both the entries read, from index 0,
// and the divisor, so it must be at least 1.
int centroid(gmThread* t) {
    if (!gmExpectParams(t, 2) || !gmExpectTable(t, 0) || !gmExpectInt(t, 1)) return GM_EXCEPTION;
    gmMachine* machine = t->getMachine();
    gmTableObject* points = t->param(0).getTableObject();
    const int count = t->param(1).getInt();
    float sumX = 0.0f, sumY = 0.0f;
    for (int i = 0; i < count; ++i) {
        gmTableObject* p = points->get(i).getTableObject();
        if (!p) return GM_EXCEPTION;
        const gmVariable x = p->getByString(machine, "x"), y = p->getByString(machine, "y");
        if (!x.isNumber() || !y.isNumber()) return GM_EXCEPTION;
        sumX += x.getFloatOrInt();
        sumY += y.getFloatOrInt();
    }
    return pushVector(t, sumX / static_cast<float>(count), sumY / static_cast<float>(count));
}

// The upper limit is applied last and wins if the limits cross: 5 with limits 10 and 3 gives 3. A
// missing limit counts as 0.
int getInRange(gmThread* t) {
    const float v = number(t, 0), lo = number(t, 1), hi = number(t, 2);
    const float m = lo > v ? lo : v;
    return pushFloat(t, hi < m ? hi : m);
}
// Differs from getInRange in two ways: a missing limit defaults to the value itself and so does
// not clamp, and crossed limits give the lower one, so 5 with limits 10 and 3 gives 10. Truncation
// comes after the clamp.
int getInRangeI(gmThread* t) {
    const float v = number(t, 0);
    const float lo = number(t, 1, v), hi = number(t, 2, v);
    if (hi < v) return pushTruncated(t, hi > lo ? hi : lo);
    return pushTruncated(t, v > lo ? v : lo);
}
// Gives a fraction that is not clamped: in 10 to 20, 15 gives 0.5 and 25 gives 1.5. Limits in
// descending order also work; nearly equal ones give 0 to avoid dividing by zero.
int percentageInRange(gmThread* t) {
    const float v = number(t, 0), lo = number(t, 1), hi = number(t, 2, 1.0f);
    if (std::fabs(hi - lo) < 1e-8f) return pushFloat(t, 0.0f);
    return pushFloat(t, (v - lo) / (hi - lo));
}
// NaN passes unchanged.
float clampUnit(float a_value) { return a_value < 0.0f ? 0.0f : a_value > 1.0f ? 1.0f : a_value; }
int trianglePercentage(gmThread* t) {
    const float x = clampUnit(number(t, 0)), peak = clampUnit(number(t, 1, 0.5f));
    // Has to come first: with equality out of the way, the rise divides by a peak above 0 and the
    // fall by 1 - peak above 0, even for a peak at either end. With the peak at 0.25, 0.625 gives
    // 0.375 / 0.75 = 0.5.
    if (x == peak) return pushFloat(t, 1.0f);
    if (x < peak) return pushFloat(t, x / peak);
    return pushFloat(t, (1.0f - x) / (1.0f - peak));
}
float decay(gmThread* t) {
    const float exponent = -number(t, 0) * number(t, 1);
    // The floor of -40 keeps the result a tiny positive number, about 4e-18, rather than letting
    // it reach 0. There is no upper limit, so a negative product makes it grow.
    return std::exp(exponent < -40.0f ? -40.0f : exponent);
}
int exponentialDecay(gmThread* t) { return pushFloat(t, decay(t)); }
int exponentialDecayReversed(gmThread* t) { return pushFloat(t, 1.0f - decay(t)); }
// Takes milliseconds and keeps the fraction: 90000 gives about 1.5. getSeconds turns just that
// fraction into seconds, here about 30.
float minutes(gmThread* t) { return number(t, 0) * 0.001f * 0.016666668f; }
int getMinutes(gmThread* t) { return pushFloat(t, minutes(t)); }
int getSeconds(gmThread* t) {
    const float m = minutes(t);
    return pushFloat(t, (m - std::trunc(m)) * 60.0f);
}

}  // namespace

// Null means the id is not a maths native. Those that read user data also need it set on the
// function object they are bound to, since the pointer returned here does not carry it.
gmNativeFunction mathsNative(EntityNative a_which) {
    using EN = EntityNative;
    switch (a_which) {
        case EN::mathReal: return mathReal;
        case EN::mathInt: return mathInt;
        case EN::mathUnary: return mathUnary;
        case EN::mathMin: return mathMin;
        case EN::mathMax: return mathMax;
        case EN::mathPow: return mathPow;
        case EN::mathSign: return mathSign;
        case EN::mathMinI: return mathMinI;
        case EN::mathMaxI: return mathMaxI;
        case EN::mathMod: return mathMod;
        case EN::mathAtan2: return mathAtan2;
        case EN::mathSinPow: return mathSinPow;
        case EN::mathCosPow: return mathCosPow;
        case EN::mathutilGetInRangeI: return getInRangeI;
        case EN::mathutilGetInRange: return getInRange;
        case EN::mathutilAngleDistancePositive: return angleDistancePositive;
        case EN::mathutilAngleDistanceNegative: return angleDistanceNegative;
        case EN::mathutilAngleDistance: return angleDistance;
        case EN::mathutilSignedAngleDistance: return signedAngleDistance;
        case EN::mathutilExponentialDecay: return exponentialDecay;
        case EN::mathutilExponentialDecayReversed: return exponentialDecayReversed;
        case EN::mathutilPercentageInRange: return percentageInRange;
        case EN::mathutilTrianglePercentage: return trianglePercentage;
        case EN::mathutilAngleRad: return angleRad;
        case EN::mathutilAngleRad360: return angleRad360;
        case EN::mathutilMinutes: return getMinutes;
        case EN::mathutilSeconds: return getSeconds;
        case EN::mathutilCentroid: return centroid;
        case EN::mathutilDegToRad: return degToRad;
        case EN::mathutilClosestPoint: return closestPoint;
        case EN::mathutilClosestDistance: return closestDistance;
        case EN::mathutilRadiansBetween: return radiansBetween;
        case EN::mathutilRotate: return rotate;
        case EN::mathutilCircleCircle: return circleCircle;
        default: return nullptr;
    }
}
