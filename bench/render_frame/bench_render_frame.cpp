// The renderer's frame time against SDL2's OpenGL renderer in the same run, on Mesa's software
// rasteriser with its thread count pinned: a 1280x720 frame of 20,000 one-triangle textured
// submitDraw calls in 200 texture runs (target: at most 1.2 times the peer's time); the GL draw
// calls the frame costs; and the share of the in-place gamma pass in a 1920x1080 frame (target:
// at most 15%), from the same frame with and without the gamma.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/window.h"
#include "frame_content.h"
#include "graphics/renderer.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"
#include "support/display_server.h"

namespace {

constexpr int kWarmup = 5;
constexpr int kFrames = 30;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The machine is shared: the fastest frame is the one least disturbed, and what the targets use.
double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

void setGameAttributes() {
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 24);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLEBUFFERS, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, 2);
}

// The renderer on a window of its own, with the content's textures.
struct RendererWindow {
    RendererWindow(const FrameContent& content, int width, int height, float gamma) : renderer(gamma) {
        window = createMainWindow(width, height, 0, false);
        if (!window || !renderer.init(window)) return;
        sdl3::SDL_GL_SetSwapInterval(0);
        renderer.setViewport(0, 0, width, height, width, height);
        for (const std::vector<std::uint8_t>& pixels : content.textures)
            handles.push_back(renderer.createTexture(pixels.data(), kTextureSide, kTextureSide));
        this->content = &content;
        this->width = width;
        this->height = height;
    }
    ~RendererWindow() {
        renderer.shutdown();
        if (window) sdl3::SDL_DestroyWindow(window);
    }
    bool ok() const { return renderer.ready(); }

    // Queues the frame; answers the GL draw calls it will make for runs and clears.
    int queue() {
        renderer.clear(0.04f, 0.045f, 0.07f, 1.0f, 7);
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        const RenderVertex* vertices = content->vertices.data();
        for (int i = 0; i < kTriangles; ++i)
            renderer.submitDraw(handles[static_cast<size_t>(i / (kTriangles / kRuns))], vertices + 3 * i, 3,
                                -1, 1, -1, 1, 0, 0, {}, identity, {}, {}, {});
        int calls = 0;
        for (const RenderCommand& command : renderer.commands()) calls += command.kind != kRenderClearDepth;
        return calls;
    }
    // Answers the time the submissions took.
    double frame() {
        const double start = nowMs();
        queue();
        const double submitted = nowMs() - start;
        renderer.renderFrame(width, height, -1, 1, -1, 1, nullptr, true);
        return submitted;
    }

    Renderer renderer;
    sdl3::SDL_Window* window = nullptr;
    std::vector<int> handles;
    const FrameContent* content = nullptr;
    int width = 0, height = 0;
};

}  // namespace

int main() {
    // Mesa's rasteriser threads, pinned so runs compare.
    if (!std::getenv("LP_NUM_THREADS")) ::setenv("LP_NUM_THREADS", "2", 1);
    testsupport::displayServer();
    testsupport::SystemLibraryLeaksIgnored ignored;
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "bench_render_frame: %s\n", sdl3::SDL_GetError());
        return 1;
    }
    setGameAttributes();
    const FrameContent content = FrameContent::make();
    int status = 0;
    {
        RendererWindow ours(content, 1280, 720, 1.1f);
        Sdl2Peer peer(content, 1280, 720);
        if (!ours.ok() || !peer.ok()) {
            std::fprintf(stderr, "bench_render_frame: no renderer (%s)\n", sdl3::SDL_GetError());
            sdl3::SDL_Quit();
            return 1;
        }
        std::vector<double> oursMs, peerMs, submitMs;
        for (int i = 0; i < kWarmup + kFrames; ++i) {
            // Interleaved, so both see the same machine.
            double start = nowMs();
            const double submit = ours.frame();
            const double a = nowMs() - start;
            start = nowMs();
            peer.frame();
            const double b = nowMs() - start;
            if (i >= kWarmup) {
                oursMs.push_back(a);
                submitMs.push_back(submit);
                peerMs.push_back(b);
            }
        }
        const int calls = ours.queue();
        ours.renderer.discardCommands();
        const double ratio = best(oursMs) / best(peerMs);
        std::printf("LP_NUM_THREADS=%s, %d triangles in %d texture runs at 1280x720, %d frames each, interleaved\n",
                    std::getenv("LP_NUM_THREADS"), kTriangles, kRuns, kFrames);
        std::printf("  renderer: best %.2f ms, median %.2f ms a frame (submissions %.2f ms); %d GL draw calls "
                    "(%d runs + %d clear) and the gamma pass\n",
                    best(oursMs), median(oursMs), median(submitMs), calls, kRuns, calls - kRuns);
        std::printf("  SDL2 SDL_RenderGeometry (%s, %d samples; the renderer's context has %d): best %.2f ms, "
                    "median %.2f ms a frame\n",
                    peer.driver(), peer.samples(), ours.renderer.requestedSamples(), best(peerMs), median(peerMs));
        std::printf("  ratio of the best frames %.3f (target <= 1.2): %s\n", ratio, ratio <= 1.2 ? "ok" : "OVER");
        if (ratio > 1.2) status = 1;
    }
    {
        // The same frame with and without the gamma, interleaved.
        RendererWindow corrected(content, 1920, 1080, 1.1f);
        RendererWindow linear(content, 1920, 1080, 1.0f);
        if (!corrected.ok() || !linear.ok()) {
            std::fprintf(stderr, "bench_render_frame: no 1920x1080 window\n");
            status = 1;
        } else {
            std::vector<double> withGamma, without;
            for (int i = 0; i < kWarmup + kFrames; ++i) {
                double start = nowMs();
                corrected.frame();
                const double a = nowMs() - start;
                start = nowMs();
                linear.frame();
                const double b = nowMs() - start;
                if (i >= kWarmup) {
                    withGamma.push_back(a);
                    without.push_back(b);
                }
            }
            const double share = std::max(0.0, (best(withGamma) - best(without)) / best(withGamma));
            std::printf("1920x1080: best %.2f ms a frame with the gamma pass, %.2f ms without (medians %.2f, %.2f)\n",
                        best(withGamma), best(without), median(withGamma), median(without));
            std::printf("  gamma pass share %.1f%% (target <= 15%%): %s\n", share * 100.0,
                        share <= 0.15 ? "ok" : "OVER");
            if (share > 0.15) status = 1;
        }
    }
    sdl3::SDL_Quit();
    return status;
}
