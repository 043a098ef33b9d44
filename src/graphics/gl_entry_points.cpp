/*
 * Expands the entry-point list into one lookup and one null check per function, using each slot's
 * name as text.
 */
#include "graphics/gl_entry_points.h"

#include "platform/sdl/sdl3_video.h"

bool GlEntryPoints::load() {
#define QB_GL_LOAD(type, name)                                         \
    name = reinterpret_cast<type>(sdl3::SDL_GL_GetProcAddress(#name)); \
    if (!name) return false;
    QB_GL_ENTRY_POINTS(QB_GL_LOAD)
#undef QB_GL_LOAD
    return true;
}
