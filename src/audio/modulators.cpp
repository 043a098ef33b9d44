/*
 * Builds the script tables that turn elapsed time into a control value: envelopes through timed
 * points, repeating waves, and one-shot pulses that rise, hold and fall. A constructor native
 * allocates a table, binds its methods with bindMethods and pushes it to the script. The script
 * then calls update with an elapsed amount, which moves the position stored in the table, and
 * reads the result with getValue. Methods reach their state through thisTable, so two tables never
 * share a position. Envelope edits, setTime and update all end in evaluateEnvelope, where an
 * envelope's value is worked out.
 */
#include "audio/modulators.h"

#include <algorithm>
#include <cmath>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// ---- Lenient fields and arguments.

float numberOr(const gmVariable& a_value, float a_default) {
    // Ints are widened to float here, so a script may store 1 or 1.0 in a field; a value that is
    // not a number gives the default.
    return a_value.isNumber() ? a_value.getFloatOrInt() : a_default;
}

// The default covers a field that was never written as well as one holding a non-number, which
// lets newLfo leave nearly all of its fields unset.
float field(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default = 0.0f) {
    return numberOr(a_table->getByString(a_machine, a_name), a_default);
}

void setField(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_value) {
    a_table->setByString(a_machine, a_name, gmVariable::makeFloat(a_value));
}

// Used for flags. The native methods read them back through field as floats and compare with 0, so
// a script may also write them as floats.
void setIntField(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, int a_value) {
    a_table->setByString(a_machine, a_name, gmVariable::makeInt(a_value));
}

// The count is checked before paramVar, so an argument the script left out gives the default just
// as a non-number does.
float argument(gmThread* a_thread, int a_index, float a_default) {
    return a_index < a_thread->getNumParams() ? numberOr(a_thread->paramVar(a_index), a_default) : a_default;
}

// Null when the method was called on something other than a table. Callers must test for that
// before they touch a field.
gmTableObject* thisTable(gmThread* a_thread) {
    return a_thread->getThis()->getTableObject();
}

// One row of a method table: the name a script calls and the function that answers it.
struct Method {
    const char* name;
    gmNativeFunction native;
};

// N is deduced from the array, so a method table can gain or lose rows without a separate count to
// keep in step.
template <std::size_t N>
void bindMethods(gmMachine* a_machine, gmTableObject* a_table, const Method (&a_methods)[N]) {
    for (const Method& method : a_methods)
        registerNativeMethod(a_machine, a_table, method.name, method.native);
}

// ---- Envelopes.

struct Point {
    float t = 0.0f;
    float v = 0.0f;
};

// The points in index order; a missing or malformed point reads as (0, 0).
struct Points {
    gmTableObject* table = nullptr;
    int count = 0;
};

// A missing or replaced "pts" gives a null table with a count of 0. Callers that test the count
// therefore never pass a null table to pointAt.
Points pointsOf(gmMachine* a_machine, gmTableObject* a_envelope) {
    gmTableObject* pts = a_envelope->getByString(a_machine, "pts").getTableObject();
    return {pts, pts ? pts->count() : 0};
}

// Needs a non-null a_points.table, which a count above 0 guarantees. Points are keyed by ints from
// 0 without gaps, an order that insertPoint and envCopy keep.
Point pointAt(gmMachine* a_machine, const Points& a_points, int a_index) {
    gmTableObject* point = a_points.table->get(gmVariable::makeInt(a_index)).getTableObject();
    if (!point) return {};
    return {field(a_machine, point, "t"), field(a_machine, point, "v")};
}

// The returned table is not yet reachable from any other table, so callers hold a
// gmCollectionGuard until they have stored it.
gmTableObject* newPoint(gmMachine* a_machine, float a_t, float a_v) {
    gmTableObject* point = a_machine->allocTableObject();
    setField(a_machine, point, "t", a_t);
    setField(a_machine, point, "v", a_v);
    return point;
}

