// The script face of loaded animations: the loads behind Video.loadAnimation, AnimationModule and
// Entity.loadAnimation, the 32 methods of Anim tables, the module's unloads, the entity switch of
// its animations and the palette targets of the colour-scheme functions. Every method resolves its
// record from `_hostAnim` and stays inside the record array whatever the table holds.
#include "graphics/anim_api.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "data/vfs.h"
#include "graphics/core/colour_maths.h"
#include "graphics/game_graphics_service.h"
#include "graphics/script_graphics.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

GameGraphicsService* serviceOf(gmMachine* a_machine) {
    // A null host, a host of another type and a missing graphics service all end as null, because
    // dynamic_cast passes null through. Callers have one test to make.
    auto* host = a_machine ? dynamic_cast<HostContext*>(a_machine->getHost()) : nullptr;
    return host ? dynamic_cast<GameGraphicsService*>(host->services().graphics) : nullptr;
}

AnimationSystem* animationsOf(gmMachine* a_machine) {
    GameGraphicsService* service = serviceOf(a_machine);
    return service ? &service->scriptGraphics().animations : nullptr;
}

// The record named by the table's _hostAnim, and its index.
struct Resolved {
    AnimationSystem* animations = nullptr;
    LoadedAnimation* record = nullptr;
    // Kept beside the pointer because the palette bank calls take an index. It stays -1 while
    // `record` is null.
    int index = -1;
};

// The index comes from a table field that scripts can overwrite, so its type is checked first and
// a null from record() is treated as no animation. `animations` may be set while `record` is null,
// so callers must test `record`.
Resolved animRecordOf(gmMachine* a_machine, gmTableObject* a_table) {
    Resolved resolved;
    resolved.animations = animationsOf(a_machine);
    if (!a_table || !resolved.animations) return resolved;
    const gmVariable index = a_table->getByString(a_machine, "_hostAnim");
    if (!index.isInt()) return resolved;
    resolved.record = resolved.animations->record(index.getInt());
    if (resolved.record) resolved.index = index.getInt();
    return resolved;
}

Resolved thisAnim(gmThread* a_thread) {
    return animRecordOf(a_thread->getMachine(), a_thread->getThis()->getTableObject());
}

// Only numbers can be true: any non-zero value and NaN count as true, while null, strings and
// tables count as false.
bool truthOf(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return a_value.getFloat() != 0.0f || std::isnan(a_value.getFloat());
    return false;
}

// Anything that is not a number reads as 0.0. Returning a double keeps every int exact: 16777217
// would become 16777216 as a float.
double numberArgument(gmThread* a_thread, int a_index) {
    const gmVariable& value = a_thread->paramVar(a_index);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return value.getFloat();
    return 0.0;
}

// Leaves `playing`, `reversed`, the position and the sequence alone. Because it also clears
// `hidden`, starting playback through it shows a hidden animation again. Callers set the mode they
// want afterwards, or it would be wiped.
void clearModes(LoadedAnimation& a_record) {
    a_record.once = a_record.hidden = a_record.hideAtEnd = a_record.playToFrame = a_record.returnToDefault =
        false;
}

// Accepts either a table whose "Entity" field holds the entity's table or the entity's own table,
// recognised by a string in `_hostEntType`. The field is tried first.
gmTableObject* entityTableOf(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return nullptr;
    if (gmTableObject* entity = a_table->getByString(a_machine, "Entity").getTableObject()) return entity;
    return a_table->getByString(a_machine, "_hostEntType").isString() ? a_table : nullptr;
}

// ---- Loading.

