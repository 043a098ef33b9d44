// The game's audio as the shell reaches it: the one mixer and the sample cache of a host, behind
// the audio service, and the sequencers. Entity audio is not built yet and answers as if idle.
#pragma once

#include "audio/mixer.h"
#include "audio/sample_cache.h"
#include "audio/sequencer.h"
#include "services/audio_service.h"

class GameAudio : public AudioService {
public:
    AudioMixer& mixer() { return m_mixer; }
    SampleCache& samples() { return m_samples; }
    Sequencers& sequencers() { return m_sequencers; }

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
    void applyEntityVoiceVolumes(gmMachine*, gmTableObject*) override {}
    gmTableObject* independentSequencerTable(const gmUserObject* object) override {
        return m_sequencers.independentSequencerTable(object);
    }
    // Null for the natives not built yet: the host binds its placeholders.
    gmNativeFunction native(AudioNative which) override;
    // The audio-call recorder comes with the script library; there is nothing to reset yet.
    void resetFunctionObjectRecorder() override {}

private:
    AudioMixer m_mixer;
    SampleCache m_samples;
    float m_scriptMasterVolume = 1.0f;
    Sequencers m_sequencers;
};
