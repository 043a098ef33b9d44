// Start-up, shutdown, the window setters, the command list and the texture table.
#include "graphics/renderer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "graphics/gl_entry_points.h"
#include "graphics/shader_sources.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"

namespace {

// The sampling every texture of the table has: edges clamped, filtered as asked.
void setTextureSampling(GLenum target, GLint filter) {
    // The textures here have one level and no mipmaps. GL's default minifying filter expects
    // mipmaps and would leave such a texture incomplete, so this has to be set.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Returns the shader even when it did not compile. The log is written here, and the failure
// reaches the caller when linkProgram cannot link the stage.
GLuint compileShader(const GlEntryPoints& gl, GLenum type, const char* source) {
    GLuint shader = gl.glCreateShader(type);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 0) {
        // Zero-filled, so an empty string is printed if the driver writes nothing; longer logs are
        // cut to fit.
        char log[512] = {};
        gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        sdl3::SDL_Log("shader: %s", log);
    }
    return shader;
}

// 0 when it does not link; its log says why.
GLuint linkProgram(const GlEntryPoints& gl, GLuint vertex, GLuint fragment) {
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    GLint status = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != 0) return program;
    char log[512] = {};
    gl.glGetProgramInfoLog(program, sizeof log, nullptr, log);
    sdl3::SDL_Log("shader: %s", log);
    return 0;
}

// The present stage's table lookup on the pixel the fragment stands on, read from the target itself.
// Mesa 22's llvmpipe crashes compiling a fetching stage that reads no texture; this one always reads
// the table, so keep it that way.
const char* const kInPlaceGammaFragmentSource = R"(#version 330 core
#extension GL_EXT_shader_framebuffer_fetch : require
uniform sampler2D uGammaTable;
inout vec4 fragColor;
void main() {
    vec4 t = fragColor;
    ivec3 k = ivec3(clamp(t.rgb, 0.0, 1.0) * 255.0 + 0.5);
    fragColor = vec4(texelFetch(uGammaTable, ivec2(k.r, 0), 0).r, texelFetch(uGammaTable, ivec2(k.g, 0), 0).r,
                     texelFetch(uGammaTable, ivec2(k.b, 0), 0).r, t.a);
}
)";

// 0 when the driver lacks what the stage needs; nothing is logged, the caller has another way.
GLuint buildOptionalProgram(const GlEntryPoints& gl, const char* vertexSource, const char* fragmentSource) {
    const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const char* sources[2] = {vertexSource, fragmentSource};
    GLuint shaders[2] = {0, 0};
    GLint compiled = 1;
    // Stops at the first stage that does not compile; the other name then stays 0 and is skipped
    // by the deletion below.
    for (int i = 0; i < 2 && compiled != 0; ++i) {
        shaders[i] = gl.glCreateShader(types[i]);
        gl.glShaderSource(shaders[i], 1, &sources[i], nullptr);
        gl.glCompileShader(shaders[i]);
        gl.glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &compiled);
    }
    GLuint program = 0;
    GLint linked = 0;
    if (compiled != 0) {
        program = gl.glCreateProgram();
        gl.glAttachShader(program, shaders[0]);
        gl.glAttachShader(program, shaders[1]);
        gl.glLinkProgram(program);
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    // The shaders are no longer needed by name: a linked program keeps its code, and GL holds an
    // attached shader until the program goes.
    for (GLuint shader : shaders)
        if (shader) gl.glDeleteShader(shader);
    return linked != 0 ? program : 0;
}

}  // namespace

// Makes no GL call; the gamma is turned into tables by init, once there is a context.
Renderer::Renderer(float a_gamma) : m_gamma(a_gamma), m_dumps(FrameDumpSettings::fromEnvironment()) {}

// Works after an explicit shutdown too, which leaves the context null so that it is not destroyed
// twice.
Renderer::~Renderer() {
    shutdown();
}

