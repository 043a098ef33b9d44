// What the shell needs of audio: the mixer's start, upkeep and statistics, the per-step sequencer
// advance, the volumes of an entity's voices, and the script table an independent sequencer object
// keeps, which the collector must see through the object.
#pragma once

#include <cstdint>
#include <vector>

class gmMachine;
class gmTableObject;
class gmUserObject;

// The audio callback's counters since the last take, in this order.
struct AudioStats {
    uint64_t callbacks = 0;
    uint64_t callbackMaxNs = 0;
    uint64_t mixMaxNs = 0;
    uint64_t commandsMax = 0;
    uint64_t budgetOverruns = 0;
    uint64_t peakVoices = 0;
    uint64_t skipped = 0;
};

class AudioService {
public:
    virtual ~AudioService() = default;

    // The mixer. openOutput is false when no stream could be opened (the platform error says why).
    virtual bool openOutput() = 0;
    virtual void closeOutput() = 0;
    virtual void setMasterVolume(float volume) = 0;
    // The master volume scripts have set, 1.0 until one does; start-up hands it to the mixer.
    virtual float scriptMasterVolume() = 0;
    virtual void setProfiling(bool on) = 0;
    virtual void updateGlidesAndReleases(float elapsedMs) = 0;
    virtual void updateFades(float elapsedMs) = 0;
    virtual AudioStats takeStats() = 0;
    virtual std::vector<int64_t> activeVoiceIds() = 0;
    virtual bool isVoiceValid(int64_t voiceId) = 0;
    virtual bool isVoicePaused(int64_t voiceId) = 0;
    virtual void setVoicePause(int64_t voiceId, bool paused) = 0;

    // Sequencers and entity audio.
    virtual void runSequencerFrame(gmMachine* machine, float elapsedMs) = 0;
    // The main sequencer's step, -1 before its first.
    virtual int mainSequencerStep() = 0;
    virtual void applyEntityVoiceVolumes(gmMachine* machine, gmTableObject* table) = 0;

    // The table kept by the sequencer behind a __qb_independent_sequencer object, or null.
    virtual gmTableObject* independentSequencerTable(const gmUserObject* object) = 0;
};
