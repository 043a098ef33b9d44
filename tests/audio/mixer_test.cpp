// The mixer driven on the test thread: commands from the main side, render(n) as the audio thread
// would call it, and the per-step passes with no output open.
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/game_audio.h"
#include "audio/mixer_probe.h"

namespace {

// One step of a 60 Hz game loop, about 800 output frames at 48000 Hz. In single precision it falls
// just short of 1/60 s, which several expected step counts below depend on.
constexpr float stepMs = 16.666666f;

// Output is interleaved stereo: frame j has its left value at out[2 * j] and its right value at
// out[2 * j + 1]. Rendering also takes in the queued commands, so tests render one frame to make a
// change reach the slots.
std::vector<float> renderFrames(AudioMixer& a_mixer, int a_frames) {
    std::vector<float> out(2 * static_cast<std::size_t>(a_frames));
    a_mixer.render(out.data(), a_frames);
    return out;
}

// Keeps the order of the two passes: glides and releases first, then fades. A voice stopped by its
// fade has thus missed this step's release pass, and the fade test takes another step before it
// expects the entry to be gone.
void step(AudioMixer& a_mixer) {
    a_mixer.updateGlidesAndReleases(stepMs);
    a_mixer.updateFades(stepMs);
}

// Frame i holds the value i, so a rendered sample tells the position it was read from.
std::vector<float> ramp(std::size_t a_frames) {
    std::vector<float> frames(a_frames);
    for (std::size_t i = 0; i < a_frames; ++i) frames[i] = static_cast<float>(i);
    return frames;
}

}  // namespace

// The step is rate / 48000 × 2^((note − 60) / 12), in source frames per output frame. For 22050 Hz
// at note 48 that is 0.459375 × 0.5 = 0.2296875.
TEST(AudioMixer, StepComesFromSampleRateAndNote) {
    struct Case {
        std::int32_t rate;
        double note;
        double step;
    };
    const Case cases[] = {
        {48000, 60, 1.0}, {48000, 72, 2.0}, {44100, 60, 0.91875}, {22050, 48, 0.2296875}, {96000, 48, 1.0},
    };
    for (const Case& c : cases) {
        AudioMixer mixer;
        const std::int32_t id = mixer.playSample(constantSample(c.rate, 64, 0.5f), c.note, 1.0f, 0.0f, 0.0);
        ASSERT_NE(id, 0);
        // The slot exists only once a render has taken in the Start command.
        renderFrames(mixer, 1);
        ASSERT_NE(MixerProbe::slot(mixer, id), nullptr);
        EXPECT_EQ(MixerProbe::slot(mixer, id)->step, c.step) << c.rate << " Hz, note " << c.note;
        // A later note keeps the sample-rate conversion.
        mixer.setVoiceNote(id, c.note + 12);
        renderFrames(mixer, 1);
        EXPECT_EQ(MixerProbe::slot(mixer, id)->step, 2.0 * c.step);
    }
}

// A length of 1000 ms is 48000 output frames, and the voice ends in the render that produces the
// last of them. The end of the data is noticed one frame later: 100 source frames are still valid
// after 100 and gone after 101. A length that is zero, negative or NaN sets no limit, and 0.01 ms,
// less than one frame, still ends after one.
TEST(AudioMixer, LengthGivesOutputFramesElseTheDataEnds) {
    struct Case {
        double lengthMs;
        std::size_t sampleFrames;
        int validAfter;  // still valid after this many frames, gone after one more
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1000.0, 96000, 47999}, {1000.0, 100, 100}, {0.0, 100, 100},   {-5.0, 100, 100},
        {nan, 100, 100},        {0.01, 100, 0},     {20.0, 4800, 959},
    };
    for (const Case& c : cases) {
        AudioMixer mixer;
        const std::int32_t id =
            mixer.playSample(constantSample(48000, c.sampleFrames, 0.5f), 60, 1, 0, c.lengthMs);
        // A voice that ends in its first frame is checked before any render.
        if (c.validAfter > 0) renderFrames(mixer, c.validAfter);
        EXPECT_TRUE(mixer.isVoiceValid(id)) << c.lengthMs << " ms of " << c.sampleFrames;
        renderFrames(mixer, 1);
        EXPECT_FALSE(mixer.isVoiceValid(id)) << c.lengthMs << " ms of " << c.sampleFrames;
        // No step has run here, so the entry must go without waiting for the per-step passes.
        EXPECT_EQ(mixer.voiceSample(id), nullptr);
    }
}

