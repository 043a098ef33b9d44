/*
 * Gives scripts their natives for the main sequencer, the independent sequencers and the trigger
 * lists of both. Natives check their arguments, then read or change the sequencer state directly;
 * time itself advances elsewhere, in the per-frame call, so a change of step or tempo shows at a
 * later step boundary. The main natives find their state through the host's audio service, while
 * the independent ones find theirs through a handle stored in the script table they are called on.
 * Both kinds share the argument parsing, step wrapping and note arithmetic at the top. Triggers
 * are scheduled through scheduleTrigger, which makes the script object and appends its entry.
 */
#include "audio/sequencer_api.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "audio/game_audio.h"
#include "audio/sequencer.h"
#include "script/host_params.h"
#include "script/native_methods.h"

namespace {

// Null when the host's audio service is not a GameAudio; most natives turn that into a script
// exception.
Sequencers* sequencersOf(gmThread* a_thread) {
    auto* audio = dynamic_cast<GameAudio*>(hostContext(a_thread->getMachine()).services().audio);
    return audio ? &audio->sequencers() : nullptr;
}

// A number as an int32, truncated towards zero; false for NaN, infinities and values outside int32.
bool truncatedInt(const gmVariable& a_value, std::int32_t* a_out) {
    if (a_value.isInt()) {
        *a_out = a_value.getInt();
        return true;
    }
    if (!a_value.isFloat()) return false;
    const double value = a_value.getFloat();
    // The range is tested before the cast, because converting an out-of-range floating value to
    // int is undefined. In range, 2.9 becomes 2 and -2.9 becomes -2.
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) return false;
    *a_out = static_cast<std::int32_t>(value);
    return true;
}

// A number or, for any other type, the default; false when the number is not usable.
bool truncatedOr(const gmVariable& a_value, std::int32_t a_default, std::int32_t* a_out) {
    // The default stands in for a null or a table, not for a bad number: NaN still fails.
    if (!a_value.isNumber()) {
        *a_out = a_default;
        return true;
    }
    return truncatedInt(a_value, a_out);
}

bool fitsInt32(std::int64_t a_value) {
    return a_value >= INT32_MIN && a_value <= INT32_MAX;
}

// The wrapping of gotoStep and of setTrigger's short form.
std::int64_t wrapStep(std::int64_t a_step, std::int32_t a_stepsPerPattern) {
    // The remainder takes the sign of the step, so the length is added and the remainder taken
    // again: with 32 steps, -1 gives 31 and 35 gives 3. Without a positive length there is nothing
    // to wrap to, and negatives are just raised to 0.
    if (a_stepsPerPattern >= 1) return ((a_step % a_stepsPerPattern) + a_stepsPerPattern) % a_stepsPerPattern;
    return a_step < 0 ? 0 : a_step;
}

std::int32_t nextOf(std::int32_t a_value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a_value) + 1u);
}

// Note 0 is one step, 3 is eight steps or one beat, and 5 is 32 steps. Other notes give a span of
// 0 instead of an error.
int noteSpan(std::int32_t a_note) {
    return a_note >= 0 && a_note <= 5 ? 1 << a_note : 0;
}

// The counters and tempo both kinds of sequencer share the note arithmetic on.
struct Position {
    // A snapshot of the counters, so that nextNote can serve both kinds of sequencer without
    // changing either.
    std::int32_t step, pattern, stepsPerPattern, loopLength;
};

// The next note step and its pattern; false when the step does not fit an int.
bool nextNote(const Position& a_at, std::int32_t a_note, std::int64_t* a_step, std::int32_t* a_pattern) {
    // Expects a note of 0 to 5, which noteParam ensures; a negative shift would be undefined. The
    // outputs are written only on success.
    const std::int64_t span = std::int64_t{1} << a_note;
    // Rounds to the next multiple strictly after the current step: with a span of 4, step 5 gives
    // 8 and step 8 gives 12.
    std::int64_t value = (a_at.step / span + 1) * span;
    std::int32_t pattern = a_at.pattern;
    // Crossing the end moves into the next pattern as the clock would: from step 30 of 32 with a
    // span of 4, 32 becomes step 0 of the following pattern, or of pattern 0 after the last.
    if (a_at.stepsPerPattern > 0 && value >= a_at.stepsPerPattern) {
        value -= a_at.stepsPerPattern;
        pattern = nextOf(pattern);
        if (pattern >= a_at.loopLength) pattern = 0;
    }
    if (!fitsInt32(value)) return false;
    *a_step = value;
    *a_pattern = pattern;
    return true;
}

// A note length read from a parameter: a finite number whose truncated value is 0..5.
bool noteParam(gmThread* a_thread, int a_index, std::int32_t* a_note) {
    // The order matters: the note is compared only after truncatedInt has written it. A value of
    // 2.9 is accepted as note 2.
    return truncatedInt(a_thread->paramVar(a_index), a_note) && *a_note >= 0 && *a_note <= 5;
}

// The defaults fit the short forms: pattern 0, and looped unless the script says otherwise.
struct TriggerArgs {
    std::int32_t pattern = 0;
    std::int32_t step = 0;
    gmVariable action;
    bool looped = true;
};

