/*
 * Turns image names into renderer texture handles and keeps the results, so that later requests
 * for the same image reuse them. A request first has its path resolved against the file system,
 * then looks in the cache for its kind of image, and on a miss reads and decodes a PNG, uploads it
 * and stores the entry. Handle 0 stands for no texture throughout, and many results can be made
 * before the renderer is ready and uploaded later. The two caches of script-coloured images share
 * one use counter and the frame number, which beginFrame must advance for old entries to become
 * evictable.
 */
#include "graphics/texture_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/save_folder.h"
#include "data/vfs.h"
#include "graphics/core/colour_maths.h"
#include "graphics/renderer.h"
#include "graphics/sprites/png_texture.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"

namespace {

constexpr std::int32_t kMissingSide = 128;
constexpr std::int32_t kPlaceholderSide = 8;

// Puts "en/" in front of the file name, not the whole path: "ui/logo.png" becomes "ui/en/logo.png"
// and "logo.png" becomes "en/logo.png".
std::string languageVariant(const std::string& a_path) {
    const size_t slash = a_path.rfind('/');
    if (slash == std::string::npos) return "en/" + a_path;
    return a_path.substr(0, slash + 1) + "en/" + a_path.substr(slash + 1);
}

// a_present tells an empty string member from a missing or non-string one, since both come back as
// empty text. The length is taken from the string object, so zero bytes inside the text are kept.
std::string stringMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, bool& a_present) {
    const gmVariable value = a_table->getByString(a_machine, a_name);
    a_present = value.isString();
    return a_present ? std::string(value.getCString(), value.getStringObject()->getLength()) : std::string();
}

}  // namespace

