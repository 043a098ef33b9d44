// Draw lists: pooled records of attribute state (matrix, colour, depth, stencil, distance-field
// stacks) that scripts fill with triangles and clears, each item carrying all the state it
// needs, plus the calls of other lists and the matrix links that compilation expands once a frame.
// Records are addressed by pool index and never removed; list 0 is the root held by Video. Every
// issued item, clear and call takes the next value of one sequence counter, which orders the frame.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "graphics/render_commands.h"

class AnimationSystem;
class Renderer;
struct GraphicsViewState;

// A 2D affine transform with a depth offset: (x, y) -> (a x + b y + tx, c x + d y + ty).
struct DrawMatrix {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f, depth = 0.0f;
};
// outer after inner; depths add.
DrawMatrix composeMatrix(const DrawMatrix& outer, const DrawMatrix& inner);

struct DrawItem {
    std::int32_t texture = 0;
    std::int32_t animationIndex = -1;
    std::array<RenderVertex, 3> vertices{RenderVertex{0, 0, 1, 1, 1, 1, 0, 0, 0},
                                         RenderVertex{0, 0, 1, 1, 1, 1, 0, 0, 0},
                                         RenderVertex{0, 0, 1, 1, 1, 1, 0, 0, 0}};
    std::array<float, 4> viewRect{-1.0f, 1.0f, -1.0f, 1.0f};  // left, right, bottom, top
    float depth = 0.0f;
    std::int32_t layer = 0;
    std::array<float, 2> distanceRange{};
    RenderDepthState depthState{true, true, false};
    std::uint64_t sequence = 0;
    bool inheritColour = false;
    RenderSelection selection;
    std::array<float, 6> outerMatrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    RenderProgramState program;
    DrawMatrix ownMatrix;
    std::int32_t clearFlags = 0;
    RenderStencilState stencil;
    bool inheritStencil = false;
    // Items given one non-zero stamp were made from one capture and differ in their corners alone
    // (positions and texture coordinates); the compile sends a run of them without comparing their
    // state. A copy the compile changes has none.
    std::uint64_t stateStamp = 0;
};

struct DrawCall {
    std::int32_t callee = 0;
    std::int64_t itemCount = 0;
    DrawMatrix matrix;
    std::array<float, 4> viewRect{};
    std::int32_t layer = 0;
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
    bool colourSet = false;
    RenderStencilState stencil;
    bool stencilExplicit = false;
    std::uint64_t sequence = 0;
};

struct MatrixLink {
    std::int32_t other = 0;
    std::int64_t matrixDepth = 0;
    std::int64_t itemBegin = 0, itemEnd = -1;
    std::int64_t callBegin = 0, callEnd = -1;
    DrawMatrix before;
    DrawMatrix otherThen;
};

struct SavedStencil {
    RenderStencilState state;
    bool explicitlySet = false;
};

inline constexpr std::int32_t kDefaultOrderKey = 0x200000FF;

struct DrawList {
    std::vector<DrawMatrix> matrixStack{DrawMatrix{}};
    std::vector<std::array<float, 4>> colourStack{{1.0f, 1.0f, 1.0f, 1.0f}};
    std::vector<std::uint8_t> colourSetStack{0};
    std::vector<std::uint8_t> colourMaskStack{0};
    std::vector<float> distanceLowStack{0.35f};
    std::vector<float> distanceHighStack{0.5f};
    std::vector<std::uint8_t> distanceModeStack{0};
    std::vector<std::uint8_t> depthTestStack{255};
    std::vector<std::uint8_t> depthWriteStack{255};
    RenderStencilState stencilState;
    bool stencilExplicit = false;
    std::vector<SavedStencil> stencilStack{SavedStencil{}};
    float lineWidth = 0.01f;
    std::vector<DrawItem> items;
    // The room of items when the compile last released it: a list drawn again regains it in one step.
    std::size_t releasedCapacity = 0;
    std::vector<DrawCall> calls;
    std::vector<MatrixLink> matrixLinks;
    bool calledThisFrame = false;
    bool touchedThisFrame = false;
    bool isStatic = false;
    bool retained = false;
    bool subList = false;
    std::int32_t texture = 0;
    std::int32_t subImageTexture = 0;
    std::int32_t subImagePalettedTexture = 0;
    std::map<std::int32_t, std::array<float, 8>> vertexShaderParams;
    RenderSelection selection;
    std::int32_t orderKey = kDefaultOrderKey;
    std::uint64_t firstTouchSequence = 0;
    bool entitySubmitted = false;
    bool setupOnly = false;