TEST(AudioMixer, LastFrameOfAnUnloopedVoiceInterpolatesWithItself) {
    AudioMixer mixer;
    // Note 48 halves the step, so four source frames fill eight output frames. The last is read at
    // position 3.5 and gives 3. Pan -1 leaves the left side at full gain.
    const std::int32_t plain = mixer.playSample(makeSample(48000, {0, 1, 2, 3}), 48, 1, -1, 0);
    const std::vector<float> out = renderFrames(mixer, 8);
    const float expected[] = {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[2 * j], expected[j]) << j;
    EXPECT_TRUE(mixer.isVoiceValid(plain));
    renderFrames(mixer, 1);
    EXPECT_FALSE(mixer.isVoiceValid(plain));

    // Looping, the last frame leans towards the first.
    const std::int32_t looped = mixer.playSample(makeSample(48000, {0, 1, 2, 3}), 48, 1, -1, 0);
    mixer.setVoiceLoopCount(looped, 1);
    const std::vector<float> wrapped = renderFrames(mixer, 8);
    // Position 3.5 now lies between the last frame, 3, and the first, 0, which gives 1.5.
    EXPECT_EQ(wrapped[2 * 7], 1.5f);
}

// A count of n plays the data n + 1 times: with 10 frames and count 2 the voice lasts 30 frames
// and is gone after the 31st. Any negative count loops until stopped; 1000 frames, or 100 passes,
// stand in for that here.
TEST(AudioMixer, LoopCountAllowsThatManyMoreWraps) {
    struct Case {
        std::int32_t count;
        int passes;  // 0: for ever
    };
    const Case cases[] = {{0, 1}, {1, 2}, {2, 3}, {-1, 0}, {-7, 0}};
    for (const Case& c : cases) {
        AudioMixer mixer;
        const std::int32_t id = mixer.playSample(constantSample(48000, 10, 0.5f), 60, 1, 0, 0);
        mixer.setVoiceLoopCount(id, c.count);
        const int frames = c.passes == 0 ? 1000 : 10 * c.passes;
        renderFrames(mixer, frames);
        EXPECT_TRUE(mixer.isVoiceValid(id)) << c.count;
        renderFrames(mixer, 1);
        EXPECT_EQ(mixer.isVoiceValid(id), c.passes == 0) << c.count;
    }
}

// The left gain is min(1, 1 − pan) and the right is min(1, 1 + pan), so the centre leaves both
// sides at 1. The start pan is not clamped: 2 gives a left gain of -1 and so -0.5. A pan set later
// is clamped, so 5 acts as 1 and -3 as -1.
TEST(AudioMixer, PanGains) {
    struct Case {
        float startPan;
        float setPan;  // NaN: none
        float left;
        float right;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {-1, none, 0.5f, 0},    {0, none, 0.5f, 0.5f}, {1, none, 0, 0.5f}, {0.5f, none, 0.25f, 0.5f},
        {2, none, -0.5f, 0.5f}, {0, 5, 0, 0.5f},       {0, -3, 0.5f, 0},
    };
    for (const Case& c : cases) {
        AudioMixer mixer;
        const std::int32_t id = mixer.playSample(constantSample(48000, 64, 0.5f), 60, 1, c.startPan, 0);
        // NaN only marks a row without a later pan and is not sent to the mixer.
        if (!std::isnan(c.setPan)) mixer.setVoicePan(id, c.setPan);
        const std::vector<float> out = renderFrames(mixer, 1);
        EXPECT_EQ(out[0], c.left) << c.startPan << " then " << c.setPan;
        EXPECT_EQ(out[1], c.right) << c.startPan << " then " << c.setPan;
    }
    AudioMixer mixer;
    // Volumes multiply: 0.5 master × 0.5 voice × 0.5 sample = 0.125.
    mixer.setMasterVolume(0.5f);
    mixer.playSample(constantSample(48000, 64, 0.5f), 60, 0.5f, 0, 0);
    EXPECT_EQ(renderFrames(mixer, 1)[0], 0.125f);
}

