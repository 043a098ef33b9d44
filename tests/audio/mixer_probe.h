// Reaches inside a test's own AudioMixer where the public calls cannot set the scene: the audio
// side's slots, a release ring filled to the brim, the id counter near its end.
#pragma once

#include <memory>
#include <vector>

#include "audio/mixer.h"

struct MixerProbe {
    static const VoiceSlot* slot(AudioMixer& a_mixer, std::int32_t a_voiceId) {
        for (std::uint64_t i = 0; i < a_mixer.m_slotCount; ++i) {
            if (a_mixer.m_slots[i].voiceId == a_voiceId) return &a_mixer.m_slots[i];
        }
        return nullptr;
    }
    static std::uint64_t releasesPosted(AudioMixer& a_mixer) { return a_mixer.m_releaseWrite.value.load(); }
    static std::uint64_t releasesTaken(AudioMixer& a_mixer) { return a_mixer.m_releaseRead.value.load(); }
    // Ends that belong to no voice, until the ring holds as many as it can.
    static void fillReleaseRing(AudioMixer& a_mixer) {
        while (releasesPosted(a_mixer) - releasesTaken(a_mixer) < AudioMixer::releaseCapacity) {
            a_mixer.postRelease(0, 0);
        }
    }
    // A Start for an id the voice map does not hold, as if from another life.
    static void pushForeignStart(AudioMixer& a_mixer, std::int32_t a_voiceId, const Sample* a_sample) {
        MixerCommand start;
        start.kind = MixerCommandKind::Start;
        start.voiceId = a_voiceId;
        start.sample = a_sample;
        start.value = 1.0;
        start.volume = 1.0f;
        a_mixer.pushCommand(start);
    }
    static void setNextVoiceId(AudioMixer& a_mixer, std::int64_t a_id) { a_mixer.m_nextVoiceId = a_id; }
    static void setBusy(AudioMixer& a_mixer, bool a_busy) { a_mixer.m_busy.store(a_busy); }
    static std::uint64_t commandsQueued(AudioMixer& a_mixer) {
        return a_mixer.m_writeIndex.value.load() - a_mixer.m_readIndex.value.load();
    }
};

inline std::shared_ptr<const Sample> makeSample(std::int32_t a_rate, std::vector<float> a_frames) {
    auto sample = std::make_shared<Sample>();
    sample->rate = a_rate;
    sample->frames = std::move(a_frames);
    return sample;
}

inline std::shared_ptr<const Sample> constantSample(std::int32_t a_rate, std::size_t a_frames,
                                                    float a_value) {
    return makeSample(a_rate, std::vector<float>(a_frames, a_value));
}
