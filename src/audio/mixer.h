// The audio engine of the game: voices of decoded samples mixed on the audio thread of an SDL3-shaped
// stream of 48000 Hz stereo floats. The main thread owns the voice map and every operation; the audio
// thread owns the slot table it renders from. They meet only in two single-producer, single-consumer
// rings (commands one way, releases of ended voices the other) and a busy flag; the audio thread never
// allocates, locks or waits. A voice's map entry, and with it a share of its sample, outlives its slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "audio/core/sample.h"
#include "services/audio_service.h"

namespace sdl3 {
struct SDL_AudioStream;
}

enum class MixerCommandKind : std::uint8_t {
    Start = 0,
    SetVolume = 1,
    SetPan = 2,
    SetRate = 3,
    SetPosition = 4,
    SetPause = 5,
    SetLoopCount = 6,
    Stop = 7,
    StopAll = 8,
    SetMasterVolume = 9,
};

// Copied by value through the ring; a default one is the blank command every command starts from.
struct alignas(64) MixerCommand {
    MixerCommandKind kind = MixerCommandKind::Stop;
    std::int32_t voiceId = 0;
    std::int32_t generation = 0;
    const Sample* sample = nullptr;
    // The step of a Start, the rate factor of a SetRate, the milliseconds of a SetPosition.
    double value = 0.0;
    double loopPeriod = 0.0;
    std::int64_t endFrames = -1;
    float volume = 0.0f;
    float pan = 0.0f;
    std::int32_t flag = 0;
};

struct VoiceSlot {
    std::int32_t voiceId = 0;
    std::int32_t generation = 0;
    const Sample* sample = nullptr;
    std::int32_t sourceRate = 44100;
    double position = 0.0;
    double step = 1.0;
    double periodPosition = 0.0;
    double loopPeriod = 0.0;
    std::int64_t remaining = -1;
    float volume = 1.0f;
    float pan = 0.0f;
    bool looping = false;
    std::int32_t loopCount = 0;
    bool paused = false;
    bool active = false;
};

struct VoiceState {
    std::shared_ptr<const Sample> sample;
    bool active = true;
    bool paused = false;
    bool stretched = false;
    bool pending = false;
    float pendingTimeoutMs = 2000.0f;
    double stretchedLength = 0.0;
    std::int32_t generation = 0;
    float baseVolume = 1.0f;
    float volume = 1.0f;
    double rate = 1.0;
    double glideTarget = 1.0;
    double glidePerMs = 0.0;
    bool gliding = false;
    float fadeLevel = 1.0f;
    float fadeTimeMs = -1.0f;
};

class AudioMixer {
public:
    static constexpr std::int32_t outputRate = 48000;
    static constexpr std::size_t commandCapacity = 16384;
    static constexpr std::size_t releaseCapacity = 1024;
    static constexpr std::size_t maxVoices = 512;
    static constexpr int maxStretchedVoices = 7;
    static constexpr int chunkFrames = 1024;

    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Voices. Ids start at 1 and are never reused; 0 is a refusal.
    std::int32_t playSample(std::shared_ptr<const Sample> sample, double note, float volume, float pan,
                            double lengthMs);
    void stopVoice(std::int32_t voiceId);
    void stopAllVoices();
    void setVoiceVolume(std::int32_t voiceId, float volume);
    void setVoicePan(std::int32_t voiceId, float pan);
    void setVoicePause(std::int32_t voiceId, bool paused);
    void setVoiceNote(std::int32_t voiceId, double note);
    void setVoicePitchBend(std::int32_t voiceId, double note, float timeMs);
    void setVoiceSpeed(std::int32_t voiceId, double speed, float timeMs);
    void setVoicePosition(std::int32_t voiceId, double ms);
    void setVoiceLoopCount(std::int32_t voiceId, std::int32_t count);
    void fadeOutVoice(std::int32_t voiceId, float timeMs);
    void setMasterVolume(float volume);

