// One render of 512 active voices × 1024 frames (mixed rates, pans and loops) against its share of
// the real-time budget, against a naive float loop doing the same interpolation and gains, and
// against SDL_MixAudioFormat mixing the same 512 streams already resampled.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "audio/mixer.h"

namespace {

constexpr int kVoices = 512;
constexpr int kFrames = 1024;
constexpr int kRenders = 300;

// Processor time of the calling thread only: time spent preempted is left out, and so is work done
// on other threads.
double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The median of many single renders: one render is what a callback does.
double medianOf(int runs, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMs();
        run();
        // The clock is read before push_back runs, so growth of the vector is not timed.
        times.push_back(cpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    // With 300 runs this is element 150, the upper of the two middle values. At least one run is
    // needed.
    return times[times.size() / 2];
}

void report(const char* what, double ours, const char* peer, double theirs, double target) {
    const double ratio = ours / theirs;
    std::printf("%-34s ours %8.3f ms   %-20s %8.3f ms CPU   ratio %.2f %s %.2f)\n", what, ours, peer, theirs,
                ratio, ratio <= target ? "(within" : "(ABOVE", target);
}

struct Voice {
    std::shared_ptr<const Sample> sample;
    double note;
    float volume;
    float pan;
};

// What the naive loop keeps per voice.
struct NaiveVoice {
    // Borrowed from the Sample, which the shared pointers in main keep alive.
    const float* data;
    double frames;
    double position;
    // Source frames to advance for each output frame.
    double step;
    float gainLeft;
    float gainRight;
};

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rates[] = {22050, 32000, 44100, 48000};
    std::vector<std::shared_ptr<const Sample>> samples;
    for (int k = 0; k < 16; ++k) {
        auto sample = std::make_shared<Sample>();
        sample->rate = rates[k % 4];
        // Lengths run from 20000 to 65015 frames, so the loops wrap at different moments.
        const std::size_t frames = 20000 + std::size_t(k) * 3001;
        for (std::size_t i = 0; i < frames; ++i) {
            sample->frames.push_back(
                float(0.2 * std::sin(0.013 * (k + 1) * double(i)) + 0.05 * std::sin(0.31 * double(i))));
        }
        samples.push_back(sample);
    }
    std::vector<Voice> voices;
    for (int v = 0; v < kVoices; ++v) {
        // Notes cover 48 to 72, an octave either side of 60, volumes 0.2 to 0.6 and pans -1 to 1.
        // Voice 0, for example, gets note 48, volume 0.2 and pan -1. Each sample is shared by 32
        // voices.
        voices.push_back({samples[v % 16], 48.0 + (v * 7) % 25, 0.2f + float(v % 5) * 0.1f,
                          float((v * 13) % 21 - 10) / 10.0f});
    }

    AudioMixer mixer;
    for (const Voice& voice : voices) {
        const std::int32_t id = mixer.playSample(voice.sample, voice.note, voice.volume, voice.pan, 0);
        mixer.setVoiceLoopCount(id, -1);
    }
    std::vector<float> out(2 * kFrames);
    mixer.render(out.data(), kFrames);  // applies the starts
    const double ours = medianOf(kRenders, [&] { mixer.render(out.data(), kFrames); });
    // Checked after the timing: with fewer than 512 voices, whether ended or never started, the
    // render would have had less to do and the ratios would not be comparable.
    if (mixer.activeVoiceIds().size() != std::size_t(kVoices)) {
        std::fprintf(stderr, "bench_mixer: voices ended during the run\n");
        return 1;
    }

    std::vector<NaiveVoice> naive;
    for (const Voice& voice : voices) {
        // A 22050 Hz sample at note 48 advances 22050 / 48000 * 0.5, about 0.23 frames per output
        // frame. The largest step here is 2, for 48000 Hz at note 72.
        const double step = voice.sample->rate / 48000.0 * std::pow(2.0, (voice.note - 60.0) / 12.0);
        // Panning only lowers the far side: pan 0.5 gives left 0.5 and right 1, and the centre
        // leaves both at 1, each then multiplied by the volume.
        naive.push_back({voice.sample->frames.data(), double(voice.sample->frames.size()), 0.0, step,
                         std::min(1.0f - voice.pan, 1.0f) * voice.volume,
                         std::min(1.0f + voice.pan, 1.0f) * voice.volume});
    }
    const double naiveMs = medianOf(kRenders, [&] {
        std::fill(out.begin(), out.end(), 0.0f);
        for (NaiveVoice& voice : naive) {
            for (int j = 0; j < kFrames; ++j) {
                // One subtraction is enough because a step of at most 2 is far shorter than any
                // sample. It has to come before the index is taken, so that i stays inside the
                // data.
                if (voice.position >= voice.frames) voice.position -= voice.frames;
                const auto i = std::size_t(voice.position);
                // After the last frame comes frame 0, so the loop seam is interpolated like any
                // other pair.
                const std::size_t next = double(i + 1) < voice.frames ? i + 1 : 0;
                const float f = float(voice.position - double(i));
                const float s = (1.0f - f) * voice.data[i] + f * voice.data[next];
                out[2 * j] += s * voice.gainLeft;
                out[2 * j + 1] += s * voice.gainRight;
                voice.position += voice.step;
            }
        }
    });

    // The same streams resampled beforehand, panned, mixed by SDL.
    std::vector<std::vector<float>> streams(kVoices, std::vector<float>(2 * kFrames));
    for (int v = 0; v < kVoices; ++v) {
        // A copy, so filling the streams does not move the naive voices. Each stream starts where
        // the last naive render left its voice.
        NaiveVoice voice = naive[std::size_t(v)];
        for (int j = 0; j < kFrames; ++j) {
            if (voice.position >= voice.frames) voice.position -= voice.frames;
            const auto i = std::size_t(voice.position);
            const std::size_t next = double(i + 1) < voice.frames ? i + 1 : 0;
            const float f = float(voice.position - double(i));
            const float s = (1.0f - f) * voice.data[i] + f * voice.data[next];
            streams[std::size_t(v)][2 * std::size_t(j)] = s * voice.gainLeft;
            streams[std::size_t(v)][2 * std::size_t(j) + 1] = s * voice.gainRight;
            voice.position += voice.step;
        }
    }
    // Only the summing is timed here, as resampling, gain and pan are already in the streams. The
    // length is in bytes, 2048 floats or 8192, and AUDIO_F32LSB fits the buffers' native floats
    // only on a little-endian machine.
    const double sdlMs = medianOf(kRenders, [&] {
        std::fill(out.begin(), out.end(), 0.0f);
        for (const std::vector<float>& stream : streams) {
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                               reinterpret_cast<const Uint8*>(stream.data()), AUDIO_F32LSB,
                               Uint32(stream.size() * sizeof(float)), SDL_MIX_MAXVOLUME);
        }
    });

    // 1024 frames at 48000 Hz last about 21.33 ms, so the first report compares the render with
    // about 2.13 ms and a ratio of 1 uses up that share. Exceeding a target is only printed; the
    // exit status stays 0.
    const double budgetMs = kFrames * 1000.0 / 48000.0;
    report("render 512 voices x 1024 frames", ours, "10% of the budget", budgetMs * 0.1, 1.0);
    report("render 512 voices x 1024 frames", ours, "naive float loop", naiveMs, 1.5);
    report("render 512 voices x 1024 frames", ours, "SDL_MixAudioFormat", sdlMs, 1.5);
    return 0;
}
