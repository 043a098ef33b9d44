/*
 * Gives scripts the scale methods of a process, with scaleNative handing out the function for each
 * AudioNative value. A method first finds the table that holds the state with holderOf, then reads
 * the scale index, mode and transpose from it, and leaves the arithmetic to the functions of
 * scales.h. Results are pushed to the script, while a missing table, an unknown scale or an
 * unusable height ends in GM_EXCEPTION. The set, next and last methods write the same fields that
 * the others read, so a change takes effect at the next call.
 */
#include "audio/scales_api.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/host_context.h"
#include "audio/scales.h"
#include "audio/script_numbers.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// The three field names are variables, not literals, because getState and setState take their
// addresses as template arguments.
constexpr const char* kScaleIndex = "_hostScaleIndex";
constexpr const char* kModeIndex = "_hostModeIndex";
constexpr const char* kTranspose = "_hostTranspose";
// Stands in when no player has a usable height. It is still small enough for bandIndex to convert,
// so the script gets a large negative index and no exception.
constexpr float kNoPlayerHeight = -9999999.0f;

// Where a process keeps its scale state: its behaviour table when it has one, else itself.
gmTableObject* holderOf(gmThread* a_thread) {
    gmTableObject* process = a_thread->getThis()->getTableObject();
    if (!process) return nullptr;
    gmMachine* machine = a_thread->getMachine();
    // The order matters: "_hostBehavior" wins when both links hold a table.
    for (const char* link : {"_hostBehavior", "__behavior"}) {
        if (gmTableObject* behavior = process->getByString(machine, link).getTableObject()) return behavior;
    }
    return process;
}

std::int32_t stateOf(gmThread* a_thread, gmTableObject* a_holder, const char* a_field) {
    return a_holder ? scriptInt(a_holder->getByString(a_thread->getMachine(), a_field)) : 0;
}

// Needs a non-null holder, unlike stateOf, which answers 0 without one.
void store(gmThread* a_thread, gmTableObject* a_holder, const char* a_field, std::int32_t a_value) {
    a_holder->setByString(a_thread->getMachine(), a_field, gmVariable::makeInt(a_value));
}

// The scale a method means: the named index, or the holder's when it is negative.
const Scale* lookupScale(gmThread* a_thread, gmTableObject* a_holder, std::int32_t a_index = -1) {
    // The stored index is not checked here: scaleAt returns null outside 0 to 3, and callers turn
    // that into GM_EXCEPTION.
    const std::int64_t index = a_index < 0 ? stateOf(a_thread, a_holder, kScaleIndex) : a_index;
    return scaleAt(index);
}

std::int32_t intArg(gmThread* a_thread, int a_index, std::int32_t a_default) {
    return a_index < a_thread->getNumParams() ? scriptInt(a_thread->paramVar(a_index), a_default) : a_default;
}

// The `y` of the table argument: a finite number, 0 when missing.
bool heightArg(gmThread* a_thread, float& a_y) {
    gmTableObject* pos = a_thread->paramVar(0).getTableObject();
    if (!pos) return false;
    const gmVariable y = pos->getByString(a_thread->getMachine(), "y");
    if (y.isNull()) {
        a_y = 0.0f;
        return true;
    }
    if (!y.isNumber()) return false;
    a_y = y.getFloatOrInt();
    // An infinite or NaN height is refused, as scalePositionOfHeight would turn it into NaN and
    // cast that to an integer.
    return std::isfinite(a_y);
}

// trunc(y / band) as an int, or nothing when it leaves the int range.
bool bandIndex(float a_y, const Scale& a_scale, std::int32_t& a_index) {
    // Truncation goes towards zero, so heights just below and just above 0 share index 0. For the
    // 7 notes of "MAJ" a band is 17.08 high: 20 gives 1 and -5 gives 0.
    const float quotient = std::trunc(a_y / scaleBandHeight(a_scale));
    // Tested before the cast, which is undefined outside the int range. 2147483648 itself is
    // excluded because the largest int is one less, and the negated form also refuses NaN.
    if (!(quotient >= -2147483648.0f && quotient < 2147483648.0f)) return false;
    a_index = static_cast<std::int32_t>(quotient);
    return true;
}