// Moves the play position by `dt` and recomputes `value`; true when the envelope is done.
bool evaluateEnvelope(gmMachine* a_machine, gmTableObject* a_envelope, float a_dt) {
    const Points points = pointsOf(a_machine, a_envelope);
    if (points.count == 0) return true;
    // insertPoint keeps the points sorted by time, so the last one carries the largest time and
    // thus the envelope's length.
    const float tMax = pointAt(a_machine, points, points.count - 1).t;
    float time = field(a_machine, a_envelope, "time") + a_dt;
    // Looping folds the time back into the envelope instead of letting it run past the end: with a
    // length of 100, time 90 and a step of 30 the new time is 20. Since the folded time is below
    // the length, update goes on reporting "not done".
    if (field(a_machine, a_envelope, "looping") != 0.0f) time = std::fmod(time, tMax);
    setField(a_machine, a_envelope, "time", time);
    // A single point has no segment to interpolate, so its value holds at every time.
    if (points.count == 1) {
        setField(a_machine, a_envelope, "value", pointAt(a_machine, points, 0).v);
    } else {
        // Searching from the last segment down finds the latest point at or before the time;
        // starting at count - 2 keeps k + 1 a valid index. Where two points share a time the later
        // one wins, which makes a jump: with (0, 0), (100, 1), (100, 5), (200, 5) the value at
        // time 100 is 5. If the time lies before the first point, no segment matches and the old
        // value stays.
        for (int k = points.count - 2; k >= 0; --k) {
            const Point a = pointAt(a_machine, points, k);
            if (!(a.t <= time)) continue;
            const Point b = pointAt(a_machine, points, k + 1);
            // The equality test avoids dividing by zero for two points at one time. The clamp
            // holds the last point's value once the time has passed it.
            const float u = a.t == b.t ? 0.0f : std::clamp((time - a.t) / (b.t - a.t), 0.0f, 1.0f);
            const float curve = field(a_machine, a_envelope, "curve", 1.0f);
            // The curve bends the progress before it is scaled: halfway from 10 to 20, curve 1
            // gives 15, while curve 2 gives 0.5 squared, 0.25, and so 12.5.
            setField(a_machine, a_envelope, "value", std::pow(u, curve) * (b.v - a.v) + a.v);
            break;
        }
    }
    // Reaching the last point's time exactly already counts as done.
    return !(time < tMax);
}

// Keeps the list sorted by time, which evaluateEnvelope depends on for both its search and the
// length. Adding (100, 1) to an empty envelope leaves two points, (0, 0) and (100, 1).
void insertPoint(gmMachine* a_machine, gmTableObject* a_envelope, float a_time, float a_value) {
    Points points = pointsOf(a_machine, a_envelope);
    if (!points.table) return;
    gmCollectionGuard hold(a_machine);
    // Every envelope that starts later than 0 starts from 0 at time 0.
    if (points.count == 0 && a_time > 0.0f) {
        points.table->set(a_machine, gmVariable::makeInt(0), gmVariable(newPoint(a_machine, 0.0f, 0.0f)));
        // The count was read before the extra point went in, so it is raised by hand for the
        // search and the shift below.
        points.count = 1;
    }
    // With <= a new point lands after existing points of the same time: adding time 50 to 0, 50,
    // 100 gives index 2. This is how a script builds a jump.
    int index = 0;
    while (index < points.count && pointAt(a_machine, points, index).t <= a_time) ++index;
    // Entries move up by one from the top down; going upwards would overwrite each entry before it
    // had been copied.
    for (int i = points.count - 1; i >= index; --i)
        points.table->set(a_machine, gmVariable::makeInt(i + 1), points.table->get(gmVariable::makeInt(i)));
    points.table->set(a_machine, gmVariable::makeInt(index),
                      gmVariable(newPoint(a_machine, a_time, a_value)));
    // A step of 0 leaves the position alone but brings "value" in line with the changed points.
    evaluateEnvelope(a_machine, a_envelope, 0.0f);
}

int envAddPoint(gmThread* a_thread) {
    if (gmTableObject* self = thisTable(a_thread))
        insertPoint(a_thread->getMachine(), self, argument(a_thread, 0, 0.0f), argument(a_thread, 1, 0.0f));
    return GM_OK;
}

// The time argument is a distance from the last point, or from 0 for an empty envelope: with the
// last point at 100, appendPoint(50, 1) adds a point at 150. insertPoint still sorts it, so a
// negative distance places it earlier.
int envAppendPoint(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const Points points = pointsOf(machine, self);
    const float last = points.count > 0 ? pointAt(machine, points, points.count - 1).t : 0.0f;
    insertPoint(machine, self, last + argument(a_thread, 0, 0.0f), argument(a_thread, 1, 0.0f));
    return GM_OK;
}

// Evaluates at once, so getValue is right without an update; a looping envelope also folds the new
// time.
int envSetTime(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    setField(a_thread->getMachine(), self, "time", argument(a_thread, 0, 0.0f));
    evaluateEnvelope(a_thread->getMachine(), self, 0.0f);
    return GM_OK;
}

