// A page of 5,000 glyphs (100 lines of 50) printed by a script, compiled and rendered at 1280x720,
// against SDL2's SDL_RenderGeometry drawing the same glyph quads from the same atlas in one call
// (target: at most 1.5 times the peer's frame). The font is made here: 95 glyphs of a 16 x 6 grid.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/host_api.h"
#include "app/window.h"
#include "bench_cases.h"
#include "data/vfs.h"
#include "graphics/game_graphics_service.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/table.h"
#include "support/sprite_files.h"
#include "support/test_files.h"
#include "text_peer.h"

namespace {

// 1280 / 720 is the 1.7777778 that the vertex conversion below divides by, and half of it is the
// 0.888889 given to renderFrame; the four values must change together.
constexpr int kWidth = 1280, kHeight = 720;
// 512 / 32 gives 16 cells a row, the 16 that fontJson divides by; the 95 glyphs fill six rows less
// one cell and the rest of the atlas goes unused.
constexpr int kAtlas = 512, kCell = 32;
constexpr int kWarmup = 5, kFrames = 30;
constexpr int kLines = 100, kPerLine = 50;

// A soft disc per cell, red falling off from its centre: a distance field of sorts.
std::vector<spritefiles::Bytes> atlasRows() {
    // Bytes start at zero, so green and blue stay 0 and only red and alpha are written below.
    std::vector<spritefiles::Bytes> rows(kAtlas, spritefiles::Bytes(kAtlas * 4, 0));
    for (int y = 0; y < kAtlas; ++y) {
        for (int x = 0; x < kAtlas; ++x) {
            // 15.5 is the middle of pixels 0 to 31, so each disc is symmetric in its cell.
            const float dx = static_cast<float>(x % kCell) - 15.5f,
                        dy = static_cast<float>(y % kCell) - 15.5f;
            // Clamped because the cell's corners lie about 21.9 pixels from the centre, beyond the
            // radius of 16; the four middle pixels, 0.71 away, get 0.956, stored as 243.
            const float field = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f);
            auto* p = &rows[static_cast<size_t>(y)][static_cast<size_t>(x) * 4];
            p[0] = static_cast<std::uint8_t>(field * 255.0f);
            p[3] = 255;
        }
    }
    return rows;
}

// Describes one glyph per atlas cell in pixel coordinates, with v counted from the bottom of the
// image. 'A' (65) is cell 33, so column 1 and row 2: u runs from 32 to 64 and v from 416 to 448.
std::string fontJson() {
    std::string json = R"({"image":"bench/atlas.png","glyphs":[)";
    for (int code = 32; code < 127; ++code) {
        const int cell = code - 32, column = cell % 16, row = cell / 16;
        const int u0 = column * kCell, v1 = kAtlas - row * kCell;
        json += "{\"charCode\":" + std::to_string(code) +
                ",\"width\":0.6,\"height\":0.8,\"advance\":0.62,\"bearingX\":0.01,\"yOfs\":0.1,\"u0\":" +
                std::to_string(u0) + ",\"u1\":" + std::to_string(u0 + kCell) +
                ",\"v0\":" + std::to_string(v1 - kCell) + ",\"v1\":" + std::to_string(v1) + "},";
    }
    // Every glyph entry ends in a comma, so the last one is overwritten to close the array.
    json.back() = ']';
    return json + "}";
}

