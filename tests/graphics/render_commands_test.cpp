// The render-command list without a GL context: the merge rule of consecutive draws, the frame's
// depth range, the view-projection matrix, the stencil codes and the texture table's refusals.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <functional>
#include <limits>

#include "graphics/renderer.h"

namespace {

// NaN compares unequal to everything, itself included; the merge and depth cases below rely on
// that.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Six floats of a 2D matrix: the 2x2 part comes first and the x and y shift last, so this one
// moves nothing.
constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};

// The initialiser is positional: x, y, four colour components, two texture coordinates, and z at
// the end. The colour is opaque white, so x identifies a vertex and z sets its depth.
RenderVertex vertexAt(float x, float z = 0.0f) {
    return {x, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, z};
}

// One draw's arguments, each changeable by a case.
struct Draw {
    // Two untouched Draw objects submit identical state, so a case that changes one member shows
    // the effect of that member alone.
    int texture = 0;
    float rect[4] = {-1, 1, -1, 1};
    float distance[2] = {0, 0};
    RenderSelection selection;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    RenderDepthState depth;
    RenderProgramState program;
    RenderStencilState stencil;

    // The count may run from 0 to 3, because the local array holds three vertices and a larger
    // count would read past its end. With 0 the pointer is still valid, so the empty cases test
    // the count and nothing else.
    void submitTo(Renderer& renderer, size_t count = 3) const {
        const RenderVertex triangle[3] = {vertexAt(0), vertexAt(1), vertexAt(2)};
        renderer.submitDraw(texture, triangle, count, rect[0], rect[1], rect[2], rect[3], distance[0],
                            distance[1], selection, matrix, depth, program, stencil);
    }
};