TEST(AudioMixer, FadeFallsByStepOverTimeInSinglePrecisionThenStops) {
    struct Case {
        float fadeMs;
        int steps;  // to reach level 0
    };
    // 6 × (16.666666 / 100) stays short of 1 in single precision.
    const Case cases[] = {{100.0f, 7}, {0.0f, 1}, {33.0f, 2}, {16.666666f, 1}};
    for (const auto& [fadeMs, expectedSteps] : cases) {
        AudioMixer mixer;
        const std::int32_t id = mixer.playSample(constantSample(48000, 4096, 1.0f), 60, 0.8f, 0, 0);
        // With no output open each step also renders about 800 frames. Seven steps would run past
        // the 4096 frames and end the voice before its fade did, so it loops.
        mixer.setVoiceLoopCount(id, -1);
        mixer.fadeOutVoice(id, fadeMs);
        float level = 1.0f;
        int steps = 0;
        while (level > 0.0f) {
            // Repeats the fade's arithmetic in float, because the comparisons below are exact.
            // Working in double would give other last digits.
            level = fadeMs == 0.0f ? 0.0f : std::max(level - stepMs / fadeMs, 0.0f);
            step(mixer);
            ++steps;
            // At level 0 the voice is silent but still valid.
            ASSERT_TRUE(mixer.isVoiceValid(id)) << fadeMs << " ms, step " << steps;
            EXPECT_EQ(mixer.voiceVolume(id), level * 0.8f) << fadeMs << " ms, step " << steps;
            EXPECT_EQ(renderFrames(mixer, 1)[0], level * 0.8f);
        }
        EXPECT_EQ(steps, expectedSteps) << fadeMs << " ms";
        // The step after the level reached 0 stops the voice; its entry goes with the release.
        step(mixer);
        EXPECT_FALSE(mixer.isVoiceValid(id));
        step(mixer);
        EXPECT_EQ(mixer.voiceSample(id), nullptr);
    }
}

TEST(AudioMixer, SpeedGlidesReachTheTargetAndKeepSendingIt) {
    AudioMixer mixer;
    const std::int32_t id = mixer.playSample(constantSample(48000, 4096, 1.0f), 60, 1, 0, 0);
    mixer.setVoiceLoopCount(id, -1);
    // A speed that is too low or not finite is ignored, and the rate stays at 1.
    mixer.setVoiceSpeed(id, 0.01, 0);
    mixer.setVoiceSpeed(id, std::numeric_limits<double>::infinity(), 0);
    EXPECT_EQ(mixer.voiceRate(id), 1.0f);

    mixer.setVoiceSpeed(id, 2, 100);
    double rate = 1.0;
    // The glide covers 1.0 in 100 ms, so 0.01 per millisecond. The sum is kept in double, unlike
    // the fade level.
    const double delta = stepMs * 0.01;
    for (int steps = 1; rate != 2.0; ++steps) {
        // Within one delta of the target the rate snaps to it. Five steps reach about 1.8333333,
        // leaving slightly more than one delta, so the sixth gives about 1.99999996 and the
        // seventh lands exactly on 2.
        rate = std::abs(2.0 - rate) > std::abs(delta) ? rate + delta : 2.0;
        step(mixer);
        ASSERT_LE(steps, 7);
        EXPECT_EQ(mixer.voiceRate(id), static_cast<float>(rate)) << "step " << steps;
        renderFrames(mixer, 1);
        // voiceRate reports a float, but the slot gets the full double. At 48000 Hz the
        // sample-rate conversion is 1, so step and rate are equal.
        EXPECT_EQ(MixerProbe::slot(mixer, id)->step, rate) << "step " << steps;
    }
    // Having arrived, the glide still sends its rate on every step.
    for (int i = 0; i < 3; ++i) {
        step(mixer);
        EXPECT_EQ(MixerProbe::commandsQueued(mixer), 1u);
        renderFrames(mixer, 1);
        EXPECT_EQ(MixerProbe::slot(mixer, id)->step, 2.0);
    }

    // A speed change over 0 ms needs no step; the next render already uses it. It also has to
    // replace the finished glide, which would otherwise go on sending 2.
    mixer.setVoiceSpeed(id, 3, 0);
    renderFrames(mixer, 1);
    EXPECT_EQ(MixerProbe::slot(mixer, id)->step, 3.0);

    // A bend over 0 ms lands on the next step.
    mixer.setVoicePitchBend(id, 72, 0);
    step(mixer);
    // Note 72 is an octave above 60, so the rate becomes 2 whatever the speed was before.
    EXPECT_EQ(mixer.voiceRate(id), 2.0f);
}

