/*
 * Gives scripts their audio calls: audioLibraryNative maps an enum value to a native, and the
 * calling thread carries the parameters in and the result out. A typical native finds the host's
 * GameAudio through QB_AUDIO_OR_DONE, reads its parameters as doubles with defaults, calls the
 * mixer or the sample cache, and then hands the script's own values to the call recorder. The
 * recorder knows a voice only from a recorded playSound, so calls on voices it has not seen start
 * leave no entry. Saving a recording queues the write and returns a result table tied to a ticket.
 */
#include "audio/audio_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "app/script/host_iterators.h"
#include "audio/game_audio.h"
#include "audio/modulators.h"
#include "data/save_folder.h"
#include "data/script/save_requests.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// The script note at which a sample plays when no note is given; mixerNote maps it to 60 instead
// of shifting it.
constexpr double kBaseNote = 96.0;
// The script-visible pool size is the mixer's own limit, so the used and free counts add up to it.
constexpr int kStretchPool = AudioMixer::maxStretchedVoices;

// Call indices of the recorder's signature table.
enum RecordedIndex : int {
    // These values are positions in the recorder's signature table, and its valueText switches on
    // the same numbers to format arguments. A changed value would log a call under another
    // signature and perhaps in another number format.
    kRecVolume = 3,
    kRecPan = 4,
    kRecPause = 5,
    kRecNote = 6,
    kRecPitchBend = 7,
    kRecStop = 9,
    kRecSpeed = 10,
    kRecLoopCount = 12,
    kRecFadeOut = 13,
    kRecPosition = 33,
};

// The host's audio, or null when the machine's host has another audio service.
GameAudio* audioOf(gmThread* a_thread) {
    // The host is tested before hostContext is used. The cast is a dynamic one because the service
    // is held by a more general type, and it gives null both for a missing service and for one of
    // another class.
    gmMachine* machine = a_thread->getMachine();
    if (!machine->getHost()) return nullptr;
    return dynamic_cast<GameAudio*>(hostContext(machine).services().audio);
}

// The recorder subtracts its start time from each later time, so start, stop and every recorded
// call must be stamped from this one clock.
double clockMs(gmThread* a_thread) {
    return hostContext(a_thread->getMachine()).gameSystem().playTimerMs;
}

// Tells a real number from a value that number() would silently replace by its fallback; the
// strict natives test this first and raise an exception.
bool isNumber(gmThread* a_thread, int a_index) {
    return a_thread->paramVar(a_index).isNumber();
}

// A number parameter, or `fallback` when it is absent or not a number.
double number(gmThread* a_thread, int a_index, double a_fallback) {
    const gmVariable& value = a_thread->paramVar(a_index);
    // Both script number types widen to double without loss, so the natives can compute in one
    // type.
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return value.getFloat();
    return a_fallback;
}

// The bounds are exclusive and lie one outside the int32 range, so that fractions which truncate
// into it still pass: 2147483647.5 is accepted and becomes 2147483647, while 2147483648.0 is
// refused.
bool inInt32(double a_value) {
    return std::isfinite(a_value) && a_value > -2147483649.0 && a_value < 2147483648.0;
}

