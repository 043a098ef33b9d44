// Printing with a test font: where glyph quads land and what they sample, the PRINTINFO extent of
// boxes, breaks, alignment and scrolling, print texts made from format tables and their failures,
// splitString's lines, the font setters, button pictures, and fonts and pictures asked for before
// the renderer was ready. Then the pixels of a printed glyph.
#include <gtest/gtest.h>

#include "graphics/text/bitmap_fonts.h"
#include "graphics/text/text_fixture.h"
#include "graphics/text/text_print_api.h"

namespace {

using texttest::TextScriptTest;

// C shows placement where A cannot, since its width, bearing and offset are not the plain 1, 0 and
// 0. The first triangle runs bottom left, bottom right, top right, and the second ends at top
// left; the two corners it shares with the first are not compared.
TEST_F(TextScriptTest, AGlyphIsTwoTrianglesAtItsPlacementSamplingItsAtlasRectangle) {
    ASSERT_TRUE(runs("global r = Video.print(1, 2, \"C\", 0.5);")) << err;
    // The result is the height of the printed lines, 1.13 sizes for a line: 0.5 * 1.13 = 0.565.
    EXPECT_FLOAT_EQ(global("r").getFloat(), 0.565f);
    const std::vector<DrawItem>& items = rootItems();
    ASSERT_EQ(items.size(), 2u);
    const BitmapFont* font = graphics().text().currentFont();
    ASSERT_NE(font, nullptr);
    const auto expectVertex = [&](const RenderVertex& v, float x, float y, float u, float vv,
                                  const char* what) {
        EXPECT_FLOAT_EQ(v.x, x) << what;
        EXPECT_FLOAT_EQ(v.y, y) << what;
        EXPECT_FLOAT_EQ(v.u, u) << what;
        EXPECT_FLOAT_EQ(v.v, vv) << what;
    };
    // x0 = 1 + 0.5 * 0.1, y0 = 2 - 0.5 * 0.2, 0.25 wide and high; u 32..48 of 64, v 0..16 of 32 from the
    // bottom.
    expectVertex(items[0].vertices[0], 1.05f, 1.9f, 0.5f, 1.0f, "bottom left");
    expectVertex(items[0].vertices[1], 1.3f, 1.9f, 0.75f, 1.0f, "bottom right");
    expectVertex(items[0].vertices[2], 1.3f, 2.15f, 0.75f, 0.5f, "top right");
    expectVertex(items[1].vertices[2], 1.05f, 2.15f, 0.5f, 0.5f, "top left");
    for (const DrawItem& item : items) {
        EXPECT_EQ(item.texture, font->texture);
        // The script set no font attributes, so these are the values a fresh text state prints
        // with. They travel on the draw item itself.
        EXPECT_FLOAT_EQ(item.distanceRange[0], 0.35f);
        EXPECT_FLOAT_EQ(item.distanceRange[1], 0.5f);
    }
    EXPECT_EQ(graphics().printCount(), 1);
}

// Prints a mixed line, then emits the same triangles singly through emitTexturedTriangle and
// compares the captured items. The way print fills a DrawItem therefore cannot drift from the
// general emission in vertices, view, depth, stencil or program state. A field added to DrawItem
// is covered once it is compared here as well.
TEST_F(TextScriptTest, EveryGlyphTriangleCarriesWhatItsOwnEmissionWouldCapture) {
    ASSERT_TRUE(runs("Video.setColour(0.2, 0.4, 0.6, 0.8); Video.print(0.5, -1, \"AC{ACCEPT}C.A\", 0.3);"))
        << err;
    DrawListSystem& lists = graphics().scriptGraphics().drawLists;
    const BitmapFont* font = graphics().text().currentFont();
    ASSERT_NE(font, nullptr);
    // A copy, not a reference: the emissions below append to the same list and may move its
    // storage. Six quads make the 12 items: A, C, the picture for the tag, C, the full stop and A.
    const std::vector<DrawItem> printed = rootItems();
    ASSERT_EQ(printed.size(), 12u);
    for (size_t k = 0; k < printed.size(); ++k) {
        const DrawItem& glyph = printed[k];
        // The button picture has a texture of its own and is left out, so ten of the twelve
        // triangles are compared.
        if (glyph.texture != font->texture) continue;
        TriangleCoords coords{};
        for (size_t v = 0; v < 3; ++v)
            coords[v] = {glyph.vertices[v].x, glyph.vertices[v].y, glyph.vertices[v].u, glyph.vertices[v].v};
        // The flag is raised just around the emission, so that the item is captured as text and
        // not as an ordinary textured triangle.
        lists.printingText = true;
        lists.emitTexturedTriangle(0, font->texture, coords);
        lists.printingText = false;
        const DrawItem& alone = rootItems().back();
        // Sequence numbers grow with emission, so the repeated triangle must come later. This is
        // the one field here that is expected to differ.
        EXPECT_GT(alone.sequence, glyph.sequence) << k;
        EXPECT_EQ(alone.animationIndex, glyph.animationIndex) << k;
        for (size_t v = 0; v < 3; ++v) {
            const RenderVertex &a = alone.vertices[v], &b = glyph.vertices[v];
            // The floats are compared exactly, without a tolerance: both paths get the same
            // corners and colour, so the slightest difference means that a field is computed in
            // another way.
            const float left[9] = {a.x, a.y, a.r, a.g, a.b, a.a, a.u, a.v, a.z};
            const float right[9] = {b.x, b.y, b.r, b.g, b.b, b.a, b.u, b.v, b.z};
            for (int f = 0; f < 9; ++f)
                EXPECT_EQ(left[f], right[f]) << k << " vertex " << v << " field " << f;
        }
        EXPECT_EQ(alone.viewRect, glyph.viewRect) << k;
        EXPECT_EQ(alone.depth, glyph.depth) << k;
        EXPECT_EQ(alone.layer, glyph.layer) << k;
        EXPECT_EQ(alone.distanceRange, glyph.distanceRange) << k;
        EXPECT_EQ(alone.depthState.test, glyph.depthState.test) << k;
        EXPECT_EQ(alone.depthState.write, glyph.depthState.write) << k;
        EXPECT_EQ(alone.depthState.strictLess, glyph.depthState.strictLess) << k;
        EXPECT_EQ(alone.inheritColour, glyph.inheritColour) << k;
        EXPECT_EQ(alone.selection.enabled, glyph.selection.enabled) << k;
        EXPECT_EQ(alone.selection.colour, glyph.selection.colour) << k;
        EXPECT_EQ(alone.outerMatrix, glyph.outerMatrix) << k;
        EXPECT_EQ(alone.program.programKind, glyph.program.programKind) << k;
        EXPECT_EQ(alone.program.paletteTexture, glyph.program.paletteTexture) << k;
        EXPECT_EQ(alone.ownMatrix.a, glyph.ownMatrix.a) << k;
        EXPECT_EQ(alone.ownMatrix.tx, glyph.ownMatrix.tx) << k;
        EXPECT_EQ(alone.clearFlags, glyph.clearFlags) << k;
        EXPECT_EQ(alone.stencil.enabled, glyph.stencil.enabled) << k;
        EXPECT_EQ(alone.stencil.colourWrite, glyph.stencil.colourWrite) << k;
        EXPECT_EQ(alone.inheritStencil, glyph.inheritStencil) << k;
    }
}

// For text with at least one line, top is y plus the size, and bottom is y less a tenth of the
// size and 1.13 sizes for every line after the first. "A^B" at 0.5 gives 0 - 0.05 - 0.565 =
// -0.615. The item count is two per glyph that is kept.
TEST_F(TextScriptTest, PrintInfoReportsTheExtentOfWhatWasLaidOut) {
    // The box form of print takes left, right and y; the other form takes a point. In the wrapped
    // row the lines are 2.5 and 2 wide and start at 0.5 and 1, and left reports the smaller. The
    // scrolled row reports the whole line, 0.61 to 4.61, although the drawn glyphs stop at 2.
    const struct {
        const char* call;
        float result, left, right, top, bottom;
        int lines;
        std::size_t items;
    } cases[] = {
        // A box of 10 at y 3: right-aligned, one line of 4.5 (the space is a glyph without area).
        {"Video.print(0, 10, 3, 0, \"AB AB\", 1, TEXTALIGN_RIGHT, i)", 1.13f, 5.5f, 10.0f, 4.0f, 2.9f, 1, 10},
        // A box of 3 wraps at the space; the first line keeps it (2.5 wide).
        {"Video.print(0, 3, 3, 0, \"AB AB\", 1, TEXTALIGN_RIGHT, i)", 2.26f, 0.5f, 3.0f, 4.0f, 1.77f, 2, 10},
        {"Video.print(-2, 2, 0, 0, \"AA\", 1, TEXTALIGN_CENTER, i)", 1.13f, -1.0f, 1.0f, 1.0f, -0.1f, 1, 4},
        {"Video.print(0, 0, \"A^B\", 0.5, 0, i)", 1.13f, 0.0f, 0.5f, 0.5f, -0.615f, 2, 4},
        // Nothing to print: the size back, the edges crossed.
        {"Video.print(2, 3, \"\", 0.7, 0, i)", 0.7f, 2.0f, 2.0f, 3.0f, 3.0f, 0, 0},
        {"Video.print(0, 0, \"A\", 1, 0, j)", 1.13f, 0.0f, 1.0f, 1.0f, -0.1f, 1, 0},
        // Scrolling a line of 4 in a box of 2: from left + 0.61, clipped to the box.
        {"Video.print(0, 2, 0, 0, \"AAAA\", 1, TEXTCUTOFF_SCROLL, i)", 1.13f, 0.61f, 4.61f, 1.0f, -0.1f, 1,
         4},
    };
    for (const auto& c : cases) {
        // Emptied first, or the item count would include the glyphs of the rows before.
        rootItems().clear();
        ASSERT_TRUE(runs(std::string("global i = PRINTINFO(); global j = PRINTINFO(); j.shouldDraw = 0;"
                                     "global r = ") +
                         c.call + ";"))
            << err;
        // The row that passes j measures without drawing, because shouldDraw is 0 there, and its
        // extent has to be read from j.
        const char* info = std::string(c.call).find(", j)") != std::string::npos ? "j" : "i";
        EXPECT_NEAR(global("r").getFloatOrInt(), c.result, 1e-5) << c.call;
        EXPECT_NEAR(member(info, "left"), c.left, 1e-5) << c.call;
        EXPECT_NEAR(member(info, "right"), c.right, 1e-5) << c.call;
        EXPECT_NEAR(member(info, "top"), c.top, 1e-5) << c.call;
        EXPECT_NEAR(member(info, "bottom"), c.bottom, 1e-5) << c.call;
        EXPECT_EQ(global(info).getTableObject()->getByString(&machine, "numLines").getInt(), c.lines)
            << c.call;
        EXPECT_EQ(rootItems().size(), c.items) << c.call;
    }
    // The second glyph of the scrolled line crosses the right edge: cut there, its u with it.
    const std::vector<DrawItem>& items = rootItems();
    // The items of the last row are still in the list. The glyphs starting at 0.61 and 1.61
    // remain, while those at 2.61 and 3.61 lie outside the box.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FLOAT_EQ(items[2].vertices[1].x, 2.0f);
    // The cut glyph keeps 2 - 1.61 = 0.39 of its width. A spans 16 of the 64 atlas columns, so its
    // right u becomes 0.39 * 0.25 = 0.0975.
    EXPECT_NEAR(items[2].vertices[1].u, 0.39f * 0.25f, 1e-5);
}

// The scroll runs until the end of the line meets the right edge of the box: the lead of 0.61 plus
// the width of 4, less the box of 2, gives the offset 2.61 at scrollT 1.
TEST_F(TextScriptTest, AtTheEndOfTheScrollTheLastGlyphsShow) {
    ASSERT_TRUE(runs(
        "global i = PRINTINFO(); i.scrollT = 1; Video.print(0, 2, 0, 0, \"AAAA\", 1, TEXTCUTOFF_SCROLL, i);"))
        << err;
    // Offset 2.61: the glyphs at -2 and -1 fall outside, those at 0 and 1 are drawn.
    const std::vector<DrawItem>& items = rootItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_NEAR(items[0].vertices[0].x, 0.0f, 1e-5);
    EXPECT_NEAR(items[2].vertices[1].x, 2.0f, 1e-5);
}

// The format is at index 0 of the table and %1 names index 1; %0 gives that first value too, and
// %% a percent sign. Nested tables are resolved before they are put in. The untranslated member
// serves when there is no format, and its text stays as it stands. An index without a value or a
// function as a value fails, while null is empty text.
TEST_F(TextScriptTest, PrintTextsComeFromFormatTablesAndFailWithoutLooping) {
    const struct {
        const char* value;
        bool resolves;
        const char* text;
    } cases[] = {
        {"table(\"%1 and %2\", 3, 7)", true, "3 and 7"},
        {"table(\"%0!\", \"x\")", true, "x!"},
        {"table(\"100%% %1\", 1.5)", true, "100% 1.5"},
        {"table(\"<%1>\", table(\"%1\", -12))", true, "<-12>"},
        {"table(untranslated = \"raw %1\")", true, "raw %1"},
        {"table(\"fmt\", untranslated = \"raw\")", true, "fmt"},
        {"table(\"%3\", 1, 2)", false, ""},
        {"table(\"%1\", function() {})", false, ""},
        {"null", true, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(runs(std::string("global v = ") + c.value + ";")) << err;
        std::string text;
        std::vector<const gmTableObject*> visiting;
        // visiting holds the tables being resolved, which is how a table inside itself is noticed.
        // It has to be empty again after success and failure alike, or a later use of the same
        // table would look like a loop.
        EXPECT_EQ(resolvePrintText(&machine, global("v"), text, visiting), c.resolves) << c.value;
        if (c.resolves) {
            EXPECT_EQ(text, c.text) << c.value;
        }
        EXPECT_TRUE(visiting.empty());
    }
    // A table holding itself fails the print call, and nothing is drawn or reported.
    EXPECT_FALSE(
        runs("global i = PRINTINFO(); global t = table(\"%1\"); t[1] = t; Video.print(0, 0, t, 1, 0, i);"));
    EXPECT_TRUE(rootItems().empty());
    // 4 is what a fresh PRINTINFO holds in right, so the failed print wrote nothing back.
    EXPECT_FLOAT_EQ(member("i", "right"), 4.0f);
    EXPECT_FALSE(runs("Video.print(0, 0, table(\"%3\", 1, 2), 1);"));
    // print's three names are one function.
    ASSERT_TRUE(runs(
        "global same = Video.print == Video.printTranslated && Video.print == Video.printUntranslated;"));
    EXPECT_EQ(global("same").getInt(), 1);
}

// The characters that cause a break belong to no line. "AB " fills the box of 2.5, so the text
// breaks at the space at index 2, and the ^ at index 5 ends the second line. The starts are
// therefore 0, 3 and 6.
TEST_F(TextScriptTest, SplitStringBreaksWithTheCurrentFont) {
    ASSERT_TRUE(runs("global s = Video.splitString(0, 2.5, \"AB AB^A\", 1);")) << err;
    gmTableObject* lines = global("s").getTableObject();
    ASSERT_NE(lines, nullptr);
    const int expected[][2] = {{0, 2}, {3, 2}, {6, 1}};
    ASSERT_EQ(lines->count(), 3);
    for (int k = 0; k < 3; ++k) {
        gmTableObject* line = lines->get(k).getTableObject();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->getByString(&machine, "startIndex").getInt(), expected[k][0]) << k;
        EXPECT_EQ(line->getByString(&machine, "length").getInt(), expected[k][1]) << k;
    }
}

TEST_F(TextScriptTest, TheFontSettersChangeTheCurrentFontOnlyToOneThatLoads) {
    put("Other.json", R"({"image":"fonts/atlas.png",{"charCode":65,"advance":2}})");
    // Printed from x 0 at size 1, the right edge equals the advance of A, which tells the fonts
    // apart: 1 in the fixture's font and 2 in Other.
    const auto widthOfA = [&] {
        EXPECT_TRUE(runs("global i = PRINTINFO(); Video.print(0, 0, \"A\", 1, 0, i);")) << err;
        return member("i", "right");
    };
    EXPECT_FLOAT_EQ(widthOfA(), 1.0f);
    ASSERT_TRUE(runs("Video.setFont(\"Other\");"));
    EXPECT_FLOAT_EQ(widthOfA(), 2.0f);
    // None of these requests changes the font, so A stays 2 wide: a request that fails leaves the
    // former font in use.
    ASSERT_TRUE(runs("Video.setFont(\"missing\"); Video.setHeavyFont(); Video.setFont(\"\");"));
    EXPECT_FLOAT_EQ(widthOfA(), 2.0f);
    ASSERT_TRUE(runs("Video.setNormalFont();"));
    EXPECT_FLOAT_EQ(widthOfA(), 1.0f);
}

// A picture takes a square of the print size. After the advance of A it runs from x 1 to 2 and up
// to y 1, and adds two items. The _ function turns an action tag into a button tag, and the name
// inside that is the name of the picture file.
TEST_F(TextScriptTest, ButtonTagsPrintAsPicturesOfTheSize) {
    ASSERT_TRUE(
        runs("global i = PRINTINFO(); Video.print(0, 0, \"A{ACCEPT}\", 1, 0, i); global u = _(\"{JUMP}\");"))
        << err;
    EXPECT_FLOAT_EQ(member("i", "right"), 2.0f);
    EXPECT_STREQ(global("u").getCString(), "{CROSS}");
    const std::vector<DrawItem>& items = rootItems();
    ASSERT_EQ(items.size(), 4u);
    // Asking for the picture again gives the handle that print used, so the item can be compared
    // with it.
    const int picture = graphics().text().loadButtonGlyphImage("CROSS");
    ASSERT_GE(picture, 1);
    EXPECT_EQ(items[2].texture, picture);
    EXPECT_FLOAT_EQ(items[2].vertices[0].x, 1.0f);
    EXPECT_FLOAT_EQ(items[2].vertices[2].y, 1.0f);
    EXPECT_FLOAT_EQ(items[2].vertices[0].v, 1.0f);
    // A tag without a picture is its characters: braces and letters the font lacks take no room.
    ASSERT_TRUE(runs("Video.print(0, 0, \"{L1}A\", 1, 0, i);"));
    EXPECT_FLOAT_EQ(member("i", "right"), 1.0f);
}

// The renderer is shut down and started again inside the test. A request that fails without a
// renderer must not be kept as a failure, or text asked for during startup would stay missing for
// the whole run.
TEST_F(TextScriptTest, FontsAndPicturesAskedForBeforeTheRendererAreTriedAgain) {
    graphics().shutdownRenderer();
    TextSystem& text = graphics().text();
    EXPECT_EQ(text.loadBitmapFont("HelveticaNeueLTCom-Lt"), nullptr);
    EXPECT_EQ(text.loadButtonGlyphImage("CROSS"), 0);
    ASSERT_TRUE(graphics().initRenderer(window));
    EXPECT_NE(text.loadBitmapFont("HelveticaNeueLTCom-Lt"), nullptr);
    EXPECT_GE(text.loadButtonGlyphImage("CROSS"), 1);
    // With a renderer a failure is remembered: the file written later is not read.
    EXPECT_EQ(text.loadBitmapFont("Later"), nullptr);
    put("Later.json", texttest::kTestFont);
    EXPECT_EQ(text.loadBitmapFont("Later"), nullptr);
}

// A covers x -0.3 to 0 and y -0.2 to 0.1, and B the same height from x 0 to 0.3. The samples are
// the middle of both glyphs and two points 0.05 outside A. B has a quad as well, but red is 0 in
// its half of the atlas, so the black clear shows through.
TEST_F(TextScriptTest, APrintedGlyphColoursTheFrameWhereItsAtlasIsInked) {
    graphics().view().screenSpace = true;
    graphics().clear(0, 0, 0, 1, 7);
    ASSERT_TRUE(runs("Video.setColour(1, 0, 0); Video.print(-0.3, -0.2, \"AB\", 0.3);")) << err;
    const CapturedFrame frame = renderScreen();
    ASSERT_GT(frame.width, 0);
    expectColour(at(frame, -0.15f, -0.05f), 1, 0, 0, "inside A");
    expectColour(at(frame, 0.15f, -0.05f), 0, 0, 0, "B samples the empty half");
    expectColour(at(frame, -0.15f, 0.15f), 0, 0, 0, "above A");
    expectColour(at(frame, -0.35f, -0.05f), 0, 0, 0, "left of A");
}

}  // namespace