TEST(AudioMixer, PauseHoldsTheVoiceWhereItIs) {
    AudioMixer mixer;
    const std::int32_t id = mixer.playSample(makeSample(48000, ramp(100)), 60, 1, -1, 0);
    renderFrames(mixer, 10);
    mixer.setVoicePause(id, true);
    EXPECT_TRUE(mixer.isVoicePaused(id));
    // A paused voice gives silence and does not advance, so after five paused frames it resumes at
    // frame 10, not 15.
    EXPECT_EQ(renderFrames(mixer, 5)[0], 0.0f);
    mixer.setVoicePause(id, false);
    EXPECT_FALSE(mixer.isVoicePaused(id));
    EXPECT_EQ(renderFrames(mixer, 1)[0], 10.0f);
    // Positions are milliseconds at the source rate.
    mixer.setVoicePosition(id, 1.0);
    // 1 ms × 48000 / 1000 = frame 48.
    EXPECT_EQ(renderFrames(mixer, 1)[0], 48.0f);
}

// Both voices come from the same call, but only the one passed to playStretched outlives the
// limit. Its length reads 0 until it is started, and starting it keeps its id.
TEST(AudioMixer, PendingStretchExpiresOnThe121stStepUnlessStarted) {
    AudioMixer mixer;
    const auto source = constantSample(48000, 48000, 0.25f);
    const std::int32_t idle = mixer.spawnStretch(source, 1.0, 0, 1, 0);
    const std::int32_t started = mixer.spawnStretch(source, 1.0, 0, 1, 0);
    ASSERT_NE(idle, 0);
    ASSERT_NE(started, 0);
    EXPECT_EQ(mixer.voiceLength(started), 0);
    EXPECT_EQ(mixer.playStretched(started, 0, 0, 1), started);
    EXPECT_EQ(mixer.voiceLength(started), 1000);
    for (int i = 0; i < 120; ++i) step(mixer);
    EXPECT_TRUE(mixer.isVoiceValid(idle));
    step(mixer);
    EXPECT_FALSE(mixer.isVoiceValid(idle));
    // 121 steps are about two seconds, twice the voice's 1000 ms, so a started stretch must not
    // end after one pass.
    EXPECT_TRUE(mixer.isVoiceValid(started));
    EXPECT_EQ(mixer.countStretchedVoices(), 1);
}

TEST(AudioMixer, AtMostSevenStretchesAndSevenJobThreads) {
    std::vector<float> noise(24000);
    // A fixed pattern between -1 and 0.99 that is the same on each run.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<float>((i * 7919) % 200) / 100.0f - 1.0f;
    const auto source = makeSample(48000, noise);
    AudioMixer mixer;
    std::vector<std::shared_ptr<const Sample>> outputs;
    // Jobs long enough that none can finish before the checks below, however loaded the machine.
    for (int i = 0; i < 7; ++i) {
        const std::int32_t id = mixer.spawnStretch(source, 10.0, 0, 100, 0);
        ASSERT_NE(id, 0);
        // Holding the outputs keeps the jobs running after their voices are stopped, which lets
        // the job limit be checked apart from the voice limit.
        outputs.push_back(mixer.voiceSample(id));
    }
    EXPECT_EQ(mixer.spawnStretch(source, 1.0, 0, 1, 0), 0);
    // Stopped, the voices are gone, but their jobs still run while someone holds the outputs.
    mixer.stopAllVoices();
    EXPECT_EQ(mixer.countStretchedVoices(), 0);
    // No stretched voice is left, so this refusal comes from the seven jobs still running.
    EXPECT_EQ(mixer.spawnStretch(source, 1.0, 0, 20, 0), 0);
    outputs.clear();
    // The wait is bounded so that a job that does not end fails the check below instead of hanging
    // the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mixer.countRunningStretchJobs() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(mixer.countRunningStretchJobs(), 0);
    EXPECT_NE(mixer.spawnStretch(source, 1.0, 0, 1, 0), 0);
}

