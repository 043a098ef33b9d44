/*
 * Starts voices on behalf of an entity or process and keeps their levels in step with the owner.
 * playWithMixer works out audibility, pan, volume and length from a channel's record and passes
 * them to playOwnedVoice, which starts the sample, records it and adds an entry to the owner's
 * voice list. Each entry stores the voice's own volume apart from the effective one, so
 * applyEntityVoiceVolumes can apply a new global volume without compounding the old. This state
 * lives in script tables, and random draws come from a generator shared with the game, so the
 * number and order of draws matter.
 */
#include "audio/entity_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "audio/game_audio.h"
#include "audio/mixer_data.h"
#include "audio/script_numbers.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/table.h"

namespace {

constexpr float kScreenWidth = 39.0365f;
constexpr float kScreenHeight = 21.95803f;
constexpr float kUnitDraw = 2.3283064e-10f;  // 2^-32

// A null table reads as an empty variable, which lets callers chain lookups through links that may
// be absent.
gmVariable field(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    return a_table ? a_table->getByString(a_machine, a_name) : gmVariable();
}

float numberField(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    return scriptFloat(field(a_machine, a_table, a_name), a_default);
}

// The behaviour's entity: its Entity, else the behaviour itself when it is an entity table.
gmTableObject* entityTableOf(gmMachine* a_machine, gmTableObject* a_table) {
    gmTableObject* behavior = behaviorOf(a_machine, a_table);
    if (!behavior) return nullptr;
    if (gmTableObject* entity = field(a_machine, behavior, "Entity").getTableObject()) return entity;
    return field(a_machine, behavior, "_hostEntType").isString() ? behavior : nullptr;
}

// The unit draw of the shared game generator: the output to the nearest float, times 2^-32.
float unitDraw(gmMachine* a_machine) {
    // Rounding can reach the upper end: 4294967295 becomes 2^32 as a float, so the draw can be
    // exactly 1.
    return static_cast<float>(hostContext(a_machine).services().entities->nextSharedRandom()) * kUnitDraw;
}

// The game process: the bottom of the process stack when a table, else the global __qb_active.
gmTableObject* gameProcess(gmMachine* a_machine) {
    const ProcessStack& stack = hostContext(a_machine).processes().stack;
    if (!stack.empty() && stack.entries().front().isTable()) return stack.entries().front().getTableObject();
    return a_machine->getGlobals()->getByString(a_machine, "__qb_active").getTableObject();
}

// The cell of a coordinate; cells past the int range saturate.
std::int64_t cellOf(float a_coordinate, float a_size) {
    // Rounding down rather than toward zero keeps the screens on both sides of the origin apart: x
    // = -5 lies in cell -1, not in cell 0.
    return checkedInt(std::floor(a_coordinate / a_size));
}

}  // namespace

gmTableObject* soundOwnerOf(gmMachine* a_machine, gmTableObject* a_table) {
    gmTableObject* behavior = behaviorOf(a_machine, a_table);
    if (!behavior) return nullptr;
    for (const char* link : {"Entity", "Process"}) {
        if (gmTableObject* owner = field(a_machine, behavior, link).getTableObject()) return owner;
    }
    return behavior;
}

float ownerGlobalVolume(gmMachine* a_machine, gmTableObject* a_owner) {
    return numberField(a_machine, field(a_machine, a_owner, "_hostAudio").getTableObject(), "globalVolume",
                       1.0f);
}

void applyEntityVoiceVolumes(GameAudio& a_audio, gmMachine* a_machine, gmTableObject* a_table) {
    gmTableObject* owner = soundOwnerOf(a_machine, a_table);
    gmTableObject* voices = field(a_machine, owner, "_hostOwnedVoices").getTableObject();
    if (!voices) return;
    const float global = ownerGlobalVolume(a_machine, owner);
    int count = voices->count();
    // The index advances only past entries that are kept, because a removal brings an unchecked
    // entry into the same slot. With three entries and the first one ended, entry 2 moves to slot
    // 0, slot 2 is cleared and slot 0 is examined again.
    for (int i = 0; i < count;) {
        gmTableObject* entry = voices->get(i).getTableObject();
        const gmVariable id = field(a_machine, entry, "id");
        if (entry && id.isInt() && a_audio.isVoiceValid(id.getInt())) {
            const float wanted = numberField(a_machine, entry, "volume", 0.0f) * global;
            // The last level sent is remembered, so the mixer is called only on a change. An own
            // volume of 0.5 under a global volume of 0.5 wants 0.25, and later passes leave it
            // alone.
            if (wanted != numberField(a_machine, entry, "effective", 0.0f)) {
                a_audio.mixer().setVoiceVolume(id.getInt(), wanted);
                entry->setByString(a_machine, "effective", gmVariable::makeFloat(wanted));
            }
            ++i;
            continue;
        }
        --count;
        // The move comes before the clearing. When the ended entry is itself the last, it is
        // copied onto itself and then cleared, so the same two steps serve both cases.
        voices->set(a_machine, i, voices->get(count));
        voices->set(a_machine, count, gmVariable());
    }
}