std::size_t Fnv1aHash::operator()(std::string_view a_text) const {
    std::uint64_t hash = 14695981039346656037ull;
    // The loop variable is unsigned so that bytes above 127 are not sign-extended before the xor.
    // The multiplication wraps modulo 2^64, which the hash relies on.
    for (unsigned char c : a_text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

bool textureKeyLess(const FrameTextureKey& a, const FrameTextureKey& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.palette < b.palette;  // unsigned bytes, first difference decides
}

// All 256 entries take part, so two palettes that differ at an index the image does not use still
// get separate textures.
bool TextureCache::PalettisedKeyLess::operator()(const PalettisedKey& a, const PalettisedKey& b) const {
    if (a.path != b.path) return a.path < b.path;
    return a.entries < b.entries;
}

bool TextureCache::RecolouredKeyLess::operator()(const RecolouredKey& a, const RecolouredKey& b) const {
    if (a.path != b.path) return a.path < b.path;
    // Colours are compared exactly, channel by channel, without a tolerance: the slightest change
    // of a scheme colour makes a new key and so a new texture.
    for (size_t i = 0; i < a.colours.size(); ++i) {
        if (a.colours[i] < b.colours[i]) return true;
        if (a.colours[i] > b.colours[i]) return false;
    }
    return false;
}

bool TextureCache::hasFileSystem() const {
    return !m_vfs.archives().empty() || !m_vfs.assetFolders().empty();
}

bool TextureCache::rendererReady() const {
    return m_renderer && m_renderer->ready();
}

std::int32_t TextureCache::largestTextureSide() const {
    return rendererReady() && m_renderer->maxTextureSize() > 0 ? m_renderer->maxTextureSize()
                                                               : kLargestSavedImageSide;
}

// ---- Paths.

std::string TextureCache::resolveAssetPath(const std::string& a_path) const {
    // With no archives and no asset folders there is nothing to test against, so the name passes
    // through unchanged.
    if (a_path.empty() || !hasFileSystem()) return a_path;
    if (m_vfs.exists(a_path)) return a_path;
    const std::string language = languageVariant(a_path);
    if (m_vfs.exists(language)) return language;
    // Console forms are tried after both plain forms. For "ui/a.png" the order is "ui/a.png",
    // "ui/en/a.png", then the console path of each; an empty console path means there is none to
    // try.
    for (const std::string* candidate : {&a_path, &language}) {
        const std::string console = consoleDataPath(*candidate);
        if (!console.empty() && m_vfs.exists(console)) return console;
    }
    return a_path;
}

std::string TextureCache::resolveTexturePath(const std::string& a_path) const {
    // The prefix goes before the whole path, so "ui/a.png" is tried as "Zol_ui/a.png". A name that
    // already starts with it is not prefixed twice. resizeFactor in video_api.cpp depends on this
    // prefix to tell which variant was picked.
    if (!a_path.empty() && hasFileSystem() && !a_path.starts_with("Zol_")) {
        const std::string prefixed = "Zol_" + a_path;
        if (m_vfs.exists(prefixed)) return prefixed;
    }
    return resolveAssetPath(a_path);
}

// ---- PNG files.

TextureFileInfo TextureCache::loadTextureFile(const std::string& a_path, bool a_archivesOnly) {
    const std::string loadPath = a_archivesOnly ? a_path : resolveTexturePath(a_path);
    // Archive-only loads get their own key, because the same path may give a different file when
    // asset folders are searched too. Their path is also used as given, without resolving.
    const std::string key = a_archivesOnly ? "archive:" + loadPath : loadPath;
    if (auto cached = m_files.find(key); cached != m_files.end()) {
        // A failure is tried again once the renderer is ready.
        if (cached->second.handle > 0 || !rendererReady()) return cached->second;
    }

    TextureFileInfo info;
    info.width = info.height = kMissingSide;
    if (hasFileSystem()) {
        const VfsReadResult file = a_archivesOnly ? m_vfs.readFromArchives(loadPath) : m_vfs.read(loadPath);
        std::uint32_t width = 0, height = 0;
        // The header size is kept even if the decode below fails, for instance because a side is
        // over the limit, so the caller still learns the real dimensions. Archive-only loads stay
        // at 128 x 128 on failure. The signed test drops zero and sizes from 2^31 up, which turn
        // negative in the cast.
        if (!a_archivesOnly && file.ok &&
            pngHeaderSize(file.bytes.data(), file.bytes.size(), width, height)) {
            const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
            if (w > 0 && h > 0) info.width = w, info.height = h;
        }
        PngPixels pixels;
        if (file.ok && decodePngRgba(file.bytes.data(), file.bytes.size(), largestTextureSide(), pixels)) {
            info.handle = rendererReady() ? m_renderer->createTextureInPlace(pixels.rgba.data(), pixels.width,
                                                                             pixels.height)
                                          : 0;
            // Assigning instead of adding keeps the total right when the same file is loaded again
            // after the renderer becomes ready.
            m_memory["tex:" + loadPath] =
                textureMemoryEstimate(file.bytes.data(), file.bytes.size(), pixels.width, pixels.height);
            info.width = pixels.width;
            info.height = pixels.height;
            info.decoded = true;
        }
    }
    // A failure with a ready renderer is not stored, so the next call reads the file again.
    // Without a ready renderer every result is stored, which spares repeated decoding until
    // uploads become possible.
    if (info.handle > 0 || !rendererReady()) m_files[key] = info;
    return info;
}

std::int32_t TextureCache::textureMemFree() const {
    // Unsigned arithmetic makes going over budget wrap instead of being undefined: a single record
    // of 178257921 bytes leaves 4294967295, which is returned as -1.
    std::uint32_t free = static_cast<std::uint32_t>(kTextureMemoryBudget);
    for (const auto& [key, bytes] : m_memory) free -= static_cast<std::uint32_t>(bytes);
    return static_cast<std::int32_t>(free);
}

// ---- Bounded caches.

int TextureCache::touch(CachedTexture& a_entry) {
    // The counter grows with each use, so no two entries share a lastUse value and the oldest one
    // is unambiguous.
    a_entry.lastUse = ++m_useCounter;
    a_entry.frame = m_frame;
    return a_entry.handle;
}

template <typename Map>
void TextureCache::evictBeyond(Map& a_map, std::size_t a_limit) {
    while (a_map.size() > a_limit) {
        auto oldest = a_map.end();
        for (auto it = a_map.begin(); it != a_map.end(); ++it) {
            if (it->second.frame == m_frame) continue;  // drawn in this frame
            if (oldest == a_map.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
        }
        // Each entry was used in this frame, so nothing may go and the map stays over its limit.
        // The loop catches up at an insertion in a later frame.
        if (oldest == a_map.end()) return;
        if (m_renderer) m_renderer->deleteTexture(oldest->second.handle);
        a_map.erase(oldest);
    }
}

int TextureCache::createPalettisedTexture(gmMachine* a_machine, gmTableObject* a_texture,
                                          gmTableObject* a_palette) {
    if (!a_machine || !a_texture || !a_palette || !hasFileSystem() || !rendererReady()) return 0;
    gmTableObject* entries = a_palette->getByString(a_machine, "_hostPaletteEntries").getTableObject();
    bool hasPath = false;
    const std::string path = stringMember(a_machine, a_texture, "path", hasPath);
    if (!entries || !hasPath) return 0;
    const std::string resolved = resolveTexturePath(path);

    // The decoded indices are kept per path, so a new palette for a known image costs a colouring
    // pass and an upload but no file read.
    auto image = m_indexedImages.find(resolved);
    if (image == m_indexedImages.end()) {
        IndexedImage decoded;
        const VfsReadResult file = m_vfs.read(resolved);
        if (!file.ok || !decodePngIndexed(file.bytes.data(), file.bytes.size(), decoded.indices,
                                          decoded.width, decoded.height, largestTextureSide())) {
            decoded = IndexedImage{};  // remembered: never read again
        }
        image = m_indexedImages.emplace(resolved, std::move(decoded)).first;
    }
    const IndexedImage& indexed = image->second;
    if (indexed.indices.empty()) return 0;

    PalettisedKey key{resolved, {}};
    for (int k = 0; k < 256; ++k) {
        const gmVariable value = entries->get(k);
        // Entries that are missing or not integers become 0, which is black with zero alpha. The
        // key is built from these cleaned values, so such palettes share a texture with ones that
        // hold explicit zeros.
        key.entries[static_cast<size_t>(k)] = value.isInt() ? static_cast<std::uint32_t>(value.getInt()) : 0u;
    }
    if (auto hit = m_palettised.find(key); hit != m_palettised.end()) return touch(hit->second);

    std::vector<std::uint8_t> rgba(indexed.indices.size() * 4);
    for (size_t i = 0; i < indexed.indices.size(); ++i) {
        const std::uint32_t colour = key.entries[indexed.indices[i]];
        // Red sits in the lowest byte of a packed colour: 0xFF332211 gives the bytes 0x11, 0x22,
        // 0x33, 0xFF.
        for (int c = 0; c < 4; ++c)
            rgba[i * 4 + static_cast<size_t>(c)] = static_cast<std::uint8_t>(colour >> (8 * c));
    }
    const int handle = m_renderer->createTextureInPlace(rgba.data(), indexed.width, indexed.height);
    if (handle <= 0) return 0;
    // The new entry is touched before eviction runs. That marks it with the current frame, so
    // evictBeyond cannot delete the handle about to be returned.
    touch(m_palettised[std::move(key)] = CachedTexture{handle});
    evictBeyond(m_palettised, kPalettisedLimit);
    return handle;
}

int TextureCache::getRecolouredTexture(gmMachine* a_machine, gmTableObject* a_texture,
                                       gmTableObject* a_palette, const SchemeColourLookup& a_lookup) {
    if (!a_machine || !a_texture || !a_palette || !hasFileSystem() || !rendererReady()) return 0;
    bool hasPath = false, hasFill = false, hasOutline = false;
    const std::string path = stringMember(a_machine, a_texture, "path", hasPath);
    const std::string fillName = stringMember(a_machine, a_palette, "_hostPaletteFill", hasFill);
    const std::string outlineName = stringMember(a_machine, a_palette, "_hostPaletteOutline", hasOutline);
    if (!hasPath || !hasFill || !hasOutline) return 0;
    // Templates use resolveAssetPath, so unlike palettised images they are not looked up with the
    // "Zol_" prefix.
    const std::string resolved = resolveAssetPath(path);

    // White stands in for a scheme colour the lookup does not know, as it then leaves the array
    // untouched. Alpha from the lookup is left out of the key and replaced by 1 when recolouring.
    float fill[4] = {1, 1, 1, 1}, outline[4] = {1, 1, 1, 1};
    if (a_lookup) {
        a_lookup(fillName.c_str(), fill);
        a_lookup(outlineName.c_str(), outline);
    }
    RecolouredKey key{resolved, {fill[0], fill[1], fill[2], outline[0], outline[1], outline[2]}};
    if (auto hit = m_recoloured.find(key); hit != m_recoloured.end()) return touch(hit->second);

    const VfsReadResult file = m_vfs.read(resolved);
    PngPixels pixels;
    if (!file.ok || !decodePngRgba(file.bytes.data(), file.bytes.size(), largestTextureSide(), pixels))
        return 0;
    recolourTwoTone(pixels.rgba.data(), pixels.rgba.size(), ColourValue{fill[0], fill[1], fill[2], 1.0f},
                    ColourValue{outline[0], outline[1], outline[2], 1.0f});
    const int handle = m_renderer->createTextureInPlace(pixels.rgba.data(), pixels.width, pixels.height);
    if (handle <= 0) return 0;
    touch(m_recoloured[std::move(key)] = CachedTexture{handle});
    evictBeyond(m_recoloured, kRecolouredLimit);
    return handle;
}

// ---- Saved and downloaded images.

int TextureCache::placeholderTexture() {
    // One transparent 8 x 8 texture serves all failed saved images. It is not put in m_saved, so
    // unloading a name cannot delete it.
    if (m_placeholder <= 0 && rendererReady()) {
        const std::uint8_t zeros[kPlaceholderSide * kPlaceholderSide * 4] = {};
        m_placeholder = m_renderer->createTexture(zeros, kPlaceholderSide, kPlaceholderSide);
    }
    return rendererReady() ? m_placeholder : 0;
}

SavedTexture TextureCache::getSavedTexture(const std::string& a_name, const std::string* a_bytes) {
    const std::int32_t largest = std::min(largestTextureSide(), kLargestSavedImageSide);
    // An existing entry wins and a_bytes is ignored; new bytes under the same name take effect
    // once the old entry has been unloaded.
    if (auto found = m_saved.find(a_name); found != m_saved.end()) {
        SavedTexture& entry = found->second;
        // The entry was decoded before the renderer was ready, so the upload is made up for here
        // from the PNG bytes kept in it.
        if (entry.texture == 0 && rendererReady()) {
            PngPixels pixels;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.pngBytes.data());
            if (decodePngRgba(bytes, entry.pngBytes.size(), largest, pixels))
                entry.texture =
                    m_renderer->createTextureInPlace(pixels.rgba.data(), pixels.width, pixels.height);
        }
        return entry;
    }

    SavedTexture result;
    result.width = result.height = kMissingSide;
    PngPixels pixels;
    const auto* bytes = a_bytes ? reinterpret_cast<const std::uint8_t*>(a_bytes->data()) : nullptr;
    if (a_bytes && decodePngRgba(bytes, a_bytes->size(), largest, pixels)) {
        result.width = pixels.width;
        result.height = pixels.height;
        result.valid = true;
        result.bitsPerPixel = pngBitsPerPixel(bytes, a_bytes->size());
        result.pngBytes = *a_bytes;
        result.texture = rendererReady() ? m_renderer->createTextureInPlace(pixels.rgba.data(), pixels.width,
                                                                            pixels.height)
                                         : 0;
        // An image without a name is returned but not recorded: its generation stays 0 and its
        // memory is not counted.
        if (!a_name.empty()) {
            // Each entry gets a fresh number, so a name that is unloaded and loaded again can be
            // told from its earlier image.
            result.generation = ++m_nextSavedTextureGeneration;
            m_saved[a_name] = result;
            m_memory["save:" + a_name] =
                textureMemoryEstimate(bytes, a_bytes->size(), pixels.width, pixels.height);
        }
        return result;
    }
    result.width = result.height = kPlaceholderSide;
    result.texture = placeholderTexture();
    return result;
}

SavedTexture TextureCache::getSavedTextureByName(const std::string& a_name, const FileAreas* a_areas) {
    if (m_saved.count(a_name)) return getSavedTexture(a_name, nullptr);
    std::optional<std::string> bytes;
    if (!a_name.empty() && a_areas) bytes = readSaveFile(*a_areas, a_name);
    return getSavedTexture(a_name, bytes ? &*bytes : nullptr);
}

const SavedTexture* TextureCache::findSavedTexture(const std::string& a_name) const {
    auto found = m_saved.find(a_name);
    // The pointer stays good while other names are added, since unordered_map does not move its
    // elements, but ends with the unloading of this name.
    return found == m_saved.end() ? nullptr : &found->second;
}

bool TextureCache::unloadSavedTexture(const std::string& a_name, std::optional<std::int32_t> a_generation) {
    auto found = m_saved.find(a_name);
    if (found == m_saved.end()) return false;
    if (a_generation && *a_generation != found->second.generation) return false;
    if (m_renderer) m_renderer->deleteTexture(found->second.texture);
    m_saved.erase(found);
    forgetTextureMemory("save:" + a_name);
    return true;
}

// ---- Palette textures.

int TextureCache::getPaletteTexture(const PaletteBytes& a_palette) {
    if (!m_renderer) return 0;
    if (auto found = m_paletteTextures.find(a_palette); found != m_paletteTextures.end())
        return found->second;
    const int handle = m_renderer->createIndexTexture(a_palette.data(), 16, 1);
    // A failed creation is not remembered, so the next request for the same bytes tries again.
    if (handle > 0) m_paletteTextures.emplace(a_palette, handle);
    return handle;
}