TEST(AudioMixer, TakeStatsReturnsTheCountersAndResetsThem) {
    AudioMixer mixer;
    mixer.setProfiling(true);
    for (int i = 0; i < 3; ++i) mixer.playSample(constantSample(48000, 4096, 0.1f), 60, 1, 0, 0);
    // This direct render takes in the three Starts, so commandsMax is 3, but it does not count as
    // a callback.
    renderFrames(mixer, 256);
    AudioMixer::audioCallback(&mixer, nullptr, 8192, 8192);
    // With the busy flag up the callback skips its mixing. It still counts as a callback, hence
    // two callbacks and one skip.
    MixerProbe::setBusy(mixer, true);
    AudioMixer::audioCallback(&mixer, nullptr, 8192, 8192);
    MixerProbe::setBusy(mixer, false);
    const AudioStats taken = mixer.takeStats();
    EXPECT_EQ(taken.callbacks, 2u);
    EXPECT_EQ(taken.commandsMax, 3u);
    EXPECT_EQ(taken.peakVoices, 3u);
    EXPECT_EQ(taken.skipped, 1u);
    EXPECT_EQ(taken.budgetOverruns, 0u);
    EXPECT_GE(taken.callbackMaxNs, taken.mixMaxNs);
    const AudioStats again = mixer.takeStats();
    // The counters are unsigned, so a sum of 0 means that each one was reset.
    EXPECT_EQ(again.callbacks + again.callbackMaxNs + again.mixMaxNs + again.commandsMax +
                  again.budgetOverruns + again.peakVoices + again.skipped,
              0u);
    // Skips count whether or not profiling is on.
    mixer.setProfiling(false);
    MixerProbe::setBusy(mixer, true);
    AudioMixer::audioCallback(&mixer, nullptr, 8192, 8192);
    MixerProbe::setBusy(mixer, false);
    EXPECT_EQ(mixer.takeStats().skipped, 1u);
}

// The voice lasts one frame and ends while the ring is full. The isVoiceValid call between the
// renders takes the waiting releases and makes room, so the second render can post the held one.
TEST(AudioMixer, AReleaseThatMeetsAFullRingIsPostedLater) {
    AudioMixer mixer;
    const std::int32_t id = mixer.playSample(constantSample(48000, 64, 0.5f), 60, 1, 0, 0.01);
    MixerProbe::fillReleaseRing(mixer);
    renderFrames(mixer, 1);
    EXPECT_TRUE(mixer.isVoiceValid(id));  // held on the audio side while the ring was full
    renderFrames(mixer, 1);
    EXPECT_FALSE(mixer.isVoiceValid(id));
}

TEST(AudioMixer, AStartWithNoSlotLeftIsReleased) {
    AudioMixer mixer;
    // A Start command carries a raw pointer, so this shared pointer has to outlive the renders
    // below.
    const auto busyLong = constantSample(48000, 100000, 0.0f);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(AudioMixer::maxVoices); ++i) {
        // Starting this many voices through playSample would only test the refusal on the main
        // side. Negative ids unknown to the voice map fill the slots without it noticing, and the
        // next Start finds none free.
        MixerProbe::pushForeignStart(mixer, -1 - i, busyLong.get());
    }
    renderFrames(mixer, 1);
    const std::int32_t id = mixer.playSample(constantSample(48000, 100000, 0.5f), 60, 1, 0, 0);
    renderFrames(mixer, 1);
    EXPECT_FALSE(mixer.isVoiceValid(id));
    EXPECT_EQ(mixer.voiceSample(id), nullptr);
}

TEST(AudioMixer, WithoutOutputEachStepRendersItsFramesSoVoicesEnd) {
    AudioMixer mixer;
    const std::int32_t shortVoice = mixer.playSample(constantSample(48000, 1000, 0.5f), 60, 1, 0, 0);
    const std::int32_t longVoice = mixer.playSample(makeSample(48000, ramp(100000)), 60, 1, 0, 0);
    step(mixer);
    // One step renders about 800 of the 1000 frames; the second passes the end.
    EXPECT_TRUE(mixer.isVoiceValid(shortVoice));
    step(mixer);
    EXPECT_FALSE(mixer.isVoiceValid(shortVoice));
    for (int i = 2; i < 60; ++i) step(mixer);
    // 60 steps are one second of output.
    const double position = MixerProbe::slot(mixer, longVoice)->position;
    // Sixty steps come to about 47999.998 frames. The part of a frame left over must carry into
    // the next step: dropping it would give 799 × 60 = 47940.
    EXPECT_GE(position, 47999.0);
    EXPECT_LE(position, 48000.0);
}

TEST(AudioMixer, AFullCommandRingIsDrainedByTheMainThreadWithoutOutput) {
    AudioMixer mixer;
    const std::int32_t id = mixer.playSample(constantSample(48000, 100, 0.5f), 60, 1, 0, 0);
    // With no audio thread to empty the ring, the calls must do it themselves. Only the last one
    // pans fully left, so a silent right side shows that the newest command was not lost.
    for (int i = 0; i < 20000; ++i) mixer.setVoicePan(id, i < 19999 ? 0.0f : -1.0f);
    EXPECT_LT(MixerProbe::commandsQueued(mixer), AudioMixer::commandCapacity);
    const std::vector<float> out = renderFrames(mixer, 1);
    EXPECT_EQ(out[1], 0.0f);
}

