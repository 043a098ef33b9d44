// The renderer on a real window: the multisampled 3.3 core context, clears and the letterbox, the
// depth range and the stencil codes in GL, the gamma applied exactly once, the offscreen target and
// its fallback, and the texture table.
#include <GL/gl.h>

#include <filesystem>
#include <vector>

#include "gl_window.h"

namespace {

using gltest::gammaByte;
using gltest::unormByte;

// An 8-bit target stores these as 10, 11 and 18, since 0.04 * 255 = 10.2, 0.045 * 255 = 11.5 and
// 0.07 * 255 = 17.9; after the gamma the first test expects 7, 8 and 14.
constexpr float kClear[4] = {0.04f, 0.045f, 0.07f, 1.0f};
constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kGreen[4] = {0, 1, 0, 1};
constexpr float kBlue[4] = {0, 0, 1, 1};

// The window, the renderer and helpers such as quad and capture come from the base fixture. The
// tests call open() before they draw, and set any SDL attributes before open().
class RendererWindow : public gltest::GlWindowTest {};

TEST_F(RendererWindow, TheFirstFrameReadsBackAsTheClearColourUnderTheGamma) {
    open(640, 480);  // 4:3, so the picture is letter-boxed
    // A 16:9 picture 640 wide is 360 high, which leaves 120 rows of the 480, split into bars of
    // 60.
    EXPECT_EQ(viewport, (Viewport{0, 60, 640, 360}));
    // The driver may give more samples than asked; the offscreen target takes what it reports.
    EXPECT_GE(renderer.requestedSamples(), 2);
    // Slot 0 is taken from the start, since handle 0 stands for no texture, so a table without
    // textures has length 1.
    EXPECT_EQ(renderer.textureTableLength(), 1);

    renderer.clear(kClear[0], kClear[1], kClear[2], kClear[3], 7);
    const CapturedFrame frame = capture(true);
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 360);
    // The four extreme pixels of the picture: had the capture started in a bar or been off by a
    // row, at least one of them would be black.
    for (int y : {0, 359})
        for (int x : {0, 639}) expectNear(pixel(frame, x, y), 7, 8, 14, "corner");
    EXPECT_TRUE(renderer.commands().empty());

    // A capture is the window less the bars, whatever was queued.
    CapturedFrame again;
    ASSERT_TRUE(renderer.captureFrame(again));
    EXPECT_EQ(again.width, 640);
    EXPECT_EQ(again.height, 360);
}

TEST_F(RendererWindow, LargerZLiesInFront) {
    // The default window here is 320 by 180, so view x maps to pixel (x + 1) * 160. Green covers
    // pixels 0 to 239 and red 80 to 319, which puts the three probes in green, overlap and red.
    open();
    renderer.clear(0, 0, 0, 1, 7);
    // Test and write are on and the comparison is not strict. The frame's z runs from 3 to 5,
    // widened to 2 to 6, so z 5 lands at -0.5 and z 3 at 0.5. Red comes later in the list and
    // would win the overlap if the depth were not tested.
    const RenderDepthState tested{true, true, false};
    quad(-1, -1, 0.5f, 1, kGreen, 5, tested);  // drawn first, in front
    quad(-0.5f, -1, 1, 1, kRed, 3, tested);
    const CapturedFrame frame = capture();
    expectNear(pixel(frame, 40, 90), 0, 255, 0, "green alone");
    expectNear(pixel(frame, 160, 90), 0, 255, 0, "overlap: z 5 over z 3");
    expectNear(pixel(frame, 290, 90), 255, 0, 0, "red alone");
}

TEST_F(RendererWindow, StencilCodesOutsideTheTableKeep) {
    open();
    struct Case {
        const char* name;
        int passOp;
        bool secondDraws;  // the second quad passes only where the stencil is still 0
    };
    // Codes 15 and -1 lie outside the table and act as keep, so the stencil stays 0 and green is
    // drawn. Code 3 writes the reference 1, so the equal-to-0 test fails and the pixel stays
    // black.
    const Case cases[] = {{"15 keeps", 15, true}, {"-1 keeps", -1, true}, {"3 replaces", 3, false}};
    for (const Case& c : cases) {
        // The flags include the stencil bit 4, so a 1 written by one case cannot leak into the
        // next.
        renderer.clear(0, 0, 0, 1, 7);
        RenderStencilState mark;
        mark.enabled = true;
        // Code 14 is GL_ALWAYS, so the marking quad passes everywhere and its pass operation
        // decides what is stored.
        mark.func = 14;
        mark.ref = 1;
        mark.passOp = c.passOp;
        // All three operations get the same code, so the result does not depend on which of the
        // stencil or depth outcomes applies.
        mark.stencilFailOp = c.passOp;
        mark.depthFailOp = c.passOp;
        // The marking quad changes the stencil alone; with colour writes on, its red would show
        // wherever the green quad fails.
        mark.colourWrite = false;
        quad(-1, -1, 1, 1, kRed, 0, {}, mark);
        RenderStencilState test;
        test.enabled = true;
        test.func = 12;  // equal to 0
        test.ref = 0;
        quad(-1, -1, 1, 1, kGreen, 0, {}, test);
        const CapturedFrame frame = capture();
        expectNear(pixel(frame, 160, 90), 0, c.secondDraws ? 255 : 0, 0, c.name);
    }
}

// A frame that tests neither depth nor stencil leaves them as they were; what an earlier frame
// wrote there must never hide a later frame's draw that tests them.
TEST_F(RendererWindow, DepthAndStencilOfAnEarlierFrameNeverReachALaterOneThatTestsThem) {
    // Three stages run for both buffers: a frame that writes depth or stencil, several frames that
    // use neither, and a frame that tests. The last one must come out entirely green at the probe.
    open();
    const RenderDepthState tested{true, true, false};
    RenderStencilState mark;
    mark.enabled = true;
    mark.ref = 1;
    mark.passOp = 3;
    RenderStencilState zeroOnly;
    zeroOnly.enabled = true;
    zeroOnly.func = 12;  // equal to 0
    for (const bool stencil : {false, true}) {
        const char* name = stencil ? "stencil" : "depth";
        renderer.clear(0, 0, 0, 1, 7);
        if (stencil) {
            quad(-1, -1, 1, 1, kRed, 0, {}, mark);
        } else {
            // In this frame z runs from 3 to 5, so z 5 is stored at -0.5. In the last frame z runs
            // from 0 to 1, widened to -1 to 2, and the green quad at z 0 lands at about 0.33. A
            // leftover -0.5 would therefore hide it.
            quad(-1, -1, 1, 1, kRed, 5, tested);  // the nearest depth of its frame everywhere
            // A small quad at a second depth. With one depth alone, frameDepthMapping would report
            // that the tests pass anyway, and the case would not exercise real testing.
            quad(-1, -1, -0.9f, -0.9f, kRed, 3, tested);
        }
        // Presented frames are used for the first two stages, as in normal running; the returned
        // pixels are not needed.
        capture(true);
        // Between them, frames with clears of every kind and a draw that tests nothing.
        for (int flags : {7, 3, 9}) {
            renderer.clear(0, 0, 1, 1, flags);
            renderer.clearDepth();
            quad(-1, -1, 1, 1, kBlue, 0);
            capture(true);
        }
        renderer.clear(0, 0, 0, 1, 7);
        if (stencil) {
            quad(-1, -1, 1, 1, kGreen, 0, {}, zeroOnly);
        } else {
            quad(-1, -1, 1, 1, kGreen, 0, tested);  // the farthest of its frame
            // Again a second depth in a far corner, so the depth test of this frame matters; it
            // lies well away from the probe at the centre.
            quad(0.9f, 0.9f, 1, 1, kGreen, 1, tested);
        }
        const CapturedFrame frame = capture();
        expectNear(pixel(frame, 160, 90), 0, 255, 0, name);
    }
}