// Pushes 1 once the end is reached. An envelope without points, or a call without a table, also
// counts as done, so a script waiting for the end does not wait forever.
int envUpdate(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    const bool done = !self || evaluateEnvelope(a_thread->getMachine(), self, argument(a_thread, 0, 0.0f));
    a_thread->pushInt(done ? 1 : 0);
    return GM_OK;
}

// Only the time goes back to 0; "value" keeps its last result until the next evaluation.
int envReset(gmThread* a_thread) {
    if (gmTableObject* self = thisTable(a_thread)) setField(a_thread->getMachine(), self, "time", 0.0f);
    return GM_OK;
}

// Swaps in a fresh list instead of emptying the old one. Time, value, curve and looping stay as
// they were.
int envClear(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    self->setByString(machine, "pts", gmVariable(machine->allocTableObject()));
    return GM_OK;
}

int envGetCurrentTime(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    a_thread->pushFloat(self ? field(a_thread->getMachine(), self, "time") : 0.0f);
    return GM_OK;
}

int envGetMaxTime(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    const Points points = pointsOf(a_thread->getMachine(), self);
    a_thread->pushFloat(points.count > 0 ? pointAt(a_thread->getMachine(), points, points.count - 1).t
                                         : 0.0f);
    return GM_OK;
}

int envGetNumPoints(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    a_thread->pushInt(pointsOf(a_thread->getMachine(), self).count);
    return GM_OK;
}

int envGetPointTime(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    const Points points = pointsOf(a_thread->getMachine(), self);
    // The index is truncated and compared as a float before the cast, because casting a float
    // outside the int range is undefined. 2.9 reads point 2, and a missing argument becomes -1,
    // which is outside and pushes -1.
    const float index = std::trunc(argument(a_thread, 0, -1.0f));
    const bool inside = index >= 0.0f && index < static_cast<float>(points.count);
    a_thread->pushFloat(inside ? pointAt(a_thread->getMachine(), points, static_cast<int>(index)).t : -1.0f);
    return GM_OK;
}

