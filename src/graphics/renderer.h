// The one user of OpenGL: the context on the game window, the seven programs, the streaming vertex
// buffer, the texture table, the render-command list, the letterbox viewport, the optional
// multisampled offscreen target and the display gamma. Commands queue whether or not a context
// exists; without one a frame only drops them and textures come back as handle 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graphics/draw_programs.h"
#include "graphics/frame_dump.h"
#include "graphics/gamma_coverage.h"
#include "graphics/render_commands.h"
#include "services/captured_frame.h"

namespace sdl3 {
struct SDL_Window;
}

struct GlEntryPoints;

// Copies width x height RGBA pixels into `out` with R, G, B of every pixel whose alpha is below 255
// scaled by it, rounded to nearest; null (touching nothing) for null pixels.
std::uint8_t* premultiplyAlpha(const std::uint8_t* pixels, int width, int height,
                               std::vector<std::uint8_t>& out);
// The same on `count` pixels of a buffer the caller gives up.
void premultiplyAlphaInPlace(std::uint8_t* pixels, size_t count);

// T[i] = lroundf(powf(i / 255, gamma) * 255): the gamma of every byte value.
std::array<std::uint8_t, 256> gammaTable(float gamma);

class Renderer {
public:
    // The gamma is fixed for the renderer's life; the game's is 1.1.
    explicit Renderer(float gamma = 1.1f);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // ---- Start-up and the window.
    // False on any failure; the caller then calls shutdown, which destroys whatever was made.
    bool init(sdl3::SDL_Window* window);
    void shutdown();
    bool ready() const { return m_ready; }
    // x and y below 1 are stored as 0.
    void setViewport(int x, int y, int width, int height, int drawableWidth, int drawableHeight);
    // 0 x 0 (or either side below 1) renders straight into the window.
    void setOffscreenSize(int width, int height);

    // ---- The render-command list.
    void clear(float r, float g, float b, float a, int flags);
    void clearDepth();
    void submitDraw(int texture, const RenderVertex* vertices, size_t count, float left, float right,
                    float bottom, float top, float distanceLow, float distanceHigh,
                    const RenderSelection& selection, const float matrix[6], const RenderDepthState& depth,
                    const RenderProgramState& program, const RenderStencilState& stencil);
    // A draw in the state of the last submission, when that was a draw that the last command's state
    // matches: the vertices join that command and true is returned. Otherwise nothing changes and
    // the caller submits the draw in full.
    bool submitDrawAgain(const RenderVertex* vertices, size_t count);
    void discardCommands();
    const std::vector<RenderCommand>& commands() const { return m_commands; }

    // ---- The texture table. Handles index it; 0 names no texture and nothing is ever removed.
    // Colour textures are premultiplied; null pixels give a texture of zeros.
    int createTexture(const std::uint8_t* pixels, int width, int height);
    // As createTexture, premultiplying the caller's scratch pixels where they are instead of a copy.
    int createTextureInPlace(std::uint8_t* pixels, int width, int height);
    // Index maps and palettes, stored unchanged with nearest filtering, each a layer of a layered
    // texture that only the palette programs draw from (any other draw of one is untextured). A set
    // holds `layers` maps of one size, so draws of different maps of a set can share a GL call; the
    // set's layers are made one at a time, on first use. A set is 0 when it cannot be made.
    int createIndexTextureSet(int width, int height, int layers);
    int createIndexTextureLayer(int set, int layer, const std::uint8_t* pixels);
    // A set of one.
    int createIndexTexture(const std::uint8_t* pixels, int width, int height);
    // The most layers a set may hold, 0 before init.
    int maxIndexTextureLayers() const { return m_maxArrayLayers; }
    // RGBA textures only: an index texture is left as it is.
    void updateTexture(int handle, const std::uint8_t* pixels, int width, int height);
    int textureTableLength() const { return static_cast<int>(m_textures.size()); }
    // Frees the GL texture of a handle; the handle stays taken and names GL name 0 from then on.
    void deleteTexture(int handle);
    // The context's GL_MAX_TEXTURE_SIZE, 0 before init.
    int maxTextureSize() const { return m_maxTextureSize; }

    // ---- Frames. The command list is empty afterwards, whatever happens. A capture receives RGBA
    // rows bottom-up with the gamma applied, and the size it was read at.
    void renderFrame(int width, int height, float left, float right, float bottom, float top,
                     CapturedFrame* pixels, bool present);
    // Renders the queued commands into the frame without presenting; false without a context or a
    // usable size.
    bool captureFrame(CapturedFrame& frame);

