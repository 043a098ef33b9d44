// Animation frames on a real window through the game's graphics: a 4-bit frame through the indexed
// palette program, two layers blended by attachOverlayAnim, an entity drawn from idleAnimData at
// its body mirrored by xFlip, and a hidden animation vanishing from a retained list. The frames
// read back are the oracle.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/script/logging.h"
#include "gl_window.h"
#include "graphics/animations.h"
#include "graphics/game_graphics_service.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/table.h"
#include "support/sprite_files.h"
#include "support/test_files.h"

namespace {

using spritefiles::bci;
using spritefiles::Bytes;
using spritefiles::container;

// Palette entries of the default palette (white fill, black outline) that are opaque.
constexpr std::uint8_t kWhite = 1, kBlack = 6, kLight = 11, kDark = 15;

// A 2 x 2 index frame: row 0 is (a, b, c, d) left to right, row 1 the same reversed.
std::string frameFile(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    // The left index goes in the low nibble and the right one in the high nibble, so pair(1, 6) is
    // 0x61.
    const auto pair = [](std::uint8_t left, std::uint8_t right) {
        return static_cast<std::uint8_t>(left | (right << 4));
    };
    // Two bytes make a row of four indices, so the frame declared 2 x 2 shows four columns. With
    // (1, 6, 11, 15) the bytes are 0x61, 0xFB for row 0 and 0xBF, 0x16 for row 1. Since the second
    // row is the first reversed, a flip in either direction or swapped nibbles change what a test
    // reads.
    const Bytes indices = {pair(a, b), pair(c, d), pair(d, c), pair(b, a)};
    const Bytes bytes = container({{"f", bci(2, 2, 4, 0, indices)}});
    return std::string(bytes.begin(), bytes.end());
}

// Fixture that joins a script machine, a temporary asset folder and a real window. A test calls
// openWindow(), writes its frame files with put(), draws through run() and reads the result with
// frame(). The Video library is registered in openWindow() and not in the constructor, so scripts
// that use Video must come after it.
class AnimPixels : public gltest::GlWindowTest {
protected:
    AnimPixels() {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        context.vfs().addAssetDirectory(assets.path());
    }
    // A destructor's body runs before its members and base class are destroyed, so the renderer is
    // shut down while the context and the window fixture still exist.
    ~AnimPixels() override { graphics().shutdownRenderer(); }

    // The cast to a reference throws std::bad_cast if the context holds another kind of graphics
    // service, so a wrong set-up ends the test instead of yielding a null pointer.
    GameGraphicsService& graphics() {
        return dynamic_cast<GameGraphicsService&>(*context.services().graphics);
    }