// Runs once per context and in this order, since each step uses what the one before it set up. An
// early false return comes before m_ready is set; the context, if one was made, is then left for
// shutdown to destroy.
bool Renderer::init(sdl3::SDL_Window* a_window) {
    // 1-2: the context, with vsync asked for.
    m_window = a_window;
    m_context = a_window ? sdl3::SDL_GL_CreateContext(a_window) : nullptr;
    if (!m_context) return false;
    // The context has to be current before the entry points are loaded and before any GL call
    // below.
    if (!sdl3::SDL_GL_MakeCurrent(a_window, m_context)) return false;
    // The result is not tested: a driver that refuses vsync does not stop the start.
    sdl3::SDL_GL_SetSwapInterval(1);
    // 3: the entry points.
    m_gl = std::make_unique<GlEntryPoints>();
    if (!m_gl->load()) return false;
    // 4-5: the programs and their uniforms.
    if (!buildPrograms()) return false;
    const GlEntryPoints& gl = *m_gl;
    // 6: one vertex array over one streaming buffer of RenderVertex.
    gl.glGenVertexArrays(1, &m_vertexArray);
    gl.glGenBuffers(1, &m_vertexBuffer);
    // Bound before the attributes are described, because the vertex array records them together
    // with the buffer bound at that moment.
    gl.glBindVertexArray(m_vertexArray);
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    for (const VertexAttribute& attribute : kRenderVertexLayout) {
        // With a buffer bound, the last argument is a byte offset into it, not an address. The
        // stride is the 36 bytes that render_commands.h asserts.
        gl.glVertexAttribPointer(attribute.location, attribute.size, GL_FLOAT, GL_FALSE, sizeof(RenderVertex),
                                 reinterpret_cast<const void*>(attribute.offset));
        gl.glEnableVertexAttribArray(attribute.location);
    }
    createBatchArray();
    // The present stage's table of the gamma, one texel per byte value.
    std::uint8_t table[256 * 4];
    // Red, green and blue get the same byte, so a lookup may read any one of them. With a gamma of
    // 2, entry 128 is 64.
    const std::array<std::uint8_t, 256> gammaBytes = gammaTable(m_gamma);
    for (int i = 0; i < 256; ++i) {
        table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = gammaBytes[static_cast<size_t>(i)];
        table[i * 4 + 3] = 255;
    }
    glGenTextures(1, &m_gammaTable);
    glBindTexture(GL_TEXTURE_2D, m_gammaTable);
    // The table has a single level, which the default filter would treat as incomplete, and
    // neighbouring entries must not be mixed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, table);
    // 7: handle 0 names no texture.
    m_textures.assign(1, 0);
    // Runs parallel to m_textures: -1 marks a plain 2D texture, and 0 or more a layer of an array
    // texture. Both tables must grow in the same step.
    m_textureLayers.assign(1, -1);
    m_indexSets.clear();
    m_mapCopies.clear();
    // The two limits are checked before each upload, so a request that is too large returns 0
    // instead of raising a GL error.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTextureSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &m_maxArrayLayers);
    // 8: premultiplied blending.
    m_ready = true;
    glEnable(GL_BLEND);
    // The source colour is added as it stands and the target is scaled by 1 - alpha. This is right
    // only for colours already multiplied by alpha, which is why the texture functions multiply
    // straight-alpha pixels before upload.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_MULTISAMPLE);
    // 9: the samples the context really has (a driver may give more than asked).
    int samples = 0;
    // A failed query counts as no multisampling.
    if (!sdl3::SDL_GL_GetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, &samples)) samples = 0;
    m_offscreen.samples = samples;
    // A multisampled window keeps the copy: a fragment there reads one sample, not the resolved pixel.
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    m_gammaBytes = gammaTable(m_gamma);
    int bits[3] = {0, 0, 0};
    // True only if all three queries succeed and each channel has exactly 8 bits.
    m_eightBitWindow = sdl3::SDL_GL_GetAttribute(sdl3::SDL_GL_RED_SIZE, &bits[0]) &&
                       sdl3::SDL_GL_GetAttribute(sdl3::SDL_GL_GREEN_SIZE, &bits[1]) &&
                       sdl3::SDL_GL_GetAttribute(sdl3::SDL_GL_BLUE_SIZE, &bits[2]) && bits[0] == 8 &&
                       bits[1] == 8 && bits[2] == 8;
    m_clearBytes.clear();
    // A gamma of 1 maps each byte to itself, so the extra stage would change nothing.
    if (m_gamma != 1.0f && sampleBuffers == 0) {
        m_inPlaceGammaProgram = buildOptionalProgram(gl, kFlatVertexSource, kInPlaceGammaFragmentSource);
        if (m_inPlaceGammaProgram) {
            gl.glUseProgram(m_inPlaceGammaProgram);
            // The gamma table is read from unit 1, as in the present program. The setting belongs
            // to the program that is current, hence glUseProgram first; it then lasts, so it is
            // made once here.
            gl.glUniform1i(gl.glGetUniformLocation(m_inPlaceGammaProgram, "uGammaTable"), 1);
        }
    }
    return true;
}

