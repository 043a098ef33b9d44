// The animation clock without textures: durations, the frame rule, the play modes and their ends,
// sequences with their shares, the position setCurrentFrame picks, and what a container's frames
// give a record (source sizes, texture memory).
#include "graphics/sprites/loaded_animation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The clock needs only the number of frames, so texture handles of 0 will do. The record starts
// out playing; otherwise the steps below would not move it.
LoadedAnimation withFrames(int count) {
    LoadedAnimation record;
    record.frameTextures.assign(static_cast<size_t>(count), 0);
    record.playing = true;
    return record;
}

// The default step is a sixtieth of a second, half the time of one frame, so two steps pass one
// frame.
void steps(LoadedAnimation& record, int count, double stepMs = kAnimationStepMs) {
    for (int i = 0; i < count; ++i) advanceAnimationClock(record, stepMs);
}

TEST(LoadedAnimation, FrameRuleFollowsThePositionForwardAndReversed) {
    struct Case {
        int frames;
        double duration;
        double position;
        bool reversed;
        int frame;
    };
    // A duration of -1 means the length comes from the frame count. At 83.33 of 333.33 ms the
    // share is 0.25, and 0.25 * 10 = 2.5 shows frame 2; reversed, the index is mirrored to 9 - 2 =
    // 7. The NaN position must give a valid index too.
    const Case cases[] = {
        {10, -1.0, 83.33333, false, 2},  // 5 steps of a 10-frame animation
        {10, -1.0, 83.33333, true, 7},
        {4, -1.0, 1e9, false, 3},    // past the end stays on the last frame
        {4, -1.0, -50.0, false, 0},  // before the start on the first
        {4, -1.0, std::nan(""), false, 0},
        {3, 0.0, 10.0, false, 0},  // no duration: first frame, or last when reversed
        {3, 0.0, 10.0, true, 2},
        {0, -1.0, 10.0, false, 0},
    };
    for (const Case& c : cases) {
        LoadedAnimation record = withFrames(c.frames);
        record.duration = c.duration;
        record.playPosition = c.position;
        record.reversed = c.reversed;
        updateAnimationFrame(record);
        EXPECT_EQ(record.currentFrame, c.frame) << c.frames << " frames at " << c.position;
    }
    EXPECT_DOUBLE_EQ(animationDuration(withFrames(10)), 333.33333333333337);
    // An empty record still lasts one frame's time, so its duration is not zero.
    EXPECT_DOUBLE_EQ(animationDuration(withFrames(0)), kAnimationFrameMs);
}

TEST(LoadedAnimation, ClockModesEndAsTheirRulesSay) {
    // Looping wraps by fmod.
    LoadedAnimation loop = withFrames(10);
    // Starting one step short makes the single step land on 340, which is past the end and wraps
    // to about 6.67.
    loop.playPosition = 340.0 - kAnimationStepMs;
    steps(loop, 1);
    EXPECT_NEAR(loop.playPosition, 340.0 - 333.33333333333337, 1e-9);
    EXPECT_TRUE(loop.playing);

    // Play-once ends on >= and stops at the duration.
    LoadedAnimation once = withFrames(2);  // 66.67 ms
    once.once = true;
    once.playPosition = 66.66666666666667 - kAnimationStepMs;
    steps(once, 1);
    EXPECT_FALSE(once.playing);
    EXPECT_DOUBLE_EQ(once.playPosition, 66.66666666666667);
    EXPECT_EQ(once.currentFrame, 1);

    // With hideAtEnd only > ends it, keeping the larger position, and the record hides.
    LoadedAnimation hide = withFrames(2);
    hide.once = hide.hideAtEnd = true;
    // Two steps added from 0 equal this duration exactly, which lets the test tell reaching the
    // end from passing it.
    hide.duration = 2 * kAnimationStepMs;
    steps(hide, 2);
    EXPECT_TRUE(hide.playing) << "equal to the duration is not past it";
    steps(hide, 1);
    EXPECT_FALSE(hide.playing);
    EXPECT_TRUE(hide.hidden);
    EXPECT_FALSE(hide.once);
    EXPECT_FALSE(hide.hideAtEnd);
    // The position keeps its third step, unlike play-once above, which is set back to the
    // duration.
    EXPECT_DOUBLE_EQ(hide.playPosition, 3 * kAnimationStepMs);

    // Play-to-frame stops on its target.
    LoadedAnimation to = withFrames(10);
    to.playToFrame = true;
    to.targetFrame = 3;
    // Frame 3 begins at 100 ms, about six steps in. The remaining steps must find the record
    // stopped, or it would run on past its target.
    steps(to, 20);
    EXPECT_FALSE(to.playing);
    EXPECT_EQ(to.currentFrame, 3);
    EXPECT_EQ(to.targetFrame, -1);

    // An inactive record keeps its position however it is set to play.
    LoadedAnimation inactive = withFrames(10);
    // The record is still marked as playing, so only the active flag holds the clock.
    inactive.active = false;
    inactive.playPosition = 12.0;
    steps(inactive, 5);
    EXPECT_EQ(inactive.playPosition, 12.0);
}