// The argument forms of setTrigger and setTrigger16 (doubled): (pattern, step, action[, looped]) when
// 3 or 4 arguments have an int second, else (step, action[, looped]) with the step wrapped.
bool readTriggerArgs(gmThread* a_thread, std::int32_t a_stepsPerPattern, bool a_doubled, bool a_messages,
                     TriggerArgs* a_args) {
    const int count = a_thread->getNumParams();
    if (count < 2) {
        // Only callers that ask for messages get this log line; the other refusals return false
        // silently.
        if (a_messages) gmLogOf(a_thread).logEntry("expecting %d param(s)", 2);
        return false;
    }
    if (count > 4) return false;
    const int factor = a_doubled ? 2 : 1;
    // The type of the second argument picks the form. (1, 8, action) has an int there and means
    // pattern 1, step 8; (8, action, 0) has a table there and means step 8, not looped.
    if ((count == 3 || count == 4) && a_thread->paramVar(1).isInt()) {
        std::int32_t pattern = 0;
        if (!truncatedOr(a_thread->paramVar(0), 0, &pattern)) return false;
        // Doubled in 64 bits, so a large sixteenth step is caught by the range check instead of
        // overflowing. This form does not wrap: a step past the pattern's end is stored as given.
        const std::int64_t step = std::int64_t{a_thread->paramVar(1).getInt()} * factor;
        if (!fitsInt32(step)) return false;
        a_args->pattern = pattern;
        a_args->step = static_cast<std::int32_t>(step);
        a_args->action = a_thread->paramVar(2);
        a_args->looped = count < 4 || scriptValueIsTrue(a_thread->paramVar(3));
        return true;
    }
    // Four arguments fit only the long form, so without an int second they are refused.
    if (count == 4) return false;
    std::int32_t first = 0;
    // A first argument that is no number counts as -1, which wraps to the last step, 31 of 32. In
    // the doubled form it becomes -2 and so step 30.
    if (!truncatedOr(a_thread->paramVar(0), -1, &first)) return false;
    // Doubling comes before wrapping: sixteenth step 20 is step 40, which wraps to 8 in a pattern
    // of 32.
    const std::int64_t step = wrapStep(std::int64_t{first} * factor, a_stepsPerPattern);
    if (!fitsInt32(step)) return false;
    a_args->pattern = 0;
    a_args->step = static_cast<std::int32_t>(step);
    a_args->action = a_thread->paramVar(1);
    a_args->looped = count < 3 || scriptValueIsTrue(a_thread->paramVar(2));
    return true;
}

// Schedules a new trigger; null, with nothing scheduled, when the action is not a table.
gmVariable scheduleTrigger(gmThread* a_thread, Sequencers& a_sequencers, TriggerSchedule& a_schedule,
                           const ScheduleTables& a_tables, const TriggerArgs& a_args) {
    gmMachine* machine = a_thread->getMachine();
    const gmVariable trigger =
        newSequencerTrigger(machine, a_args.pattern, a_args.step, a_args.action, a_args.looped);
    // Returns before an id is taken or the schedule is touched, so a refused action leaves no
    // trace.
    if (trigger.isNull()) return trigger;
    // The entry keeps both the action and the script-side trigger object; the latter is what
    // scripts get back and what the trigger lists step through.
    const TriggerEntry entry{a_args.action, a_args.looped, a_sequencers.takeTriggerId(), trigger};
    a_schedule.append(machine, a_tables, {a_args.pattern, a_args.step}, entry);
    return trigger;
}

// The script receives the trigger object, or null if the action was refused. Code that must not
// push a result calls scheduleTrigger itself.
void addTrigger(gmThread* a_thread, Sequencers& a_sequencers, TriggerSchedule& a_schedule,
                const ScheduleTables& a_tables, const TriggerArgs& a_args) {
    a_thread->push(scheduleTrigger(a_thread, a_sequencers, a_schedule, a_tables, a_args));
}

// The remainder of a negative odd step is -1, not 1, so testing for zero makes step -1 count as
// odd.
float msTillNext16(float a_till, std::int32_t a_step) {
    return a_step % 2 == 0 ? a_till * 2.0f : a_till;
}

// ---- Trigger lists. The schedule an iterator walks: the main one, or its sequencer's.
using ScheduleOf = TriggerSchedule* (*)(gmThread* thread, gmTableObject* self);

// Takes the list table only to match ScheduleOf; there is one main schedule per host.
TriggerSchedule* mainScheduleOf(gmThread* a_thread, gmTableObject*) {
    Sequencers* sequencers = sequencersOf(a_thread);
    return sequencers ? &sequencers->mainState().schedule : nullptr;
}

// Turns a script table into the sequencer behind its handle, or null when the field is missing or
// holds a foreign object. The pointer owns nothing: the handle in the table keeps the sequencer
// alive.
IndependentSequencer* sequencerField(gmThread* a_thread, gmTableObject* a_table) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers || !a_table) return nullptr;
    gmMachine* machine = a_thread->getMachine();
    // Called for its effect: sequencerOf refuses every handle until the type id of this machine is
    // known.
    sequencers->handleType(machine);
    return sequencers->sequencerOf(
        a_table->getByString(machine, "_hostIndependentSequencer").getUserObject());
}

TriggerSchedule* independentScheduleOf(gmThread* a_thread, gmTableObject* a_self) {
    IndependentSequencer* sequencer = sequencerField(a_thread, a_self);
    return sequencer ? &sequencer->schedule : nullptr;
}