// Compiles the shared stages, links the programs from them, deletes the stages and only then looks
// up the uniforms. False means that at least one program did not link, and the log tells which
// stage or link failed.
bool Renderer::buildPrograms() {
    const GlEntryPoints& gl = *m_gl;
    // The standard stage with defines after its version line.
    const auto standardWith = [&](std::initializer_list<const char*> defines) {
        std::string source = kStandardVertexSource;
        // The version line must stay first in GLSL, so a define goes in right after the first line
        // break. Each is put at the same spot, which leaves a later define above an earlier one.
        for (const char* define : defines) source.insert(source.find('\n') + 1, define);
        return compileShader(gl, GL_VERTEX_SHADER, source.c_str());
    };
    const GLuint standardVertex = compileShader(gl, GL_VERTEX_SHADER, kStandardVertexSource);
    const GLuint layeredVertex = standardWith({kLayeredDefine});
    const GLuint pulseVertex = compileShader(gl, GL_VERTEX_SHADER, kPulseVertexSource);
    const GLuint blendVertex = compileShader(gl, GL_VERTEX_SHADER, kPaletteBlendVertexSource);
    const GLuint flatVertex = compileShader(gl, GL_VERTEX_SHADER, kFlatVertexSource);
    const GLuint mainFragment = compileShader(gl, GL_FRAGMENT_SHADER, kMainFragmentSource);
    const GLuint blendFragment = compileShader(gl, GL_FRAGMENT_SHADER, kPaletteBlendFragmentSource);
    const GLuint indexedFragment = compileShader(gl, GL_FRAGMENT_SHADER, kIndexedPaletteFragmentSource);
    const GLuint flatFragment = compileShader(gl, GL_FRAGMENT_SHADER, kFlatFragmentSource);
    const GLuint presentFragment = compileShader(gl, GL_FRAGMENT_SHADER, kPresentFragmentSource);
    const GLuint scaledFragment = compileShader(gl, GL_FRAGMENT_SHADER, kScaledPresentFragmentSource);
    // Each link is an assignment and a test in one. The first program that comes out as 0 ends the
    // chain, and the links after it are not attempted, here or further down.
    bool linked = (m_mainProgram = linkProgram(gl, standardVertex, mainFragment)) &&
                  (m_pulseProgram = linkProgram(gl, pulseVertex, mainFragment)) &&
                  (m_paletteBlendProgram = linkProgram(gl, blendVertex, blendFragment)) &&
                  (m_indexedPaletteProgram = linkProgram(gl, layeredVertex, indexedFragment)) &&
                  (m_flatProgram = linkProgram(gl, flatVertex, flatFragment));
    if (linked) m_flatColour = gl.glGetUniformLocation(m_flatProgram, "aColor");
    linked = linked && (m_presentProgram = linkProgram(gl, flatVertex, presentFragment));
    if (linked) {
        m_presentGamma = gl.glGetUniformLocation(m_presentProgram, "uGamma");
        gl.glUseProgram(m_presentProgram);
        // Sampler units are fixed once: the frame on unit 0, the gamma table on unit 1. Whoever
        // draws with this program has to bind the textures there.
        gl.glUniform1i(gl.glGetUniformLocation(m_presentProgram, "uFrame"), 0);
        gl.glUniform1i(gl.glGetUniformLocation(m_presentProgram, "uGammaTable"), 1);
    }
    linked = linked && (m_scaledPresentProgram = linkProgram(gl, flatVertex, scaledFragment));
    if (linked) {
        m_scaledPresentGamma = gl.glGetUniformLocation(m_scaledPresentProgram, "uGamma");
        m_scaledPresentRect = gl.glGetUniformLocation(m_scaledPresentProgram, "uRect");
        gl.glUseProgram(m_scaledPresentProgram);
        gl.glUniform1i(gl.glGetUniformLocation(m_scaledPresentProgram, "uFrame"), 0);
    }
    // The programs cut to one kind of draw (draw_programs.h).
    const auto linkWith = [&](GLuint vertex, const char* fragmentSource) {
        const GLuint fragment = compileShader(gl, GL_FRAGMENT_SHADER, fragmentSource);
        const GLuint program = linkProgram(gl, vertex, fragment);
        gl.glDeleteShader(fragment);
        return program;
    };
    auto& draws = m_draws.programs;
    linked = linked && (draws[kDrawColour].name = linkWith(standardVertex, kColourFragmentSource)) &&
             (draws[kDrawTextured].name = linkWith(standardVertex, kTexturedFragmentSource)) &&
             (draws[kDrawDistanceField].name = linkWith(standardVertex, kDistanceFieldFragmentSource)) &&
             (draws[kDrawPulse].name = linkWith(pulseVertex, kColourFragmentSource)) &&
             (draws[kDrawIndexedPlain].name = linkWith(layeredVertex, kIndexedPalettePlainFragmentSource));
    // The same stages with the matrix read per vertex, for runs of draws drawn in one call.
    const GLuint batchedVertex = standardWith({kBatchedDefine});
    const GLuint batchedLayeredVertex = standardWith({kBatchedDefine, kLayeredDefine});
    auto& batched = m_draws.batched;
    linked = linked && (batched[kDrawMain].name = linkProgram(gl, batchedVertex, mainFragment)) &&
             (batched[kDrawColour].name = linkWith(batchedVertex, kColourFragmentSource)) &&
             (batched[kDrawTextured].name = linkWith(batchedVertex, kTexturedFragmentSource)) &&
             (batched[kDrawDistanceField].name = linkWith(batchedVertex, kDistanceFieldFragmentSource)) &&
             (batched[kDrawIndexedPalette].name = linkProgram(gl, batchedLayeredVertex, indexedFragment)) &&
             (batched[kDrawIndexedPlain].name =
                  linkWith(batchedLayeredVertex, kIndexedPalettePlainFragmentSource));
    // Runs before the result is tested, so the shaders are released after a failed link as well.
    for (GLuint shader : {standardVertex, layeredVertex, batchedVertex, batchedLayeredVertex, pulseVertex,
                          blendVertex, flatVertex, mainFragment, blendFragment, indexedFragment, flatFragment,
                          presentFragment, scaledFragment})
        gl.glDeleteShader(shader);
    if (!linked) return false;

    // GL answers -1 for a name the linked program does not use, and setting a uniform at -1 is
    // silently ignored, so a uniform the driver dropped needs no special case.
    auto uniform = [&](GLuint program, const char* name) { return gl.glGetUniformLocation(program, name); };
    m_uniforms.pulseViewWorldProjection = uniform(m_pulseProgram, "aViewWorldProjection");
    m_uniforms.pulse = uniform(m_pulseProgram, "uPulse");
    m_uniforms.blendViewWorldProjection = uniform(m_paletteBlendProgram, "aViewWorldProjection");
    m_uniforms.frontScale = uniform(m_paletteBlendProgram, "uFrontScale");
    m_uniforms.backWidth = uniform(m_paletteBlendProgram, "uBackWidth");
    m_uniforms.z = uniform(m_paletteBlendProgram, "uZ");
    m_uniforms.back = uniform(m_paletteBlendProgram, "uBack");
    m_uniforms.front = uniform(m_paletteBlendProgram, "uFront");
    m_uniforms.backPalette = uniform(m_paletteBlendProgram, "uBackPalette");
    m_uniforms.frontPalette = uniform(m_paletteBlendProgram, "uFrontPalette");
    m_uniforms.indexedViewWorldProjection = uniform(m_indexedPaletteProgram, "aViewWorldProjection");
    m_uniforms.index = uniform(m_indexedPaletteProgram, "uIndex");
    m_uniforms.palette = uniform(m_indexedPaletteProgram, "uPalette");
    m_uniforms.indexWidth = uniform(m_indexedPaletteProgram, "uIndexWidth");
    m_uniforms.indexedSelection = uniform(m_indexedPaletteProgram, "uSelection");
    m_uniforms.indexedSelectionState = uniform(m_indexedPaletteProgram, "uSelectionState");
    // The pulse program shares the main fragment stage, fixed untextured and untinted.
    gl.glUseProgram(m_pulseProgram);
    // Uniform values belong to the program and not to the fragment stage, so this leaves the main
    // program's own uTextured alone.
    gl.glUniform1i(uniform(m_pulseProgram, "uTextured"), 0);
    gl.glUniform4f(uniform(m_pulseProgram, "uSelectionState"), 1.0f, 0.0f, 0.0f, 0.0f);
    m_uniforms.mainViewWorldProjection = uniform(m_mainProgram, "aViewWorldProjection");
    m_uniforms.tex = uniform(m_mainProgram, "uTex");
    m_uniforms.textured = uniform(m_mainProgram, "uTextured");
    m_uniforms.dist = uniform(m_mainProgram, "uDist");
    m_uniforms.selection = uniform(m_mainProgram, "uSelection");
    m_uniforms.selectionState = uniform(m_mainProgram, "uSelectionState");
    locateDrawUniforms();
    return true;
}

