// Compilation of a frame's draw lists: lists in the order of their first touch with root items
// between them, entity lists by order key, layers with one depth clear between them, calls with
// cycles, matrix-link corrections, and what is emptied after the frame.
#include "draw_list_fixture.h"

namespace {

using Colour = std::array<float, 4>;
const Colour kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};
// Marks a depth clear among the triangle colours. Its negative components can't equal a colour
// these tests set, so a clear is never mistaken for a triangle.
const Colour kDepthClear{-1, -1, -1, -1};

class Compile : public gfxtest::DrawListScriptTest {};

// List a is created first but b is touched first, so b leads. Its second triangle is recorded
// after a's and still draws with b's first one, because a list keeps the place of its first touch.
// The root's green and white triangles stay apart, with a drawn between them.
TEST_F(Compile, ListsDrawInTheOrderOfTheirFirstTouchWithRootItemsBetween) {
    run("global a = Video.createDrawList(); global b = Video.createDrawList();\n"
        "b.setColour(1, 0, 0);\n" +
        gfxtest::triangleInto("b") + "Video.setColour(0, 1, 0);\n" + gfxtest::triangleInto("Video") +
        "a.setColour(0, 0, 1);\n" + gfxtest::triangleInto("a") + gfxtest::triangleInto("b", 3.0f) +
        "Video.setColour(1, 1, 1);\n" + gfxtest::triangleInto("Video"));
    lists().compileDrawLists();
    EXPECT_EQ(triangleColours(), (std::vector<Colour>{kRed, kRed, kGreen, kBlue, kWhite}));
    // Counts the triangles and not the lists: two in b, two in the root and one in a.
    EXPECT_EQ(lists().frameItemCount(), 5);
}

