// 1,000 entities drawn from idleAnimData with 4-bit index frames through the game's graphics: the
// entity draw pass, the compile and the render of a 1280x720 frame (target: at most 1.5 times the
// peer's frame), against SDL2's SDL_RenderGeometry drawing the same 1,000 quads from the frames
// expanded to RGBA textures, interleaved in the same run on Mesa's software rasteriser with its
// thread count pinned. Also prints the clock's cost per record over 10,000 playing records.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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
constexpr int kIndexWidth = 16, kIndexHeight = 32;  // 32 x 32 pixels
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
                      std::to_string(i) + "].idleAnimData[0].anim.play();";
        }
        if (machine.executeString(script.c_str(), nullptr, true, "bench.gm") != 0 ||
            printScriptErrors(&machine)) {
            std::fprintf(stderr, "bench_entity_animation: the set-up script failed\n");
            return 1;
        }
        std::vector<gmTableObject*> entities;
        gmTableObject* table = machine.getGlobals()->getByString(&machine, "ents").getTableObject();
        for (int i = 0; i < kEntities; ++i) entities.push_back(table->get(i).getTableObject());
        graphics.uploadPendingAnimationFrames();

        std::vector<std::vector<std::uint8_t>> expanded;
        for (int k = 0; k < kFrameCount; ++k)
            expanded.push_back(
                expandIndexedPixels(indexMap(k), kIndexWidth, kIndexHeight, buildDefaultPalette()));
        Sdl2QuadsPeer peer(expanded, kIndexWidth, kIndexHeight, kWidth, kHeight);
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
                             kHeight / 2.0f - (y + kSide / 2) * pixelsPerUnit, kSide * pixelsPerUnit,
                             i % kFrameCount});
        }
        std::vector<double> oursMs, passMs, compileMs, peerMs;
        for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
            double start = nowMs();
            graphics.advanceAnimations(kAnimationStepMs);
            for (gmTableObject* entity : entities) {
                graphics.drawEntityAnimation(&machine, entity);
                graphics.configureEntityDrawLists(&machine, entity);
            }
            const double pass = nowMs() - start;
            graphics.compileDrawLists();
            const double compiled = nowMs() - start - pass;
            graphics.renderFrame(kWidth, kHeight, -1, 1, -1, 1, nullptr, true);
            const double ours = nowMs() - start;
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
            "%.2f ms)\n",
            best(oursMs), median(oursMs), median(passMs), median(compileMs));
        std::printf("  SDL2 SDL_RenderGeometry from RGBA textures: best %.2f ms, median %.2f ms a frame\n",
                    best(peerMs), median(peerMs));
        std::printf("  ratio of the best frames %.3f (target <= 1.5): %s\n", ratio,
                    ratio <= 1.5 ? "ok" : "OVER");
        if (ratio > 1.5) status = 1;
        graphics.shutdownRenderer();
        sdl3::SDL_DestroyWindow(window);
    }
    sdl3::SDL_Quit();
    return status;
}
