// 1,000 entities drawn from idleAnimData with 4-bit index frames through the game's graphics: the
// entity draw pass, the compile and the render of a 1280x720 frame (target: at most 1.5 times the
// peer's frame), against SDL2's SDL_RenderGeometry drawing the same 1,000 quads from the frames
// expanded to RGBA textures, interleaved in the same run on Mesa's software rasteriser with its
// thread count pinned. Also prints the clock's cost per record over 10,000 playing records.
//
// The entities start their clocks at scattered moments, as a level's entities do, so neighbours show
// different frames; every frame the peer shows each quad with the frame its entity shows. The peer's
// textures are the frames as the palette program shows them: 32 x 32 pixels, one per 4-bit index,
// coloured with the entities' palette.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/script/logging.h"
#include "app/window.h"
#include "data/vfs.h"
#include "graphics/animations.h"
#include "graphics/game_graphics_service.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"
#include "quads_peer.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/table.h"
#include "support/display_server.h"
#include "support/sprite_files.h"
#include "support/test_files.h"

namespace {

constexpr int kWarmup = 5;
constexpr int kFrames = 30;
constexpr int kEntities = 1000;
constexpr int kFrameCount = 8;
constexpr int kIndexWidth = 16, kIndexHeight = 32;  // bytes: 32 x 32 pixels, two to a byte
constexpr int kWidth = 1280, kHeight = 720;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> indexMap(int frame) {
    std::vector<std::uint8_t> map(static_cast<size_t>(kIndexWidth * kIndexHeight));
    for (size_t i = 0; i < map.size(); ++i) {
        const int left = 1 + static_cast<int>((i + static_cast<size_t>(frame)) % 15);
        const int right = 1 + static_cast<int>((i * 7 + static_cast<size_t>(frame)) % 15);
        map[i] = static_cast<std::uint8_t>(left | right << 4);
    }
    return map;
}

std::string containerFile() {
    std::vector<spritefiles::Entry> entries;
    for (int k = 0; k < kFrameCount; ++k)
        entries.push_back(
            {"f" + std::to_string(k),
             spritefiles::bci(kIndexWidth, kIndexHeight, kIndexWidth * kIndexHeight, 0, indexMap(k))});
    const spritefiles::Bytes bytes = spritefiles::container(entries);
    return std::string(bytes.begin(), bytes.end());
}

// The frame as the palette program draws it: the left pixel of a byte from its low nibble, index 0
// transparent, rows top first.
std::vector<std::uint8_t> shownPixels(const std::vector<std::uint8_t>& map, const PaletteBank& palette) {
    std::vector<std::uint8_t> pixels(map.size() * 8);
    for (size_t i = 0; i < map.size(); ++i) {
        for (int half = 0; half < 2; ++half) {
            const int index = half == 0 ? map[i] & 15 : map[i] >> 4;
            const RgbaBytes colour = index == 0 ? RgbaBytes{} : palette[static_cast<size_t>(index)];
            std::copy(colour.begin(), colour.end(),
                      pixels.begin() + static_cast<std::ptrdiff_t>((2 * i + half) * 4));
        }
    }
    return pixels;
}

// When entity i started its clock, in ms before the first frame: scattered over the play-through.
double clockPhase(int i) {
    return static_cast<double>((i * 7919) % 263);
}

// The frames shown, as "frame: quads" pairs.
std::string frameCounts(const std::vector<int>& frames) {
    std::vector<int> counts(kFrameCount, 0);
    for (int frame : frames)
        if (frame >= 0 && frame < kFrameCount) ++counts[static_cast<size_t>(frame)];
    std::string text;
    for (int k = 0; k < kFrameCount; ++k)
        text += (k ? " " : "") + std::to_string(k) + ":" + std::to_string(counts[static_cast<size_t>(k)]);
    return text;
}

// The world position of entity i and its side, in a 40 x 25 grid over the 16-unit-high view.
void place(int i, float* x, float* y) {
    *x = -13.0f + 0.65f * static_cast<float>(i % 40);
    *y = -7.5f + 0.62f * static_cast<float>(i / 40);
}
constexpr float kSide = 0.5f;

void clockCost(const Vfs& vfs) {
    AnimationSystem animations;
    for (int i = 0; i < 10000; ++i) animations.load(&vfs, "a.fsa", false);
    for (int i = 0; i < animations.size(); ++i) animations.record(i)->playing = true;
    constexpr int kSteps = 1000;
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const double start = nowMs();
        for (int step = 0; step < kSteps; ++step) animations.advanceAnimations(kAnimationStepMs);
        runs.push_back(nowMs() - start);
    }
    std::printf(
        "advanceAnimations: %.1f ns a record a step over %d playing records (best of 5 runs of %d steps)\n",
        best(runs) * 1e6 / kSteps / animations.size(), animations.size(), kSteps);
}

}  // namespace

