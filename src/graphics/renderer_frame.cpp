// Executing a frame: the target, the letterbox bars, the depth range, the commands in order; then
// finishing it: gamma, resolve, capture, dump, undo and presentation. Gamma reaches every pixel
// exactly once: the back buffer remembers whether it holds corrected pixels. Where the driver allows,
// a presented frame's gamma reads the back buffer in place, sparing the copy and the wait for it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/gl_entry_points.h"
#include "graphics/renderer.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_video.h"

namespace {

// One triangle with corners (-1,-1), (3,-1) and (-1,3) covers the whole clip square, because its
// long edge runs along x + y = 2 and just touches the corner (1,1). No diagonal crosses the
// target, as it would with two triangles.
constexpr RenderVertex kFullTarget[3] = {{-1.0f, -1.0f, 0, 0, 0, 0, 0, 0, 0},
                                         {3.0f, -1.0f, 0, 0, 0, 0, 0, 0, 0},
                                         {-1.0f, 3.0f, 0, 0, 0, 0, 0, 0, 0}};

// Whether a draw of the frame tests the depth or the stencil; when none does, the frame's clears of
// them are dead writes (the next frame that tests them clears them first).
bool frameTestsDepthOrStencil(const std::vector<RenderCommand>& commands, const DepthMapping& depth) {
    // The depth mapping decides first: unless it reports that the depth tests pass, the clears are
    // kept without looking at a single command. Otherwise one non-empty draw with the stencil
    // enabled is enough to keep them.
    if (!depth.testsPass) return true;
    for (const RenderCommand& command : commands)
        if (command.kind == kRenderDraw && !command.vertices.empty() && command.stencil.enabled) return true;
    return false;
}

// A clear counts when it writes colour, a depth clear does not count, and anything else counts
// once it has vertices. renderFrame draws the bars, and finishFrame forgets an applied gamma, only
// for a frame with content, so an empty frame leaves the back buffer as it was.
bool frameHasContent(const std::vector<RenderCommand>& commands) {
    for (const RenderCommand& command : commands) {
        if (command.kind == kRenderClear ? (command.clearFlags & kClearColourBit) != 0
                                         : command.kind != kRenderClearDepth && !command.vertices.empty())
            return true;
    }
    return false;
}

}  // namespace

// The uniform goes to whichever program is current, so the program that owns a_location must be in
// use before the call.
void Renderer::uploadViewProjection(int a_location, float a_left, float a_right, float a_bottom, float a_top,
                                    const std::array<float, 6>& a_matrix, float a_depthScale,
                                    float a_depthOffset) {
    const std::array<float, 16> m =
        viewProjectionMatrix(a_left, a_right, a_bottom, a_top, a_matrix, a_depthScale, a_depthOffset);
    m_gl->glUniformMatrix4fv(a_location, 1, GL_FALSE, m.data());
}

void Renderer::uploadAndDraw(const RenderVertex* a_vertices, size_t a_count) {
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Each call gives the buffer a new store, so the driver need not wait for earlier draws that
    // still read the old one. The caller's vertices may be reused as soon as this returns.
    m_gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(a_count * sizeof(RenderVertex)), a_vertices,
                       GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(a_count));
}

void Renderer::drawFullTarget(float a_z) {
    // The shared triangle is constant, so a copy takes the requested depth. A blended clear passes
    // 1.0; the gamma and present passes run with the depth test off and pass 0.0.
    RenderVertex triangle[3] = {kFullTarget[0], kFullTarget[1], kFullTarget[2]};
    for (RenderVertex& vertex : triangle) vertex.z = a_z;
    uploadAndDraw(triangle, 3);
}