// May be called at any time and more than once. Only the offscreen target is released by hand;
// textures, buffers and programs go with the context, so for them it is enough to forget the
// names.
void Renderer::shutdown() {
    if (m_context) {
        if (m_gl && m_ready) {
            // GL names mean something only in their own context, so it has to be current while
            // they are released.
            sdl3::SDL_GL_MakeCurrent(m_window, m_context);
            releaseOffscreenTarget();
        }
        sdl3::SDL_GL_DestroyContext(m_context);
    }
    // From here on the texture functions return early instead of calling GL without a context. Old
    // handles stay in the table until init resets it.
    m_ready = false;
    m_context = nullptr;
    // Zeroed so that a later init does not take names of the destroyed context for live ones.
    m_copyTexture = 0;
    m_gammaTable = 0;
    m_inPlaceGammaProgram = 0;
    m_copyWidth = m_copyHeight = 0;
    m_gammaApplied = false;
}

void Renderer::setViewport(int a_x, int a_y, int a_width, int a_height, int a_drawableWidth,
                           int a_drawableHeight) {
    // Negative origins become 0 while the size is left as given: x = -5 with width 100 gives 0 and
    // 100, not 95.
    m_viewX = a_x < 1 ? 0 : a_x;
    m_viewY = a_y < 1 ? 0 : a_y;
    m_viewWidth = a_width;
    m_viewHeight = a_height;
    m_drawableWidth = a_drawableWidth;
    m_drawableHeight = a_drawableHeight;
}

