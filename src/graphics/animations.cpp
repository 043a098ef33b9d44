/*
 * Keeps one record per animation load and gets its frames onto the renderer. The first load of a
 * path decodes the file; later loads copy that record's handles and maps, while the palette banks
 * are shared by path. When a palette changes, uploadAnimationFrames looks for a texture set under
 * the path and palette bytes, builds one if there is none, and points the record at it. Frames
 * whose textures could not be made at load go through m_pending, which
 * uploadPendingAnimationFrames retries. The per-record lists run parallel to m_records, so load
 * must extend them together.
 */
#include "graphics/animations.h"

#include <algorithm>
#include <cstring>

#include "data/vfs.h"
#include "graphics/palette_textures.h"
#include "graphics/renderer.h"

namespace {

// The raw bytes serve as a key: equal palettes give equal bytes, both for expansion sets and for
// palette textures.
PaletteBytes bytesOf(const PaletteBank& a_palette) {
    PaletteBytes bytes;
    std::memcpy(bytes.data(), a_palette.data(), bytes.size());
    return bytes;
}

// Frames that an expansion replaces: a non-empty map that the palette programs do not draw.
bool expandedFrame(const LoadedAnimation& a_record, size_t a_frame) {
    // A frame with no entry in frameIndexBits counts as expanded; just a depth of exactly 4 leaves
    // it to the palette programs.
    const AnimationIndexMaps* maps = a_record.frameIndexData.get();
    if (!maps || a_frame >= maps->size() || (*maps)[a_frame].empty()) return false;
    return a_frame >= a_record.frameIndexBits.size() || a_record.frameIndexBits[a_frame] != 4;
}

// A frame with pixels still waiting for its texture.
bool waitsForTexture(const LoadedAnimation& a_record, size_t a_frame) {
    const bool hasTexture = a_frame < a_record.frameTextures.size() && a_record.frameTextures[a_frame] >= 1;
    return !hasTexture && a_frame < a_record.framePixels.size() && !a_record.framePixels[a_frame].empty();
}

}  // namespace

bool AnimationSystem::rendererReady() const {
    return m_renderer && m_renderer->ready();
}

// The pointer goes stale at the next load, because push_back may move the records.
LoadedAnimation* AnimationSystem::record(int a_index) {
    return a_index >= 0 && a_index < size() ? &m_records[static_cast<size_t>(a_index)] : nullptr;
}

const LoadedAnimation* AnimationSystem::record(int a_index) const {
    return a_index >= 0 && a_index < size() ? &m_records[static_cast<size_t>(a_index)] : nullptr;
}

