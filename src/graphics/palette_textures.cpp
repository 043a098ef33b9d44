/*
 * Turns the palette index maps of an animation into renderer textures on demand, and picks the
 * texture a draw list's palettised sub-image is drawn with. The layout is planned first, without
 * touching the renderer: it sorts the frames by size into groups and counts their layers. Later
 * each frame's first request makes the group's set if needed, fills the frame's layer and stores
 * the handle in the caller's array. The plan and that array therefore have to belong to the same
 * maps.
 */
#include "graphics/palette_textures.h"

#include <utility>

#include "graphics/renderer.h"
#include "graphics/texture_cache.h"
#include "script/machine.h"
#include "script/table.h"

int countIndexFrames(const IndexMaps& a_frameIndexData) {
    return static_cast<int>(a_frameIndexData.size());
}

namespace {

// The size of a frame whose map can be drawn, else 0 x 0.
std::pair<std::int32_t, std::int32_t> usableMapSize(const IndexMaps& a_maps,
                                                    const std::vector<std::int32_t>& a_widths,
                                                    const std::vector<std::int32_t>& a_heights,
                                                    size_t a_frame) {
    // The three arrays may differ in length; a frame missing from one of them has no usable map.
    if (a_frame >= a_maps.size() || a_frame >= a_widths.size() || a_frame >= a_heights.size()) return {0, 0};
    const std::int32_t w = a_widths[a_frame], h = a_heights[a_frame];
    // A map longer than width times height passes and its tail is ignored; a shorter one would be
    // read past its end.
    if (w <= 0 || h <= 0 || a_maps[a_frame].empty() ||
        a_maps[a_frame].size() < static_cast<size_t>(w) * static_cast<size_t>(h))
        return {0, 0};
    return {w, h};
}

}  // namespace

IndexMapLayout planIndexMapLayout(const IndexMaps& a_frameIndexData,
                                  const std::vector<std::int32_t>& a_frameWidths,
                                  const std::vector<std::int32_t>& a_frameHeights, int a_maxLayers) {
    IndexMapLayout layout;
    layout.groupOfFrame.assign(a_frameIndexData.size(), -1);
    layout.layerOfFrame.assign(a_frameIndexData.size(), 0);
    // With no layers allowed every frame keeps group -1, and getFrameIndexTexture then gives each
    // map a set of its own.
    if (a_maxLayers < 1) return layout;
    for (size_t frame = 0; frame < a_frameIndexData.size(); ++frame) {
        const auto [w, h] = usableMapSize(a_frameIndexData, a_frameWidths, a_frameHeights, frame);
        if (w == 0) continue;
        // The last group of the size takes it while it has room.
        int group = -1;
        // Searching from the back finds the newest group of the size, and a full one ends the
        // search because older ones filled up before it. With two layers allowed, three 16 x 16
        // frames get group 0 layer 0, group 0 layer 1 and group 1 layer 0.
        for (size_t g = layout.groups.size(); g-- > 0;) {
            if (layout.groups[g].width == w && layout.groups[g].height == h) {
                if (layout.groups[g].layers < a_maxLayers) group = static_cast<int>(g);
                break;
            }
        }
        if (group < 0) {
            group = static_cast<int>(layout.groups.size());
            layout.groups.push_back({w, h, 0, 0});
        }
        layout.groupOfFrame[frame] = group;
        // The count before the increment is the frame's layer; the final count becomes the depth
        // of the set, so the plan must be complete before a set is made.
        layout.layerOfFrame[frame] = layout.groups[static_cast<size_t>(group)].layers++;
    }
    return layout;
}

int getFrameIndexTexture(Renderer* a_renderer, const IndexMaps& a_frameIndexData,
                         const std::vector<std::int32_t>& a_frameWidths,
                         const std::vector<std::int32_t>& a_frameHeights,
                         std::vector<std::int32_t>& a_frameIndexTextures, int a_frame,
                         IndexMapLayout* a_layout) {
    if (!a_renderer || a_frameIndexData.empty() || a_frame < 0) return 0;
    const auto frame = static_cast<size_t>(a_frame);
    if (frame >= a_frameIndexData.size() || frame >= a_frameWidths.size() || frame >= a_frameHeights.size())
        return 0;
    const std::vector<std::uint8_t>& indices = a_frameIndexData[frame];
    if (indices.empty()) return 0;
    if (a_frameIndexTextures.size() < a_frameIndexData.size())
        a_frameIndexTextures.resize(a_frameIndexData.size(), 0);
    // Only a positive handle counts as made, so a stored 0 falls through to another attempt.
    if (a_frameIndexTextures[frame] > 0) return a_frameIndexTextures[frame];

    const std::int32_t w = a_frameWidths[frame], h = a_frameHeights[frame];
    if (w <= 0 || h <= 0) return 0;
    // Widened before multiplying, so large sizes do not overflow 32 bits.
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (indices.size() < count) return 0;
    std::vector<std::uint8_t> pixels(count * 4, 0);
    // Indices 5 and 9 become the bytes 0, 0, 0, 5, 0, 0, 0, 9.
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = indices[i];
    int handle = 0;
    const int group = a_layout && frame < a_layout->groupOfFrame.size() ? a_layout->groupOfFrame[frame] : -1;
    if (group >= 0) {
        IndexMapLayout::Group& placed = a_layout->groups[static_cast<size_t>(group)];
        // The set is written back into the caller's layout for the other frames of the group.
        // After a failure it stays 0, the layer call then returns 0 too, and the next request
        // tries again.
        if (placed.set == 0) placed.set = a_renderer->createIndexTextureSet(w, h, placed.layers);
        handle =
            a_renderer->createIndexTextureLayer(placed.set, a_layout->layerOfFrame[frame], pixels.data());
    } else {
        handle = a_renderer->createIndexTexture(pixels.data(), w, h);
    }
    a_frameIndexTextures[frame] = handle;
    return handle;
}

int resolveSubImageTexture(TextureCache& a_cache, gmMachine* a_machine, gmTableObject* a_list, int a_handle,
                           int a_subImageTexture, int a_subImagePalettedTexture) {
    // Handles other than the list's own sub-image texture pass through untouched.
    if (a_handle < 1 || a_handle != a_subImageTexture) return a_handle;
    if (a_list) {
        gmTableObject* texture = a_list->getByString(a_machine, "_hostSubImgTexture").getTableObject();
        gmTableObject* palette = a_list->getByString(a_machine, "_hostSubImgPalette").getTableObject();
        if (texture && palette) {
            // A texture made from the list's own pair of tables comes first, then the stored
            // palettised one, and last the plain handle.
            const int palettised = a_cache.createPalettisedTexture(a_machine, texture, palette);
            if (palettised >= 1) return palettised;
        }
    }
    return a_subImagePalettedTexture >= 1 ? a_subImagePalettedTexture : a_handle;
}
