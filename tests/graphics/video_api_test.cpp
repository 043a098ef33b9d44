// The Video library's texture face in a host without a window: Video restored every step, texture
// tables of files and saved images with their sizes, factors and generations, the unload rules,
// loadTexture's info table, save-request images, palette objects and the view scale.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/script_eval.h"
#include "data/script/save_requests.h"
#include "graphics/core/two_colour_palette.h"
#include "script/table.h"
#include "support/sprite_files.h"
#include "support/test_files.h"

namespace {

using spritefiles::Bytes;
using spritefiles::png;

// Copies the full byte range, so the zero bytes inside a PNG survive. A conversion through a C
// string would cut the picture at the first of them.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Colour type 6 at depth 8 is RGBA, so each row holds four bytes per pixel. An 8 x 6 picture gets
// 6 rows of 32 bytes, all 255.
std::string rgbaPng(std::uint32_t w, std::uint32_t h) {
    return text(png(w, h, 8, 6, std::vector<Bytes>(h, Bytes(std::size_t(w) * 4, 255))));
}

// Colour type 3 is indexed colour: one byte per pixel, here index 1 throughout. The memory tests
// rely on this kind being charged differently from RGBA.
std::string palettePng(std::uint32_t w, std::uint32_t h) {
    return text(png(w, h, 8, 3, std::vector<Bytes>(h, Bytes(w, 1)), 4));
}

// Gives each test its own asset and save folders plus a machine with Video already registered.
// Files can be written after construction, because the tests put them in place just before the
// script asks for them.
class VideoApi : public apptest::ScriptEvalTest {
protected:
    // Both folders are in place before the first step() registers Video. The TempDir members are
    // already built here, since members are initialised before the constructor body runs.
    VideoApi() {
        context.vfs().addAssetDirectory(assets.path());
        context.data().areas.saveFolder = saves.path();
        step();
    }
    // Registers Video on the same machine again, which is how a test replays the per-step
    // restoring after a script has changed or removed the table.
    void step() { context.services().graphics->registerVideoLibrary(&machine); }
    // Parent folders are created first because paths such as "ui/en/c.png" name directories that a
    // fresh temporary folder lacks.
    void put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(assets / path).parent_path());
        testfiles::writeBytes(assets / path, bytes);
    }
    // Demands a real float, so an int result with the right value still fails. It uses EXPECT
    // because the fatal ASSERT macros only work in functions that return void.
    float evalFloat(const std::string& expression) {
        const gmVariable value = eval(expression);
        EXPECT_TRUE(value.isFloat()) << expression;
        return value.getFloat();
    }

    testfiles::TempDir assets, saves;
};

TEST_F(VideoApi, VideoIsRestoredEveryStepKeepingScriptFunctionsOfTheKeptNames) {
    // Four overrides probe two rules. The script function returning 7 is tried under one name that
    // keeps it and two that do not, and the number 3 under createPalette shows that only functions
    // can be kept.
    ASSERT_EQ(run("global mine = function() { return 7; }; Video.getTexture = mine; Video.clear = mine;"
                  "Video.getTextureMemFree = mine; Video.createPalette = 3;"),
              0);
    step();
    EXPECT_EQ(evalInt("Video.getTexture()"), 7) << "a script function under a kept name stays";
    EXPECT_EQ(eval("Video.clear()").isNull(), true) << "clear is bound again";
    EXPECT_EQ(evalInt("Video.getTextureMemFree()"), 178257920);
    EXPECT_TRUE(eval("Video.createPalette()").isTable()) << "a value that is no function is replaced";

    // With the whole table gone there is nothing to keep, so the next step must build Video anew
    // with each of the listed names bound to a function.
    ASSERT_EQ(run("Video = null;"), 0);
    step();
    const char* names[] = {"getTexture",
                           "getTextureExtX",
                           "getTextureExtY",
                           "loadTexture",
                           "loadTextureFromSaveRequest",
                           "unloadTextureByHandle",
                           "unloadTexture",
                           "getTextureMemFree",
                           "purgeUnusedTexturesDelayed",
                           "createPalette",
                           "getScreenViewScale",
                           "setScreenViewScale",
                           "flushStaticSurface",
                           "isPointInView",
                           "clear"};
    for (const char* name : names) EXPECT_TRUE(eval(std::string("Video.") + name).isFunction()) << name;
}