TEST(RenderCommands, LikeDrawsMergeIntoOneCommandInSubmissionOrder) {
    Renderer renderer;
    for (int i = 0; i < 3; ++i) {
        // The x values number the vertices across submissions: i = 2 gives 6, 7 and 8. Any lost,
        // repeated or reordered vertex then shows as a mismatch between x and its index.
        const RenderVertex triangle[3] = {vertexAt(3.0f * i), vertexAt(3.0f * i + 1), vertexAt(3.0f * i + 2)};
        renderer.submitDraw(0, triangle, 3, -1, 1, -1, 1, 0, 0, {}, kIdentity, {}, {}, {});
    }
    // ASSERT rather than EXPECT, because indexing the list below would be undefined if it were
    // empty.
    ASSERT_EQ(renderer.commands().size(), 1u);
    const std::vector<RenderVertex>& vertices = renderer.commands()[0].vertices;
    ASSERT_EQ(vertices.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(vertices[i].x, static_cast<float>(i));
}

TEST(RenderCommands, OnlyTheLastCommandIsExamined) {
    Renderer renderer;
    Draw draw;
    draw.submitTo(renderer);
    draw.submitTo(renderer);
    // The depth clear cuts the run. The third draw equals the first two, yet it must open a new
    // command: joining command 0 would move it ahead of the clear and change what it is tested
    // against.
    renderer.clearDepth();
    draw.submitTo(renderer);
    ASSERT_EQ(renderer.commands().size(), 3u);
    EXPECT_EQ(renderer.commands()[0].vertices.size(), 6u);
    EXPECT_EQ(renderer.commands()[1].kind, kRenderClearDepth);
    EXPECT_EQ(renderer.commands()[2].vertices.size(), 3u);

    // A clear after a draw of the same colour is a command of its own, with its flags.
    renderer.clear(1, 1, 1, 1, 9);
    ASSERT_EQ(renderer.commands().size(), 4u);
    EXPECT_EQ(renderer.commands()[3].kind, kRenderClear);
    EXPECT_EQ(renderer.commands()[3].clearFlags, 9u);
}

// A count of 0 is tried on an empty list, where it must not create a command, and after a real
// draw, where it must leave the three vertices alone.
TEST(RenderCommands, AnEmptySubmissionChangesNothing) {
    Renderer renderer;
    Draw().submitTo(renderer, 0);
    EXPECT_TRUE(renderer.commands().empty());
    Draw().submitTo(renderer);
    Draw().submitTo(renderer, 0);
    EXPECT_EQ(renderer.commands().size(), 1u);
    EXPECT_EQ(renderer.commands()[0].vertices.size(), 3u);
}

TEST(RenderCommands, DiscardingEmptiesTheListAndTheNextDrawStartsAfresh) {
    Renderer renderer;
    // Discarding an already empty list is allowed and leaves it empty.
    renderer.discardCommands();
    EXPECT_TRUE(renderer.commands().empty());
    Draw().submitTo(renderer);
    renderer.discardCommands();
    EXPECT_TRUE(renderer.commands().empty());
    // This draw has the same state as the discarded one. Three vertices, not six, show that
    // nothing of the old command is carried over.
    Draw().submitTo(renderer);
    ASSERT_EQ(renderer.commands().size(), 1u);
    EXPECT_EQ(renderer.commands()[0].vertices.size(), 3u);
}

TEST(RenderCommands, TheMergeRuleComparesEveryDrawField) {
    struct Case {
        const char* name;
        // Applied to the second of two otherwise equal draws, so the pair differs in exactly what
        // the lambda changes.
        std::function<void(Draw&)> change;
        bool merges;
    };
    // Two rows pin down how fields are compared. A matrix entry of -0.0f still merges with 0.0f,
    // so the comparison is by value and not by bytes. Stencil references 1 and 257 do not merge
    // although their low eight bits agree (257 = 256 + 1), so the whole integer counts. A new draw
    // field needs a row here.
    const Case cases[] = {
        {"same state", [](Draw&) {}, true},
        {"texture", [](Draw& d) { d.texture = 5; }, false},
        {"view rect", [](Draw& d) { d.rect[1] = 2; }, false},
        {"distance range", [](Draw& d) { d.distance[1] = 0.5f; }, false},
        {"selection flag", [](Draw& d) { d.selection.enabled = true; }, false},
        {"selection fade", [](Draw& d) { d.selection.fadeFromColour = true; }, false},
        {"selection colour", [](Draw& d) { d.selection.colour[3] = 0.25f; }, false},
        {"selection amount", [](Draw& d) { d.selection.amount = 0.5f; }, false},
        {"matrix", [](Draw& d) { d.matrix[4] = 1; }, false},
        {"negative zero in the matrix", [](Draw& d) { d.matrix[1] = -0.0f; }, true},
        {"depth strict", [](Draw& d) { d.depth.strictLess = true; }, false},
        {"program kind", [](Draw& d) { d.program.programKind = 7; }, false},
        {"program params", [](Draw& d) { d.program.programParams[2] = 1; }, false},
        {"extra textures", [](Draw& d) { d.program.extraTextures[1] = 2; }, false},
        {"palette texture", [](Draw& d) { d.program.paletteTexture = 2; }, false},
        {"back width", [](Draw& d) { d.program.backWidth = 8; }, false},
        {"front scale", [](Draw& d) { d.program.frontScale[0] = 2; }, false},
        {"index width", [](Draw& d) { d.program.indexWidth = 8; }, false},
        {"stencil ref 1 against 257", [](Draw& d) { d.stencil.ref = 257; }, false},
        {"stencil colour write", [](Draw& d) { d.stencil.colourWrite = false; }, false},
        {"stencil op", [](Draw& d) { d.stencil.passOp = 3; }, false},
    };
    for (const Case& c : cases) {
        Renderer renderer;
        Draw first;
        // The reference is set to 1 on both draws, since the copy is taken afterwards; the 257 row
        // needs that partner.
        first.stencil.ref = 1;
        first.submitTo(renderer);
        Draw second = first;
        c.change(second);
        second.submitTo(renderer);
        EXPECT_EQ(renderer.commands().size(), c.merges ? 1u : 2u) << c.name;
    }
}

TEST(RenderCommands, ADrawHoldingANaNNeverTakesMoreVertices) {
    Renderer renderer;
    Draw draw;
    // Both draws hold the same NaN, yet NaN == NaN is false, so the states do not match and the
    // second draw opens its own command.
    draw.rect[0] = kNaN;
    draw.submitTo(renderer);
    draw.submitTo(renderer);
    EXPECT_EQ(renderer.commands().size(), 2u);
}

// A draw sent again joins the last command only when the merge rule would have let it.
TEST(RenderCommands, ADrawSentAgainJoinsOnlyACommandItsStateWouldMatch) {
    // The lambdas in the table capture these two by reference, so they have to stay in scope until
    // the loop has run.
    Draw plain, holdingNaN;
    holdingNaN.distance[1] = kNaN;
    struct Case {
        const char* name;
        std::function<void(Renderer&)> before;
        // The expected return value of submitDrawAgain. It takes vertices without any state, so
        // false tells the caller that nothing was added and that a full submitDraw is needed.
        bool joins;
        // The expected list length after the attempt; a refused one must not add a command.
        size_t commands;
    };
    // The row with an empty draw after a NaN one guards against remembering the wrong state: the
    // empty draw has plain, mergeable state, but the last command is still the one holding the
    // NaN, so joining must be refused.
    const Case cases[] = {
        {"after a draw that started its command", [&](Renderer& r) { plain.submitTo(r); }, true, 1},
        {"after a draw that joined one",
         [&](Renderer& r) {
             plain.submitTo(r);
             plain.submitTo(r);
         },
         true, 1},
        {"after a draw holding a NaN", [&](Renderer& r) { holdingNaN.submitTo(r); }, false, 1},
        {"after an empty draw following a NaN one",
         [&](Renderer& r) {
             holdingNaN.submitTo(r);
             plain.submitTo(r, 0);
         },
         false, 1},
        {"after a clear",
         [&](Renderer& r) {
             plain.submitTo(r);
             r.clear(0, 0, 0, 1, 7);
         },
         false, 2},
        {"after a depth clear",
         [&](Renderer& r) {
             plain.submitTo(r);
             r.clearDepth();
         },
         false, 2},
        {"after the list was discarded",
         [&](Renderer& r) {
             plain.submitTo(r);
             r.discardCommands();
         },
         false, 0},
        {"on an empty list", [](Renderer&) {}, false, 0},
    };
    for (const Case& c : cases) {
        Renderer renderer;
        c.before(renderer);
        // Counted before the attempt so the growth can be checked; the empty list is handled apart
        // because back() on an empty vector is undefined.
        const size_t vertices = renderer.commands().empty() ? 0 : renderer.commands().back().vertices.size();
        const RenderVertex triangle[3] = {vertexAt(7), vertexAt(8), vertexAt(9)};
        EXPECT_EQ(renderer.submitDrawAgain(triangle, 3), c.joins) << c.name;
        ASSERT_EQ(renderer.commands().size(), c.commands) << c.name;
        if (c.commands == 0) continue;
        const std::vector<RenderVertex>& last = renderer.commands().back().vertices;
        // A joined draw grows the command by exactly three, for instance from 6 to 9 after two
        // merged draws; a refused one leaves the count as it was.
        ASSERT_EQ(last.size(), vertices + (c.joins ? 3 : 0)) << c.name;
        if (c.joins) {
            EXPECT_EQ(last.back().x, 9.0f) << c.name;
        }
    }
}

// Builds a command by hand, bypassing the renderer, because the depth functions take a plain list
// of commands. The list depth goes into programParams[2], which some programs use in place of the
// vertices' z.
RenderCommand drawWith(std::vector<float> zs, int programKind = kProgramMain, float listDepth = 0.0f) {
    RenderCommand command;
    command.program.programKind = programKind;
    command.program.programParams[2] = listDepth;
    for (float z : zs) command.vertices.push_back(vertexAt(0, z));
    return command;
}

// The expected bounds show the margin: a span of 2 gets 1 on each side (3 to 5 becomes 2 to 6), a
// span of 1000 gets 10. Without a finite z the range is that of a lone depth 0, so -1 to 1. For
// the palette blend, z 100 is ignored and its list depth 0 joins the other draw's 4, giving -1 to
// 5.
TEST(DepthRange, TheFrameSpanPlusItsMarginMapsLargerZNearer) {
    struct Case {
        const char* name;
        std::vector<RenderCommand> commands;
        float lo, hi;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"z 3 and 5", {drawWith({3, 5})}, 2, 6},
        {"0 to 1000", {drawWith({0, 1000})}, -10, 1010},
        {"no finite value", {drawWith({kNaN, inf, -inf})}, -1, 1},
        {"nothing drawn", {}, -1, 1},
        {"a palette blend counts its list depth",
         {drawWith({100}, kProgramPaletteBlend, 0), drawWith({4})},
         -1,
         5},
        {"an unknown program counts its vertices", {drawWith({100}, 9, 0)}, 99, 101},
    };
    for (const Case& c : cases) {
        const DepthMapping mapping = frameDepthMapping(c.commands);
        // The high end maps to -1, the near side in GL, and the low end to 1. For 2 to 6 that
        // means scale -0.5 and offset 2: 6 * -0.5 + 2 = -1 and 2 * -0.5 + 2 = 1.
        EXPECT_FLOAT_EQ(mapping.scale * c.hi + mapping.offset, -1.0f) << c.name;
        EXPECT_FLOAT_EQ(mapping.scale * c.lo + mapping.offset, 1.0f) << c.name;
    }
    const DepthMapping none = frameDepthMapping({});
    EXPECT_EQ(none.scale, -1.0f);
    EXPECT_EQ(none.offset, 0.0f);
}