TEST_F(RendererWindow, ClearFlagsBlendColourAndResetStencilAlone) {
    open();
    // 9: colour blended by its alpha; the depth written before stays.
    renderer.clear(1, 1, 1, 1, 7);
    // Writes depth without testing it, so z 5 is in the buffer whatever was there before.
    quad(-1, -1, 1, 1, kGreen, 5, {false, true, false});
    // Black at alpha 0.5 over green leaves half of 255, about 128, which the gamma then darkens.
    // Blue and red stay 0.
    renderer.clear(0, 0, 0, 0.5f, 9);
    // This quad detects a depth clear: if flags 9 had reset the depth, nothing would be in front
    // of z 3 and the pixel would turn red.
    quad(-1, -1, 1, 1, kRed, 3, {true, true, false});  // behind what was written: hidden
    CapturedFrame frame = capture();
    expectNear(pixel(frame, 160, 90), 0, gammaByte(128), 0, "flags 9 halve the colour and keep depth", 2);

    // 4: the stencil becomes 0, colour and depth untouched.
    renderer.clear(0, 0, 1, 1, 7);
    RenderStencilState mark;
    mark.enabled = true;
    mark.ref = 1;
    mark.passOp = 3;
    mark.colourWrite = false;
    quad(-1, -1, 1, 1, kRed, 0, {}, mark);
    // The white passed here must not appear anywhere, because the colour bit is not set; the blue
    // on the right half checks that.
    renderer.clear(1, 1, 1, 1, 4);
    RenderStencilState test;
    test.enabled = true;
    test.func = 12;
    // Covers the left half alone, pixels 0 to 159. Green there shows that the stencil went from 1
    // back to 0, while the right half still shows what the clear left untouched.
    quad(-1, -1, 0, 1, kGreen, 0, {}, test);
    frame = capture();
    expectNear(pixel(frame, 80, 90), 0, 255, 0, "stencil reset to 0");
    expectNear(pixel(frame, 240, 90), 0, 0, 255, "colour kept");
}

TEST_F(RendererWindow, TheLetterboxBarsAreClearedBlack) {
    open(1280, 720);
    // Fill the whole back buffer first, then draw into a pillar-boxed viewport.
    renderer.clear(1, 1, 1, 1, 7);
    // Drawn without presenting, so the white stays in the back buffer and any bar that is not
    // cleared later would show it.
    renderer.renderFrame(1280, 720, -1, 1, -1, 1, nullptr, false);
    // The fixture's viewport and the renderer's are set to the same numbers by hand; the picture
    // is 1080 wide, with bars of 100 on both sides (100 + 1080 + 100 = 1280).
    viewport = {100, 0, 1080, 720};
    renderer.setViewport(100, 0, 1080, 720, 1280, 720);
    renderer.clear(0, 0, 1, 1, 7);
    const CapturedFrame boxed = capture();
    EXPECT_EQ(boxed.width, 1080);
    expectNear(pixel(boxed, 540, 360), 0, 0, 255, "inside");
    // Read the whole window back, bars included: an empty frame draws nothing.
    renderer.setViewport(0, 0, 1280, 720, 1280, 720);
    CapturedFrame whole;
    renderer.renderFrame(1280, 720, -1, 1, -1, 1, &whole, false);
    // Pixel 50 is in the left bar (0 to 99), 1230 in the right one (1180 to 1279), and 640 in the
    // picture.
    expectNear(pixel(whole, 50, 360), 0, 0, 0, "left bar");
    expectNear(pixel(whole, 1230, 360), 0, 0, 0, "right bar");
    expectNear(pixel(whole, 640, 360), 0, 0, 255, "picture, gamma undone after the capture");
}

TEST_F(RendererWindow, TheGammaIsAppliedOnceOverTwoFrames) {
    open();
    // The bytes an 8-bit target stores for the two components, 128 and 64, which are then sent
    // through the gamma table once.
    const int r = unormByte(0.5f), g = unormByte(0.25f);
    // The game frame without presenting, then the overlay frame presenting and captured.
    renderer.clear(0.5f, 0.25f, 0, 1, 7);
    // Neither presented nor captured, so the pixels have to stay uncorrected; a correction here
    // would be applied a second time by the next frame.
    renderer.renderFrame(320, 180, -1, 1, -1, 1, nullptr, false);
    EXPECT_FALSE(renderer.gammaApplied());
    // No clear is queued before this quad, so it is drawn over the game frame still in the back
    // buffer. It covers the corner from pixel (240, 135) upwards.
    quad(0.5f, 0.5f, 1, 1, kBlue, 0);
    CapturedFrame frame = capture();
    // Pixel (20, 20) lies outside the overlay and comes from the earlier frame. A second pass
    // would give the table value of a table value, which differs.
    expectNear(pixel(frame, 20, 20), gammaByte(r), gammaByte(g), 0, "game frame");
    expectNear(pixel(frame, 300, 170), 0, 0, 255, "overlay");
    // The capture did not present: the back buffer is the frame without gamma again.
    EXPECT_FALSE(renderer.gammaApplied());
    // A capture with an empty list. The same bytes come back only if the first capture undid its
    // correction: otherwise it would be applied twice.
    frame = capture();
    expectNear(pixel(frame, 20, 20), gammaByte(r), gammaByte(g), 0, "read again");
    // Presenting keeps the corrected pixels and says so.
    renderer.clear(0.5f, 0.25f, 0, 1, 7);
    // After presenting there is nothing to undo, so the corrected pixels stay and the flag turns
    // true, in contrast with the two captures above.
    capture(true);
    EXPECT_TRUE(renderer.gammaApplied());
}

TEST_F(RendererWindow, GammaOneRunsNoPassAndNoTable) {
    // With an exponent of 1 the output equals the input, so all comparisons in this test can
    // demand a tolerance of 0.
    Renderer linear(1.0f);
    open();
    // The fixture's renderer is shut down first so that the second one can be initialised on the
    // same window.
    renderer.shutdown();
    ASSERT_TRUE(linear.init(window));
    linear.setViewport(0, 0, 320, 180, 320, 180);
    linear.clear(0.25f, 0.5f, 0.75f, 1, 7);
    CapturedFrame frame;
    linear.renderFrame(320, 180, -1, 1, -1, 1, &frame, true);
    // The stored bytes are 64, 128 and 191, and they must come back unchanged; a pass or a table
    // that rounds differently would show as a difference of one.
    expectNear(pixel(frame, 10, 10), unormByte(0.25f), unormByte(0.5f), unormByte(0.75f), "window", 0);
    EXPECT_FALSE(linear.gammaApplied());
    linear.setOffscreenSize(64, 36);
    linear.clear(0.25f, 0.5f, 0.75f, 1, 7);
    // The window size is still passed, but the frame comes out 64 by 36, so the offscreen path is
    // checked as well as the window path.
    linear.renderFrame(320, 180, -1, 1, -1, 1, &frame, false);
    EXPECT_EQ(frame.width, 64);
    expectNear(pixel(frame, 10, 10), unormByte(0.25f), unormByte(0.5f), unormByte(0.75f), "offscreen", 0);
    // Shut down explicitly, because the fixture looks after its own renderer and not after this
    // local one.
    linear.shutdown();
}