void Renderer::applyDepthState(const RenderDepthState& a_depth) {
    // OpenGL writes no depth while the depth test is disabled, so the test can be switched off
    // only when the draw wants neither. A draw that writes without testing keeps it enabled with
    // GL_ALWAYS.
    if (!a_depth.test && !a_depth.write) {
        glDisable(GL_DEPTH_TEST);
        return;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(a_depth.test ? (a_depth.strictLess ? GL_LESS : GL_LEQUAL) : GL_ALWAYS);
    glDepthMask(a_depth.write ? GL_TRUE : GL_FALSE);
}

void Renderer::applyStencilState(const RenderStencilState& a_stencil) {
    // The colour mask is set before the early return below, so a draw without stencil also gets
    // its own mask instead of one left by the draw before it.
    const GLboolean colour = a_stencil.colourWrite ? GL_TRUE : GL_FALSE;
    glColorMask(colour, colour, colour, colour);
    if (!a_stencil.enabled) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    // Reference, compare mask and write mask are all held to the eight bits of the stencil buffer:
    // a reference of 257 becomes 1.
    glStencilMask(255);
    glStencilFunc(stencilCodeToGl(a_stencil.func), a_stencil.ref & 255,
                  static_cast<GLuint>(a_stencil.mask & 255));
    glStencilOp(stencilCodeToGl(a_stencil.stencilFailOp), stencilCodeToGl(a_stencil.depthFailOp),
                stencilCodeToGl(a_stencil.passOp));
}

// Runs the recorded commands once and drops them. a_width and a_height give the frame's size in
// the window and are replaced by the offscreen size when that target is in use. a_pixels may be
// null; when set, it receives the finished image. With a_present false nothing is swapped.
void Renderer::renderFrame(int a_width, int a_height, float a_left, float a_right, float a_bottom,
                           float a_top, CapturedFrame* a_pixels, bool a_present) {
    // 1: without a context the commands are only dropped.
    if (!m_ready) {
        discardCommands();
        return;
    }
    const GlEntryPoints& gl = *m_gl;
    sdl3::SDL_GL_MakeCurrent(m_window, m_context);
    // 2.
    const bool hasContent = frameHasContent(m_commands);
    // 3: the target.
    bool offscreen = false, scissorOn = false;
    int originX = 0, originY = 0;
    // When the target cannot be built, ensureOffscreenTarget zeroes the requested size, so this
    // frame and later ones take the window path.
    if (m_offscreenWidth > 0 && ensureOffscreenTarget()) {
        a_width = m_offscreenWidth;
        a_height = m_offscreenHeight;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_offscreen.framebuffer);
        offscreen = true;
    } else {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        originX = m_viewX;
        originY = m_viewY;
        if ((originX > 0 || originY > 0) && hasContent) {
            glViewport(0, 0, m_drawableWidth, m_drawableHeight);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glEnable(GL_SCISSOR_TEST);
            // What remains on the far sides. With a drawable of 1920x1080 and a frame of 1440x1080
            // at x 240, right is 1920 - 240 - 1440 = 240 and top is 0, so just the left and right
            // bars get cleared.
            const int right = m_drawableWidth - originX - a_width,
                      top = m_drawableHeight - originY - a_height;
            const int bars[4][4] = {{0, 0, originX, m_drawableHeight},
                                    {originX + a_width, 0, right, m_drawableHeight},
                                    {originX, 0, a_width, originY},
                                    {originX, originY + a_height, a_width, top}};
            for (const auto& bar : bars) {
                // A negative size makes glScissor fail and keep the previous rectangle, and the
                // clear would then land there.
                if (bar[2] <= 0 || bar[3] <= 0) continue;
                glScissor(bar[0], bar[1], bar[2], bar[3]);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            // The scissor stays on the frame's rectangle while the commands run, so neither clears
            // nor draws can spill into the bars. scissorOn tells the later steps to keep it, and
            // tells the gamma pass that the bars are black.
            glScissor(originX, originY, a_width, a_height);
            scissorOn = true;
        }
    }
    glViewport(originX, originY, a_width, a_height);
    // 4: the depth range.
    const DepthMapping depth = frameDepthMapping(m_commands);
    // Both are reset for each frame: -1 matches no command index, and a leftover underDraws would
    // make the gamma pass skip background clears it still has to do.
    m_coverageClear = -1;
    m_gammaWay = GammaWay::afterDraws;
    // The plan pays off only when the in-place pass will run, and it writes the background as
    // exact bytes, hence the demand for an eight-bit window. Offscreen frames get their gamma
    // elsewhere.
    if (!offscreen && a_present && m_gammaCoverageOn && m_inPlaceGammaProgram && m_eightBitWindow &&
        m_gamma != 1.0f)
        m_coverageClear = planGammaCoverage(originX, originY, a_width, a_height, depth);
    if (m_coverageClear >= 0) m_gammaWay = chooseGammaWay();
    // 5: a clear of the depth and the stencil costs the rasteriser a pass over every pixel.
    const bool depthOrStencil = frameTestsDepthOrStencil(m_commands, depth);
    // With no test in the frame, the depth and stencil bits are stripped from each clear command,
    // while its colour and blend bits stay.
    const std::uint32_t liveClearBits =
        depthOrStencil ? ~std::uint32_t{0} : ~(kClearDepthBit | kClearStencilBit);
    // glClear obeys the depth and stencil write masks, and the last draw may have left them
    // closed, so they are opened before the clear.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClearStencil(0);
    glStencilMask(255);
    if (depthOrStencil) glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_STENCIL_TEST);
    // 6.
    gl.glUseProgram(m_mainProgram);
    uploadViewProjection(m_uniforms.mainViewWorldProjection, a_left, a_right, a_bottom, a_top,
                         {1, 0, 0, 1, 0, 0}, 0.0f, 0.0f);
    gl.glUniform1i(m_uniforms.tex, 0);
    gl.glBindVertexArray(m_vertexArray);
    // 7: the commands in order.
    beginDraws(depth);
    bool clearFlushed = false;
    for (const RenderCommand& command : m_commands) {
        // The pointer difference is the command's index. It is compared with the index
        // planGammaCoverage returned, so earlier clears in the same frame take the ordinary path.
        const bool coverageClear = &command - m_commands.data() == m_coverageClear;
        if (command.kind == kRenderClearDepth) {
            // A draw before this command may have turned depth writes off, which would turn the
            // clear into a no-op.
            glDepthMask(GL_TRUE);
            if (depthOrStencil) glClear(GL_DEPTH_BUFFER_BIT);
            continue;
        }
        if (command.kind == kRenderClear) {
            const std::uint32_t flags = command.clearFlags & liveClearBits;
            gl.glUseProgram(m_flatProgram);
            gl.glUniform4f(m_flatColour, command.clearColour[0], command.clearColour[1],
                           command.clearColour[2], command.clearColour[3]);
            // The blended path rasterises a triangle, and depth is written only while the test is
            // enabled; GL_ALWAYS lets it overwrite whatever is stored.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
            glDepthMask((flags & kClearDepthBit) ? GL_TRUE : GL_FALSE);
            const GLboolean colour = (flags & kClearColourBit) ? GL_TRUE : GL_FALSE;
            glColorMask(colour, colour, colour, colour);
            if (flags & kClearStencilBit) {
                glEnable(GL_STENCIL_TEST);
                // With reference 0 and GL_REPLACE for each outcome, the triangle zeroes the
                // stencil wherever it lands. The open write mask serves the glClear paths too.
                glStencilMask(255);
                glStencilFunc(GL_ALWAYS, 0, 255);
                glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
            } else {
                glDisable(GL_STENCIL_TEST);
            }
            if (flags & kClearBlendBit) {
                // glClear cannot blend, so a translucent clear is drawn. Black with alpha 0.5
                // keeps half of what was there: 0 * 0.5 + old * 0.5. The clear colour is not
                // premultiplied, unlike the blending restored for the draws below.
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                drawFullTarget(1.0f);
            } else if (coverageClear && m_gammaWay == GammaWay::underDraws) {
                // Reached only after chooseGammaWay has found the clear's stored bytes, which the
                // callee relies on.
                clearCorrectedBackground(flags, originX, originY, a_width, a_height, scissorOn);
            } else {
                // Unblended, the full-target triangle at the far plane writes what a clear of the
                // frame's rectangle writes, so the rasteriser is spared a pass over every sample.
                glEnable(GL_SCISSOR_TEST);
                glScissor(originX, originY, a_width, a_height);
                glClearColor(command.clearColour[0], command.clearColour[1], command.clearColour[2],
                             command.clearColour[3]);
                // These match the blended path: depth 1.0 is the far plane, and stencil 0 is what
                // its GL_REPLACE writes.
                glClearDepth(1.0);
                glClearStencil(0);
                glClear(((flags & kClearColourBit) ? GL_COLOR_BUFFER_BIT : 0) |
                        ((flags & kClearDepthBit) ? GL_DEPTH_BUFFER_BIT : 0) |
                        ((flags & kClearStencilBit) ? GL_STENCIL_BUFFER_BIT : 0));
                if (!scissorOn) glDisable(GL_SCISSOR_TEST);
                // What the clear stored, asked of the target once per colour.
                if (coverageClear && !knownClearBytes(command.clearColour)) {
                    // Read before any later draw can cover the corner pixel. Reading back makes
                    // the CPU wait for the GPU, so the result is kept per colour. A new colour
                    // therefore uses afterDraws in its first frame, and finishFrame can already
                    // use the bytes learned here.
                    std::array<std::uint8_t, 4> bytes{};
                    glReadPixels(originX, originY, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
                    m_clearBytes.emplace_back(command.clearColour, bytes);
                }
            }
            // Puts back the colour mask, premultiplied blending and main program that the draws
            // after a clear expect.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            gl.glUseProgram(m_mainProgram);
            // Sent on at once, the frame's first clear is done by the rasteriser while the draws
            // after it are still being set up.
            if (!clearFlushed && &command != &m_commands.back()) {
                glFlush();
                clearFlushed = true;
            }
            continue;
        }
        drawCommand(command, depth);
    }
    // 8.
    discardCommands();
    // The gamma pass and its clears in finishFrame must reach each pixel and channel, so no test
    // or mask from the last draw may survive.
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // 9.
    finishFrame(hasContent, offscreen, originX, originY, a_width, a_height, scissorOn, a_pixels, a_present);
}

// Draws m_copyTexture over the bound framebuffer through a_gamma. copyBackBuffer must have filled
// the texture first. The texture itself is not changed, so a second pass with gamma 1.0 can put
// the original pixels back. The viewport is left at the full size, and the caller restores it.
void Renderer::runGammaPass(int a_width, int a_height, float a_gamma) {
    const GlEntryPoints& gl = *m_gl;
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, a_width, a_height);
    gl.glUseProgram(m_presentProgram);
    gl.glUniform1f(m_presentGamma, a_gamma);
    // The table goes on unit 1 and the copy on unit 0. Unit 0 is selected last, so it stays active
    // for later texture binds.
    gl.glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_gammaTable);
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_copyTexture);
    drawFullTarget(0.0f);
    glEnable(GL_BLEND);
    gl.glUseProgram(m_mainProgram);
}