// A list's cursor is the trigger object itself, not a position, so changes elsewhere in the
// schedule do not shift it. The list methods find its place again on each call.
gmTableObject* currentTrigger(gmThread* a_thread, gmTableObject* a_self) {
    return a_self ? a_self->getByString(a_thread->getMachine(), "_hostCurrent").getTableObject() : nullptr;
}

// Gives 0 once the cursor is empty or its trigger has left the schedule, for instance after a
// clear.
template <ScheduleOf Of>
int listIsValid(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    TriggerSchedule* schedule = Of(a_thread, self);
    SlotKey key;
    std::size_t index = 0;
    a_thread->pushInt(schedule && schedule->find(currentTrigger(a_thread, self), &key, &index) ? 1 : 0);
    return GM_OK;
}

// Checks the schedule again instead of returning the stored cursor, so a trigger that has since
// been removed comes back as null.
template <ScheduleOf Of>
int listGet(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    TriggerSchedule* schedule = Of(a_thread, self);
    gmTableObject* current = currentTrigger(a_thread, self);
    SlotKey key;
    std::size_t index = 0;
    if (schedule && schedule->find(current, &key, &index))
        a_thread->pushTable(current);
    else
        a_thread->pushNull();
    return GM_OK;
}

// The successor is looked up from the current trigger's slot and index. If that trigger is no
// longer scheduled there is no place to go on from, and the cursor stays as it is until reset.
template <ScheduleOf Of>
int listGoToNext(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    TriggerSchedule* schedule = Of(a_thread, self);
    SlotKey key;
    std::size_t index = 0;
    if (schedule && schedule->find(currentTrigger(a_thread, self), &key, &index))
        self->setByString(a_thread->getMachine(), "_hostCurrent", schedule->triggerAt(key, index + 1));
    return GM_OK;
}

// Starts from the schedule as it is now, so triggers added since the list was made are seen too.
template <ScheduleOf Of>
int listReset(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    if (TriggerSchedule* schedule = Of(a_thread, self))
        self->setByString(a_thread->getMachine(), "_hostCurrent", schedule->first());
    return GM_OK;
}

// Counts the whole schedule at the time of the call, wherever the cursor stands. Unlike the other
// list methods, it raises an exception when there is no schedule.
template <ScheduleOf Of>
int listSize(gmThread* a_thread) {
    TriggerSchedule* schedule = Of(a_thread, a_thread->getThis()->getTableObject());
    if (!schedule) return GM_EXCEPTION;
    a_thread->pushInt(schedule->size());
    return GM_OK;
}

// Builds a live view, not a snapshot. The template argument decides which schedule the methods
// look up, since a plain native function carries no state of its own.
template <ScheduleOf Of>
void pushTriggerList(gmThread* a_thread, const TriggerSchedule& a_schedule, const gmVariable* a_sequencer) {
    gmMachine* machine = a_thread->getMachine();
    // Pushed before it is filled, so the list is on the stack while the strings and methods are
    // attached.
    gmTableObject* list = a_thread->pushNewTable();
    // The list needs the handle to find its schedule, and holding it also keeps the independent
    // sequencer alive while the script has the list. The main list passes null.
    if (a_sequencer) list->setByString(machine, "_hostIndependentSequencer", *a_sequencer);
    list->setByString(machine, "_hostCurrent", a_schedule.first());
    registerNativeMethod(machine, list, "isValid", listIsValid<Of>);
    registerNativeMethod(machine, list, "get", listGet<Of>);
    registerNativeMethod(machine, list, "goToNext", listGoToNext<Of>);
    registerNativeMethod(machine, list, "reset", listReset<Of>);
    registerNativeMethod(machine, list, "size", listSize<Of>);
}

// ---- MainSequencer.

Position positionOf(const MainSequencerState& a_main) {
    return {a_main.step, a_main.pattern, a_main.stepsPerPattern, a_main.loopLength};
}

// Gives -1 before the first step has been played.
int seqGetCurrentStep(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    a_thread->pushInt(main.step);
    return GM_OK;
}

int seqGetCurrentStep16(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    // Two steps make a sixteenth: step 5 gives 2. The division goes toward zero, so -1 gives 0.
    a_thread->pushInt(main.step / 2);
    return GM_OK;
}

int seqGetCurrentPattern(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    a_thread->pushInt(main.pattern);
    return GM_OK;
}

int seqGetBPM(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    a_thread->pushInt(main.bpm);
    return GM_OK;
}

int seqSetBPM(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    const int count = a_thread->getNumParams();
    std::int32_t bpm = 0;
    if (count < 1 || count > 2 || !truncatedInt(a_thread->paramVar(0), &bpm)) return GM_EXCEPTION;
    // A tempo below 1 falls back to 120, which keeps the step length finite and positive.
    main.bpm = bpm < 1 ? 120 : bpm;
    const double old = main.msPerStep;
    main.msPerStep = msPerStepOf(main.bpm);
    // With a true second argument the time left in the step is kept: at 50 of 62.5 ms, 12.5 ms
    // remain, so at 60 bpm the clock is set to 112.5 of 125. Otherwise the step is marked as used
    // up and the next advance takes a new one.
    if (count == 2 && scriptValueIsTrue(a_thread->paramVar(1)))
        main.msIntoStep = main.msPerStep - (old - main.msIntoStep);
    else
        main.msIntoStep = main.msPerStep;
    return GM_OK;
}

