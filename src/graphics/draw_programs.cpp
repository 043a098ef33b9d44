// Running a frame's draw commands: each through the program cut to its kind, from one upload of the
// frame's vertices, with a GL call only where the state differs from the draw before it. A run of
// consecutive draws starts from the state the command loop leaves (the main program, premultiplied
// blending, texture unit 0) and gives that state back when it ends.
#include "graphics/draw_programs.h"

#include <algorithm>
#include <cstring>

#include "graphics/gl_entry_points.h"
#include "graphics/renderer.h"

// The program kind decides first, then the tint, then whether a live texture exists, and last the
// distance range. An untinted textured command with distanceRange {0.4, 0.6} gets
// kDrawDistanceField, and one with {0, 0} gets kDrawTextured. Pulse and palette-blend commands
// ignore the tint.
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
            // Every remaining tinted draw goes to the general program, textured or not, because
            // drawCommand tells that program about texture and distance range through uniforms.
            if (tinted) return kDrawMain;
            if (!a_textured) return kDrawColour;
            return a_command.distanceRange[1] > a_command.distanceRange[0] ? kDrawDistanceField
                                                                           : kDrawTextured;
    }
}

// Pulse and palette-blend draws set uniforms that drawsBatch does not compare, so admitting either
// here would also need those comparisons added there.
bool drawProgramBatches(DrawProgramChoice a_choice) {
    return a_choice != kDrawPulse && a_choice != kDrawPaletteBlend;
}

// Each row is location, float count and byte offset. The counts read past the named field, so the
// two floats from x, four from r and two from u must stay adjacent in RenderVertex.
const std::array<VertexAttribute, 4> kRenderVertexLayout = {{{0, 2, offsetof(RenderVertex, x)},
                                                             {1, 4, offsetof(RenderVertex, r)},
                                                             {2, 2, offsetof(RenderVertex, u)},
                                                             {3, 1, offsetof(RenderVertex, z)}}};

namespace {

// A bitwise comparison: 0.0 and -0.0 count as different and identical NaNs as equal. A false
// difference costs one extra GL call, while a match means the very same bytes.
bool sameBits(const float* a_left, const float* a_right, size_t a_count) {
    return std::memcmp(a_left, a_right, a_count * sizeof(float)) == 0;
}

// Both drawsBatch and drawCommand rely on this, so a field added to the depth state must be
// compared here too, or draws that differ in it would share one setting.
bool sameDepthState(const RenderDepthState& a_left, const RenderDepthState& a_right) {
    return a_left.test == a_right.test && a_left.write == a_right.write &&
           a_left.strictLess == a_right.strictLess;
}

// Fields are compared even when the stencil is disabled, so two disabled states with different
// refs count as different; that costs a batch or a state change, not a wrong pixel.
bool sameStencilState(const RenderStencilState& a_left, const RenderStencilState& a_right) {
    return a_left.enabled == a_right.enabled && a_left.colourWrite == a_right.colourWrite &&
           a_left.func == a_right.func && a_left.stencilFailOp == a_right.stencilFailOp &&
           a_left.depthFailOp == a_right.depthFailOp && a_left.passOp == a_right.passOp &&
           a_left.ref == a_right.ref && a_left.mask == a_right.mask;
}

// The tint as its two uniforms hold it.
bool sameSelectionUniforms(const RenderSelection& a_left, const RenderSelection& a_right) {
    // The colour fills uSelection; amount, enabled and fadeFromColour fill the first three parts
    // of uSelectionState.
    return sameBits(a_left.colour.data(), a_right.colour.data(), 4) &&
           sameBits(&a_left.amount, &a_right.amount, 1) && a_left.enabled == a_right.enabled &&
           a_left.fadeFromColour == a_right.fadeFromColour;
}

// locateDrawUniforms copies count and integer into each CachedUniform, where they later select the
// glUniform call.
struct RoleRow {
    DrawUniformRole role;
    const char* name;
    int count;
    bool integer;
};
// Rows carry their own role, so their order is free. A role without a row would keep location -1,
// and GL silently ignores values sent there.
constexpr RoleRow kRoles[] = {
    {kUniformSelection, "uSelection", 4, false},
    {kUniformSelectionState, "uSelectionState", 4, false},
    {kUniformDist, "uDist", 4, false},
    {kUniformTextured, "uTextured", 1, true},
    {kUniformPulse, "uPulse", 3, false},
    {kUniformBackWidth, "uBackWidth", 1, false},
    {kUniformFrontScale, "uFrontScale", 2, false},
    {kUniformZ, "uZ", 1, false},
    {kUniformIndexWidth, "uIndexWidth", 1, false},
    {kUniformPaletteLayer, "uPaletteLayer", 1, false},
    {kUniformLayers, "uLayers", 4, false},
};

// Samplers never change unit: set once.
struct SamplerRow {
    const char* name;
    int unit;
};
// The units must agree with the bindDrawTexture calls in drawCommand: index map on 0 and palette
// on 1 for indexed draws, back map, front map and their palettes on 0 to 3 for palette blends.
// Names may share a unit because each program uses its own subset.
constexpr SamplerRow kSamplers[] = {{"uTex", 0},          {"uBack", 0},  {"uFront", 1},  {"uBackPalette", 2},
                                    {"uFrontPalette", 3}, {"uIndex", 0}, {"uPalette", 1}};

}  // namespace

