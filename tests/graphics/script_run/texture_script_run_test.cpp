// Textures in the built gamehost on a real window: a script loads PNG files of every colour type,
// console and language variants, missing and hostile files and a saved image, and prints handles,
// sizes and the texture memory left after each; Video comes back the step after it is removed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/sprite_files.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using spritefiles::Bytes;
using spritefiles::png;
using znarc_test::File;

// Archive entries take their contents as strings, so picture bytes are converted here before they
// are packed.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Depth 8 with colour type 6 takes four bytes a pixel, so the sides alone set the expected memory:
// 8 x 6 costs 192 bytes. The pixel value 200 plays no part in any check.
std::string rgbaPng(std::uint32_t w, std::uint32_t h) {
    return text(png(w, h, 8, 6, std::vector<Bytes>(h, Bytes(std::size_t(w) * 4, 200))));
}

// All loading happens in step 1. The test for step 2 has to stand before the early return, or the
// line after Video = null would not be printed. Handles are printed as comparisons because their
// numbers are not fixed, while sizes and free memory are exact. Loading rgba.png twice shows that
// a repeated path costs nothing more, and unloading the saved picture twice shows that the second
// call returns 0.
constexpr const char* kScript = R"gm(
print("start", Video.getTextureMemFree());
global __qb_gameCallbacks = 1;
global step = 0;
global show = function(name, t) {
    local d = t.getDimensions();
    print(name, t.handle > 0, t.w, t.h, t.isValid(), t.getResizeFactor(), d.x, d.y, Video.getTextureMemFree());
};
global GAME_Update = function(ms) {
    global step = step + 1;
    if (step == 2) { print("restored", Video.getTextureMemFree(), Video.getScreenViewScale()); }
    if (step != 1) { return; }
    show("rgba", Video.getTexture("img/rgba.png"));
    show("rgb", Video.getTexture("img/rgb.png"));
    show("palette", Video.getTexture("img/pal.png"));
    show("again", Video.getTexture("img/rgba.png"));
    local z = Video.getTexture("Trundel/ui/logo.png");
    print("console", z.path);
    show("console", z);
    local e = Video.getTexture("Trundel/ui/title.png");
    print("language", e.path);
    show("language", e);
    show("missing", Video.getTexture("img/none.png"));
    show("huge", Video.getTexture("bad/huge.png"));
    show("truncated", Video.getTexture("bad/trunc.png"));
    show("wide", Video.getTexture("bad/wide.png"));
    show("notpng", Video.getTexture("bad/notpng.png"));
    show("container", Video.getTexture("bad/anim.fsa"));
    local s = Video.getTexture("pic.png", 0);
    print("saved", s._hostSavedTextureKey, s._hostSavedTextureGeneration);
    show("saved", s);
    print("unload", Video.unloadTextureByHandle(s, 0), Video.unloadTextureByHandle(s, 0), Video.getTextureMemFree());
    local s2 = Video.getTexture("pic.png", 0);
    print("reloaded", s2._hostSavedTextureGeneration, s2.handle > s.handle);
    local i = table();
    Video.loadTexture("img/pal.png", 1, i);
    print("info", i.width, i.height, i.bpp);
    Video.setScreenViewScale(3);
    Video.isPointInView();
    Video = null;
};
global Main = function(p) { return table(constructor = function() {}); };
)gm";

