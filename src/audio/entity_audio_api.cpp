/*
 * Connects script calls to the entity sound functions: each native reads its parameters from the
 * thread, finds the owner or behaviour behind the calling table, and pushes a result or stores a
 * setting. Several natives serve as both getter and setter, chosen by the number of parameters.
 * Settings are kept as fields of script tables, where the playing code reads them later, so a
 * setter need not reach the mixer itself. entityAudioNative is the one entry point and maps an
 * identifier to its native.
 */
#include "audio/entity_audio_api.h"

#include <string>

#include "app/script/call_helpers.h"
#include "audio/entity_audio.h"
#include "audio/game_audio.h"
#include "audio/mixer_data.h"
#include "audio/script_numbers.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

gmTableObject* thisTable(gmThread* a_thread) {
    return a_thread->getThis()->getTableObject();
}

// An absent parameter reads as an empty variable, so the conversion functions can supply their
// defaults for optional arguments.
gmVariable param(gmThread* a_thread, int a_index) {
    return a_index < a_thread->getNumParams() ? a_thread->paramVar(a_index) : gmVariable();
}

// Anything but a string becomes an empty path, with which playOwnedVoice starts no sample but
// still lists an entry.
std::string textOf(const gmVariable& a_value) {
    return a_value.isString() ? std::string(gmTextOf(a_value.getStringObject())) : std::string();
}

// The owned entry of a voice and its key, or null.
gmTableObject* ownedEntry(gmMachine* a_machine, gmTableObject* a_owner, std::int32_t a_voice,
                          int* a_key = nullptr) {
    gmTableObject* voices =
        a_owner ? a_owner->getByString(a_machine, "_hostOwnedVoices").getTableObject() : nullptr;
    if (!voices) return nullptr;
    const int count = voices->count();
    // The first match wins, and the key is written only on success. Entries of sounds that did not
    // start share id 0, so that id may match more than one.
    for (int i = 0; i < count; ++i) {
        gmTableObject* entry = voices->get(i).getTableObject();
        if (!entry) continue;
        const gmVariable id = entry->getByString(a_machine, "id");
        if (id.isInt() && id.getInt() == a_voice) {
            if (a_key) *a_key = i;
            return entry;
        }
    }
    return nullptr;
}