TEST_F(VideoApi, SmallFunctionsOfTheLibrary) {
    // The capture has to start before the call and ends with GetCapturedStderr, which also gives
    // stderr back to the later checks.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(eval("Video.isPointInView(1, 2)").isNull());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Video.isPointInView not longer used.\n");

    // The scale is held to the range 0.75 to 1.25: 3 ends at 1.25, 0.5 and -2 at 0.75, while 1.1
    // passes unchanged. A call without an argument sets 1.0; coming right after 1.1, it shows that
    // the old value is not simply left alone.
    const struct {
        const char* call;
        float zoom;
    } scales[] = {{"Video.setScreenViewScale(3)", 1.25f},
                  {"Video.setScreenViewScale(0.5)", 0.75f},
                  {"Video.setScreenViewScale(1.1)", 1.1f},
                  {"Video.setScreenViewScale()", 1.0f},
                  {"Video.setScreenViewScale(-2)", 0.75f}};
    for (const auto& item : scales) {
        ASSERT_EQ(run(std::string(item.call) + ";"), 0);
        EXPECT_FLOAT_EQ(evalFloat("Video.getScreenViewScale()"), item.zoom) << item.call;
    }
    // An empty table is accepted and yields 1.0, whereas a missing argument or a number raises a
    // script error.
    EXPECT_FLOAT_EQ(evalFloat("Video.getTextureExtX(table())"), 1.0f);
    EXPECT_TRUE(raises("Video.getTextureExtY();"));
    EXPECT_TRUE(raises("Video.getTextureExtX(3);"));
}