// Only a non-string argument raises an exception; an unknown name pushes -1.
int getNoteNumber(gmThread* a_thread) {
    if (!gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    a_thread->pushInt(noteNumberOfName(gmParamText(a_thread, 0)));
    return GM_OK;
}

// A native function receives nothing but the thread, so the field is fixed at compile time and
// each field gets a function of its own.
template <const char* const* Field>
int getState(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    if (!holder) return GM_EXCEPTION;
    a_thread->pushInt(stateOf(a_thread, holder, *Field));
    return GM_OK;
}

// Stores the converted number without a range check. A scale index outside 0 to 3 shows only when
// a later method looks up the scale.
template <const char* const* Field>
int setState(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    if (!holder || a_thread->getNumParams() < 1) return GM_EXCEPTION;
    store(a_thread, holder, *Field, scriptInt(a_thread->paramVar(0)));
    return GM_OK;
}

int nextScale(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    if (!holder) return GM_EXCEPTION;
    // Held in 64 bits so that adding 1 cannot overflow, whatever a script has stored. Index 3
    // moves on to 0.
    const std::int64_t index = stateOf(a_thread, holder, kScaleIndex);
    store(a_thread, holder, kScaleIndex, static_cast<std::int32_t>((index + 1) % kScaleCount));
    return GM_OK;
}

int lastScale(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    if (!holder) return GM_EXCEPTION;
    const std::int32_t index = stateOf(a_thread, holder, kScaleIndex);
    // Index 0 wraps to 3, and so does a negative one.
    store(a_thread, holder, kScaleIndex, index < 1 ? kScaleCount - 1 : index - 1);
    return GM_OK;
}

int getCurrentScaleDescription(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    const Scale* scale = holder ? lookupScale(a_thread, holder) : nullptr;
    if (!scale) return GM_EXCEPTION;
    gmPushText(a_thread, scale->name);
    return GM_OK;
}

int getNumNotesPerOctave(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    const Scale* scale = holder ? lookupScale(a_thread, holder) : nullptr;
    if (!scale) return GM_EXCEPTION;
    a_thread->pushInt(scale->notesPerOctave);
    return GM_OK;
}

// Applies the holder's mode and transpose in one place, so getRootNote and
// getNoteWithPositionAndOffset agree on them.
int noteAt(gmThread* a_thread, gmTableObject* a_holder, const Scale& a_scale, std::int32_t a_position) {
    return noteAtScalePosition(a_scale, a_position, stateOf(a_thread, a_holder, kModeIndex),
                               stateOf(a_thread, a_holder, kTranspose));
}

int getRootNote(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    const Scale* scale = holder ? lookupScale(a_thread, holder) : nullptr;
    if (!scale) return GM_EXCEPTION;
    // The root is position 0 after mode and transpose, not the list's first entry as such: "MAJ"
    // with mode 0 and transpose 2 gives 48 + 2 = 50.
    a_thread->pushInt(noteAt(a_thread, holder, *scale, 0));
    return GM_OK;
}

// The shared start of the two position methods: the scale and the position of pos.y.
bool positionOf(gmThread* a_thread, gmTableObject*& a_holder, const Scale*& a_scale,
                std::int32_t& a_position) {
    a_holder = holderOf(a_thread);
    float y = 0.0f;
    if (!a_holder || !heightArg(a_thread, y)) return false;
    a_scale = lookupScale(a_thread, a_holder);
    if (!a_scale) return false;
    // The script's second argument is the offset, 0 when left out. The out parameters are all set
    // only when the result is true.
    a_position = scalePositionOfHeight(y, intArg(a_thread, 1, 0), static_cast<int>(a_scale->notes.size()));
    return true;
}

int getNoteWithPositionAndOffset(gmThread* a_thread) {
    gmTableObject* holder = nullptr;
    const Scale* scale = nullptr;
    std::int32_t position = 0;
    if (!positionOf(a_thread, holder, scale, position)) return GM_EXCEPTION;
    a_thread->pushInt(noteAt(a_thread, holder, *scale, position));
    return GM_OK;
}

int getNoteIndexWithPositionAndOffset(gmThread* a_thread) {
    gmTableObject* holder = nullptr;
    const Scale* scale = nullptr;
    std::int32_t position = 0;
    if (!positionOf(a_thread, holder, scale, position)) return GM_EXCEPTION;
    // Gives the place within the scale's list, before mode and transpose: position 9 of the 7
    // notes of "MAJ" is 2. The position is never negative, so neither is the remainder.
    a_thread->pushInt(position % static_cast<std::int32_t>(scale->notes.size()));
    return GM_OK;
}

int getTransposeIndex(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    float y = 0.0f;
    if (!holder || !heightArg(a_thread, y)) return GM_EXCEPTION;
    // The optional second argument names a scale for this call only; left out or negative, the
    // holder's scale is used.
    const Scale* scale = lookupScale(a_thread, holder, intArg(a_thread, 1, -1));
    std::int32_t index = 0;
    if (!scale || !bandIndex(y, *scale, index)) return GM_EXCEPTION;
    a_thread->pushInt(index);
    return GM_OK;
}

// The inverse of bandIndex for bands from 0 up: Above is 0 for the lower edge and 1 for the upper.
// Band 2 of "MAJ" runs from 2 * 7 * 2.44 = 34.16 to 3 * 7 * 2.44 = 51.24.
template <int Above>
int getTransposeEdge(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    if (!holder) return GM_EXCEPTION;
    const Scale* scale = lookupScale(a_thread, holder, intArg(a_thread, 1, -1));
    if (!scale) return GM_EXCEPTION;
    // The band is read as a float and not truncated, so 0.5 gives a height half a band up.
    const float band = a_thread->getNumParams() > 0 ? scriptFloat(a_thread->paramVar(0)) : 0.0f;
    a_thread->pushFloat((band + static_cast<float>(Above)) * static_cast<float>(scale->notes.size()) * 2.44f);
    return GM_OK;
}

// The highest finite PhysicsData.body.y of the players.
float highestPlayer(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    float highest = kNoPlayerHeight;
    // A separate flag lets the first usable player replace the starting value, however low that
    // player is.
    bool found = false;
    for (gmTableObject* player : hostContext(machine).services().entities->collectPlayers(machine)) {
        gmTableObject* physics =
            player ? player->getByString(machine, "PhysicsData").getTableObject() : nullptr;
        gmTableObject* body = physics ? physics->getByString(machine, "body").getTableObject() : nullptr;
        // Players without a physics table or a body are passed over and do not count as height 0.
        if (!body) continue;
        const gmVariable value = body->getByString(machine, "y");
        float y = 0.0f;
        if (value.isNumber()) {
            y = value.getFloatOrInt();
            if (!std::isfinite(y)) continue;
        } else if (!value.isNull()) {
            // A missing "y" counts as height 0, while one that is present but not a number rules
            // the player out.
            continue;
        }
        if (!found || y > highest) highest = y;
        found = true;
    }
    return highest;
}

// Takes no height from the script: the highest player decides the band, measured in the holder's
// current scale.
int getCurrentTransposeIndex(gmThread* a_thread) {
    gmTableObject* holder = holderOf(a_thread);
    const Scale* scale = holder ? lookupScale(a_thread, holder) : nullptr;
    std::int32_t index = 0;
    if (!scale || !bandIndex(highestPlayer(a_thread), *scale, index)) return GM_EXCEPTION;
    a_thread->pushInt(index);
    return GM_OK;
}

}  // namespace

