// A host with the game's graphics on a real window and a test font in an asset folder: glyph A
// fills the lower half of the atlas (which the file's v runs up from), B the empty upper half, C is
// small and offset, and a button picture for {CROSS}.
#pragma once

#include <filesystem>
#include <string>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "data/vfs.h"
#include "graphics/game_graphics_service.h"
#include "graphics/gl_window.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/table.h"
#include "support/sprite_files.h"
#include "support/test_files.h"

namespace texttest {

inline constexpr const char* kTestFont = R"({"image":"fonts/atlas.png","glyphs":[
{"charCode":65,"width":1,"height":1,"advance":1,"bearingX":0,"yOfs":0,"u0":0,"u1":16,"v0":0,"v1":16},
{"charCode":66,"width":1,"height":1,"advance":1,"bearingX":0,"yOfs":0,"u0":16,"u1":32,"v0":16,"v1":32},
{"charCode":67,"width":0.5,"height":0.5,"advance":0.6,"bearingX":0.1,"yOfs":0.2,"u0":32,"u1":48,"v0":0,"v1":16},
{"charCode":32,"advance":0.5},
{"charCode":46,"width":0.25,"height":0.25,"advance":0.25,"u0":0,"u1":4,"v0":0,"v1":4}]})";

// 64 x 32, red in the lower 16 rows.
inline std::string atlasPng() {
    std::vector<spritefiles::Bytes> rows;
    for (int y = 0; y < 32; ++y) {
        spritefiles::Bytes row;
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t red = y >= 16 ? 255 : 0;
            row.insert(row.end(), {red, 0, 0, 255});
        }
        rows.push_back(row);
    }
    const spritefiles::Bytes png = spritefiles::png(64, 32, 8, 6, rows);
    return std::string(png.begin(), png.end());
}

inline std::string whitePng() {
    const spritefiles::Bytes png =
        spritefiles::png(4, 4, 8, 6, std::vector<spritefiles::Bytes>(4, spritefiles::Bytes(16, 255)));
    return std::string(png.begin(), png.end());
}

class TextScriptTest : public gltest::GlWindowTest {
protected:
    TextScriptTest() {
        put("HelveticaNeueLTCom-Lt.json", kTestFont);
        put("fonts/atlas.png", atlasPng());
        put("Zol_Trundel/extFont/CROSS.png", whitePng());
        context.vfs().addAssetDirectory(assets.path());
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
    }
    void SetUp() override {
        open(640, 360);
        renderer.shutdown();  // the service brings its own
        ASSERT_TRUE(graphics().initRenderer(window));
        graphics().setViewport(viewport.x, viewport.y, viewport.width, viewport.height, drawableWidth,
                               drawableHeight);
    }
    void TearDown() override { graphics().shutdownRenderer(); }

    void put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(assets / path).parent_path());
        testfiles::writeBytes(assets / path, bytes);
    }
    GameGraphicsService& graphics() {
        return dynamic_cast<GameGraphicsService&>(*context.services().graphics);
    }
    std::vector<DrawItem>& rootItems() { return graphics().scriptGraphics().drawLists.getDrawList(0).items; }

    // Runs the code; false when it raised a script error.
    bool runs(const std::string& code) {
        const int before = context.scriptErrorCount();
        testing::internal::CaptureStderr();
        const int compileErrors = machine.executeString(code.c_str(), nullptr, true, "test.gm");
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(compileErrors, 0) << code << err;
        return context.scriptErrorCount() == before;
    }
    gmVariable global(const char* name) { return machine.getGlobals()->getByString(&machine, name); }
    float member(const char* table, const char* name) {
        gmTableObject* object = global(table).getTableObject();
        return object ? object->getByString(&machine, name).getFloatOrInt() : -999.0f;
    }

    // The frame in screen view, as the text-entry pass renders it.
    CapturedFrame renderScreen() {
        graphics().compileDrawLists();
        CapturedFrame frame;
        graphics().renderFrame(drawableWidth, drawableHeight, -0.888889f, 0.888889f, -0.5f, 0.5f, &frame,
                               false);
        return frame;
    }
    // The pixel at screen-view coordinates (x right, y up, the frame one unit high).
    static const std::uint8_t* at(const CapturedFrame& frame, float x, float y) {
        const int column = static_cast<int>((x + 0.8888889f) / 1.7777778f * static_cast<float>(frame.width));
        const int row = static_cast<int>((y + 0.5f) * static_cast<float>(frame.height));
        return pixel(frame, column, row);
    }
    static void expectColour(const std::uint8_t* got, float r, float g, float b, const char* what) {
        expectNear(got, gltest::gammaByte(gltest::unormByte(r)), gltest::gammaByte(gltest::unormByte(g)),
                   gltest::gammaByte(gltest::unormByte(b)), what, 3);
    }

    testfiles::TempDir assets;
    HostContext context;
    gmMachine& machine = context.createMachine();
    std::string err;
};

}  // namespace texttest