    // Off, every draw command takes a GL call of its own (tests compare the two ways).
    void setDrawBatching(bool on) { m_draws.batching = on; }
    // Off, the in-place gamma pass reads every pixel (tests compare the two ways).
    void setGammaCoverage(bool on) { m_gammaCoverageOn = on; }
    // The GL draw calls the last frame's commands took, and whether its gamma pass read only the
    // cells its draws reached.
    int lastFrameDrawCalls() const { return m_draws.drawCalls; }
    bool lastGammaPassPartial() const { return m_lastGammaPartial; }
    // Where a presented window frame took its gamma. After its draws: the in-place pass over what
    // they left. Under them: the clear wrote the corrected colour where no draw reaches, so the pass
    // read only the reached cells and cleared nothing after them.
    enum class GammaWay { afterDraws, underDraws };
    GammaWay lastGammaWay() const { return m_gammaWay; }

    // ---- What tests and the benchmark read.
    float gamma() const { return m_gamma; }
    bool gammaApplied() const { return m_gammaApplied; }
    // Presented window frames take the gamma in place, without copying the back buffer.
    bool gammaInPlace() const { return m_inPlaceGammaProgram != 0; }
    int requestedSamples() const { return m_offscreen.samples; }
    int offscreenSamples() const { return m_offscreenBuiltSamples; }
    // The GL name a handle stands for; 0 for none or a deleted texture.
    unsigned textureName(int handle) const {
        return handle > 0 && handle < textureTableLength() ? m_textures[static_cast<size_t>(handle)] : 0;
    }
    // The layer of an index texture in its set; -1 for an RGBA texture or no texture.
    int textureLayer(int handle) const {
        return handle > 0 && handle < textureTableLength() ? m_textureLayers[static_cast<size_t>(handle)]
                                                           : -1;
    }
    // The GL name a draw outside the palette programs samples: an RGBA texture's own, an index
    // texture's copy of its layer once a frame has drawn it so, else 0.
    unsigned colourTextureName(int handle) const;
    int requestedOffscreenWidth() const { return m_offscreenWidth; }
    int requestedOffscreenHeight() const { return m_offscreenHeight; }
    // Set QB_SHOT and QB_SHOT_FRAME are read when the renderer is made.
    const FrameDumpSettings& frameDumps() const { return m_dumps; }

private:
    struct OffscreenTarget {
        unsigned framebuffer = 0, colourBuffer = 0, depthStencilBuffer = 0;
        unsigned resolveFramebuffer = 0, resolveTexture = 0;
        int width = 0, height = 0;
        int samples = 0;  // the context's count, asked for
    };

    bool buildPrograms();
    bool ensureOffscreenTarget();
    void releaseOffscreenTarget();
    void presentOffscreen();
    void uploadViewProjection(int location, float left, float right, float bottom, float top,
                              const std::array<float, 6>& matrix, float depthScale, float depthOffset);
    void uploadAndDraw(const RenderVertex* vertices, size_t count);
    void drawFullTarget(float z);
    void applyDepthState(const RenderDepthState& depth);
    void applyStencilState(const RenderStencilState& stencil);
    void runGammaPass(int width, int height, float gamma);
    void copyBackBuffer(int width, int height);
    // With `reached`, only the cells the frame's draws reached are read; the rest is written as the
    // corrected colour of the frame's last opaque clear. `barsBlack`: the letterbox bars hold black.
    void runInPlaceGammaPass(int width, int height, bool reached, bool barsBlack);
    // The last opaque colour clear of the frame when the in-place pass can use its coverage, else -1;
    // marks the coverage on the way.
    int planGammaCoverage(int originX, int originY, int width, int height, const DepthMapping& depth);
    // The bytes a clear colour reads back as, once read.
    const std::array<std::uint8_t, 4>* knownClearBytes(const std::array<float, 4>& colour) const;
    // How a frame whose coverage is planned takes its gamma; afterDraws unless the clear's bytes are
    // known. Fills the reached and unreached rectangles.
    GammaWay chooseGammaWay();
    // The coverage clear of a frame whose background takes the gamma under its draws.
    void clearCorrectedBackground(std::uint32_t flags, int originX, int originY, int width, int height,
                                  bool scissorOn);
    void finishFrame(bool hasContent, bool offscreen, int originX, int originY, int width, int height,
                     bool scissorOn, CapturedFrame* pixels, bool present);
    void writeFrameDump(int originX, int originY, int width, int height);
    int makeTexture(const std::uint8_t* pixels, int width, int height, bool index,
                    bool premultiplied = false);