TEST_F(RendererWindow, ASingleSampleWindowTakesTheGammaInPlaceExactlyAsTheCopyDoes) {
    // Without multisampling a presented frame reads its pixels in place; a capture that does not
    // present still copies, to undo afterwards. Both must give every byte value its table entry.
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLEBUFFERS, 0);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, 0);
    // A width of 256 gives one pixel column for each byte value.
    open(256, 144);
    ASSERT_TRUE(renderer.gammaInPlace()) << "the driver lets a fragment read its own pixel";
    struct Case {
        const char* path;
        bool present;
        bool appliedAfter;
    };
    const Case cases[] = {{"in place, presented", true, true}, {"copied, captured only", false, false}};
    for (const Case& c : cases) {
        // The clear also starts the second case from known pixels; the first case has presented,
        // after which the back buffer's contents are undefined.
        renderer.clear(0, 0, 0, 1, 7);
        for (int k = 0; k < 256; ++k) {
            // Strip k is 1 / 128 of the view wide, which is exactly one of 256 columns, so column
            // k holds the colour made from k.
            const float x0 = -1.0f + static_cast<float>(k) / 128.0f;
            // Red rises, green falls and blue jumps, so the three channels carry different values.
            // For k = 100 they are 100, 155 and 700 mod 256 = 188. Since 7 and 256 share no
            // factor, blue also takes each byte value once, and a mix-up of channels or columns
            // cannot go unnoticed.
            const float rgba[4] = {static_cast<float>(k) / 255.0f, static_cast<float>(255 - k) / 255.0f,
                                   static_cast<float>(k * 7 % 256) / 255.0f, 1.0f};
            quad(x0, -1, x0 + 1.0f / 128.0f, 1, rgba, 0);
        }
        const CapturedFrame frame = capture(c.present);
        ASSERT_EQ(frame.width, 256) << c.path;
        for (int k = 0; k < 256; ++k) {
            // Row 72 is the middle of the 144 rows; the strips run the full height, so any row
            // would do.
            const std::uint8_t* got = pixel(frame, k, 72);
            ASSERT_EQ(got[0], gammaByte(k)) << c.path << ", byte " << k;
            ASSERT_EQ(got[1], gammaByte(255 - k)) << c.path << ", byte " << k;
            ASSERT_EQ(got[2], gammaByte(k * 7 % 256)) << c.path << ", byte " << k;
        }
        // Both paths give the same captured bytes but leave different states: a presented frame
        // keeps its correction and a plain capture undoes it.
        EXPECT_EQ(renderer.gammaApplied(), c.appliedAfter) << c.path;
    }
}

TEST_F(RendererWindow, AMultisampledWindowPresentsTheSameEdgesItCaptures) {
    // A fragment of a multisampled target sees one sample, not the resolved pixel, so the gamma of
    // a presented frame there must still go through the copy: its slanted edges read back as a
    // capture without presenting reads them.
    open();
    // Queues the same triangle each time it is called. No edge is parallel to an axis, so pixels
    // along them are partly covered and resolve to mixed colours, where correcting samples before
    // the resolve would give other bytes than correcting the result.
    auto slanted = [&] {
        renderer.clear(0.1f, 0.2f, 0.9f, 1, 7);
        const RenderVertex vertices[3] = {{-0.9f, -0.8f, 0.9f, 0.3f, 0.05f, 1, 0, 0, 0},
                                          {0.85f, -0.3f, 0.9f, 0.3f, 0.05f, 1, 0, 0, 0},
                                          {-0.2f, 0.93f, 0.9f, 0.3f, 0.05f, 1, 0, 0, 0}};
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        renderer.submitDraw(0, vertices, 3, -1, 1, -1, 1, 0, 0, {}, identity, {}, {}, {});
    };
    slanted();
    const CapturedFrame captured = capture(false);
    // Queued anew because rendering the first frame emptied the command list.
    slanted();
    const CapturedFrame presented = capture(true);
    // The sizes must agree before the loop, which indexes both buffers with one counter.
    ASSERT_EQ(captured.rgba.size(), presented.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < captured.rgba.size(); ++i) differing += captured.rgba[i] != presented.rgba[i];
    EXPECT_EQ(differing, 0u);
}

TEST_F(RendererWindow, OffscreenFramesRenderAtTheirSizeAndCaptureThroughTheTable) {
    open();
    renderer.setOffscreenSize(160, 90);
    renderer.clear(0.25f, 0.5f, 0.75f, 1, 7);
    quad(0, 0, 1, 1, kRed, 0);
    CapturedFrame frame;
    // The window's 320 by 180 is passed, yet the frame has to come out at the offscreen size of
    // 160 by 90.
    renderer.renderFrame(320, 180, -1, 1, -1, 1, &frame, true);
    ASSERT_EQ(frame.width, 160);
    ASSERT_EQ(frame.height, 90);
    // The target must be multisampled or single-sampled with a real count, and may settle for
    // fewer samples than requested but not more.
    EXPECT_GT(renderer.offscreenSamples(), 0);
    EXPECT_LE(renderer.offscreenSamples(), renderer.requestedSamples());
    // The table is exact: no pow of the driver is involved.
    expectNear(pixel(frame, 10, 10), gammaByte(unormByte(0.25f)), gammaByte(unormByte(0.5f)),
               gammaByte(unormByte(0.75f)), "clear", 0);
    // The quad fills the quarter from pixel (80, 45) upwards, so (150, 80) is inside it and (10,
    // 10) shows the clear.
    expectNear(pixel(frame, 150, 80), 255, 0, 0, "quad", 0);
    // The correction was made in the captured bytes and not in the window's back buffer, so the
    // flag stays false even though presenting was asked for.
    EXPECT_FALSE(renderer.gammaApplied());
    // A capture takes the offscreen size.
    renderer.clear(0, 0, 0, 1, 7);
    CapturedFrame thumbnail;
    ASSERT_TRUE(renderer.captureFrame(thumbnail));
    EXPECT_EQ(thumbnail.width, 160);
}

TEST_F(RendererWindow, AnOffscreenTargetThatCannotBeBuiltFallsBackToTheWindow) {
    open();
    // A size far beyond what GL implementations allow for a target, so that creating it fails.
    renderer.setOffscreenSize(100000, 100000);
    renderer.clear(0, 1, 0, 1, 7);
    // The gtest capture has to be ended by GetCapturedStderr; it starts right before the frame, so
    // the text holds what that frame reported.
    testing::internal::CaptureStderr();
    const CapturedFrame frame = capture();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("offscreen 100000x100000 target unavailable; rendering at the window size"),
              std::string::npos)
        << said;
    // The failed request is dropped: the size reads 0, which means the window, so later frames do
    // not ask for the same target again.
    EXPECT_EQ(renderer.requestedOffscreenWidth(), 0);
    ASSERT_EQ(frame.width, 320);
    expectNear(pixel(frame, 10, 10), 0, 255, 0, "window frame");
}