int loadAnimationSet(gmThread* a_thread, bool a_forEntity, bool a_forModule) {
    gmMachine* machine = a_thread->getMachine();
    GameGraphicsService* service = serviceOf(machine);
    // Without the graphics service the call succeeds but pushes no table.
    if (!service) return GM_OK;
    TextureCache& textures = service->textures();
    AnimationSystem& animations = service->scriptGraphics().animations;
    // 1. to 3.
    const gmVariable& argument = a_thread->paramVar(0);
    std::string path =
        argument.isString() ? std::string(gmTextOf(argument.getStringObject())) : std::string();
    // Guards each use of vfs() below; without a file system the load receives a null pointer
    // instead.
    const bool files = textures.hasFileSystem();
    // "Trundel/a.png" becomes "Zol_Trundel/a.png" only when that file exists; otherwise the path
    // stays as given. The test looks at the script's own spelling, so it comes before the path is
    // resolved.
    if (files && path.starts_with("Trundel/")) {
        std::string console = "Zol_" + path;
        if (textures.vfs().exists(console)) path = std::move(console);
    }
    path = textures.resolveAssetPath(path);
    // 4. to 7.
    const AnimationLoadResult loaded =
        animations.load(files ? &textures.vfs() : nullptr, path, a_forEntity || a_forModule);
    // A missing animation is logged, not refused. The code below dereferences the record at the
    // returned index, so the load has to hand back a valid index in this case too, and the script
    // still gets a table.
    if (loaded.missing) machine->getLog().logEntry("missing animation %s", path.c_str());
    const int index = loaded.index;
    // 8.
    if (a_forEntity) {
        // When `this` leads to no entity, the registration is skipped and the animation is still
        // returned.
        if (gmTableObject* entity = entityTableOf(machine, a_thread->getThis()->getTableObject())) {
            // The guard spans allocation and store: until setByString links the new table to the
            // entity, only a local variable points at it.
            gmCollectionGuard hold(machine);
            gmTableObject* ids = entity->getByString(machine, "_hostAnimationIDs").getTableObject();
            if (!ids) {
                ids = machine->allocTableObject();
                entity->setByString(machine, "_hostAnimationIDs", gmVariable(ids));
            }
            // The table serves as a set: the animation index is the key and the 1 is only filler.
            // Loading the same index twice leaves one entry, and setEntityAnimationsActive later
            // reads the keys back.
            ids->set(machine, index, gmVariable::makeInt(1));
            gmTableObject* behaviour = behaviorOf(machine, entity);
            // The behaviour's table decides when there is one, otherwise the entity's. A value
            // that is not a number counts as enabled, so an entity without the field starts with
            // its animations running.
            const gmVariable enabled = (behaviour ? behaviour : entity)->getByString(machine, "_hostEnabled");
            const bool on = enabled.isNumber() ? truthOf(enabled) : true;
            LoadedAnimation& record = *animations.record(index);
            // A single frame has nothing to advance, so 1 > 1 leaves such a record inactive even
            // on an enabled entity.
            record.active = on && record.frameCount() > 1;
        }
    }
    // 10.
    const LoadedAnimation& record = *animations.record(index);
    // Keeps the new table and its path string from being collected before the table is pushed.
    gmCollectionGuard hold(machine);
    gmTableObject* table = machine->allocTableObject();
    // The methods find their record through this field. It holds an index, not a pointer, so two
    // tables with the same value drive the same record and share its playback state.
    table->setByString(machine, "_hostAnim", gmVariable::makeInt(index));
    table->setByString(machine, "path", gmVariable(machine->allocStringObject(record.path.c_str())));
    // Width and height are copies taken at load time. pushSourceSide falls back on them when the
    // record cannot be resolved.
    table->setByString(machine, "w", gmVariable::makeFloat(static_cast<float>(record.sourcePixelWidth)));
    table->setByString(machine, "h", gmVariable::makeFloat(static_cast<float>(record.sourcePixelHeight)));
    registerAnimMethods(machine, table);
    a_thread->pushTable(table);
    return GM_OK;
}

// With neither flag set, the load's last argument is false and no entity is involved.
int videoLoadAnimation(gmThread* a_thread) {
    return loadAnimationSet(a_thread, false, false);
}

// The module flag changes only the load's last argument; nothing is recorded on an entity.
int moduleLoadAnimation(gmThread* a_thread) {
    return loadAnimationSet(a_thread, false, true);
}