int seqStart(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    // Sets just the flag; the clock plays its next step at the coming boundary, one after the
    // current step.
    main.playing = true;
    return GM_OK;
}

int seqStop(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    // Step and pattern are kept, so a later start goes on from here.
    main.playing = false;
    return GM_OK;
}

int seqIsPlaying(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    a_thread->pushInt(main.playing ? 1 : 0);
    return GM_OK;
}

int seqGotoStep(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    std::int32_t step = 0;
    // A step that is no number counts as -1: unwrapped that is the position before step 0, wrapped
    // it is the last step of the pattern.
    if (!truncatedOr(a_thread->paramVar(0), -1, &step)) return GM_EXCEPTION;
    const bool wrap = a_thread->getNumParams() < 2 || scriptValueIsTrue(a_thread->paramVar(1));
    // The triggers of this step are not fired. The clock adds one before it fires, so after
    // gotoStep(8) the next step played is 9.
    main.step = wrap ? static_cast<std::int32_t>(wrapStep(step, main.stepsPerPattern)) : step;
    main.pattern = 0;
    return GM_OK;
}

// Unlike gotoStep, this neither wraps the step nor resets the pattern.
int seqSetCurrentStep(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    std::int32_t step = 0;
    if (!truncatedOr(a_thread->paramVar(0), -1, &step)) return GM_EXCEPTION;
    main.step = step;
    return GM_OK;
}

int seqGetMSPerStep(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    a_thread->pushFloat(static_cast<float>(main.msPerStep));
    return GM_OK;
}

int seqGetMSTillNextStep(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    // Held at zero, since the clock can stand exactly at the end of its step after a tempo or
    // pattern change.
    a_thread->pushFloat(static_cast<float>(std::max(0.0, main.msPerStep - main.msIntoStep)));
    return GM_OK;
}

int seqGetMSTillNextStep16(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    const float till = static_cast<float>(std::max(0.0, main.msPerStep - main.msIntoStep));
    a_thread->pushFloat(msTillNext16(till, main.step));
    return GM_OK;
}

int seqGetMSTillNextNoteStep(gmThread* a_thread) {
    std::int32_t note = 0;
    if (a_thread->getNumParams() < 1 || !truncatedInt(a_thread->paramVar(0), &note)) return GM_EXCEPTION;
    a_thread->pushFloat(0.0f);
    return GM_OK;
}

// Uses no sequencer state, which is why the independent sequencers' table lists this same
// function.
int seqGetNumStepsPerNote(gmThread* a_thread) {
    std::int32_t note = 0;
    if (a_thread->getNumParams() < 1 || !truncatedInt(a_thread->paramVar(0), &note)) return GM_EXCEPTION;
    a_thread->pushInt(noteSpan(note));
    return GM_OK;
}

int seqGetNoteTime(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    std::int32_t note = 0;
    if (a_thread->getNumParams() < 1 || !truncatedInt(a_thread->paramVar(0), &note)) return GM_EXCEPTION;
    // At 120 bpm note 2 lasts 4 steps of 62.5 ms, so 250 ms. A note outside 0 to 5 gives 0.
    a_thread->pushFloat(static_cast<float>(main.msPerStep) * static_cast<float>(noteSpan(note)));
    return GM_OK;
}

int seqGetNextNoteStep(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    std::int32_t note = 0;
    std::int64_t step = 0;
    std::int32_t pattern = 0;
    // A position far below zero can give a negative next step, such as -36 from -40 with a span of
    // 4; that is refused here.
    if (!noteParam(a_thread, 0, &note) || !nextNote(positionOf(main), note, &step, &pattern) || step < 0)
        return GM_EXCEPTION;
    a_thread->pushInt(static_cast<std::int32_t>(step));
    return GM_OK;
}

int seqGetNextNotePattern(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    std::int32_t note = 0;
    std::int64_t step = 0;
    std::int32_t pattern = 0;
    // A negative step is no obstacle here, since the pattern is still known. The call fails only
    // for a bad note or a step outside int range.
    if (!noteParam(a_thread, 0, &note) || !nextNote(positionOf(main), note, &step, &pattern))
        return GM_EXCEPTION;
    a_thread->pushInt(pattern);
    return GM_OK;
}

int seqGetNumStepsPerPattern(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    a_thread->pushInt(main.stepsPerPattern);
    return GM_OK;
}

int seqSetNumStepsPerPattern(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    std::int32_t steps = 0;
    // A value that is no number restores the default of 32 steps. Zero or less is accepted and
    // turns wrapping off.
    if (!truncatedOr(a_thread->paramVar(0), 32, &steps)) return GM_EXCEPTION;
    main.stepsPerPattern = steps;
    // Marks the current step as used up, so the next advance steps at once. If the current step
    // lies beyond the new length, it wraps then: step 40 with a new length of 16 goes to 0.
    main.msIntoStep = main.msPerStep;
    return GM_OK;
}

int seqSetLoopLen(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    std::int32_t length = 0;
    if (!truncatedOr(a_thread->paramVar(0), 1, &length)) return GM_EXCEPTION;
    // Takes effect when a pattern ends, where the next pattern is compared with it. A length of 1
    // or less keeps returning to pattern 0.
    main.loopLength = length;
    return GM_OK;
}

