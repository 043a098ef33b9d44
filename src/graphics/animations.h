// The loaded animations of the host: one record per load, never removed (code keeps indices, never
// references, across a load), the palette banks every record of a path shares, the frame textures
// of each (path, palette) expansion, and the uploads that wait for the renderer. Main thread only.
//
// The expansion cache is bounded: past its limit the least recently used set that no record shows
// is evicted and the textures made for it are deleted, so a palette animated every frame stays
// within memory. Uploads waiting for the renderer are kept in a list, so a step costs nothing once
// every frame has its texture, and a texture made for one record reaches every record of its path;
// so does an index-map texture, which all records sharing the maps then draw from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/palette_textures.h"
#include "graphics/sprites/loaded_animation.h"
#include "graphics/texture_cache.h"

class Renderer;
class Vfs;

struct AnimationLoadResult {
    int index = -1;
    bool missing = false;  // the file could not be read: say so once
};

class AnimationSystem {
public:
    static constexpr std::size_t kExpandedFrameLimit = 64;
    // Most bytes of pixels one container may decode to: frames past it load as placeholders.
    static constexpr std::size_t kDecodeLimit = std::size_t(64) << 20;

    // Either may be null; without a ready renderer no texture is made.
    void publish(Renderer* renderer, TextureCache* textures) {
        m_renderer = renderer;
        m_textures = textures;
    }
    bool rendererReady() const;

    int size() const { return static_cast<int>(m_records.size()); }
    // Null for an index out of range.
    LoadedAnimation* record(int index);
    const LoadedAnimation* record(int index) const;

    // Loads or shares the resolved path. `vfs` may be null (no file system). Records loaded for an
    // entity or a module start managed and inactive.
    AnimationLoadResult load(const Vfs* vfs, const std::string& resolvedPath, bool managed);

    PaletteBank& paletteBankOf(LoadedAnimation& record);
    // palette into the record's bank, then the frames re-expanded.
    void storePaletteBank(int index);
    // The record's bank into palette, then the frames re-expanded.
    void applyPaletteBank(int index);
    void uploadAnimationFrames(int index);
    void uploadPendingAnimationFrames();
    void advanceAnimations(double stepMs);

    // The textures of the palette programs; 0 when there is none.
    int frameIndexTexture(int index, int frame);
    int paletteTexture(int index);

    std::size_t expandedSetCount() const { return m_expanded.size(); }
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    struct ExpandedSet {
        std::vector<std::int32_t> textures;
        std::vector<std::int32_t> ownTextures;  // made by this expansion, deleted with it
        int users = 0;                          // records showing it
        std::uint64_t lastUse = 0;
    };
    using ExpandedMap =
        std::map<FrameTextureKey, ExpandedSet, bool (*)(const FrameTextureKey&, const FrameTextureKey&)>;

    void showExpandedSet(int index, ExpandedMap::iterator set);
    void evictExpandedSets();
    // True when every frame with pixels has a texture.
    bool uploadRecordPixels(LoadedAnimation& record);
    void shareUploadedTextures(const LoadedAnimation& source);

    Renderer* m_renderer = nullptr;
    TextureCache* m_textures = nullptr;
    std::vector<LoadedAnimation> m_records;
    std::unordered_map<std::string, int, Fnv1aHash> m_indexByPath;
    std::unordered_map<std::string, std::vector<int>, Fnv1aHash> m_recordsByPath;
    std::unordered_map<std::string, std::map<std::int32_t, PaletteBank>, Fnv1aHash> m_paletteBanks;
    ExpandedMap m_expanded{textureKeyLess};
    std::vector<ExpandedMap::iterator> m_shownSet;  // per record; end() for none
    std::vector<int> m_pending;
    std::uint64_t m_useCounter = 0;
    // Each record's banks, found by its path once.
    std::vector<std::map<std::int32_t, PaletteBank>*> m_banksOfRecord;
    // The index-map textures made so far, per shared set of maps, one slot per frame, and where
    // the maps go in the renderer.
    struct IndexTextures {
        std::vector<std::int32_t> handles;
        IndexMapLayout layout;
        bool planned = false;
    };
    std::unordered_map<const AnimationIndexMaps*, IndexTextures> m_indexTexturesByMaps;
};
