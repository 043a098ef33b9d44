/*
 * Plays samples as voices, split between a main side with a map of voices and an audio side with a
 * table of slots that it mixes. Main-side calls update the map and push commands into a ring;
 * render drains the ring, mixes the slots and posts a release when a voice ends, and
 * collectReleases then drops the map entry. The entry owns the sample while the slot has a raw
 * pointer, so a started voice must stay in the map until its release arrives. m_busy admits one
 * consumer at a time; without a device the main side renders for itself.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "audio/stretch.h"
#include "platform/sdl/audio_stream.h"
#include "platform/sdl/sdl3_time.h"

namespace {

// The ring indices are counters that keep growing and are masked on access, which works only for
// capacities that are powers of two. With a capacity of 8, index 9 would land in entry 1.
constexpr std::uint64_t commandMask = AudioMixer::commandCapacity - 1;
constexpr std::uint64_t releaseMask = AudioMixer::releaseCapacity - 1;
constexpr std::int64_t lastVoiceId = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t bytesPerFrame = 2 * sizeof(float);

static_assert(sizeof(MixerCommand) == 64);
static_assert((AudioMixer::commandCapacity & commandMask) == 0);
static_assert((AudioMixer::releaseCapacity & releaseMask) == 0);

// Speed factor for a note: 60 gives 1.0, 72 gives 2.0 and 48 gives 0.5.
double noteFactor(double a_note) {
    return std::pow(2.0, (a_note - 60.0) / 12.0);
}

// Output frames for a length in milliseconds, -1 (unlimited) when none is given or it cannot be counted.
std::int64_t endFramesFor(double a_lengthMs) {
    if (!std::isfinite(a_lengthMs) || !(a_lengthMs > 0.0)) return -1;
    // Rounded up, so a length that ends inside a frame still plays that frame.
    const double frames = std::ceil(AudioMixer::outputRate * a_lengthMs / 1000.0);
    // The bound is 2^63, from which the cast to int64 would be undefined; an infinite product is
    // caught here as well.
    if (!(frames < 9223372036854775807.0)) return -1;
    return static_cast<std::int64_t>(frames);
}

// Raises a stored maximum that takeStats may reset meanwhile. A failed exchange reloads seen, so
// the loop ends once the stored value is at least a_value.
void raiseTo(std::atomic<std::uint64_t>& a_counter, std::uint64_t a_value) {
    std::uint64_t seen = a_counter.load(std::memory_order_relaxed);
    while (seen < a_value && !a_counter.compare_exchange_weak(seen, a_value, std::memory_order_relaxed)) {
    }
}

MixerCommand command(MixerCommandKind a_kind, std::int32_t a_voiceId) {
    MixerCommand result;
    result.kind = a_kind;
    result.voiceId = a_voiceId;
    return result;
}

}  // namespace

AudioMixer::AudioMixer()
    : m_commands(commandCapacity),
      m_scratch(2 * chunkFrames),
      m_runningJobs(std::make_shared<std::atomic<int>>(0)),
      m_slots(maxVoices) {
    // An update prepares at most one command per voice, so with this reserve the glide and fade
    // updates do not allocate for them.
    m_prepared.reserve(maxVoices);
}

AudioMixer::~AudioMixer() {
    // The callback works on a plain pointer to this mixer, so the stream must be gone before the
    // members are destroyed.
    closeOutput();
}

// ---- Main side: the voice map and the producer end of the command ring.

void AudioMixer::pushCommand(const MixerCommand& a_command) {
    // The main side is the one writer of this index, so a relaxed read is enough. The release
    // store at the end publishes the command before the audio side can see the new index.
    const std::uint64_t write = m_writeIndex.value.load(std::memory_order_relaxed);
    // A full ring is waited out, not skipped. With no device nothing else would empty it, so the
    // main side takes m_busy and drains it; with one, it yields to the callback. Collecting
    // releases here can erase voices, so callers must not use a voice pointer or map iterator
    // after this call.
    while (write - m_readIndex.value.load(std::memory_order_acquire) >= commandCapacity) {
        if (m_stream == nullptr && !m_busy.exchange(true, std::memory_order_acquire)) {
            drainCommands();
            m_busy.store(false, std::memory_order_release);
        } else {
            sdl3::SDL_DelayNS(0);
        }
        collectReleases();
    }
    m_commands[write & commandMask] = a_command;
    m_writeIndex.value.store(write + 1, std::memory_order_release);
}

// Sends what an update gathered while walking m_voices. Pushing during the walk could erase
// entries under the iterator, since a full ring makes pushCommand collect releases.
void AudioMixer::pushPrepared() {
    for (const MixerCommand& prepared : m_prepared) pushCommand(prepared);
    m_prepared.clear();
}

void AudioMixer::collectReleases() {
    const std::uint64_t write = m_releaseWrite.value.load(std::memory_order_acquire);
    std::uint64_t read = m_releaseRead.value.load(std::memory_order_relaxed);
    while (read != write) {
        // Copied before the read index moves on, because the audio side may overwrite the entry
        // from then on.
        const ReleaseEntry entry = m_releases[read & releaseMask];
        ++read;
        m_releaseRead.value.store(read, std::memory_order_release);
        const auto found = m_voices.find(entry.voiceId);
        // A voice restarted by playStretched has a newer generation, so a late release of its
        // earlier run is ignored and the sample stays alive for the new one.
        if (found != m_voices.end() && found->second.generation == entry.generation) m_voices.erase(found);
    }
}

// A stopped voice stays in the map until its release comes but counts as gone here. The pointer
// holds until the next collectReleases or pushCommand, which may erase the entry.
VoiceState* AudioMixer::activeVoice(std::int32_t a_voiceId) {
    const auto found = m_voices.find(a_voiceId);
    if (found == m_voices.end() || !found->second.active) return nullptr;
    return &found->second;
}

std::int32_t AudioMixer::playSample(std::shared_ptr<const Sample> a_sample, double a_note, float a_volume,
                                    float a_pan, double a_lengthMs) {
    // Drops ended voices first, so that they do not count against the limit below.
    collectReleases();
    if (!a_sample || a_sample->frames.empty() || m_voices.size() >= maxVoices) return 0;
    // A non-finite gain would turn the whole mix into NaN, not just this voice.
    if (!std::isfinite(a_volume) || !std::isfinite(a_pan)) return 0;
    // Ids count upwards and are not used again, so a late command for an ended voice cannot reach
    // a newer one. When they run out, playing fails with 0.
    if (m_nextVoiceId > lastVoiceId) return 0;
    const auto id = static_cast<std::int32_t>(m_nextVoiceId++);
    const double rate = noteFactor(a_note);
    VoiceState& voice = m_voices[id];
    voice.sample = a_sample;
    voice.baseVolume = a_volume;
    voice.volume = a_volume;
    voice.rate = rate;

    MixerCommand start = command(MixerCommandKind::Start, id);
    // A raw pointer is enough because the map entry shares ownership until the audio side releases
    // the voice.
    start.sample = a_sample.get();
    // Source frames per output frame. A sample at half the output rate, played at note 72, steps
    // 0.5 * 2.0 = 1.0.
    start.value = static_cast<double>(a_sample->rate) / outputRate * rate;
    start.endFrames = endFramesFor(a_lengthMs);
    start.volume = a_volume;
    start.pan = a_pan;
    pushCommand(start);
    return id;
}

void AudioMixer::stopVoice(std::int32_t a_voiceId) {
    const auto found = m_voices.find(a_voiceId);
    if (found != m_voices.end()) {
        // A pending voice has had no Start, so the audio side does not know it and no release
        // would ever come; it is erased here.
        if (found->second.pending) {
            m_voices.erase(found);
            return;
        }
        // The slot may still be reading the sample, so the entry is only hidden from callers and
        // goes when the release is collected.
        found->second.active = false;
    }
    pushCommand(command(MixerCommandKind::Stop, a_voiceId));
}

void AudioMixer::stopAllVoices() {
    for (auto it = m_voices.begin(); it != m_voices.end();) {
        if (it->second.pending) {
            it = m_voices.erase(it);
        } else {
            it->second.active = false;
            ++it;
        }
    }
    // One command ends the slots started before it. Voices played afterwards are safe from it,
    // because the ring keeps the order.
    pushCommand(command(MixerCommandKind::StopAll, 0));
}

void AudioMixer::setVoiceVolume(std::int32_t a_voiceId, float a_volume) {
    if (!std::isfinite(a_volume)) return;
    collectReleases();
    if (VoiceState* voice = activeVoice(a_voiceId)) {
        voice->volume = a_volume;
        // The base is what a fade scales, so a fade under way goes on from the new volume: with
        // fadeLevel at 0.5, setting 0.8 leads to 0.4 or less at the next fade update.
        voice->baseVolume = a_volume;
    }
    // Sent even when the map has no active voice; applyCommand drops commands for voices without
    // an active slot.
    MixerCommand change = command(MixerCommandKind::SetVolume, a_voiceId);
    change.volume = a_volume;
    pushCommand(change);
}

void AudioMixer::setVoicePan(std::int32_t a_voiceId, float a_pan) {
    if (!std::isfinite(a_pan)) return;
    MixerCommand change = command(MixerCommandKind::SetPan, a_voiceId);
    change.pan = std::clamp(a_pan, -1.0f, 1.0f);
    pushCommand(change);
}

void AudioMixer::setVoicePause(std::int32_t a_voiceId, bool a_paused) {
    collectReleases();
    VoiceState* voice = activeVoice(a_voiceId);
    // A pending voice has no slot to pause, so its flag stays clear.
    if (voice != nullptr && !voice->pending) voice->paused = a_paused;
    MixerCommand change = command(MixerCommandKind::SetPause, a_voiceId);
    change.flag = a_paused ? 1 : 0;
    pushCommand(change);
}

void AudioMixer::setVoiceNote(std::int32_t a_voiceId, double a_note) {
    const double rate = noteFactor(a_note);
    // Tests the factor, not the note, so a note so high that the power overflows is refused too.
    if (!std::isfinite(rate)) return;
    collectReleases();
    if (VoiceState* voice = activeVoice(a_voiceId)) voice->rate = rate;
    MixerCommand change = command(MixerCommandKind::SetRate, a_voiceId);
    change.value = rate;
    pushCommand(change);
}

// Only records the glide; updateGlidesAndReleases moves the rate and sends it. A time of 0 makes
// the step infinite or NaN, and the comparison there then takes the target at the next update.
void AudioMixer::setVoicePitchBend(std::int32_t a_voiceId, double a_note, float a_timeMs) {
    const double target = noteFactor(a_note);
    if (!std::isfinite(target) || !std::isfinite(a_timeMs)) return;
    collectReleases();
    if (VoiceState* voice = activeVoice(a_voiceId)) {
        voice->glideTarget = target;
        voice->glidePerMs = (target - voice->rate) / a_timeMs;
        voice->gliding = true;
    }
}

// Here a_speed is the rate factor itself, not a note: 2.0 plays twice as fast. Speeds of 0.01 or
// less are ignored.
void AudioMixer::setVoiceSpeed(std::int32_t a_voiceId, double a_speed, float a_timeMs) {
    if (!std::isfinite(a_speed) || !std::isfinite(a_timeMs) || a_speed <= 0.01) return;
    collectReleases();
    VoiceState* voice = activeVoice(a_voiceId);
    if (voice == nullptr) return;
    // Without a time the new rate goes out at once and does not wait for the next glide update.
    if (a_timeMs == 0.0f) {
        voice->rate = a_speed;
        MixerCommand change = command(MixerCommandKind::SetRate, a_voiceId);
        change.value = a_speed;
        pushCommand(change);
        return;
    }
    voice->glideTarget = a_speed;
    voice->glidePerMs = (a_speed - voice->rate) / a_timeMs;
    voice->gliding = true;
}

void AudioMixer::setVoicePosition(std::int32_t a_voiceId, double a_ms) {
    if (!std::isfinite(a_ms)) return;
    MixerCommand change = command(MixerCommandKind::SetPosition, a_voiceId);
    // Sent in milliseconds, because the slot knows the source rate that turns them into frames.
    change.value = a_ms;
    pushCommand(change);
}

void AudioMixer::setVoiceLoopCount(std::int32_t a_voiceId, std::int32_t a_count) {
    MixerCommand change = command(MixerCommandKind::SetLoopCount, a_voiceId);
    // The count is the number of repeats after the current pass: 0 lets the voice end there, 2
    // gives two more passes, and a negative count repeats without end.
    change.flag = a_count < 0 ? -1 : a_count;
    pushCommand(change);
}

// Starts a fade from baseVolume that updateFades carries out. A negative time switches a running
// fade off, since a negative fadeTimeMs means that there is none.
void AudioMixer::fadeOutVoice(std::int32_t a_voiceId, float a_timeMs) {
    if (!std::isfinite(a_timeMs)) return;
    collectReleases();
    if (VoiceState* voice = activeVoice(a_voiceId)) {
        voice->fadeLevel = 1.0f;
        voice->fadeTimeMs = a_timeMs;
    }
}

void AudioMixer::setMasterVolume(float a_volume) {
    if (!std::isfinite(a_volume)) return;
    // Main-side copy, read by voiceVolume; the mix has its own, which changes when the command is
    // drained.
    m_masterVolume = a_volume;
    MixerCommand change = command(MixerCommandKind::SetMasterVolume, 0);
    change.volume = a_volume;
    pushCommand(change);
}

// Makes a silent, pending voice whose stretched sound may still be computed on another thread.
// Nothing is heard until playStretched starts it, and updateGlidesAndReleases drops it if that
// takes too long. Returns 0 when refused.
std::int32_t AudioMixer::spawnStretch(std::shared_ptr<const Sample> a_source, double a_seconds,
                                      double a_semitones, double a_stretch, std::uint32_t a_offsetMs) {
    collectReleases();
    if (!a_source || m_voices.size() >= maxVoices || countStretchedVoices() >= maxStretchedVoices) return 0;
    // Jobs of stopped voices count until they notice: spawn and stop in a loop cannot pile them up.
    if (countRunningStretchJobs() >= maxStretchedVoices) return 0;
    if (!std::isfinite(a_seconds) || !(a_seconds > 0.0) || a_seconds * 1000.0 > 2147483647.0) return 0;
    if (m_nextVoiceId > lastVoiceId) return 0;
    // Whole frames at 48000 per second: 0.5 s gives 24000. A length under one frame, such as
    // 0.00001 s, truncates to 0 and is refused.
    const double stretchedLength = std::trunc(static_cast<float>(a_seconds) * 48000.0f);
    if (!(stretchedLength > 0.0)) return 0;

    auto output = std::make_shared<Sample>();
    auto job = std::make_shared<SlickerJob>();
    if (!prepareStretchOutput(*a_source, a_semitones, a_stretch, a_offsetMs, *output, *job) ||
        output->frames.empty()) {
        return 0;
    }
    // With no input there is nothing left to compute. readyCount is then not set here, and mixSlot
    // takes a sample without one as wholly ready.
    if (!job->input.empty()) {
        output->readyCount = std::make_shared<std::atomic<std::uint64_t>>(0);
        SlickerJob::Arguments arguments{
            job, output->readyCount, output, output->frames.data(), output->frames.size(), m_runningJobs};
        // Counted before the thread exists, so the count cannot lag behind a running job. If the
        // thread fails to start, no job will run and the count is taken back here.
        m_runningJobs->fetch_add(1, std::memory_order_acq_rel);
        try {
            std::thread(SlickerJob::threadMain, std::move(arguments)).detach();
        } catch (const std::system_error&) {
            m_runningJobs->fetch_sub(1, std::memory_order_acq_rel);
            return 0;
        }
    }

    // The id is taken after the last check that can fail, so a refused request uses none up.
    const auto id = static_cast<std::int32_t>(m_nextVoiceId++);
    VoiceState& voice = m_voices[id];
    voice.sample = std::move(output);
    voice.stretched = true;
    voice.pending = true;
    voice.stretchedLength = stretchedLength;
    voice.baseVolume = 0.0f;
    voice.volume = 0.0f;
    return id;
}

std::int32_t AudioMixer::playStretched(std::int32_t a_voiceId, double a_ms, float a_pan, float a_volume) {
    collectReleases();
    VoiceState* voice = activeVoice(a_voiceId);
    // Ordinary voices are refused. A stretched voice that is already playing is accepted and
    // starts over.
    if (voice == nullptr || !voice->stretched) return 0;
    if (!std::isfinite(a_ms) || !std::isfinite(a_pan) || !std::isfinite(a_volume)) return 0;
    const float volume = std::max(a_volume, 0.0f);
    voice->rate = 1.0;
    // Marks a new run of the same id, so that a release of the run before does not erase the
    // entry. The detour through unsigned makes the overflow wrap where a signed sum would be
    // undefined.
    voice->generation = static_cast<std::int32_t>(static_cast<std::uint32_t>(voice->generation) + 1u);
    voice->volume = volume;
    voice->baseVolume = volume;
    // Start clears the slot on the audio side, so pause, glide and fade are cleared here to match.
    voice->paused = false;
    voice->pending = false;
    voice->gliding = false;
    voice->fadeLevel = 1.0f;
    voice->fadeTimeMs = -1.0f;

    MixerCommand start = command(MixerCommandKind::Start, a_voiceId);
    start.generation = voice->generation;
    start.sample = voice->sample.get();
    start.value = 1.0;
    // The voice repeats after the stretched length, which may differ from the number of frames in
    // the sample.
    start.loopPeriod = voice->stretchedLength;
    // A play time of 0 or less means no limit, as does one too long for int64. 10.01 ms gives
    // 480.48 and so 481 frames.
    start.endFrames = a_ms > 0.0 && a_ms < 9223372036854775808.0 / 48000.0 * 1000.0
                          ? static_cast<std::int64_t>(std::ceil(48000.0 * a_ms / 1000.0))
                          : -1;
    start.volume = volume;
    start.pan = std::clamp(a_pan, -1.0f, 1.0f);
    pushCommand(start);
    return a_voiceId;
}

bool AudioMixer::isVoiceValid(std::int32_t a_voiceId) {
    collectReleases();
    return activeVoice(a_voiceId) != nullptr;
}

bool AudioMixer::isVoicePaused(std::int32_t a_voiceId) {
    collectReleases();
    const VoiceState* voice = activeVoice(a_voiceId);
    return voice != nullptr && voice->paused;
}

// Pending voices are listed too; stopped ones are not, even while their release is outstanding.
std::vector<std::int32_t> AudioMixer::activeVoiceIds() {
    collectReleases();
    std::vector<std::int32_t> ids;
    for (const auto& [id, voice] : m_voices) {
        if (voice.active) ids.push_back(id);
    }
    return ids;
}

std::int32_t AudioMixer::voiceLength(std::int32_t a_voiceId) {
    collectReleases();
    const VoiceState* voice = activeVoice(a_voiceId);
    if (voice == nullptr || voice->pending || !voice->sample || voice->sample->rate <= 0) return 0;
    std::uint64_t ms = 0;
    if (voice->stretched) {
        // 24000 stretched frames give 500 ms.
        ms = static_cast<std::uint64_t>(std::trunc(voice->stretchedLength * 1000.0 / 48000.0));
    } else {
        // Length at the sample's own rate, whatever the voice's current speed: 44100 frames at
        // 44100 Hz give 1000 ms.
        ms = voice->sample->frames.size() * 1000u / static_cast<std::uint64_t>(voice->sample->rate);
    }
    // lastVoiceId serves here as the int32 maximum, to keep the narrowing in range.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(ms, lastVoiceId));
}

float AudioMixer::voiceRate(std::int32_t a_voiceId) {
    collectReleases();
    const VoiceState* voice = activeVoice(a_voiceId);
    return voice == nullptr ? 0.0f : static_cast<float>(voice->rate);
}

float AudioMixer::voiceVolume(std::int32_t a_voiceId) {
    collectReleases();
    const VoiceState* voice = activeVoice(a_voiceId);
    // A master volume of 0 or less reads as silence; otherwise the voice's own volume is returned,
    // without the master factor.
    if (voice == nullptr || voice->pending || m_masterVolume <= 0.0f) return 0.0f;
    return voice->volume;
}

std::int32_t AudioMixer::countStretchedVoices() {
    collectReleases();
    std::int32_t count = 0;
    for (const auto& [id, voice] : m_voices) {
        if (voice.active && voice.stretched) ++count;
    }
    return count;
}

int AudioMixer::countRunningStretchJobs() const {
    return m_runningJobs->load(std::memory_order_acquire);
}

std::shared_ptr<const Sample> AudioMixer::voiceSample(std::int32_t a_voiceId) {
    collectReleases();
    // Looks in the map directly, so a stopped voice still gives its sample until the release is
    // collected.
    const auto found = m_voices.find(a_voiceId);
    return found == m_voices.end() ? nullptr : found->second.sample;
}

// Stands in for the callback when no device is open: the mix is rendered into a scratch buffer and
// thrown away, so that voices still advance, end and get released.
void AudioMixer::advanceWithoutOutput(float a_elapsedMs) {
    // The fraction is carried over, so short updates do not lose time: 800.4 owed frames render
    // 800 and leave 0.4 for the next call.
    m_framesOwed += outputRate * static_cast<double>(a_elapsedMs) / 1000.0;
    auto frames = static_cast<std::int64_t>(m_framesOwed);
    m_framesOwed -= static_cast<double>(frames);
    if (m_busy.exchange(true, std::memory_order_acquire)) return;
    while (frames > 0) {
        // The scratch buffer has room for chunkFrames stereo frames, so longer spans go in pieces.
        const int chunk = static_cast<int>(std::min<std::int64_t>(frames, chunkFrames));
        render(m_scratch.data(), chunk);
        frames -= chunk;
    }
    m_busy.store(false, std::memory_order_release);
}

void AudioMixer::updateGlidesAndReleases(float a_elapsedMs) {
    if (!std::isfinite(a_elapsedMs) || a_elapsedMs <= 0.0f) return;
    // Comes before collecting, so voices that end in this span leave the map in the same update.
    if (m_stream == nullptr) advanceWithoutOutput(a_elapsedMs);
    collectReleases();
    for (auto it = m_voices.begin(); it != m_voices.end();) {
        VoiceState& voice = it->second;
        if (voice.pending) {
            // A spawned voice that playStretched has not started in time is erased directly, as
            // the audio side has no slot for it.
            voice.pendingTimeoutMs -= a_elapsedMs;
            if (voice.pendingTimeoutMs <= 0.0f) {
                it = m_voices.erase(it);
                continue;
            }
        }
        ++it;
    }
    for (auto& [id, voice] : m_voices) {
        if (!voice.active || !voice.gliding || voice.glidePerMs == 0.0) continue;
        const double delta = a_elapsedMs * voice.glidePerMs;
        // The last step lands on the target and does not pass it. From 1.0 to 2.0 in 100 ms with
        // 16 ms updates, the rate gains 0.16 each time; at 1.96 the remaining 0.04 is less than a
        // step, so it becomes 2.0.
        if (std::abs(voice.glideTarget - voice.rate) > std::abs(delta)) {
            voice.rate = voice.rate + delta;
        } else {
            voice.rate = voice.glideTarget;
        }
        if (!std::isfinite(voice.rate)) continue;
        MixerCommand change = command(MixerCommandKind::SetRate, id);
        // A rate below zero is sent as 0, which holds the voice at its position.
        change.value = std::max(0.0, voice.rate);
        m_prepared.push_back(change);
    }
    pushPrepared();
}

void AudioMixer::updateFades(float a_elapsedMs) {
    if (!std::isfinite(a_elapsedMs) || a_elapsedMs <= 0.0f) return;
    collectReleases();
    for (auto& [id, voice] : m_voices) {
        if (!voice.active || voice.fadeTimeMs < 0.0f) continue;
        // The level reached 0 in an earlier update, which sent volume 0; the stop follows one
        // update later. A 100 ms fade with 40 ms updates goes 0.6, 0.2, 0 and stops on the fourth.
        if (voice.fadeLevel <= 0.0f) {
            voice.active = false;
            m_prepared.push_back(command(MixerCommandKind::Stop, id));
            continue;
        }
        // A fade time of 0 goes straight to silence, which also avoids the division.
        voice.fadeLevel = voice.fadeTimeMs == 0.0f
                              ? 0.0f
                              : std::max(voice.fadeLevel - a_elapsedMs / voice.fadeTimeMs, 0.0f);
        voice.volume = voice.fadeLevel * voice.baseVolume;
        MixerCommand change = command(MixerCommandKind::SetVolume, id);
        change.volume = voice.volume;
        m_prepared.push_back(change);
    }
    pushPrepared();
}

bool AudioMixer::openOutput() {
    if (m_stream != nullptr) return true;
    // The clock fixes its origin on its first call, which must not be the audio thread's.
    sdl3::SDL_GetTicksNS();
    const sdl3::SDL_AudioSpec spec{sdl3::SDL_AUDIO_F32LE, 2, outputRate};
    sdl3::SDL_AudioStream* stream =
        sdl3::SDL_OpenAudioDeviceStream(sdl3::SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, audioCallback, this);
    if (stream == nullptr) return false;
    // SDL opens the device paused, so m_stream is set before the first callback and the main side
    // no longer renders for itself by then.
    m_stream = stream;
    sdl3::SDL_ResumeAudioStreamDevice(m_stream);
    return true;
}

void AudioMixer::closeOutput() {
    if (m_stream == nullptr) return;
    // Destroyed before the pointer is cleared: a null m_stream tells the main side that it may
    // drain and render, which must wait until the callbacks have ended.
    sdl3::SDL_DestroyAudioStream(m_stream);
    m_stream = nullptr;
}

void AudioMixer::setProfiling(bool a_on) {
    m_profiling.store(a_on, std::memory_order_relaxed);
}

// Reading resets, so a call reports what has gathered since the one before. The counters are
// swapped one by one and may straddle a running callback.
AudioStats AudioMixer::takeStats() {
    AudioStats taken;
    taken.callbacks = m_stats.callbacks.exchange(0);
    taken.callbackMaxNs = m_stats.callbackMaxNs.exchange(0);
    taken.mixMaxNs = m_stats.mixMaxNs.exchange(0);
    taken.commandsMax = m_stats.commandsMax.exchange(0);
    taken.budgetOverruns = m_stats.budgetOverruns.exchange(0);
    taken.peakVoices = m_stats.peakVoices.exchange(0);
    taken.skipped = m_stats.skipped.exchange(0);
    return taken;
}

// ---- Audio side: the consumer end of the command ring, the slot table and the mix.

void AudioMixer::audioCallback(void* a_mixer, sdl3::SDL_AudioStream* a_stream, int a_additionalBytes, int) {
    auto& mixer = *static_cast<AudioMixer*>(a_mixer);
    int frames = a_additionalBytes / static_cast<int>(bytesPerFrame);
    // The time the requested audio lasts, which the callback should not exceed: 480 frames at
    // 48000 Hz allow 10 ms.
    const std::uint64_t budgetNs = frames > 0 ? static_cast<std::uint64_t>(frames) * 1000000000ull /
                                                    static_cast<std::uint64_t>(outputRate)
                                              : 0;
    // Read once, so that the start time and the test at the end agree when profiling is switched
    // meanwhile.
    const bool profiling = mixer.m_profiling.load(std::memory_order_relaxed);
    const std::uint64_t t0 = profiling ? sdl3::SDL_GetTicksNS() : 0;
    // If the main side is consuming the ring at this moment, the callback does not wait for it: it
    // counts a skip and delivers silence.
    const bool wasBusy = mixer.m_busy.exchange(true, std::memory_order_acquire);
    if (wasBusy) mixer.m_stats.skipped.fetch_add(1, std::memory_order_relaxed);
    // Kept on the stack, so the audio thread does not allocate here.
    float buffer[2 * chunkFrames];
    while (frames > 0) {
        const int chunk = std::min(frames, chunkFrames);
        if (wasBusy) {
            std::memset(buffer, 0, static_cast<std::size_t>(chunk) * bytesPerFrame);
        } else {
            mixer.render(buffer, chunk);
        }
        sdl3::SDL_PutAudioStreamData(a_stream, buffer, chunk * static_cast<int>(bytesPerFrame));
        frames -= chunk;
    }
    // Cleared only by the side that took it; otherwise the flag would open while the other is
    // still at work.
    if (!wasBusy) mixer.m_busy.store(false, std::memory_order_release);
    if (profiling && budgetNs != 0) {
        const std::uint64_t took = sdl3::SDL_GetTicksNS() - t0;
        mixer.m_stats.callbacks.fetch_add(1, std::memory_order_relaxed);
        raiseTo(mixer.m_stats.callbackMaxNs, took);
        if (took > budgetNs) mixer.m_stats.budgetOverruns.fetch_add(1, std::memory_order_relaxed);
    }
}

// Must run while m_busy is held, since the ring has room for one consumer. Commands pushed after
// the write index was read wait for the next drain.
std::uint64_t AudioMixer::drainCommands() {
    const std::uint64_t write = m_writeIndex.value.load(std::memory_order_acquire);
    std::uint64_t read = m_readIndex.value.load(std::memory_order_relaxed);
    const std::uint64_t drained = write - read;
    for (; read != write; ++read) applyCommand(m_commands[read & commandMask]);
    // Published after the commands have been applied, because the main side may then overwrite
    // their entries.
    m_readIndex.value.store(read, std::memory_order_release);
    return drained;
}

void AudioMixer::applyCommand(const MixerCommand& a_command) {
    switch (a_command.kind) {
        case MixerCommandKind::Start: {
            // A restarted voice reuses its own slot, so one id does not sound twice.
            std::uint64_t index = 0;
            while (index < m_slotCount && m_slots[index].voiceId != a_command.voiceId) ++index;
            if (index == m_slotCount) {
                // Ended slots stay in the table until it is compacted, so room may be found by
                // doing that early.
                if (m_slotCount == maxVoices) compactSlots();
                if (m_slotCount == maxVoices) {
                    // Never played, so never ended: its release would otherwise never come.
                    postRelease(a_command.voiceId, a_command.generation);
                    return;
                }
                index = m_slotCount++;
            }
            VoiceSlot& slot = m_slots[index];
            // Clears what the last user of the slot left behind, such as position, pause and loop
            // state.
            slot = VoiceSlot{};
            slot.voiceId = a_command.voiceId;
            slot.generation = a_command.generation;
            slot.sample = a_command.sample;
            slot.sourceRate = a_command.sample != nullptr ? a_command.sample->rate : 44100;
            slot.step = a_command.value;
            slot.loopPeriod = a_command.loopPeriod;
            slot.remaining = a_command.endFrames;
            slot.volume = a_command.volume;
            slot.pan = a_command.pan;
            slot.looping = a_command.loopPeriod > 0.0;
            // A voice with a loop period starts out repeating without end; SetLoopCount can change
            // that later.
            slot.loopCount = a_command.loopPeriod > 0.0 ? -1 : 0;
            slot.active = a_command.sample != nullptr;
            return;
        }
        case MixerCommandKind::SetMasterVolume:
            m_mixMasterVolume = a_command.volume;
            return;
        case MixerCommandKind::StopAll:
            for (std::uint64_t i = 0; i < m_slotCount; ++i) {
                if (m_slots[i].active) endSlot(m_slots[i]);
            }
            return;
        default:
            break;
    }
    std::uint64_t index = 0;
    while (index < m_slotCount && m_slots[index].voiceId != a_command.voiceId) ++index;
    // A voice may end before a command for it is drained, so a missing or ended slot is normal and
    // the command is dropped.
    if (index == m_slotCount || !m_slots[index].active) return;
    VoiceSlot& slot = m_slots[index];
    switch (a_command.kind) {
        case MixerCommandKind::SetVolume:
            slot.volume = a_command.volume;
            break;
        case MixerCommandKind::SetPan:
            slot.pan = a_command.pan;
            break;
        case MixerCommandKind::SetRate:
            // The same product as in playSample, so a rate of 1.0 plays at the sample's own speed.
            slot.step = static_cast<double>(slot.sourceRate) / outputRate * a_command.value;
            break;
        case MixerCommandKind::SetPosition: {
            const double frames = static_cast<double>(slot.sample->frames.size());
            const double end = slot.loopPeriod > 0.0 ? slot.loopPeriod : frames;
            // At 44100 Hz, 500 ms is frame 22050; values outside the sound are held to its start
            // or end.
            const double p = std::clamp(slot.sourceRate * a_command.value / 1000.0, 0.0, end);
            slot.periodPosition = p;
            // In a voice with a loop period the sample data can be shorter than the period, so the
            // read position wraps within the data while periodPosition keeps the place in the
            // period.
            slot.position = slot.loopPeriod > 0.0 ? std::fmod(p, frames) : p;
            break;
        }
        case MixerCommandKind::SetPause:
            slot.paused = a_command.flag != 0;
            break;
        case MixerCommandKind::SetLoopCount:
            slot.loopCount = a_command.flag;
            // 0 is the one value that stops looping; -1 loops without a count, because the mixer
            // counts down only positive values.
            slot.looping = a_command.flag != 0;
            break;
        case MixerCommandKind::Stop:
            endSlot(slot);
            break;
        default:
            break;
    }
}

// Tells the main side that the slot is done with its sample. It does not wait on a full ring, as
// it runs on the audio thread.
void AudioMixer::postRelease(std::int32_t a_voiceId, std::int32_t a_generation) {
    const std::uint64_t write = m_releaseWrite.value.load(std::memory_order_relaxed);
    if (write - m_releaseRead.value.load(std::memory_order_acquire) < releaseCapacity) {
        m_releases[write & releaseMask] = {a_voiceId, a_generation};
        m_releaseWrite.value.store(write + 1, std::memory_order_release);
        return;
    }
    // The ring is full: keep it for a later render. A newer life of the same voice replaces an older.
    for (std::size_t i = 0; i < m_heldCount; ++i) {
        if (m_heldReleases[i].voiceId == a_voiceId) {
            m_heldReleases[i].generation = a_generation;
            return;
        }
    }
    if (m_heldCount < m_heldReleases.size()) m_heldReleases[m_heldCount++] = {a_voiceId, a_generation};
}

void AudioMixer::postHeldReleases() {
    std::size_t posted = 0;
    // Read once: the main side can only make more room meanwhile, so an old value is at worst too
    // cautious.
    const std::uint64_t read = m_releaseRead.value.load(std::memory_order_acquire);
    std::uint64_t write = m_releaseWrite.value.load(std::memory_order_relaxed);
    while (posted < m_heldCount && write - read < releaseCapacity) {
        m_releases[write & releaseMask] = m_heldReleases[posted++];
        ++write;
    }
    if (posted == 0) return;
    // One store publishes the whole batch after its entries are written.
    m_releaseWrite.value.store(write, std::memory_order_release);
    // Moves the rest to the front, so their order is kept and the next post starts at index 0.
    std::move(m_heldReleases.begin() + static_cast<std::ptrdiff_t>(posted),
              m_heldReleases.begin() + static_cast<std::ptrdiff_t>(m_heldCount), m_heldReleases.begin());
    m_heldCount -= posted;
}

// Once the release is posted the main side may free the sample, so callers must not read it after
// this call; mixSlot returns straight away.
void AudioMixer::endSlot(VoiceSlot& a_slot) {
    a_slot.active = false;
    postRelease(a_slot.voiceId, a_slot.generation);
}

// Closes the gaps left by ended slots and keeps the order of the rest. It moves slots, so an index
// or reference from before is no longer good.
void AudioMixer::compactSlots() {
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < m_slotCount; ++i) {
        if (!m_slots[i].active) continue;
        if (kept != i) m_slots[kept] = m_slots[i];
        ++kept;
    }
    m_slotCount = kept;
}

void AudioMixer::render(float* a_out, int a_frames) {
    if (a_out == nullptr || a_frames <= 0) return;
    // mixSlot adds to the buffer, so it has to start at zero.
    std::memset(a_out, 0, static_cast<std::size_t>(a_frames) * bytesPerFrame);
    const bool profiling = m_profiling.load(std::memory_order_relaxed);
    const std::uint64_t t0 = profiling ? sdl3::SDL_GetTicksNS() : 0;
    // Drained before mixing, so that commands already in the ring take effect in this chunk.
    const std::uint64_t drained = drainCommands();
    if (profiling) {
        raiseTo(m_stats.commandsMax, drained);
        raiseTo(m_stats.peakVoices, m_slotCount);
    }
    // Releases that found the ring full get another try before this chunk can end more voices.
    if (m_heldCount != 0) postHeldReleases();
    for (std::uint64_t i = 0; i < m_slotCount; ++i) {
        VoiceSlot& slot = m_slots[i];
        if (!slot.active || slot.paused) continue;
        mixSlot(slot, a_out, a_frames);
    }
    // Compacted after the loop, since moving slots inside it would upset the index.
    compactSlots();
    if (profiling) raiseTo(m_stats.mixMaxNs, sdl3::SDL_GetTicksNS() - t0);
}

void AudioMixer::mixSlot(VoiceSlot& a_slot, float* a_out, int a_frames) {
    const Sample& sample = *a_slot.sample;
    const float* data = sample.frames.data();
    const std::uint64_t frameCount = sample.frames.size();
    const double frames = static_cast<double>(frameCount);
    std::uint64_t limit = frameCount;
    // A stretch job may still be filling the sample. The acquire load makes the frames below the
    // count visible here; those beyond it are not read.
    if (sample.readyCount) limit = std::min(limit, sample.readyCount->load(std::memory_order_acquire));
    const float g = m_mixMasterVolume * a_slot.volume;
    // Panning turns down the far side and leaves the near one at full gain: at 0.5 the left gets
    // 0.5 and the right 1.0, and at 0 both get 1.0.
    const float gainLeft = std::min(1.0f - a_slot.pan, 1.0f) * g;
    const float gainRight = std::min(1.0f + a_slot.pan, 1.0f) * g;
    if (frameCount == 0) {
        endSlot(a_slot);
        return;
    }
    // Below this position a frame neither wraps nor reaches past the data or what is ready.
    const double safeEnd = static_cast<double>(std::min(frameCount, limit)) - 1.0;
    const double step = a_slot.step;
    const bool stepUsable = std::isfinite(step) && step >= 0.0;

    for (int j = 0; j < a_frames;) {
        // A run of frames on which no rule below can fire, mixed without the checks. The margin keeps
        // the run short of any bound despite the rounding of repeated additions.
        if (stepUsable && std::isfinite(a_slot.position)) {
            double run = a_frames - j;
            const double margin = 1e-3 + std::abs(safeEnd) * 1e-12;
            const double room = safeEnd - margin - a_slot.position;
            if (room < 0.0) {
                run = 0.0;
            } else if (step > 0.0) {
                // Counts the positions that fit, the current one included: with room 10 and step 4
                // the offsets 0, 4 and 8 fit, and floor(2.5) + 1 = 3.
                run = std::min(run, std::floor(room / step) + 1.0);
            }
            if (a_slot.loopPeriod > 0.0) {
                const double periodRoom = a_slot.loopPeriod - margin - a_slot.periodPosition;
                if (periodRoom < 0.0) {
                    run = 0.0;
                } else if (step > 0.0) {
                    run = std::min(run, std::floor(periodRoom / step) + 1.0);
                }
            }
            // Leaves the last permitted frame to the checked path below, which is where the slot
            // ends.
            if (a_slot.remaining > 0) run = std::min(run, static_cast<double>(a_slot.remaining - 1));
            const int count = static_cast<int>(run);
            if (count > 0) {
                double position = a_slot.position;
                double periodPosition = a_slot.periodPosition;
                float* out = a_out + 2 * j;
                for (int k = 0; k < count; ++k) {
                    const auto i = static_cast<std::int64_t>(position);
                    const float f = static_cast<float>(position - static_cast<double>(i));
                    const float s = (1.0f - f) * data[i] + f * data[i + 1];
                    out[2 * k] += s * gainLeft;
                    out[2 * k + 1] += s * gainRight;
                    position += step;
                    periodPosition += step;
                }
                a_slot.position = position;
                a_slot.periodPosition = periodPosition;
                // An unlimited voice has -1 here and must not be counted down.
                if (a_slot.remaining > 0) a_slot.remaining -= count;
                j += count;
                // Goes round again; once a bound is near, the run comes out as 0 and a single
                // checked frame follows.
                continue;
            }
        }

        // One frame with every rule.
        if (!std::isfinite(a_slot.position)) {
            endSlot(a_slot);
            return;
        }
        if (a_slot.loopPeriod > 0.0 && a_slot.periodPosition >= a_slot.loopPeriod) {
            // The number of periods passed since the last wrap, which is above 1 when a step or a
            // new position jumps over several.
            const double k = std::floor(a_slot.periodPosition / a_slot.loopPeriod);
            if (!a_slot.looping) {
                endSlot(a_slot);
                return;
            }
            if (a_slot.loopCount > 0) {
                if (k > a_slot.loopCount) {
                    endSlot(a_slot);
                    return;
                }
                // With a count of 1 the first wrap leaves 0 and clears looping, so the second pass
                // is the last.
                const std::int32_t wraps = static_cast<std::int32_t>(k);
                const std::int32_t before = a_slot.loopCount;
                a_slot.loopCount -= wraps;
                a_slot.looping = before != wraps;
            }
            a_slot.periodPosition = std::fmod(a_slot.periodPosition, a_slot.loopPeriod);
        }
        if (a_slot.position >= frames) {
            // A voice with a loop period does not end where its data does; its end and its repeats
            // are decided by the period rule above.
            if (!a_slot.looping && a_slot.loopPeriod == 0.0) {
                endSlot(a_slot);
                return;
            }
            const double k = std::floor(a_slot.position / frames);
            // Counts repeats by the data length, for voices without a period. A count of 2 allows
            // wraps at the end of the first and second pass, and the third pass ends the slot.
            if (a_slot.loopCount > 0 && a_slot.loopPeriod == 0.0) {
                if (k > a_slot.loopCount) {
                    endSlot(a_slot);
                    return;
                }
                const std::int32_t wraps = static_cast<std::int32_t>(k);
                const std::int32_t before = a_slot.loopCount;
                a_slot.loopCount -= wraps;
                a_slot.looping = before != wraps;
            }
            a_slot.position = std::fmod(a_slot.position, frames);
        }
        const auto i = static_cast<std::uint64_t>(a_slot.position);
        std::uint64_t next = i + 1;
        // The last frame blends into the first when the sound goes round, and into itself
        // otherwise.
        if (next >= frameCount) next = a_slot.looping || a_slot.loopPeriod > 0.0 ? 0 : i;
        const float f = static_cast<float>(a_slot.position - static_cast<double>(i));
        // Frames that are not ready sound as silence while the position moves on, so the voice
        // keeps its time.
        const float s = i < limit && next < limit ? (1.0f - f) * data[i] + f * data[next] : 0.0f;
        a_out[2 * j] += s * gainLeft;
        a_out[2 * j + 1] += s * gainRight;
        a_slot.position += a_slot.step;
        a_slot.periodPosition += a_slot.step;
        ++j;
        // An unlimited voice skips this test. A limited one ends right after the frame that uses
        // up its count.
        if (a_slot.remaining > 0 && --a_slot.remaining == 0) {
            endSlot(a_slot);
            return;
        }
    }
}