std::int32_t playOwnedVoice(GameAudio& a_audio, gmMachine* a_machine, gmTableObject* a_owner,
                            const std::string& a_path, std::int32_t a_note, float a_ownVolume, float a_pan,
                            double a_lengthMs) {
    // Ended voices are dropped before the new one is added, so an owner that keeps starting sounds
    // sheds old entries even between regular passes.
    applyEntityVoiceVolumes(a_audio, a_machine, a_owner);
    const float effective = ownerGlobalVolume(a_machine, a_owner) * a_ownVolume;
    std::int32_t voice = 0;
    if (!a_path.empty()) {
        auto sample = a_audio.loadSample(a_machine, a_path);
        if (!sample->frames.empty()) {
            // Script note 96 is a special value that maps to mixer note 60. Other notes move up by
            // 12, so script note 48 also reaches 60.
            const double mixerNote = a_note == 96 ? 60.0 : static_cast<double>(a_note) + 12.0;
            voice = a_audio.mixer().playSample(std::move(sample), mixerNote, std::max(effective, 0.0f), a_pan,
                                               a_lengthMs);
            // The recorder gets the script's note and the effective volume before it is limited to
            // 0 or more, not the values handed to the mixer.
            a_audio.recorder().recordPlaySound(hostContext(a_machine).gameSystem().playTimerMs, voice, a_path,
                                               a_note, a_lengthMs, a_pan, effective);
        }
    }

    // The guard spans both allocations, because a fresh table is held only by a local pointer
    // until it is stored under the owner.
    gmCollectionGuard hold(a_machine);
    gmTableObject* voices = field(a_machine, a_owner, "_hostOwnedVoices").getTableObject();
    if (!voices) {
        voices = a_machine->allocTableObject();
        a_owner->setByString(a_machine, "_hostOwnedVoices", gmVariable(voices));
    }
    gmTableObject* entry = a_machine->allocTableObject();
    entry->setByString(a_machine, "id", gmVariable::makeInt(voice));
    entry->setByString(a_machine, "volume", gmVariable::makeFloat(a_ownVolume));
    entry->setByString(a_machine, "effective", gmVariable::makeFloat(effective));
    // Entries occupy keys 0 to count - 1 without gaps. The count is therefore the next free key,
    // and the removal code relies on the same layout.
    voices->set(a_machine, voices->count(), gmVariable(entry));
    return voice;
}

std::int32_t mixerIdOf(gmMachine* a_machine, gmTableObject* a_table) {
    gmTableObject* entity = entityTableOf(a_machine, a_table);
    if (!entity) return kMixerAutoIdStart;
    const gmVariable stored = field(a_machine, entity, "_hostMixerID");
    // A stored number wins over the derived one, whether it was cached below or assigned by a
    // script through mixerId.
    if (stored.isInt()) return stored.getInt();
    const gmVariable type = field(a_machine, entity, "_hostEntType");
    EntityService& entities = *hostContext(a_machine).services().entities;
    const std::string name = type.isString()
                                 ? std::string(type.getCString())
                                 : entities.entityTypeName(a_machine, behaviorOf(a_machine, a_table));
    // The sum is formed in 64 bits and then brought into the 32-bit range, so a large name number
    // cannot wrap.
    const std::int32_t id =
        saturatedInt(static_cast<std::int64_t>(kMixerAutoIdStart) + entities.internName(a_machine, name));
    entity->setByString(a_machine, "_hostMixerID", gmVariable::makeInt(id));
    return id;
}