int envCopy(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    gmTableObject* source = a_thread->getNumParams() > 0 ? a_thread->paramVar(0).getTableObject() : nullptr;
    // Copying an envelope onto itself must stop here: "pts" is replaced by an empty table below
    // before the source's points are read, so the points would be lost.
    if (!self || !source || source == self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    for (const char* name : {"time", "value", "curve", "looping"})
        self->setByString(machine, name, source->getByString(machine, name));
    gmTableObject* pts = machine->allocTableObject();
    self->setByString(machine, "pts", gmVariable(pts));
    const Points from = pointsOf(machine, source);
    // Each point gets a table of its own. Sharing the source's tables would let an edit to one
    // envelope's point change the other.
    for (int i = 0; i < from.count; ++i) {
        const Point point = pointAt(machine, from, i);
        pts->set(machine, gmVariable::makeInt(i), gmVariable(newPoint(machine, point.t, point.v)));
    }
    return GM_OK;
}

int envSetCurve(gmThread* a_thread) {
    if (gmTableObject* self = thisTable(a_thread))
        setField(a_thread->getMachine(), self, "curve", argument(a_thread, 0, 1.0f));
    return GM_OK;
}

// Any value the script treats as true turns looping on; no argument turns it off. The time is not
// folded until the next evaluation.
int envSetIsLooping(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    const bool on = a_thread->getNumParams() > 0 && scriptValueIsTrue(a_thread->paramVar(0));
    setIntField(a_thread->getMachine(), self, "looping", on ? 1 : 0);
    return GM_OK;
}

int envIsLooping(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    a_thread->pushInt(field(a_thread->getMachine(), self, "looping") != 0.0f ? 1 : 0);
    return GM_OK;
}

// Shared with pulse percussion.
int envGetValue(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    a_thread->pushFloat(self ? field(a_thread->getMachine(), self, "value") : 0.0f);
    return GM_OK;
}

// Judges by the stored time without moving it, using the same end condition as update.
int envIsDone(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const Points points = pointsOf(machine, self);
    const bool done =
        points.count == 0 || field(machine, self, "time") >= pointAt(machine, points, points.count - 1).t;
    a_thread->pushInt(done ? 1 : 0);
    return GM_OK;
}

constexpr Method kEnvelopeMethods[] = {
    {"addPoint", envAddPoint},
    {"appendPoint", envAppendPoint},
    {"setTime", envSetTime},
    {"update", envUpdate},
    {"reset", envReset},
    {"clear", envClear},
    {"getCurrentTime", envGetCurrentTime},
    {"getMaxTime", envGetMaxTime},
    {"getNumPoints", envGetNumPoints},
    {"getPointTime", envGetPointTime},
    {"copy", envCopy},
    {"setCurve", envSetCurve},
    {"setIsLooping", envSetIsLooping},
    {"isLooping", envIsLooping},
    {"getValue", envGetValue},
    {"isDone", envIsDone},
};

// ---- LFOs.

enum LfoKind { kSaw = 0, kPulse = 1, kTriangle = 2 };

// A missing, non-numeric or unknown kind falls back to the triangle, so the switch in lfoUpdate
// always has a case to run.
LfoKind kindOf(gmMachine* a_machine, gmTableObject* a_lfo) {
    const gmVariable kind = a_lfo->getByString(a_machine, "_kind");
    if (!kind.isNumber()) return kTriangle;
    const float value = kind.getFloatOrInt();
    return value == 0.0f ? kSaw : value == 1.0f ? kPulse : kTriangle;
}

// Takes a position in the cycle from 0 to 1. A pulse splits it into a level and the progress
// through that half: 0.25 gives level 0 with phase 0.5, and 0.75 gives level 1 with phase 0.5. For
// the other kinds the position is the value itself, and a triangle keeps its present direction.
void setLfoPhase(gmMachine* a_machine, gmTableObject* a_lfo, float a_x) {
    if (kindOf(a_machine, a_lfo) == kPulse) {
        const bool low = a_x <= 0.5f;
        setField(a_machine, a_lfo, "_value", low ? 0.0f : 1.0f);
        setField(a_machine, a_lfo, "_phase", low ? 2.0f * a_x : 2.0f * a_x - 1.0f);
    } else {
        setField(a_machine, a_lfo, "_value", std::clamp(a_x, 0.0f, 1.0f));
    }
}

// The argument is a period, in the same unit as the argument of update. The rate is 2 / period
// because a cycle has two halves, each one unit of step long: a period of 1000 gives 0.002, so 500
// covers one half.
int lfoSetRate(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    float period = argument(a_thread, 0, 1.0f);
    if (period <= 0.0f) period = 1.0f;
    setField(a_thread->getMachine(), self, "_rate", 2.0f / period);
    return GM_OK;
}

int lfoGetRate(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) {
        a_thread->pushFloat(2000.0f);
        return GM_OK;
    }
    // The inverse of lfoSetRate: a rate of 0.002 gives back 1000. An unset rate of 0.001 gives
    // 2000, the same figure pushed above when there is no table.
    const float rate = field(a_thread->getMachine(), self, "_rate", 0.001f);
    a_thread->pushFloat(rate > 0.0f ? 2.0f / rate : 0.0f);
    return GM_OK;
}

int lfoSetRange(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    setField(a_thread->getMachine(), self, "_min", argument(a_thread, 0, 0.0f));
    setField(a_thread->getMachine(), self, "_max", argument(a_thread, 1, 1.0f));
    return GM_OK;
}

int lfoSetContour(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    setField(a_thread->getMachine(), self, "_cx", argument(a_thread, 0, 0.5f));
    setField(a_thread->getMachine(), self, "_cy", argument(a_thread, 1, 0.5f));
    return GM_OK;
}

int lfoSetPhase(gmThread* a_thread) {
    if (gmTableObject* self = thisTable(a_thread))
        setLfoPhase(a_thread->getMachine(), self, argument(a_thread, 0, 0.0f));
    return GM_OK;
}

int lfoSetRandomPhase(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    gmMachine* machine = a_thread->getMachine();
    if (!self || !machine->getHost()) return GM_OK;
    const auto draw = static_cast<float>(hostContext(machine).world().randomGlobalsGenerator());
    // Multiplying by 2^-32 turns a 32-bit draw into a fraction, so a draw of 2^31 becomes position
    // 0.5.
    setLfoPhase(machine, self, draw * 0x1p-32f);
    return GM_OK;
}