AnimationLoadResult AnimationSystem::load(const Vfs* a_vfs, const std::string& a_path, bool a_managed) {
    AnimationLoadResult result;
    LoadedAnimation loaded;
    loaded.path = a_path;
    bool waits = false;
    auto known = m_indexByPath.find(a_path);
    if (known != m_indexByPath.end() && record(known->second)) {
        // A second load shares the first's textures and maps and reads nothing.
        const LoadedAnimation& first = m_records[static_cast<size_t>(known->second)];
        loaded.frameTextures = first.frameTextures;
        loaded.frameWidths = first.frameWidths;
        loaded.frameHeights = first.frameHeights;
        loaded.frameIndexBits = first.frameIndexBits;
        loaded.frameIndexTextures = first.frameIndexTextures;
        loaded.frameIndexData = first.frameIndexData;
        loaded.sourcePixelWidth = first.sourcePixelWidth;
        loaded.sourcePixelHeight = first.sourcePixelHeight;
        loaded.hasIndexFrames = first.hasIndexFrames;
        // The pixels stay with the first record and are not copied. The copy only notes that
        // something is outstanding and later receives the handles through shareUploadedTextures.
        for (size_t k = 0; k < first.frameTextures.size() && !waits; ++k) waits = waitsForTexture(first, k);
    } else if (a_vfs) {
        VfsReadResult file = a_vfs->read(a_path);
        if (file.ok) {
            SpriteContainer container =
                loadSpriteContainer(file.bytes.data(), file.bytes.size(), kDecodeLimit);
            // Gives the file's memory back before the frames are built, so that both are not held
            // at once; clear alone would keep the capacity.
            file.bytes.clear();
            file.bytes.shrink_to_fit();
            const std::int64_t memory =
                appendAnimationFrames(loaded, std::move(container), a_path.starts_with("Zol_Trundel/"));
            for (size_t k = 0; k < loaded.frameTextures.size(); ++k) {
                const std::vector<std::uint8_t>& pixels = loaded.framePixels[k];
                // A 4-bit frame with an index map gets no texture here; frameIndexTexture makes
                // its texture when asked.
                const bool drawnIndexed =
                    loaded.frameIndexBits[k] == 4 && !(*loaded.frameIndexData)[k].empty();
                if (pixels.empty() || drawnIndexed) continue;
                if (rendererReady())
                    loaded.frameTextures[k] = m_renderer->createTexture(pixels.data(), loaded.frameWidths[k],
                                                                        loaded.frameHeights[k]);
            }
            // Catches both causes of a missing texture: no ready renderer, and a createTexture
            // call that gave no handle of 1 or more.
            for (size_t k = 0; k < loaded.frameTextures.size() && !waits; ++k)
                waits = waitsForTexture(loaded, k);
            if (m_textures) m_textures->setTextureMemory("anim:" + a_path, memory);
        } else {
            result.missing = true;
        }
        // Set even when the read failed, so a later load of the path shares the empty record and
        // does not report it missing again. With no file system the path stays unset, and a later
        // load can still read it.
        m_indexByPath[a_path] = size();
    }
    loaded.managed = a_managed;
    loaded.active = !a_managed;
    const int index = size();
    m_records.push_back(std::move(loaded));
    // end() means no set on show. The entry must exist before uploadAnimationFrames runs below,
    // since showExpandedSet indexes this list by record.
    m_shownSet.push_back(m_expanded.end());
    m_recordsByPath[a_path].push_back(index);
    if (waits) m_pending.push_back(index);
    // Taken after push_back, so paletteBankOf recognises the record as held and caches its banks.
    LoadedAnimation& added = m_records.back();
    if (!added.path.empty()) {
        added.palette = paletteBankOf(added);
        if (added.hasIndexFrames) uploadAnimationFrames(index);
    }
    result.index = index;
    return result;
}

// Finds or makes the bank for the record's path and current bank number. The reference is to
// shared data, so a write through it changes what other records of the path get when they next
// apply that bank. Bank 0 starts as the default palette, any other bank as a value-initialised
// one.
PaletteBank& AnimationSystem::paletteBankOf(LoadedAnimation& a_record) {
    // A record's path never changes, and the map's nodes never move.
    const bool held = !m_records.empty() && &a_record >= m_records.data() && &a_record <= &m_records.back();
    std::map<std::int32_t, PaletteBank>* banks = nullptr;
    if (held) {
        // The position in m_records comes from the address, which is why a record outside the
        // vector takes the plain lookup by path instead.
        const auto at = static_cast<size_t>(&a_record - m_records.data());
        if (at >= m_banksOfRecord.size()) m_banksOfRecord.resize(m_records.size(), nullptr);
        std::map<std::int32_t, PaletteBank>*& cached = m_banksOfRecord[at];
        if (!cached) cached = &m_paletteBanks[a_record.path];
        banks = cached;
    } else {
        banks = &m_paletteBanks[a_record.path];
    }
    auto found = banks->find(a_record.paletteBank);
    if (found != banks->end()) return found->second;
    PaletteBank bank{};
    if (a_record.paletteBank == 0) bank = buildDefaultPalette();
    return banks->emplace(a_record.paletteBank, bank).first->second;
}

void AnimationSystem::storePaletteBank(int a_index) {
    LoadedAnimation* found = record(a_index);
    if (!found) return;
    // Other records of the path keep their own palette copy until applyPaletteBank runs for them.
    // A record without a path has no bank.
    if (!found->path.empty()) paletteBankOf(*found) = found->palette;
    if (found->hasIndexFrames) uploadAnimationFrames(a_index);
}

void AnimationSystem::applyPaletteBank(int a_index) {
    LoadedAnimation* found = record(a_index);
    if (!found) return;
    if (!found->path.empty()) found->palette = paletteBankOf(*found);
    if (found->hasIndexFrames) uploadAnimationFrames(a_index);
}

void AnimationSystem::showExpandedSet(int a_index, ExpandedMap::iterator a_set) {
    ExpandedMap::iterator& shown = m_shownSet[static_cast<size_t>(a_index)];
    // The counts move only on a real change: going from set A to set B takes one user from A and
    // gives one to B, while showing B again just renews its lastUse.
    if (shown != a_set) {
        if (shown != m_expanded.end()) --shown->second.users;
        ++a_set->second.users;
        shown = a_set;
    }
    a_set->second.lastUse = ++m_useCounter;
    m_records[static_cast<size_t>(a_index)].frameTextures = a_set->second.textures;
}

