// What the shell needs of audio: the mixer's start, upkeep and statistics, the per-step sequencer
// advance, the volumes of an entity's voices, and the script table an independent sequencer object
// keeps, which the collector must see through the object.
#pragma once

#include <cstdint>
#include <vector>

#include "script/value.h"

// Puts an abstract class between the shell and audio, so callers depend on neither the mixer nor
// the sequencers behind it. One macro list names the natives and expands into the AudioNative ids,
// and native() turns such an id into the function that registration binds. The host drives time by
// passing elapsed milliseconds to the glide, fade and sequencer updates, and it refers to voices
// by 64-bit ids instead of pointers. Counters come back by value in one AudioStats. Only
// beatPulse() has a default answer; an implementation must supply the other operations.
class gmMachine;
class gmTableObject;
class gmUserObject;

// ---- The natives of this subsystem that registration and the binders bind: one entry per native,
// so names that share a native share an entry.
#define QB_AUDIO_NATIVES(X)                                                        \
    X(seqGetCurrentStep, "MainSequencer.getCurrentStep")                           \
    X(seqGetCurrentStep16, "MainSequencer.getCurrentStep16")                       \
    X(seqGetCurrentPattern, "MainSequencer.getCurrentPattern")                     \
    X(seqGetBPM, "MainSequencer.getBPM")                                           \
    X(seqSetBPM, "MainSequencer.setBPM")                                           \
    X(seqStart, "MainSequencer.start")                                             \
    X(seqIsPlaying, "MainSequencer.isPlaying")                                     \
    X(seqStop, "MainSequencer.stop")                                               \
    X(seqGotoStep, "MainSequencer.gotoStep")                                       \
    X(seqSetCurrentStep, "MainSequencer.setCurrentStep")                           \
    X(seqGetMSPerStep, "MainSequencer.getMSPerStep")                               \
    X(seqGetNumStepsPerNote, "MainSequencer.getNumStepsPerNote")                   \
    X(seqGetNoteTime, "MainSequencer.getNoteTime")                                 \
    X(seqGetMSTillNextStep, "MainSequencer.getMSTillNextStep")                     \
    X(seqGetMSTillNextStep16, "MainSequencer.getMSTillNextStep16")                 \
    X(seqGetMSTillNextNoteStep, "MainSequencer.getMSTillNextNoteStep")             \
    X(seqGetNumStepsPerPattern, "MainSequencer.getNumStepsPerPattern")             \
    X(seqClearTriggers, "MainSequencer.clearTriggers")                             \
    X(seqGetNumTriggers, "MainSequencer.getNumTriggers")                           \
    X(seqMoveTriggerToFront, "MainSequencer.moveTriggerToFront")                   \
    X(seqSetNumStepsPerPattern, "MainSequencer.setNumStepsPerPattern")             \
    X(seqSetLoopLen, "MainSequencer.setLoopLen")                                   \
    X(seqSetTrigger, "MainSequencer.setTrigger")                                   \
    X(seqSetTrigger16, "MainSequencer.setTrigger16")                               \
    X(seqGetAllTriggers, "MainSequencer.getAllTriggers")                           \
    X(seqGetNextNoteStep, "MainSequencer.getNextNoteStep")                         \
    X(seqGetNextNotePattern, "MainSequencer.getNextNotePattern")                   \
    X(seqGetWrappedStep, "MainSequencer.getWrappedStep")                           \
    X(seqSetTriggerOnNext, "MainSequencer.setTriggerOnNext")                       \
    X(startRecordingScript, "Audio.startRecordingScript")                          \
    X(stopRecordingScript, "Audio.stopRecordingScript")                            \
    X(isRecordingScript, "Audio.isRecordingScript")                                \
    X(saveScriptToFile, "Audio.saveScriptToFile")                                  \
    X(setMasterVolumeNative, "Audio.setMasterVolume")                              \
    X(getMasterVolume, "Audio.getMasterVolume")                                    \
    X(loadSound, "Audio.loadSound")                                                \
    X(unloadAllSounds, "Audio.unloadAllSounds")                                    \
    X(unloadSound, "Audio.unloadSound")                                            \
    X(playSound, "Audio.playSound")                                                \
    X(getDefaultBaseNote, "Audio.getDefaultBaseNote")                              \
    X(setVoiceNote, "Audio.setVoiceNote")                                          \
    X(setVoicePitchBend, "Audio.setVoicePitchBend")                                \
    X(loadSoundSlicker, "Audio.loadSoundSlicker")                                  \
    X(spawnSoundSlicker, "Audio.spawnSoundSlicker")                                \
    X(playSoundSlicker, "Audio.playSoundSlicker")                                  \
    X(getNumDiracDSPsUsed, "Audio.getNumDiracDSPsUsed")                            \
    X(getNumDiracDSPsFree, "Audio.getNumDiracDSPsFree")                            \
    X(getNumDiracDSPs, "Audio.getNumDiracDSPs")                                    \
    X(checkDiracPoolIntegrity, "Audio.checkDiracPoolIntegrity")                    \
    X(getVoiceLength, "Audio.getVoiceLength")                                      \
    X(getSoundLength, "Audio.getSoundLength")                                      \
    X(setVoiceVolume, "Audio.setVoiceVolume")                                      \
    X(fadeOutVoice, "Audio.fadeOutVoice")                                          \
    X(getVoiceVolume, "Audio.getVoiceVolume")                                      \
    X(setVoicePan, "Audio.setVoicePan")                                            \
    X(setVoicePosition, "Audio.setVoicePosition")                                  \
    X(setVoiceLoopCount, "Audio.setVoiceLoopCount")                                \
    X(setVoiceSpeed, "Audio.setVoiceSpeed")                                        \
    X(getVoiceSpeed, "Audio.getVoiceSpeed")                                        \
    X(isVoiceValidNative, "Audio.isVoiceValid")                                    \
    X(getAllVoices, "Audio.getAllVoices")                                          \
    X(isVoicePausedNative, "Audio.isVoicePaused")                                  \
    X(setVoicePauseNative, "Audio.setVoicePause")                                  \
    X(stopVoice, "Audio.stopVoice")                                                \
    X(stopAllVoices, "Audio.stopAllVoices")                                        \
    X(sequencer, "SEQUENCER")                                                      \
    X(pauseAllSequencers, "SEQUENCER_PauseAllSequencers")                          \
    X(unpauseAllSequencers, "SEQUENCER_UnpauseAllSequencers")                      \
    X(setMasterPulse, "SEQUENCER_SetMasterPulse")                                  \
    X(sequenceFromTable, "SEQUENCE_FromTable")                                     \
    X(sequenceFromString, "SEQUENCE_FromString")                                   \
    X(sequenceToTable, "SEQUENCE_ToTable")                                         \
    X(sequenceToString, "SEQUENCE_ToString")                                       \
    X(instrument, "INSTRUMENT")                                                    \
    X(envelope, "ENVELOPE")                                                        \
    X(pulsePerc, "PULSEPERC")                                                      \
    X(triangleLfo, "TRIANGLELFO")                                                  \
    X(sawLfo, "SAWLFO")                                                            \
    X(pulseLfo, "PULSELFO")                                                        \
    X(mixerIdFromType, "ENTITY_GetMixerIDFromType")                                \
    X(clearMixer, "ENTITYBASE_ClearMixer")                                         \
    X(setMixerData, "ENTITYBASE_SetMixerData")                                     \
    X(getMixerParamsGlobal, "ENTITYBASE_GetMixerParams")                           \
    X(getMixerIdList, "ENTITYBASE_GetMixerIDList")                                 \
    X(getMixerChannelIdList, "ENTITYBASE_GetMixerChannelIDList")                   \
    X(getNoteNumber, "NOTES_GetNoteNumber")                                        \
    X(entPlaySound, "playSound")                                                   \
    X(entGlobalVolume, "setGlobalVolume")                                          \
    X(entLimitVolPerc, "setLimitVolPerc")                                          \
    X(entVoiceVolume, "setVoiceVolume")                                            \
    X(entDisownVoice, "disownVoice")                                               \
    X(entMixerID, "getMixerID")                                                    \
    X(entGetMixerParams, "getMixerParams")                                         \
    X(entPlaySoundWithMixer, "playSoundWithMixer")                                 \
    X(entPlayInstrumentWithMixer, "playInstrumentWithMixer")                       \
    X(entGetNumOffScreensAudible, "getNumOffScreensAudible")                       \
    X(entSetNumOffScreensAudible, "setNumOffScreensAudible")                       \
    X(entGetAudibilityPerc, "getAudibilityPerc")                                   \
    X(entNeverOnScreen, "is_getAudibilityPerc_neverOnScreen")                      \
    X(scaleGetNoteIndexWithPositionAndOffset, "getNoteIndexWithPositionAndOffset") \
    X(scaleGetNoteWithPositionAndOffset, "getNoteWithPositionAndOffset")           \
    X(scaleGetCurrentScaleDescription, "getCurrentScaleDescription")               \
    X(scaleGetNumNotesPerOctave, "getNumNotesPerOctave")                           \
    X(scaleGetRootNote, "getRootNote")                                             \
    X(scaleGetCurrentTransposeIndex, "getCurrentTransposeIndex")                   \
    X(scaleGetTransposeIndex, "getTransposeIndex")                                 \
    X(scaleGetTransposeBottom, "getTransposeBottom")                               \
    X(scaleGetTransposeTop, "getTransposeTop")                                     \
    X(scaleNextScale, "nextScale")                                                 \
    X(scaleLastScale, "lastScale")                                                 \
    X(scaleGetScaleIndex, "getScaleIndex")                                         \
    X(scaleSetScaleIndex, "setScaleIndex")                                         \
    X(scaleGetTranspose, "getTranspose")                                           \
    X(scaleSetTranspose, "setTranspose")                                           \
    X(scaleGetModeIndex, "getModeIndex")                                           \
    X(scaleSetModeIndex, "setModeIndex")