TEST_F(RendererWindow, TheTextureTableHandsOutHandlesInOrderAndRefusesWhatGlCannotHold) {
    open();
    const std::uint8_t white[4] = {255, 255, 255, 255};
    // An empty size is refused. Refused calls return 0 and use up no slot, which is why the
    // successful ones below still count 1, 2, 3.
    EXPECT_EQ(renderer.createTexture(white, 0, 1), 0);
    EXPECT_EQ(renderer.createTexture(white, 1, 1), 1);
    EXPECT_EQ(renderer.createTexture(nullptr, 4, 4), 2);  // zeros
    // A width of 1048576 exceeds the texture limit of the driver, so this is refused by size and
    // not because of the null pixels, which the previous call accepted.
    EXPECT_EQ(renderer.createTexture(nullptr, 1 << 20, 1), 0);
    // Unlike a colour texture, an index map without bytes is refused.
    EXPECT_EQ(renderer.createIndexTexture(nullptr, 1, 1), 0);
    EXPECT_EQ(renderer.createIndexTexture(white, 1, 1), 3);
    // Slot 0 and the three textures that were made; two ordinary ones and one index map share the
    // same numbering.
    EXPECT_EQ(renderer.textureTableLength(), 4);

    renderer.clear(0, 0, 0, 1, 7);
    // The last argument is the texture handle. Texture 2 was made from zeros, so the blue vertex
    // colour must leave no trace on the left half.
    quad(-1, -1, 0, 1, kBlue, 0, {}, {}, 2);  // all-zero texture: every fragment discarded
    quad(0, -1, 1, 1, kBlue, 0, {}, {}, 99);  // out of range: untextured
    CapturedFrame frame = capture();
    expectNear(pixel(frame, 80, 90), 0, 0, 0, "transparent texture");
    expectNear(pixel(frame, 240, 90), 0, 0, 255, "untextured");

    // A texture replaced in place, at a new size, under the same handle.
    const std::uint8_t halfRed[8] = {255, 0, 0, 128, 255, 0, 0, 128};
    // The texture grows from zeros at 4 by 4 to red at 2 by 1; the draw below uses the unchanged
    // handle 2 and must see the new pixels.
    renderer.updateTexture(2, halfRed, 2, 1);
    // Handle 4 equals the table's length, so it is the first one beyond the end.
    renderer.updateTexture(4, halfRed, 2, 1);  // beyond the table: nothing
    renderer.clear(0, 0, 0, 1, 7);
    const float white4[4] = {1, 1, 1, 1};
    quad(-1, -1, 1, 1, white4, 0, {}, {}, 2);
    frame = capture();
    // Red 255 at alpha 128 is premultiplied to 128, and black adds nothing beneath it, so the
    // expected byte is the gamma of 128.
    expectNear(pixel(frame, 160, 90), gammaByte(128), 0, 0, "premultiplied red over black", 2);
}

}  // namespace

namespace {

// A fixture of its own for the draw programs; it adds nothing to the base, but groups these tests
// under a separate name.
class RendererPrograms : public gltest::GlWindowTest {};

// A quad's 2D matrix: turned, scaled and moved at random, the random numbers drawn in that order.
template <typename Random>
std::array<float, 6> scatteredMatrix(Random& random) {
    // The order of the random calls is fixed: the angle is initialised before the scale, and the
    // elements of a braced list are evaluated from left to right. Tests that compare two
    // renderings of one seed depend on it.
    const float angle = random() * 6.2831853f, scale = 0.05f + 0.3f * random();
    // The scale lies between 0.05 and 0.35 and the shift between -0.8 and 0.8 on both axes. The
    // factor 0.7 on one entry keeps the matrix from being a plain rotation.
    return {scale * std::cos(angle),        -scale * std::sin(angle), scale * std::sin(angle),
            scale * 0.7f * std::cos(angle), random() * 1.6f - 0.8f,   random() * 1.6f - 0.8f};
}

// A selection that tints the vertex colour by `amount` towards `colour`.
RenderSelection tintTowards(std::array<float, 4> colour, float amount) {
    RenderSelection tint;
    tint.enabled = true;
    tint.colour = colour;
    tint.amount = amount;
    return tint;
}

TEST_F(RendererPrograms, TheIndexedPaletteDrawsTheNibbleOfEachColumnAndNeverIndexZero) {
    open();
    // Eight index columns: 0x5A everywhere but the last, which holds 0 (transparent both ways).
    std::uint8_t index[8 * 4] = {};
    // The index pair sits in the fourth byte of a texel, with one colour index in each nibble:
    // 0x5A holds 5 and 10. The other three bytes stay zero.
    for (int x = 0; x < 7; ++x) index[x * 4 + 3] = 0x5A;
    // Sixteen entries of four bytes, one for each value of a nibble. Entries that are not filled
    // in stay transparent black.
    std::uint8_t palette[16 * 4] = {};
    palette[5 * 4 + 0] = 255, palette[5 * 4 + 3] = 255;    // 5: red
    palette[10 * 4 + 1] = 255, palette[10 * 4 + 3] = 255;  // 10: green
    const int indexHandle = renderer.createIndexTexture(index, 8, 1);
    // A palette is made through the index-texture call too, as a map of 16 by 1.
    const int paletteHandle = renderer.createIndexTexture(palette, 16, 1);
    ASSERT_GT(indexHandle, 0);
    ASSERT_GT(paletteHandle, 0);

    renderer.clear(0, 0, 1, 1, 7);
    const float white[4] = {1, 1, 1, 1};
    const auto at = [&](float x, float y, float u, float v) {
        return RenderVertex{x, y, white[0], white[1], white[2], white[3], u, v, 0};
    };
    const RenderVertex quad[6] = {at(-1, -1, 0, 0), at(1, -1, 1, 0), at(1, 1, 1, 1),
                                  at(-1, -1, 0, 0), at(1, 1, 1, 1),  at(-1, 1, 0, 1)};
    RenderProgramState program;
    program.programKind = kProgramIndexedPalette;
    program.paletteTexture = paletteHandle;
    // With eight columns over 320 pixels a column is 40 pixels wide. Its parity picks the nibble:
    // even columns take the low one, odd columns the high one.
    program.indexWidth = 8;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    renderer.submitDraw(indexHandle, quad, 6, -1, 1, -1, 1, 0, 0, {}, identity, {}, program, {});
    const CapturedFrame frame = capture();
    // The probes sit in the middle of columns 0, 1, 2 and 7. Green, red, green shows the nibbles
    // alternating, and the blue of the clear shows that index 0 left the pixel alone.
    expectNear(pixel(frame, 20, 90), 0, 255, 0, "x 0: the low nibble, 10", 0);
    expectNear(pixel(frame, 60, 90), 255, 0, 0, "x 1: the high nibble, 5", 0);
    expectNear(pixel(frame, 100, 90), 0, 255, 0, "x 2: 10", 0);
    expectNear(pixel(frame, 300, 90), 0, 0, 255, "index 0 is not drawn", 0);
}

TEST_F(RendererPrograms, TheTintMixesTheVertexColourTowardsTheSelection) {
    open();
    renderer.clear(0, 0, 0, 1, 7);
    RenderSelection selection;
    selection.enabled = true;
    selection.colour = {0, 0, 1, 1};  // all the way to blue
    // An amount of 1 replaces the red of the vertices completely, so the check can require pure
    // blue with no tolerance.
    selection.amount = 1;
    // One triangle reaching to 3 on both axes covers the whole view, which runs from -1 to 1.
    const RenderVertex triangle[3] = {
        {-1, -1, 1, 0, 0, 1, 0, 0, 0}, {3, -1, 1, 0, 0, 1, 0, 0, 0}, {-1, 3, 1, 0, 0, 1, 0, 0, 0}};
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    renderer.submitDraw(0, triangle, 3, -1, 1, -1, 1, 0, 0, selection, identity, {}, {}, {});
    const CapturedFrame frame = capture();
    expectNear(pixel(frame, 160, 90), 0, 0, 255, "tinted", 0);
}

}  // namespace