TEST(TextureScriptRun, TexturesOfFilesAndSavesWithTheirMemory) {
    testfiles::TempDir dir;
    Bytes huge = png(4, 4, 8, 6, std::vector<Bytes>(4, Bytes(16, 1)));
    // A PNG keeps its width in bytes 16 to 19, high byte first, so 0x80 followed by three zeros
    // reads as 2^31.
    huge[16] = 0x80, huge[17] = huge[18] = huge[19] = 0;  // claims 2^31 wide
    // Sixty bytes keep the signature and the whole size header but cut the pixel data, so the
    // texture reports 16 x 16 with handle 0.
    const std::string truncated = rgbaPng(16, 16).substr(0, 60);
    // The script asks for Trundel/ui/logo.png and Trundel/ui/title.png, which are stored here only
    // under the Zol_ prefix and the en folder; the printed paths show which entry was taken. There
    // is no img/none.png, which makes the missing case.
    const std::vector<File> files = {
        {"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
        {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
        {"img/rgba.png", rgbaPng(4, 4)},
        {"img/rgb.png", text(png(4, 4, 8, 2, std::vector<Bytes>(4, Bytes(12, 90))))},
        {"img/pal.png", text(png(4, 4, 8, 3, std::vector<Bytes>(4, Bytes(4, 1)), 4))},
        {"Zol_Trundel/ui/logo.png", rgbaPng(8, 6)},
        {"Trundel/ui/en/title.png", rgbaPng(2, 2)},
        {"bad/huge.png", text(huge)},
        {"bad/trunc.png", truncated},
        {"bad/wide.png", text(png(16385, 1, 8, 6, {Bytes(16385 * 4, 3)}))},
        {"bad/notpng.png", std::string(300, '\x89')},
        {"bad/anim.fsa",
         text(spritefiles::container({{"f", spritefiles::bci(8192, 8192, 0xFFFFFFFFu, 1, {7, 255})}}))},
        {"T.gm", kScript},
    };
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(files));
    std::filesystem::create_directories(dir / "saves");
    // This picture lies outside the archive, in the folder given as --save-dir. At 2 x 3 with a
    // palette it costs 64 + 1024 bytes.
    testfiles::writeBytes(dir / "saves/pic.png",
                          text(png(2, 3, 8, 3, std::vector<Bytes>(3, Bytes(2, 1)), 4)));
    testsupport::displayServer();
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--save-dir", "saves", "--frames", "3"},
        dir.path());
    run.err = testsupport::withoutAudioNotice(run.err);
    EXPECT_EQ(run.status, 0) << run.err;
    // Free memory starts at 170 MiB and falls by each picture's bytes rounded up to 64, plus 1024
    // for a palette: pal.png takes 64 + 1024 = 1088, from 178257792 to 178256704. Failed loads
    // leave it unchanged. The saved picture is charged, given back and charged again, so the
    // restored line shows the same 178255360 as the first saved load.
    EXPECT_EQ(run.out,
              "start 178257920 \n"
              "rgba 1 4 4 1 1 4 4 178257856 \n"
              "rgb 1 4 4 1 1 4 4 178257792 \n"
              "palette 1 4 4 1 1 4 4 178256704 \n"
              "again 1 4 4 1 1 4 4 178256704 \n"
              "console Zol_Trundel/ui/logo.png \n"
              "console 1 8 6 1 0.5 4 3 178256512 \n"
              "language Trundel/ui/en/title.png \n"
              "language 1 2 2 1 1 2 2 178256448 \n"
              "missing 0 128 128 0 1 128 128 178256448 \n"
              "huge 0 128 128 0 1 128 128 178256448 \n"
              "truncated 0 16 16 0 1 16 16 178256448 \n"
              "wide 0 16385 1 0 1 16385 1 178256448 \n"
              "notpng 0 128 128 0 1 128 128 178256448 \n"
              "container 0 128 128 0 1 128 128 178256448 \n"
              "saved pic.png 1 \n"
              "saved 1 2 3 1 1 2 3 178255360 \n"
              "unload 1 0 178256448 \n"
              "reloaded 2 1 \n"
              "info 4 4 8 \n"
              "restored 178255360 1.25 \n"
              "frames 3 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
    // The warning goes to the error stream, so the exact comparison of the output above cannot
    // cover it.
    EXPECT_NE(run.err.find("WARNING: Video.isPointInView not longer used.\n"), std::string::npos) << run.err;
}

}  // namespace