// Towards zero, saturating at the int32 limits; NaN gives 0.
std::int32_t truncInt32(double a_value) {
    if (std::isnan(a_value)) return 0;
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined in C++. For example 3e9 gives 2147483647 and -1.9 gives -1.
    if (a_value >= 2147483647.0) return 2147483647;
    if (a_value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(a_value);
}

// Voice ids pass through a 32-bit float, as the scripts' numbers do.
std::int32_t voiceOf(double a_value) {
    // A float holds whole numbers exactly only up to 16777216, so an id of 16777217 comes out as
    // 16777216.
    return truncInt32(static_cast<float>(a_value));
}

// A missing or non-numeric id becomes 0, the value playSound returns when nothing was started.
std::int32_t voiceArg(gmThread* a_thread, int a_index) {
    return voiceOf(number(a_thread, a_index, 0.0));
}

// Script notes sit 12 below mixer notes, except the base note: 95 gives 107 and 97 gives 109, but
// 96 gives 60. The comparison is exact, so callers that want 96.5 treated as the base note must
// truncate it first.
double mixerNote(double a_scriptNote) {
    return a_scriptNote == kBaseNote ? 60.0 : a_scriptNote + 12.0;
}

// Any value that is not a string reads as an empty path, which the sound natives treat as no
// sound.
std::string textArg(gmThread* a_thread, int a_index) {
    const gmVariable& value = a_thread->paramVar(a_index);
    return value.isString() ? std::string(gmTextOf(value.getStringObject())) : std::string();
}

// Goes through the sample cache with the host's file system and a resolver that lets the graphics
// service rewrite the asset path; without that service the path is used unchanged. Callers read
// the result without a null test and take empty frames as a failed load.
std::shared_ptr<const Sample> loadSample(gmThread* a_thread, GameAudio& a_audio, const std::string& a_path) {
    HostContext& host = hostContext(a_thread->getMachine());
    GraphicsService* graphics = host.services().graphics;
    return a_audio.samples().loadSampleShared(a_path, &host.vfs(), [graphics](const std::string& path) {
        return graphics ? graphics->resolveAssetPath(path) : path;
    });
}

// Called after the mixer operation with the values the script passed. The recorder itself drops
// voices it does not know and calls with a non-finite value.
void recordVoice(gmThread* a_thread, GameAudio& a_audio, int a_index, std::int32_t a_voice,
                 std::vector<double> a_values) {
    // Testing here spares the clock lookup while nothing is being recorded.
    if (a_audio.recorder().recording())
        a_audio.recorder().recordVoiceCall(clockMs(a_thread), a_index, a_voice, a_values);
}

// Every native starts from the host's audio; without it a call does nothing.
#define QB_AUDIO_OR_DONE(audio)                \
    GameAudio* audio##Ptr = audioOf(a_thread); \
    if (!audio##Ptr) return GM_OK;             \
    GameAudio& audio = *audio##Ptr

// ---- Sounds.

int loadSound(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const std::string path = textArg(a_thread, 0);
    // The empty path is tested first, so that no load is attempted for it. The script gets 1 only
    // when the sample has frames.
    a_thread->pushInt(!path.empty() && !loadSample(a_thread, audio, path)->frames.empty() ? 1 : 0);
    return GM_OK;
}

// The strict form of loadSound: a wrong count or type raises an exception instead of giving 0. The
// optional second parameter must be a number, but only the path takes part in the load.
int loadSoundSlicker(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count < 1 || count > 2 || !a_thread->paramVar(0).isString()) return GM_EXCEPTION;
    if (count == 2 && !isNumber(a_thread, 1)) return GM_EXCEPTION;
    return loadSound(a_thread);
}

int unloadSound(gmThread* a_thread) {
    // The parameters are checked before the audio is looked up, so a malformed call raises an
    // exception even on a host without audio.
    if (a_thread->getNumParams() < 1 || !a_thread->paramVar(0).isString()) return GM_EXCEPTION;
    QB_AUDIO_OR_DONE(audio);
    GraphicsService* graphics = hostContext(a_thread->getMachine()).services().graphics;
    // Uses the same path resolution as loadSample, so that a script unloads a sound by the name it
    // loaded it with.
    audio.samples().unloadSample(textArg(a_thread, 0), [graphics](const std::string& path) {
        return graphics ? graphics->resolveAssetPath(path) : path;
    });
    return GM_OK;
}

int unloadAllSounds(gmThread*) {
    std::fputs("WARNING: disabled Audio.unloadAllSounds for now because it may crash dirac\n", stderr);
    return GM_OK;
}

// The length in milliseconds comes from frames and rate: 22050 frames at a rate of 44100 give 500.
// Asking for it loads the sample if need be.
int getSoundLength(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const std::string path = textArg(a_thread, 0);
    float length = 0.0f;
    if (!path.empty()) {
        const auto sample = loadSample(a_thread, audio, path);
        // Keeps a sample without a valid rate from causing a division by zero; its length stays 0.
        if (sample->rate >= 1)
            length = static_cast<float>(sample->frames.size()) * 1000.0f / static_cast<float>(sample->rate);
    }
    a_thread->pushFloat(length);
    return GM_OK;
}

// ---- Voices.

int playSound(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const int count = a_thread->getNumParams();
    const std::string path = textArg(a_thread, 0);
    double note = kBaseNote, length = 0.0, pan = 0.0, volume = 1.0;
    // The parameter count picks the meaning of each position. Two are path and note; three are
    // path, pan and volume; four are path, note, length and pan; five add the volume. So the
    // second parameter is a pan only in the three-parameter form. With the path alone all defaults
    // hold, and parameters past the fifth are ignored.
    if (count == 2) {
        note = number(a_thread, 1, kBaseNote);
    } else if (count == 3) {
        pan = number(a_thread, 1, 0.0);
        volume = number(a_thread, 2, 1.0);
    } else if (count == 4) {
        note = number(a_thread, 1, kBaseNote);
        length = number(a_thread, 2, 0.0);
        pan = number(a_thread, 3, 0.0);
    } else if (count >= 5) {
        // Only this form truncates the note, and a non-numeric note becomes 0 rather than the base
        // note. A note of 96.7 turns into 96 and plays as mixer note 60, while the two-parameter
        // form would pass it on as 108.7.
        note = std::trunc(number(a_thread, 1, 0.0));
        length = number(a_thread, 2, 0.0);
        pan = number(a_thread, 3, 0.0);
        volume = number(a_thread, 4, 1.0);
    }
    // Stays 0, and is still returned, when the path is empty or the sample has no frames.
    std::int32_t voice = 0;
    if (!path.empty()) {
        auto sample = loadSample(a_thread, audio, path);
        if (!sample->frames.empty()) {
            // The frames are tested before this call because the sample pointer is moved away
            // here. A negative volume is raised to 0 for the mixer only; the recorder gets the
            // script's value.
            voice = audio.mixer().playSample(std::move(sample), mixerNote(note),
                                             static_cast<float>(std::max(volume, 0.0)),
                                             static_cast<float>(pan), length);
            // Must follow the start, since the recorder files the voice under the id the mixer has
            // just returned. Later voice calls are matched through that entry.
            audio.recorder().recordPlaySound(clockMs(a_thread), voice, path, note, length, pan, volume);
        }
    }
    a_thread->pushInt(voice);
    return GM_OK;
}

int getDefaultBaseNote(gmThread* a_thread) {
    // Through mixerNote 48 gives 60, the same mixer note as the special value 96, so a script can
    // count its intervals from 48.
    a_thread->pushInt(48);
    return GM_OK;
}

int setVoiceNote(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2)) return GM_EXCEPTION;
    // Both types are checked up front because number() would turn a wrong type into 0 and the call
    // would go on with voice 0 or note 0.
    if (!isNumber(a_thread, 0) || !isNumber(a_thread, 1)) return GM_EXCEPTION;
    const double voice = number(a_thread, 0, 0.0), note = number(a_thread, 1, 0.0);
    if (!inInt32(voice) || !inInt32(note)) return GM_EXCEPTION;
    QB_AUDIO_OR_DONE(audio);
    // Truncation comes before mixerNote so that 96.5 counts as the base note and gives 60; 95.9
    // becomes 95 and gives 107.
    const double scriptNote = std::trunc(note);
    audio.mixer().setVoiceNote(voiceOf(voice), mixerNote(scriptNote));
    // The log keeps the script's note, not the mixer's shifted one.
    recordVoice(a_thread, audio, kRecNote, voiceOf(voice), {scriptNote});
    return GM_OK;
}