// Every native starts from the host's audio; without it a call does nothing.
#define QB_GAME_AUDIO_OR_DONE(audio)                             \
    GameAudio* audio##Ptr = gameAudioOf(a_thread->getMachine()); \
    if (!audio##Ptr) return GM_OK;                               \
    GameAudio& audio = *audio##Ptr

int playSound(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* owner = soundOwnerOf(machine, thisTable(a_thread));
    // Arguments are checked before the audio is looked up, so a malformed call raises an exception
    // even on a host without audio.
    if (a_thread->getNumParams() < 5 || !owner || !a_thread->paramVar(0).isString()) return GM_EXCEPTION;
    QB_GAME_AUDIO_OR_DONE(audio);
    // The script order is path, note, length, pan, volume, while playOwnedVoice takes volume
    // before pan and length last. A length that is neither int nor float counts as 0, which plays
    // the whole sample.
    const gmVariable length = a_thread->paramVar(2);
    const std::int32_t voice = playOwnedVoice(
        audio, machine, owner, textOf(a_thread->paramVar(0)), scriptInt(a_thread->paramVar(1), 96),
        scriptFloat(a_thread->paramVar(4), 1.0f), scriptFloat(a_thread->paramVar(3)),
        length.isInt()     ? length.getInt()
        : length.isFloat() ? length.getFloat()
                           : 0.0);
    a_thread->pushInt(voice);
    return GM_OK;
}

int globalVolume(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* owner = soundOwnerOf(machine, thisTable(a_thread));
    if (!owner) return GM_EXCEPTION;
    if (a_thread->getNumParams() == 0) {
        a_thread->pushFloat(ownerGlobalVolume(machine, owner));
        return GM_OK;
    }
    // Setting only stores the number. Voices already playing take it up in the next
    // applyEntityVoiceVolumes pass, which also runs whenever the owner starts another voice.
    const float volume = scriptFloat(a_thread->paramVar(0), 1.0f);
    gmTableObject* audio = owner->getByString(machine, "_hostAudio").getTableObject();
    // A missing table already means 1, so none is created for that value. With an existing table
    // the 1 must be written, or the earlier volume would stay in force.
    if (volume == 1.0f && !audio) return GM_OK;
    // The new table is held only by a local pointer until the owner refers to it, so the guard is
    // taken before the allocation.
    gmCollectionGuard hold(machine);
    if (!audio) {
        audio = machine->allocTableObject();
        owner->setByString(machine, "_hostAudio", gmVariable(audio));
    }
    audio->setByString(machine, "globalVolume", gmVariable::makeFloat(volume));
    return GM_OK;
}

int limitVolPerc(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* owner = soundOwnerOf(machine, thisTable(a_thread));
    if (!owner) return GM_OK;
    if (a_thread->getNumParams() == 0) {
        a_thread->pushFloat(scriptFloat(owner->getByString(machine, "_hostLimitVolPerc"), 1.0f));
        return GM_OK;
    }
    // playWithMixer multiplies this factor into a voice's own volume at the start, so a change
    // affects later mixer sounds and not those already playing. Sounds started through playSound
    // do not use it.
    owner->setByString(machine, "_hostLimitVolPerc",
                       gmVariable::makeFloat(scriptFloat(a_thread->paramVar(0), 1.0f)));
    return GM_OK;
}

int mixerId(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = thisTable(a_thread);
    if (a_thread->getNumParams() == 0) {
        a_thread->pushInt(mixerIdOf(machine, self));
        return GM_OK;
    }
    // The entity is found by the same rule mixerIdOf uses, so the number stored here is the one it
    // returns from then on, in place of one made from the type name. Without an entity the call
    // changes nothing.
    gmTableObject* behavior = behaviorOf(machine, self);
    gmTableObject* entity = behavior ? behavior->getByString(machine, "Entity").getTableObject() : nullptr;
    if (!entity && behavior && behavior->getByString(machine, "_hostEntType").isString()) entity = behavior;
    if (entity)
        entity->setByString(machine, "_hostMixerID", gmVariable::makeInt(scriptInt(a_thread->paramVar(0))));
    return GM_OK;
}

int getMixerParams(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const std::int32_t channel = scriptInt(param(a_thread, 0));
    // The record is looked up by the same mixer id and channel as in playWithMixer, so a script
    // sees the settings that its sounds on that channel are drawn from.
    a_thread->pushTable(mixerRecord(machine, mixerIdOf(machine, thisTable(a_thread)), channel));
    return GM_OK;
}

int voiceVolume(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) return GM_EXCEPTION;
    QB_GAME_AUDIO_OR_DONE(audio);
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* owner = soundOwnerOf(machine, thisTable(a_thread));
    const std::int32_t voice = scriptInt(a_thread->paramVar(0));
    gmTableObject* entry = ownedEntry(machine, owner, voice);
    // The getter reports the voice's own volume, without the owner's global volume. A voice this
    // owner does not list reads as 0.
    if (a_thread->getNumParams() == 1) {
        a_thread->pushFloat(entry ? scriptFloat(entry->getByString(machine, "volume")) : 0.0f);
        return GM_OK;
    }
    if (!entry) return GM_OK;
    const float volume = scriptFloat(a_thread->paramVar(1));
    const float effective = ownerGlobalVolume(machine, owner) * volume;
    // The comparison is between effective levels. When the product equals the stored one, the call
    // ends with both the mixer and the entry unchanged.
    if (effective == scriptFloat(entry->getByString(machine, "effective"))) return GM_OK;
    audio.mixer().setVoiceVolume(voice, effective);
    // Both numbers are stored together: the own volume is the base for later global changes, and
    // the effective one tells the next pass that the mixer is already up to date.
    entry->setByString(machine, "volume", gmVariable::makeFloat(volume));
    entry->setByString(machine, "effective", gmVariable::makeFloat(effective));
    return GM_OK;
}

int disownVoice(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* owner = soundOwnerOf(machine, thisTable(a_thread));
    int key = 0;
    // Only the list entry is removed and the voice itself is not stopped. Afterwards the owner's
    // global volume no longer reaches it, and voiceVolume on this owner no longer finds it.
    if (!ownedEntry(machine, owner, scriptInt(a_thread->paramVar(0)), &key)) return GM_OK;
    gmTableObject* voices = owner->getByString(machine, "_hostOwnedVoices").getTableObject();
    const int last = voices->count() - 1;
    // The last entry fills the hole so that the keys stay gapless: removing key 0 of three moves
    // entry 2 to key 0 and clears key 2. A found entry guarantees that the owner and its list
    // exist and that last is at least 0.
    voices->set(machine, key, voices->get(last));
    voices->set(machine, last, gmVariable());
    return GM_OK;
}

int getAudibilityPerc(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    a_thread->pushFloat(entityAudibility(machine, behaviorOf(machine, thisTable(a_thread))));
    return GM_OK;
}

int neverOnScreen(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* behavior = behaviorOf(machine, thisTable(a_thread));
    if (!behavior) return GM_OK;
    if (a_thread->getNumParams() == 0) {
        // A missing flag reads as 1, the same default entityAudibility applies, so the script sees
        // the state that decides whether the entity is heard.
        a_thread->pushInt(
            scriptFlag(behavior->getByString(machine, "getAudibilityPerc_neverOnScreen"), true) ? 1 : 0);
        return GM_OK;
    }
    // Storing 0 lets an entity be heard from nearby screens before it was ever seen. Storing 1
    // silences it until entityAudibility next finds it on the player's screen and sets the flag
    // back to 0.
    behavior->setByString(machine, "getAudibilityPerc_neverOnScreen",
                          gmVariable::makeInt(scriptFlag(a_thread->paramVar(0), false) ? 1 : 0));
    return GM_OK;
}

int getNumOffScreensAudible(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* behavior = behaviorOf(machine, thisTable(a_thread));
    a_thread->pushInt(behavior ? scriptInt(behavior->getByString(machine, "numOffScreensAudible")) : 0);
    return GM_OK;
}