// The ids are dense and follow the row order of QB_AUDIO_NATIVES: seqGetCurrentStep is 0,
// seqGetCurrentStep16 is 1, seqGetCurrentPattern is 2. The closing count therefore equals the
// number of rows and can size an array indexed by id. Inserting or moving a row renumbers those
// after it, so the numbers should not be stored anywhere that outlives a build.
enum class AudioNative : int {
#define QB_NATIVE_ID(id, name) id,
    // Expands to "seqGetCurrentStep, seqGetCurrentStep16, ..." in row order. A repeated id would
    // be a duplicate enumerator and stop the build, whereas a repeated script name would go
    // unnoticed here, since the names are discarded.
    QB_AUDIO_NATIVES(QB_NATIVE_ID)
#undef QB_NATIVE_ID
        count
};

// The audio callback's counters since the last take, in this order.
struct AudioStats {
    // The zero defaults make a fresh record read as an interval in which nothing was counted. This
    // is a count, so the values of successive takes add up.
    uint64_t callbacks = 0;
    // A maximum in whole nanoseconds, not a sum: dividing it by callbacks gives no average. For
    // display, 2500000 is 2.5 ms.
    uint64_t callbackMaxNs = 0;
    // Kept apart from callbackMaxNs, so the two peaks need not come from the same callback and
    // their difference is not a reliable measure of the time spent outside mixing.
    uint64_t mixMaxNs = 0;
    // To merge several takes, keep the larger value: peaks of 12 and 9 give 12, not 21.
    uint64_t commandsMax = 0;
    // A count again, between two peaks: takes with 2 and 3 overruns add up to 5.
    uint64_t budgetOverruns = 0;
    uint64_t peakVoices = 0;
    uint64_t skipped = 0;
};