int setVoicePitchBend(gmThread* a_thread) {
    if (a_thread->getNumParams() < 3) return GM_EXCEPTION;
    for (int i = 0; i < 3; ++i) {
        if (!isNumber(a_thread, i)) return GM_EXCEPTION;
    }
    const double voice = number(a_thread, 0, 0.0), note = number(a_thread, 1, 0.0),
                 ms = number(a_thread, 2, 0.0);
    // The time need only be finite, as it stays a real number; voice and note must also fit an
    // int32.
    if (!inInt32(voice) || !inInt32(note) || !std::isfinite(ms)) return GM_EXCEPTION;
    QB_AUDIO_OR_DONE(audio);
    // A bend to 96 thus aims at mixer note 108, where setVoiceNote would set 60.
    const double scriptNote = std::trunc(note);
    // The bend never treats the base note specially.
    audio.mixer().setVoicePitchBend(voiceOf(voice), scriptNote + 12.0, static_cast<float>(ms));
    // The order of the values matters: the recorder writes the first as an integer note and the
    // second as a real.
    recordVoice(a_thread, audio, kRecPitchBend, voiceOf(voice), {scriptNote, ms});
    return GM_OK;
}

int setVoiceVolume(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const std::int32_t voice = voiceArg(a_thread, 0);
    // A missing volume means full volume, 1. Unlike playSound, nothing here raises a negative
    // value to 0 before the mixer gets it.
    const double volume = number(a_thread, 1, 1.0);
    audio.mixer().setVoiceVolume(voice, static_cast<float>(volume));
    recordVoice(a_thread, audio, kRecVolume, voice, {volume});
    return GM_OK;
}