int setNumOffScreensAudible(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = thisTable(a_thread);
    gmTableObject* behavior = behaviorOf(machine, self);
    if (!behavior) return GM_OK;
    std::int32_t screens = scriptInt(param(a_thread, 0));
    // Negative counts become 0, with which an entity is heard only at distance 0.
    if (screens < 1) screens = 0;
    // The count goes to the calling table as well as to its behaviour, since the two may differ
    // and entityAudibility reads the behaviour's copy.
    self->setByString(machine, "numOffScreensAudible", gmVariable::makeInt(screens));
    behavior->setByString(machine, "numOffScreensAudible", gmVariable::makeInt(screens));
    behavior->setByString(machine, "_hostMusicRegistrationDirty", gmVariable::makeInt(1));
    // The fields above are stored even when the host has no audio; only the notice to the
    // sequencers is skipped then.
    if (GameAudio* audio = gameAudioOf(machine)) audio->sequencers().raiseMusicRegistration();
    return GM_OK;
}

// The optional tail shared by both mixer plays: muted, volume, audibility from `first` on.
void readMixerTail(gmThread* a_thread, int a_first, MixerPlayback& a_play) {
    a_play.muted = scriptFlag(param(a_thread, a_first), false);
    a_play.volume = scriptFloat(param(a_thread, a_first + 1), 1.0f);
    // An omitted audibility becomes -1, which makes playWithMixer ask the behaviour. An explicit 0
    // is taken as given and the sound does not start.
    a_play.audibility = scriptFloat(param(a_thread, a_first + 2), -1.0f);
}

int playSoundWithMixer(gmThread* a_thread) {
    if (a_thread->getNumParams() < 3 || !a_thread->paramVar(1).isString()) return GM_EXCEPTION;
    QB_GAME_AUDIO_OR_DONE(audio);
    MixerPlayback play;
    play.channel = scriptInt(a_thread->paramVar(0));
    play.path = textOf(a_thread->paramVar(1));
    play.note = scriptInt(a_thread->paramVar(2));
    readMixerTail(a_thread, 3, play);
    a_thread->pushInt(playWithMixer(audio, a_thread->getMachine(), thisTable(a_thread), play));
    return GM_OK;
}

int playInstrumentWithMixer(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    GameAudio* audio = gameAudioOf(machine);
    // This is read before the parameter count is checked, so it goes through param, which
    // tolerates a missing argument.
    const gmVariable instrument = param(a_thread, 1);
    if (!audio || a_thread->getNumParams() < 4 || !instrument.isTable()) {
        // Unusable arguments give voice 0 here, whereas playSoundWithMixer raises an exception for
        // them.
        a_thread->pushInt(0);
        return GM_OK;
    }
    // The same two values go to the instrument's getSampleInfo, and the first also serves below as
    // the fallback note.
    const gmVariable args[] = {a_thread->paramVar(2), a_thread->paramVar(3)};
    gmVariable info;
    const int status = callScriptMethod(machine, instrument, "getSampleInfo", args, 2, &info);
    gmTableObject* choice = info.getTableObject();
    if (status == CALL_EXCEPTION || status == CALL_FAILED || !choice) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    MixerPlayback play;
    play.channel = scriptInt(a_thread->paramVar(0));
    play.path = textOf(choice->getByString(machine, "sound"));
    // The note comes from the chosen sample, else from the requested note, else it is 48. A choice
    // with no note and a request for 50 therefore plays note 50.
    play.note = scriptInt(choice->getByString(machine, "note"), scriptInt(args[0], 48));
    // The optional arguments start at 4, one later than in playSoundWithMixer, because the
    // instrument call takes four required parameters instead of three.
    readMixerTail(a_thread, 4, play);
    a_thread->pushInt(playWithMixer(*audio, machine, thisTable(a_thread), play));
    return GM_OK;
}

}  // namespace

gmNativeFunction entityAudioNative(AudioNative a_which) {
    switch (a_which) {
        case AudioNative::entPlaySound:
            return playSound;
        case AudioNative::entGlobalVolume:
            return globalVolume;
        case AudioNative::entLimitVolPerc:
            return limitVolPerc;
        case AudioNative::entVoiceVolume:
            return voiceVolume;
        case AudioNative::entDisownVoice:
            return disownVoice;
        case AudioNative::entMixerID:
            return mixerId;
        case AudioNative::entGetMixerParams:
            return getMixerParams;
        case AudioNative::entPlaySoundWithMixer:
            return playSoundWithMixer;
        case AudioNative::entPlayInstrumentWithMixer:
            return playInstrumentWithMixer;
        case AudioNative::entGetNumOffScreensAudible:
            return getNumOffScreensAudible;
        case AudioNative::entSetNumOffScreensAudible:
            return setNumOffScreensAudible;
        case AudioNative::entGetAudibilityPerc:
            return getAudibilityPerc;
        case AudioNative::entNeverOnScreen:
            return neverOnScreen;
        default:
            // Null tells the caller that the identifier belongs to none of the natives here.
            return nullptr;
    }
}