// Voice ids may be kept between calls, but a kept id can outlive its voice, which is what
// isVoiceValid is there to find out. Methods that work on script objects take the machine or the
// object as an argument, so the interface itself ties a service to no particular machine.
class AudioService {
public:
    // Virtual so that deleting an implementation through an AudioService pointer runs its own
    // destructor.
    virtual ~AudioService() = default;

    // The mixer. openOutput is false when no stream could be opened (the platform error says why).
    virtual bool openOutput() = 0;
    // Returns nothing, so unlike openOutput it gives the caller no result to act on.
    virtual void closeOutput() = 0;
    // The host's way to set the volume without a script thread. The script-facing function is a
    // native with its own id, setMasterVolumeNative, and like every gmNativeFunction it needs a
    // gmThread.
    virtual void setMasterVolume(float volume) = 0;
    // The master volume scripts have set, 1.0 until one does; start-up hands it to the mixer.
    virtual float scriptMasterVolume() = 0;
    // AudioStats carries no flag for this switch, so whoever reads the counters has to know its
    // state to interpret zeros.
    virtual void setProfiling(bool on) = 0;
    // Time is passed in milliseconds rather than counted in calls, so progress can follow real
    // time at any frame rate. A 60 Hz frame passes about 16.7; passing seconds by mistake would
    // hand over 0.0167 and slow everything a thousandfold.
    virtual void updateGlidesAndReleases(float elapsedMs) = 0;
    // Fades have their own advance, separate from glides and releases. To keep both in pace, a
    // caller passes the same elapsed time to both.
    virtual void updateFades(float elapsedMs) = 0;
    // Each take begins a new interval. If 100 callbacks run before one take and 20 more before the
    // next, the second reports 20, not 120. Two independent readers would therefore split the
    // counts between them, so one caller should take the record and share it.
    virtual AudioStats takeStats() = 0;
    // Returned by value, so the caller owns the list and can pause voices while looping over it.
    // It is a snapshot: a voice may end after the call while its id is still in the list.
    virtual std::vector<int64_t> activeVoiceIds() = 0;
    // Asking by id means that no pointer to a finished voice is ever followed by the caller. The
    // answer describes the moment of the call and should be asked for again later instead of being
    // remembered.
    virtual bool isVoiceValid(int64_t voiceId) = 0;
    // A bool cannot tell a running voice from an id that names no voice. Ask isVoiceValid first
    // where that difference matters.
    virtual bool isVoicePaused(int64_t voiceId) = 0;
    // Sets the state instead of toggling it. To pause everything for a while, note isVoicePaused
    // for each voice first: if voice 7 was already paused and voice 8 was running, only 8 should
    // be resumed afterwards.
    virtual void setVoicePause(int64_t voiceId, bool paused) = 0;

    // Sequencers and entity audio.
    virtual void runSequencerFrame(gmMachine* machine, float elapsedMs) = 0;
    // The main sequencer's step, -1 before its first.
    virtual int mainSequencerStep() = 0;
    // Works from an entity's script table, not from a voice id. EntityFrameInfo::ownsVoices tells
    // a caller beforehand whether an entity, its process or its behaviour carries owned voices.
    virtual void applyEntityVoiceVolumes(gmMachine* machine, gmTableObject* table) = 0;

    // The table kept by the sequencer behind a __qb_independent_sequencer object, or null.
    virtual gmTableObject* independentSequencerTable(const gmUserObject* object) = 0;

    // ---- Registration and the play-timer reset.
    virtual gmNativeFunction native(AudioNative which) = 0;
    // Back to the recorder's first state: not recording, nothing recorded.
    virtual void resetFunctionObjectRecorder() = 0;
    // ---- What ground drawing reads: the main sequencer's beat level, 0 .. 1 (0 without audio).
    virtual float beatPulse() { return 0.0f; }
};