int main() {
    if (!std::getenv("LP_NUM_THREADS")) ::setenv("LP_NUM_THREADS", "2", 1);
    testsupport::displayServer();
    testsupport::SystemLibraryLeaksIgnored ignored;
    testfiles::TempDir assets;
    testfiles::writeBytes(assets / "a.fsa", containerFile());
    {
        Vfs vfs;
        vfs.addAssetDirectory(assets.path());
        clockCost(vfs);
    }
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "bench_entity_animation: %s\n", sdl3::SDL_GetError());
        return 1;
    }
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 24);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    int status = 0;
    {
        HostContext context;
        gmMachine& machine = context.createMachine();
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        context.vfs().addAssetDirectory(assets.path());
        auto& graphics = dynamic_cast<GameGraphicsService&>(*context.services().graphics);
        sdl3::SDL_Window* window = createMainWindow(kWidth, kHeight, 0, false);
        if (!window || !graphics.initRenderer(window)) {
            std::fprintf(stderr, "bench_entity_animation: no renderer (%s)\n", sdl3::SDL_GetError());
            return 1;
        }
        sdl3::SDL_GL_SetSwapInterval(0);
        graphics.setViewport(0, 0, kWidth, kHeight, kWidth, kHeight);
        graphics.registerVideoLibrary(&machine);
        std::string script = "global ents = table();";
        for (int i = 0; i < kEntities; ++i) {
            float x = 0, y = 0;
            place(i, &x, &y);
            script += "ents[" + std::to_string(i) +
                      "] = table(drawList = Video.createDrawList(), mainpb = table(x = " + std::to_string(x) +
                      ", y = " + std::to_string(y) +
                      "), idleAnimData = table(table(anim = Video.loadAnimation(\"a.fsa\"), animWidth = " +
                      std::to_string(kSide) + ", animHeight = " + std::to_string(kSide) + ")));" + "ents[" +
                      std::to_string(i) + "].idleAnimData[0].anim.play(); ents[" + std::to_string(i) +
                      "].idleAnimData[0].anim.setPlayPosition(" + std::to_string(clockPhase(i)) + ");";
        }
        if (machine.executeString(script.c_str(), nullptr, true, "bench.gm") != 0 ||
            printScriptErrors(&machine)) {
            std::fprintf(stderr, "bench_entity_animation: the set-up script failed\n");
            return 1;
        }
        std::vector<gmTableObject*> entities;
        std::vector<int> records;
        gmTableObject* table = machine.getGlobals()->getByString(&machine, "ents").getTableObject();
        for (int i = 0; i < kEntities; ++i) {
            gmTableObject* entity = table->get(i).getTableObject();
            entities.push_back(entity);
            gmTableObject* anim = entity->getByString(&machine, "idleAnimData")
                                      .getTableObject()
                                      ->get(0)
                                      .getTableObject()
                                      ->getByString(&machine, "anim")
                                      .getTableObject();
            records.push_back(anim->getByString(&machine, "_hostAnim").getInt());
        }
        graphics.uploadPendingAnimationFrames();
        AnimationSystem& animations = graphics.scriptGraphics().animations;
        // The palette the draw pass gives the entities' frames.
        graphics.drawEntityAnimation(&machine, entities[0]);
        const PaletteBank palette = animations.record(records[0])->palette;

        std::vector<std::vector<std::uint8_t>> expanded;
        for (int k = 0; k < kFrameCount; ++k) expanded.push_back(shownPixels(indexMap(k), palette));
        Sdl2QuadsPeer peer(expanded, 2 * kIndexWidth, kIndexHeight, kWidth, kHeight);
        if (!peer.ok()) {
            std::fprintf(stderr, "bench_entity_animation: no SDL2 renderer\n");
            return 1;
        }
        const float pixelsPerUnit = static_cast<float>(kHeight) / 16.0f;
        std::vector<PeerQuad> quads;
        for (int i = 0; i < kEntities; ++i) {
            float x = 0, y = 0;
            place(i, &x, &y);
            quads.push_back({(x - kSide / 2) * pixelsPerUnit + kWidth / 2.0f,
                             kHeight / 2.0f - (y + kSide / 2) * pixelsPerUnit, kSide * pixelsPerUnit, 0});
        }
        // What each side drew in the last frame: ours from the frame's commands (an index-map
        // texture names its frame), the peer's from its quads.
        std::unordered_map<int, int> frameOfTexture;
        std::vector<int> oursShown, peerShown;
        int oursDrawCalls = 0;
        std::vector<double> oursMs, passMs, compileMs, peerMs, renderMs;
        for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
            double start = nowMs();
            // The main loop's clear of every step, in the colour the peer clears with.
            graphics.clear(0.04f, 0.045f, 0.07f, 1.0f, 7);
            graphics.advanceAnimations(kAnimationStepMs);
            for (gmTableObject* entity : entities) {
                graphics.drawEntityAnimation(&machine, entity);
                graphics.configureEntityDrawLists(&machine, entity);
            }
            const double pass = nowMs() - start;
            graphics.compileDrawLists();
            const double compiled = nowMs() - start - pass;
            const double untimedFrom = nowMs();
            oursShown.clear();
            if (frameOfTexture.empty())
                for (int k = 0; k < kFrameCount; ++k)
                    frameOfTexture[animations.frameIndexTexture(records[0], k)] = k;
            for (const RenderCommand& command : graphics.renderer().commands()) {
                const auto found = frameOfTexture.find(command.texture);
                for (size_t v = 0; v < command.vertices.size(); v += 6)
                    oursShown.push_back(found == frameOfTexture.end() ? -1 : found->second);
            }
            const double untimed = nowMs() - untimedFrom;
            const double renderFrom = nowMs();
            graphics.renderFrame(kWidth, kHeight, -1, 1, -1, 1, nullptr, true);
            renderMs.push_back(nowMs() - renderFrom);
            const double ours = nowMs() - start - untimed;
            oursDrawCalls = graphics.renderer().lastFrameDrawCalls();
            peerShown.clear();
            for (size_t i = 0; i < quads.size(); ++i) {
                quads[i].texture = animations.record(records[i])->shownFrame();
                peerShown.push_back(quads[i].texture);
            }
            start = nowMs();
            peer.frame(quads);
            const double theirs = nowMs() - start;
            if (frame >= kWarmup) {
                oursMs.push_back(ours);
                passMs.push_back(pass);
                compileMs.push_back(compiled);
                peerMs.push_back(theirs);
            }
        }
        const double ratio = best(oursMs) / best(peerMs);
        std::printf(
            "LP_NUM_THREADS=%s, %d entities of %d-frame 4-bit animations (%dx%d pixels) at %dx%d, %d frames "
            "each, interleaved\n",
            std::getenv("LP_NUM_THREADS"), kEntities, kFrameCount, 2 * kIndexWidth, kIndexHeight, kWidth,
            kHeight, kFrames);
        std::printf(
            "  game graphics: best %.2f ms, median %.2f ms a frame (entity draw pass %.2f ms, compile "
            "%.2f ms, render %.2f)\n",
            best(oursMs), median(oursMs), median(passMs), median(compileMs), median(renderMs));
        std::printf("  SDL2 SDL_RenderGeometry from RGBA textures: best %.2f ms, median %.2f ms a frame\n",
                    best(peerMs), median(peerMs));
        std::printf("  frames shown in the last frame (frame:quads): game %s in %d GL draws; SDL2 %s\n",
                    frameCounts(oursShown).c_str(), oursDrawCalls, frameCounts(peerShown).c_str());
        // Both draw the entities in order.
        if (oursShown != peerShown) {
            std::printf("  the two sides drew different frames\n");
            status = 1;
        }
        std::printf("  ratio of the best frames %.3f (target <= 1.5): %s\n", ratio,
                    ratio <= 1.5 ? "ok" : "OVER");
        if (ratio > 1.5) status = 1;
        graphics.shutdownRenderer();
        sdl3::SDL_DestroyWindow(window);
    }
    sdl3::SDL_Quit();
    return status;
}