TEST_F(VideoApi, FileTexturesGiveTheirVariantSizeFactorAndMemory) {
    put("Zol_Trundel/a.png", rgbaPng(8, 6));
    put("Zol_b.png", rgbaPng(10, 10));
    put("ui/en/c.png", palettePng(3, 3));
    // Colour type 2 is RGB, hence 30 bytes for a row of 10 pixels. It is still charged like RGBA:
    // 10 * 10 * 4 = 400, rounded up to 448, not the 300 bytes of its own pixels.
    put("d.png", text(png(10, 10, 8, 2, std::vector<Bytes>(10, Bytes(30, 9)))));
    put("junk.png", "no picture");
    EXPECT_EQ(evalInt("Video.getTextureMemFree()"), 178257920);

    // The script names "Trundel/a.png" but gets the Zol_ variant, with factor 0.5. getDimensions
    // applies the factor, giving 4 x 3 from 8 x 6, while w keeps the file's own 8.
    ASSERT_EQ(run("global t = Video.getTexture(\"Trundel/a.png\");"), 0);
    EXPECT_EQ(evalText("t.path"), "Zol_Trundel/a.png");
    EXPECT_FLOAT_EQ(evalFloat("t.getResizeFactor()"), 0.5f);
    EXPECT_FLOAT_EQ(evalFloat("t.getDimensions().x"), 4.0f);
    EXPECT_FLOAT_EQ(evalFloat("t.getDimensions().y"), 3.0f);
    EXPECT_FLOAT_EQ(evalFloat("t.w"), 8.0f);
    EXPECT_EQ(evalInt("t.isValid()"), 1);
    EXPECT_TRUE(eval("t.getSubTexture()").isTable());
    // Tables compare by identity, so this holds only if both calls hand out the same sub-texture
    // table.
    EXPECT_EQ(evalInt("t.getSubTexture() == t.getSubTexture()"), 1);
    // The charge uses the unscaled size: 8 * 6 * 4 = 192 bytes, already a multiple of 64.
    EXPECT_EQ(evalInt("Video.getTextureMemFree()"), 178257920 - 192);

    EXPECT_FLOAT_EQ(evalFloat("Video.getTexture(\"Zol_b.png\").getResizeFactor()"), 1.0f) << "named prefixed";
    EXPECT_FLOAT_EQ(evalFloat("Video.getTexture(\"b.png\").getResizeFactor()"), 0.5f);
    EXPECT_EQ(evalText("Video.getTexture(\"ui/c.png\").path"), "ui/en/c.png");
    // Zol_b.png was asked for under two names but is charged once, 400 bytes rounded up to 448.
    // The indexed 3 x 3 picture costs 9 bytes rounded up to 64, plus 1024 for its palette, so
    // 1088.
    EXPECT_EQ(evalInt("Video.getTextureMemFree()"), 178257920 - 192 - 448 - 1088);
    ASSERT_EQ(run("Video.getTexture(\"d.png\");"), 0);
    EXPECT_EQ(evalInt("Video.getTextureMemFree()"), 178257920 - 192 - 448 - 1088 - 448);

    // A missing file still yields a usable table: handle 0, a width of 128 and isValid() 0, so
    // scripts have to ask isValid() and not test for null.
    ASSERT_EQ(run("global m = Video.getTexture(\"none.png\");"), 0);
    EXPECT_EQ(evalInt("m.handle"), 0);
    EXPECT_FLOAT_EQ(evalFloat("m.w"), 128.0f);
    EXPECT_EQ(evalInt("m.isValid()"), 0);
    // A handmade table borrows the method. With w at 0 the size has to come from the file at path,
    // and since junk.png has no readable header the result falls back to 128.
    ASSERT_EQ(run("global j = table(w = 0, path = \"junk.png\"); j.getDimensions = m.getDimensions;"), 0);
    EXPECT_FLOAT_EQ(evalFloat("j.getDimensions().x"), 128.0f);
    ASSERT_EQ(run("j.path = \"Zol_b.png\";"), 0);
    EXPECT_FLOAT_EQ(evalFloat("j.getDimensions().y"), 10.0f) << "the header's size";
    ASSERT_EQ(run("j.isValid = m.isValid;"), 0);
    EXPECT_EQ(evalInt("j.isValid()"), 1) << "a missing flag counts as valid";
}

TEST_F(VideoApi, LoadTextureFillsTheInfoTableFromTheHeader) {
    put("p.png", palettePng(6, 4));
    put("Zol_q.png", rgbaPng(20, 10));
    ASSERT_EQ(run("global i = table(); Video.loadTexture(\"p.png\", 1, i);"), 0);
    EXPECT_EQ(evalInt("i.width"), 6);
    EXPECT_EQ(evalInt("i.height"), 4);
    EXPECT_EQ(evalInt("i.bpp"), 8);
    // The flag between name and table may be left out. The 20 x 10 file reports width 10 because
    // the Zol_ variant's factor of 0.5 is applied here too.
    ASSERT_EQ(run("global k = table(); Video.loadTexture(\"q.png\", k);"), 0);
    EXPECT_EQ(evalInt("k.width"), 10) << "halved for the console variant";
    EXPECT_EQ(evalInt("k.bpp"), 32);
    // A missing file does not raise an error; the info table is filled with width 0 and 32 bits
    // per pixel.
    ASSERT_EQ(run("global n = table(); Video.loadTexture(\"none.png\", 1, n);"), 0);
    EXPECT_EQ(evalInt("n.width"), 0);
    EXPECT_EQ(evalInt("n.bpp"), 32);
    // p.png costs 24 bytes rounded up to 64 plus a 1024 byte palette, and q.png 20 * 10 * 4 = 800
    // rounded up to 832. The missing file adds nothing.
    EXPECT_EQ(evalInt("Video.getTextureMemFree()"), 178257920 - (64 + 1024) - 832) << "both loaded";
}

