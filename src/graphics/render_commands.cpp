/*
 * Decides which draws may share a command, and turns recorded state into the values GL takes.
 * Draws are compared field by field as they are submitted. Once a frame's list is complete, one
 * pass over it yields a depth scale and offset, which have the form the matrix builder takes along
 * with a command's rectangle and 2D matrix. The functions keep no state between calls.
 */
#include "graphics/render_commands.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

template <size_t N>
bool sameFloats(const std::array<float, N>& a, const std::array<float, N>& b) {
    // A NaN on either side makes the arrays differ, even when an array is compared with itself.
    for (size_t i = 0; i < N; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool sameSelection(const RenderSelection& a, const RenderSelection& b) {
    return a.enabled == b.enabled && a.fadeFromColour == b.fadeFromColour && sameFloats(a.colour, b.colour) &&
           a.amount == b.amount;
}

bool sameProgram(const RenderProgramState& a, const RenderProgramState& b) {
    return a.programKind == b.programKind && sameFloats(a.programParams, b.programParams) &&
           a.extraTextures == b.extraTextures && a.paletteTexture == b.paletteTexture &&
           a.backWidth == b.backWidth && sameFloats(a.frontScale, b.frontScale) &&
           a.indexWidth == b.indexWidth;
}

bool sameStencil(const RenderStencilState& a, const RenderStencilState& b) {
    return a.enabled == b.enabled && a.colourWrite == b.colourWrite && a.func == b.func &&
           a.stencilFailOp == b.stencilFailOp && a.depthFailOp == b.depthFailOp && a.passOp == b.passOp &&
           a.ref == b.ref && a.mask == b.mask;
}

}  // namespace

bool drawStateMatches(const RenderCommand& a_command, const RenderDrawState& a_state) {
    // Cheapest and most often different first: the comparison stops at the first difference.
    return a_command.kind == kRenderDraw && a_command.texture == a_state.texture &&
           sameFloats(a_command.viewRect, a_state.viewRect) &&
           sameFloats(a_command.distanceRange, a_state.distanceRange) &&
           sameSelection(a_command.selection, a_state.selection) &&
           sameFloats(a_command.matrix, a_state.matrix) &&
           a_command.depthState.test == a_state.depthState.test &&
           a_command.depthState.write == a_state.depthState.write &&
           a_command.depthState.strictLess == a_state.depthState.strictLess &&
           sameProgram(a_command.program, a_state.program) && sameStencil(a_command.stencil, a_state.stencil);
}

unsigned stencilCodeToGl(std::int32_t a_code) {
    // Codes 0 and 1 both keep the value. The defaults of RenderStencilState read here as GL_ALWAYS
    // for func 14 and GL_KEEP for the three operations.
    static constexpr unsigned kCodes[] = {GL_KEEP,    GL_KEEP,   GL_ZERO,  GL_REPLACE,  GL_INCR,
                                          GL_DECR,    GL_INVERT, GL_NEVER, GL_LESS,     GL_LEQUAL,
                                          GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
    if (a_code < 0 || a_code > 14) return GL_KEEP;
    return kCodes[a_code];
}

DepthMapping frameDepthMapping(const std::vector<RenderCommand>& a_commands) {
    bool any = false;
    float lo = 0.0f, hi = 0.0f;
    // Widens the range by one depth; values that are not finite are left out so that they cannot
    // spoil lo and hi.
    auto take = [&](float value) {
        if (!std::isfinite(value)) return;
        if (!any || value < lo) lo = value;
        if (!any || value > hi) hi = value;
        any = true;
    };
    // The depth the vertex stage really uses: the pulse and palette-blend stages read the list depth,
    // the others (the indexed palette too) their vertices'. A position that is not finite could make
    // the depth NaN, which fails every test.
    bool flat = true, anyDepth = false;
    float depth = 0.0f;
    // Compares each depth with the one before it, which is enough to show that all are equal. Once
    // flat is false it stays so.
    auto lieAt = [&](const RenderVertex& vertex, float value) {
        flat = flat && std::isfinite(value) && std::isfinite(vertex.x) && std::isfinite(vertex.y) &&
               (!anyDepth || value == depth);
        depth = value;
        anyDepth = true;
    };
    for (const RenderCommand& command : a_commands) {
        // Clears and empty draws place nothing, so they have no say in the range.
        if (command.kind == kRenderClear || command.kind == kRenderClearDepth || command.vertices.empty())
            continue;
        const std::int32_t kind = command.program.programKind;
        const auto& params = command.program.programParams;
        flat = flat && !(command.depthState.test && command.depthState.strictLess) &&
               (kind != kProgramPulse || (std::isfinite(params[0]) && std::isfinite(params[1])));
        // Relies on the order of RenderProgramKind: this span covers pulse, palette blend and
        // indexed palette, and leaves out the main program.
        if (kind >= kProgramPulse && kind <= kProgramIndexedPalette) {
            take(params[2]);
            const bool listDepth = kind != kProgramIndexedPalette;
            for (const RenderVertex& vertex : command.vertices)
                lieAt(vertex, listDepth ? params[2] : vertex.z);
        } else {
            for (const RenderVertex& vertex : command.vertices) {
                take(vertex.z);
                lieAt(vertex, vertex.z);
            }
        }
    }
    // One percent of the range, but at least 1, so hi stays above lo and the division below cannot
    // be by zero, even in a frame without draws.
    const float margin = std::max(0.01f * (hi - lo), 1.0f);
    lo -= margin;
    hi += margin;
    // Maps hi to -1 and lo to 1. If all depths are 0, lo is -1 and hi is 1, giving scale -1 and
    // offset 0. Depths 0 to 200 widen to -2 to 202, and 202 gives -404/204 - 4/204 + 1 = -1.
    return {-2.0f / (hi - lo), 2.0f * lo / (hi - lo) + 1.0f, flat};
}

// The rectangle needs a width and a height other than zero, since both are divisors.
std::array<float, 16> viewProjectionMatrix(float a_left, float a_right, float a_bottom, float a_top,
                                           const std::array<float, 6>& a_matrix, float a_depthScale,
                                           float a_depthOffset) {
    const float sx = 2.0f / (a_right - a_left);
    const float sy = 2.0f / (a_top - a_bottom);
    const auto& [a, b, c, d, tx, ty] = a_matrix;
    // Listed column by column: a point first becomes (a*x + b*y + tx, c*x + d*y + ty) and is then
    // fitted to the rectangle. With the identity matrix and left 0, right 800, x = 400 gives 1 - 1
    // = 0, the middle.
    return {sx * a,
            sy * c,
            0.0f,
            0.0f,
            sx * b,
            sy * d,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            a_depthScale,
            0.0f,
            sx * tx - (a_right + a_left) / (a_right - a_left),
            sy * ty - (a_top + a_bottom) / (a_top - a_bottom),
            a_depthOffset,
            1.0f};
}
