// Running a frame's draw commands: each through the program cut to its kind, from one upload of the
// frame's vertices, with a GL call only where the state differs from the draw before it. A run of
// consecutive draws starts from the state the command loop leaves (the main program, premultiplied
// blending, texture unit 0) and gives that state back when it ends.
#include "graphics/draw_programs.h"

#include <cstring>

#include "graphics/gl_entry_points.h"
#include "graphics/renderer.h"

DrawProgramChoice chooseDrawProgram(const RenderCommand& a_command, bool a_textured) {
    const bool tinted = a_command.selection.enabled;
    switch (a_command.program.programKind) {
        case kProgramPulse:
            return kDrawPulse;
        case kProgramPaletteBlend:
            return kDrawPaletteBlend;
        case kProgramIndexedPalette:
            return tinted ? kDrawIndexedPalette : kDrawIndexedPlain;
        default:
            if (tinted) return kDrawMain;
            if (!a_textured) return kDrawColour;
            return a_command.distanceRange[1] > a_command.distanceRange[0] ? kDrawDistanceField
                                                                           : kDrawTextured;
    }
}

void Renderer::locateDrawUniforms() {
    const GlEntryPoints& gl = *m_gl;
    DrawPrograms& draws = m_draws;
    draws.programs[kDrawMain].name = m_mainProgram;
    draws.programs[kDrawPaletteBlend].name = m_paletteBlendProgram;
    draws.programs[kDrawIndexedPalette].name = m_indexedPaletteProgram;
    for (DrawPrograms::Program& program : draws.programs) {
        program.viewWorldProjection.location = gl.glGetUniformLocation(program.name, "aViewWorldProjection");
        program.viewWorldProjection.count = 16;
    }
    struct Row {
        CachedUniform* uniform;
        DrawProgramChoice program;
        const char* name;
        int count;
        bool integer;
    };
    const Row rows[] = {
        {&draws.mainSelection, kDrawMain, "uSelection", 4, false},
        {&draws.mainSelectionState, kDrawMain, "uSelectionState", 4, false},
        {&draws.mainDist, kDrawMain, "uDist", 4, false},
        {&draws.mainTextured, kDrawMain, "uTextured", 1, true},
        {&draws.distanceDist, kDrawDistanceField, "uDist", 4, false},
        {&draws.pulse, kDrawPulse, "uPulse", 3, false},
        {&draws.blendBackWidth, kDrawPaletteBlend, "uBackWidth", 1, false},
        {&draws.blendFrontScale, kDrawPaletteBlend, "uFrontScale", 2, false},
        {&draws.blendZ, kDrawPaletteBlend, "uZ", 1, false},
        {&draws.indexedWidth, kDrawIndexedPalette, "uIndexWidth", 1, false},
        {&draws.indexedSelection, kDrawIndexedPalette, "uSelection", 4, false},
        {&draws.indexedSelectionState, kDrawIndexedPalette, "uSelectionState", 4, false},
        {&draws.plainIndexWidth, kDrawIndexedPlain, "uIndexWidth", 1, false},
    };
    for (const Row& row : rows) {
        row.uniform->location = gl.glGetUniformLocation(draws.programs[row.program].name, row.name);
        row.uniform->count = row.count;
        row.uniform->integer = row.integer;
    }
    // Samplers never change unit: set once.
    struct Sampler {
        DrawProgramChoice program;
        const char* name;
        int unit;
    };
    static constexpr Sampler kSamplers[] = {
        {kDrawMain, "uTex", 0},
        {kDrawTextured, "uTex", 0},
        {kDrawDistanceField, "uTex", 0},
        {kDrawPaletteBlend, "uBack", 0},
        {kDrawPaletteBlend, "uFront", 1},
        {kDrawPaletteBlend, "uBackPalette", 2},
        {kDrawPaletteBlend, "uFrontPalette", 3},
        {kDrawIndexedPalette, "uIndex", 0},
        {kDrawIndexedPalette, "uPalette", 1},
        {kDrawIndexedPlain, "uIndex", 0},
        {kDrawIndexedPlain, "uPalette", 1},
    };
    for (const Sampler& sampler : kSamplers) {
        const unsigned name = draws.programs[sampler.program].name;
        gl.glUseProgram(name);
        gl.glUniform1i(gl.glGetUniformLocation(name, sampler.name), sampler.unit);
    }
    gl.glUseProgram(m_mainProgram);
}

