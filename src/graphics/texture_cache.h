// The host's textures by name: asset paths resolved to the variant the file system has, PNG files
// loaded once, 8-bit palette images coloured through script palettes, two-tone templates recoloured
// with scheme colours, images held as PNG bytes under a save or download name, and the 16-entry
// palette textures. Also the memory table behind Video.getTextureMemFree. Main thread only.
//
// Handles are never reused. The palettised and recoloured caches are bounded: past their limit the
// least recently used entry not drawn in the current frame is evicted and its GL texture deleted.
// Unloading a saved image deletes its texture too; a table still holding that handle then draws
// untextured.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Renderer;
class Vfs;
class gmMachine;
class gmTableObject;
struct FileAreas;

struct TextureFileInfo {
    std::int32_t handle = 0;  // 0: none
    std::int32_t width = 0, height = 0;
    bool decoded = false;
};

struct SavedTexture {
    std::int32_t texture = 0;
    std::int32_t width = 0, height = 0;
    bool valid = false;
    std::int32_t generation = 0;  // 0 for results that are not entries
    std::int32_t bitsPerPixel = 0;
    std::string pngBytes;
};

struct IndexedImage {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> indices;
};

// 64-bit FNV-1a over the bytes of a key.
struct Fnv1aHash {
    std::size_t operator()(std::string_view text) const;
};

using PaletteEntries = std::array<std::uint32_t, 256>;
using PaletteBytes = std::array<std::uint8_t, 64>;

// Keys of the per-palette frame textures of loaded animations.
struct FrameTextureKey {
    std::string name;
    PaletteBytes palette;
};
bool textureKeyLess(const FrameTextureKey& a, const FrameTextureKey& b);

// A scheme colour by name into rgba; false (rgba untouched) when there is none.
using SchemeColourLookup = std::function<bool(const char* name, float* rgba)>;

inline constexpr std::int32_t kTextureMemoryBudget = 178257920;
// Save-folder and downloaded images are refused past this many pixels a side.
inline constexpr std::int32_t kLargestSavedImageSide = 8192;

class TextureCache {
public:
    static constexpr std::size_t kPalettisedLimit = 256;
    static constexpr std::size_t kRecolouredLimit = 256;

    // The renderer may be missing or not ready: textures are then handle 0, as the rules say.
    TextureCache(const Vfs& vfs, Renderer* renderer) : m_vfs(vfs), m_renderer(renderer) {}

    // ---- Paths.
    std::string resolveAssetPath(const std::string& path) const;
    // The console-prefixed name first.
    std::string resolveTexturePath(const std::string& path) const;

    // ---- PNG files of the game data.
    TextureFileInfo loadTextureFile(const std::string& path, bool archivesOnly = false);
    // 178257920 minus everything recorded, in 32-bit arithmetic.
    std::int32_t textureMemFree() const;
    void setTextureMemory(const std::string& key, std::int64_t bytes) { m_memory[key] = bytes; }
    void forgetTextureMemory(const std::string& key) { m_memory.erase(key); }

    // ---- Images coloured from script tables; 0 on any failure.
    int createPalettisedTexture(gmMachine* machine, gmTableObject* texture, gmTableObject* palette);
    int getRecolouredTexture(gmMachine* machine, gmTableObject* texture, gmTableObject* palette,
                             const SchemeColourLookup& lookup);

    // ---- Images held as PNG bytes by name (save folder, downloads).
    SavedTexture getSavedTexture(const std::string& name, const std::string* bytes);
    // From the table, else read from the save folder.
    SavedTexture getSavedTextureByName(const std::string& name, const FileAreas* areas);
    const SavedTexture* findSavedTexture(const std::string& name) const;
    // Removes the entry (when the generation matches, if one is given), deletes its texture and
    // forgets its memory; false when nothing was removed.
    bool unloadSavedTexture(const std::string& name, std::optional<std::int32_t> generation = std::nullopt);

    // ---- The 16 x 1 palette textures, shared by every user of the same bytes.
    int getPaletteTexture(const PaletteBytes& palette);

    // A new frame begins: entries drawn from now on are protected from eviction until the next.
    void beginFrame() { ++m_frame; }
    std::size_t palettisedCount() const { return m_palettised.size(); }
    std::size_t recolouredCount() const { return m_recoloured.size(); }

    bool hasFileSystem() const;
    bool rendererReady() const;
    Renderer* renderer() const { return m_renderer; }
    const Vfs& vfs() const { return m_vfs; }
    // The largest side a texture may have: the context's limit, else that of saved images.
    std::int32_t largestTextureSide() const;

private:
    struct PalettisedKey {
        std::string path;
        PaletteEntries entries;
    };
    struct PalettisedKeyLess {
        bool operator()(const PalettisedKey& a, const PalettisedKey& b) const;
    };
    struct RecolouredKey {
        std::string path;
        std::array<float, 6> colours;  // fill r, g, b, outline r, g, b
    };
    struct RecolouredKeyLess {
        bool operator()(const RecolouredKey& a, const RecolouredKey& b) const;
    };
    struct CachedTexture {
        int handle = 0;
        std::uint64_t lastUse = 0;
        std::uint64_t frame = 0;
    };

    int touch(CachedTexture& entry);
    template <typename Map>
    void evictBeyond(Map& map, std::size_t limit);
    int placeholderTexture();

    const Vfs& m_vfs;
    Renderer* m_renderer;
    std::unordered_map<std::string, TextureFileInfo, Fnv1aHash> m_files;
    std::unordered_map<std::string, std::int64_t, Fnv1aHash> m_memory;
    std::unordered_map<std::string, IndexedImage, Fnv1aHash> m_indexedImages;
    std::map<PalettisedKey, CachedTexture, PalettisedKeyLess> m_palettised;
    std::map<RecolouredKey, CachedTexture, RecolouredKeyLess> m_recoloured;
    std::unordered_map<std::string, SavedTexture, Fnv1aHash> m_saved;
    std::int32_t m_nextSavedTextureGeneration = 0;
    int m_placeholder = 0;
    std::map<PaletteBytes, int> m_paletteTextures;
    std::uint64_t m_frame = 1;
    std::uint64_t m_useCounter = 0;
};
