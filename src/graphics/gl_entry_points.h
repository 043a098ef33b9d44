// The renderer's OpenGL entry points past 1.1, looked up by name on the current context through the
// platform layer; the 1.1 functions come from the system's GL library. One table per renderer.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// The one list from which the slots, the lookups and the count are generated, so a function added
// here appears in all three. Each row pairs a pointer type from glext.h with the exact GL name,
// because load turns that name into the lookup string; a misspelt name still compiles here and
// only shows when the lookup runs. Every row but the last needs its trailing backslash, or the
// macro ends early.
#define QB_GL_ENTRY_POINTS(X)                                                    \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                               \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                               \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                         \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                         \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                         \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)               \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                       \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                     \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                     \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                   \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                       \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                             \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                   \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                     \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                       \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                     \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                           \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                         \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                           \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                           \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                           \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                           \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                           \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                             \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                     \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                   \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                               \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                         \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                               \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)               \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                     \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                 \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                             \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                       \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                             \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample) \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                               \
    X(PFNGLTEXIMAGE3DPROC, glTexImage3D)                                         \
    X(PFNGLTEXSUBIMAGE3DPROC, glTexSubImage3D)                                   \
    X(PFNGLVERTEXATTRIB1FPROC, glVertexAttrib1f)

// A table of function pointers, all null until load runs, which needs a current GL context. After
// a false return the slots behind the missing function were not looked up, so the table must not
// be used for drawing. On Windows a pointer found on one context is not guaranteed to work on
// another, so a new context needs a new load.
struct GlEntryPoints {
// A row becomes a member such as PFNGLUSEPROGRAMPROC glUseProgram, so calls through the table read
// like plain GL calls. The names are scoped to the struct.
#define QB_GL_SLOT(type, name) type name = nullptr;
    QB_GL_ENTRY_POINTS(QB_GL_SLOT)
#undef QB_GL_SLOT

    // In the order listed; the first missing one ends the lookup with false.
    bool load();
};

// Each row expands to +1, so the initialiser reads 0 +1 +1 and so on, and the sum is the number of
// rows, known at compile time.
inline constexpr int kGlEntryPointCount = 0
#define QB_GL_COUNT(type, name) +1
    QB_GL_ENTRY_POINTS(QB_GL_COUNT)
#undef QB_GL_COUNT
    ;
// Stops the build when a row is added or dropped without changing this number.
static_assert(kGlEntryPointCount == 41);