void Renderer::copyBackBuffer(int a_width, int a_height) {
    m_gl->glActiveTexture(GL_TEXTURE0);
    // The texture is created once and kept. Its storage is allocated again only when the size
    // changes; otherwise the copy below overwrites the old pixels.
    if (m_copyTexture == 0) glGenTextures(1, &m_copyTexture);
    glBindTexture(GL_TEXTURE_2D, m_copyTexture);
    if (a_width != m_copyWidth || a_height != m_copyHeight) {
        // The texture has no mipmaps, and the default minifying filter needs them, so without this
        // it would be incomplete. Nearest also returns the copied texels unmixed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, a_width, a_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        m_copyWidth = a_width;
        m_copyHeight = a_height;
    }
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, a_width, a_height);
}

// Corrects the window's pixels without a copy. If a_reached is set and the clear colour's bytes
// are known, only the rectangles draws may have touched go through the shader, and the untouched
// background is cleared to its corrected colour. Otherwise the whole target is drawn.
void Renderer::runInPlaceGammaPass(int a_width, int a_height, bool a_reached, bool a_barsBlack) {
    const GlEntryPoints& gl = *m_gl;
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, a_width, a_height);
    gl.glUseProgram(m_inPlaceGammaProgram);
    gl.glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_gammaTable);
    gl.glActiveTexture(GL_TEXTURE0);
    // A null here covers both a frame without a usable plan and a colour whose bytes were never
    // read back; both fall back to the full pass.
    const std::array<std::uint8_t, 4>* background =
        a_reached ? knownClearBytes(m_commandsClearColour) : nullptr;
    m_lastGammaPartial = false;
    if (!background) {
        drawFullTarget(0.0f);
    } else {
        // Filled afresh even if chooseGammaWay already did so, since the outside rectangles may be
        // appended to the reached list below.
        m_coverage.rectangles(m_reachedRects, m_unreachedRects);
        m_lastGammaPartial = !m_unreachedRects.empty();
        // Outside the frame's rectangle: black bars keep their bytes, anything else is read.
        if (!a_barsBlack) {
            const auto [x, y, w, h] = m_coverage.frameRect();
            // The side strips take the full height and the other two only the frame's width, so
            // the corners belong to one strip each. An overlap would send a pixel through the
            // gamma twice.
            const PixelRect outside[4] = {{0, 0, x, a_height},
                                          {x + w, 0, a_width - x - w, a_height},
                                          {x, 0, w, y},
                                          {x, y + h, w, a_height - y - h}};
            for (const PixelRect& rect : outside)
                if (rect[2] > 0 && rect[3] > 0) m_reachedRects.push_back(rect);
        }
        m_gammaVertices.clear();
        // Pixels to clip space. With a target 800 wide, sx is 0.0025, so a rectangle at x 200 with
        // width 400 runs from 200 * 0.0025 - 1 = -0.5 to 600 * 0.0025 - 1 = 0.5.
        const float sx = 2.0f / static_cast<float>(a_width), sy = 2.0f / static_cast<float>(a_height);
        for (const auto& [x, y, w, h] : m_reachedRects) {
            const float x0 = static_cast<float>(x) * sx - 1.0f, x1 = static_cast<float>(x + w) * sx - 1.0f;
            const float y0 = static_cast<float>(y) * sy - 1.0f, y1 = static_cast<float>(y + h) * sy - 1.0f;
            // Two triangles per rectangle sharing the diagonal from (x0,y0) to (x1,y1). The
            // rasteriser gives a pixel on a shared edge to one of them, so it is corrected once.
            for (const auto& [px, py] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}})
                m_gammaVertices.push_back({px, py, 0, 0, 0, 0, 0, 0, 0});
        }
        if (!m_gammaVertices.empty()) uploadAndDraw(m_gammaVertices.data(), m_gammaVertices.size());
        // The clear colour under the gamma, as exact bytes.
        const auto channel = [&](size_t k) {
            return static_cast<float>(m_gammaBytes[(*background)[k]]) / 255.0f;
        };
        // Gamma applies to red, green and blue; alpha keeps its stored byte.
        glClearColor(channel(0), channel(1), channel(2), static_cast<float>((*background)[3]) / 255.0f);
        glEnable(GL_SCISSOR_TEST);
        // Under the draws, the clear already wrote them.
        for (const auto& [x, y, w, h] : m_unreachedRects) {
            if (m_gammaWay == GammaWay::underDraws) break;
            glScissor(x, y, w, h);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    glEnable(GL_BLEND);
    gl.glUseProgram(m_mainProgram);
}