// Fills in the three programs the renderer holds under its own members, then looks up uniforms for
// both sets. The remaining programs must already have their names in m_draws when this runs, since
// a slot named 0 is passed over.
void Renderer::locateDrawUniforms() {
    const GlEntryPoints& gl = *m_gl;
    DrawPrograms& draws = m_draws;
    draws.programs[kDrawMain].name = m_mainProgram;
    draws.programs[kDrawPaletteBlend].name = m_paletteBlendProgram;
    draws.programs[kDrawIndexedPalette].name = m_indexedPaletteProgram;
    for (auto* set : {&draws.programs, &draws.batched}) {
        for (DrawPrograms::Program& program : *set) {
            if (program.name == 0) continue;
            program.viewWorldProjection.location =
                gl.glGetUniformLocation(program.name, "aViewWorldProjection");
            // Sixteen floats send setCachedUniform down its matrix path. Batched programs read the
            // matrix as an attribute, and drawCommand does not set this uniform for them.
            program.viewWorldProjection.count = 16;
            for (const RoleRow& row : kRoles) {
                CachedUniform& uniform = program.uniforms[static_cast<size_t>(row.role)];
                uniform.location = gl.glGetUniformLocation(program.name, row.name);
                uniform.count = row.count;
                uniform.integer = row.integer;
            }
            // glUniform1i writes to the program in use, so each program has to be made current
            // before its samplers are assigned.
            gl.glUseProgram(program.name);
            for (const SamplerRow& sampler : kSamplers) {
                const int location = gl.glGetUniformLocation(program.name, sampler.name);
                if (location >= 0) gl.glUniform1i(location, sampler.unit);
            }
        }
    }
    gl.glUseProgram(m_mainProgram);
}

// Only the enabled attributes are set up here; drawBatch supplies the pointers, because their
// offsets change with each batch. m_vertexArray must exist already, as it is bound again at the
// end.
void Renderer::createBatchArray() {
    const GlEntryPoints& gl = *m_gl;
    gl.glGenVertexArrays(1, &m_batchArray);
    gl.glGenBuffers(1, &m_matrixBuffer);
    gl.glGenBuffers(1, &m_layerBuffer);
    gl.glBindVertexArray(m_batchArray);
    // Locations 0 to 3 are the vertex fields, 4 to 7 the matrix columns and 8 the layer. Enabling
    // is recorded in the bound vertex array, so the bind has to come first.
    for (unsigned location = 0; location <= kLayerAttribute; ++location)
        gl.glEnableVertexAttribArray(location);
    gl.glBindVertexArray(m_vertexArray);
}