int seqGetWrappedStep(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    const std::int32_t step = a_thread->paramVar(0).getInt();
    // The length is tested here because wrapStep without one would raise a negative step to 0;
    // this returns the step unchanged.
    a_thread->pushInt(
        main.stepsPerPattern > 0 ? static_cast<std::int32_t>(wrapStep(step, main.stepsPerPattern)) : step);
    return GM_OK;
}

// One body serves setTrigger and setTrigger16. The arguments are read in full before the schedule
// is touched, so a refused call changes nothing.
template <bool Doubled>
int seqSetTriggerOf(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    TriggerArgs args;
    if (!readTriggerArgs(a_thread, main.stepsPerPattern, Doubled, true, &args)) return GM_EXCEPTION;
    addTrigger(a_thread, *sequencers, main.schedule, sequencers->mainTables(a_thread->getMachine()), args);
    return GM_OK;
}

int seqSetTriggerOnNext(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 2)) return GM_EXCEPTION;
    std::int32_t note = 0;
    TriggerArgs args;
    std::int64_t step = 0;
    // nextNote writes the pattern straight into the arguments, so a note that crosses the end
    // lands in the following pattern. From step 5, note 3 schedules step 8.
    if (!noteParam(a_thread, 0, &note) || !nextNote(positionOf(main), note, &step, &args.pattern) || step < 0)
        return GM_EXCEPTION;
    args.step = static_cast<std::int32_t>(step);
    args.action = a_thread->paramVar(1);
    args.looped = a_thread->getNumParams() < 3 || scriptValueIsTrue(a_thread->paramVar(2));
    addTrigger(a_thread, *sequencers, main.schedule, sequencers->mainTables(a_thread->getMachine()), args);
    return GM_OK;
}

int seqClearTriggers(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    // The tables are passed along because the schedule's references in them must go together with
    // its slots.
    main.schedule.clear(a_thread->getMachine(), sequencers->mainTables(a_thread->getMachine()));
    return GM_OK;
}

int seqGetNumTriggers(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    a_thread->pushInt(main.schedule.size());
    return GM_OK;
}

int seqMoveTriggerToFront(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    gmTableObject* trigger = a_thread->paramVar(0).getTableObject();
    // Anything but a table is refused here; finding the trigger is left to the schedule.
    if (!trigger) return GM_EXCEPTION;
    main.schedule.moveToFront(trigger);
    return GM_OK;
}

int seqGetAllTriggers(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    // The list gets no handle, since its methods reach the main schedule through the audio
    // service.
    pushTriggerList<mainScheduleOf>(a_thread, main.schedule, nullptr);
    return GM_OK;
}

// ---- Globals.
int pauseAllSequencers(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    // The per-frame call returns early while this is set, so both kinds of sequencer freeze with
    // their playing flags and positions kept.
    main.pausedAll = true;
    return GM_OK;
}

int unpauseAllSequencers(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    MainSequencerState& main = sequencers->mainState();
    // The clocks go on from where they stood; the paused time is not made up.
    main.pausedAll = false;
    return GM_OK;
}

int setMasterPulse(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmVariable value = a_thread->paramVar(0);
    if (!value.isNumber()) {
        gmLogOf(a_thread).logEntry("expecting param %d as float or int", 0);
        return GM_EXCEPTION;
    }
    const float pulse = value.getFloatOrInt();
    // Refused before the clamp, because NaN would pass through std::clamp unchanged and reach the
    // scripts.
    if (!std::isfinite(pulse)) {
        gmLogOf(a_thread).logEntry("master pulse must be finite");
        return GM_EXCEPTION;
    }
    gmMachine* machine = a_thread->getMachine();
    // The value lives in a script global, not in the sequencer state, and is limited to 0 to 1:
    // 1.5 is stored as 1.
    machine->getGlobals()->setByString(machine, "__qb_masterPulse",
                                       gmVariable::makeFloat(std::clamp(pulse, 0.0f, 1.0f)));
    return GM_OK;
}

// ---- Independent sequencers: this = the sequencer table.

Position positionOf(const IndependentSequencer& a_seq) {
    return {a_seq.step, a_seq.pattern, a_seq.stepsPerPattern, a_seq.loopLength};
}

int indGetBPM(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    a_thread->pushInt(seq->bpm);
    return GM_OK;
}

int indSetBPM(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    const int count = a_thread->getNumParams();
    std::int32_t bpm = 0;
    if (count < 1 || count > 2 || !truncatedInt(a_thread->paramVar(0), &bpm)) return GM_EXCEPTION;
    seq->bpm = bpm;
    // With a true second argument the running step keeps its remaining time and the new tempo sets
    // the length of the next one. Otherwise the countdown is zeroed and the next advance steps.
    if (!(count == 2 && scriptValueIsTrue(a_thread->paramVar(1)))) seq->msToNextStep = 0.0f;
    return GM_OK;
}

int indGetCurrentStep(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    a_thread->pushInt(seq->step);
    return GM_OK;
}

int indGetCurrentStep16(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    // As with the main sequencer, -1 gives 0 because the division goes toward zero.
    a_thread->pushInt(seq->step / 2);
    return GM_OK;
}