int getVoiceVolume(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    // The one query that takes an int id as it is.
    const gmVariable& id = a_thread->paramVar(0);
    // An int id of 16777217 therefore stays exact, where voiceArg would round it to 16777216. A
    // float id is truncated and anything else is 0.
    const std::int32_t voice = id.isInt() ? id.getInt() : id.isFloat() ? truncInt32(id.getFloat()) : 0;
    a_thread->pushFloat(audio.mixer().voiceVolume(voice));
    return GM_OK;
}

int setVoicePan(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const std::int32_t voice = voiceArg(a_thread, 0);
    const double pan = number(a_thread, 1, 0.0);
    audio.mixer().setVoicePan(voice, static_cast<float>(pan));
    recordVoice(a_thread, audio, kRecPan, voice, {pan});
    return GM_OK;
}

int setVoicePause(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const std::int32_t voice = voiceArg(a_thread, 0);
    const double paused = number(a_thread, 1, 0.0);
    // Any non-zero number pauses; 0, a missing or a non-numeric parameter resumes the voice.
    audio.mixer().setVoicePause(voice, paused != 0.0);
    recordVoice(a_thread, audio, kRecPause, voice, {paused});
    return GM_OK;
}

int isVoicePaused(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushInt(audio.mixer().isVoicePaused(voiceArg(a_thread, 0)) ? 1 : 0);
    return GM_OK;
}

int setVoicePosition(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const std::int32_t voice = voiceArg(a_thread, 0);
    const double ms = number(a_thread, 1, 0.0);
    audio.mixer().setVoicePosition(voice, ms);
    recordVoice(a_thread, audio, kRecPosition, voice, {ms});
    return GM_OK;
}

int setVoiceLoopCount(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const std::int32_t voice = voiceArg(a_thread, 0);
    // Truncated once, before both uses, so the mixer and the log agree: 2.9 counts as 2 in each.
    const std::int32_t count = truncInt32(number(a_thread, 1, 0.0));
    audio.mixer().setVoiceLoopCount(voice, count);
    recordVoice(a_thread, audio, kRecLoopCount, voice, {static_cast<double>(count)});
    return GM_OK;
}