// Sends a value only when its bytes differ from the last one sent this frame. The uniform's
// program must be in use, since GL applies the call to the current program, and a_values must hold
// at least count floats.
void Renderer::setCachedUniform(CachedUniform& a_uniform, const float* a_values) {
    const size_t bytes = static_cast<size_t>(a_uniform.count) * sizeof(float);
    if (a_uniform.known && std::memcmp(a_uniform.value.data(), a_values, bytes) == 0) return;
    std::memcpy(a_uniform.value.data(), a_values, bytes);
    a_uniform.known = true;
    const GlEntryPoints& gl = *m_gl;
    const int location = a_uniform.location;
    // Integer uniforms travel as floats through the same cache and are cast on sending, so a
    // textured flag of 1.0f arrives as 1.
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

// Uploads the vertices from command a_from to the end of the frame. With firsts {0, 6, 12}, 18
// vertices in all and a_from 1, it uploads 12 starting at vertex 6, and command 2 is then drawn
// from 12 - 6 = 6. An index past the last command uploads nothing.
void Renderer::uploadDrawVertices(size_t a_from) {
    DrawPrograms& draws = m_draws;
    const size_t first =
        a_from < draws.firsts.size() ? static_cast<size_t>(draws.firsts[a_from]) : draws.frameVertexCount;
    // Draws subtract this from their own first vertex, so it has to change together with the
    // buffer's contents.
    draws.uploadedFrom = static_cast<std::int32_t>(first);
    const size_t count = draws.frameVertexCount - first;
    if (count == 0) return;
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    m_gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(RenderVertex)),
                       draws.frameVertices + first, GL_STREAM_DRAW);
}

// Tells whether a_next can join the batch that a_first opens. Everything drawCommand sets once for
// the batch must match; only the matrix, the vertices and the index map's layer may differ.
bool Renderer::drawsBatch(const RenderCommand& a_first, const RenderCommand& a_next) const {
    if (a_first.kind == kRenderClear || a_first.kind == kRenderClearDepth || a_next.kind == kRenderClear ||
        a_next.kind == kRenderClearDepth || a_first.vertices.empty() || a_next.vertices.empty())
        return false;
    const unsigned name = drawTextureName(a_first);
    const DrawProgramChoice choice = chooseDrawProgram(a_first, name != 0);
    // Passing name != 0 for a_next is valid because the test before it has already shown that both
    // commands resolve to the same texture name.
    if (!drawProgramBatches(choice) || drawTextureName(a_next) != name ||
        chooseDrawProgram(a_next, name != 0) != choice ||
        !sameDepthState(a_first.depthState, a_next.depthState) ||
        !sameStencilState(a_first.stencil, a_next.stencil))
        return false;
    const bool sameDist = sameBits(a_first.distanceRange.data(), a_next.distanceRange.data(), 2);
    // Index maps of one set share the call, each drawn from its own layer.
    const int palette = a_first.program.paletteTexture, nextPalette = a_next.program.paletteTexture;
    // The palette's layer is compared because it is a uniform shared by the whole call, unlike the
    // index map's layer, which travels per vertex.
    const bool sameIndexed = indexTextureName(palette) == indexTextureName(nextPalette) &&
                             textureLayer(palette) == textureLayer(nextPalette) &&
                             sameBits(&a_first.program.indexWidth, &a_next.program.indexWidth, 1);
    switch (choice) {
        case kDrawMain:
            return sameSelectionUniforms(a_first.selection, a_next.selection) && sameDist;
        case kDrawDistanceField:
            return sameDist;
        case kDrawIndexedPalette:
            return sameIndexed && sameSelectionUniforms(a_first.selection, a_next.selection);
        case kDrawIndexedPlain:
            return sameIndexed;
        // Plain colour and textured draws set no further uniforms, so the matching texture, depth
        // and stencil state is enough.
        default:
            return true;
    }
}

// Finds textures that are layers of a set but are drawn by a program that does not read index
// maps, and has each copied unless m_mapCopies already holds its handle.
void Renderer::copyMapsDrawnAsColour() {
    for (const RenderCommand& command : m_commands) {
        const int kind = command.program.programKind;
        if (command.kind != kRenderDraw || kind == kProgramPaletteBlend || kind == kProgramIndexedPalette ||
            textureLayer(command.texture) < 0 || m_mapCopies.count(command.texture))
            continue;
        copyMapLayer(command.texture);
    }
}

