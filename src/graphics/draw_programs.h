// What the renderer keeps to run a frame's draw commands cheaply: the programs cut to one kind of
// draw, the uniform values each program was last given this frame, the GL state of the run of
// draws in progress, the frame's vertices gathered for one upload, and the batches of consecutive
// draws that differ only in their matrix, drawn in one call with the matrix given per vertex. None
// of it changes a pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/render_commands.h"

// The attributes of RenderVertex as every vertex array reads them.
struct VertexAttribute {
    unsigned location;
    int size;
    std::size_t offset;
};
extern const std::array<VertexAttribute, 4> kRenderVertexLayout;
// The first location of the per-vertex matrix of batched draws: four columns, 4 to 7.
constexpr unsigned kMatrixAttribute = 4;
// The layer of a palette draw's index map in its set: per vertex in batched draws, a constant
// attribute otherwise.
constexpr unsigned kLayerAttribute = 8;

// A uniform and the value it holds; `known` is false until it is set in the frame.
struct CachedUniform {
    int location = -1;
    int count = 0;  // 1 to 4 floats, or 16 for a matrix
    bool integer = false;
    bool known = false;
    std::array<float, 16> value{};
};

// Which program a draw command runs, from its state alone.
enum DrawProgramChoice : std::int32_t {
    kDrawMain = 0,           // the general stage: tinted draws
    kDrawColour = 1,         // untinted and untextured
    kDrawTextured = 2,       // untinted, an RGBA texture
    kDrawDistanceField = 3,  // untinted, a distance-field texture
    kDrawPulse = 4,
    kDrawPaletteBlend = 5,
    kDrawIndexedPalette = 6,  // tinted
    kDrawIndexedPlain = 7,    // untinted
    kDrawProgramCount = 8,
};

// `textured` is whether the command's texture names a live GL texture.
DrawProgramChoice chooseDrawProgram(const RenderCommand& command, bool textured);

// Whether a program's vertex stage is the standard one, whose only per-command input is the
// matrix: such draws can share one call with the matrix read per vertex.
bool drawProgramBatches(DrawProgramChoice choice);

// The uniforms a draw sets besides its matrix, by role.
enum DrawUniformRole : std::int32_t {
    kUniformSelection = 0,
    kUniformSelectionState,
    kUniformDist,
    kUniformTextured,
    kUniformPulse,
    kUniformBackWidth,
    kUniformFrontScale,
    kUniformZ,
    kUniformIndexWidth,
    kUniformPaletteLayer,
    kUniformLayers,
    kUniformRoleCount,
};

struct DrawPrograms {
    struct Program {
        unsigned name = 0;
        CachedUniform viewWorldProjection;
        std::array<CachedUniform, kUniformRoleCount> uniforms;
    };
    // programs[choice] takes its matrix as a uniform; batched[choice], for the choices that batch,
    // reads it per vertex (locations 4 to 7).
    std::array<Program, kDrawProgramCount> programs;
    std::array<Program, kDrawProgramCount> batched;

    // The state a run of consecutive draws has set; a clear between runs resets what it touches.
    const RenderCommand* expected = nullptr;  // the command that continues the run
    unsigned program = 0;
    bool straightBlend = false;
    int activeUnit = 0;
    bool depthKnown = false, stencilKnown = false;
    RenderDepthState depth;
    RenderStencilState stencil;
    // Per unit, the 2D binding and the layered one.
    std::array<unsigned, 8> boundTextures{};
    std::array<bool, 8> texturesKnown{};
    float constantLayer = -1.0f;  // the layer attribute's constant value; -1 not set this frame

    // The frame's vertices in command order; firsts[i] is where command i's begin. A frame with one
    // command that draws uploads that command's own vertices, and `vertices` stays empty.
    std::vector<RenderVertex> vertices;
    const RenderVertex* frameVertices = nullptr;
    std::size_t frameVertexCount = 0;
    std::vector<std::int32_t> firsts;
    std::int32_t uploadedFrom = 0;  // the vertex at the buffer's start

    // batchEnds[i]: for the first command of a batch, one past its last; -1 for the others of a
    // batch; 0 for a command drawn alone. matrixFirsts[i]: where a batch's per-vertex matrices
    // begin in `matrices`, 16 floats a vertex.
    bool batching = true;
    int drawCalls = 0;
    std::vector<std::int32_t> batchEnds;
    std::vector<std::int32_t> matrixFirsts;
    std::vector<float> matrices;
    std::vector<float> layers;  // one a batched vertex, beside its matrix
};