// When all fragments share one depth, a test that accepts equality cannot reject any of them,
// while a strict one rejects the second fragment at a pixel. A value that is not finite makes the
// answer false, since the depths can no longer be shown to be equal.
TEST(DepthRange, TestsPassWhenEveryDrawLiesAtOneDepthAndNoneTestsStrictlyLess) {
    const auto testingStrictly = [](RenderCommand command, bool test) {
        // The positional order is test, write, strictLess; depth writing and the strict comparison
        // stay on while the case chooses whether the test runs.
        command.depthState = {test, true, true};
        return command;
    };
    RenderCommand farOff = drawWith({2});
    // The z is an ordinary 2; the infinite x alone must be enough to make the answer false.
    farOff.vertices[0].x = std::numeric_limits<float>::infinity();
    RenderCommand wildPulse = drawWith({0}, kProgramPulse, 2);
    wildPulse.program.programParams[0] = kNaN;
    struct Case {
        const char* name;
        std::vector<RenderCommand> commands;
        bool testsPass;
    };
    // The two palette rows differ in the program alone. Vertices at z 7 with list depth 2 agree
    // with the other draw at 2 for the blend, which uses the list depth, and disagree for the
    // indexed palette, which uses the vertices.
    const Case cases[] = {
        {"nothing drawn", {}, true},
        {"one depth in two draws", {drawWith({2, 2, 2}), drawWith({2})}, true},
        {"two depths", {drawWith({2, 3})}, false},
        {"a depth that is not a number", {drawWith({kNaN})}, false},
        {"a position that is not finite", {farOff}, false},
        {"strictly less, tested", {testingStrictly(drawWith({2}), true)}, false},
        {"strictly less, untested", {testingStrictly(drawWith({2}), false)}, true},
        {"a palette blend lies at its list depth",
         {drawWith({7}, kProgramPaletteBlend, 2), drawWith({2})},
         true},
        {"an indexed palette lies at its vertices",
         {drawWith({7}, kProgramIndexedPalette, 2), drawWith({2})},
         false},
        {"a pulse with a parameter that is not a number", {wildPulse, drawWith({2})}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(frameDepthMapping(c.commands).testsPass, c.testsPass) << c.name;
}

TEST(ViewProjection, MapsTheViewRectangleThroughTheMatrix) {
    // Multiplies a column-major matrix by (x, y, z, 1), the way GL would, so the checks are on
    // resulting positions and not on the layout of single entries.
    auto clip = [](const std::array<float, 16>& m, float x, float y, float z) {
        return std::array<float, 4>{
            m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
    };
    const std::array<float, 4> a =
        clip(viewProjectionMatrix(-1, 1, -1, 1, {1, 0, 0, 1, 0, 0}, 0, 0), 0.5f, -0.5f, 7);
    // The unit view with the identity matrix leaves x and y alone. Depth scale 0 and offset 0 send
    // z 7 to 0, and w stays 1.
    EXPECT_FLOAT_EQ(a[0], 0.5f);
    EXPECT_FLOAT_EQ(a[1], -0.5f);
    EXPECT_FLOAT_EQ(a[2], 0.0f);
    EXPECT_FLOAT_EQ(a[3], 1.0f);
    const std::array<float, 4> b =
        clip(viewProjectionMatrix(0, 20, 0, 10, {2, 0, 0, 2, 1, 1}, -0.5f, 2), 1, 1, 6);
    // The 2D matrix acts first: 2 * 1 + 1 = 3 on both axes. In a view 20 wide and 10 high, 3
    // becomes 3 / 20 * 2 - 1 = -0.7 and 3 / 10 * 2 - 1 = -0.4. Depth is -0.5 * 6 + 2 = -1.
    EXPECT_FLOAT_EQ(b[0], -0.7f);
    EXPECT_FLOAT_EQ(b[1], -0.4f);
    EXPECT_FLOAT_EQ(b[2], -1.0f);
}

TEST(StencilCodes, OutsideTheTableMeanKeep) {
    // One function translates both operation codes and comparison codes. The negative and the very
    // large code check that the range is tested before any lookup.
    const std::pair<int, unsigned> cases[] = {
        {0, GL_KEEP},   {1, GL_KEEP},    {2, GL_ZERO},  {3, GL_REPLACE}, {7, GL_NEVER},
        {12, GL_EQUAL}, {14, GL_ALWAYS}, {15, GL_KEEP}, {-1, GL_KEEP},   {1 << 30, GL_KEEP}};
    for (const auto& [code, gl] : cases) EXPECT_EQ(stencilCodeToGl(code), gl) << code;
}

TEST(TextureTable, PremultipliesRoundingToNearest) {
    const std::uint8_t pixels[] = {200, 100, 50, 128, 255, 255, 255, 0, 10, 20, 30, 255};
    std::vector<std::uint8_t> out;
    ASSERT_NE(premultiplyAlpha(pixels, 3, 1, out), nullptr);
    // The first pixel has alpha 128: 200 * 128 / 255 = 100.4, 100 gives 50.2 and 50 gives 25.1,
    // hence 100, 50, 25. Alpha 0 wipes the colour and alpha 255 leaves it unchanged.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
    EXPECT_EQ(premultiplyAlpha(nullptr, 3, 1, out), nullptr);
    // A null source is refused without touching the output, which keeps its three pixels of four
    // bytes.
    EXPECT_EQ(out.size(), 12u);
}

TEST(TextureTable, WithoutAContextNothingIsMade) {
    Renderer renderer;
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    // Without init() there is no GL context, and handle 0, the untextured one, doubles as the
    // failure result.
    EXPECT_EQ(renderer.createTexture(pixel, 1, 1), 0);
    EXPECT_EQ(renderer.createIndexTexture(pixel, 1, 1), 0);
    renderer.updateTexture(1, pixel, 1, 1);
    // Commands queue regardless; a frame without a context only drops them.
    Draw().submitTo(renderer);
    renderer.renderFrame(16, 9, -1, 1, -1, 1, nullptr, true);
    EXPECT_TRUE(renderer.commands().empty());
    CapturedFrame frame;
    EXPECT_FALSE(renderer.captureFrame(frame));
}

TEST(OffscreenSize, EitherSideBelowOneMeansTheWindow) {
    Renderer renderer;
    // One side of 0 voids the pair: the valid 1920 is dropped as well, so a half-set size cannot
    // arise.
    renderer.setOffscreenSize(1920, 0);
    EXPECT_EQ(renderer.requestedOffscreenWidth(), 0);
    EXPECT_EQ(renderer.requestedOffscreenHeight(), 0);
    renderer.setOffscreenSize(1920, 1080);
    EXPECT_EQ(renderer.requestedOffscreenWidth(), 1920);
    EXPECT_EQ(renderer.requestedOffscreenHeight(), 1080);
}

}  // namespace