// All three triangles go into list 0, and drawLayer at the moment of emission decides the layer.
// Blue is emitted after green but belongs to layer 0, so it moves ahead of the depth clear and
// green follows it.
TEST_F(Compile, LayersComeLastWithOneDepthClearBetweenThem) {
    DrawListSystem& system = lists();
    const TriangleCoords triangle{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    const Colour colours[3] = {kRed, kGreen, kBlue};
    const int layers[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        system.drawLayer = layers[i];
        // An emitted triangle keeps the colour it was given, so overwriting the top of the stack
        // on the next pass leaves the earlier ones as they were.
        system.getDrawList(0).colourStack.back() = colours[i];
        system.drawListEmitWithAttributes(0, 0, triangle, RenderProgramState{});
    }
    system.drawLayer = 0;
    system.compileDrawLists();
    EXPECT_EQ(triangleColours(), (std::vector<Colour>{kRed, kBlue, kDepthClear, kGreen}));
}

// The first list gets high bits in its order key and falls behind the other two, which keep their
// creation order. Without the key the result would be red, green, blue.
TEST_F(Compile, EntityListsAmongThemselvesFollowTheirOrderKeys) {
    DrawListSystem& system = lists();
    const TriangleCoords triangle{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    const Colour colours[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
        const int index = system.appendList();
        DrawList& list = system.getDrawList(index);
        list.colourStack.back() = colours[i];
        list.entitySubmitted = true;
        if (i == 0) list.orderKey |= 0x30000000;  // setOrderLast
        system.drawListEmitWithAttributes(index, 0, triangle, RenderProgramState{});
    }
    system.compileDrawLists();
    EXPECT_EQ(triangleColours(), (std::vector<Colour>{kGreen, kBlue, kRed}));
}

// The calls run c to a, a to b, then b back to a and to itself. The last two would recurse for
// ever if followed, so a list already being expanded adds nothing more: white, red and green
// appear once each.
TEST_F(Compile, ACallCycleContributesEachListOnce) {
    run("global a = Video.createDrawList(); global b = Video.createDrawList(); global c = "
        "Video.createDrawList();\n"
        "c.setColour(1, 1, 1);\n" +
        gfxtest::triangleInto("c") + "c.callDrawList(a); a.setColour(1, 0, 0);\n" +
        gfxtest::triangleInto("a") + "a.callDrawList(b); b.setColour(0, 1, 0);\n" +
        gfxtest::triangleInto("b") + "b.callDrawList(a); b.callDrawList(b);\n");
    lists().compileDrawLists();
    EXPECT_EQ(triangleColours(), (std::vector<Colour>{kWhite, kRed, kGreen}));
    // Called lists are sub-lists from now on: drawn only through their callers, kept across frames.
    const DrawList& a = lists().getDrawList(listIndexOf("a"));
    EXPECT_TRUE(a.subList && a.retained);
    EXPECT_EQ(a.items.size(), 1u);
}

// A single command with three vertices shows that the list was drawn through its call and not a
// second time by itself. The call holds the matrix in force when it was made, so the popMatrix
// after it changes nothing. Elements 4 and 5 of the matrix are the x and y translation.
TEST_F(Compile, ACalledListDrawsUnderTheCallsMatrixAndNotOnItsOwn) {
    run("global sub = GAME_GetPostDrawList(); sub.setColour(0, 0, 1);\n" + gfxtest::triangleInto("sub") +
        "Video.pushMatrix(); Video.translate(2, 3); Video.setColour(1, 0, 0); Video.callDrawList(sub);"
        " Video.popMatrix();\n");
    lists().compileDrawLists();
    ASSERT_EQ(renderer.commands().size(), 1u);
    const RenderCommand& command = renderer.commands()[0];
    EXPECT_EQ(command.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(command.matrix[4], 2.0f);
    EXPECT_FLOAT_EQ(command.matrix[5], 3.0f);
    // The callee set its own colour, so the caller's red does not tint it.
    EXPECT_FLOAT_EQ(command.vertices[0].b, 1.0f);
    EXPECT_FLOAT_EQ(command.vertices[0].r, 0.0f);
}

// The sub-list never sets a colour, so its triangle takes the one the caller had at the call,
// alpha included.
TEST_F(Compile, AnUnsetColourIsTintedByTheCaller) {
    run("global sub = GAME_GetPostDrawList();\n" + gfxtest::triangleInto("sub") +
        "Video.setColour(0.5, 1, 0, 0.5); Video.callDrawList(sub);\n");
    lists().compileDrawLists();
    EXPECT_EQ(triangleColours(), (std::vector<Colour>{{0.5f, 1, 0, 0.5f}}));
}

// Video's stencil reaches inner through outer, which sets none of its own. The list own asks for
// the default stencil, and that counts as a setting although it leaves the stencil off, so the
// caller's doesn't replace it. The commands follow the order of the calls, inner before own.
TEST_F(Compile, AStencilLeftUnsetIsTheCallersThroughEveryLevel) {
    run("global inner = GAME_GetPostDrawList(); global outer = GAME_GetPostDrawList();"
        "global own = GAME_GetPostDrawList(); own.setAttrDefaultStencil();\n" +
        gfxtest::triangleInto("inner") + gfxtest::triangleInto("own") +
        "outer.callDrawList(inner); outer.callDrawList(own);"
        "Video.setAttrStencil(3, 2, 1); Video.callDrawList(outer);\n");
    lists().compileDrawLists();
    ASSERT_EQ(renderer.commands().size(), 2u);
    EXPECT_TRUE(renderer.commands()[0].stencil.enabled);
    EXPECT_EQ(renderer.commands()[0].stencil.func, 3);
    EXPECT_EQ(renderer.commands()[0].stencil.passOp, 2);
    EXPECT_FALSE(renderer.commands()[1].stencil.enabled);  // set on the list itself: kept
}

// The camera list moves after l has already multiplied its matrix in, so the recorded matrix is
// out of date by 5 in x. The link remembers where cam was used, and compilation applies the
// difference to the calls it covers.
TEST_F(Compile, LinksFollowAMovedCameraListUntilTheMatchingPop) {
    run("global cam = Video.createDrawList(); global x = GAME_GetPostDrawList(); global y = "
        "GAME_GetPostDrawList();\n"
        "global l = Video.createDrawList();\n" +
        gfxtest::triangleInto("x") + gfxtest::triangleInto("y") +
        "l.pushMatrix(); l.multMatrix(cam); l.callDrawList(x); l.popMatrix(); l.callDrawList(y);\n"
        "cam.translate(5, 0);\n");
    const DrawList& l = lists().getDrawList(listIndexOf("l"));
    ASSERT_EQ(l.matrixLinks.size(), 1u);
    // The pop closes the link after one call. Call 0, which draws x, is therefore corrected to 5,
    // while call 1, which draws y, lies outside the range and stays at 0.
    EXPECT_EQ(l.matrixLinks[0].callEnd, 1);
    lists().compileDrawLists();
    ASSERT_EQ(renderer.commands().size(), 2u);
    EXPECT_FLOAT_EQ(renderer.commands()[0].matrix[4], 5.0f);
    EXPECT_FLOAT_EQ(renderer.commands()[1].matrix[4], 0.0f);
}

// Three lists hold one triangle each when the frame is compiled: the root, a retained list and a
// static one. Only the first two are submitted, and the root alone loses its items afterwards.
TEST_F(Compile, ListsThatKeepNothingAreEmptiedAndStaticListsAreNeverSubmitted) {
    run("global kept = Video.createDrawList();\n" + gfxtest::triangleInto("kept") +
        gfxtest::triangleInto("Video"));
    const int staticIndex = lists().appendList();
    lists().getDrawList(staticIndex).isStatic = true;
    lists().drawListEmitWithAttributes(staticIndex, 0, {{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}},
                                       RenderProgramState{});
    lists().compileDrawLists();
    EXPECT_EQ(renderer.commands().size(), 1u);
    // The triangles of the root and of kept share their state and are merged into one batch of 6
    // vertices. The static list's triangle would have made it 9.
    EXPECT_EQ(renderer.commands()[0].vertices.size(), 6u);
    EXPECT_TRUE(lists().getDrawList(0).items.empty());
    EXPECT_EQ(lists().getDrawList(listIndexOf("kept")).items.size(), 1u);
    EXPECT_EQ(lists().getDrawList(staticIndex).items.size(), 1u);
    // A kept list that nobody touches again is not drawn again.
    renderer.discardCommands();
    // The items are still in the list, but being drawn depends on a touch during the frame, and
    // none has happened since the last compilation.
    lists().compileDrawLists();
    EXPECT_TRUE(renderer.commands().empty());
}

// The first compilation empties the root but keeps its capacity, as the list was used that frame.
// The second finds it unused and frees the storage. The list remembers the size it had, so the
// next single emission reserves room for all of it at once instead of growing step by step.
TEST_F(Compile, AListLeftUntouchedGivesItsRoomBackAndRegainsItWhenDrawnAgain) {
    DrawListSystem& system = lists();
    const TriangleCoords triangle{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    for (int i = 0; i < 100; ++i) system.drawListEmitWithAttributes(0, 0, triangle, RenderProgramState{});
    const std::size_t room = system.getDrawList(0).items.capacity();
    system.compileDrawLists();
    EXPECT_EQ(system.getDrawList(0).items.capacity(), room) << "touched: kept";
    system.compileDrawLists();
    EXPECT_EQ(system.getDrawList(0).items.capacity(), 0u) << "untouched: released";
    system.drawListEmitWithAttributes(0, 0, triangle, RenderProgramState{});
    EXPECT_GE(system.getDrawList(0).items.capacity(), room) << "drawn again: regained at once";
    EXPECT_EQ(system.getDrawList(0).items.size(), 1u);
}

// The same depth of 2 is carried in two ways. The pulse program brings its own z per vertex, so
// the depth goes into its third parameter, and the main program has it written into z. The two
// kinds can't share a batch, which together with the clear makes three commands.
TEST_F(Compile, ProgramKindsDecideWhereTheDepthGoes) {
    DrawListSystem& system = lists();
    system.getDrawList(0).matrixStack.back().depth = 2.0f;
    const TriangleCoords triangle{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    const float z[3] = {0.25f, 0.5f, 0.75f};
    RenderProgramState pulse;
    pulse.programKind = kProgramPulse;
    system.drawListEmitWithAttributes(0, 0, triangle, pulse, z);
    system.drawListEmitWithAttributes(0, 0, triangle, RenderProgramState{});
    run("global l = Video.createDrawList(); l.setColour(0.25, 0.5, 0.75); l.clear();");
    system.compileDrawLists();
    const std::vector<RenderCommand>& commands = renderer.commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_FLOAT_EQ(commands[0].vertices[2].z, 0.75f);  // kind 1 keeps its own z
    EXPECT_FLOAT_EQ(commands[0].program.programParams[2], 2.0f);
    EXPECT_FLOAT_EQ(commands[1].vertices[0].z, 2.0f);  // kind 0 takes the depth
    EXPECT_EQ(commands[2].kind, kRenderClear);
    EXPECT_EQ(commands[2].clearFlags, 9u);
    // The clear takes its colour from the list's current one, here 0.75 in blue.
    EXPECT_FLOAT_EQ(commands[2].clearColour[2], 0.75f);
}

// The fan is added after l was recorded and is still drawn first. Its four points give 4 - 2 = 2
// triangles, hence two blue entries before the red one.
TEST_F(Compile, GroundFansGoIntoTheRootListBeforeEveryOtherBatch) {
    run("global l = Video.createDrawList(); l.setColour(1, 0, 0);\n" + gfxtest::triangleInto("l"));
    lists().appendPolygonFan({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 0, 1, 1}, 0.5f, RenderSelection{}, true);
    const DrawList& root = lists().getDrawList(0);
    ASSERT_EQ(root.items.size(), 2u);
    // Sequence 0 is what places the fan ahead of batches recorded earlier in the frame.
    EXPECT_EQ(root.items[0].sequence, 0u);
    EXPECT_TRUE(root.items[1].depthState.strictLess);
    lists().compileDrawLists();
    EXPECT_EQ(triangleColours(), (std::vector<Colour>{kBlue, kBlue, kRed}));
}

// The rectangle holds left, right and then the two vertical edges. With the camera at z = -10 the
// width is 10 * 4 * 0.4472136 = 17.89, and dividing by the aspect 1.7777778 gives a height of
// 10.06.
TEST_F(Compile, TheViewRectangleFollowsModeCameraAndZoom) {
    struct Case {
        bool screen;
        float z, zoom;
        float width, height;
    };
    const Case cases[] = {
        {false, 0.0f, 0.01f, 16.0f * 1.7777778f, 16.0f},
        {false, -10.0f, 1.0f, 10.0f * 4.0f * 0.4472136f, 10.0f * 4.0f * 0.4472136f / 1.7777778f},
        {true, 0.0f, 1.0f, 1.7777778f, 1.0f},
    };
    GraphicsViewState& view = lists().view();
    for (const Case& c : cases) {
        view.screenSpace = c.screen;
        view.cameraZ = c.z;
        view.zoom = c.zoom;
        // The camera is off centre in every case, so the screen-space row shows that its position
        // is ignored there: the middle stays at 0 and doesn't move to 3.
        view.cameraX = 3.0f;
        const std::array<float, 4> rect = lists().computeViewSize();
        EXPECT_NEAR(rect[1] - rect[0], c.width, 1e-5);
        EXPECT_NEAR(rect[3] - rect[2], c.height, 1e-5);
        EXPECT_NEAR((rect[0] + rect[1]) / 2, c.screen ? 0.0f : 3.0f, 1e-5);
    }
}

}  // namespace