int setVoiceSpeed(gmThread* a_thread) {
    if (a_thread->getNumParams() < 2) return GM_EXCEPTION;
    QB_AUDIO_OR_DONE(audio);
    const std::int32_t voice = voiceArg(a_thread, 0);
    const double speed = number(a_thread, 1, 1.0);
    // Only a float time glides; an int time is an immediate change, and is recorded as one.
    const gmVariable& time = a_thread->paramVar(2);
    // A script that passes 500 gets a time of 0, while 500.0 gives a glide of 500.
    const float ms = time.isFloat() ? time.getFloat() : 0.0f;
    audio.mixer().setVoiceSpeed(voice, speed, ms);
    recordVoice(a_thread, audio, kRecSpeed, voice, {speed, ms});
    return GM_OK;
}

int getVoiceSpeed(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushFloat(audio.mixer().voiceRate(voiceArg(a_thread, 0)));
    return GM_OK;
}

int getVoiceLength(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushInt(audio.mixer().voiceLength(voiceArg(a_thread, 0)));
    return GM_OK;
}

int isVoiceValid(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushInt(audio.mixer().isVoiceValid(voiceArg(a_thread, 0)) ? 1 : 0);
    return GM_OK;
}

int getAllVoices(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    std::vector<std::int32_t> ids = audio.mixer().activeVoiceIds();
    // Sorting by id gives scripts an order that does not depend on how the mixer stores its
    // voices.
    std::sort(ids.begin(), ids.end());
    gmMachine* machine = a_thread->getMachine();
    // Taken before the first allocation and held until the return, because until pushTable only
    // local pointers refer to the new table and iterator.
    gmCollectionGuard hold(machine);
    gmTableObject* items = machine->allocTableObject();
    // The keys run from 0 without gaps. With no active voices the script still gets an iterator,
    // over an empty table.
    for (std::size_t i = 0; i < ids.size(); ++i)
        items->set(machine, gmVariable::makeInt(static_cast<int>(i)), gmVariable::makeInt(ids[i]));
    a_thread->pushTable(newHostIterator(machine, items));
    return GM_OK;
}

int fadeOutVoice(gmThread* a_thread) {
    if (a_thread->getNumParams() < 2 || !isNumber(a_thread, 0) || !isNumber(a_thread, 1)) return GM_EXCEPTION;
    QB_AUDIO_OR_DONE(audio);
    const std::int32_t voice = voiceArg(a_thread, 0);
    const double ms = number(a_thread, 1, 0.0);
    audio.mixer().fadeOutVoice(voice, static_cast<float>(ms));
    recordVoice(a_thread, audio, kRecFadeOut, voice, {ms});
    return GM_OK;
}

int stopVoice(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    const std::int32_t voice = voiceArg(a_thread, 0);
    audio.mixer().stopVoice(voice);
    // The second parameter goes only into the log, where the stopVoice signature has a place for a
    // real; the mixer's stop takes the voice alone.
    recordVoice(a_thread, audio, kRecStop, voice, {number(a_thread, 1, 0.0)});
    return GM_OK;
}

int stopAllVoices(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    // The signature table has no entry for stopping everything, so one stop is logged per active
    // voice. This has to happen before the mixer stops them, while the list of active ids still
    // names them.
    if (audio.recorder().recording()) {
        for (std::int32_t voice : audio.mixer().activeVoiceIds())
            recordVoice(a_thread, audio, kRecStop, voice, {0.0});
    }
    audio.mixer().stopAllVoices();
    return GM_OK;
}

int setMasterVolume(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    double volume = number(a_thread, 0, 1.0);
    // Negative volumes become 0, and there is no upper limit here.
    if (volume < 0.0) volume = 0.0;
    // The script's value is stored apart from the mixer's, and getMasterVolume returns this stored
    // one.
    audio.setScriptMasterVolume(static_cast<float>(volume));
    audio.mixer().setMasterVolume(static_cast<float>(volume));
    return GM_OK;
}

int getMasterVolume(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushFloat(audio.scriptMasterVolume());
    return GM_OK;
}

// ---- Time-stretched voices.

