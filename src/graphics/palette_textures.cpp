#include "graphics/palette_textures.h"

#include "graphics/renderer.h"
#include "graphics/texture_cache.h"
#include "script/machine.h"
#include "script/table.h"

int countIndexFrames(const IndexMaps& a_frameIndexData) {
    return static_cast<int>(a_frameIndexData.size());
}

int getFrameIndexTexture(Renderer* a_renderer, const IndexMaps& a_frameIndexData,
                         const std::vector<std::int32_t>& a_frameWidths,
                         const std::vector<std::int32_t>& a_frameHeights,
                         std::vector<std::int32_t>& a_frameIndexTextures, int a_frame) {
    if (!a_renderer || a_frameIndexData.empty() || a_frame < 0) return 0;
    const auto frame = static_cast<size_t>(a_frame);
    if (frame >= a_frameIndexData.size() || frame >= a_frameWidths.size() || frame >= a_frameHeights.size())
        return 0;
    const std::vector<std::uint8_t>& indices = a_frameIndexData[frame];
    if (indices.empty()) return 0;
    if (a_frameIndexTextures.size() < a_frameIndexData.size())
        a_frameIndexTextures.resize(a_frameIndexData.size(), 0);
    if (a_frameIndexTextures[frame] > 0) return a_frameIndexTextures[frame];

    const std::int32_t w = a_frameWidths[frame], h = a_frameHeights[frame];
    if (w <= 0 || h <= 0) return 0;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (indices.size() < count) return 0;
    std::vector<std::uint8_t> pixels(count * 4, 0);
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = indices[i];
    const int handle = a_renderer->createIndexTexture(pixels.data(), w, h);
    a_frameIndexTextures[frame] = handle;
    return handle;
}

int resolveSubImageTexture(TextureCache& a_cache, gmMachine* a_machine, gmTableObject* a_list, int a_handle,
                           int a_subImageTexture, int a_subImagePalettedTexture) {
    if (a_handle < 1 || a_handle != a_subImageTexture) return a_handle;
    if (a_list) {
        gmTableObject* texture = a_list->getByString(a_machine, "_hostSubImgTexture").getTableObject();
        gmTableObject* palette = a_list->getByString(a_machine, "_hostSubImgPalette").getTableObject();
        if (texture && palette) {
            const int palettised = a_cache.createPalettisedTexture(a_machine, texture, palette);
            if (palettised >= 1) return palettised;
        }
    }
    return a_subImagePalettedTexture >= 1 ? a_subImagePalettedTexture : a_handle;
}
