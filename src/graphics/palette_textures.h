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

// Where the index maps of one animation go in the renderer: maps of one size share a texture set,
// a layer each (at most maxLayers to a set), so that draws of different frames can share a GL call.
// Sets are made when their first map is.
struct IndexMapLayout {
    struct Group {
        int width = 0, height = 0, layers = 0;
        int set = 0;  // the renderer's, 0 until made
    };
    std::vector<Group> groups;
    std::vector<int> groupOfFrame;  // -1 for a frame without a usable map
    std::vector<int> layerOfFrame;
};
IndexMapLayout planIndexMapLayout(const IndexMaps& frameIndexData,
                                  const std::vector<std::int32_t>& frameWidths,
                                  const std::vector<std::int32_t>& frameHeights, int maxLayers);

// Made on first use and stored in frameIndexTextures (grown with zeros to one slot per index map);
// 0 when there is no such frame or renderer. A failure stores 0 and is tried again next time. With
// a layout the map becomes its layer of its group's set, else a set of its own.
int getFrameIndexTexture(Renderer* renderer, const IndexMaps& frameIndexData,
                         const std::vector<std::int32_t>& frameWidths,
                         const std::vector<std::int32_t>& frameHeights,
                         std::vector<std::int32_t>& frameIndexTextures, int frame,
                         IndexMapLayout* layout = nullptr);

// The handle to draw when a list shows `handle`: the list's palettised sub-image when the handle
// is its sub-image texture, else the handle itself.
int resolveSubImageTexture(TextureCache& cache, gmMachine* machine, gmTableObject* list, int handle,
                           int subImageTexture, int subImagePalettedTexture);