// Prepares the frame in order: forget cached state, gather vertices, find batches, upload. It must
// run before the frame's first drawCommand and with the same depth mapping, as batch matrices are
// computed here. m_commands must then stay unchanged, because pointers into it are kept.
void Renderer::beginDraws(const DepthMapping& a_depth) {
    copyMapsDrawnAsColour();
    DrawPrograms& draws = m_draws;
    for (auto* set : {&draws.programs, &draws.batched}) {
        for (DrawPrograms::Program& program : *set) {
            program.viewWorldProjection.known = false;
            for (CachedUniform& uniform : program.uniforms) uniform.known = false;
        }
    }
    draws.texturesKnown.fill(false);
    // commandLayer returns at least 0, so -1 matches no layer and the first unbatched indexed draw
    // sets the attribute.
    draws.constantLayer = -1.0f;
    draws.expected = nullptr;
    draws.drawCalls = 0;
    draws.vertices.clear();
    draws.firsts.clear();
    const RenderCommand* drawing = nullptr;
    size_t drawingCount = 0, vertexCount = 0;
    for (const RenderCommand& command : m_commands) {
        // Clears and empty commands get an entry too, keeping firsts aligned with m_commands. A
        // six-vertex draw, a clear and another six-vertex draw give 0, 6, 6.
        draws.firsts.push_back(static_cast<std::int32_t>(vertexCount));
        if (command.kind == kRenderClear || command.kind == kRenderClearDepth || command.vertices.empty())
            continue;
        drawing = &command;
        ++drawingCount;
        vertexCount += command.vertices.size();
    }
    if (drawingCount > 1) {
        for (const RenderCommand& command : m_commands) {
            if (command.kind == kRenderClear || command.kind == kRenderClearDepth) continue;
            draws.vertices.insert(draws.vertices.end(), command.vertices.begin(), command.vertices.end());
        }
    }
    // With a single drawing command this points straight into that command's vertices and saves
    // the copy. With none, the count is 0 and the pointer is not read.
    draws.frameVertices = drawingCount == 1 ? drawing->vertices.data() : draws.vertices.data();
    draws.frameVertexCount = vertexCount;
    // Runs of draws that set the same state but for their matrix, each drawn in one call.
    const size_t count = m_commands.size();
    draws.batchEnds.assign(count, 0);
    draws.matrixFirsts.assign(count, 0);
    draws.matrices.clear();
    draws.layers.clear();
    // If commands 0 to 2 match and 3 does not, end stops at 3, batchEnds becomes 3, -1, -1, 0 and
    // the search resumes at 3. With batching off, every entry stays 0 and each command is drawn
    // alone.
    for (size_t at = 0; draws.batching && at + 1 < count;) {
        size_t end = at + 1;
        while (end < count && drawsBatch(m_commands[at], m_commands[end])) ++end;
        if (end - at < 2) {
            at = end;
            continue;
        }
        draws.batchEnds[at] = static_cast<std::int32_t>(end);
        // Counted in vertices, not floats, so the same number locates the batch in both matrices
        // and layers.
        draws.matrixFirsts[at] = static_cast<std::int32_t>(draws.matrices.size() / 16);
        for (size_t k = at; k < end; ++k) {
            const RenderCommand& command = m_commands[k];
            if (k > at) draws.batchEnds[k] = -1;
            const auto& [left, right, bottom, top] = command.viewRect;
            const std::array<float, 16> matrix =
                viewProjectionMatrix(left, right, bottom, top, command.matrix, a_depth.scale, a_depth.offset);
            const float layer = commandLayer(command);
            // Attributes advance once per vertex, so the matrix is repeated for each: a six-vertex
            // command adds 96 floats here and six layers below.
            for (size_t v = 0; v < command.vertices.size(); ++v)
                draws.matrices.insert(draws.matrices.end(), matrix.begin(), matrix.end());
            draws.layers.insert(draws.layers.end(), command.vertices.size(), layer);
        }
        at = end;
    }
    if (!draws.matrices.empty()) {
        m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_matrixBuffer);
        m_gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(draws.matrices.size() * sizeof(float)),
                           draws.matrices.data(), GL_STREAM_DRAW);
        m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_layerBuffer);
        m_gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(draws.layers.size() * sizeof(float)),
                           draws.layers.data(), GL_STREAM_DRAW);
    }
    uploadDrawVertices(0);
}