// Replays the commands against the coverage grid without drawing and returns the index of the last
// unblended colour clear, or -1 if there is none. For clear, draw, clear, draw it returns 2,
// because the second clear wipes whatever came before it.
int Renderer::planGammaCoverage(int a_originX, int a_originY, int a_width, int a_height,
                                const DepthMapping& a_depth) {
    m_coverage.begin(a_originX, a_originY, a_width, a_height);
    int last = -1;
    for (size_t at = 0; at < m_commands.size(); ++at) {
        const RenderCommand& command = m_commands[at];
        if (command.kind == kRenderClearDepth) continue;
        if (command.kind == kRenderClear) {
            // A clear of depth or stencil alone leaves the colours as they are, so the coverage
            // stands.
            if ((command.clearFlags & kClearColourBit) == 0) continue;
            // A blended clear keeps the unreached cells alike but makes their bytes unknown.
            if (command.clearFlags & kClearBlendBit) {
                // From here on no cell counts as plain background, until a later unblended clear
                // starts the coverage over.
                m_coverage.markAll();
            } else {
                m_coverage.clearAll();
                last = static_cast<int>(at);
            }
            continue;
        }
        // The draw's own view rectangle and matrix are used with the frame's depth mapping, so the
        // cells are marked where the draw will land.
        const auto& [left, right, bottom, top] = command.viewRect;
        m_coverage.markDraw(command, viewProjectionMatrix(left, right, bottom, top, command.matrix,
                                                          a_depth.scale, a_depth.offset));
    }
    // Copied because renderFrame discards the commands before finishFrame needs the colour. When
    // the result is -1 the old value stays, so callers check the index before using it.
    if (last >= 0) m_commandsClearColour = m_commands[static_cast<size_t>(last)].clearColour;
    return last;
}

