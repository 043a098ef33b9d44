// The game's audio as the shell reaches it: the one mixer and the sample cache of a host, behind
// the audio service. The sequencers and entity audio are not built yet and answer as if idle.
#pragma once

#include "audio/mixer.h"
#include "audio/sample_cache.h"
#include "services/audio_service.h"

class GameAudio : public AudioService {
public:
    AudioMixer& mixer() { return m_mixer; }
    SampleCache& samples() { return m_samples; }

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

    void runSequencerFrame(gmMachine*, float) override {}
    int mainSequencerStep() override { return -1; }
    void applyEntityVoiceVolumes(gmMachine*, gmTableObject*) override {}
    gmTableObject* independentSequencerTable(const gmUserObject*) override { return nullptr; }
    // No script natives of its own yet: null, and the host binds its placeholders.
    gmNativeFunction native(AudioNative) override { return nullptr; }
    // The audio-call recorder comes with the script library; there is nothing to reset yet.
    void resetFunctionObjectRecorder() override {}

private:
    AudioMixer m_mixer;
    SampleCache m_samples;
    float m_scriptMasterVolume = 1.0f;
};