void Renderer::setOffscreenSize(int a_width, int a_height) {
    // Both sides or neither: 640 x 0 is stored as 0 x 0, so a later test of one side is enough.
    if (a_width < 1 || a_height < 1) a_width = a_height = 0;
    m_offscreenWidth = a_width;
    m_offscreenHeight = a_height;
}

// ---- The command list.

void Renderer::clear(float a_r, float a_g, float a_b, float a_a, int a_flags) {
    // Ends the current run, so submitDrawAgain cannot add vertices to a command that is not a
    // draw.
    m_lastDrawMatches = false;
    RenderCommand& command = m_commands.emplace_back();
    command.kind = kRenderClear;
    command.clearColour = {a_r, a_g, a_b, a_a};
    command.clearFlags = static_cast<std::uint32_t>(a_flags);
}

void Renderer::clearDepth() {
    m_lastDrawMatches = false;
    m_commands.emplace_back().kind = kRenderClearDepth;
}

// Records the draw without calling GL. The vertices are copied, so the caller's array need not
// outlive the call, but it must not lie inside the command's own vertex array, which may move
// while it grows.
void Renderer::submitDraw(int a_texture, const RenderVertex* a_vertices, size_t a_count, float a_left,
                          float a_right, float a_bottom, float a_top, float a_distanceLow,
                          float a_distanceHigh, const RenderSelection& a_selection, const float a_matrix[6],
                          const RenderDepthState& a_depth, const RenderProgramState& a_program,
                          const RenderStencilState& a_stencil) {
    // An empty draw changes nothing, m_lastDrawMatches included, so its state is not remembered
    // for submitDrawAgain.
    if (a_count == 0) return;
    m_lastDrawMatches = true;
    const RenderDrawState state{
        a_texture,
        {a_left, a_right, a_bottom, a_top},
        {a_distanceLow, a_distanceHigh},
        a_selection,
        {a_matrix[0], a_matrix[1], a_matrix[2], a_matrix[3], a_matrix[4], a_matrix[5]},
        a_depth,
        a_program,
        a_stencil};
    // Only the last command is considered. Joining an earlier one would change the order of
    // drawing, which blending depends on.
    if (m_commands.empty() || !drawStateMatches(m_commands.back(), state)) {
        RenderCommand& command = m_commands.emplace_back();
        // A vertex array of an earlier frame, so steady frames allocate nothing here.
        if (!m_spareVertices.empty()) {
            // The spare array comes in empty but with its capacity, because discardCommands
            // cleared it before putting it by.
            command.vertices.swap(m_spareVertices.back());
            m_spareVertices.pop_back();
        }
        command.texture = state.texture;
        command.viewRect = state.viewRect;
        command.distanceRange = state.distanceRange;
        command.selection = state.selection;
        command.matrix = state.matrix;
        command.depthState = state.depthState;
        command.program = state.program;
        command.stencil = state.stencil;
        // A state holding a NaN never matches, not even its own command.
        m_lastDrawMatches = drawStateMatches(command, state);
    }
    std::vector<RenderVertex>& vertices = m_commands.back().vertices;
    vertices.insert(vertices.end(), a_vertices, a_vertices + a_count);
}

