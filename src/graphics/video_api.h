// The script face of textures: the Video library's texture, palette and view-scale functions, the
// methods of script texture tables and palette objects, the per-step restoring of Video, and the
// texture tables the loading screen fills in and those of downloaded pictures.
#pragma once

#include <string>
#include <string_view>

#include "services/graphics_service.h"

class TextureCache;

// The natives built here; null for the others.
gmNativeFunction videoNative(GraphicsNative which);

// Makes Video a table again when a script replaced it and binds its functions: the texture ones
// where no function is there, then the draw-list methods, then the fixed ones, then the root list.
void registerVideoLibrary(gmMachine* machine, GraphicsService& graphics);

// The table's `texture` member as a texture table (made when it is not a table).
gmTableObject* ensureTextureMember(gmMachine* machine, gmTableObject* table, const std::string& path, float w,
                                   float h);
// The member as a table with `x` and `y`, from its `w` and `h` or the defaults where missing.
void ensureDimensionsMember(gmMachine* machine, gmTableObject* table, const char* member, float defaultX,
                            float defaultY);

// A texture table for PNG bytes the online client received; null when they do not decode.
gmVariable newOnlineTextureTable(gmMachine* machine, TextureCache& cache, const std::string& name,
                                 std::string_view pngBytes);

// Texture-table methods other script types share.
int textureIsValid(gmThread* thread);
int textureGetDimensions(gmThread* thread);
int textureGetTextureExt(gmThread* thread);
int textureGetResizeFactor(gmThread* thread);
int textureGetSubTexture(gmThread* thread);