// The last id is handed out once. After it calls return 0 instead of wrapping round to negative or
// used ids, and stretches draw on the same counter.
TEST(AudioMixer, VoiceIdsEndAtTheInt32Limit) {
    AudioMixer mixer;
    const auto sample = constantSample(48000, 100, 0.5f);
    MixerProbe::setNextVoiceId(mixer, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(mixer.playSample(sample, 60, 1, 0, 0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(mixer.playSample(sample, 60, 1, 0, 0), 0);
    EXPECT_EQ(mixer.spawnStretch(sample, 1.0, 0, 1, 0), 0);
}

TEST(AudioMixer, RefusalsAndIgnoredArguments) {
    AudioMixer mixer;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(mixer.playSample(nullptr, 60, 1, 0, 0), 0);
    EXPECT_EQ(mixer.playSample(std::make_shared<Sample>(), 60, 1, 0, 0), 0);
    // Unlike a NaN length, which only means no limit, a NaN volume or pan refuses the voice.
    EXPECT_EQ(mixer.playSample(constantSample(48000, 10, 0.5f), 60, nan, 0, 0), 0);
    EXPECT_EQ(mixer.playSample(constantSample(48000, 10, 0.5f), 60, 1, nan, 0), 0);
    const auto sample = constantSample(48000, 100000, 0.5f);
    std::int32_t last = 0;
    for (std::size_t i = 0; i < AudioMixer::maxVoices; ++i) last = mixer.playSample(sample, 60, 1, 0, 0);
    EXPECT_NE(last, 0);
    // One voice more than the limit is refused; no playing voice is dropped for it.
    EXPECT_EQ(mixer.playSample(sample, 60, 1, 0, 0), 0);
    // A non-finite volume or pan for one voice leaves the mix as it was.
    mixer.setVoiceVolume(last, nan);
    mixer.setVoicePan(last, nan);
    mixer.setMasterVolume(nan);
    // All voices are summed into one output, so a single NaN gain would spoil the whole mix.
    const std::vector<float> out = renderFrames(mixer, 1);
    EXPECT_TRUE(std::isfinite(out[0]));
    EXPECT_EQ(mixer.voiceVolume(last), 1.0f);
}

TEST(AudioMixer, ALateReleaseOfAnEarlierLifeLeavesARestartedVoice) {
    AudioMixer mixer;
    const std::int32_t id = mixer.spawnStretch(constantSample(48000, 4800, 0.5f), 0.1, 0, 1, 0);
    ASSERT_NE(mixer.playStretched(id, 0, 0, 1), 0);
    // Played again before any render, the id starts a second life. An end that belongs to the
    // first must not remove the entry the second one uses.
    ASSERT_NE(mixer.playStretched(id, 0, 0, 1), 0);
    renderFrames(mixer, 1);
    // The first life's end arrives after the second began.
    MixerProbe::fillReleaseRing(mixer);
    EXPECT_TRUE(mixer.isVoiceValid(id));
    // The stretched output loops over its length until stopped.
    renderFrames(mixer, 48000);
    EXPECT_TRUE(mixer.isVoiceValid(id));
    mixer.stopVoice(id);
    // stopVoice counts at once on the main side, without waiting for a render.
    EXPECT_FALSE(mixer.isVoiceValid(id));
}

TEST(GameAudio, IdsBeyondTheMixersRangeNameNoVoice) {
    GameAudio audio;
    const std::int32_t id = audio.mixer().playSample(constantSample(48000, 100, 0.5f), 60, 1, 0, 0);
    EXPECT_TRUE(audio.isVoiceValid(id));
    // Cut to 32 bits, this id would equal the real one: 1 + 2^32 becomes 1. The range must
    // therefore be checked before narrowing.
    EXPECT_FALSE(audio.isVoiceValid(id + (int64_t{1} << 32)));
    audio.setVoicePause(id, true);
    EXPECT_TRUE(audio.isVoicePaused(id));
    // A paused voice is still listed as active.
    EXPECT_EQ(audio.activeVoiceIds(), std::vector<int64_t>{id});
}