// Printed glyphs join the command of the draw before them as any like draw does: one command for
// lines of one state, wherever their items come from, and one per triangle for a state with a NaN.
TEST_F(TextScriptTest, PrintedGlyphsShareACommandExactlyWhereLikeDrawsWould) {
    // A glyph is two triangles or six vertices, so the four glyphs of the first row in one command
    // give 24.
    struct Case {
        const char* name;
        const char* script;
        std::vector<size_t> vertices;  // of each draw command in order
    };
    // Colour is stored in the vertices, so a change of colour still leaves one command of 18. The
    // distance range is state of the command and splits the glyphs into 12 and 6. A NaN compares
    // unequal even to itself, so no two triangles match and "AB" gives four commands of 3.
    const Case cases[] = {
        {"two lines", "Video.print(0, 0, \"AB\", 0.3); Video.print(0, 0.5, \"CA\", 0.3);", {24}},
        {"lines of a called list",
         "global l = Video.createDrawList(); l.print(0, 0, \"AB\", 0.3); l.print(0, 0.5, \"C\", 0.3);"
         "Video.callDrawList(l);",
         {18}},
        {"a colour between two lines",
         "Video.print(0, 0, \"AB\", 0.3); Video.setColour(1, 0, 0); Video.print(0, 0.5, \"C\", 0.3);",
         {18}},
        {"a range between two lines",
         "Video.print(0, 0, \"AB\", 0.3); Video.setFontRenderAttributes(0.2, 0.6);"
         "Video.print(0, 0.5, \"C\", 0.3);",
         {12, 6}},
        {"a range holding a NaN",
         "local z = 0.0; Video.setFontRenderAttributes(0.35, z / z); Video.print(0, 0, \"AB\", 0.3);",
         {3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        // The reset empties the list between rows; without it the counts would add up.
        ASSERT_TRUE(runs(std::string("Video.reset();") + c.script)) << c.name << err;
        graphics().compileDrawLists();
        std::vector<size_t> vertices;
        for (const RenderCommand& command : graphics().renderer().commands())
            if (command.kind == kRenderDraw) vertices.push_back(command.vertices.size());
        EXPECT_EQ(vertices, c.vertices) << c.name;
        // Dropped once read, so that the next row counts its own commands alone.
        graphics().discardCommands();
    }
}