int lfoUpdate(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    // With the step held within 0 to 1, one wrap, flip or reflection per update is enough to bring
    // the state back into range. A negative elapsed amount does not move the wave at all.
    const float step =
        std::clamp(field(machine, self, "_rate", 0.001f) * argument(a_thread, 0, 0.0f), 0.0f, 1.0f);
    float value = field(machine, self, "_value");
    switch (kindOf(machine, self)) {
        case kSaw:
            // A saw has no second half, so it moves at half the step to fill the same period. From
            // 0.9 a step of 0.5 gives 1.15, which wraps to 0.15.
            value = value + step * 0.5f;
            if (value > 1.0f) value = value - 1.0f;
            break;
        case kPulse: {
            float phase = field(machine, self, "_phase") + step;
            // The excess carries into the next half so that the timing does not drift: phase 0.8
            // plus a step of 0.5 flips the level and leaves 0.3.
            if (phase > 1.0f) {
                phase = phase - 1.0f;
                value = value <= 0.0f ? 1.0f : 0.0f;
            }
            setField(machine, self, "_phase", phase);
            break;
        }
        case kTriangle: {
            const float dir = field(machine, self, "_dir", 1.0f);
            value = value + dir * step;
            // The overshoot is reflected instead of cut off: rising from 0.9 by 0.3 gives 1.2,
            // which becomes 0.8 and falling. At the bottom -0.2 likewise becomes 0.2 and rising.
            if (value > 1.0f) {
                setField(machine, self, "_dir", -dir);
                value = 2.0f - value;
            } else if (value < 0.0f) {
                setField(machine, self, "_dir", -dir);
                value = std::fabs(value);
            }
            break;
        }
    }
    setField(machine, self, "_value", value);
    return GM_OK;
}

// Shapes the stored position on reading and changes no field, so range and contour can be altered
// at any moment without disturbing the wave.
int lfoGetValue(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) {
        a_thread->pushFloat(0.0f);
        return GM_OK;
    }
    gmMachine* machine = a_thread->getMachine();
    const float v = field(machine, self, "_value");
    const float low = field(machine, self, "_min");
    const float high = field(machine, self, "_max", 1.0f);
    const float cx = field(machine, self, "_cx", 0.5f);
    const float cy = field(machine, self, "_cy", 0.5f);
    // A knee at either end has no second segment to divide by.
    if (cx == 0.0f) {
        a_thread->pushFloat(low);
    } else if (cx == 1.0f) {
        a_thread->pushFloat(high);
    } else {
        // Two straight segments run from (0, 0) through the knee (cx, cy) to (1, 1). With the knee
        // at (0.5, 0.25), 0.75 gives 0.5 * 0.75 + 0.25 = 0.625, which a range of 10 to 20 turns
        // into 16.25. The default knee at (0.5, 0.5) changes nothing.
        const float f = v < cx ? v / cx * cy : (v - cx) / (1.0f - cx) * (1.0f - cy) + cy;
        a_thread->pushFloat(low + (high - low) * f);
    }
    return GM_OK;
}

constexpr Method kLfoMethods[] = {
    {"setRate", lfoSetRate},       {"getRate", lfoGetRate},   {"setRange", lfoSetRange},
    {"setContour", lfoSetContour}, {"setPhase", lfoSetPhase}, {"setRandomPhase", lfoSetRandomPhase},
    {"update", lfoUpdate},         {"getValue", lfoGetValue},
};

// Only the kind is stored. The other fields come from the defaults at each read, so defaults
// repeated in several methods, such as the 0.001 for "_rate", must stay equal.
int newLfo(gmThread* a_thread, float a_kind) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* lfo = machine->allocTableObject();
    setField(machine, lfo, "_kind", a_kind);
    bindMethods(machine, lfo, kLfoMethods);
    a_thread->pushTable(lfo);
    return GM_OK;
}

// ---- Pulse percussion.

constexpr float kBirth = 31.0f;
// Like kBirth, it serves the constructor, setByTime and the reading of a missing field, and is in
// the unit of update's argument.
constexpr float kDecay = 361.0f;

// Sets the sustain back to 0, so a script that wants a hold must call setSustainTime after this.
int percSetByTime(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    setField(machine, self, "birth", argument(a_thread, 0, kBirth));
    setField(machine, self, "decay", argument(a_thread, 1, kDecay));
    setField(machine, self, "sustain", 0.0f);
    return GM_OK;
}

int percSetSustainTime(gmThread* a_thread) {
    if (gmTableObject* self = thisTable(a_thread))
        setField(a_thread->getMachine(), self, "sustain", argument(a_thread, 0, 0.0f));
    return GM_OK;
}