TEST_F(VideoApi, SavedImagesByNameWithTheirGenerations) {
    testfiles::writeBytes(saves / "thumb.png", palettePng(2, 3));
    // The second argument 0 makes the name refer to the save folder. The table carries the key and
    // generation of its entry, which the unload calls below depend on.
    ASSERT_EQ(run("global s = Video.getTexture(\"thumb.png\", 0);"), 0);
    EXPECT_EQ(evalText("s._hostSavedTextureKey"), "thumb.png");
    EXPECT_EQ(evalInt("s._hostSavedTextureGeneration"), 1);
    EXPECT_EQ(evalInt("s.isValid()"), 1);
    EXPECT_FLOAT_EQ(evalFloat("s.h"), 3.0f);
    EXPECT_EQ(evalInt("Video.getTextureMemFree()"), 178257920 - 1088);
    // Neither call touches the saved image: without the 0, or with 1, the name does not reach it.
    // The entry is therefore still there for the unload by handle, which succeeds once and then
    // returns 0.
    EXPECT_EQ(evalInt("Video.unloadTexture(\"thumb.png\")"), 0) << "one argument";
    EXPECT_EQ(evalInt("Video.unloadTexture(\"thumb.png\", 1)"), 0);
    EXPECT_EQ(evalInt("Video.unloadTextureByHandle(s, 0)"), 1);
    EXPECT_EQ(evalInt("Video.unloadTextureByHandle(s, 0)"), 0);
    EXPECT_TRUE(eval("Video.unloadTexture()").isNull());
    EXPECT_EQ(evalInt("Video.getTextureMemFree()"), 178257920);

    // 0.5 selects saved images just as 0 does. Loading the name again after its unload raises the
    // generation to 2, so the old table s, still at 1, can no longer unload the new entry.
    ASSERT_EQ(run("global s2 = Video.getTexture(\"thumb.png\", 0.5);"), 0);
    EXPECT_EQ(evalInt("s2._hostSavedTextureGeneration"), 2);
    EXPECT_EQ(evalInt("Video.unloadTextureByHandle(s, 0)"), 0) << "an older generation";
    ASSERT_EQ(run("global i = table(); Video.loadTexture(\"thumb.png\", 0, i);"), 0);
    EXPECT_EQ(evalInt("i.width"), 2);
    EXPECT_EQ(evalInt("i.bpp"), 8);
    EXPECT_EQ(evalInt("Video.unloadTexture(\"thumb.png\", 0)"), 1);

    // An absent saved image gets a placeholder 8 wide, not the 128 of a missing asset, and has no
    // key that could lead to an entry.
    ASSERT_EQ(run("global x = Video.getTexture(\"absent.png\", 0);"), 0);
    EXPECT_FLOAT_EQ(evalFloat("x.w"), 8.0f);
    EXPECT_EQ(evalInt("x.isValid()"), 0);
    EXPECT_TRUE(eval("x._hostSavedTextureKey").isNull());
}