// The entity flag sets the same load argument as the module flag and also registers the index on
// the entity behind `this`.
int entityLoadAnimation(gmThread* a_thread) {
    return loadAnimationSet(a_thread, true, false);
}

int moduleUnloadAnimation(gmThread* a_thread) {
    if (a_thread->getNumParams() != 1) return GM_EXCEPTION;
    Resolved anim = animRecordOf(a_thread->getMachine(), a_thread->paramTable(0));
    if (!anim.record) return GM_EXCEPTION;
    // Unloading only stops the record from being active. The record and its index remain, so
    // tables that name it still resolve.
    anim.record->active = false;
    return GM_OK;
}

int moduleUnloadAll(gmThread* a_thread) {
    // Only managed records are switched off; the others keep their state. The index runs below
    // size(), which is why record(i) is used without a null test.
    if (AnimationSystem* animations = animationsOf(a_thread->getMachine()))
        for (int i = 0; i < animations->size(); ++i)
            if (animations->record(i)->managed) animations->record(i)->active = false;
    return GM_OK;
}

// ---- Anim methods.

int animPlay(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_OK;
    LoadedAnimation& r = *anim.record;
    r.playing = true;
    // Must come before any mode is set. Here none follows, which leaves plain playback without an
    // end condition.
    clearModes(r);
    // Without a true first argument, playback goes on from the current position. With one it
    // restarts at 0.0, and the frame is recomputed at once to match.
    if (truthOf(a_thread->paramVar(0))) {
        r.playPosition = 0.0;
        updateAnimationFrame(r);
    }
    return GM_OK;
}

int animPlayOnce(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_OK;
    LoadedAnimation& r = *anim.record;
    r.playing = r.once = true;
    r.hidden = r.hideAtEnd = r.playToFrame = r.returnToDefault = false;
    // With two or more frames, only a true argument rewinds; otherwise the single run continues
    // from where the position stands.
    if (r.frameCount() >= 2) {
        if (truthOf(a_thread->paramVar(0))) {
            r.playPosition = 0.0;
            updateAnimationFrame(r);
        }
    } else {
        // Fewer than two frames leave nothing to play, so the position jumps to the end and
        // playback stops. animIsDone then answers 1 straight away.
        r.playPosition = animationDuration(r);
        r.playing = false;
    }
    // Catches a run that starts at or past its end: with a duration of 2.0, a position of 2.0 and
    // no restart, 2.0 <= 2.0 stops it.
    if (animationDuration(r) <= r.playPosition) r.playing = false;
    return GM_OK;
}

int animPlayOnceHide(gmThread* a_thread) {
    // Supplies `once` and clears `hidden`. The rest is then overridden: playback runs from 0.0
    // whatever the argument says, even for a single frame that animPlayOnce has just stopped at
    // its end.
    const int status = animPlayOnce(a_thread);
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return status;
    LoadedAnimation& r = *anim.record;
    // While this is set, animIsDone does not report a finished run, since it requires `hideAtEnd`
    // to be false.
    r.hideAtEnd = true;
    r.playToFrame = r.returnToDefault = false;
    r.playing = true;
    r.playPosition = 0.0;
    updateAnimationFrame(r);
    return status;
}

int animStop(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_OK;
    LoadedAnimation& r = *anim.record;
    // Position, current frame and `hidden` are kept, so a later play without restart goes on from
    // here. Clearing `once` is what makes animIsPaused answer 1 afterwards. Both "pause" and
    // "stop" lead here.
    r.playing = r.once = r.hideAtEnd = r.playToFrame = r.returnToDefault = false;
    return GM_OK;
}

int animPlayAnimDefault(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    Resolved anim = thisAnim(a_thread);
    if (!anim.record || anim.record->frameCount() <= 0) return GM_OK;
    LoadedAnimation& r = *anim.record;
    // An id that cannot be selected ends the call quietly, before the position and modes are
    // touched.
    if (!selectAnimationSequence(r, a_thread->paramVar(0).getInt())) return GM_OK;
    r.playPosition = 0.0;
    // Clearing first matters: `returnToDefault` is one of the flags it resets.
    clearModes(r);
    r.returnToDefault = r.playing = true;
    updateAnimationFrame(r);
    return GM_OK;
}