int indGetCurrentPattern(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    a_thread->pushInt(seq->pattern);
    return GM_OK;
}

int indSetCurrentStep(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    std::int32_t step = 0;
    // Stricter than the main sequencer: a missing step or one that is no number raises an
    // exception instead of becoming -1.
    if (a_thread->getNumParams() < 1 || !truncatedInt(a_thread->paramVar(0), &step)) return GM_EXCEPTION;
    seq->step = step;
    return GM_OK;
}

int indGotoStep(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    std::int32_t step = 0;
    if (a_thread->getNumParams() < 1 || !truncatedInt(a_thread->paramVar(0), &step)) return GM_EXCEPTION;
    const bool wrap = a_thread->getNumParams() < 2 || scriptValueIsTrue(a_thread->paramVar(1));
    // As in the main gotoStep, the step set here is not played; the next boundary moves to the one
    // after it.
    seq->step = wrap ? static_cast<std::int32_t>(wrapStep(step, seq->stepsPerPattern)) : step;
    seq->pattern = 0;
    return GM_OK;
}

int indGetWrappedStep(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    if (a_thread->getNumParams() < 1 || !a_thread->paramVar(0).isInt()) return GM_EXCEPTION;
    const std::int32_t step = a_thread->paramVar(0).getInt();
    // Without a positive pattern length the step comes back unchanged, negatives included.
    a_thread->pushInt(
        seq->stepsPerPattern > 0 ? static_cast<std::int32_t>(wrapStep(step, seq->stepsPerPattern)) : step);
    return GM_OK;
}

int indGetNextNoteStep(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    std::int32_t note = 0;
    std::int64_t step = 0;
    std::int32_t pattern = 0;
    // The tests run from left to right: the note must be valid before nextNote shifts by it, and
    // the step is compared only once it has been written.
    if (a_thread->getNumParams() < 1 || !noteParam(a_thread, 0, &note) ||
        !nextNote(positionOf(*seq), note, &step, &pattern) || step < 0)
        return GM_EXCEPTION;
    a_thread->pushInt(static_cast<std::int32_t>(step));
    return GM_OK;
}

int indGetNextNotePattern(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    std::int32_t note = 0;
    std::int64_t step = 0;
    std::int32_t pattern = 0;
    if (a_thread->getNumParams() < 1 || !noteParam(a_thread, 0, &note) ||
        !nextNote(positionOf(*seq), note, &step, &pattern))
        return GM_EXCEPTION;
    a_thread->pushInt(pattern);
    return GM_OK;
}

int indGetMSPerStep(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    // Worked out from the tempo on each call; an independent sequencer stores no step length.
    a_thread->pushFloat(msPerStepOf(seq->bpm));
    return GM_OK;
}

int indGetNoteTime(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    std::int32_t note = 0;
    if (a_thread->getNumParams() < 1 || !truncatedInt(a_thread->paramVar(0), &note)) return GM_EXCEPTION;
    a_thread->pushFloat(msPerStepOf(seq->bpm) * static_cast<float>(noteSpan(note)));
    return GM_OK;
}

int indGetMSTillNextStep(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    // The countdown starts at 0, so a new sequencer reports that its first step is due.
    a_thread->pushFloat(std::max(0.0f, seq->msToNextStep));
    return GM_OK;
}

int indGetMSTillNextStep16(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    const float till = std::max(0.0f, seq->msToNextStep);
    // The low bit of -1 is set, so it counts as odd, the same answer msTillNext16 gives.
    a_thread->pushFloat((seq->step & 1) ? till : till * 2.0f);
    return GM_OK;
}

int indGetNumStepsPerPattern(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    a_thread->pushInt(seq->stepsPerPattern);
    return GM_OK;
}

int indSetNumStepsPerPattern(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    std::int32_t steps = 0;
    if (a_thread->getNumParams() < 1 || !truncatedInt(a_thread->paramVar(0), &steps)) return GM_EXCEPTION;
    seq->stepsPerPattern = steps;
    // Zeroing the countdown makes the next advance step at once, where a step past the new length
    // wraps to 0.
    seq->msToNextStep = 0.0f;
    return GM_OK;
}

int indSetLoopLen(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    std::int32_t length = 0;
    // Takes exactly one argument, where the main version accepts more.
    if (a_thread->getNumParams() != 1 || !truncatedInt(a_thread->paramVar(0), &length)) return GM_EXCEPTION;
    seq->loopLength = length;
    return GM_OK;
}

int indIsPlaying(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    a_thread->pushInt(seq->playing ? 1 : 0);
    return GM_OK;
}

int indStart(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    // The countdown runs whether playing or not, so the next step comes at the coming boundary.
    seq->playing = true;
    return GM_OK;
}

int indStop(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    seq->playing = false;
    return GM_OK;
}

int indClearTriggers(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    // For an independent sequencer both schedule tables are the same one, its keepAlive table.
    seq->schedule.clear(a_thread->getMachine(), Sequencers::tablesOf(*seq));
    return GM_OK;
}

int indGetNumTriggers(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    a_thread->pushInt(seq->schedule.size());
    return GM_OK;
}