TEST(LoadedAnimation, ReturnToDefaultSwitchesOnTheStepThatReachesTheEnd) {
    LoadedAnimation record = withFrames(3);
    ASSERT_TRUE(defineAnimationSequence(record, 2, {{0, 100.0f}, {2, 300.0f}}));
    ASSERT_TRUE(selectAnimationSequence(record, 2));
    EXPECT_DOUBLE_EQ(record.duration, 400.0);
    record.returnToDefault = true;
    record.reversed = true;
    // One step short of 400 ms, so the next step reaches the end exactly, and that is already
    // enough to switch back to sequence 0.
    record.playPosition = 400.0 - kAnimationStepMs;
    steps(record, 1);
    EXPECT_EQ(record.currentSequence, 0);
    EXPECT_DOUBLE_EQ(record.duration, -1.0) << "sequence 0 had no duration remembered";
    EXPECT_EQ(record.playPosition, 0.0);
    EXPECT_FALSE(record.reversed);
    EXPECT_FALSE(record.returnToDefault);
    EXPECT_TRUE(record.playing);
    // The whole animation now lasts 3 * 33.33 = 100 ms, so seven steps wrap to 116.67 - 100 =
    // 16.67.
    steps(record, 7);  // 116.7 ms of a 100 ms whole animation: looping there
    EXPECT_NEAR(record.playPosition, 16.6666, 1e-3);
}

TEST(LoadedAnimation, SequencesTakeTheirSharesAndRefuseBadPairs) {
    LoadedAnimation record = withFrames(6);
    // Times become shares of their sum: 100 / 400 = 0.25 and 300 / 400 = 0.75.
    ASSERT_TRUE(defineAnimationSequence(record, 1, {{3, 100.0f}, {5, 300.0f}}));
    const AnimationSequence& sequence = record.sequences.at(1);
    EXPECT_FLOAT_EQ(sequence.steps[0].share, 0.25f);
    EXPECT_FLOAT_EQ(sequence.steps[1].share, 0.75f);
    EXPECT_FLOAT_EQ(sequence.totalTime, 400.0f);
    ASSERT_TRUE(selectAnimationSequence(record, 1));
    struct At {
        double position;
        bool reversed;
        int frame;
    };
    // Reversing mirrors the step, not the time. Position 50 lies in the first step and shows the
    // last one's frame, 5; position 150 lies in the second and shows frame 3. Mirroring the time
    // instead would turn 150 into 250 and still show 5.
    for (const At& at : {At{50.0, false, 3}, At{150.0, false, 5}, At{50.0, true, 5}, At{150.0, true, 3}}) {
        record.playPosition = at.position;
        record.reversed = at.reversed;
        updateAnimationFrame(record);
        EXPECT_EQ(record.currentFrame, at.frame) << at.position << (at.reversed ? " reversed" : "");
    }

    using Pairs = std::vector<std::pair<std::int32_t, float>>;
    // With six frames the valid indices are 0 to 5. Negative, infinite and zero total times are
    // refused because the shares are divided by the total, and an empty list has no total at all.
    // A refusal must leave no entry behind.
    const Pairs refused[] = {{{6, 100.0f}}, {{-1, 100.0f}}, {{0, -1.0f}}, {{0, INFINITY}}, {{0, 0.0f}}, {}};
    for (const Pairs& pairs : refused) {
        LoadedAnimation other = withFrames(6);
        EXPECT_FALSE(defineAnimationSequence(other, 1, pairs));
        EXPECT_TRUE(other.sequences.empty());
    }
    EXPECT_FALSE(defineAnimationSequence(record, -1, {{0, 1.0f}}));
    // Selecting an unknown sequence fails and keeps the current one, whereas 0 can be selected
    // without being defined.
    EXPECT_FALSE(selectAnimationSequence(record, 9));
    EXPECT_EQ(record.currentSequence, 1);
    EXPECT_TRUE(selectAnimationSequence(record, 0));
    EXPECT_DOUBLE_EQ(record.duration, -1.0);
}