// Works like animPlayAnimDefault, but sets `playToFrame` and a target frame in place of
// `returnToDefault`. Both arguments must pass the int check before the record is looked at.
int animPlayAnimToFrame(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectInt(a_thread, 0) || !gmExpectInt(a_thread, 1))
        return GM_EXCEPTION;
    Resolved anim = thisAnim(a_thread);
    if (!anim.record || anim.record->frameCount() <= 0) return GM_OK;
    LoadedAnimation& r = *anim.record;
    if (!selectAnimationSequence(r, a_thread->paramVar(0).getInt())) return GM_OK;
    r.playPosition = 0.0;
    clearModes(r);
    r.playing = r.playToFrame = true;
    // Stored before the frame is recomputed, so the update sees the new target and not that of an
    // earlier call.
    r.targetFrame = a_thread->paramVar(1).getInt();
    updateAnimationFrame(r);
    return GM_OK;
}

int animResumeAnimDefault(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    if (!anim.record || anim.record->frameCount() <= 0) return GM_OK;
    LoadedAnimation& r = *anim.record;
    // The argument is optional. Without it, direction and position stay as they are, and no
    // sequence is selected, which is what makes this a resume.
    if (a_thread->getNumParams() > 0 && truthOf(a_thread->paramVar(0))) {
        r.reversed = true;
        // Mirrors the position within the duration: 1.0 of 3.0 becomes 2.0.
        r.playPosition = animationDuration(r) - r.playPosition;
    }
    clearModes(r);
    r.returnToDefault = r.playing = true;
    return GM_OK;
}

int animSetDefaultAnim(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_OK;
    const int sequence = a_thread->paramVar(0).getInt();
    // Sequence 0 is accepted without an entry in `sequences`; other ids must already be defined.
    // An unknown id is ignored without an exception. The sequence now playing does not change.
    if (sequence == 0 || anim.record->sequences.count(sequence)) anim.record->defaultSequence = sequence;
    return GM_OK;
}

int animSetAnimSequence(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectInt(a_thread, 0) || !gmExpectTable(a_thread, 1))
        return GM_EXCEPTION;
    Resolved anim = thisAnim(a_thread);
    const int id = a_thread->paramVar(0).getInt();
    // The table is a flat list with keys from 0, frame and time in turn: 4, 0.1, 5, 0.2 becomes
    // the pairs (4, 0.1) and (5, 0.2). All pairs are checked before the sequence is defined, so a
    // bad entry leaves the record as it was.
    gmTableObject* steps = a_thread->paramTable(1);
    const int entries = steps->count();
    // count() is used as the list length, so an odd number of entries means a frame without its
    // time. Negative ids are refused too.
    if (!anim.record || id < 0 || entries % 2 != 0) return GM_EXCEPTION;
    std::vector<std::pair<std::int32_t, float>> pairs;
    pairs.reserve(static_cast<size_t>(entries / 2));
    for (int key = 0; key < entries; key += 2) {
        const gmVariable frame = steps->get(key);
        const gmVariable time = steps->get(key + 1);
        // A missing or non-numeric entry stays at frame 0, which passes as long as the animation
        // has a frame.
        std::int32_t f = 0;
        if (frame.isInt()) {
            f = frame.getInt();
        } else if (frame.isFloat()) {
            // A float frame is cut towards zero, so 2.9 means frame 2. The range test comes before
            // the cast because converting a float outside the int range is undefined; NaN fails
            // both comparisons and also becomes -1.
            const float value = frame.getFloat();
            // A frame past the int range is no frame of any animation.
            f = value > -2147483648.0f && value < 2147483648.0f ? static_cast<std::int32_t>(value) : -1;
        }
        const float t = time.isFloat() ? time.getFloat()
                        : time.isInt() ? static_cast<float>(time.getInt())
                                       : 0.0f;
        // The first bad pair fails the call, so reading stops there.
        if (f < 0 || f >= anim.record->frameCount() || !std::isfinite(t) || t < 0.0f) return GM_EXCEPTION;
        pairs.emplace_back(f, t);
    }
    // An empty table arrives here with no pairs, and defineAnimationSequence decides whether to
    // accept it.
    return defineAnimationSequence(*anim.record, id, pairs) ? GM_OK : GM_EXCEPTION;
}