template <bool Doubled>
int indSetTriggerOf(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    TriggerArgs args;
    if (!readTriggerArgs(a_thread, seq->stepsPerPattern, Doubled, false, &args)) return GM_EXCEPTION;
    // The dereference is sound because sequencerField has already found the host's sequencers. A
    // refusal above logs nothing for this kind.
    addTrigger(a_thread, *sequencersOf(a_thread), seq->schedule, Sequencers::tablesOf(*seq), args);
    return GM_OK;
}

int indSetTriggerOnNext(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    const int count = a_thread->getNumParams();
    std::int32_t note = 0;
    TriggerArgs args;
    std::int64_t step = 0;
    // Takes two or three arguments and refuses more. As in the main version, a negative next step
    // is refused before it is narrowed to an int.
    if (count < 2 || count > 3 || !noteParam(a_thread, 0, &note) ||
        !nextNote(positionOf(*seq), note, &step, &args.pattern) || step < 0)
        return GM_EXCEPTION;
    args.step = static_cast<std::int32_t>(step);
    args.action = a_thread->paramVar(1);
    args.looped = count < 3 || scriptValueIsTrue(a_thread->paramVar(2));
    addTrigger(a_thread, *sequencersOf(a_thread), seq->schedule, Sequencers::tablesOf(*seq), args);
    return GM_OK;
}

int indGetAllTriggers(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    // The handle is copied from this table into the list, so the list goes on working after the
    // script drops the sequencer table.
    const gmVariable handle = a_thread->getThis()->getTableObject()->getByString(a_thread->getMachine(),
                                                                                 "_hostIndependentSequencer");
    pushTriggerList<independentScheduleOf>(a_thread, seq->schedule, &handle);
    return GM_OK;
}

int indMoveTriggerToFront(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    // The count is tested first, so a call without arguments ends in the same exception as a wrong
    // type.
    gmTableObject* trigger = a_thread->getNumParams() >= 1 ? a_thread->paramVar(0).getTableObject() : nullptr;
    if (!trigger) return GM_EXCEPTION;
    seq->schedule.moveToFront(trigger);
    return GM_OK;
}

// The action of restart: this = an action holding the sequencer's handle.
int restartExecute(gmThread* a_thread) {
    // Runs while the sequencer is firing a step. Step -1 makes the next boundary play step 0 of
    // pattern 0. If no sequencer is found it does nothing instead of raising an error.
    if (IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject())) {
        seq->step = -1;
        seq->pattern = 0;
        seq->playing = true;
    }
    return GM_OK;
}

int indRestart(gmThread* a_thread) {
    IndependentSequencer* seq = sequencerField(a_thread, a_thread->getThis()->getTableObject());
    if (!seq) return GM_EXCEPTION;
    const int count = a_thread->getNumParams();
    if (count > 1) return GM_EXCEPTION;
    if (count == 0) {
        // Takes effect at once, but the countdown is left alone: step 0 is played when the current
        // step runs out.
        seq->step = -1;
        seq->pattern = 0;
        seq->playing = true;
        return GM_OK;
    }
    std::int32_t step = 0;
    if (!truncatedInt(a_thread->paramVar(0), &step)) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* action = machine->allocTableObject();
    // The action carries the handle under the same field as a sequencer table, so restartExecute
    // can use sequencerField on it.
    action->setByString(
        machine, "_hostIndependentSequencer",
        a_thread->getThis()->getTableObject()->getByString(machine, "_hostIndependentSequencer"));
    registerNativeMethod(machine, action, "execute", restartExecute);
    TriggerArgs args;
    // The trigger sits in pattern 0, the default, so the restart waits until that pattern reaches
    // the step. With 32 steps, -1 means step 31.
    args.step = static_cast<std::int32_t>(wrapStep(step, seq->stepsPerPattern));
    args.action = gmVariable(action);
    // Fires once; a looped restart would send the sequencer back each time it came round to this
    // step.
    args.looped = false;
    // The result is not pushed, so the script gets no trigger object from restart.
    scheduleTrigger(a_thread, *sequencersOf(a_thread), seq->schedule, Sequencers::tablesOf(*seq), args);
    return GM_OK;
}

struct MethodRow {
    const char* name;
    gmNativeFunction native;
};

// The methods attached to each new sequencer table. Two come from the main set because they read
// no sequencer state, and the plain and "Accurate" times to the next step are the same function.
constexpr MethodRow kSequencerMethods[] = {
    {"getBPM", indGetBPM},
    {"setBPM", indSetBPM},
    {"getCurrentStep", indGetCurrentStep},
    {"getCurrentStep16", indGetCurrentStep16},
    {"getCurrentPattern", indGetCurrentPattern},
    {"setCurrentStep", indSetCurrentStep},
    {"gotoStep", indGotoStep},
    {"getWrappedStep", indGetWrappedStep},
    {"getNextNoteStep", indGetNextNoteStep},
    {"getNextNotePattern", indGetNextNotePattern},
    {"getMSPerStep", indGetMSPerStep},
    {"getNumStepsPerNote", seqGetNumStepsPerNote},
    {"getMSTillNextNoteStep", seqGetMSTillNextNoteStep},
    {"getNoteTime", indGetNoteTime},
    {"getMSTillNextStep", indGetMSTillNextStep},
    {"getMSTillNextStepAccurate", indGetMSTillNextStep},
    {"getMSTillNextStep16", indGetMSTillNextStep16},
    {"getNumStepsPerPattern", indGetNumStepsPerPattern},
    {"setNumStepsPerPattern", indSetNumStepsPerPattern},
    {"setLoopLen", indSetLoopLen},
    {"isPlaying", indIsPlaying},
    {"start", indStart},
    {"stop", indStop},
    {"clearTriggers", indClearTriggers},
    {"getNumTriggers", indGetNumTriggers},
    {"setTrigger", indSetTriggerOf<false>},
    {"setTrigger16", indSetTriggerOf<true>},
    {"setTriggerOnNext", indSetTriggerOnNext},
    {"getAllTriggers", indGetAllTriggers},
    {"moveTriggerToFront", indMoveTriggerToFront},
    {"restart", indRestart},
};