// Picks when the background gets its gamma. Needs a plan from planGammaCoverage. It also leaves
// the reached and unreached rectangles ready for clearCorrectedBackground.
Renderer::GammaWay Renderer::chooseGammaWay() {
    if (!knownClearBytes(m_commandsClearColour)) return GammaWay::afterDraws;
    m_coverage.rectangles(m_reachedRects, m_unreachedRects);
    // A clear of part of the frame costs the rasteriser a pass over its pixels: the background takes
    // the gamma under the draws when the reached part is the smaller one.
    const auto area = [](const std::vector<PixelRect>& rects) {
        // Summed in 64 bits, with one factor widened before the multiplication so the product
        // cannot overflow an int.
        long long sum = 0;
        for (const auto& [x, y, w, h] : rects) sum += static_cast<long long>(w) * h;
        return sum;
    };
    // In an 800x600 frame with 100000 pixels reached, 380000 are not, so the background is
    // corrected under the draws. A tie goes to afterDraws.
    return area(m_reachedRects) < area(m_unreachedRects) ? GammaWay::underDraws : GammaWay::afterDraws;
}

// Clears the frame's rectangle to the corrected colour, then clears the reached rectangles back to
// the plain one. The final gamma pass corrects just those reached parts, so background and draws
// end up corrected once each.
void Renderer::clearCorrectedBackground(std::uint32_t a_flags, int a_originX, int a_originY, int a_width,
                                        int a_height, bool a_scissorOn) {
    // Dereferenced unchecked: underDraws is chosen only when these bytes are known.
    const std::array<std::uint8_t, 4>& bytes = *knownClearBytes(m_commandsClearColour);
    // A byte over 255 converts back to exactly that byte.
    const auto channel = [&](size_t k, bool corrected) {
        // Index 3 is alpha, which passes through uncorrected in both clears.
        return static_cast<float>(corrected && k < 3 ? m_gammaBytes[bytes[k]] : bytes[k]) / 255.0f;
    };
    glEnable(GL_SCISSOR_TEST);
    glScissor(a_originX, a_originY, a_width, a_height);
    glClearColor(channel(0, true), channel(1, true), channel(2, true), channel(3, true));
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(((a_flags & kClearColourBit) ? GL_COLOR_BUFFER_BIT : 0) |
            ((a_flags & kClearDepthBit) ? GL_DEPTH_BUFFER_BIT : 0) |
            ((a_flags & kClearStencilBit) ? GL_STENCIL_BUFFER_BIT : 0));
    // The reached cells hold the clear colour itself, for the draws to blend over.
    glClearColor(channel(0, false), channel(1, false), channel(2, false), channel(3, false));
    for (const auto& [x, y, w, h] : m_reachedRects) {
        glScissor(x, y, w, h);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The loop left the scissor on the last reached rectangle. With bars present the following
    // draws still rely on it, so it goes back to the whole frame.
    glScissor(a_originX, a_originY, a_width, a_height);
    if (!a_scissorOn) glDisable(GL_SCISSOR_TEST);
}

// Finds the bytes the target stored for a colour, or null if it was never read back. Colours are
// compared bit for bit, so 0.0 and -0.0 are separate entries. The pointer refers into m_clearBytes
// and may dangle once another colour is added.
const std::array<std::uint8_t, 4>* Renderer::knownClearBytes(const std::array<float, 4>& a_colour) const {
    for (const auto& [colour, bytes] : m_clearBytes)
        if (std::memcmp(colour.data(), a_colour.data(), sizeof(colour)) == 0) return &bytes;
    return nullptr;
}

// Takes the drawn frame through gamma, readback and presentation. The order matters: gamma comes
// before the capture and the dump so that both see corrected window pixels, and the undo comes
// after them so that the back buffer is left as drawn.
void Renderer::finishFrame(bool a_hasContent, bool a_offscreen, int a_originX, int a_originY, int a_width,
                           int a_height, bool a_scissorOn, CapturedFrame* a_pixels, bool a_present) {
    const GlEntryPoints& gl = *m_gl;
    // 1.
    if (a_hasContent) m_gammaApplied = false;
    // 2: the in-place gamma pass over the window's back buffer.
    bool ranGamma = false;
    if (a_offscreen) {
        // An offscreen frame never corrects the back buffer here: presentOffscreen applies gamma
        // while scaling, and a capture gets it from a table on the CPU.
        m_gammaApplied = false;
    } else if (m_gamma != 1.0f && (a_present || a_pixels) && !m_gammaApplied) {
        // The pass covers the whole drawable, bars included, and falls back to the frame's size
        // while the drawable's size is not known.
        const int width = m_drawableWidth > 0 ? m_drawableWidth : a_width;
        const int height = m_drawableHeight > 0 ? m_drawableHeight : a_height;
        // A frame that presents needs no undo, so it needs no copy either.
        if (a_present && m_inPlaceGammaProgram) {
            runInPlaceGammaPass(width, height, m_coverageClear >= 0 && !a_offscreen, a_scissorOn);
        } else {
            // The copy must come first, as it is both the source of this pass and the original
            // that the undo draws back.
            copyBackBuffer(width, height);
            runGammaPass(width, height, m_gamma);
            ranGamma = true;
        }
        glViewport(a_originX, a_originY, a_width, a_height);
        // Remembered across frames, so presenting again without new content does not correct the
        // same pixels twice.
        m_gammaApplied = true;
    }
    // 3: the resolve of an offscreen frame that is read back.
    const bool dumping = a_present && m_dumps.path.has_value();
    // glReadPixels cannot read a multisampled framebuffer, so the samples are first blitted into
    // the single-sampled texture. The resolve framebuffer stays bound for the reads that follow.
    auto resolve = [&] {
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m_offscreen.framebuffer);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_offscreen.resolveFramebuffer);
        gl.glBlitFramebuffer(0, 0, m_offscreen.width, m_offscreen.height, 0, 0, m_offscreen.width,
                             m_offscreen.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_offscreen.resolveFramebuffer);
    };
    if (a_offscreen && (a_pixels || dumping)) resolve();
    // 4: the capture.
    if (a_pixels) {
        a_pixels->width = a_width;
        a_pixels->height = a_height;
        // Four bytes per pixel: 640x480 takes 1228800. Such rows are always a multiple of four
        // bytes, so the pack alignment of 4 adds no padding.
        a_pixels->rgba.resize(static_cast<size_t>(a_width) * static_cast<size_t>(a_height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(a_originX, a_originY, a_width, a_height, GL_RGBA, GL_UNSIGNED_BYTE,
                     a_pixels->rgba.data());
        // The resolved pixels are still uncorrected, while window pixels went through the gamma
        // pass above. Alpha is skipped.
        if (a_offscreen && m_gamma != 1.0f) {
            const std::array<std::uint8_t, 256> table = gammaTable(m_gamma);
            for (size_t at = 0; at < a_pixels->rgba.size(); at += 4)
                for (size_t channel = 0; channel < 3; ++channel)
                    a_pixels->rgba[at + channel] = table[a_pixels->rgba[at + channel]];
        }
    }
    // 5: the frame dump.
    if (dumping) {
        // Counted before the choice, so the first presented frame with dumping on raises the
        // counter by one before it is tested.
        ++m_presentedFrames;
        if (m_dumps.chosen(m_presentedFrames)) writeFrameDump(a_originX, a_originY, a_width, a_height);
    }
    // 6: a capture that does not present leaves the back buffer as it was drawn.
    if (ranGamma && !a_present) {
        // Gamma 1.0 draws the saved copy back unchanged. Clearing the flag afterwards lets a later
        // present correct these pixels.
        runGammaPass(m_copyWidth, m_copyHeight, 1.0f);
        glViewport(a_originX, a_originY, a_width, a_height);
        m_gammaApplied = false;
    }
    // 7.
    if (a_scissorOn) glDisable(GL_SCISSOR_TEST);
    // 8.
    if (a_present) {
        if (a_offscreen) {
            // presentOffscreen samples the resolve texture, so it has to hold this frame even when
            // nothing was read back.
            resolve();
            presentOffscreen();
        }
        sdl3::SDL_GL_SwapWindow(m_window);
    }
}

void Renderer::writeFrameDump(int a_originX, int a_originY, int a_width, int a_height) {
    std::vector<std::uint8_t> rgb(static_cast<size_t>(a_width) * static_cast<size_t>(a_height) * 3);
    // Three-byte pixels need unpadded rows. At width 101 a row is 303 bytes; with alignment 4
    // OpenGL would step 304 and run past the buffer. The alignment goes back to 4 afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(a_originX, a_originY, a_width, a_height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    writePpmFile(m_dumps.pathFor(m_presentedFrames), rgb.data(), a_width, a_height);
}

// Renders the pending commands into a_frame without presenting, which also uses them up. Returns
// false when the renderer is not ready, the size is unusable or no pixels came back.
bool Renderer::captureFrame(CapturedFrame& a_frame) {
    if (!m_ready) return false;
    int width = 0, height = 0;
    if (m_offscreenWidth > 0) {
        width = m_offscreenWidth;
        height = m_offscreenHeight;
    } else {
        if (!sdl3::SDL_GetWindowSizeInPixels(m_window, &width, &height) || width <= 0 || height <= 0)
            return false;
        // Takes equal bars off both sides: a window 1920 pixels wide with m_viewX at 240 leaves
        // 1440.
        width -= 2 * m_viewX;
        height -= 2 * m_viewY;
    }
    if (width <= 0 || height <= 0) return false;
    renderFrame(width, height, -1.0f, 1.0f, -1.0f, 1.0f, &a_frame, false);
    return !a_frame.rgba.empty();
}

// ---- The offscreen target.

bool Renderer::ensureOffscreenTarget() {
    const GlEntryPoints& gl = *m_gl;
    // The built size is recorded only after success, so a match means a complete target that can
    // be reused.
    if (m_offscreen.framebuffer != 0 && m_offscreen.width == m_offscreenWidth &&
        m_offscreen.height == m_offscreenHeight)
        return true;
    releaseOffscreenTarget();
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // The request is held to what the driver offers: 8 samples with a maximum of 4 gives 4. Zero
    // asks for single-sampled storage. m_offscreen.samples keeps the request itself.
    const int samples = std::max(0, std::min(m_offscreen.samples, static_cast<int>(maxSamples)));
    const int width = m_offscreenWidth, height = m_offscreenHeight;

    gl.glGenRenderbuffers(1, &m_offscreen.colourBuffer);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, m_offscreen.colourBuffer);
    gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    gl.glGenRenderbuffers(1, &m_offscreen.depthStencilBuffer);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, m_offscreen.depthStencilBuffer);
    // Depth and stencil share one buffer, with the same sample count as the colour buffer; the
    // framebuffer would be incomplete if the counts differed.
    gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    gl.glGenFramebuffers(1, &m_offscreen.framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m_offscreen.framebuffer);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                 m_offscreen.colourBuffer);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                 m_offscreen.depthStencilBuffer);
    const bool multisampledComplete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    glGenTextures(1, &m_offscreen.resolveTexture);
    glBindTexture(GL_TEXTURE_2D, m_offscreen.resolveTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The image is scaled to the view rectangle when presented, so it is filtered. Clamping keeps
    // the filter from mixing in pixels of the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glGenFramebuffers(1, &m_offscreen.resolveFramebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m_offscreen.resolveFramebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_offscreen.resolveTexture,
                              0);
    const bool resolveComplete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (multisampledComplete && resolveComplete) {
        m_offscreen.width = width;
        m_offscreen.height = height;
        m_offscreenBuiltSamples = samples;
        return true;
    }
    sdl3::SDL_Log("offscreen %dx%d target unavailable; rendering at the window size", width, height);
    releaseOffscreenTarget();
    // Dropping the request stops later frames from trying the failed build again; renderFrame
    // carries on with the window.
    m_offscreenWidth = m_offscreenHeight = 0;
    return false;
}