TEST(LoadedAnimation, SetCurrentFrameLandsInsideTheRequestedFrame) {
    struct Case {
        int frames;
        double request;
        int shown;
    };
    // Clamped into the frames; a huge or NaN request stays in bounds.
    const Case cases[] = {{5, 0, 0},  {5, 3, 3},    {5, 4.9, 4},          {5, 99, 4},
                          {5, -3, 0}, {5, 1e30, 4}, {5, std::nan(""), 0}, {7, 6, 6}};
    for (const Case& c : cases) {
        LoadedAnimation record = withFrames(c.frames);
        setAnimationCurrentFrame(record, c.request);
        EXPECT_EQ(record.currentFrame, c.shown) << c.request;
    }
    LoadedAnimation sequenced = withFrames(6);
    ASSERT_TRUE(defineAnimationSequence(sequenced, 0, {{4, 100.0f}, {1, 300.0f}, {2, 100.0f}}));
    setAnimationCurrentFrame(sequenced, 1);
    EXPECT_EQ(sequenced.currentFrame, 1);
    // The first step takes 100 of 500 ms, a share of 0.2. The position is set one hundredth into
    // the second step, whose share is 0.6, giving 103 ms, so rounding cannot drop it back into the
    // step before.
    EXPECT_NEAR(sequenced.playPosition, 500.0 * (0.2 + 0.01 * 0.6), 1e-3);
}

TEST(LoadedAnimation, ContainerFramesGiveSourceSizesAndMemory) {
    // An indexed frame carries one index byte per pixel beside its colours, and that is what makes
    // the record treat it as an index frame.
    const auto frame = [](int w, int h, bool png, bool indexed) {
        SpriteFrame f;
        f.width = w;
        f.height = h;
        f.fromPng = png;
        f.indexBits = indexed ? 4 : 0;
        f.rgbaPixels.assign(static_cast<size_t>(w * h * 4), 1);
        if (indexed) f.indexPixels.assign(static_cast<size_t>(w * h), 0x11);
        return f;
    };
    struct Case {
        bool png, console;
        int width, height;
    };
    // A 10 x 10 frame that is not from a PNG reports twice its width, 20 x 10. The console flag
    // halves both sides, giving 10 x 5, and a PNG frame keeps its own size.
    for (const Case& c : {Case{false, false, 20, 10}, Case{false, true, 10, 5}, Case{true, false, 10, 10}}) {
        LoadedAnimation record;
        SpriteContainer container;
        container.frames.push_back(frame(10, 10, c.png, !c.png));
        appendAnimationFrames(record, std::move(container), c.console);
        EXPECT_EQ(record.sourcePixelWidth, c.width);
        EXPECT_EQ(record.sourcePixelHeight, c.height);
        EXPECT_EQ(record.hasIndexFrames, !c.png);
        EXPECT_EQ(record.isIndexFrame(0), !c.png);
    }
    // Colour takes 400 bytes, rounded up to a multiple of 64 as 448. An index frame takes 100,
    // rounded to 128, plus 1024 for its palette. A frame without area costs nothing, not even the
    // palette.
    EXPECT_EQ(animationFrameMemory(10, 10, false), 448);
    EXPECT_EQ(animationFrameMemory(10, 10, true), 1152);
    EXPECT_EQ(animationFrameMemory(0, 10, true), 0);
}

}  // namespace