// Keeps "running" and "done" opposite to each other. Pulsing in the middle of a run starts again
// from 0, and a new or reset table is idle and already done.
void setPercState(gmMachine* a_machine, gmTableObject* a_perc, bool a_running) {
    setField(a_machine, a_perc, "elapsed", 0.0f);
    setField(a_machine, a_perc, "value", 0.0f);
    setIntField(a_machine, a_perc, "running", a_running ? 1 : 0);
    setIntField(a_machine, a_perc, "done", a_running ? 0 : 1);
}

int percPulse(gmThread* a_thread) {
    if (gmTableObject* self = thisTable(a_thread)) setPercState(a_thread->getMachine(), self, true);
    return GM_OK;
}

int percReset(gmThread* a_thread) {
    if (gmTableObject* self = thisTable(a_thread)) setPercState(a_thread->getMachine(), self, false);
    return GM_OK;
}

int percUpdate(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    // An idle pulse ignores the elapsed amount and repeats its stored value.
    if (field(machine, self, "running") == 0.0f) {
        a_thread->pushFloat(field(machine, self, "value"));
        return GM_OK;
    }
    const float e = field(machine, self, "elapsed") + argument(a_thread, 0, 0.0f);
    setField(machine, self, "elapsed", e);
    const float b = field(machine, self, "birth", kBirth);
    const float s = field(machine, self, "sustain");
    const float d = field(machine, self, "decay", kDecay);
    float value = 0.0f;
    // The total elapsed amount alone picks the stage, so a large step may skip stages. With the
    // defaults, 15.5 gives 0.5 on the rise, 31 gives the peak of 1, 211.5 gives 0.5 on the fall,
    // and 392 or more ends the pulse at 0.
    if (e < b) {
        value = b > 0.0f ? e / b : 1.0f;
    } else if (e < b + s) {
        value = 1.0f;
    } else if (e < b + s + d) {
        value = d > 0.0f ? 1.0f - (e - b - s) / d : 0.0f;
    } else {
        setIntField(machine, self, "running", 0);
        setIntField(machine, self, "done", 1);
    }
    setField(machine, self, "value", value);
    a_thread->pushFloat(value);
    return GM_OK;
}

// Pushes 1 while rising, -1 while falling, and 0 during the hold or when idle. The stage limits
// must match those in percUpdate.
int percGetDir(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    int dir = 0;
    if (field(machine, self, "running") != 0.0f) {
        const float e = field(machine, self, "elapsed");
        const float b = field(machine, self, "birth", kBirth);
        if (e < b) {
            dir = 1;
        } else if (e >= b + field(machine, self, "sustain")) {
            dir = -1;
        }
    }
    a_thread->pushInt(dir);
    return GM_OK;
}

int percIsDone(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    a_thread->pushInt(field(a_thread->getMachine(), self, "done") != 0.0f ? 1 : 0);
    return GM_OK;
}

// The envelope's getValue works here because this table too keeps its result in a field named
// "value".
constexpr Method kPercMethods[] = {
    {"setByTime", percSetByTime}, {"setByRate", percSetByTime}, {"setSustainTime", percSetSustainTime},
    {"pulse", percPulse},         {"reset", percReset},         {"update", percUpdate},
    {"getValue", envGetValue},    {"getDir", percGetDir},       {"isDone", percIsDone},
};

}  // namespace

// The guard covers both tables until the envelope is pushed. With no points yet, the new envelope
// reports done on its first update.
int envelopeNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* envelope = machine->allocTableObject();
    envelope->setByString(machine, "pts", gmVariable(machine->allocTableObject()));
    setField(machine, envelope, "time", 0.0f);
    setField(machine, envelope, "value", 0.0f);
    setField(machine, envelope, "curve", 1.0f);
    setIntField(machine, envelope, "looping", 0);
    bindMethods(machine, envelope, kEnvelopeMethods);
    a_thread->pushTable(envelope);
    return GM_OK;
}

int sawLfoNative(gmThread* a_thread) {
    return newLfo(a_thread, kSaw);
}

int pulseLfoNative(gmThread* a_thread) {
    return newLfo(a_thread, kPulse);
}

int triangleLfoNative(gmThread* a_thread) {
    return newLfo(a_thread, kTriangle);
}

// Starts idle: update gives 0 until the script calls pulse.
int pulsePercNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* perc = machine->allocTableObject();
    setField(machine, perc, "birth", kBirth);
    setField(machine, perc, "sustain", 0.0f);
    setField(machine, perc, "decay", kDecay);
    setPercState(machine, perc, false);
    bindMethods(machine, perc, kPercMethods);
    a_thread->pushTable(perc);
    return GM_OK;
}