// Deletes what exists and zeroes the handles, so it also handles a half-built target and repeated
// calls. The requested size and sample count survive for a rebuild.
void Renderer::releaseOffscreenTarget() {
    const GlEntryPoints& gl = *m_gl;
    if (m_offscreen.framebuffer) gl.glDeleteFramebuffers(1, &m_offscreen.framebuffer);
    if (m_offscreen.resolveFramebuffer) gl.glDeleteFramebuffers(1, &m_offscreen.resolveFramebuffer);
    if (m_offscreen.colourBuffer) gl.glDeleteRenderbuffers(1, &m_offscreen.colourBuffer);
    if (m_offscreen.depthStencilBuffer) gl.glDeleteRenderbuffers(1, &m_offscreen.depthStencilBuffer);
    if (m_offscreen.resolveTexture) glDeleteTextures(1, &m_offscreen.resolveTexture);
    m_offscreen.framebuffer = m_offscreen.resolveFramebuffer = 0;
    m_offscreen.colourBuffer = m_offscreen.depthStencilBuffer = m_offscreen.resolveTexture = 0;
    m_offscreen.width = m_offscreen.height = 0;
    m_offscreenBuiltSamples = 0;
}

// Scales the resolved image into the window's view rectangle and applies gamma in the same draw.
// The resolve must have run first.
void Renderer::presentOffscreen() {
    const GlEntryPoints& gl = *m_gl;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    // The whole window is blackened first, which gives the bars; this needs the scissor off.
    glViewport(0, 0, m_drawableWidth, m_drawableHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The viewport limits the full-target triangle to the view rectangle, so the black around it
    // stays.
    glViewport(m_viewX, m_viewY, m_viewWidth, m_viewHeight);
    gl.glUseProgram(m_scaledPresentProgram);
    gl.glUniform1f(m_scaledPresentGamma, m_gamma);
    gl.glUniform4f(m_scaledPresentRect, static_cast<float>(m_viewX), static_cast<float>(m_viewY),
                   static_cast<float>(m_viewWidth), static_cast<float>(m_viewHeight));
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_offscreen.resolveTexture);
    drawFullTarget(0.0f);
    glEnable(GL_BLEND);
    gl.glUseProgram(m_mainProgram);
}
