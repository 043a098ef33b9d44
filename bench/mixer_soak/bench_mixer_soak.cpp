// The mixer's soak: 512 voices (mixed rates, pans, loops, some ending and restarting) on the real
// output under SDL's dummy driver for a minute of fixed steps, the main side as busy as a game keeps
// it, with profiling on. Prints the statistics line every 120 steps, as `--profile` does, and the
// totals, which should show no budget overrun and no skipped callback. An argument sets the seconds.
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "platform/sdl/audio_stream.h"

namespace {

constexpr float kStepMs = 16.666666f;

void printStats(const AudioStats& stats) {
    std::printf(
        "AUDIO_PROFILE callbacks=%llu callback_max_us=%.3f mix_max_us=%.3f commands_max=%llu "
        "budget_overruns=%llu peak_voices=%llu skipped=%llu\n",
        static_cast<unsigned long long>(stats.callbacks), double(stats.callbackMaxNs) / 1000.0,
        double(stats.mixMaxNs) / 1000.0, static_cast<unsigned long long>(stats.commandsMax),
        static_cast<unsigned long long>(stats.budgetOverruns),
        static_cast<unsigned long long>(stats.peakVoices), static_cast<unsigned long long>(stats.skipped));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::vector<std::shared_ptr<const Sample>> samples;
    const int rates[] = {22050, 32000, 44100, 48000};
    for (int k = 0; k < 8; ++k) {
        auto sample = std::make_shared<Sample>();
        sample->rate = rates[k % 4];
        for (int i = 0; i < 30000 + k * 5000; ++i)
            sample->frames.push_back(0.002f * std::sin(0.01f * (k + 1) * i));
        samples.push_back(sample);
    }

    AudioMixer mixer;
    mixer.setMasterVolume(1.0f);
    mixer.setProfiling(true);
    if (!mixer.openOutput()) {
        std::fprintf(stderr, "audio open failed: %s\n", sdl3::SDL_GetError());
        return 1;
    }
    int started = 0;
    auto startVoice = [&] {
        const std::int32_t id =
            mixer.playSample(samples[started % 8], 48 + started % 25, 0.5f, float(started % 17 - 8) / 8.0f,
                             started % 3 == 0 ? 700.0 : 0.0);
        if (id == 0) return;
        if (started % 3 == 1) mixer.setVoiceLoopCount(id, -1);
        ++started;
    };

    AudioStats total;
    std::uint64_t peak = 0;
    const int steps = seconds * 60;
    const auto begin = std::chrono::steady_clock::now();
    for (int step = 1; step <= steps; ++step) {
        // Keep 512 voices: the ended ones are replaced, a few are faded or bent on every step.
        for (std::size_t count = mixer.activeVoiceIds().size(); count < AudioMixer::maxVoices; ++count)
            startVoice();
        const std::vector<std::int32_t> ids = mixer.activeVoiceIds();
        for (std::size_t i = std::size_t(step) % 16; i < ids.size(); i += 16) {
            mixer.setVoiceVolume(ids[i], 0.3f + float(step % 5) * 0.1f);
            mixer.setVoicePan(ids[i], float(step % 9 - 4) / 4.0f);
        }
        if (!ids.empty()) {
            mixer.fadeOutVoice(ids[std::size_t(step) % ids.size()], 200.0f);
            mixer.setVoiceSpeed(ids[std::size_t(step * 7) % ids.size()], 1.5, 100.0f);
        }
        mixer.updateGlidesAndReleases(kStepMs);
        mixer.updateFades(kStepMs);
        if (step % 120 == 0) {
            const AudioStats stats = mixer.takeStats();
            printStats(stats);
            total.callbacks += stats.callbacks;
            total.budgetOverruns += stats.budgetOverruns;
            total.skipped += stats.skipped;
            peak = std::max(peak, stats.peakVoices);
        }
        std::this_thread::sleep_until(begin + std::chrono::microseconds(16667LL * step));
    }
    mixer.closeOutput();
    std::printf(
        "soak %d s, 512 voices: callbacks %llu, peak voices %llu, budget_overruns=%llu skipped=%llu %s\n",
        seconds, static_cast<unsigned long long>(total.callbacks), static_cast<unsigned long long>(peak),
        static_cast<unsigned long long>(total.budgetOverruns), static_cast<unsigned long long>(total.skipped),
        total.budgetOverruns == 0 && total.skipped == 0 ? "(within 0)" : "(ABOVE 0)");
    return 0;
}