    // Time-stretched voices: spawned pending while their job fills the output, started by playStretched.
    std::int32_t spawnStretch(std::shared_ptr<const Sample> source, double seconds, double semitones,
                              double stretch, std::uint32_t offsetMs);
    std::int32_t playStretched(std::int32_t voiceId, double ms, float pan, float volume);

    // Queries; each collects the releases of ended voices first.
    bool isVoiceValid(std::int32_t voiceId);
    bool isVoicePaused(std::int32_t voiceId);
    std::vector<std::int32_t> activeVoiceIds();
    std::int32_t voiceLength(std::int32_t voiceId);
    float voiceRate(std::int32_t voiceId);
    float voiceVolume(std::int32_t voiceId);
    std::int32_t countStretchedVoices();
    // Job threads still running, for voices playing or long stopped.
    int countRunningStretchJobs() const;
    // The sample a voice plays (a stretched voice's output), null for an id the map does not hold.
    std::shared_ptr<const Sample> voiceSample(std::int32_t voiceId);

    // Per fixed step, in this order.
    void updateGlidesAndReleases(float elapsedMs);
    void updateFades(float elapsedMs);

    bool openOutput();
    void closeOutput();
    bool outputOpen() const { return m_stream != nullptr; }
    void setProfiling(bool on);
    AudioStats takeStats();

    // The audio side: renders n interleaved stereo frames, left first. Called by the stream's callback,
    // or by tests on their own thread with no output open.
    void render(float* out, int frames);
    static void audioCallback(void* mixer, sdl3::SDL_AudioStream* stream, int additionalBytes,
                              int totalBytes);

private:
    friend struct MixerProbe;

    struct ReleaseEntry {
        std::int32_t voiceId = 0;
        std::int32_t generation = 0;
    };
    struct alignas(64) RingIndex {
        std::atomic<std::uint64_t> value{0};
    };
    struct Stats {
        std::atomic<std::uint64_t> callbacks{0};
        std::atomic<std::uint64_t> callbackMaxNs{0};
        std::atomic<std::uint64_t> mixMaxNs{0};
        std::atomic<std::uint64_t> commandsMax{0};
        std::atomic<std::uint64_t> budgetOverruns{0};
        std::atomic<std::uint64_t> peakVoices{0};
        std::atomic<std::uint64_t> skipped{0};
    };

    // Main side.
    void pushCommand(const MixerCommand& command);
    void pushPrepared();
    void collectReleases();
    VoiceState* activeVoice(std::int32_t voiceId);
    // With no stream open, one step's worth of frames is rendered into scratch, so voices still end.
    void advanceWithoutOutput(float elapsedMs);

    // Audio side (or the main thread while it holds busy).
    std::uint64_t drainCommands();
    void applyCommand(const MixerCommand& command);
    void mixSlot(VoiceSlot& slot, float* out, int frames);
    void endSlot(VoiceSlot& slot);
    void postRelease(std::int32_t voiceId, std::int32_t generation);
    void postHeldReleases();
    void compactSlots();

    sdl3::SDL_AudioStream* m_stream = nullptr;
    std::atomic<bool> m_busy{false};

    std::vector<MixerCommand> m_commands;
    RingIndex m_writeIndex;
    RingIndex m_readIndex;

    std::array<ReleaseEntry, releaseCapacity> m_releases{};
    RingIndex m_releaseWrite;
    RingIndex m_releaseRead;

    // Main side.
    std::map<std::int32_t, VoiceState> m_voices;
    std::int64_t m_nextVoiceId = 1;
    float m_masterVolume = 1.0f;
    std::vector<MixerCommand> m_prepared;
    std::vector<float> m_scratch;
    double m_framesOwed = 0.0;
    std::shared_ptr<std::atomic<int>> m_runningJobs;

    // Audio side.
    std::vector<VoiceSlot> m_slots;
    std::uint64_t m_slotCount = 0;
    float m_mixMasterVolume = 1.0f;
    // Releases that met a full ring, one per voice id, posted on a later render.
    std::array<ReleaseEntry, maxVoices> m_heldReleases{};
    std::size_t m_heldCount = 0;

    std::atomic<bool> m_profiling{false};
    Stats m_stats;
};