int animSetPlayTime(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_OK;
    LoadedAnimation& r = *anim.record;
    r.duration = numberArgument(a_thread, 0);
    // The duration is also filed under the current sequence, creating the entry if there is none,
    // so the record and the per-sequence table agree.
    r.sequenceDurations[r.currentSequence] = r.duration;
    // Refreshed last because a new duration can move the end past the position or behind it:
    // cutting 3.0 to 1.0 puts a position of 2.0 beyond the end.
    animUpdateDoneFlag(r);
    return GM_OK;
}

int animGetPlayTime(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    // Raises an exception without a record, whereas animGetPlayPosition answers 0.0.
    if (!anim.record) return GM_EXCEPTION;
    a_thread->pushFloat(static_cast<float>(animationDuration(*anim.record)));
    return GM_OK;
}

int animSetPlayPosition(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_OK;
    // Stored as given, with no clamping here. The frame and the done flag both depend on the
    // position, so they are refreshed after it.
    anim.record->playPosition = numberArgument(a_thread, 0);
    updateAnimationFrame(*anim.record);
    animUpdateDoneFlag(*anim.record);
    return GM_OK;
}

int animGetPlayPosition(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    // A number is pushed even without a record, so the script does not receive null.
    a_thread->pushFloat(anim.record ? static_cast<float>(anim.record->playPosition) : 0.0f);
    return GM_OK;
}

int animSetCurrentFrame(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    // The argument is passed on as a double, so a fractional frame reaches
    // setAnimationCurrentFrame unrounded.
    if (anim.record) setAnimationCurrentFrame(*anim.record, numberArgument(a_thread, 0));
    return GM_OK;
}

int animGetCurrentFrame(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    a_thread->pushInt(anim.record ? anim.record->currentFrame : 0);
    return GM_OK;
}

int animGetNumFrames(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    // Answers with stepCount, while animGetNumImages answers with frameCount. The latter is the
    // limit for frame numbers in animSetAnimSequence.
    a_thread->pushInt(anim.record ? anim.record->stepCount() : 0);
    return GM_OK;
}

int animGetNumImages(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_EXCEPTION;
    a_thread->pushInt(anim.record->frameCount());
    return GM_OK;
}

int animSetIsReversed(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_OK;
    anim.record->reversed = truthOf(a_thread->paramVar(0));
    // Recomputed at once so that the current frame fits the new direction without waiting for the
    // next advance.
    updateAnimationFrame(*anim.record);
    return GM_OK;
}

int animIsReversed(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    a_thread->pushInt(anim.record && anim.record->reversed ? 1 : 0);
    return GM_OK;
}

int animSetIsHidden(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    // Holds only until playback is next started, since the play methods reset `hidden`. Stopping
    // leaves it alone.
    if (anim.record) anim.record->hidden = truthOf(a_thread->paramVar(0));
    return GM_OK;
}

int animIsHidden(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    a_thread->pushInt(anim.record && anim.record->hidden ? 1 : 0);
    return GM_OK;
}

int animIsPlaying(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    a_thread->pushInt(anim.record && anim.record->playing ? 1 : 0);
    return GM_OK;
}

int animIsPaused(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    // A play-once run that has ended is not paused: `playing` is false but `once` is still set, so
    // the answer is 0.
    a_thread->pushInt(anim.record && !anim.record->playing && !anim.record->once ? 1 : 0);
    return GM_OK;
}