TEST_F(VideoApi, SaveRequestImages) {
    EXPECT_TRUE(raises("Video.loadTextureFromSaveRequest();"));
    EXPECT_NE(err.find("expecting 1 param(s)"), std::string::npos) << err;
    EXPECT_TRUE(raises("Video.loadTextureFromSaveRequest(1);"));

    const std::string bytes = rgbaPng(5, 7);
    gmTableObject* request = machine.allocTableObject();
    // The contents are four bytes longer than the size set next, so the request must be accepted
    // when more bytes are present than size states.
    setSaveResultContents(&machine, request, bytes + "tail", true);
    request->setByString(&machine, "size", gmVariable::makeInt(static_cast<int>(bytes.size())));
    request->setByString(&machine, "_hostFilename", gmVariable(machine.allocStringObject("dl.png")));
    setGlobal("req", gmVariable(request));
    ASSERT_EQ(run("global r1 = Video.loadTextureFromSaveRequest(req);"), 0);
    EXPECT_FLOAT_EQ(evalFloat("r1.w"), 5.0f);
    EXPECT_EQ(evalText("r1._hostSavedTextureKey"), "dl.png");
    EXPECT_EQ(evalInt("r1._hostSavedTextureGeneration"), 1);
    EXPECT_TRUE(eval("r1.getSubTexture").isNull());

    // A nonzero _hostError gives the placeholder even though the contents are still a good
    // picture. The error is reset to 0 before the next case so that only the oversized size can
    // cause the refusal there.
    ASSERT_EQ(run("req._hostError = 3; global r2 = Video.loadTextureFromSaveRequest(req);"), 0);
    EXPECT_FLOAT_EQ(evalFloat("r2.w"), 8.0f) << "the placeholder";
    EXPECT_EQ(evalInt("r2.isValid()"), 0);
    ASSERT_EQ(
        run("req._hostError = 0; req.size = 100000; global r3 = Video.loadTextureFromSaveRequest(req);"), 0);
    EXPECT_FLOAT_EQ(evalFloat("r3.w"), 8.0f) << "fewer bytes than the size";
}

TEST_F(VideoApi, PaletteObjectsPackTheirEntries) {
    // Entry 3 is plain, entry 4 has channels outside 0 to 1, 256 and -1 lie outside the index
    // range, and entry 5 lacks its alpha. The last three must leave no entry behind.
    ASSERT_EQ(run("global p = Video.createPalette(); p._hostPaletteFill = \"a\";"
                  "p.setPaletteColour(3, 1, 0.5, 0, 1); p.setPaletteColour(4, 1.01, -0.5, 2, 0.2);"
                  "p.setPaletteColour(256, 1, 1, 1, 1); p.setPaletteColour(-1, 1, 1, 1, 1);"
                  "p.setPaletteColour(5, 1, 1, 1);"),
              0);
    // Red sits in the lowest byte and alpha in the highest. Green 0.5 becomes 127.5, truncated to
    // 0x7F. The cast compares bit patterns, since an alpha of 0x80 or more makes a signed 32-bit
    // int negative.
    EXPECT_EQ(static_cast<std::uint32_t>(evalInt("p._hostPaletteEntries[3]")), 0xFF007FFFu);
    // 1.01 and 2 are held to FF, -0.5 to 00, and alpha 0.2 * 255 = 51 is 0x33.
    EXPECT_EQ(static_cast<std::uint32_t>(evalInt("p._hostPaletteEntries[4]")), 0x33FF00FFu) << "clamped";
    // Setting a single colour drops the fill that was assigned by hand above.
    EXPECT_TRUE(eval("p._hostPaletteFill").isNull());
    for (const char* key :
         {"p._hostPaletteEntries[256]", "p._hostPaletteEntries[-1]", "p._hostPaletteEntries[5]"})
        EXPECT_TRUE(eval(key).isNull()) << key;

    // The two colours may be a name or a table. An unknown name counts as white, and the table's
    // 0.0, 0.5, 2.0 become 0, 127, 255.
    ASSERT_EQ(run("global g = Video.createPalette(); g.setGeneratedPalette(\"no such colour\", "
                  "table(r = 0.0, g = 0.5, b = 2.0));"),
              0);
    const RolePalette expected = buildTwoColourPalette({255, 255, 255}, {0, 127, 255});
    for (int i = 0; i < 16; ++i) {
        const RgbaBytes& e = expected[static_cast<size_t>(i)];
        // Alpha is widened to unsigned before the shift, because 255 << 24 does not fit a signed
        // 32-bit int.
        const std::uint32_t packed = e[0] | e[1] << 8 | e[2] << 16 | std::uint32_t(e[3]) << 24;
        EXPECT_EQ(static_cast<std::uint32_t>(evalInt("g._hostPaletteEntries[" + std::to_string(i) + "]")),
                  packed)
            << i;
    }
}