void Renderer::setCachedUniform(CachedUniform& a_uniform, const float* a_values) {
    const size_t bytes = static_cast<size_t>(a_uniform.count) * sizeof(float);
    if (a_uniform.known && std::memcmp(a_uniform.value.data(), a_values, bytes) == 0) return;
    std::memcpy(a_uniform.value.data(), a_values, bytes);
    a_uniform.known = true;
    const GlEntryPoints& gl = *m_gl;
    const int location = a_uniform.location;
    if (a_uniform.integer) {
        gl.glUniform1i(location, static_cast<GLint>(a_values[0]));
        return;
    }
    switch (a_uniform.count) {
        case 1:
            gl.glUniform1f(location, a_values[0]);
            break;
        case 2:
            gl.glUniform2f(location, a_values[0], a_values[1]);
            break;
        case 3:
            gl.glUniform3f(location, a_values[0], a_values[1], a_values[2]);
            break;
        case 4:
            gl.glUniform4f(location, a_values[0], a_values[1], a_values[2], a_values[3]);
            break;
        default:
            gl.glUniformMatrix4fv(location, 1, GL_FALSE, a_values);
            break;
    }
}

void Renderer::uploadDrawVertices(size_t a_from) {
    DrawPrograms& draws = m_draws;
    const size_t first =
        a_from < draws.firsts.size() ? static_cast<size_t>(draws.firsts[a_from]) : draws.vertices.size();
    draws.uploadedFrom = static_cast<std::int32_t>(first);
    const size_t count = draws.vertices.size() - first;
    if (count == 0) return;
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    m_gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(RenderVertex)),
                       draws.vertices.data() + first, GL_STREAM_DRAW);
}

void Renderer::beginDraws() {
    DrawPrograms& draws = m_draws;
    for (DrawPrograms::Program& program : draws.programs) program.viewWorldProjection.known = false;
    for (CachedUniform* uniform :
         {&draws.mainSelection, &draws.mainSelectionState, &draws.mainDist, &draws.mainTextured,
          &draws.distanceDist, &draws.pulse, &draws.blendBackWidth, &draws.blendFrontScale, &draws.blendZ,
          &draws.indexedWidth, &draws.indexedSelection, &draws.indexedSelectionState, &draws.plainIndexWidth})
        uniform->known = false;
    draws.texturesKnown.fill(false);
    draws.expected = nullptr;
    draws.vertices.clear();
    draws.firsts.clear();
    for (const RenderCommand& command : m_commands) {
        draws.firsts.push_back(static_cast<std::int32_t>(draws.vertices.size()));
        if (command.kind == kRenderClear || command.kind == kRenderClearDepth) continue;
        draws.vertices.insert(draws.vertices.end(), command.vertices.begin(), command.vertices.end());
    }
    uploadDrawVertices(0);
}

void Renderer::useDrawProgram(unsigned a_program) {
    if (m_draws.program == a_program) return;
    m_gl->glUseProgram(a_program);
    m_draws.program = a_program;
}

void Renderer::setStraightBlend(bool a_straight) {
    if (m_draws.straightBlend == a_straight) return;
    if (a_straight)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    m_draws.straightBlend = a_straight;
}

void Renderer::bindDrawTexture(int a_unit, unsigned a_name) {
    DrawPrograms& draws = m_draws;
    const auto unit = static_cast<size_t>(a_unit);
    if (draws.texturesKnown[unit] && draws.boundTextures[unit] == a_name) return;
    if (draws.activeUnit != a_unit) {
        m_gl->glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + a_unit));
        draws.activeUnit = a_unit;
    }
    glBindTexture(GL_TEXTURE_2D, a_name);
    draws.boundTextures[unit] = a_name;
    draws.texturesKnown[unit] = true;
}

