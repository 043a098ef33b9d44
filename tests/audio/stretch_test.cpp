// Time-stretch jobs: what a spawn prepares, the transform under the vocoder, and jobs that finish or
// notice that nobody wants their output.
#include "audio/stretch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "audio/mixer.h"
#include "audio/mixer_probe.h"

namespace {

// Samples a sine with a peak of 0.5. The pitch is given in cycles per frame, so 440 Hz at 48000
// frames a second is 440.0 / 48000.0.
std::vector<float> sine(std::size_t a_frames, double a_cyclesPerFrame) {
    std::vector<float> frames(a_frames);
    for (std::size_t i = 0; i < a_frames; ++i) {
        frames[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * a_cyclesPerFrame * i));
    }
    return frames;
}

// Polls every 2 ms until the mixer counts no running stretch job. After 60 seconds it returns
// false, so a job that hangs fails the caller's ASSERT instead of blocking the test run. The
// steady clock keeps the deadline unaffected by changes to the system time.
bool waitForJobs(AudioMixer& a_mixer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (a_mixer.countRunningStretchJobs() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(StretchOutput, LengthsRatioAndHopOrRefusal) {
    struct Case {
        std::size_t frames;
        std::int32_t rate;
        double semitones;
        double stretch;
        bool ok;
        std::size_t inputFrames;  // 0 when the output is complete at once
        std::size_t outputFrames;
        // Output frames per input frame: 48000 / 24000 gives 2.0 for an octave up at unchanged
        // length, and 24000 / 48000 gives 0.5 for half the length.
        double ratio;
        std::uint64_t hop;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a change of pitch or length there is nothing to stretch, so the first two rows
    // expect finished output and no job input. The 44100 row still gives 48000 frames, because one
    // second is resampled to the output rate. Among the refusals, 121 seconds would need 5808000
    // frames, 24 semitones turn one frame into a quarter of one, and 40 frames last 0.83 ms.
    const Case cases[] = {
        {48000, 48000, 0, 1, true, 0, 48000, 1.0, 1},
        {44100, 44100, 0, 1, true, 0, 48000, 1.0, 1},
        {48000, 48000, 12, 1, true, 24000, 48000, 2.0, 128},
        {48000, 48000, 0, 0.5, true, 48000, 24000, 0.5, 256},
        {2400, 48000, 0, 1000, true, 2400, 2400000, 1000.0, 1},
        {96000, 48000, 0, 0.00002, false, 0, 0, 0, 0},  // more than 90000 vocoder frames
        {48000, 48000, 0, 121, false, 0, 0, 0, 0},      // more than 5760000 output frames
        {1, 48000, 24, 1, false, 0, 0, 0, 0},           // less than one input frame
        {40, 48000, 0, 1, false, 0, 0, 0, 0},           // shorter than 1 ms
        {0, 48000, 0, 1, false, 0, 0, 0, 0},
        {48000, 0, 0, 1, false, 0, 0, 0, 0},
        {48000, 48000, nan, 1, false, 0, 0, 0, 0},
        {48000, 48000, 0, 0, false, 0, 0, 0, 0},
        {48000, 48000, 0, nan, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Sample source;
        source.rate = c.rate;
        source.frames.assign(c.frames, 0.25f);
        Sample output;
        SlickerJob job;
        const bool ok = prepareStretchOutput(source, c.semitones, c.stretch, 0, output, job);
        const std::string label = std::to_string(c.frames) + " frames at " + std::to_string(c.rate) + ", " +
                                  std::to_string(c.semitones) + " st, x" + std::to_string(c.stretch);
        EXPECT_EQ(ok, c.ok) << label;
        // The output rate is checked before the refusals are skipped, so it has to be 48000 even
        // when the call returns false.
        EXPECT_EQ(output.rate, 48000) << label;
        if (!ok) continue;
        EXPECT_EQ(job.input.size(), c.inputFrames) << label;
        EXPECT_EQ(output.frames.size(), c.outputFrames) << label;
        EXPECT_DOUBLE_EQ(job.ratio, c.ratio) << label;
        // The hop matters only to a job that still has input to process; rows with finished output
        // leave it unchecked.
        if (c.inputFrames != 0) {
            EXPECT_EQ(job.analysisHop, c.hop) << label;
        }
    }
}

TEST(StretchOutput, InputIsOnePassFromTheOffsetResampledAndWrapped) {
    Sample source;
    source.rate = 48000;
    // Each frame holds its own index, so an output value tells which source position it was read
    // from. Floats represent whole numbers of this size exactly, which allows the exact
    // comparisons below.
    for (int i = 0; i < 48000; ++i) source.frames.push_back(static_cast<float>(i));
    struct Case {
        std::uint32_t offsetMs;
        float first;
    };
    // 1250 ms wraps to 250 of the 1000 the source lasts.
    for (const Case& c : {Case{0, 0.0f}, Case{250, 12000.0f}, Case{1250, 12000.0f}}) {
        Sample output;
        SlickerJob job;
        ASSERT_TRUE(prepareStretchOutput(source, 0, 1, c.offsetMs, output, job));
        EXPECT_EQ(output.frames[0], c.first) << c.offsetMs;
        // The last source frame comes just before the wrap. With a 250 ms offset, 12000 frames are
        // skipped, so it lands at 48000 - 12000 - 1 = 35999; without an offset it is the final
        // output frame, 47999.
        EXPECT_EQ(output.frames[48000 - 12000 * (c.offsetMs != 0) - 1], 47999.0f) << c.offsetMs;
    }
    // An octave up reads every other source frame; 44.1 kHz is interpolated to 48 kHz.
    Sample output;
    SlickerJob job;
    ASSERT_TRUE(prepareStretchOutput(source, 12, 1, 0, output, job));
    EXPECT_EQ(job.input[3], 6.0f);
    source.rate = 44100;
    ASSERT_TRUE(prepareStretchOutput(source, 0, 1, 0, output, job));
    // Output frame 2 reads source position 2 * 44100 / 48000 = 1.8375, and interpolating between
    // the values 1 and 2 gives that same number.
    EXPECT_FLOAT_EQ(output.frames[2], 1.8375f);
}

TEST(Fft2048, KnownTransformsAndTheRoundTrip) {
    std::vector<std::complex<double>> buffer(2048);
    // A single 1 at index 0 transforms to 1 in all 2048 bins, so a wrong scale or a misplaced
    // twiddle factor shows up at once.
    buffer[0] = 1.0;
    fft2048(buffer.data(), false);
    for (const auto& value : buffer) EXPECT_NEAR(std::abs(value - std::complex<double>(1.0)), 0.0, 1e-12);

    std::vector<std::complex<double>> tone(2048);
    // A real cosine of 5 cycles splits evenly between bin 5 and its mirror, 2048 - 5 = 2043. Each
    // gets half of the 2048 samples, hence 1024, and the neighbouring bin 6 stays empty.
    for (int j = 0; j < 2048; ++j) tone[j] = std::cos(2.0 * std::numbers::pi * 5 * j / 2048);
    const std::vector<std::complex<double>> original = tone;
    fft2048(tone.data(), false);
    EXPECT_NEAR(tone[5].real(), 1024.0, 1e-9);
    EXPECT_NEAR(tone[2043].real(), 1024.0, 1e-9);
    EXPECT_NEAR(std::abs(tone[6]), 0.0, 1e-9);
    // The inverse has to apply the 1/2048 scale itself, because the result is compared with the
    // original without any division here.
    fft2048(tone.data(), true);
    for (int j = 0; j < 2048; ++j) EXPECT_NEAR(std::abs(tone[j] - original[j]), 0.0, 1e-12);
}

TEST(Fft2048, PhaseRemainderEqualsTheLibrarys) {
    constexpr double twoPi = 2.0 * std::numbers::pi;
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -3.0,
                                  1e16,
                                  -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Odd multiples of π and their neighbours, where the quotient's rounding and the ties decide.
    for (double n = -2000.5; n <= 2000.5; n += 1.0) {
        // Steps three doubles down, then records seven in a row: three below the product, the
        // product itself and three above. For n = 0.5 they surround π, where the result changes
        // sign.
        double x = n * twoPi;
        for (int s = 0; s < 3; ++s) x = std::nextafter(x, -1e300);
        for (int s = 0; s < 7; ++s, x = std::nextafter(x, 1e300)) values.push_back(x);
    }
    std::uint64_t state = 7;
    for (int i = 0; i < 100000; ++i) {
        // A generator with a fixed start value gives the same inputs on each run. The top 53 bits
        // divided by 2^53 lie in [0, 1), so the values pushed spread over -1e7 to 1e7.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        values.push_back((double(state >> 11) / 9007199254740992.0 - 0.5) * 2e7);
    }
    for (double x : values) {
        const double ours = remainderTwoPi(x);
        const double library = std::remainder(x, twoPi);
        if (std::isnan(library)) {
            EXPECT_TRUE(std::isnan(ours)) << x;
        } else {
            // The sign is compared separately because -0.0 == 0.0 holds, so the equality check
            // alone would miss a zero of the wrong sign.
            EXPECT_EQ(std::signbit(ours), std::signbit(library)) << x;
            EXPECT_EQ(ours, library) << std::hexfloat << x;
        }
    }
}

TEST(StretchJob, FillsTheWholeOutputAtTheSourcesLevel) {
    AudioMixer mixer;
    const auto source = makeSample(48000, sine(12000, 440.0 / 48000.0));
    const std::int32_t id = mixer.spawnStretch(source, 0.5, 0, 2, 0);
    ASSERT_NE(id, 0);
    const std::shared_ptr<const Sample> output = mixer.voiceSample(id);
    ASSERT_TRUE(output->readyCount);
    ASSERT_TRUE(waitForJobs(mixer));
    ASSERT_EQ(output->readyCount->load(), output->frames.size());
    ASSERT_EQ(output->frames.size(), 24000u);
    // Away from the ends the stretched tone keeps its level: RMS of 0.5 / sqrt(2).
    double sum = 0.0;
    // Skips 4096 frames at the start and the last 4000, where the tone fades or lacks overlap;
    // 20000 - 4096 leaves the 15904 frames that the sum is divided by.
    for (std::size_t k = 4096; k < 20000; ++k) {
        ASSERT_TRUE(std::isfinite(output->frames[k]));
        sum += double(output->frames[k]) * output->frames[k];
    }
    EXPECT_NEAR(std::sqrt(sum / 15904.0), 0.5 / std::sqrt(2.0), 0.05);
}

TEST(StretchJob, StopsOnceNobodyHoldsTheOutput) {
    AudioMixer mixer;
    const auto source = makeSample(48000, sine(24000, 0.01));
    const std::int32_t id = mixer.spawnStretch(source, 10.0, 0, 20, 0);
    ASSERT_NE(id, 0);
    // Copies only the shared counter and, below, the length. Keeping the Sample pointer itself
    // would make this test a holder of the output, and the job would have no reason to stop.
    const auto readyCount = mixer.voiceSample(id)->readyCount;
    const std::size_t length = mixer.voiceSample(id)->frames.size();
    mixer.stopVoice(id);
    EXPECT_FALSE(mixer.isVoiceValid(id));
    ASSERT_TRUE(waitForJobs(mixer));
    // The output is long, 24000 * 20 = 480000 frames, so that the job is still at work when the
    // voice stops. A count below the full length shows that it gave up early.
    EXPECT_LT(readyCount->load(), length);
}

TEST(StretchJob, FramesPastTheReadyCountPlayAsSilence) {
    auto filling = std::make_shared<Sample>();
    filling->rate = 48000;
    filling->frames.assign(100, 0.5f);
    // Marks 10 of the 100 frames as ready, standing in for a job that is still filling the sample.
    filling->readyCount = std::make_shared<std::atomic<std::uint64_t>>(10);
    AudioMixer mixer;
    ASSERT_NE(mixer.playSample(filling, 60, 1, -1, 0), 0);
    std::vector<float> out(2 * 20);
    mixer.render(out.data(), 20);
    // Frame 9 would lean on frame 10, which is not ready yet.
    for (int j = 0; j < 20; ++j) EXPECT_EQ(out[2 * j], j < 9 ? 0.5f : 0.0f) << j;
    // The silence must not have ended the voice: once the count rises, the same voice sounds again
    // without a new playSample call. All frames hold 0.5, so the check does not depend on where it
    // resumes.
    filling->readyCount->store(100);
    mixer.render(out.data(), 20);
    for (int j = 0; j < 20; ++j) EXPECT_EQ(out[2 * j], 0.5f) << j;
}