// Null tells the caller that the value is not one of the scale methods. A new method needs a case
// here before it can be handed out.
gmNativeFunction scaleNative(AudioNative a_which) {
    switch (a_which) {
        case AudioNative::getNoteNumber:
            return getNoteNumber;
        case AudioNative::scaleGetNoteIndexWithPositionAndOffset:
            return getNoteIndexWithPositionAndOffset;
        case AudioNative::scaleGetNoteWithPositionAndOffset:
            return getNoteWithPositionAndOffset;
        case AudioNative::scaleGetCurrentScaleDescription:
            return getCurrentScaleDescription;
        case AudioNative::scaleGetNumNotesPerOctave:
            return getNumNotesPerOctave;
        case AudioNative::scaleGetRootNote:
            return getRootNote;
        case AudioNative::scaleGetCurrentTransposeIndex:
            return getCurrentTransposeIndex;
        case AudioNative::scaleGetTransposeIndex:
            return getTransposeIndex;
        case AudioNative::scaleGetTransposeBottom:
            // The two edges share one template, so their formulas cannot drift apart.
            return getTransposeEdge<0>;
        case AudioNative::scaleGetTransposeTop:
            return getTransposeEdge<1>;
        case AudioNative::scaleNextScale:
            return nextScale;
        case AudioNative::scaleLastScale:
            return lastScale;
        case AudioNative::scaleGetScaleIndex:
            return getState<&kScaleIndex>;
        case AudioNative::scaleSetScaleIndex:
            return setState<&kScaleIndex>;
        case AudioNative::scaleGetTranspose:
            return getState<&kTranspose>;
        case AudioNative::scaleSetTranspose:
            return setState<&kTranspose>;
        case AudioNative::scaleGetModeIndex:
            return getState<&kModeIndex>;
        case AudioNative::scaleSetModeIndex:
            return setState<&kModeIndex>;
        default:
            return nullptr;
    }
}
