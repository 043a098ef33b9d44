// What the renderer keeps to run a frame's draw commands cheaply: the programs cut to one kind of
// draw, the uniform values each program was last given this frame, the GL state of the run of
// draws in progress, and the frame's vertices gathered for one upload. None of it changes a pixel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/render_commands.h"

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

struct DrawPrograms {
    struct Program {
        unsigned name = 0;
        CachedUniform viewWorldProjection;
    };
    std::array<Program, kDrawProgramCount> programs;
    CachedUniform mainSelection, mainSelectionState, mainDist, mainTextured;
    CachedUniform distanceDist;
    CachedUniform pulse;
    CachedUniform blendBackWidth, blendFrontScale, blendZ;
    CachedUniform indexedWidth, indexedSelection, indexedSelectionState;
    CachedUniform plainIndexWidth;

    // The state a run of consecutive draws has set; a clear between runs resets what it touches.
    const RenderCommand* expected = nullptr;  // the command that continues the run
    unsigned program = 0;
    bool straightBlend = false;
    int activeUnit = 0;
    bool depthKnown = false, stencilKnown = false;
    RenderDepthState depth;
    RenderStencilState stencil;
    std::array<unsigned, 4> boundTextures{};
    std::array<bool, 4> texturesKnown{};

    // The frame's vertices in command order; firsts[i] is where command i's begin.
    std::vector<RenderVertex> vertices;
    std::vector<std::int32_t> firsts;
    std::int32_t uploadedFrom = 0;  // the vertex at the buffer's start
};
