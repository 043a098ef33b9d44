// The game's audio as the shell reaches it: the one mixer, the sample cache and the audio-call
// recorder of a host, behind the audio service, with the natives of the Audio library and the
// modulators. The sequencers and entity audio are not built yet and answer as if idle.
#pragma once

#include "audio/call_recorder.h"
#include "audio/mixer.h"
#include "audio/sample_cache.h"
#include "services/audio_service.h"

class GameAudio : public AudioService {
public:
    AudioMixer& mixer() { return m_mixer; }
    SampleCache& samples() { return m_samples; }
    FunctionObjectRecorder& recorder() { return m_recorder; }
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

    void runSequencerFrame(gmMachine*, float) override {}
    int mainSequencerStep() override { return -1; }
    void applyEntityVoiceVolumes(gmMachine*, gmTableObject*) override {}
    gmTableObject* independentSequencerTable(const gmUserObject*) override { return nullptr; }
    // Null for a native not built yet, and the host binds its placeholder.
    gmNativeFunction native(AudioNative which) override;
    void resetFunctionObjectRecorder() override { m_recorder.reset(); }

private:
    AudioMixer m_mixer;
    SampleCache m_samples;
    FunctionObjectRecorder m_recorder;
    float m_scriptMasterVolume = 1.0f;
};