// The short way for a caller that knows its state is the same as in the last submitDraw; nothing
// here checks that. On false nothing was added, and the caller has to submit the draw with its
// full state.
bool Renderer::submitDrawAgain(const RenderVertex* a_vertices, size_t a_count) {
    if (!m_lastDrawMatches || m_commands.empty()) return false;
    std::vector<RenderVertex>& vertices = m_commands.back().vertices;
    vertices.insert(vertices.end(), a_vertices, a_vertices + a_count);
    return true;
}

void Renderer::discardCommands() {
    m_lastDrawMatches = false;
    for (RenderCommand& command : m_commands) {
        // Clears and depth clears own no vertex memory, so there is nothing to keep.
        if (command.vertices.capacity() == 0) continue;
        // Drops the vertices but keeps the memory, which the move below hands to the spare list
        // for submitDraw to take up again.
        command.vertices.clear();
        m_spareVertices.push_back(std::move(command.vertices));
    }
    m_commands.clear();
}

// ---- The texture table.

int Renderer::makeTexture(const std::uint8_t* a_pixels, int a_width, int a_height, bool a_index,
                          bool a_premultiplied) {
    // Every refusal returns 0, the handle that names no texture, and happens before GL or the
    // tables are touched.
    if (!m_ready || a_width < 1 || a_height < 1) return 0;
    if (a_width > m_maxTextureSize || a_height > m_maxTextureSize) return 0;
    const size_t bytes = static_cast<size_t>(a_width) * static_cast<size_t>(a_height) * 4;
    // Straight-alpha pixels are copied and multiplied. Index maps go up as they are, since their
    // alpha is a palette index and no opacity, and so do pixels already multiplied.
    if (a_pixels && !a_index && !a_premultiplied) {
        premultiplyAlpha(a_pixels, a_width, a_height, m_scratch);
        a_pixels = m_scratch.data();
    } else if (!a_pixels) {
        m_scratch.assign(bytes, 0);  // a new texture never shows what the driver left in its memory
        a_pixels = m_scratch.data();
    }
    sdl3::SDL_GL_MakeCurrent(m_window, m_context);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Index maps must not be filtered: halfway between the indices 10 and 20 lies 15, an unrelated
    // palette entry.
    setTextureSampling(GL_TEXTURE_2D, a_index ? GL_NEAREST : GL_LINEAR);
    // Rows are width * 4 bytes, a multiple of 4 for any width, so GL expects no padding between
    // them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, a_width, a_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, a_pixels);
    // Gives the memory back instead of keeping it for the next texture: a 4096 x 4096 image takes
    // 64 MiB.
    m_scratch.clear();
    m_scratch.shrink_to_fit();
    // The handle is the position in both tables. Slots are not reused after a deletion, so an old
    // handle cannot come to mean a new texture.
    m_textures.push_back(name);
    m_textureLayers.push_back(-1);
    return static_cast<int>(m_textures.size()) - 1;
}

int Renderer::createTexture(const std::uint8_t* a_pixels, int a_width, int a_height) {
    return makeTexture(a_pixels, a_width, a_height, false);
}

int Renderer::createTextureInPlace(std::uint8_t* a_pixels, int a_width, int a_height) {
    // The tests of makeTexture are made here first, so that a request it would refuse leaves the
    // caller's pixels as they were. On success they stay multiplied, and passing them in again
    // would darken them twice.
    if (!m_ready || !a_pixels || a_width < 1 || a_height < 1) return 0;
    if (a_width > m_maxTextureSize || a_height > m_maxTextureSize) return 0;
    premultiplyAlphaInPlace(a_pixels, static_cast<size_t>(a_width) * static_cast<size_t>(a_height));
    return makeTexture(a_pixels, a_width, a_height, false, true);
}

