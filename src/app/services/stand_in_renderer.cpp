/*
 * Owns an OpenGL context on a window that stays the caller's, and turns a stored clear colour and
 * viewport into a frame. The setters touch no OpenGL state; renderFrame applies their values
 * later. A queued clear lasts for one frame, while the viewport stays until it is replaced. Until
 * init succeeds, renderFrame just drops the queued clear.
 */
#include "app/services/stand_in_renderer.h"

#include <GL/gl.h>

#include <cstdio>
#include <type_traits>

#include "platform/sdl/sdl3_video.h"

// The few entry points the stand-in uses, looked up by name on the context.
struct StandInRenderer::Gl {
    void(GLAPIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(GLAPIENTRY* Clear)(GLbitfield) = nullptr;
    void(GLAPIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(GLAPIENTRY* Scissor)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(GLAPIENTRY* Enable)(GLenum) = nullptr;
    void(GLAPIENTRY* Disable)(GLenum) = nullptr;
    void(GLAPIENTRY* PixelStorei)(GLenum, GLint) = nullptr;
    void(GLAPIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void(GLAPIENTRY* Finish)() = nullptr;

    // Stops at the first name that is not found, leaving the later pointers null, so a false
    // result means the whole set must be discarded.
    bool load() {
        auto take = [](auto& slot, const char* name) {
            slot =
                reinterpret_cast<std::remove_reference_t<decltype(slot)>>(sdl3::SDL_GL_GetProcAddress(name));
            return slot != nullptr;
        };
        return take(ClearColor, "glClearColor") && take(Clear, "glClear") && take(Viewport, "glViewport") &&
               take(Scissor, "glScissor") && take(Enable, "glEnable") && take(Disable, "glDisable") &&
               take(PixelStorei, "glPixelStorei") && take(ReadPixels, "glReadPixels") &&
               take(Finish, "glFinish");
    }
};

bool StandInRenderer::init(sdl3::SDL_Window* a_window) {
    // A repeated init replaces the old context, and a failed one leaves the renderer not ready.
    shutdown();
    if (!a_window) return false;
    m_context = sdl3::SDL_GL_CreateContext(a_window);
    if (!m_context) return false;
    m_gl = new Gl;
    // The context must be current before the lookup, as entry points can depend on it.
    if (!sdl3::SDL_GL_MakeCurrent(a_window, m_context) || !m_gl->load()) {
        shutdown();
        return false;
    }
    m_window = a_window;
    return true;
}

// Also handles a half-built or already closed renderer; resetting the pointers keeps the
// destructor from releasing them again.
void StandInRenderer::shutdown() {
    if (m_context) sdl3::SDL_GL_DestroyContext(m_context);
    delete m_gl;
    m_gl = nullptr;
    m_context = nullptr;
    m_window = nullptr;
    m_clearQueued = false;
}

void StandInRenderer::clear(float a_r, float a_g, float a_b, float a_a) {
    m_clearColour = {a_r, a_g, a_b, a_a};
    m_clearQueued = true;
}

// A size below 1 is stored as it is and makes renderFrame use the whole drawable.
void StandInRenderer::setViewport(int a_x, int a_y, int a_width, int a_height) {
    m_viewX = a_x < 0 ? 0 : a_x;
    m_viewY = a_y < 0 ? 0 : a_y;
    m_viewWidth = a_width;
    m_viewHeight = a_height;
}

void StandInRenderer::renderFrame(int a_drawableWidth, int a_drawableHeight, CapturedFrame* a_capture,
                                  bool a_present) {
    if (!ready()) {
        discardCommands();
        return;
    }
    const Gl& gl = *m_gl;
    sdl3::SDL_GL_MakeCurrent(m_window, m_context);
    // The letterbox borders are black; the queued clear fills the 16:9 picture.
    gl.Disable(GL_SCISSOR_TEST);
    gl.Viewport(0, 0, a_drawableWidth, a_drawableHeight);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    int x = m_viewX, y = m_viewY, width = m_viewWidth, height = m_viewHeight;
    if (width < 1 || height < 1) {
        x = y = 0;
        width = a_drawableWidth;
        height = a_drawableHeight;
    }
    // glClear is limited by the scissor box, not by the viewport. In a 1600x1000 drawable, a
    // picture of 1600x900 at y = 50 keeps black bands of 50 pixels above and below.
    if (m_clearQueued) {
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(x, y, width, height);
        gl.ClearColor(m_clearColour[0], m_clearColour[1], m_clearColour[2], m_clearColour[3]);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl.Disable(GL_SCISSOR_TEST);
    }
    discardCommands();
    if (a_capture && width > 0 && height > 0) {
        a_capture->width = width;
        a_capture->height = height;
        a_capture->rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        // Rows are packed without padding to fit the buffer: 1600x900 takes 5,760,000 bytes.
        // OpenGL delivers the bottom row first, and that order is kept.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, a_capture->rgba.data());
    }
    // Swapping comes after the read because the back buffer's contents are undefined once it is
    // presented.
    if (a_present) sdl3::SDL_GL_SwapWindow(m_window);
}