    // Each step needs the one before: the renderer is made on the window, the viewport is computed
    // from the window's real size, and the last script call needs the Video library registered
    // just above it. The ASSERT macros return from this function only, which is also why it must
    // return void.
    void openWindow() {
        ASSERT_TRUE(m_sdl) << sdl3::SDL_GetError();
        window = createMainWindow(320, 180, 0, false);
        ASSERT_NE(window, nullptr) << sdl3::SDL_GetError();
        ASSERT_TRUE(graphics().initRenderer(window)) << sdl3::SDL_GetError();
        int w = 0, h = 0;
        // The size is asked for in pixels because on a high-density display it can differ from the
        // 320 x 180 given at creation, and both the viewport and the captured frame are counted in
        // pixels.
        ASSERT_TRUE(sdl3::SDL_GetWindowSizeInPixels(window, &w, &h));
        viewport = boxedViewport(w, h);
        graphics().setViewport(viewport.x, viewport.y, viewport.width, viewport.height, w, h);
        graphics().registerVideoLibrary(&machine);
        // Screen units: the view is 1 high around the origin.
        run("Video.setupAspectRatioOrthoView();");
    }
    // Writes below the folder the constructor added to the file system, so a script loads the file
    // by the same relative path.
    void put(const std::string& path, const std::string& bytes) {
        testfiles::writeBytes(assets / path, bytes);
    }
    // Checks twice: a result other than 0 ends this helper at once, and errors found by
    // printScriptErrors are reported as well. Both messages carry the script text, since many
    // calls share these lines.
    void run(const std::string& text) {
        ASSERT_EQ(machine.executeString(text.c_str(), nullptr, true, "test.gm"), 0) << text;
        EXPECT_FALSE(printScriptErrors(&machine)) << text;
    }
    gmTableObject* table(const char* name) {
        return machine.getGlobals()->getByString(&machine, name).getTableObject();
    }
    // Draws whatever the lists hold now and reads it back. The lists are compiled after the clear
    // and before renderFrame, so a change made by a script or by configureEntityDrawLists since
    // the last frame is taken up here.
    CapturedFrame frame() {
        graphics().clear(0.0f, 0.0f, 0.0f, 1.0f, kClearAll);
        graphics().compileDrawLists();
        CapturedFrame captured;
        graphics().renderFrame(viewport.width, viewport.height, -1, 1, -1, 1, &captured, false);
        return captured;
    }
    // The pixel in the middle of column `column` (0 .. 3) and row `row` (0 on top) of a frame drawn
    // over the centre square of the view.
    const std::uint8_t* texel(const CapturedFrame& captured, int column, int row) {
        // The view is 1 unit high, so a unit square is as wide in pixels as the capture is high,
        // and the rest is split evenly left and right. At 320 x 180 the side is 180 and the left
        // edge 70, so column 0 is read at x 92 and column 3 at x 227.
        const float side = static_cast<float>(captured.height);
        const float left = (static_cast<float>(captured.width) - side) / 2.0f;
        const int x = static_cast<int>(left + side * (static_cast<float>(column) + 0.5f) / 4.0f);
        // Row 0 is the top row yet is read at three quarters of the height, because y counts
        // upwards from the bottom of the capture: 135 for the top row and 45 for the bottom one at
        // a height of 180.
        const int y = static_cast<int>(side * (row == 0 ? 0.75f : 0.25f));
        return pixel(captured, x, y);
    }
    // Compares the top row only; a test that cares about the bottom row reads it with texel()
    // itself. Callers give the palette's plain byte values, and gammaByte turns them into what the
    // captured frame holds.
    void expectColours(const CapturedFrame& captured, const int (&rgb)[4][3], const char* what) {
        for (int column = 0; column < 4; ++column) {
            const int* c = rgb[column];
            expectNear(texel(captured, column, 0), gltest::gammaByte(c[0]), gltest::gammaByte(c[1]),
                       gltest::gammaByte(c[2]), what, 3);
        }
    }