// Reserves all layers at once; they are filled one by one through createIndexTextureLayer. The
// result counts in m_indexSets and is not a texture handle.
int Renderer::createIndexTextureSet(int a_width, int a_height, int a_layers) {
    if (!m_ready || a_width < 1 || a_height < 1 || a_layers < 1) return 0;
    if (a_width > m_maxTextureSize || a_height > m_maxTextureSize || a_layers > m_maxArrayLayers) return 0;
    const GlEntryPoints& gl = *m_gl;
    sdl3::SDL_GL_MakeCurrent(m_window, m_context);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    setTextureSampling(GL_TEXTURE_2D_ARRAY, GL_NEAREST);
    // Layers not made yet hold zeros, never what the driver left in its memory.
    m_scratch.assign(
        static_cast<size_t>(a_width) * static_cast<size_t>(a_height) * 4 * static_cast<size_t>(a_layers), 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, a_width, a_height, a_layers, 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, m_scratch.data());
    m_scratch.clear();
    m_scratch.shrink_to_fit();
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    // Set 0 is a placeholder, so 0 can mean failure here as well.
    if (m_indexSets.empty()) m_indexSets.emplace_back();
    // The last field counts live handles. It starts at 0, and the set is deleted when
    // deleteTexture brings it back there.
    m_indexSets.push_back({name, a_width, a_height, a_layers, 0});
    return static_cast<int>(m_indexSets.size()) - 1;
}

int Renderer::createIndexTextureLayer(int a_set, int a_layer, const std::uint8_t* a_pixels) {
    if (!m_ready || !a_pixels || a_set < 1 || a_set >= static_cast<int>(m_indexSets.size())) return 0;
    IndexTextureSet& set = m_indexSets[static_cast<size_t>(a_set)];
    // The name is 0 once the set's last handle was deleted; such a set takes no more layers and a
    // new one has to be made.
    if (set.name == 0 || a_layer < 0 || a_layer >= set.layers) return 0;
    sdl3::SDL_GL_MakeCurrent(m_window, m_context);
    glBindTexture(GL_TEXTURE_2D_ARRAY, set.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Replaces one layer and leaves the others alone. The pixels must fill the set's width *
    // height * 4 bytes.
    m_gl->glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, a_layer, set.width, set.height, 1, GL_RGBA,
                          GL_UNSIGNED_BYTE, a_pixels);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    // Counts handles, not layers: filling the same layer twice gives two handles, and both have to
    // be deleted.
    ++set.handles;
    // Handles of one set share its GL name and differ only in the layer stored beside it.
    m_textures.push_back(set.name);
    m_textureLayers.push_back(a_layer);
    return static_cast<int>(m_textures.size()) - 1;
}

// The name to bind where a plain 2D texture is expected. A layer of a set has one only after
// copyMapLayer made its copy; until then the answer is 0.
unsigned Renderer::colourTextureName(int a_handle) const {
    if (textureLayer(a_handle) < 0) return textureName(a_handle);
    const auto copy = m_mapCopies.find(a_handle);
    return copy == m_mapCopies.end() ? 0 : copy->second;
}

void Renderer::copyMapLayer(int a_handle) {
    const unsigned setName = textureName(a_handle);
    const int layer = textureLayer(a_handle);
    // Nothing to do for a plain texture, a deleted handle or a layer already copied.
    if (!m_ready || setName == 0 || layer < 0 || m_mapCopies.count(a_handle)) return;
    // A handle keeps the GL name but not its set, so the set with the size is looked up by that
    // name.
    const IndexTextureSet* set = nullptr;
    for (const IndexTextureSet& candidate : m_indexSets)
        if (candidate.name == setName) set = &candidate;
    if (!set || layer >= set->layers) return;
    const size_t bytes = static_cast<size_t>(set->width) * static_cast<size_t>(set->height) * 4;
    // GL 3.3 reads a layered texture whole.
    m_scratch.assign(bytes * static_cast<size_t>(set->layers), 0);
    sdl3::SDL_GL_MakeCurrent(m_window, m_context);
    glBindTexture(GL_TEXTURE_2D_ARRAY, setName);
    // Reading back follows the pack setting, uploading the unpack setting below; each needs its
    // own call.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_scratch.data());
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    setTextureSampling(GL_TEXTURE_2D, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, set->width, set->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 m_scratch.data() + bytes * static_cast<size_t>(layer));
    glBindTexture(GL_TEXTURE_2D, 0);
    m_scratch.clear();
    m_scratch.shrink_to_fit();
    // Kept under the handle, so a second request finds it, and released by deleteTexture.
    m_mapCopies.emplace(a_handle, name);
}

int Renderer::createIndexTexture(const std::uint8_t* a_pixels, int a_width, int a_height) {
    // Tested before the set is made, so a call without pixels does not leave an empty set behind.
    if (!a_pixels) return 0;
    const int set = createIndexTextureSet(a_width, a_height, 1);
    return set > 0 ? createIndexTextureLayer(set, 0, a_pixels) : 0;
}

