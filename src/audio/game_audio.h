// The game's audio as the shell reaches it: the one mixer, the sample cache, the audio-call recorder,
// the sequencers and the instrument folders of a host, behind the audio service, with the natives of
// the Audio library, the modulators, the sequencers, notes and scales, instruments and entity audio.
#pragma once

#include <memory>
#include <string>

#include "audio/call_recorder.h"
#include "audio/instruments.h"
#include "audio/mixer.h"
#include "audio/sample_cache.h"
#include "audio/sequencer.h"
#include "services/audio_service.h"

class GameAudio : public AudioService {
public:
    AudioMixer& mixer() { return m_mixer; }
    SampleCache& samples() { return m_samples; }
    Sequencers& sequencers() { return m_sequencers; }
    FunctionObjectRecorder& recorder() { return m_recorder; }
    InstrumentCache& instruments() { return m_instruments; }
    // The cached sample of a game path, read through the host's file system; never null.
    std::shared_ptr<const Sample> loadSample(gmMachine* machine, const std::string& path);
    void setScriptMasterVolume(float volume) { m_scriptMasterVolume = volume; }

    bool openOutput() override { return m_mixer.openOutput(); }
    void closeOutput() override { m_mixer.closeOutput(); }
    void setMasterVolume(float volume) override { m_mixer.setMasterVolume(volume); }
    float scriptMasterVolume() override { return m_scriptMasterVolume; }
    void setProfiling(bool on) override { m_mixer.setProfiling(on); }
    void updateGlidesAndReleases(float elapsedMs) override { m_mixer.updateGlidesAndReleases(elapsedMs); }
    void updateFades(float elapsedMs) override { m_mixer.updateFades(elapsedMs); }
    AudioStats takeStats() override { return m_mixer.takeStats(); }
    std::vector<int64_t> activeVoiceIds() override;
    bool isVoiceValid(int64_t voiceId) override;
    bool isVoicePaused(int64_t voiceId) override;
    void setVoicePause(int64_t voiceId, bool paused) override;

    void runSequencerFrame(gmMachine* machine, float elapsedMs) override {
        m_sequencers.runSequencerFrame(machine, elapsedMs);
    }
    int mainSequencerStep() override { return m_sequencers.mainState().step; }
    void applyEntityVoiceVolumes(gmMachine* machine, gmTableObject* table) override;
    gmTableObject* independentSequencerTable(const gmUserObject* object) override {
        return m_sequencers.independentSequencerTable(object);
    }
    // Null for a native not built yet, and the host binds its placeholder.
    gmNativeFunction native(AudioNative which) override;
    void resetFunctionObjectRecorder() override { m_recorder.reset(); }
    float beatPulse() override { return m_sequencers.mainState().beatPulse; }

private:
    AudioMixer m_mixer;
    SampleCache m_samples;
    FunctionObjectRecorder m_recorder;
    float m_scriptMasterVolume = 1.0f;
    Sequencers m_sequencers;
    InstrumentCache m_instruments;
};

// The host's game audio, or null when the machine has no host or its host another audio service.
GameAudio* gameAudioOf(gmMachine* machine);