// Draws commands a_first up to but not including a_end in one call; drawCommand must have set the
// program, textures and state first. Their vertices are contiguous, so firsts of 12 and 18 with
// six vertices in the last command give 18 - 12 + 6 = 12.
void Renderer::drawBatch(size_t a_first, size_t a_end) {
    const GlEntryPoints& gl = *m_gl;
    DrawPrograms& draws = m_draws;
    const size_t last = a_end - 1;
    // The vertex buffer may start partway through the frame while the matrix and layer buffers
    // hold batched vertices only. Each therefore gets its own byte offset, and the draw itself
    // starts at vertex 0.
    const auto base = static_cast<size_t>(draws.firsts[a_first] - draws.uploadedFrom);
    const auto count = static_cast<GLsizei>(static_cast<size_t>(draws.firsts[last] - draws.firsts[a_first]) +
                                            m_commands[last].vertices.size());
    gl.glBindVertexArray(m_batchArray);
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    for (const VertexAttribute& attribute : kRenderVertexLayout)
        gl.glVertexAttribPointer(
            attribute.location, attribute.size, GL_FLOAT, GL_FALSE, sizeof(RenderVertex),
            reinterpret_cast<const void*>(base * sizeof(RenderVertex) + attribute.offset));
    // glVertexAttribPointer captures the buffer bound at that moment, so each bind must directly
    // precede its own pointers.
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_matrixBuffer);
    const size_t matrixBase = static_cast<size_t>(draws.matrixFirsts[a_first]) * 16 * sizeof(float);
    // A matrix attribute takes four locations, one per column. Matrices are 64 bytes apart and
    // column 2, for example, begins 32 bytes in.
    for (unsigned column = 0; column < 4; ++column)
        gl.glVertexAttribPointer(kMatrixAttribute + column, 4, GL_FLOAT, GL_FALSE, 16 * sizeof(float),
                                 reinterpret_cast<const void*>(matrixBase + column * 4 * sizeof(float)));
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_layerBuffer);
    // A matrix takes 64 bytes a vertex and a layer 4, hence the division by 16: a batch starting
    // at batched vertex 12 has its matrices at byte 768 and its layers at byte 48.
    gl.glVertexAttribPointer(kLayerAttribute, 1, GL_FLOAT, GL_FALSE, sizeof(float),
                             reinterpret_cast<const void*>(matrixBase / 16));
    glDrawArrays(GL_TRIANGLES, 0, count);
    gl.glBindVertexArray(m_vertexArray);
}

// The skip is right only while m_draws.program mirrors GL, so program changes during a run have to
// go through here.
void Renderer::useDrawProgram(unsigned a_program) {
    if (m_draws.program == a_program) return;
    m_gl->glUseProgram(a_program);
    m_draws.program = a_program;
}

// Straight blending multiplies the source colour by its alpha; the premultiplied mode takes the
// colour as it is. drawCommand asks for straight blending on palette draws alone.
void Renderer::setStraightBlend(bool a_straight) {
    if (m_draws.straightBlend == a_straight) return;
    if (a_straight)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    m_draws.straightBlend = a_straight;
}

// The 2D and array bindings of a unit are independent in GL, so each has its own slot: unit 3
// layered is 3 * 2 + 1 = 7, the last of eight.
void Renderer::bindDrawTexture(int a_unit, unsigned a_name, bool a_layered) {
    DrawPrograms& draws = m_draws;
    const auto slot = static_cast<size_t>(a_unit * 2 + (a_layered ? 1 : 0));
    // This return leaves the active unit as it was, so callers cannot assume that a_unit is active
    // afterwards.
    if (draws.texturesKnown[slot] && draws.boundTextures[slot] == a_name) return;
    if (draws.activeUnit != a_unit) {
        m_gl->glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + a_unit));
        draws.activeUnit = a_unit;
    }
    glBindTexture(a_layered ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, a_name);
    draws.boundTextures[slot] = a_name;
    draws.texturesKnown[slot] = true;
}