void Renderer::deleteTexture(int a_handle) {
    // Handle 0 and handles beyond the table are ignored, and the test for a zero name below makes
    // a second deletion harmless.
    if (!m_ready || a_handle < 1 || a_handle >= textureTableLength()) return;
    GLuint& name = m_textures[static_cast<size_t>(a_handle)];
    if (name == 0) return;
    sdl3::SDL_GL_MakeCurrent(m_window, m_context);
    // The copy is a GL texture of its own and is not freed with the set, so it goes first, while
    // the handle still leads to it.
    if (const auto copy = m_mapCopies.find(a_handle); copy != m_mapCopies.end()) {
        glDeleteTextures(1, &copy->second);
        m_mapCopies.erase(copy);
    }
    // The GL texture is shared by all handles of the set. With three handles, the first two
    // deletions only lower the count, and the third frees it.
    if (m_textureLayers[static_cast<size_t>(a_handle)] >= 0) {
        for (IndexTextureSet& set : m_indexSets) {
            if (set.name != name) continue;
            if (--set.handles == 0) {
                glDeleteTextures(1, &set.name);
                // The slot remains with name 0, because removing it would shift the numbers of
                // later sets.
                set.name = 0;
            }
            break;
        }
    } else {
        glDeleteTextures(1, &name);
    }
    // Set to 0 instead of erased, since handles are positions in this table.
    name = 0;
}

// Replaces the whole image under the same handle. The size may differ from the old one, because
// glTexImage2D allocates anew; the sampling settings stay with the texture.
void Renderer::updateTexture(int a_handle, const std::uint8_t* a_pixels, int a_width, int a_height) {
    if (!m_ready || !a_pixels || a_width < 1 || a_height < 1) return;
    if (a_width > m_maxTextureSize || a_height > m_maxTextureSize) return;
    // A layer's name belongs to an array texture, which GL refuses to bind as a 2D texture, so
    // index maps cannot be updated here.
    if (a_handle < 1 || a_handle >= textureTableLength() || m_textures[static_cast<size_t>(a_handle)] == 0 ||
        m_textureLayers[static_cast<size_t>(a_handle)] >= 0)
        return;
    // Expects straight alpha; pixels already multiplied would be multiplied a second time.
    premultiplyAlpha(a_pixels, a_width, a_height, m_scratch);
    sdl3::SDL_GL_MakeCurrent(m_window, m_context);
    glBindTexture(GL_TEXTURE_2D, m_textures[static_cast<size_t>(a_handle)]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, a_width, a_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 m_scratch.data());
    m_scratch.clear();
    m_scratch.shrink_to_fit();
}

std::array<std::uint8_t, 256> gammaTable(float a_gamma) {
    std::array<std::uint8_t, 256> table{};
    // For a positive gamma the ends stay fixed, 0 at 0 and 255 at 255; only the values between are
    // bent.
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] = static_cast<std::uint8_t>(
            std::lroundf(std::pow(static_cast<float>(i) / 255.0f, a_gamma) * 255.0f));
    return table;
}

void premultiplyAlphaInPlace(std::uint8_t* a_pixels, size_t a_count) {
    // (c * 255 + 127) / 255 is c, so opaque pixels need no branch of their own.
    for (size_t pixel = 0; pixel < a_count; ++pixel) {
        std::uint8_t* p = a_pixels + pixel * 4;
        // The largest sum below is 255 * 255 + 127 = 65152, well within unsigned. Adding 127
        // rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100.
        const unsigned alpha = p[3];
        for (int channel = 0; channel < 3; ++channel)
            p[channel] = static_cast<std::uint8_t>((p[channel] * alpha + 127) / 255);
    }
}

// Leaves the input alone and works on a copy. The result points into a_out and holds only until
// that vector changes; the input must not lie in a_out, which is overwritten. Without pixels the
// answer is null and a_out keeps its contents.
std::uint8_t* premultiplyAlpha(const std::uint8_t* a_pixels, int a_width, int a_height,
                               std::vector<std::uint8_t>& a_out) {
    if (!a_pixels) return nullptr;
    const size_t count = static_cast<size_t>(a_width) * static_cast<size_t>(a_height);
    a_out.assign(a_pixels, a_pixels + count * 4);
    premultiplyAlphaInPlace(a_out.data(), count);
    return a_out.data();
}