// Builds the source of a script function `page` that makes one print call per line. Running the
// source only defines the function; the text is printed when it is called.
std::string pageScript() {
    std::string script = "global page = function() {\n  Video.setColour(0.9, 0.9, 0.8);\n";
    for (int line = 0; line < kLines; ++line) {
        std::string text;
        // Gives codes 33 to 126, so no space ever comes up and the page has exactly 50 visible
        // characters a line. 13 shares no factor with 94, so a line repeats no code before the
        // replacements below.
        for (int k = 0; k < kPerLine; ++k) text.push_back(static_cast<char>(33 + (line * 7 + k * 13) % 94));
        // A quote or backslash would upset the script's string literal. Swapping a character for
        // 'x' rather than dropping it keeps the line at 50 glyphs, which the count check in
        // runTextCase relies on.
        for (char& c : text) {
            if (c == '"' || c == '\\' || c == '^' || c == '{' || c == '%') c = 'x';
        }
        // Lines run from y = 0.49 down to 0.49 - 99 * 0.0098 = -0.4802, so all 100 baselines lie
        // inside the view of -0.5 to 0.5.
        script += "  Video.print(-0.86, " + std::to_string(0.49f - 0.0098f * static_cast<float>(line)) +
                  ", \"" + text + "\", 0.0085);\n";
    }
    return script + "};\n";
}

}  // namespace