TEST_F(VideoApi, DownloadedPicturesBecomeTextureTablesOfTheirEntry) {
    GraphicsService& graphics = *context.services().graphics;
    // Bytes that are no picture give null, not a placeholder table as the script loaders do.
    EXPECT_TRUE(graphics.newOnlineTextureTable(&machine, "pic", "not a png").isNull());
    setGlobal("a", graphics.newOnlineTextureTable(&machine, "pic", rgbaPng(5, 7)));
    // The second download under the same key brings new bytes without an unload between, so the
    // size changes to 3 x 2 while the generation stays at 1.
    setGlobal("b", graphics.newOnlineTextureTable(&machine, "pic", rgbaPng(3, 2)));
    EXPECT_FLOAT_EQ(evalFloat("a.w"), 5.0f);
    EXPECT_FLOAT_EQ(evalFloat("b.w"), 3.0f) << "the size of the new bytes";
    EXPECT_EQ(evalInt("b._hostSavedTextureGeneration"), 1) << "the old entry";
    EXPECT_EQ(evalText("b._hostSavedTextureKey"), "pic");
    EXPECT_EQ(evalInt("b.isValid()"), 1);
    EXPECT_FLOAT_EQ(evalFloat("b.getDimensions().y"), 2.0f);
    EXPECT_EQ(evalInt("Video.unloadTextureByHandle(b, 0)"), 1);
}

TEST_F(VideoApi, TheLoadingScreenGetsItsTextureAndDimensions) {
    put("load/bg.png", rgbaPng(640, 360));
    EntityService& entities = *context.services().entities;
    // Three starting points: s names a file and has its own bar width, t already holds a texture
    // with a fractional handle and its own isValid, and none is empty and takes the defaults
    // throughout.
    ASSERT_EQ(run("global s = table(texturePath = \"load/bg.png\", barDimensions = table(w = 2));"
                  "global t = table(texture = table(handle = 4.7, isValid = function() { return 9; }));"
                  "global none = table();"),
              0);
    for (const char* name : {"s", "t", "none"})
        entities.prepareLoadingScreen(&machine, global(name).getTableObject());
    // A null screen must be tolerated; the call only has to return.
    entities.prepareLoadingScreen(&machine, nullptr);

    EXPECT_EQ(evalText("s.texture.path"), "load/bg.png");
    EXPECT_FLOAT_EQ(evalFloat("s.texture.w"), 640.0f);
    EXPECT_EQ(evalInt("s.texture._hostTextureValid"), 1);
    EXPECT_EQ(evalInt("s.texture.handle"), 0) << "no renderer here";
    // x is the width over 1280 times the 16:9 aspect, about 0.889 here, and y is the height over
    // 720, so 360 gives 0.5.
    EXPECT_FLOAT_EQ(evalFloat("s.textureDimensions.x"), 640.0f / 1280.0f * 1.7777778f);
    EXPECT_FLOAT_EQ(evalFloat("s.textureDimensions.y"), 0.5f);
    EXPECT_EQ(evalInt("s.barDimensions.x"), 2) << "its own w, an int";
    EXPECT_FLOAT_EQ(evalFloat("s.barDimensions.y"), 0.044444446f);
    EXPECT_EQ(evalInt("s.barTexture.handle"), 0);

    EXPECT_EQ(evalInt("t.texture.handle"), 4) << "truncated";
    EXPECT_EQ(evalInt("t.texture.isValid()"), 9) << "a function already there stays";
    EXPECT_FLOAT_EQ(evalFloat("t.texture.w"), 512.0f);
    EXPECT_TRUE(eval("t.texture.path").isNull());
    // An empty screen table is given a texture 512 wide, so x is 0.4 * 1.7777778, about 0.711.
    EXPECT_FLOAT_EQ(evalFloat("none.textureDimensions.x"), 512.0f / 1280.0f * 1.7777778f);
    EXPECT_TRUE(eval("none.texture.getDimensions").isFunction());
}

}  // namespace
