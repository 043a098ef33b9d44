// The render-command list's records: the vertex every draw uploads unchanged, and the commands a
// frame runs in order (full-target clears, depth clears, draws). Consecutive draws of equal state
// fold into one command, so a frame costs one GL draw call per run of like triangles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct RenderVertex {
    float x, y;        // before the command's matrix
    float r, g, b, a;  // straight alpha
    float u, v;
    float z;  // larger lies in front
};
static_assert(sizeof(RenderVertex) == 36, "the vertex buffer reads 36-byte vertices");

enum RenderCommandKind : std::int32_t { kRenderClear = 0, kRenderClearDepth = 1, kRenderDraw = 2 };

// Clear flag bits.
inline constexpr std::uint32_t kClearColourBit = 1, kClearDepthBit = 2, kClearStencilBit = 4,
                               kClearBlendBit = 8;

enum RenderProgramKind : std::int32_t {
    kProgramMain = 0,
    kProgramPulse = 1,
    kProgramPaletteBlend = 2,
    kProgramIndexedPalette = 3,
};

struct RenderSelection {
    bool enabled = false;
    std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 0.5f};  // rgb and mix factor
    float amount = 1.0f;
    bool fadeFromColour = false;
};

struct RenderDepthState {
    bool test = false;
    bool write = false;
    bool strictLess = false;
};

struct RenderProgramState {
    std::int32_t programKind = kProgramMain;
    std::array<float, 3> programParams{};
    std::array<std::int32_t, 3> extraTextures{};
    std::int32_t paletteTexture = 0;
    float backWidth = 0.0f;
    std::array<float, 2> frontScale{1.0f, 1.0f};
    float indexWidth = 0.0f;
};

// Stencil codes: 0..14 index the table of stencilCodeToGl; anything else is GL_KEEP.
struct RenderStencilState {
    bool enabled = false;
    std::int32_t func = 14;
    std::int32_t stencilFailOp = 1;
    std::int32_t depthFailOp = 1;
    std::int32_t passOp = 1;
    std::int32_t ref = 0;  // low 8 bits used
    std::int32_t mask = 255;
    bool colourWrite = true;
};

struct RenderCommand {
    std::int32_t kind = kRenderDraw;
    std::int32_t texture = 0;
    std::uint32_t clearFlags = 0;
    std::array<float, 4> clearColour{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> viewRect{-1.0f, 1.0f, -1.0f, 1.0f};  // left, right, bottom, top
    std::array<float, 2> distanceRange{};
    RenderSelection selection;
    std::array<float, 6> matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};  // a, b, c, d, tx, ty
    RenderDepthState depthState;
    RenderProgramState program;
    RenderStencilState stencil;
    std::vector<RenderVertex> vertices;
};

// Everything of a draw but its vertices, as submitDraw receives it.
struct RenderDrawState {
    std::int32_t texture = 0;
    std::array<float, 4> viewRect{-1.0f, 1.0f, -1.0f, 1.0f};
    std::array<float, 2> distanceRange{};
    RenderSelection selection;
    std::array<float, 6> matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    RenderDepthState depthState;
    RenderProgramState program;
    RenderStencilState stencil;
};

// The merge rule: the command is a draw whose every compared field equals the state. Floats compare
// as numbers (a NaN never equals, 0 equals -0); the clear fields are not compared.
bool drawStateMatches(const RenderCommand& command, const RenderDrawState& state);

// The GL enum of a stencil code.
unsigned stencilCodeToGl(std::int32_t code);

// The frame's depth mapping: larger z lands nearer; hi goes to the near plane, lo to the far one.
struct DepthMapping {
    float scale = -1.0f;
    float offset = 0.0f;
    // Every draw lies at one finite depth and none tests strictly less: each test compares that depth
    // with itself or the far plane and passes, so the frame draws the same pixels without depth.
    bool testsPass = true;
};
DepthMapping frameDepthMapping(const std::vector<RenderCommand>& commands);

// The column-major view-projection matrix of a view rectangle, a 2D matrix and a depth mapping.
std::array<float, 16> viewProjectionMatrix(float left, float right, float bottom, float top,
                                           const std::array<float, 6>& matrix, float depthScale,
                                           float depthOffset);