void Renderer::drawCommand(const RenderCommand& a_command, const DepthMapping& a_depth) {
    DrawPrograms& draws = m_draws;
    const GlEntryPoints& gl = *m_gl;
    const RenderCommand* const begin = m_commands.data();
    const size_t at = static_cast<size_t>(&a_command - begin);
    if (&a_command != draws.expected) {
        // A new run, after the loop's own set-up or a clear: both leave the main program,
        // premultiplied blending and unit 0; a clear of the blended kind refilled the vertex buffer.
        draws.program = m_mainProgram;
        draws.straightBlend = false;
        draws.activeUnit = 0;
        draws.depthKnown = draws.stencilKnown = false;
        if (at > 0 && begin[at - 1].kind == kRenderClear && (begin[at - 1].clearFlags & kClearBlendBit))
            uploadDrawVertices(at);
    }
    const bool lastOfRun = at + 1 == m_commands.size() || begin[at + 1].kind == kRenderClear ||
                           begin[at + 1].kind == kRenderClearDepth;
    draws.expected = lastOfRun ? nullptr : &a_command + 1;

    if (!a_command.vertices.empty()) {
        const int handle = a_command.texture;
        const unsigned name = textureName(handle);
        const DrawProgramChoice choice = chooseDrawProgram(a_command, name != 0);
        DrawPrograms::Program& program = draws.programs[choice];
        useDrawProgram(program.name);
        const auto& [left, right, bottom, top] = a_command.viewRect;
        const std::array<float, 16> matrix =
            viewProjectionMatrix(left, right, bottom, top, a_command.matrix, a_depth.scale, a_depth.offset);
        setCachedUniform(program.viewWorldProjection, matrix.data());
        const RenderSelection& selection = a_command.selection;
        const float selectionState[4] = {selection.amount, selection.enabled ? 1.0f : 0.0f,
                                         selection.fadeFromColour ? 1.0f : 0.0f, 0.0f};
        const float dist[4] = {a_command.distanceRange[0], a_command.distanceRange[1], 0.0f, 0.0f};
        const RenderProgramState& state = a_command.program;
        switch (choice) {
            case kDrawPaletteBlend:
                setCachedUniform(draws.blendBackWidth, &state.backWidth);
                setCachedUniform(draws.blendFrontScale, state.frontScale.data());
                setCachedUniform(draws.blendZ, &state.programParams[2]);
                for (int unit = 3; unit >= 0; --unit) {
                    const int texture =
                        unit == 0 ? handle : state.extraTextures[static_cast<size_t>(unit - 1)];
                    bindDrawTexture(unit, textureName(texture));
                }
                break;
            case kDrawIndexedPalette:
            case kDrawIndexedPlain:
                if (choice == kDrawIndexedPalette) {
                    setCachedUniform(draws.indexedWidth, &state.indexWidth);
                    setCachedUniform(draws.indexedSelection, selection.colour.data());
                    setCachedUniform(draws.indexedSelectionState, selectionState);
                } else {
                    setCachedUniform(draws.plainIndexWidth, &state.indexWidth);
                }
                bindDrawTexture(1, textureName(state.paletteTexture));
                bindDrawTexture(0, textureName(handle));
                break;
            case kDrawPulse:
                setCachedUniform(draws.pulse, state.programParams.data());
                break;
            case kDrawMain: {
                setCachedUniform(draws.mainSelection, selection.colour.data());
                setCachedUniform(draws.mainSelectionState, selectionState);
                setCachedUniform(draws.mainDist, dist);
                const float textured = name != 0 ? 1.0f : 0.0f;
                setCachedUniform(draws.mainTextured, &textured);
                if (name != 0) bindDrawTexture(0, name);
                break;
            }
            case kDrawDistanceField:
                setCachedUniform(draws.distanceDist, dist);
                bindDrawTexture(0, name);
                break;
            case kDrawTextured:
                bindDrawTexture(0, name);
                break;
            default:
                break;
        }
        setStraightBlend(choice == kDrawPaletteBlend || choice == kDrawIndexedPalette ||
                         choice == kDrawIndexedPlain);
        if (!draws.depthKnown || !(draws.depth.test == a_command.depthState.test &&
                                   draws.depth.write == a_command.depthState.write &&
                                   draws.depth.strictLess == a_command.depthState.strictLess)) {
            applyDepthState(a_command.depthState);
            draws.depth = a_command.depthState;
            draws.depthKnown = true;
        }
        const RenderStencilState& stencil = a_command.stencil;
        if (!draws.stencilKnown ||
            !(draws.stencil.enabled == stencil.enabled && draws.stencil.colourWrite == stencil.colourWrite &&
              draws.stencil.func == stencil.func && draws.stencil.stencilFailOp == stencil.stencilFailOp &&
              draws.stencil.depthFailOp == stencil.depthFailOp && draws.stencil.passOp == stencil.passOp &&
              draws.stencil.ref == stencil.ref && draws.stencil.mask == stencil.mask)) {
            applyStencilState(stencil);
            draws.stencil = stencil;
            draws.stencilKnown = true;
        }
        glDrawArrays(GL_TRIANGLES, draws.firsts[at] - draws.uploadedFrom,
                     static_cast<GLsizei>(a_command.vertices.size()));
    }
    if (lastOfRun) {
        useDrawProgram(m_mainProgram);
        setStraightBlend(false);
        if (draws.activeUnit != 0) {
            gl.glActiveTexture(GL_TEXTURE0);
            draws.activeUnit = 0;
        }
    }
}