namespace {

// Each kind of draw runs through a program of its own and the renderer sets GL state only where it
// changes: a run of mixed draws, cut by a blended clear that refills the vertex buffer, must still
// draw every strip with its own vertices, texture, tint and blending.
TEST_F(RendererPrograms, MixedDrawKindsKeepTheirOwnStateAcrossARunAndABlendedClear) {
    open();
    std::uint8_t index[2 * 4] = {};
    // Both nibbles are the same, so the colour does not depend on which column a pixel falls into.
    index[3] = index[7] = 0xAA;  // 10 in both nibbles
    std::uint8_t palette[16 * 4] = {};
    palette[10 * 4 + 1] = 255, palette[10 * 4 + 3] = 255;  // 10: green
    const std::uint8_t halfRed[4] = {255, 0, 0, 128};
    // The two field textures differ in the red byte alone, so it must be the red channel that
    // decides between inside and outside.
    const std::uint8_t fullField[4] = {255, 0, 0, 255};
    const std::uint8_t emptyField[4] = {0, 0, 0, 255};
    const int indexHandle = renderer.createIndexTexture(index, 2, 1);
    const int paletteHandle = renderer.createIndexTexture(palette, 16, 1);
    const int halfRedHandle = renderer.createTexture(halfRed, 1, 1);
    const int fullFieldHandle = renderer.createTexture(fullField, 1, 1);
    const int emptyFieldHandle = renderer.createTexture(emptyField, 1, 1);
    ASSERT_GT(emptyFieldHandle, 0);

    const float identity[6] = {1, 0, 0, 1, 0, 0};
    // Strip number c covers x from -1 + 0.25 * c, which is 40 of the 320 pixels. The low end of
    // the distance range is always 0.2; a high end of 0 draws the texture plainly, and 0.6 draws
    // it as a distance field.
    const auto strip = [&](int column, const float rgba[4], int texture, const RenderProgramState& program,
                           const RenderSelection& selection, float distanceHigh) {
        const float x0 = -1.0f + 0.25f * static_cast<float>(column), x1 = x0 + 0.25f;
        const auto at = [&](float x, float y, float u, float v) {
            return RenderVertex{x, y, rgba[0], rgba[1], rgba[2], rgba[3], u, v, 0};
        };
        const RenderVertex vertices[6] = {at(x0, -1, 0, 0), at(x1, -1, 1, 0), at(x1, 1, 1, 1),
                                          at(x0, -1, 0, 0), at(x1, 1, 1, 1),  at(x0, 1, 0, 1)};
        renderer.submitDraw(texture, vertices, 6, -1, 1, -1, 1, 0.2f, distanceHigh, selection, identity, {},
                            program, {});
    };
    RenderProgramState indexed;
    indexed.programKind = kProgramIndexedPalette;
    indexed.paletteTexture = paletteHandle;
    indexed.indexWidth = 2;
    RenderSelection greenTint, redTint;
    greenTint.enabled = redTint.enabled = true;
    greenTint.colour = {0, 1, 0, 1};
    redTint.colour = {1, 0, 0, 1};
    const float halfRedColour[4] = {1, 0, 0, 0.5f}, green[4] = {0, 1, 0, 1}, white[4] = {1, 1, 1, 1};

    renderer.clear(0, 0, 1, 1, 7);
    // The order of the strips matters: neighbours switch program, texture, tint or blending, so a
    // state left over from the previous draw would show in the next strip.
    strip(0, white, indexHandle, indexed, {}, 0);
    strip(1, halfRedColour, 0, {}, {}, 0);
    // White at alpha 0 blends to what was there. Its purpose is to interrupt the run, so the
    // strips after it check that their vertices and state are set up again.
    renderer.clear(1, 1, 1, 0, static_cast<int>(kClearColourBit | kClearBlendBit));  // changes no pixel
    strip(2, white, halfRedHandle, {}, {}, 0);
    strip(3, green, 0, {}, {}, 0);
    strip(4, white, fullFieldHandle, {}, {}, 0.6f);
    strip(5, white, emptyFieldHandle, {}, {}, 0.6f);
    strip(6, white, halfRedHandle, {}, greenTint, 0);
    strip(7, white, indexHandle, indexed, redTint, 0);
    const CapturedFrame frame = capture();

    struct Case {
        int column;
        int r, g, b;
        const char* what;
    };
    // Red at alpha 128 over blue 255 gives about 128 of red and 255 - 128 = 127 of blue, before
    // the gamma.
    const int half = gammaByte(128), halfBlue = gammaByte(127);
    const Case cases[] = {
        {0, 0, 255, 0, "indexed palette, straight alpha"},
        {1, half, 0, halfBlue, "untextured half red, premultiplied after a straight-alpha draw"},
        {2, half, 0, halfBlue, "RGBA texture after the blended clear"},
        {3, 0, 255, 0, "untextured after a textured draw"},
        {4, 255, 255, 255, "distance field inside"},
        {5, 0, 0, 255, "distance field outside: discarded"},
        {6, 0, half, halfBlue, "tinted texture through the general stage"},
        {7, 255, 0, 0, "tinted indexed palette"},
    };
    // The probe is the centre of the strip: column 0 is read at pixel 20 and column 7 at pixel
    // 300.
    for (const Case& c : cases) expectNear(pixel(frame, 20 + 40 * c.column, 90), c.r, c.g, c.b, c.what, 2);
}

}  // namespace