int spawnSoundSlicker(gmThread* a_thread) {
    // Exactly five parameters are needed: a path and four numbers, the last being the offset.
    if (a_thread->getNumParams() != 5 || !a_thread->paramVar(0).isString()) return GM_EXCEPTION;
    for (int i = 1; i < 5; ++i) {
        if (!isNumber(a_thread, i)) return GM_EXCEPTION;
    }
    QB_AUDIO_OR_DONE(audio);
    const double offset = std::trunc(number(a_thread, 4, 0.0));
    // An offset outside int32 is not an exception but gives voice 0. The test also makes the
    // integer cast below well defined.
    if (!inInt32(offset)) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    auto source = loadSample(a_thread, audio, textArg(a_thread, 0));
    // The offset goes through int32 to uint32, so a negative one wraps: -1 arrives as 4294967295.
    const std::int32_t voice = audio.mixer().spawnStretch(
        std::move(source), number(a_thread, 1, 0.0), number(a_thread, 2, 0.0), number(a_thread, 3, 0.0),
        static_cast<std::uint32_t>(static_cast<std::int32_t>(offset)));
    a_thread->pushInt(voice);
    return GM_OK;
}

int playSoundSlicker(gmThread* a_thread) {
    // The voice must be an int here, unlike in the other voice calls, which accept any number or
    // fall back to 0.
    if (a_thread->getNumParams() != 4 || !a_thread->paramVar(0).isInt()) return GM_EXCEPTION;
    for (int i = 1; i < 4; ++i) {
        if (!isNumber(a_thread, i)) return GM_EXCEPTION;
    }
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushInt(audio.mixer().playStretched(voiceArg(a_thread, 0), number(a_thread, 1, 0.0),
                                                  static_cast<float>(number(a_thread, 2, 0.0)),
                                                  static_cast<float>(number(a_thread, 3, 0.0))));
    return GM_OK;
}

int getNumDiracDSPs(gmThread* a_thread) {
    // A constant, so this answers even on a host without audio, which the used and free counts do
    // not.
    a_thread->pushInt(kStretchPool);
    return GM_OK;
}

int getNumDiracDSPsUsed(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushInt(audio.mixer().countStretchedVoices());
    return GM_OK;
}

int getNumDiracDSPsFree(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushInt(kStretchPool - audio.mixer().countStretchedVoices());
    return GM_OK;
}

int checkDiracPoolIntegrity(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    // Reports 1 only while no stretched voice is in use; a script asking during playback gets 0.
    a_thread->pushInt(audio.mixer().countStretchedVoices() == 0 ? 1 : 0);
    return GM_OK;
}

// ---- The recorder.

int startRecordingScript(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    // Starting again discards the calls of an earlier recording, so a script must save that one
    // first.
    audio.recorder().start(clockMs(a_thread));
    return GM_OK;
}

int stopRecordingScript(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    audio.recorder().stop(clockMs(a_thread));
    return GM_OK;
}

int isRecordingScript(gmThread* a_thread) {
    QB_AUDIO_OR_DONE(audio);
    a_thread->pushInt(audio.recorder().recording() ? 1 : 0);
    return GM_OK;
}

int saveScriptToFile(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectString(a_thread, 0) || !gmExpectInt(a_thread, 1))
        return GM_EXCEPTION;
    const int mode = a_thread->paramInt(1);
    if (mode != 0 && mode != 1) return GM_EXCEPTION;
    const std::string name(gmParamText(a_thread, 0));
    // The cleaned name is used for the write, while the result table is given the script's
    // original string. A name with nothing left after cleaning raises an exception.
    std::string fileName = sanitizeSaveFileName(name);
    if (fileName.empty()) return GM_EXCEPTION;
    QB_AUDIO_OR_DONE(audio);
    gmMachine* machine = a_thread->getMachine();
    SaveRequests& requests = hostContext(machine).data().saveRequests;
    // The text is a snapshot: calls recorded after this point are not in the file, even if the
    // recording is still running.
    std::string contents = audio.recorder().writeFile();
    gmCollectionGuard hold(machine);
    // The result has to be built before the contents are moved into the queue below.
    gmTableObject* result = newSaveFileResult(machine, contents, false, a_thread->paramString(0));
    const int ticket = addSaveTicket(requests, machine, result);
    // Without a ticket nothing could tie the write to its result, so the call fails before
    // anything is queued.
    if (ticket < 0) return GM_EXCEPTION;
    queueSaveOperation(requests, std::move(fileName), std::move(contents), ticket, SAVE_OP_WRITE, 0);
    a_thread->pushTable(result);
    return GM_OK;
}