int animIsDone(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    const LoadedAnimation* r = anim.record;
    // A missing or empty animation counts as done, so a script waiting for the end does not wait
    // forever. Otherwise only a play-once run can be done: with a duration of 1.5, position 1.4
    // gives 0 and 1.5 gives 1. Looping playback and runs that hide at the end answer 0.
    const bool done =
        !r || r->frameCount() <= 0 || (r->once && !r->hideAtEnd && animationDuration(*r) <= r->playPosition);
    a_thread->pushInt(done ? 1 : 0);
    return GM_OK;
}

int animSetPaletteBank(gmThread* a_thread) {
    // Checked before the record is resolved, so a bad bank number raises an exception even on a
    // table without an animation.
    if (a_thread->getNumParams() < 1 || !a_thread->paramVar(0).isInt() || a_thread->paramVar(0).getInt() < 0)
        return GM_EXCEPTION;
    Resolved anim = thisAnim(a_thread);
    if (!anim.record) return GM_OK;
    // Must be set first: applyPaletteBank receives only the index and has to take the bank from
    // the record.
    anim.record->paletteBank = a_thread->paramVar(0).getInt();
    anim.animations->applyPaletteBank(anim.index);
    return GM_OK;
}

int animAttachOverlayAnim(gmThread* a_thread) {
    Resolved anim = thisAnim(a_thread);
    gmTableObject* other = a_thread->paramTable(0);
    if (!anim.record || !other) return GM_OK;
    const gmVariable index = other->getByString(a_thread->getMachine(), "_hostAnim");
    // Only the index is stored, and it is not checked against the loaded records here. A table
    // without an int `_hostAnim` detaches the overlay with -1, while an argument that is no table
    // leaves the present overlay in place.
    anim.record->overlayAnimation = index.isInt() ? index.getInt() : -1;
    return GM_OK;
}

int animSetShape(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    if (!self) return GM_OK;
    // The shape lives on the script table alone, so no record is needed. Calling without an
    // argument stores null over an earlier shape.
    self->setByString(a_thread->getMachine(), "_hostShape",
                      a_thread->getNumParams() > 0 ? a_thread->paramVar(0) : gmVariable());
    return GM_OK;
}

int animGetTextureExt(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    auto* host = dynamic_cast<HostContext*>(machine->getHost());
    if (!host) return GM_OK;
    // The extent is 1 by 1 for any animation; neither the record nor the table is consulted.
    a_thread->push(host->services().entities->newScriptVector(machine, 1.0f, 1.0f));
    return GM_OK;
}

// Tries three sources in order: the record, the table's own "w" or "h", then 128. A table without
// a record but with w = 64 answers 64.0, and one whose "w" is a string answers 128.0.
void pushSourceSide(gmThread* a_thread, bool a_width) {
    Resolved anim = thisAnim(a_thread);
    if (anim.record) {
        a_thread->pushFloat(
            static_cast<float>(a_width ? anim.record->sourcePixelWidth : anim.record->sourcePixelHeight));
        return;
    }
    gmTableObject* self = a_thread->getThis()->getTableObject();
    if (!self) {
        a_thread->pushFloat(128.0f);
        return;
    }
    const gmVariable side = self->getByString(a_thread->getMachine(), a_width ? "w" : "h");
    a_thread->pushFloat(side.isNumber() ? side.getFloatOrInt() : 128.0f);
}

int animGetSourcePixelWidth(gmThread* a_thread) {
    pushSourceSide(a_thread, true);
    return GM_OK;
}

int animGetSourcePixelHeight(gmThread* a_thread) {
    pushSourceSide(a_thread, false);
    return GM_OK;
}

// ---- Colour-scheme palettes of animations.