namespace {

// Consecutive draws that set the same state but for their matrix share one GL call, the matrix
// read per vertex: the frame must hold the bytes it holds with one call per command, for every kind
// that batches, over overlapping blended quads and through the breaks between batches.
TEST_F(RendererPrograms, BatchedDrawsWriteTheBytesOfOneCallEach) {
    open();
    std::uint8_t index[4 * 4] = {};
    // Four texels with two indices each make eight columns, which use the entries 1, 2 and 10 as
    // well as the transparent 0.
    index[3] = 0x21, index[7] = 0x0A, index[11] = 0xA2, index[15] = 0x12;
    std::uint8_t palette[16 * 4] = {};
    // Entry 1 is opaque, while 2 and 10 have alpha 140 and 90, so overlapping quads blend and a
    // wrong drawing order would change the bytes.
    palette[1 * 4 + 0] = 200, palette[1 * 4 + 3] = 255;
    palette[2 * 4 + 1] = 180, palette[2 * 4 + 3] = 140;
    palette[10 * 4 + 2] = 255, palette[10 * 4 + 3] = 90;
    const std::uint8_t texels[4 * 4] = {255, 40, 0, 200, 10, 255, 90, 128, 30, 60, 255, 255, 250, 250, 0, 60};
    const int indexHandle = renderer.createIndexTexture(index, 4, 1);
    const int paletteHandle = renderer.createIndexTexture(palette, 16, 1);
    const int rgbaHandle = renderer.createTexture(texels, 2, 2);
    ASSERT_GT(rgbaHandle, 0);

    RenderProgramState indexed;
    indexed.programKind = kProgramIndexedPalette;
    indexed.paletteTexture = paletteHandle;
    indexed.indexWidth = 8;
    const RenderSelection tint = tintTowards({0.2f, 0.9f, 0.4f, 0.6f}, 0.7f);
    RenderDepthState depth;
    depth.test = depth.write = true;
    struct Kind {
        int texture;
        RenderProgramState program;
        RenderSelection selection;
        float distanceHigh;
    };
    // Six kinds: untextured, textured, distance field, tinted texture, indexed palette and tinted
    // indexed palette.
    const Kind kinds[] = {{0, {}, {}, 0},
                          {rgbaHandle, {}, {}, 0},
                          {rgbaHandle, {}, {}, 0.7f},
                          {rgbaHandle, {}, tint, 0},
                          {indexHandle, indexed, {}, 0},
                          {indexHandle, indexed, tint, 0}};
    std::uint32_t seed = 12345;
    const auto random = [&] {
        // A small generator whose unsigned arithmetic wraps, so it gives the same sequence on each
        // platform. The top 24 bits divided by 2^24 fit a float exactly and lie in 0 up to, but
        // not including, 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    const auto scene = [&] {
        renderer.clear(0.1f, 0.12f, 0.2f, 1, 7);
        // Starting again from the same seed makes both calls queue identical draws, so any
        // difference in the pixels comes from batching.
        seed = 12345;
        for (const Kind& kind : kinds) {
            for (int k = 0; k < 40; ++k) {
                const float rgba[4] = {random(), random(), random(), 0.3f + 0.7f * random()};
                const auto at = [&](float x, float y, float u, float v) {
                    return RenderVertex{
                        x, y, rgba[0], rgba[1], rgba[2], rgba[3], u, v, random() * 4.0f - 2.0f};
                };
                const RenderVertex vertices[6] = {at(-1, -1, 0, 0), at(1, -1, 1, 0), at(1, 1, 1, 1),
                                                  at(-1, -1, 0, 0), at(1, 1, 1, 1),  at(-1, 1, 0, 1)};
                const std::array<float, 6> matrix = scatteredMatrix(random);
                // The depth state changes after every ten draws. The forty draws of a kind thus
                // form four runs: 0 to 9, 10 to 19, 20 to 29 and 30 to 39.
                renderer.submitDraw(kind.texture, vertices, 6, -1.1f, 1.0f, -0.9f, 1.05f, 0.2f,
                                    kind.distanceHigh, kind.selection, matrix.data(),
                                    k % 20 < 10 ? RenderDepthState{} : depth, kind.program, {});
            }
        }
    };
    scene();
    // Read before the capture, which empties the list.
    const size_t commands = renderer.commands().size();
    const CapturedFrame batched = capture();
    // Has to be read before the next frame, which replaces the number.
    const int batchedCalls = renderer.lastFrameDrawCalls();
    renderer.setDrawBatching(false);
    scene();
    const CapturedFrame single = capture();
    // One clear and 240 draws. The random matrices differ, so submitDraw merges none of them, and
    // what joins them into fewer calls is the batching at render time.
    ASSERT_EQ(commands, 1u + 6u * 40u) << "every draw is a command of its own";
    // With batching off there are 240 calls for 240 draws; the opening clear is not counted as a
    // draw call.
    EXPECT_EQ(renderer.lastFrameDrawCalls(), 6 * 40);
    EXPECT_EQ(batchedCalls, 6 * 4) << "a batch per kind and depth state";
    ASSERT_EQ(batched.rgba.size(), single.rgba.size());
    size_t differing = 0, drawn = 0;
    for (size_t i = 0; i < single.rgba.size(); ++i) differing += batched.rgba[i] != single.rgba[i];
    const int background = gltest::gammaByte(gltest::unormByte(0.1f));
    // Looks at the red byte of each pixel and counts those more than 2 away from the background.
    // As there are four bytes to a pixel, the limit of an eighth of the bytes below means half of
    // the pixels; it keeps two nearly empty frames from passing as equal.
    for (size_t i = 0; i < single.rgba.size(); i += 4) drawn += std::abs(single.rgba[i] - background) > 2;
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(drawn, single.rgba.size() / 8) << "the quads cover much of the frame";
}

}  // namespace

namespace {

// Index maps of one size made as layers of one set are drawn, whatever their layer, exactly as the
// same maps made each as a set of its own: through the indexed-palette programs, tinted or not, in
// one call for the run or one call each, and through the palette blend.
TEST_F(RendererPrograms, AMapDrawnFromItsLayerOfASetWritesWhatItsOwnSetWrites) {
    open();
    // Five maps of 3 by 2 texels; with two indices to a texel a map is 6 columns wide, hence the
    // width 2 * kW below.
    constexpr int kMaps = 5, kW = 3, kH = 2;
    std::uint32_t seed = 777;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<std::vector<std::uint8_t>> maps(kMaps, std::vector<std::uint8_t>(kW * kH * 4, 0));
    for (auto& map : maps)
        for (int i = 0; i < kW * kH; ++i)
            map[static_cast<size_t>(i * 4 + 3)] = static_cast<std::uint8_t>(next());
    std::uint8_t palette[16 * 4] = {};
    // Filling starts at byte 4, so entry 0 of the palette stays transparent.
    for (int i = 4; i < 64; ++i) palette[i] = static_cast<std::uint8_t>(next());
    std::uint8_t front[16 * 4] = {};
    for (int i = 4; i < 64; ++i) front[i] = static_cast<std::uint8_t>(next());
    const int paletteHandle = renderer.createIndexTexture(palette, 16, 1);
    const int frontPalette = renderer.createIndexTexture(front, 16, 1);
    // The set is created first with its size and number of layers, and each layer is then filled
    // by a call of its own that returns its own handle.
    const int set = renderer.createIndexTextureSet(kW, kH, kMaps);
    ASSERT_GT(set, 0);
    std::vector<int> layered, own;
    for (int k = 0; k < kMaps; ++k)
        layered.push_back(renderer.createIndexTextureLayer(set, k, maps[k].data()));
    for (int k = 0; k < kMaps; ++k) own.push_back(renderer.createIndexTexture(maps[k].data(), kW, kH));
    for (int k = 0; k < kMaps; ++k) {
        ASSERT_GT(layered[k], 0);
        // All layers report the same GL texture and differ in the layer number. That is what lets
        // draws of different maps go into one call.
        EXPECT_EQ(renderer.textureName(layered[k]), renderer.textureName(layered[0])) << "one set";
        EXPECT_EQ(renderer.textureLayer(layered[k]), k);
        EXPECT_EQ(renderer.textureLayer(own[k]), 0);
    }
    // Layers count from 0, so 5 is the first invalid one in a set of five, and it is refused with
    // handle 0.
    EXPECT_EQ(renderer.createIndexTextureLayer(set, kMaps, maps[0].data()), 0) << "past the set";
    EXPECT_EQ(renderer.colourTextureName(layered[0]), 0u) << "no copy before a draw outside the programs";

    const RenderSelection tint = tintTowards({0.2f, 0.9f, 0.4f, 0.6f}, 0.7f);
    const auto scene = [&](const std::vector<int>& handles) {
        renderer.clear(0.1f, 0.12f, 0.2f, 1, 7);
        // The maps above used up the same generator, so it is reset here to give the three scenes
        // the same draws.
        seed = 4242;
        for (int k = 0; k < 60; ++k) {
            const int map = static_cast<int>(next() % kMaps);
            RenderProgramState program;
            // Draws 0 to 24 are plain indexed, 25 to 49 are tinted and 50 to 59 are palette
            // blends.
            program.programKind = k >= 50 ? kProgramPaletteBlend : kProgramIndexedPalette;
            if (k >= 50) {
                // The blend takes a second map and two palettes. The second map is the next one
                // round, with 4 wrapping to 0, so it differs from the first.
                program.extraTextures = {handles[static_cast<size_t>((map + 1) % kMaps)], paletteHandle,
                                         frontPalette};
                program.backWidth = 2 * kW;
                program.frontScale = {1.0f, 1.0f};
            } else {
                program.paletteTexture = paletteHandle;
                program.indexWidth = 2 * kW;
            }
            const auto random = [&] { return static_cast<float>(next()) / static_cast<float>(1u << 24); };
            const auto at = [&](float x, float y, float u, float v) {
                return RenderVertex{x, y, 1, 1, 1, 1, u, v, 0};
            };
            const RenderVertex vertices[6] = {at(-1, -1, 0, 1), at(1, -1, 1, 1), at(1, 1, 1, 0),
                                              at(-1, -1, 0, 1), at(1, 1, 1, 0),  at(-1, 1, 0, 0)};
            const std::array<float, 6> matrix = scatteredMatrix(random);
            renderer.submitDraw(handles[static_cast<size_t>(map)], vertices, 6, -1.1f, 1.0f, -0.9f, 1.05f, 0,
                                0, k >= 25 && k < 50 ? tint : RenderSelection{}, matrix.data(), {}, program,
                                {});
        }
    };
    // The maps with sets of their own give the reference frame, against which both layered frames
    // are compared.
    scene(own);
    const CapturedFrame ownSets = capture();
    const int ownCalls = renderer.lastFrameDrawCalls();
    scene(layered);
    const CapturedFrame batched = capture();
    const int batchedCalls = renderer.lastFrameDrawCalls();
    renderer.setDrawBatching(false);
    scene(layered);
    const CapturedFrame single = capture();
    EXPECT_EQ(renderer.lastFrameDrawCalls(), 60);
    // The plain draws go in one call and the tinted ones in a second, whatever map they use; the
    // ten blends are not joined, so the total is 12.
    EXPECT_EQ(batchedCalls, 2 + 10) << "a call for each run of one tint; the blends one each";
    EXPECT_GT(ownCalls, batchedCalls) << "maps of their own sets break the runs";
    ASSERT_EQ(ownSets.rgba.size(), batched.rgba.size());
    ASSERT_EQ(ownSets.rgba.size(), single.rgba.size());
    size_t batchedDiffer = 0, singleDiffer = 0, drawn = 0;
    for (size_t i = 0; i < ownSets.rgba.size(); ++i) {
        batchedDiffer += batched.rgba[i] != ownSets.rgba[i];
        singleDiffer += single.rgba[i] != ownSets.rgba[i];
    }
    const int background = gltest::gammaByte(gltest::unormByte(0.1f));
    for (size_t i = 0; i < ownSets.rgba.size(); i += 4) drawn += std::abs(ownSets.rgba[i] - background) > 2;
    EXPECT_EQ(batchedDiffer, 0u);
    EXPECT_EQ(singleDiffer, 0u);
    // A sixteenth of the bytes is a quarter of the pixels.
    EXPECT_GT(drawn, ownSets.rgba.size() / 16) << "the maps cover much of the frame";

    // The set's texture lives while one of its handles does.
    const unsigned name = renderer.textureName(layered[0]);
    // Deletes all handles but the last, whose layer still needs the shared texture.
    for (int k = 0; k + 1 < kMaps; ++k) renderer.deleteTexture(layered[static_cast<size_t>(k)]);
    // A deleted handle reports name 0 even while the texture behind it lives on for another layer.
    EXPECT_EQ(renderer.textureName(layered[0]), 0u);
    EXPECT_EQ(renderer.textureName(layered[kMaps - 1]), name);
    EXPECT_TRUE(glIsTexture(name));
    renderer.deleteTexture(layered[kMaps - 1]);
    // With the last handle gone the GL texture itself must be deleted; a missed count would leak
    // it, and one too many would have failed the check above.
    EXPECT_FALSE(glIsTexture(name));
}

}  // namespace