    // The order of these members matters: machine is a reference obtained from context, and
    // members are initialised in the order they are declared, so context has to stand first.
    HostContext context;
    gmMachine& machine = context.createMachine();
    testfiles::TempDir assets;
};

TEST_F(AnimPixels, AFourBitFrameShowsItsPaletteColoursLeftNibbleFirstTopRowOnTop) {
    openWindow();
    put("a.fsa", frameFile(kWhite, kBlack, kLight, kDark));
    // The frame covers the unit square from the origin, so moving it by half a unit each way
    // centres it in the view, which is where texel() looks.
    run("global a = Video.loadAnimation(\"a.fsa\");"
        "Video.translate(-0.5, -0.5); Video.drawAnimation(a);");
    // The colours alone would not prove which path drew them, as a frame expanded to full colour
    // could look the same. The program kind of the recorded item settles it.
    ASSERT_EQ(graphics().scriptGraphics().drawLists.getDrawList(0).items.at(0).program.programKind,
              kProgramIndexedPalette);
    const CapturedFrame captured = frame();
    ASSERT_GT(captured.width, 0);
    const int top[4][3] = {{255, 255, 255}, {0, 0, 0}, {213, 213, 213}, {42, 42, 42}};
    expectColours(captured, top, "top row");
    // The bottom row is the top row reversed.
    expectNear(texel(captured, 0, 1), gltest::gammaByte(42), gltest::gammaByte(42), gltest::gammaByte(42),
               "bottom left", 3);
    expectNear(texel(captured, 3, 1), 255, 255, 255, "bottom right", 3);
}

// A path's index maps of one size are layers of one texture set: records on different frames still
// share one GL call, and each shows its own frame.
TEST_F(AnimPixels, RecordsOnDifferentFramesOfAPathShareOneCallAndShowTheirOwnFrames) {
    openWindow();
    // The shift binds tighter than the or, so index 11 gives 0xBB and all eight indices of the
    // frame are equal. A frame of one shade can be identified from a single pixel.
    const auto solid = [](std::uint8_t index) {
        return Bytes(4, static_cast<std::uint8_t>(index | index << 4));
    };
    const Bytes bytes = container({{"a", bci(2, 2, 4, 0, solid(kWhite))},
                                   {"b", bci(2, 2, 4, 0, solid(kLight))},
                                   {"c", bci(2, 2, 4, 0, solid(kDark))}});
    put("three.fsa", std::string(bytes.begin(), bytes.end()));
    // Frames last 33.3 ms each, so the positions 0, 40 and 70 fall in frames 0, 1 and 2. The quads
    // are 0.3 wide and start at x -0.6, -0.15 and 0.3, which leaves gaps of 0.15 between them;
    // each push and pop keeps one placement from adding to the next.
    run("global a0 = Video.loadAnimation(\"three.fsa\"); global a1 = Video.loadAnimation(\"three.fsa\");"
        "global a2 = Video.loadAnimation(\"three.fsa\");"
        "a0.setPlayPosition(0.0); a1.setPlayPosition(40.0); a2.setPlayPosition(70.0);"
        "global drawAll = function() {"
        "  Video.pushMatrix(); Video.translate(-0.6, -0.25); Video.scale(0.3, 0.5); Video.drawAnimation(a0);"
        "  Video.popMatrix(); Video.pushMatrix(); Video.translate(-0.15, -0.25); Video.scale(0.3, 0.5);"
        "  Video.drawAnimation(a1); Video.popMatrix(); Video.pushMatrix(); Video.translate(0.3, -0.25);"
        "  Video.scale(0.3, 0.5); Video.drawAnimation(a2); Video.popMatrix(); };"
        "drawAll();");
    const CapturedFrame batched = frame();
    EXPECT_EQ(graphics().renderer().lastFrameDrawCalls(), 1);
    const int shades[3] = {255, 213, 42};
    const float viewWidth = 16.0f / 9.0f;
    for (int k = 0; k < 3; ++k) {
        // Left edge of quad k plus half its width: the centres are -0.45, 0 and 0.45. In a capture
        // 320 wide they land near x 79, 160 and 241.
        const float centre = -0.6f + 0.45f * static_cast<float>(k) + 0.15f;
        const int x =
            static_cast<int>((centre + viewWidth / 2) / viewWidth * static_cast<float>(batched.width));
        const int shade = gltest::gammaByte(shades[k]);
        expectNear(pixel(batched, x, batched.height / 2), shade, shade, shade, "its own frame", 3);
    }
    const Renderer& renderer = graphics().renderer();
    // Record k drew frame k.
    AnimationSystem& animations = graphics().scriptGraphics().animations;
    // The machine and its context are new for each test, so the three loads in the script are
    // taken to be records 0, 1 and 2 in that order. Another load ahead of them would shift these
    // numbers.
    const int first = animations.record(0)->frameIndexTextures.at(0);
    for (int k = 0; k < 3; ++k) {
        const int handle = animations.record(k)->frameIndexTextures.at(static_cast<size_t>(k));
        // One GL name with different layers is what allows a single call: nothing has to be bound
        // between the records, and the layer alone selects the frame.
        EXPECT_EQ(renderer.textureName(handle), renderer.textureName(first)) << "one set";
        EXPECT_EQ(renderer.textureLayer(handle), k);
    }
    // The same drawing without batching must cost one call per record and give the same bytes,
    // compared exactly and without a tolerance. A count of 3 also means the first round's items
    // are no longer in the list, or there would be 6.
    graphics().renderer().setDrawBatching(false);
    run("drawAll();");
    const CapturedFrame single = frame();
    EXPECT_EQ(graphics().renderer().lastFrameDrawCalls(), 3);
    EXPECT_EQ(single.rgba, batched.rgba);
}

TEST_F(AnimPixels, AnOverlayBlendsOverItsAnimationWhereItIsOpaque) {
    openWindow();
    put("back.fsa", frameFile(kWhite, kWhite, kWhite, kWhite));
    // Index 0 is transparent, so the overlay covers columns 0 and 2 only and the white of the
    // animation below must show in columns 1 and 3.
    put("front.fsa", frameFile(kBlack, 0, kDark, 0));
    run("global back = Video.loadAnimation(\"back.fsa\"); global front = Video.loadAnimation(\"front.fsa\");"
        "back.attachOverlayAnim(front);"
        "Video.translate(-0.5, -0.5); Video.drawAnimation(back);");
    // Only the lower animation is drawn, and its first item already carries the blend program: the
    // overlay is part of that item and not a second quad laid over it.
    ASSERT_EQ(graphics().scriptGraphics().drawLists.getDrawList(0).items.at(0).program.programKind,
              kProgramPaletteBlend);
    const int blended[4][3] = {{0, 0, 0}, {255, 255, 255}, {42, 42, 42}, {255, 255, 255}};
    expectColours(frame(), blended, "front over back");
}

TEST_F(AnimPixels, AnEntityIsDrawnFromItsIdleDataAtItsBodyMirroredByXFlip) {
    openWindow();
    put("e.fsa", frameFile(kWhite, kBlack, kLight, kDark));
    // Fill white and outline black keep the palette as the frame files assume.
    run("ColourManager.setColour(\"w\", table(r = 1, g = 1, b = 1)); ColourManager.setColour(\"k\", table(r "
        "= 0, g = 0, b = 0));"
        "global e = table(drawList = Video.createDrawList(), mainpb = table(x = 0.25, y = 0), xFlip = -1,"
        "  idleAnimData = table(table(anim = Video.loadAnimation(\"e.fsa\"), animWidth = 1, animHeight = 1,"
        "                             colour1 = \"k\", colour2 = \"w\")));");
    gmTableObject* entity = table("e");
    // The first call records the entity's animation into its own draw list, and the second updates
    // that list from the entity's state. The list is then found through the number its script
    // table keeps in _hostListIdx.
    graphics().drawEntityAnimation(&machine, entity);
    graphics().configureEntityDrawLists(&machine, entity);
    const DrawList& list =
        graphics().scriptGraphics().drawLists.getDrawList(table("e")
                                                              ->getByString(&machine, "drawList")
                                                              .getTableObject()
                                                              ->getByString(&machine, "_hostListIdx")
                                                              .getInt());
    // The body's position and the mirroring must not stay on the list's matrix stack, or whatever
    // is drawn into the list afterwards would be moved and flipped too.
    const DrawMatrix& m = list.matrixStack.back();
    EXPECT_TRUE(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0) << "identity after";
    const CapturedFrame captured = frame();
    // The body at x 0.25 and the square centred on it, so the frame spans -0.25 .. 0.75: read the
    // mirrored columns a quarter of the view's height further right.
    const float side = static_cast<float>(captured.height);
    // The top row is white, black, light, dark in the file, so a mirrored one reads dark, light,
    // black, white from left to right.
    const int mirrored[4][3] = {{42, 42, 42}, {213, 213, 213}, {0, 0, 0}, {255, 255, 255}};
    for (int column = 0; column < 4; ++column) {
        // This is texel()'s formula shifted by a quarter of the side, because the body stands at x
        // 0.25. At 320 x 180 column 0 is read at x 137 and column 3 at x 272.
        const float x = (static_cast<float>(captured.width) - side) / 2.0f + side * 0.25f +
                        side * (static_cast<float>(column) + 0.5f) / 4.0f;
        const int* c = mirrored[column];
        expectNear(pixel(captured, static_cast<int>(x), static_cast<int>(side * 0.75f)),
                   gltest::gammaByte(c[0]), gltest::gammaByte(c[1]), gltest::gammaByte(c[2]),
                   "mirrored top row", 3);
    }
}

TEST_F(AnimPixels, AHiddenAnimationVanishesFromARetainedListThatKeepsItsItems) {
    openWindow();
    put("h.fsa", frameFile(kWhite, kWhite, kWhite, kWhite));
    // The body is at the origin, so the square centred on it fills the area texel() reads and no
    // shift is needed. The global a is the same table the entity draws from, so hiding it acts on
    // the entity's animation.
    run("global e = table(drawList = Video.createDrawList(), mainpb = table(x = 0, y = 0),"
        "  idleAnimData = table(table(anim = Video.loadAnimation(\"h.fsa\"), animWidth = 1, animHeight = "
        "1)));"
        "global a = e.idleAnimData[0].anim;");
    gmTableObject* entity = table("e");
    graphics().drawEntityAnimation(&machine, entity);
    graphics().configureEntityDrawLists(&machine, entity);
    const CapturedFrame shown = frame();
    expectNear(texel(shown, 1, 0), 255, 255, 255, "shown");

    run("a.setIsHidden(1);");
    // drawEntityAnimation is left out on purpose: the list still holds what was recorded before,
    // so the change has to come from configuring it again.
    graphics().configureEntityDrawLists(&machine, entity);
    const CapturedFrame hidden = frame();
    const std::uint8_t* at = texel(hidden, 1, 0);
    EXPECT_LT(at[0], 100) << "hidden";
    const int index = entity->getByString(&machine, "drawList")
                          .getTableObject()
                          ->getByString(&machine, "_hostListIdx")
                          .getInt();
    // The two items recorded at the start are still there while nothing is visible. That is why
    // showing the animation again needs no new drawing, only another configure.
    EXPECT_EQ(graphics().scriptGraphics().drawLists.getDrawList(index).items.size(), 2u) << "items kept";

    run("a.setIsHidden(0);");
    graphics().configureEntityDrawLists(&machine, entity);
    expectNear(texel(frame(), 1, 0), 255, 255, 255, "shown again");
}

// Builds a 2 x 2 PNG frame with 8 bits per channel. Colour type 6 is RGBA, so a row is 2 x 4 = 8
// bytes, here all 200; type 3 stores one palette index per pixel, so a row is two bytes of index
// 1. The last argument is 4 only for type 3, the type that cannot do without a palette.
std::string pngFrameFile(int colourType) {
    const std::vector<Bytes> rows(2, colourType == 6 ? Bytes(8, 200) : Bytes(2, 1));
    const Bytes image = spritefiles::png(2, 2, 8, colourType, rows, colourType == 3 ? 4 : 0);
    const Bytes bytes = container({{"p", image}});
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(AnimPixels, FramesLoadedBeforeTheRendererReachEveryRecordOfTheirPath) {
    put("rgba.fsa", pngFrameFile(6));
    AnimationSystem& animations = graphics().scriptGraphics().animations;
    // Both loads happen before openWindow(), so no texture can be made yet. The record still lists
    // its one frame, with handle 0 standing for a texture that does not exist so far.
    const int first = animations.load(&context.vfs(), "rgba.fsa", false).index;
    const int second = animations.load(&context.vfs(), "rgba.fsa", false).index;
    ASSERT_EQ(animations.record(second)->frameTextures, std::vector<std::int32_t>{0});
    openWindow();
    // One call has to serve both records: the upload gives the path's frame a handle, and the
    // second record must receive that same handle instead of an upload of its own.
    graphics().uploadPendingAnimationFrames();
    const int handle = animations.record(first)->frameTextures.at(0);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(animations.record(second)->frameTextures.at(0), handle) << "the copy shares the upload";
    EXPECT_EQ(animations.pendingCount(), 0u) << "nothing is walked again";
}

TEST_F(AnimPixels, IndexMapTexturesAreMadeOncePerPathAndFrame) {
    // Records of one path share their index maps, so a texture made for one serves them all: later
    // records pick it up, and an index of a frame out of range makes nothing.
    openWindow();
    put("shared.fsa", frameFile(kWhite, kBlack, kLight, kDark));
    put("other.fsa", frameFile(kWhite, kWhite, kBlack, kBlack));
    AnimationSystem& animations = graphics().scriptGraphics().animations;
    const int first = animations.load(&context.vfs(), "shared.fsa", false).index;
    const int second = animations.load(&context.vfs(), "shared.fsa", false).index;
    const int other = animations.load(&context.vfs(), "other.fsa", false).index;
    // Taken after the three loads and before the first request, so the difference at the end
    // counts only what frameIndexTexture makes.
    const int before = graphics().renderer().textureTableLength();
    const int handle = animations.frameIndexTexture(first, 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(animations.frameIndexTexture(second, 0), handle);
    EXPECT_EQ(animations.record(second)->frameIndexTextures.at(0), handle) << "kept by the record";
    const int third = animations.load(&context.vfs(), "shared.fsa", false).index;
    EXPECT_EQ(animations.frameIndexTexture(third, 0), handle) << "a record loaded afterwards";
    EXPECT_EQ(animations.frameIndexTexture(first, 1), 0) << "no second frame";
    const int otherHandle = animations.frameIndexTexture(other, 0);
    EXPECT_GT(otherHandle, 0);
    EXPECT_NE(otherHandle, handle) << "another path has maps of its own";
    // Five requests add two entries, one for frame 0 of each path. The repeated requests and the
    // one for a frame that does not exist add none.
    EXPECT_EQ(graphics().renderer().textureTableLength(), before + 2);
}

TEST_F(AnimPixels, PaletteExpansionsStayBoundedAndKeepTheOnesOnShow) {
    openWindow();
    put("pal.fsa", pngFrameFile(3));
    run("global a = Video.loadAnimation(\"pal.fsa\"); global b = Video.loadAnimation(\"pal.fsa\");");
    AnimationSystem& animations = graphics().scriptGraphics().animations;
    const int first = table("a")->getByString(&machine, "_hostAnim").getInt();
    const int other = table("b")->getByString(&machine, "_hostAnim").getInt();
    ASSERT_FALSE(animations.record(first)->isIndexFrame(0)) << "an 8-bit frame is expanded on the host";
    // This texture belongs to the record that is never recoloured. It is older than all those made
    // in the loop, so evicting by age alone would delete it.
    const int kept = animations.record(other)->frameTextures.at(0);
    std::vector<int> made;
    // Red differs in each round, from 0 up to 299/300, so the record needs a new expansion of its
    // palette every time. The number of rounds has to stay above kExpandedFrameLimit, or nothing
    // would be evicted and the last check would fail.
    for (int i = 0; i < 300; ++i) {
        run("ColourManager.setColour(\"f\", table(r = " + std::to_string(i / 300.0) +
            ", g = 0.5, b = 0.5));"
            "COLOURSCHEME_SetAnimationPaletteColour(a, \"f\", \"f\");");
        made.push_back(animations.record(first)->frameTextures.at(0));
    }
    EXPECT_LE(animations.expandedSetCount(), AnimationSystem::kExpandedFrameLimit);
    Renderer& renderer = graphics().renderer();
    // A texture name of 0 marks a handle whose texture is gone. The newest set is in use by the
    // first record and the kept one by the other, so both must still have a name, while the first
    // set made in the loop is shown by no record any more.
    EXPECT_NE(renderer.textureName(made.back()), 0u) << "the set on show stays";
    EXPECT_NE(renderer.textureName(kept), 0u) << "another record's set on show stays";
    EXPECT_EQ(renderer.textureName(made.front()), 0u) << "an evicted set's texture is deleted";
}

}  // namespace