float entityAudibility(gmMachine* a_machine, gmTableObject* a_behavior) {
    if (!a_behavior) return 0.0f;
    // The position: the note body, the main body, else the configured position.
    bool placed = false;
    float x = 0.0f, y = 0.0f;
    // The first body that exists decides the position, even if its coordinates are missing and
    // read as 0; the second is then not consulted.
    for (const char* body : {"pbnote", "mainpb"}) {
        if (gmTableObject* point = field(a_machine, a_behavior, body).getTableObject()) {
            x = numberField(a_machine, point, "x", 0.0f);
            y = numberField(a_machine, point, "y", 0.0f);
            placed = true;
            break;
        }
    }
    if (!placed) {
        if (gmTableObject* configure = field(a_machine, a_behavior, "configureData").getTableObject()) {
            x = numberField(a_machine, configure, "posX", 0.0f);
            y = numberField(a_machine, configure, "posY", 0.0f);
            placed = true;
        }
    }
    // Whole screens between the entity and the player's screen.
    gmTableObject* process = gameProcess(a_machine);
    const std::int32_t screenX = scriptInt(field(a_machine, process, "currentScreenX"));
    const std::int32_t screenY = scriptInt(field(a_machine, process, "currentScreenY"));
    std::int64_t distance = 0;
    // An entity that counts as on screen has distance 0, even when its reference point lies in a
    // neighbouring cell.
    if (!hostContext(a_machine).services().entities->entityIsOnScreen(a_machine, a_behavior, screenX,
                                                                      screenY)) {
        // Horizontal and vertical screens are added, not measured diagonally. With the player on
        // screen 0,0, a point at x = 100, y = 10 is in cell 2,0, so its distance is 2. The 64-bit
        // cells keep the subtraction from overflowing.
        distance =
            std::llabs(cellOf(y, kScreenHeight) - screenY) + std::llabs(cellOf(x, kScreenWidth) - screenX);
    }
    // Seen once, heard from then on.
    if (placed && distance == 0)
        a_behavior->setByString(a_machine, "getAudibilityPerc_neverOnScreen", gmVariable::makeInt(0));
    // A missing flag counts as never seen. The test follows the update above, so an entity is
    // heard in the very call that first finds it on screen.
    if (scriptFlag(field(a_machine, a_behavior, "getAudibilityPerc_neverOnScreen"), true)) return 0.0f;
    // A fade over the screens it can be heard from.
    const std::int64_t audible = scriptInt(field(a_machine, a_behavior, "numOffScreensAudible"));
    if (!placed) return 0.0f;
    if (distance == 0) return 1.0f;
    // The extra 1 in the divisor keeps the farthest audible screen above silence: with 3 audible
    // screens, distances 1, 2 and 3 give 0.75, 0.5 and 0.25, and distance 4 gives 0.
    if (audible >= 1 && distance <= audible)
        return 1.0f - static_cast<float>(distance) / static_cast<float>(audible + 1);
    return 0.0f;
}

std::int32_t playWithMixer(GameAudio& a_audio, gmMachine* a_machine, gmTableObject* a_table,
                           const MixerPlayback& a_play) {
    // The audibility, asked of the behaviour (or its own behaviour) when not given.
    float audibility = a_play.audibility;
    if (audibility < 0.0f) {
        // Full audibility is the fallback when no function is found, the call fails or its result
        // is not a number.
        audibility = 1.0f;
        gmTableObject* behavior = behaviorOf(a_machine, a_table);
        for (gmTableObject* holder : {behavior, behaviorOf(a_machine, behavior)}) {
            gmFunctionObject* function = field(a_machine, holder, "getAudibilityPerc").getFunctionObject();
            if (!function) continue;
            gmVariable result;
            const int status =
                callScriptFunction(a_machine, function, gmVariable(holder), nullptr, 0, &result);
            if (status != CALL_EXCEPTION && status != CALL_FAILED && result.isNumber())
                audibility = result.getFloatOrInt();
            // The first holder that has the function settles the matter, even if its call failed;
            // the second is asked only when the first has none.
            break;
        }
    }
    // Written as a negated comparison so that NaN is rejected too. Returning before the draws
    // means an inaudible sound leaves the shared generator untouched.
    if (!(audibility > 0.0f)) return 0;
    gmTableObject* owner = soundOwnerOf(a_machine, a_table);
    if (!owner) return 0;
    gmTableObject* record = mixerRecord(a_machine, mixerIdOf(a_machine, a_table), a_play.channel);

    // The pan is drawn first; a muted sound draws nothing else.
    const float minPan = recordField(a_machine, record, "minPan", 0.0f);
    const float maxPan = recordField(a_machine, record, "maxPan", 0.0f);
    // The draw is spread over the range with a single rounding: 0.75 between -0.5 and 0.5 gives
    // 0.25. Equal limits still use up a draw.
    const float pan = std::fma(unitDraw(a_machine), maxPan - minPan, minPan);
    float volume = 0.0f;
    // A muted sound is still passed on at volume 0 and listed, but it takes one draw from the
    // generator instead of two.
    if (!a_play.muted) {
        const float minVol = recordField(a_machine, record, "minVol", 1.0f);
        const float maxVol = recordField(a_machine, record, "maxVol", 1.0f);
        volume = std::fma(unitDraw(a_machine), maxVol - minVol, minVol) * a_play.volume;
    }
    // The gate in steps of the main sequencer; 0 plays the whole sample.
    const float msPerStep = static_cast<float>(a_audio.sequencers().mainState().msPerStep);
    const float gate = msPerStep * recordField(a_machine, record, "gateSteps", 0.0f);
    // Fractions of a millisecond are dropped: 125 ms per step times 2.5 steps is 312.5, which
    // plays for 312. A gate that is not finite is treated as 0.
    const double lengthMs = std::isfinite(gate) ? std::trunc(static_cast<double>(gate)) : 0.0;
    // The owner's global volume is left out here because playOwnedVoice multiplies it in;
    // including it would apply it twice.
    const float own = volume * audibility * numberField(a_machine, owner, "_hostLimitVolPerc", 1.0f);
    return playOwnedVoice(a_audio, a_machine, owner, a_play.path, a_play.note, own, pan, lengthMs);
}