ColourValue namedColourAt(gmThread* a_thread, int a_position, ColourValue a_default) {
    GameGraphicsService* service = serviceOf(a_thread->getMachine());
    const gmVariable& name = a_thread->paramVar(a_position);
    // A missing or non-string argument falls back to the default, so callers may pass a position
    // beyond the arguments given.
    if (!service || a_position >= a_thread->getNumParams() || !name.isString()) return a_default;
    // Filled with the default before the lookup, so components that the lookup does not write keep
    // their default values.
    float rgba[4] = {a_default.r, a_default.g, a_default.b, a_default.a};
    service->lookupSchemeColour(name.getCString(), rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// The caller must have resolved a record. Alpha is not used. The palette is put into the record
// first because storePaletteBank is given only the index.
void storeTwoColourPalette(Resolved& a_anim, const ColourValue& a_fill, const ColourValue& a_outline) {
    a_anim.record->palette =
        buildTwoColourPaletteFromColours(a_fill.r, a_fill.g, a_fill.b, a_outline.r, a_outline.g, a_outline.b);
    a_anim.animations->storePaletteBank(a_anim.index);
}

int schemeSetAnimationPaletteColour(gmThread* a_thread) {
    // The script passes animation, outline, fill, while the helper takes fill before outline,
    // hence 2 before 1. Fewer than three arguments do nothing and raise no exception.
    if (a_thread->getNumParams() >= 3) setAnimationPaletteFromNames(a_thread, 0, 2, 1);
    return GM_OK;
}

int schemeSetInterpolatedAnimationPalette(gmThread* a_thread) {
    // The arguments are the animation, a blend factor with two outline names, then a blend factor
    // with two fill names. Count and types are checked before any colour is looked up, so a bad
    // call leaves the palette alone.
    if (a_thread->getNumParams() != 7 || !a_thread->paramVar(1).isNumber() ||
        !a_thread->paramVar(4).isNumber())
        return GM_EXCEPTION;
    for (int position : {2, 3, 5, 6})
        if (!a_thread->paramVar(position).isString()) return GM_EXCEPTION;
    Resolved anim = animRecordOf(a_thread->getMachine(), a_thread->paramTable(0));
    if (!anim.record) return GM_EXCEPTION;
    // Defaults for names the lookup does not fill in: dark for the outline pair, white for the
    // fill pair.
    const ColourValue dark{0.1f, 0.1f, 0.12f, 1.0f}, white{1.0f, 1.0f, 1.0f, 1.0f};
    const ColourValue outline =
        blendColoursHsl(static_cast<float>(numberArgument(a_thread, 1)), namedColourAt(a_thread, 2, dark),
                        namedColourAt(a_thread, 3, dark));
    const ColourValue fill =
        blendColoursHsl(static_cast<float>(numberArgument(a_thread, 4)), namedColourAt(a_thread, 5, white),
                        namedColourAt(a_thread, 6, white));
    storeTwoColourPalette(anim, fill, outline);
    return GM_OK;
}

struct MethodRow {
    const char* name;
    gmNativeFunction native;
};

// The strings are the names scripts call, so renaming one breaks scripts. Row order has no effect,
// since each row is registered separately. "pause" and "stop" share one native, and "finishLoad"
// has no work to do because the load has completed before the table is returned.
constexpr MethodRow kAnimMethods[] = {
    {"getTextureExt", animGetTextureExt},
    {"attachOverlayAnim", animAttachOverlayAnim},
    {"setShape", animSetShape},
    {"setAnimSequence", animSetAnimSequence},
    {"playAnimToFrame", animPlayAnimToFrame},
    {"setDefaultAnim", animSetDefaultAnim},
    {"playAnimDefault", animPlayAnimDefault},
    {"resumeAnimDefault", animResumeAnimDefault},
    {"finishLoad", gmNativeNoResult},
    {"playOnceHide", animPlayOnceHide},
    {"play", animPlay},
    {"playOnce", animPlayOnce},
    {"pause", animStop},
    {"stop", animStop},
    {"setPlayTime", animSetPlayTime},
    {"setPaletteBank", animSetPaletteBank},
    {"getPlayTime", animGetPlayTime},
    {"setPlayPosition", animSetPlayPosition},
    {"getPlayPosition", animGetPlayPosition},
    {"setIsReversed", animSetIsReversed},
    {"isReversed", animIsReversed},
    {"setIsHidden", animSetIsHidden},
    {"isHidden", animIsHidden},
    {"isPlaying", animIsPlaying},
    {"isPaused", animIsPaused},
    {"getCurrentFrame", animGetCurrentFrame},
    {"getNumFrames", animGetNumFrames},
    {"getNumImages", animGetNumImages},
    {"setCurrentFrame", animSetCurrentFrame},
    {"isDone", animIsDone},
    {"getSourcePixelWidth", animGetSourcePixelWidth},
    {"getSourcePixelHeight", animGetSourcePixelHeight},
};

}  // namespace

// The methods are written into each animation table separately, so replacing one on a table does
// not affect the others.
void registerAnimMethods(gmMachine* a_machine, gmTableObject* a_table) {
    for (const MethodRow& row : kAnimMethods) registerNativeMethod(a_machine, a_table, row.name, row.native);
}

void setAnimationPaletteFromNames(gmThread* a_thread, int a_animation, int a_fill, int a_outline) {
    // A negative position means there is no such argument, and the call does nothing. A fill or
    // outline position past the last argument is allowed and takes its default colour, white or
    // dark.
    if (a_animation < 0 || a_fill < 0 || a_outline < 0) return;
    Resolved anim = animRecordOf(a_thread->getMachine(), a_thread->paramTable(a_animation));
    if (!anim.record) return;
    storeTwoColourPalette(anim, namedColourAt(a_thread, a_fill, {1.0f, 1.0f, 1.0f, 1.0f}),
                          namedColourAt(a_thread, a_outline, {0.1f, 0.1f, 0.12f, 1.0f}));
}

bool namesLoadedAnimation(gmMachine* a_machine, gmTableObject* a_table) {
    // Having the field is not enough: a table whose `_hostAnim` names no record gives false.
    return animRecordOf(a_machine, a_table).record != nullptr;
}

void setEntityAnimationsActive(gmMachine* a_machine, AnimationSystem& a_animations, gmTableObject* a_entity,
                               bool a_active) {
    gmTableObject* ids =
        a_entity ? a_entity->getByString(a_machine, "_hostAnimationIDs").getTableObject() : nullptr;
    // An entity that has not loaded an animation has no such table, so there is nothing to switch.
    if (!ids) return;
    int cursor = -2;
    // nextNode keeps its place in `cursor`, so the same variable must go into each call until it
    // returns null.
    for (gmTableNode* node = ids->nextNode(&cursor); node; node = ids->nextNode(&cursor)) {
        // The table is within reach of scripts, so keys that are not ints are passed over, as are
        // indexes without a record.
        if (!node->m_key.isInt()) continue;
        LoadedAnimation* r = a_animations.record(node->m_key.getInt());
        // Switching off applies to each record found; switching on applies only to those with more
        // than one step, since a single step has nothing to advance.
        if (r) r->active = a_active && r->stepCount() > 1;
    }
}

gmNativeFunction animLoadNative() {
    // The same native that animNative returns for GraphicsNative::videoLoadAnimation.
    return videoLoadAnimation;
}

gmNativeFunction animNative(GraphicsNative a_which) {
    switch (a_which) {
        case GraphicsNative::videoLoadAnimation:
            return videoLoadAnimation;
        case GraphicsNative::animationLoad:
            return moduleLoadAnimation;
        case GraphicsNative::animationUnload:
            return moduleUnloadAnimation;
        case GraphicsNative::animationUnloadAll:
            return moduleUnloadAll;
        case GraphicsNative::entityLoadAnimation:
            return entityLoadAnimation;
        case GraphicsNative::schemeSetAnimationPaletteColour:
            return schemeSetAnimationPaletteColour;
        case GraphicsNative::schemeSetInterpolatedAnimationPalette:
            return schemeSetInterpolatedAnimationPalette;
        // Values that belong to other graphics natives give null, so the caller must be ready for
        // it. A new animation native needs its own case above.
        default:
            return nullptr;
    }
}