    // Defaults everywhere but the item storage, the order key and the static, retained, sub-list
    // and called flags.
    void reset();
};

// Three vertices as (x, y, u, v).
using TriangleCoords = std::array<std::array<float, 4>, 3>;

// The pool with the process-wide state its primitives share, and the compiler.
class DrawListSystem {
public:
    explicit DrawListSystem(GraphicsViewState& view) : m_view(view) {}

    // Null without a renderer: then nothing is captured or compiled.
    void publishRenderer(Renderer* renderer) { m_renderer = renderer; }
    Renderer* renderer() const { return m_renderer; }
    GraphicsViewState& view() { return m_view; }

    // A negative index is 0; the pool grows to reach the index.
    DrawList& getDrawList(int index);
    int poolSize() const { return static_cast<int>(m_pool.size()); }
    // A new default record, its index.
    int appendList();

    // The primitives every drawing operation uses.
    bool captureDrawAttributes(const DrawList& list, DrawItem& item, int texture,
                               const RenderProgramState& program) const;
    void setDrawItemTriangle(int listIndex, DrawItem& item, const DrawMatrix& matrix,
                             const TriangleCoords& coords, const float* z = nullptr);
    // The same on an item already at the end of the list's items.
    void placeDrawItemTriangle(DrawList& list, DrawItem& item, const DrawMatrix& matrix,
                               const TriangleCoords& coords, const float* z = nullptr);
    void drawListEmitWithAttributes(int listIndex, int texture, const TriangleCoords& coords,
                                    const RenderProgramState& program, const float* z = nullptr);
    void touchDrawList(DrawList& list, std::uint64_t sequence);
    std::uint64_t nextSequence() { return ++m_drawSequence; }
    std::uint64_t nextStateStamp() { return ++m_stateStamp; }
    // left, right, bottom, top of the current view in world units.
    std::array<float, 4> computeViewSize() const;
    std::array<float, 4> computeViewSize(bool screenView) const;

    // ---- Compilation (draw_list_compile.cpp).
    void compileDrawLists();
    void flattenDrawList(int index, std::vector<DrawItem>& items, bool accumulate,
                         std::vector<const DrawItem*>* itemRefs);
    int frameItemCount() const { return m_frameItemCount; }
    // Submissions made outside the compile (static surfaces drawn straight to the renderer).
    void countFrameItems(int count) { m_frameItemCount += count; }

    // ---- Emitters (draw_emitters.cpp). A negative list index draws nothing.
    void emitTexturedTriangle(int listIndex, int texture, const TriangleCoords& coords);
    void emitPlainTriangle(int listIndex, const std::array<std::array<float, 2>, 3>& points);
    void emitTexturedQuad(int listIndex, int texture, float left, float bottom, float right, float top);
    void emitThickLine(int listIndex, float x0, float y0, float x1, float y1);
    void emitShapeVertices(int listIndex, int type, const std::vector<float>& xy,
                           const std::vector<float>& z);
    void appendPolygonFan(const std::vector<std::array<float, 2>>& points, const std::array<float, 4>& colour,
                          float depth, const RenderSelection& selection, bool strict);

    // Process-wide state of the primitives.
    int entitySetupDepth = 0;
    int drawLayer = 0;
    int currentAnimationIndex = -1;
    RenderProgramState currentProgramState;
    bool printingText = false;

