// Draw lists against SDL2 in the same run, on Mesa's software rasteriser with its thread count
// pinned: 200 lists of 100 untextured triangles and 2,000 root items filled, compiled and rendered
// at 1280x720 (target: at most 1.3 times the SDL_RenderGeometry frame); compileDrawLists in ns per
// item; and the allocations of steady frames while lists are filled and compiled (target: none).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/window.h"
#include "graphics/draw_list.h"
#include "graphics/renderer.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"
#include "services/graphics_service.h"
#include "support/display_server.h"
#include "triangles.h"

namespace {

// Draws the same triangles through a DrawListSystem and an SDL2 peer, one frame of each in turn,
// and compares the best frame times. The replaced operator new adds to this counter; main reads it
// before filling and after compiling, so rendering and the peer stay out of the figure. The lists
// take triangles in the order they were made, root list last, which is also the peer's order.
std::atomic<long> g_allocations{0};

}  // namespace

// A zero-size request asks malloc for one byte, because malloc(0) may return null and would then
// throw here. Relaxed order is enough for a plain count.
void* operator new(std::size_t a_size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(a_size == 0 ? 1 : a_size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* a_memory) noexcept {
    std::free(a_memory);
}
void operator delete(void* a_memory, std::size_t) noexcept {
    std::free(a_memory);
}

namespace {

// Frames 0 to 4 run unrecorded, so first-use costs such as buffer growth stay out of the figures;
// frames 5 to 34 give the 30 samples.
constexpr int kWarmup = 5;
constexpr int kFrames = 30;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Needs at least one value. The minimum is used because other work on the machine can only
// lengthen a frame.
double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Reads 200 * 100 + 2,000 = 22,000 triangles without a bounds check. List n starts at triangle (n
// - 1) * 100, and list 0 takes 20,000 to 21,999.
void fill(DrawListSystem& a_lists, const std::vector<BenchTriangle>& a_triangles) {
    size_t at = 0;
    const auto emit = [&](int a_list) {
        const BenchTriangle& triangle = a_triangles[at++];
        // Overwrites the top colour instead of pushing one, so the stack keeps its depth from
        // frame to frame.
        a_lists.getDrawList(a_list).colourStack.back() = triangle.rgba;
        const auto& p = triangle.xy;
        a_lists.emitPlainTriangle(a_list, {{{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}}});
    };
    for (int list = 1; list <= kLists; ++list)
        for (int k = 0; k < kPerList; ++k) emit(list);
    for (int k = 0; k < kRootItems; ++k) emit(0);
}

}  // namespace

int main() {
    testsupport::displayServer();
    // Mesa reads this from the environment, so it is set before any GL context exists. A value
    // given by the caller wins.
    if (!std::getenv("LP_NUM_THREADS")) ::setenv("LP_NUM_THREADS", "2", 1);
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "bench_draw_lists: %s\n", sdl3::SDL_GetError());
        return 1;
    }
    const std::vector<BenchTriangle> triangles = makeTriangles();
    constexpr int kWidth = 1280, kHeight = 720;
    double ratio = 0.0;
    {
        // GL attributes apply to windows and contexts created afterwards, so they come before
        // createMainWindow.
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 24);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
        sdl3::SDL_Window* window = createMainWindow(kWidth, kHeight, 0, false);
        Renderer renderer;
        if (!window || !renderer.init(window)) {
            std::fprintf(stderr, "bench_draw_lists: no renderer (%s)\n", sdl3::SDL_GetError());
            return 1;
        }
        // Without this, a frame could wait for the display refresh and the wait would be timed as
        // drawing.
        sdl3::SDL_GL_SetSwapInterval(0);
        renderer.setViewport(0, 0, kWidth, kHeight, kWidth, kHeight);
        GraphicsViewState view;
        DrawListSystem lists(view);
        lists.publishRenderer(&renderer);
        // Runs 201 times: fill() uses index 0 for the root items and 1 to 200 for the rest.
        for (int i = 0; i <= kLists; ++i) lists.appendList();
        Sdl2Peer peer(triangles, kWidth, kHeight);
        if (!peer.ok()) {
            std::fprintf(stderr, "bench_draw_lists: no SDL2 renderer\n");
            return 1;
        }
        std::vector<double> ours, theirs, compile, filling, rendering;
        long steadyAllocations = 0;
        size_t commandCount = 0;
        for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
            const double start = nowMs();
            const long before = g_allocations.load();
            fill(lists, triangles);
            const double compileStart = nowMs();
            lists.compileDrawLists();
            const double compileEnd = nowMs();
            const long allocated = g_allocations.load() - before;
            commandCount = renderer.commands().size();
            renderer.renderFrame(kWidth, kHeight, -1, 1, -1, 1, nullptr, true);
            const double end = nowMs();
            const double peerStart = nowMs();
            peer.frame();
            const double peerEnd = nowMs();
            // Skips only after both sides have drawn, so the peer warms up as well.
            if (frame < kWarmup) continue;
            steadyAllocations += allocated;
            ours.push_back(end - start);
            compile.push_back(compileEnd - compileStart);
            filling.push_back(compileStart - start);
            rendering.push_back(end - compileEnd);
            theirs.push_back(peerEnd - peerStart);
        }
        const int items = kLists * kPerList + kRootItems;
        // 2.6 ms against 2.0 ms gives 1.3, which still passes.
        ratio = best(ours) / best(theirs);
        std::printf("LP_NUM_THREADS=%s, %d lists x %d triangles + %d root items at %dx%d, %d frames each\n",
                    std::getenv("LP_NUM_THREADS"), kLists, kPerList, kRootItems, kWidth, kHeight, kFrames);
        // Each part's best may come from a different frame, so the three need not add up to the
        // best total.
        std::printf("  draw lists: best %.2f ms a frame (fill %.2f, compile %.2f, render %.2f at best)\n",
                    best(ours), best(filling), best(compile), best(rendering));
        // Milliseconds times 1e6 are nanoseconds: 2.2 ms over 22,000 items is 100 ns each.
        std::printf("  compileDrawLists: best %.3f ms, %.1f ns per item, %zu render commands\n",
                    best(compile), best(compile) * 1e6 / items, commandCount);
        std::printf("  SDL2 SDL_RenderGeometry: best %.2f ms a frame\n", best(theirs));
        std::printf("  ratio of the best frames %.3f (target <= 1.3): %s\n", ratio,
                    ratio <= 1.3 ? "ok" : "OVER");
        std::printf("  allocations while filling and compiling steady frames: %ld (target 0): %s\n",
                    steadyAllocations, steadyAllocations == 0 ? "ok" : "OVER");
        // The lists were given the renderer's address and outlive its shutdown, so they are
        // detached first.
        lists.publishRenderer(nullptr);
        renderer.shutdown();
        sdl3::SDL_DestroyWindow(window);
    }
    sdl3::SDL_Quit();
    // A missed target shows only in the printed text; status 1 means the set-up failed.
    return 0;
}