int runTextCase() {
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "text: %s\n", sdl3::SDL_GetError());
        return 1;
    }
    // Declared outside the block below, so the files outlast the context that reads them.
    testfiles::TempDir assets;
    const std::vector<spritefiles::Bytes> rows = atlasRows();
    const spritefiles::Bytes png = spritefiles::png(kAtlas, kAtlas, 8, 6, rows);
    std::filesystem::create_directories(assets / "bench");
    testfiles::writeBytes(assets / "bench/atlas.png", std::string(png.begin(), png.end()));
    // The font's image entry is the relative path bench/atlas.png, so the picture and the
    // description go under the same asset directory.
    testfiles::writeBytes(assets / "HelveticaNeueLTCom-Lt.json", fontJson());
    int status = 0;
    {
        // SDL reads these attributes when it creates the window and its context, so they have to
        // be set first.
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 24);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
        sdl3::SDL_Window* window = createMainWindow(kWidth, kHeight, 0, false);
        HostContext context;
        context.vfs().addAssetDirectory(assets.path());
        gmMachine& machine = context.createMachine();
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        auto& graphics = dynamic_cast<GameGraphicsService&>(*context.services().graphics);
        if (!window || !graphics.initRenderer(window)) {
            std::fprintf(stderr, "text: no renderer (%s)\n", sdl3::SDL_GetError());
            return 1;
        }
        // Without this a swap could wait for the display's refresh, and the frame times would show
        // that wait instead of the work.
        sdl3::SDL_GL_SetSwapInterval(0);
        graphics.setViewport(0, 0, kWidth, kHeight, kWidth, kHeight);
        graphics.view().screenSpace = true;
        machine.executeString(pageScript().c_str(), nullptr, true, "page.gm");
        gmFunctionObject* page = machine.getGlobals()->getByString(&machine, "page").getFunctionObject();
        const gmVariable video = machine.getGlobals()->getByString(&machine, "Video");
        DrawList& root = graphics.scriptGraphics().drawLists.getDrawList(0);
        // An untimed first call fills the root draw list, from which the glyph count and the
        // peer's geometry are taken.
        callScriptFunction(&machine, page, video, nullptr, 0);
        // A glyph takes two items in the list, so the full page of 5,000 needs 10,000.
        const size_t glyphs = root.items.size() / 2;
        std::vector<std::uint8_t> atlas;
        for (const auto& row : rows) {
            // The field sits in red while alpha is 255 everywhere. Copying red into all four
            // channels gives the peer's texture an alpha that follows the disc; with the original
            // alpha it would draw solid boxes.
            for (size_t x = 0; x < row.size(); x += 4)
                atlas.insert(atlas.end(), {row[x], row[x], row[x], row[x]});
        }
        std::vector<PeerVertex> quads;
        for (const DrawItem& item : root.items) {
            // Maps view units, y up, to window pixels, y down. The print position x = -0.86
            // becomes (-0.48375 + 0.5) * 1280 = 20.8 and y = 0.49 becomes 0.01 * 720 = 7.2.
            for (const RenderVertex& v : item.vertices)
                quads.push_back({(v.x / 1.7777778f + 0.5f) * kWidth, (0.5f - v.y) * kHeight, v.u, v.v});
        }
        Sdl2TextPeer peer(atlas, kAtlas, quads, kWidth, kHeight);
        // Compiles the page printed for the peer and throws its commands away, so that the first
        // frame of the loop does not carry them.
        graphics.compileDrawLists();
        graphics.discardCommands();
        // A glyph count other than 5,000 would mean the two sides are not drawing the page
        // described, so nothing is timed; the clean-up after the loop still runs.
        if (!page || !peer.ok() || glyphs != kLines * kPerLine) {
            std::fprintf(stderr, "text: no page (%zu glyphs) or no SDL2 peer\n", glyphs);
            status = 1;
        } else {
            std::vector<double> ours, printing, compiling, theirs, empty;
            std::size_t commands = 0;
            // Each of the 35 rounds times our frame, the peer's and an empty one back to back, so
            // a change in machine load touches all three.
            for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
                const double start = benchNowMs();
                graphics.clear(0.04f, 0.045f, 0.07f, 1, kClearAll);
                callScriptFunction(&machine, page, video, nullptr, 0);
                const double printed = benchNowMs();
                graphics.compileDrawLists();
                const double compiled = benchNowMs();
                // Read between compiling and rendering, so it falls inside the frame total but
                // outside the print and compile figures.
                commands = graphics.renderer().commands().size();
                graphics.renderFrame(kWidth, kHeight, -0.888889f, 0.888889f, -0.5f, 0.5f, nullptr, true);
                const double end = benchNowMs();
                peer.frame();
                const double peerEnd = benchNowMs();
                // The same frame without text: what rendering costs before any glyph.
                const double emptyStart = benchNowMs();
                graphics.clear(0.04f, 0.045f, 0.07f, 1, kClearAll);
                graphics.compileDrawLists();
                graphics.renderFrame(kWidth, kHeight, -0.888889f, 0.888889f, -0.5f, 0.5f, nullptr, true);
                const double emptyEnd = benchNowMs();
                // The first five rounds do all the work but are not recorded, which keeps
                // first-use costs out of the figures.
                if (frame < kWarmup) continue;
                empty.push_back(emptyEnd - emptyStart);
                ours.push_back(end - start);
                // Includes the clear, which comes after `start` and before the script call.
                printing.push_back(printed - start);
                compiling.push_back(compiled - printed);
                theirs.push_back(peerEnd - end);
            }
            // Compares the fastest frame of each side, which may come from different rounds.
            const double ratio = benchBest(ours) / benchBest(theirs);
            // main sets LP_NUM_THREADS before any case runs, so getenv does not give printf a null
            // pointer here.
            std::printf("LP_NUM_THREADS=%s, %zu glyphs in %d print calls at %dx%d, %d frames each\n",
                        std::getenv("LP_NUM_THREADS"), glyphs, kLines, kWidth, kHeight, kFrames);
            // Each figure is a minimum of its own, so print and compile need not belong to the
            // frame whose total is shown.
            std::printf(
                "  print, compile and render: best %.2f ms a frame (print %.2f, compile %.2f at best)\n",
                benchBest(ours), benchBest(printing), benchBest(compiling));
            std::printf("  %zu render commands; an empty frame: best %.2f ms\n", commands, benchBest(empty));
            std::printf("  SDL2 SDL_RenderGeometry of the same quads: best %.2f ms a frame\n",
                        benchBest(theirs));
            std::printf("  ratio of the best frames %.3f (target <= 1.5): %s\n", ratio,
                        ratio <= 1.5 ? "ok" : "OVER");
        }
        // The renderer goes first, while the window it was set up on still exists.
        graphics.shutdownRenderer();
        if (window) sdl3::SDL_DestroyWindow(window);
    }
    // Comes after the block, so the host context and the SDL2 peer have already been destroyed.
    sdl3::SDL_Quit();
    return status;
}
