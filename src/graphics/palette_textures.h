// The textures of palettised drawing: an animation frame's index map as a texture whose alpha holds
// each pixel's palette index, and the texture to draw for a draw list's palettised sub-image. The
// animation's arrays are passed in, so the loaded-animation record stays its layer's own.
#pragma once

#include <cstdint>
#include <vector>

class Renderer;
class TextureCache;
class gmMachine;
class gmTableObject;

using IndexMaps = std::vector<std::vector<std::uint8_t>>;

// The index maps an animation has; 0 for none.
int countIndexFrames(const IndexMaps& frameIndexData);

// Made on first use and stored in frameIndexTextures (grown with zeros to one slot per index map);
// 0 when there is no such frame or renderer. A failure stores 0 and is tried again next time.
int getFrameIndexTexture(Renderer* renderer, const IndexMaps& frameIndexData,
                         const std::vector<std::int32_t>& frameWidths,
                         const std::vector<std::int32_t>& frameHeights,
                         std::vector<std::int32_t>& frameIndexTextures, int frame);

// The handle to draw when a list shows `handle`: the list's palettised sub-image when the handle
// is its sub-image texture, else the handle itself.
int resolveSubImageTexture(TextureCache& cache, gmMachine* machine, gmTableObject* list, int handle,
                           int subImageTexture, int subImagePalettedTexture);