namespace {

// Any other draw of an index map samples its bytes as a texture made of them would: a layer of a
// set, a set of one and an RGBA texture of the same bytes write the same frame, plain, tinted and
// distance-ranged; the copy a layer is drawn from goes with its handle.
TEST_F(RendererPrograms, AMapDrawnOutsideThePaletteProgramsShowsItsBytes) {
    open();
    // Opaque texels: premultiplying leaves them as they are, and one texel filters to itself.
    const std::uint8_t texels[3][4] = {{200, 40, 90, 255}, {10, 220, 60, 255}, {70, 80, 250, 255}};
    const int set = renderer.createIndexTextureSet(1, 1, 3);
    ASSERT_GT(set, 0);
    std::vector<int> layered, own, colour;
    // The same texel is registered in three ways, and the three vectors are ordered alike, so one
    // index selects the same colour in each.
    for (int k = 0; k < 3; ++k) {
        layered.push_back(renderer.createIndexTextureLayer(set, k, texels[k]));
        own.push_back(renderer.createIndexTexture(texels[k], 1, 1));
        colour.push_back(renderer.createTexture(texels[k], 1, 1));
        ASSERT_GT(layered.back(), 0);
        ASSERT_GT(own.back(), 0);
        ASSERT_GT(colour.back(), 0);
    }
    const RenderSelection tint = tintTowards({0.3f, 0.8f, 0.2f, 0.5f}, 0.6f);
    const auto scene = [&](const std::vector<int>& handles) {
        renderer.clear(0.1f, 0.12f, 0.2f, 1, 7);
        // The quads form a grid of three by three: k % 3 picks the texture and the column, k / 3
        // the row and its mode, plain, tinted or distance-ranged.
        for (int k = 0; k < 9; ++k) {
            // A step of 0.6 with quads 0.5 wide leaves gaps of 0.1, so the quads do not overlap.
            const float x = -0.9f + 0.6f * static_cast<float>(k % 3),
                        y = -0.9f + 0.6f * static_cast<float>(k / 3);
            const auto at = [&](float dx, float dy, float u, float v) {
                return RenderVertex{x + dx, y + dy, 0.9f, 0.7f, 1, 1, u, v, 0};
            };
            const RenderVertex vertices[6] = {at(0, 0, 0, 1), at(0.5f, 0, 1, 1),    at(0.5f, 0.5f, 1, 0),
                                              at(0, 0, 0, 1), at(0.5f, 0.5f, 1, 0), at(0, 0.5f, 0, 0)};
            const float matrix[6] = {1, 0, 0, 1, 0, 0};
            const float low = k / 3 == 2 ? 0.2f : 0.0f, high = k / 3 == 2 ? 0.8f : 0.0f;
            renderer.submitDraw(handles[static_cast<size_t>(k % 3)], vertices, 6, -1, 1, -1, 1, low, high,
                                k / 3 == 1 ? tint : RenderSelection{}, matrix, {}, {}, {});
        }
    };
    scene(colour);
    const CapturedFrame expected = capture();
    // Handle 0 draws without a texture. If that frame equalled the reference, the comparisons
    // below would pass even with the maps ignored.
    scene({0, 0, 0});
    const CapturedFrame untextured = capture();
    EXPECT_NE(untextured.rgba, expected.rgba) << "the texels show";
    for (const auto& [handles, what] :
         {std::pair{layered, "layers of a set"}, std::pair{own, "sets of one"}}) {
        scene(handles);
        EXPECT_EQ(capture().rgba, expected.rgba) << what;
    }
    for (int k = 0; k < 3; ++k) {
        // These draws ran outside the palette programs, so by now each layer has a plain 2D copy,
        // with a name different from that of the shared set.
        const unsigned copy = renderer.colourTextureName(layered[static_cast<size_t>(k)]);
        EXPECT_NE(copy, 0u);
        EXPECT_NE(copy, renderer.textureName(layered[static_cast<size_t>(k)])) << "a 2D copy";
    }
    // The name is fetched before the deletion, because the handle reports 0 afterwards.
    const unsigned copy = renderer.colourTextureName(layered[1]);
    renderer.deleteTexture(layered[1]);
    EXPECT_FALSE(glIsTexture(copy));
    EXPECT_EQ(renderer.colourTextureName(layered[1]), 0u);
    EXPECT_NE(renderer.colourTextureName(layered[2]), 0u) << "the other layers keep theirs";
}

}  // namespace