#undef QB_AUDIO_OR_DONE

// The native is a template argument, so the wrapped form is still a plain function pointer that
// the switch can return. The natives above that build strings or vectors are bound through it, and
// a new one that does so belongs with them.
template <int (*Native)(gmThread*)>
constexpr gmNativeFunction guarded = gmGuardedNative<Native>;

}  // namespace

gmNativeFunction audioLibraryNative(AudioNative a_which) {
    using AN = AudioNative;
    switch (a_which) {
        case AN::startRecordingScript:
            return startRecordingScript;
        case AN::stopRecordingScript:
            return stopRecordingScript;
        case AN::isRecordingScript:
            return isRecordingScript;
        case AN::saveScriptToFile:
            return guarded<saveScriptToFile>;
        case AN::setMasterVolumeNative:
            return setMasterVolume;
        case AN::getMasterVolume:
            return getMasterVolume;
        case AN::loadSound:
            return guarded<loadSound>;
        case AN::unloadAllSounds:
            return unloadAllSounds;
        case AN::unloadSound:
            return guarded<unloadSound>;
        case AN::playSound:
            return guarded<playSound>;
        case AN::getDefaultBaseNote:
            return getDefaultBaseNote;
        case AN::setVoiceNote:
            return guarded<setVoiceNote>;
        case AN::setVoicePitchBend:
            return guarded<setVoicePitchBend>;
        case AN::loadSoundSlicker:
            return guarded<loadSoundSlicker>;
        case AN::spawnSoundSlicker:
            return guarded<spawnSoundSlicker>;
        case AN::playSoundSlicker:
            return guarded<playSoundSlicker>;
        case AN::getNumDiracDSPsUsed:
            return getNumDiracDSPsUsed;
        case AN::getNumDiracDSPsFree:
            return getNumDiracDSPsFree;
        case AN::getNumDiracDSPs:
            return getNumDiracDSPs;
        case AN::checkDiracPoolIntegrity:
            return checkDiracPoolIntegrity;
        case AN::getVoiceLength:
            return getVoiceLength;
        case AN::getSoundLength:
            return guarded<getSoundLength>;
        case AN::setVoiceVolume:
            return guarded<setVoiceVolume>;
        case AN::fadeOutVoice:
            return guarded<fadeOutVoice>;
        case AN::getVoiceVolume:
            return getVoiceVolume;
        case AN::setVoicePan:
            return guarded<setVoicePan>;
        case AN::setVoicePosition:
            return guarded<setVoicePosition>;
        case AN::setVoiceLoopCount:
            return guarded<setVoiceLoopCount>;
        case AN::setVoiceSpeed:
            return guarded<setVoiceSpeed>;
        case AN::getVoiceSpeed:
            return getVoiceSpeed;
        case AN::isVoiceValidNative:
            return isVoiceValid;
        case AN::getAllVoices:
            return guarded<getAllVoices>;
        case AN::isVoicePausedNative:
            return isVoicePaused;
        case AN::setVoicePauseNative:
            return guarded<setVoicePause>;
        case AN::stopVoice:
            return guarded<stopVoice>;
        case AN::stopAllVoices:
            return guarded<stopAllVoices>;
        case AN::envelope:
            // The modulator constructors are bound here like the other natives, though their code
            // lives with the modulators.
            return guarded<envelopeNative>;
        case AN::pulsePerc:
            return guarded<pulsePercNative>;
        case AN::triangleLfo:
            return guarded<triangleLfoNative>;
        case AN::sawLfo:
            return guarded<sawLfoNative>;
        case AN::pulseLfo:
            return guarded<pulseLfoNative>;
        default:
            return nullptr;
    }
}