// Removes the set with the smallest lastUse among those with no users until the limit holds. With
// 65 sets one goes; if every set has a user, the cache stays over the limit.
void AnimationSystem::evictExpandedSets() {
    while (m_expanded.size() > kExpandedFrameLimit) {
        auto oldest = m_expanded.end();
        for (auto it = m_expanded.begin(); it != m_expanded.end(); ++it)
            if (it->second.users == 0 &&
                (oldest == m_expanded.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;
        if (oldest == m_expanded.end()) return;  // every set is on show
        // Only handles made for this expansion are deleted. The set's textures list also holds
        // handles that other records of the path draw from.
        if (m_renderer)
            for (std::int32_t handle : oldest->second.ownTextures) m_renderer->deleteTexture(handle);
        // Erasing from a std::map leaves iterators to other elements valid, so the entries in
        // m_shownSet still hold.
        m_expanded.erase(oldest);
    }
}

void AnimationSystem::uploadAnimationFrames(int a_index) {
    LoadedAnimation* found = record(a_index);
    if (!found || !rendererReady()) return;
    LoadedAnimation& r = *found;
    // A palette set again to the same colours costs one comparison and no lookup.
    if (r.uploadedPaletteValid && r.uploadedPalette == r.palette) return;
    FrameTextureKey key{r.path, bytesOf(r.palette)};
    auto set = m_expanded.find(key);
    if (set == m_expanded.end()) {
        ExpandedSet made;
        // Starts from the record's present handles, so frames that the expansion does not replace
        // keep their textures.
        made.textures = r.frameTextures;
        const AnimationIndexMaps* maps = r.frameIndexData.get();
        const size_t count = maps ? std::min(made.textures.size(), maps->size()) : 0;
        for (size_t k = 0; k < count; ++k) {
            if (!expandedFrame(r, k)) continue;
            const std::int32_t w = k < r.frameWidths.size() ? r.frameWidths[k] : r.sourcePixelWidth;
            const std::int32_t h = k < r.frameHeights.size() ? r.frameHeights[k] : r.sourcePixelHeight;
            std::vector<std::uint8_t> pixels = expandIndexedPixels((*maps)[k], w, h, r.palette);
            const int handle = m_renderer->createTextureInPlace(pixels.data(), w, h);
            // Stored even when no texture was made: the handle copied from the record may belong
            // to the set shown before, which eviction can delete.
            made.textures[k] = handle;
            if (handle > 0) made.ownTextures.push_back(handle);
        }
        set = m_expanded.emplace(std::move(key), std::move(made)).first;
    }
    showExpandedSet(a_index, set);
    r.uploadedPalette = r.palette;
    r.uploadedPaletteValid = true;
    // Must follow showExpandedSet. A new set has no users and a lastUse of 0, so evicting earlier
    // could pick the very set about to be shown.
    evictExpandedSets();
}

// Returns false when the renderer gives no handle, so the record is tried again. A frame skipped
// for its size does not count as a failure and will not hold the record in the queue.
bool AnimationSystem::uploadRecordPixels(LoadedAnimation& a_record) {
    bool done = true;
    for (size_t k = 0; k < a_record.framePixels.size(); ++k) {
        if (!waitsForTexture(a_record, k)) continue;
        // Four bytes make a pixel. A 10 by 5 frame needs 200 bytes; with 199 the check below finds
        // 199 / 4 / 10 = 4 rows, fewer than 5, and skips it. Dividing avoids the overflow that
        // multiplying the sizes could cause.
        const std::vector<std::uint8_t>& pixels = a_record.framePixels[k];
        const std::int32_t w =
            k < a_record.frameWidths.size() ? a_record.frameWidths[k] : a_record.sourcePixelWidth;
        const std::int32_t h =
            k < a_record.frameHeights.size() ? a_record.frameHeights[k] : a_record.sourcePixelHeight;
        // Sizes and pixels always agree for decoded frames; anything else is not read past its end.
        if (w < 1 || h < 1 || pixels.size() / 4 / static_cast<size_t>(w) < static_cast<size_t>(h)) continue;
        if (a_record.frameTextures.size() < k + 1) a_record.frameTextures.resize(k + 1, 0);
        a_record.frameTextures[k] = m_renderer->createTexture(pixels.data(), w, h);
        if (a_record.frameTextures[k] < 1) done = false;
    }
    return done;
}

// Fills only empty slots, and leaves out expanded frames because their textures depend on each
// record's palette.
void AnimationSystem::shareUploadedTextures(const LoadedAnimation& a_source) {
    const auto fill = [&](std::vector<std::int32_t>& a_textures) {
        const size_t count = std::min(a_textures.size(), a_source.frameTextures.size());
        for (size_t k = 0; k < count; ++k)
            if (a_textures[k] < 1 && !expandedFrame(a_source, k)) a_textures[k] = a_source.frameTextures[k];
    };
    for (int other : m_recordsByPath[a_source.path]) {
        LoadedAnimation& copy = m_records[static_cast<size_t>(other)];
        if (&copy != &a_source) fill(copy.frameTextures);
    }
    // Cached sets need the handles too: showExpandedSet replaces a record's whole list, so an
    // unfilled set would bring the empty slots back.
    for (auto& [key, set] : m_expanded)
        if (key.name == a_source.path) fill(set.textures);
}

void AnimationSystem::uploadPendingAnimationFrames() {
    if (m_pending.empty() || !rendererReady()) return;
    std::vector<int> waiting;
    // Records with pixels first, so the copies of their path find the new handles.
    for (int index : m_pending) {
        LoadedAnimation& r = m_records[static_cast<size_t>(index)];
        if (r.framePixels.empty()) continue;
        if (!uploadRecordPixels(r)) waiting.push_back(index);
        // Done even after a partial failure, so the copies get the handles that were made.
        shareUploadedTextures(r);
    }
    for (int index : m_pending) {
        const LoadedAnimation& r = m_records[static_cast<size_t>(index)];
        if (!r.framePixels.empty()) continue;
        // A copy has no pixels of its own, so it stays queued exactly as long as the first record
        // of its path does.
        auto first = m_indexByPath.find(r.path);
        const bool sourceWaits = first != m_indexByPath.end() &&
                                 std::find(waiting.begin(), waiting.end(), first->second) != waiting.end();
        if (sourceWaits) waiting.push_back(index);
    }
    m_pending.swap(waiting);
}

void AnimationSystem::advanceAnimations(double a_stepMs) {
    for (LoadedAnimation& r : m_records) advanceAnimationClock(r, a_stepMs);
}

int AnimationSystem::frameIndexTexture(int a_index, int a_frame) {
    LoadedAnimation* r = record(a_index);
    if (!r || !r->frameIndexData || !rendererReady() || a_frame < 0) return 0;
    const auto frame = static_cast<size_t>(a_frame);
    // Keyed by the address of the maps, which copies of a path have in common. Records are never
    // removed, so the address stays in use.
    IndexTextures& made = m_indexTexturesByMaps[r->frameIndexData.get()];
    std::vector<std::int32_t>& shared = made.handles;
    std::vector<std::int32_t>& own = r->frameIndexTextures;
    // Hands a texture made for another record to this one before getFrameIndexTexture sees its
    // list.
    if (frame < shared.size() && shared[frame] > 0 && (frame >= own.size() || own[frame] <= 0)) {
        if (own.size() < r->frameIndexData->size()) own.resize(r->frameIndexData->size(), 0);
        if (frame < own.size()) own[frame] = shared[frame];
    }
    // Planned once for the whole set of maps and reused, so that frames requested at different
    // times follow one layout.
    if (!made.planned) {
        made.layout = planIndexMapLayout(*r->frameIndexData, r->frameWidths, r->frameHeights,
                                         m_renderer->maxIndexTextureLayers());
        made.planned = true;
    }
    const int handle = getFrameIndexTexture(m_renderer, *r->frameIndexData, r->frameWidths, r->frameHeights,
                                            own, a_frame, &made.layout);
    // Published for the other records that use the same maps; a failed request leaves the slot
    // open.
    if (handle > 0) {
        if (shared.size() <= frame) shared.resize(frame + 1, 0);
        if (shared[frame] <= 0) shared[frame] = handle;
    }
    return handle;
}

int AnimationSystem::paletteTexture(int a_index) {
    LoadedAnimation* r = record(a_index);
    if (!r || !m_textures || !rendererReady()) return 0;
    // The key is the colours alone, so records of different paths with equal palettes ask for the
    // same texture.
    return m_textures->getPaletteTexture(bytesOf(r->palette));
}