// Gives 0 for a handle that is not a layer of a set, which the callers treat as no texture.
unsigned Renderer::indexTextureName(int a_handle) const {
    return textureLayer(a_handle) >= 0 ? textureName(a_handle) : 0;
}

// One handle can resolve to different GL names, depending on whether the command reads it as an
// index map or as colour.
unsigned Renderer::drawTextureName(const RenderCommand& a_command) const {
    const int kind = a_command.program.programKind;
    return kind == kProgramPaletteBlend || kind == kProgramIndexedPalette
               ? indexTextureName(a_command.texture)
               : colourTextureName(a_command.texture);
}

// A negative layer marks a texture outside any set; it is clamped to 0 so the shader input stays a
// valid index.
float Renderer::commandLayer(const RenderCommand& a_command) const {
    return static_cast<float>(std::max(0, textureLayer(a_command.texture)));
}

// Draws one command, or a whole batch when the command opens one. a_command must be the element
// inside m_commands, not a copy, because its index and its place in the run come from its address.
// Commands are expected in order, after beginDraws.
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
        // A clear may have changed depth and stencil, so both are applied again at the run's first
        // draw. Texture bindings stay remembered across runs.
        draws.depthKnown = draws.stencilKnown = false;
        // Uploading from this command onward is enough, since earlier draws have been issued.
        if (at > 0 && begin[at - 1].kind == kRenderClear && (begin[at - 1].clearFlags & kClearBlendBit))
            uploadDrawVertices(at);
    }
    const bool lastOfRun = at + 1 == m_commands.size() || begin[at + 1].kind == kRenderClear ||
                           begin[at + 1].kind == kRenderClearDepth;
    // The address of the following command marks the run as unbroken; null makes the next draw
    // start a new one.
    draws.expected = lastOfRun ? nullptr : &a_command + 1;

    const std::int32_t batchEnd = at < draws.batchEnds.size() ? draws.batchEnds[at] : 0;
    // The rest of a batch was drawn with its first command.
    if (batchEnd >= 0 && !a_command.vertices.empty()) {
        const int handle = a_command.texture;
        const unsigned name = drawTextureName(a_command);
        const DrawProgramChoice choice = chooseDrawProgram(a_command, name != 0);
        DrawPrograms::Program& program = batchEnd > 0 ? draws.batched[choice] : draws.programs[choice];
        useDrawProgram(program.name);
        // A batch already has its matrices in a buffer, computed by beginDraws with the same
        // formula.
        if (batchEnd == 0) {
            const auto& [left, right, bottom, top] = a_command.viewRect;
            const std::array<float, 16> matrix = viewProjectionMatrix(
                left, right, bottom, top, a_command.matrix, a_depth.scale, a_depth.offset);
            setCachedUniform(program.viewWorldProjection, matrix.data());
        }
        auto& uniforms = program.uniforms;
        const RenderSelection& selection = a_command.selection;
        const float selectionState[4] = {selection.amount, selection.enabled ? 1.0f : 0.0f,
                                         selection.fadeFromColour ? 1.0f : 0.0f, 0.0f};
        const float dist[4] = {a_command.distanceRange[0], a_command.distanceRange[1], 0.0f, 0.0f};
        const RenderProgramState& state = a_command.program;
        switch (choice) {
            case kDrawPaletteBlend: {
                setCachedUniform(uniforms[kUniformBackWidth], &state.backWidth);
                setCachedUniform(uniforms[kUniformFrontScale], state.frontScale.data());
                setCachedUniform(uniforms[kUniformZ], &state.programParams[2]);
                // Units 0 to 3: back map, front map, back palette, front palette.
                const int textures[4] = {handle, state.extraTextures[0], state.extraTextures[1],
                                         state.extraTextures[2]};
                const float layers[4] = {static_cast<float>(std::max(0, textureLayer(textures[0]))),
                                         static_cast<float>(std::max(0, textureLayer(textures[1]))),
                                         static_cast<float>(std::max(0, textureLayer(textures[2]))),
                                         static_cast<float>(std::max(0, textureLayer(textures[3])))};
                setCachedUniform(uniforms[kUniformLayers], layers);
                // Counting down binds unit 0 last, so when its texture changes the run is left on
                // the unit it must end with.
                for (int unit = 3; unit >= 0; --unit)
                    bindDrawTexture(unit, indexTextureName(textures[unit]), true);
                break;
            }
            case kDrawIndexedPalette:
            case kDrawIndexedPlain: {
                setCachedUniform(uniforms[kUniformIndexWidth], &state.indexWidth);
                if (choice == kDrawIndexedPalette) {
                    setCachedUniform(uniforms[kUniformSelection], selection.colour.data());
                    setCachedUniform(uniforms[kUniformSelectionState], selectionState);
                }
                const float paletteLayer =
                    static_cast<float>(std::max(0, textureLayer(state.paletteTexture)));
                setCachedUniform(uniforms[kUniformPaletteLayer], &paletteLayer);
                // The palette goes first for the same reason, leaving the index map's unit 0 for
                // last.
                bindDrawTexture(1, indexTextureName(state.paletteTexture), true);
                bindDrawTexture(0, name, true);
                const float layer = commandLayer(a_command);
                if (batchEnd == 0 && layer != draws.constantLayer) {
                    // GL reads this constant only where the attribute's array is disabled, so
                    // batches, which enable it, take their layers from the buffer instead.
                    gl.glVertexAttrib1f(kLayerAttribute, layer);
                    draws.constantLayer = layer;
                }
                break;
            }
            case kDrawPulse:
                setCachedUniform(uniforms[kUniformPulse], state.programParams.data());
                break;
            case kDrawMain: {
                setCachedUniform(uniforms[kUniformSelection], selection.colour.data());
                setCachedUniform(uniforms[kUniformSelectionState], selectionState);
                setCachedUniform(uniforms[kUniformDist], dist);
                const float textured = name != 0 ? 1.0f : 0.0f;
                setCachedUniform(uniforms[kUniformTextured], &textured);
                // Without a texture the old binding stays in place, and uTextured set to 0 tells
                // the program so.
                if (name != 0) bindDrawTexture(0, name);
                break;
            }
            case kDrawDistanceField:
                setCachedUniform(uniforms[kUniformDist], dist);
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
        // When the mapping says tests pass, the default depth state replaces the command's own.
        // The replaced value is also what gets remembered, so the comparison matches what GL was
        // given.
        const RenderDepthState depthState = a_depth.testsPass ? RenderDepthState{} : a_command.depthState;
        if (!draws.depthKnown || !sameDepthState(draws.depth, depthState)) {
            applyDepthState(depthState);
            draws.depth = depthState;
            draws.depthKnown = true;
        }
        if (!draws.stencilKnown || !sameStencilState(draws.stencil, a_command.stencil)) {
            applyStencilState(a_command.stencil);
            draws.stencil = a_command.stencil;
            draws.stencilKnown = true;
        }
        // A batch counts as one call, and empty commands or later members of a batch add nothing.
        ++draws.drawCalls;
        if (batchEnd > 0)
            drawBatch(at, static_cast<size_t>(batchEnd));
        else
            glDrawArrays(GL_TRIANGLES, draws.firsts[at] - draws.uploadedFrom,
                         static_cast<GLsizei>(a_command.vertices.size()));
    }
    // This sits outside the drawing branch so that a run ending in an empty command or in the tail
    // of a batch still hands back the main program, premultiplied blending and unit 0.
    if (lastOfRun) {
        useDrawProgram(m_mainProgram);
        setStraightBlend(false);
        if (draws.activeUnit != 0) {
            gl.glActiveTexture(GL_TEXTURE0);
            draws.activeUnit = 0;
        }
    }
}