namespace {

// The in-place gamma pass reads only the cells a frame's draws reached and writes the rest as the
// corrected clear colour: every presented byte must be what reading every pixel gives, with
// scattered draws, letterbox bars, a blended clear, a second colour and nothing drawn at all.
TEST_F(RendererWindow, TheGammaOfUnreachedCellsIsTheGammaOfTheClear) {
    // The in-place pass needs a window without multisampling, and SDL takes these settings when it
    // creates the window.
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLEBUFFERS, 0);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, 0);
    open(300, 200);
    ASSERT_TRUE(renderer.gammaInPlace());
    struct Case {
        const char* what;
        float clear[4];
        int quads;
        bool blendedClear;
        bool letterbox;
    };
    const Case cases[] = {
        {"scattered quads", {0.04f, 0.045f, 0.07f, 1}, 12, false, false},
        {"nothing drawn", {0.04f, 0.045f, 0.07f, 1}, 0, false, false},
        {"another clear colour", {0.73f, 0.2f, 0.5f, 1}, 5, false, false},
        {"a blended clear over the quads", {0.3f, 0.3f, 0.3f, 1}, 6, true, false},
        {"letterbox bars", {0.5f, 0.6f, 0.1f, 1}, 7, false, true},
    };
    for (const Case& c : cases) {
        const std::pair<int, int> size = fitViewport(c.letterbox);
        const int width = size.first, height = size.second;
        CapturedFrame frames[2];
        for (int way = 0; way < 2; ++way) {
            // Way 0 corrects by the cells that were reached, way 1 reads all pixels and serves as
            // the reference.
            renderer.setGammaCoverage(way == 0);
            renderer.clear(c.clear[0], c.clear[1], c.clear[2], c.clear[3], 7);
            for (int k = 0; k < c.quads; ++k) {
                // Moves right by 0.15 a quad and cycles through five heights, so up to twelve
                // small quads touch scattered cells and leave most of the frame untouched.
                const float x = -0.9f + 0.15f * static_cast<float>(k),
                            y = -0.8f + 0.13f * static_cast<float>(k % 5);
                const float rgba[4] = {0.1f * static_cast<float>(k % 10), 0.9f, 0.3f, 0.6f};
                quad(x, y, x + 0.07f, y + 0.11f, rgba, 0);
            }
            if (c.blendedClear)
                renderer.clear(0.9f, 0.1f, 0.1f, 0.5f, static_cast<int>(kClearColourBit | kClearBlendBit));
            // Presented as well as captured, because a capture that does not present takes the
            // copying path instead.
            renderer.renderFrame(width, height, -1, 1, -1, 1, &frames[way], true);
            // A blended clear changes pixels everywhere, so no cell keeps the plain clear colour
            // and the pass has to cover the whole frame even with coverage on.
            EXPECT_EQ(renderer.lastGammaPassPartial(), way == 0 && !c.blendedClear) << c.what;
        }
        ASSERT_EQ(frames[0].rgba.size(), frames[1].rgba.size()) << c.what;
        size_t differing = 0;
        for (size_t i = 0; i < frames[0].rgba.size(); ++i)
            differing += frames[0].rgba[i] != frames[1].rgba[i];
        EXPECT_EQ(differing, 0u) << c.what;
        const std::uint8_t* corner = pixel(frames[0], 1, 1);
        // Pixel (1, 1) lies outside the quads and so shows the corrected clear colour, except
        // after a blended clear, where it holds a mixture.
        if (!c.blendedClear)
            expectNear(corner, gltest::gammaByte(gltest::unormByte(c.clear[0])),
                       gltest::gammaByte(gltest::unormByte(c.clear[1])),
                       gltest::gammaByte(gltest::unormByte(c.clear[2])), c.what, 1);
    }
}

}  // namespace

namespace {

class RendererGammaWays : public gltest::GlWindowTest {};

TEST_F(RendererGammaWays, ABackgroundCorrectedUnderTheDrawsWritesTheBytesOfThePassAfterThem) {
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLEBUFFERS, 0);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, 0);
    open(300, 200);
    ASSERT_TRUE(renderer.gammaInPlace());
    using Way = Renderer::GammaWay;
    struct Case {
        const char* what;
        float clear[4];
        float spread;  // how far over the frame the quads go, in view units from the corner
        bool letterbox;
        Way expected;  // with the clear's bytes known
    };
    // The spread decides the way: at 0.5 the quads stay in one corner and the background is
    // corrected first, at 1.9 they reach across the frame and the pass runs after them. The last
    // row has a clear alpha of 0.4, which must not alter the expected colour.
    const Case cases[] = {
        {"quads in a corner", {0.04f, 0.045f, 0.07f, 1}, 0.5f, false, Way::underDraws},
        {"quads over the frame", {0.04f, 0.045f, 0.07f, 1}, 1.9f, false, Way::afterDraws},
        {"a corner inside letterbox bars", {0.5f, 0.6f, 0.1f, 1}, 0.6f, true, Way::underDraws},
        {"a translucent clear colour", {0.73f, 0.2f, 0.5f, 0.4f}, 0.3f, false, Way::underDraws},
    };
    for (const Case& c : cases) {
        const std::pair<int, int> size = fitViewport(c.letterbox);
        const int width = size.first, height = size.second;
        // Both ways go through this one function, so the coverage switch is the single difference
        // between the compared frames.
        const auto frame = [&](bool coverage, CapturedFrame* pixels) {
            renderer.setGammaCoverage(coverage);
            renderer.clear(c.clear[0], c.clear[1], c.clear[2], c.clear[3], 7);
            for (int k = 0; k < 9; ++k) {
                // Three columns and three rows, a third of the spread apart. At 1.9 the columns
                // start at -0.95, -0.32 and 0.32.
                const float x = -0.95f + c.spread * static_cast<float>(k % 3) / 3.0f,
                            y = -0.9f + c.spread * static_cast<float>(k / 3) / 3.0f;
                const float rgba[4] = {0.1f * static_cast<float>(k), 0.9f, 0.3f, 0.6f};
                // The quads widen from 0.05 to 0.21, so their edges fall at different places
                // within the cells.
                quad(x, y, x + 0.05f + 0.02f * static_cast<float>(k), y + 0.08f, rgba, 0);
            }
            renderer.renderFrame(width, height, -1, 1, -1, 1, pixels, true);
        };
        // The first frame of a clear colour learns its bytes.
        frame(true, nullptr);
        CapturedFrame frames[2];
        frame(true, &frames[0]);
        EXPECT_EQ(renderer.lastGammaWay(), c.expected) << c.what;
        // With coverage off the pass comes after the draws in all cases, which gives the reference
        // bytes.
        frame(false, &frames[1]);
        EXPECT_EQ(renderer.lastGammaWay(), Way::afterDraws) << c.what;
        ASSERT_EQ(frames[0].rgba.size(), frames[1].rgba.size()) << c.what;
        size_t differing = 0;
        for (size_t i = 0; i < frames[0].rgba.size(); ++i)
            differing += frames[0].rgba[i] != frames[1].rgba[i];
        EXPECT_EQ(differing, 0u) << c.what;
        // Even at a spread of 1.9 the quads end near 0.53 across and 0.45 up, so this corner shows
        // the corrected background alone.
        const std::uint8_t* farCorner = pixel(frames[0], width - 2, height - 2);
        expectNear(farCorner, gltest::gammaByte(gltest::unormByte(c.clear[0])),
                   gltest::gammaByte(gltest::unormByte(c.clear[1])),
                   gltest::gammaByte(gltest::unormByte(c.clear[2])), c.what, 1);
    }
}

}  // namespace