// SEQUENCER(): in this order, so that nothing it makes can be collected half-built.
int newSequencer(gmThread* a_thread) {
    Sequencers* sequencers = sequencersOf(a_thread);
    if (!sequencers) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    // Registers the type before any object is made, so newHandle finds it ready.
    sequencers->handleType(machine);
    auto sequencer = std::make_shared<IndependentSequencer>();
    sequencer->machine = machine;
    // On the stack first, so whatever is stored in this table can be reached by the collector from
    // here on.
    gmTableObject* table = a_thread->pushNewTable();
    sequencer->keepAlive = machine->allocTableObject();
    // The keepAlive table is reachable only through the handle once that exists. Until then this
    // temporary field holds it, since allocating the handle could start a collection.
    table->setByString(machine, "_hostSeqConstructing", gmVariable(sequencer->keepAlive));
    gmVariable handle;
    handle.setUser(sequencers->newHandle(machine, sequencer));
    table->setByString(machine, "_hostIndependentSequencer", handle);
    // The handle is in the table now and its trace reaches keepAlive, so the temporary field can
    // go.
    table->setByString(machine, "_hostSeqConstructing", gmVariable());
    for (const MethodRow& row : kSequencerMethods) registerNativeMethod(machine, table, row.name, row.native);
    // Stores a weak reference, so the share in the handle decides how long the sequencer lives.
    // When the local one ends with this function, that share remains.
    sequencers->addIndependent(sequencer);
    return GM_OK;
}

}  // namespace

// Null tells the caller that the name belongs to none of these natives. The two template forms are
// chosen here: plain steps for setTrigger, doubled ones for setTrigger16.
gmNativeFunction sequencerNative(AudioNative a_which) {
    switch (a_which) {
        case AudioNative::seqGetCurrentStep:
            return seqGetCurrentStep;
        case AudioNative::seqGetCurrentStep16:
            return seqGetCurrentStep16;
        case AudioNative::seqGetCurrentPattern:
            return seqGetCurrentPattern;
        case AudioNative::seqGetBPM:
            return seqGetBPM;
        case AudioNative::seqSetBPM:
            return seqSetBPM;
        case AudioNative::seqStart:
            return seqStart;
        case AudioNative::seqIsPlaying:
            return seqIsPlaying;
        case AudioNative::seqStop:
            return seqStop;
        case AudioNative::seqGotoStep:
            return seqGotoStep;
        case AudioNative::seqSetCurrentStep:
            return seqSetCurrentStep;
        case AudioNative::seqGetMSPerStep:
            return seqGetMSPerStep;
        case AudioNative::seqGetNumStepsPerNote:
            return seqGetNumStepsPerNote;
        case AudioNative::seqGetNoteTime:
            return seqGetNoteTime;
        case AudioNative::seqGetMSTillNextStep:
            return seqGetMSTillNextStep;
        case AudioNative::seqGetMSTillNextStep16:
            return seqGetMSTillNextStep16;
        case AudioNative::seqGetMSTillNextNoteStep:
            return seqGetMSTillNextNoteStep;
        case AudioNative::seqGetNumStepsPerPattern:
            return seqGetNumStepsPerPattern;
        case AudioNative::seqClearTriggers:
            return seqClearTriggers;
        case AudioNative::seqGetNumTriggers:
            return seqGetNumTriggers;
        case AudioNative::seqMoveTriggerToFront:
            return seqMoveTriggerToFront;
        case AudioNative::seqSetNumStepsPerPattern:
            return seqSetNumStepsPerPattern;
        case AudioNative::seqSetLoopLen:
            return seqSetLoopLen;
        case AudioNative::seqSetTrigger:
            return seqSetTriggerOf<false>;
        case AudioNative::seqSetTrigger16:
            return seqSetTriggerOf<true>;
        case AudioNative::seqGetAllTriggers:
            return seqGetAllTriggers;
        case AudioNative::seqGetNextNoteStep:
            return seqGetNextNoteStep;
        case AudioNative::seqGetNextNotePattern:
            return seqGetNextNotePattern;
        case AudioNative::seqGetWrappedStep:
            return seqGetWrappedStep;
        case AudioNative::seqSetTriggerOnNext:
            return seqSetTriggerOnNext;
        case AudioNative::sequencer:
            return newSequencer;
        case AudioNative::pauseAllSequencers:
            return pauseAllSequencers;
        case AudioNative::unpauseAllSequencers:
            return unpauseAllSequencers;
        case AudioNative::setMasterPulse:
            return setMasterPulse;
        default:
            return nullptr;
    }
}
