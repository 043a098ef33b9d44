// ALARM: an interval timer in a plain script table, so every method reads its members afresh and
// scripts may change them directly. Single precision throughout.
#include <cmath>
#include <random>

#include "app/host_context.h"
#include "script/host_params.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "world/random.h"
#include "world/world_natives.h"

namespace {

// A missing or non-number member counts as 0, so a script that removes one does not cause an
// error.
float readNumber(const gmVariable& a_value) { return a_value.isNumber() ? a_value.getFloatOrInt() : 0.0f; }

// Script truth of a flag argument: null, 0 and 0.0 are false, everything else (a NaN too) true.
bool flagValue(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return !a_value.isNull();
}

// A short-lived view of the script's table, made anew in each call, that keeps no values of its
// own. Without a table the reads give 0 or false and the writes do nothing.
struct Alarm {
    gmMachine* machine;
    gmTableObject* table;  // null when this is not a table

    float get(const char* a_name) const { return table ? readNumber(table->getByString(machine, a_name)) : 0.0f; }
    void set(const char* a_name, float a_value) const {
        if (table) table->setByString(machine, a_name, gmVariable::makeFloat(a_value));
    }
    float interval() const { return get("_interval"); }
    // A non-zero number (a NaN is one).
    bool enabled() const {
        // A string or table in _enabled counts as disabled, although flagValue alone would call it
        // true.
        const gmVariable flag = table ? table->getByString(machine, "_enabled") : gmVariable();
        return flag.isNumber() && flagValue(flag);
    }
    float elapsed() const { return get("_elapsed"); }
};

Alarm alarmOf(gmThread* a_thread) { return {a_thread->getMachine(), a_thread->getThis()->getTableObject()}; }

int setInterval(gmThread* t) {
    if (!gmExpectParams(t, 1)) return GM_EXCEPTION;
    // _elapsed stays as it was, so a shorter interval can set the alarm off at once: 80 elapsed is
    // quiet under 100 but alarming under 50.
    alarmOf(t).set("_interval", readNumber(t->param(0)));
    return GM_OK;
}
int setIntervalAndHardReset(gmThread* t) {
    // setInterval also checks the argument count, so a wrong call leaves both members unchanged.
    if (setInterval(t) != GM_OK) return GM_EXCEPTION;
    alarmOf(t).set("_elapsed", 0.0f);
    return GM_OK;
}
// Starts the next period but keeps the time that ran over: 250 elapsed with an interval of 100
// leaves 50, so a late frame does not delay later alarms.
int reset(gmThread* t) {
    const Alarm alarm = alarmOf(t);
    const float interval = alarm.interval();
    // Without an interval there is no period to carry the overshoot into.
    const float carried = interval == 0.0f ? 0.0f : std::fmod(alarm.elapsed(), interval);
    // fmod keeps the sign of the elapsed time, so a negative remainder is raised to 0. With 0.0f
    // as the first argument, max also turns a NaN into 0.
    alarm.set("_elapsed", std::max(0.0f, carried));
    return GM_OK;
}
int hardReset(gmThread* t) {
    alarmOf(t).set("_elapsed", 0.0f);
    return GM_OK;
}
int phaseReset(gmThread* t) {
    if (!gmExpectParams(t, 1)) return GM_EXCEPTION;
    float fraction = readNumber(t->param(0));
    // Held to 0 ... 1, so the phase stays within one period; 0.25 of an interval of 200 sets 50.
    fraction = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    const Alarm alarm = alarmOf(t);
    alarm.set("_elapsed", alarm.interval() * fraction);
    return GM_OK;
}
int randomReset(gmThread* t) {
    const Alarm alarm = alarmOf(t);
    // The draw comes from the world's own generator and is made even when the interval is 0.
    const float u = unitDraw(hostContext(t->getMachine()).world().randomGlobalsGenerator);
    alarm.set("_elapsed", u * alarm.interval());
    return GM_OK;
}
// Adds the passed time and returns 1 once the interval is reached. It does not start over by
// itself: with an interval of 100, 90 plus 16 gives 106 and 1, and further calls keep adding until
// a reset.
int update(gmThread* t) {
    if (!gmExpectParams(t, 1)) return GM_EXCEPTION;
    const Alarm alarm = alarmOf(t);
    const bool enabled = alarm.enabled();
    const float elapsed = alarm.elapsed();
    // A disabled alarm gains no time, so it goes on from the same point when it is enabled again.
    if (!enabled) {
        t->pushInt(0);
        return GM_OK;
    }
    const float sum = readNumber(t->param(0)) + elapsed;
    alarm.set("_elapsed", sum);
    // The negated comparison makes an exact match count as alarming, and a NaN too.
    t->pushInt(!(sum < alarm.interval()) ? 1 : 0);
    return GM_OK;
}
int getInterval(gmThread* t) {
    t->pushFloat(alarmOf(t).interval());
    return GM_OK;
}
int isAlarming(gmThread* t) {
    const Alarm alarm = alarmOf(t);
    // Looks only at the times, so a disabled alarm that has run out still reports 1 here while
    // update reports 0.
    t->pushInt(!(alarm.elapsed() < alarm.interval()) ? 1 : 0);
    return GM_OK;
}
int getTimeTillAlarm(gmThread* t) {
    const Alarm alarm = alarmOf(t);
    // Goes negative once the alarm is overdue, by the amount it has run over.
    t->pushFloat(alarm.interval() - alarm.elapsed());
    return GM_OK;
}
int getAlarmPercentage(gmThread* t) {
    const Alarm alarm = alarmOf(t);
    const float interval = alarm.interval();
    // An interval of 0 counts as complete, which avoids dividing by it.
    if (interval == 0.0f) {
        t->pushFloat(1.0f);
        return GM_OK;
    }
    const float share = alarm.elapsed() / interval;
    // A share from 0 to 1, not a number out of 100.
    t->pushFloat(share < 0.0f ? 0.0f : share > 1.0f ? 1.0f : share);
    return GM_OK;
}
int getMSElapsed(gmThread* t) {
    t->pushFloat(alarmOf(t).elapsed());
    return GM_OK;
}
int isEnabled(gmThread* t) {
    t->pushInt(alarmOf(t).enabled() ? 1 : 0);
    return GM_OK;
}
int setIsEnabled(gmThread* t) {
    if (!gmExpectParams(t, 1)) return GM_EXCEPTION;
    const Alarm alarm = alarmOf(t);
    // Stores 0 or 1 whatever was passed, because enabled() accepts only numbers; a null argument
    // disables the alarm.
    if (alarm.table) alarm.table->setByString(alarm.machine, "_enabled", gmVariable::makeInt(flagValue(t->param(0))));
    return GM_OK;
}

int newAlarm(gmThread* t) {
    const int count = t->getNumParams();
    if (count > 2) return GM_EXCEPTION;
    gmMachine* machine = t->getMachine();
    gmTableObject* alarm = machine->allocTableObject();
    // Pushed first as the return value, which also keeps the new table reachable while its members
    // are added.
    t->pushTable(alarm);
    const float interval = count > 0 ? readNumber(t->param(0)) : 0.0f;
    alarm->setByString(machine, "_interval", gmVariable::makeFloat(interval));
    // A true second argument starts the alarm already run out: with an interval of 500 it begins
    // at 500, so the first update with a time of 0 or more returns 1.
    alarm->setByString(machine, "_elapsed",
                       gmVariable::makeFloat(count > 1 && flagValue(t->param(1)) ? interval : 0.0f));
    alarm->setByString(machine, "_enabled", gmVariable::makeInt(1));
    static constexpr struct {
        const char* name;
        gmNativeFunction native;
    } kMethods[] = {
        {"setInterval", setInterval},   {"setIntervalAndHardReset", setIntervalAndHardReset},
        {"reset", reset},               {"hardReset", hardReset},
        {"phaseReset", phaseReset},     {"randomReset", randomReset},
        {"update", update},             {"getInterval", getInterval},
        {"isAlarming", isAlarming},     {"getTimeTillAlarm", getTimeTillAlarm},
        {"getAlarmPercentage", getAlarmPercentage}, {"getMSElapsed", getMSElapsed},
        {"isEnabled", isEnabled},       {"setIsEnabled", setIsEnabled},
    };
    // The methods go into each alarm's own table next to its data, under the names scripts call.
    for (const auto& method : kMethods) registerNativeMethod(machine, alarm, method.name, method.native);
    return GM_OK;
}

}  // namespace

gmNativeFunction alarmNative(EntityNative a_which) { return a_which == EntityNative::alarm ? newAlarm : nullptr; }