    bool m_ready = false;
    int m_viewX = 0, m_viewY = 0, m_viewWidth = 0, m_viewHeight = 0;
    int m_drawableWidth = 0, m_drawableHeight = 0;
    int m_offscreenWidth = 0, m_offscreenHeight = 0;
    OffscreenTarget m_offscreen;
    int m_offscreenBuiltSamples = 0;
    unsigned m_scaledPresentProgram = 0;
    int m_scaledPresentGamma = -1, m_scaledPresentRect = -1;
    float m_gamma = 1.1f;
    bool m_gammaApplied = false;
    unsigned m_presentProgram = 0;
    unsigned m_copyTexture = 0;
    unsigned m_gammaTable = 0;  // 256 x 1, the present stage's table
    int m_copyWidth = 0, m_copyHeight = 0;
    int m_presentGamma = -1;
    // A single-sample window whose driver lets a fragment read its own pixel: presented frames take
    // the gamma in place, with no copy of the back buffer. 0 elsewhere.
    unsigned m_inPlaceGammaProgram = 0;
    bool m_eightBitWindow = false;
    bool m_gammaCoverageOn = true;
    bool m_lastGammaPartial = false;  // 8 bits a colour channel: a byte read back is the byte stored
    std::array<std::uint8_t, 256> m_gammaBytes{};
    GammaCoverage m_coverage;
    int m_coverageClear = -1;  // this frame's, from planGammaCoverage
    std::array<float, 4> m_commandsClearColour{};
    std::vector<std::pair<std::array<float, 4>, std::array<std::uint8_t, 4>>> m_clearBytes;
    std::vector<PixelRect> m_reachedRects, m_unreachedRects;
    std::vector<RenderVertex> m_gammaVertices;
    sdl3::SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
    unsigned m_vertexArray = 0, m_vertexBuffer = 0;
    // Batched draws: the vertices, their matrices and their layers.
    unsigned m_batchArray = 0, m_matrixBuffer = 0, m_layerBuffer = 0;
    unsigned m_mainProgram = 0, m_pulseProgram = 0, m_paletteBlendProgram = 0, m_indexedPaletteProgram = 0,
             m_flatProgram = 0;
    int m_flatColour = -1;
    struct {
        int pulseViewWorldProjection = -1, pulse = -1;
        int blendViewWorldProjection = -1, frontScale = -1, backWidth = -1, z = -1, back = -1, front = -1,
            backPalette = -1, frontPalette = -1;
        int indexedViewWorldProjection = -1, index = -1, palette = -1, indexWidth = -1, indexedSelection = -1,
            indexedSelectionState = -1;
        int mainViewWorldProjection = -1, tex = -1, textured = -1, dist = -1, selection = -1,
            selectionState = -1;
    } m_uniforms;
    std::vector<unsigned> m_textures;
    std::vector<std::int32_t> m_textureLayers;  // per handle: -1 for RGBA, else its layer in its set
    struct IndexTextureSet {
        unsigned name = 0;
        int width = 0, height = 0, layers = 0;
        int handles = 0;  // live handles on it: the GL texture goes with the last
    };
    std::vector<IndexTextureSet> m_indexSets;  // by set number; 0 is none
    // Index textures drawn outside the palette programs show their bytes as any texture would,
    // from a 2D copy of their layer made the first time a frame draws them so.
    std::unordered_map<int, unsigned> m_mapCopies;
    GammaWay m_gammaWay = GammaWay::afterDraws;
    int m_maxArrayLayers = 0;
    std::vector<RenderCommand> m_commands;
    bool m_lastDrawMatches = false;  // the last submission was a draw its command's state matches
    std::vector<std::vector<RenderVertex>> m_spareVertices;  // emptied arrays of discarded commands

    std::unique_ptr<GlEntryPoints> m_gl;
    int m_maxTextureSize = 0;
    FrameDumpSettings m_dumps;
    int m_presentedFrames = 0;  // counted while QB_SHOT is set
    std::vector<std::uint8_t> m_scratch;

    // ---- Draw commands through the programs cut to their kind (draw_programs.cpp).
    void locateDrawUniforms();
    void setCachedUniform(CachedUniform& uniform, const float* values);
    void uploadDrawVertices(size_t fromCommand);
    void beginDraws(const DepthMapping& depth);
    // Whether the next command can share the first's GL call, its matrix given per vertex.
    bool drawsBatch(const RenderCommand& first, const RenderCommand& next) const;
    void drawBatch(size_t first, size_t end);
    void createBatchArray();
    void useDrawProgram(unsigned program);
    void setStraightBlend(bool straight);
    void bindDrawTexture(int unit, unsigned name, bool layered = false);
    // Makes the 2D copies the frame's commands need, before its draws track their bindings.
    void copyMapsDrawnAsColour();
    void copyMapLayer(int handle);
    // The GL name of an index texture's set; 0 for an RGBA texture or none.
    unsigned indexTextureName(int handle) const;
    // The name a command's program samples its texture by: an index texture's set for the palette
    // programs, an RGBA texture for the others.
    unsigned drawTextureName(const RenderCommand& command) const;
    // The layer of the command's index map, 0 when it has none.
    float commandLayer(const RenderCommand& command) const;
    void drawCommand(const RenderCommand& command, const DepthMapping& depth);
    DrawPrograms m_draws;
};