    // ---- Animated items (entity_animation_draw.cpp): the list's tint onto an item, and an item
    // brought up to its animation's frame of the moment; false drops it (the animation is hidden).
    void applyListSelection(const DrawList& list, DrawItem& item) const;
    bool refreshAnimationItem(const DrawList& list, DrawItem& item);
    AnimationSystem* animations = nullptr;

private:
    struct Correction {
        const MatrixLink* link;
        DrawMatrix r;
        float depthDifference;
    };
    struct Batch {
        std::uint64_t key = 0;
        bool entitySubmitted = false;
        std::int32_t orderKey = kDefaultOrderKey;
        std::vector<DrawItem> items;
        std::vector<const DrawItem*> itemRefs;
    };

    void flattenInto(int index, std::vector<DrawItem>& items, bool accumulate,
                     std::vector<const DrawItem*>* itemRefs, int depth);
    void emitOwnItem(const DrawList& list, std::size_t index, const std::vector<Correction>& corrections,
                     std::vector<DrawItem>& items, bool accumulate, std::vector<const DrawItem*>* itemRefs);
    Batch& newBatch();
    void submitDrawCommand(const DrawItem& item);
    // An item of the stamp of the item submitted just before it, sent as that one's state again;
    // false when it must be submitted in full.
    bool submitDrawAgain(const DrawItem& item);

    GraphicsViewState& m_view;
    Renderer* m_renderer = nullptr;
    std::vector<DrawList> m_pool;
    std::uint64_t m_drawSequence = 0;
    std::uint64_t m_stateStamp = 0;
    int m_frameItemCount = 0;

    // Compile scratch, kept so steady frames reuse their storage.
    std::vector<int> m_visited;
    std::deque<std::vector<DrawItem>> m_subArrays;           // one per nesting depth
    std::deque<std::vector<Correction>> m_correctionArrays;  // one per nesting depth
    std::vector<DrawItem> m_rootItems;
    std::vector<const DrawItem*> m_rootRefs;
    std::vector<std::uint64_t> m_otherKeys;  // the other lists' batch keys, ascending
    std::deque<Batch> m_batches;
    std::vector<std::size_t> m_sortScratch;
    std::vector<const DrawItem*> m_refScratch;
    std::size_t m_batchCount = 0;
    std::vector<std::size_t> m_batchOrder;
    std::vector<const DrawItem*> m_refs;
};

// Program kind 0 maps the vertices; kinds 1 to 3 compose the matrix onto ownMatrix. Depth unchanged.
void applyDrawTransform(DrawItem& item, const DrawMatrix& matrix);

// The triangles and segments of a shape type over n points; other types give none. A strip's
// triangles alternate their winding only where `alternate` asks for it.
template <typename Fn>
void forEachShapeTriangle(int a_type, int a_n, bool a_alternate, Fn a_fn) {
    switch (a_type) {
        case 4:
            for (int k = 0; k + 2 < a_n; k += 3) a_fn(k, k + 1, k + 2);
            break;
        case 5:
            for (int k = 0; k + 2 < a_n; ++k) {
                if (a_alternate && (k & 1))
                    a_fn(k + 1, k, k + 2);
                else
                    a_fn(k, k + 1, k + 2);
            }
            break;
        case 6:
            for (int k = 1; k + 1 < a_n; ++k) a_fn(0, k, k + 1);
            break;
        case 7:
            for (int k = 0; k + 3 < a_n; k += 4) {
                a_fn(k, k + 1, k + 2);
                a_fn(k, k + 2, k + 3);
            }
            break;
        default:
            break;
    }
}

template <typename Fn>
void forEachShapeSegment(int a_type, int a_n, Fn a_fn) {
    switch (a_type) {
        case 1:
            for (int k = 0; k + 1 < a_n; k += 2) a_fn(k, k + 1);
            break;
        case 258:
        case 259:
            for (int k = 0; k + 1 < a_n; ++k) a_fn(k, k + 1);
            if (a_type == 259 && a_n >= 2) a_fn(a_n - 1, 0);
            break;
        default:
            break;
    }
}

// The order keys of setOrderAlphaTest and setOrderTransparent.
std::int32_t alphaTestOrderKey(float z);
std::int32_t transparentOrderKey(float z);
