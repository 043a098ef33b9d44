#include "data/archive.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "data/inflate.h"
#include "data/vfs_path.h"
#include "data/znarc_format.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace {

// Deflate cannot expand more than this, so no stored byte can stand for more output.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Head room past the entry's size for the last block's inflate buffer, which may overshoot: the first
// buffer of the longest recorded block, and one full block more.
constexpr std::uint64_t kInflateSlack =
    inflateFirstBuffer(std::numeric_limits<std::uint16_t>::max()) + znarc::kBlockSize;
// Capacity reserved up front at most; a larger entry grows as its bytes really arrive, so a crafted
// size never buys more than this before any data has been read.
constexpr std::uint64_t kMaxReserve = std::uint64_t(64) << 20;
// From this size on a fresh entry buffer asks for large pages.
constexpr std::size_t kHugePageBuffer = std::size_t(8) << 20;

// Stored blocks pass through one buffer per thread, so steady reading does not allocate for them.
std::vector<std::uint8_t>& blockScratch() {
    thread_local std::vector<std::uint8_t> scratch;
    return scratch;
}

std::uint32_t keyHash(std::string_view key) {
    const std::size_t h = std::hash<std::string_view>{}(key);
    return std::uint32_t(h ^ (h >> 32));
}

// Room for the entry: no more than its blocks can hold in full, nor than the bytes the file holds
// after its offset can inflate to, plus head room for the inflate buffer of a block, which may
// overshoot the entry's end.
std::uint64_t reserveFor(const ArchiveTocEntry& e, std::uint64_t blocks, std::uint32_t blockSize,
                         std::uint64_t fileLength, std::uint64_t firstRecorded) {
    std::uint64_t stored = fileLength > e.offset ? fileLength - e.offset : 0;
    std::uint64_t want = std::min({e.size, blocks * blockSize, stored * kMaxInflateRatio + 64, kMaxReserve});
    if (want == 0) return 0;
    return want + std::min(kInflateSlack, want + inflateFirstBuffer(firstRecorded));
}

}  // namespace

bool VfsArchive::open(std::vector<VfsArchive>& list, const std::string& path) {
    try {
        platform::File file;
        if (!file.openRead(path)) return false;
        std::uint8_t headerBytes[znarc::kHeaderSize];
        if (!file.readAt(0, headerBytes, sizeof headerBytes)) return false;
        const znarc::Header header = znarc::decodeHeader(headerBytes);
        if (!znarc::hasMagic(header)) return false;
        const std::uint32_t tocLength = header.tocLength;
        const std::uint32_t entrySize = header.tocEntrySize;
        const std::uint32_t entryCount = header.entryCount;
        if (entrySize < znarc::kRecordSize || entryCount == 0 || header.blockSize == 0) return false;

        const std::int64_t length = file.length();
        if (length < 0) return false;
        const std::uint64_t fileLength = std::uint64_t(length);
        const std::uint64_t recordsEnd = znarc::recordsEnd(entrySize, entryCount);
        if (recordsEnd > tocLength || tocLength > fileLength) return false;

        VfsArchive archive;
        archive.m_archivePath = path;
        archive.m_fileLength = fileLength;
        archive.m_blockSize = header.blockSize;

        // Both tables were just bounded by the file's length, so these buffers are too.
        std::vector<std::uint8_t> records(recordsEnd - znarc::kHeaderSize);
        if (!file.readAt(znarc::kHeaderSize, records.data(), records.size())) return false;
        archive.m_toc.resize(entryCount);
        for (std::uint32_t i = 0; i < entryCount; ++i) {
            const znarc::Record r = znarc::decodeRecord(records.data() + std::uint64_t(i) * entrySize);
            if (r.offset > fileLength) return false;
            archive.m_toc[i] = {r.firstBlock, r.size, r.offset};
        }

        const std::uint64_t tableBytes = tocLength - recordsEnd;
        if (tableBytes % znarc::kBlockLengthSize != 0) return false;
        std::vector<std::uint8_t> table(tableBytes);
        if (tableBytes > 0 && !file.readAt(recordsEnd, table.data(), table.size())) return false;
        znarc::decodeBlockLengths(table.data(), tableBytes / znarc::kBlockLengthSize, archive.m_blockLengths);
        file.close();

        std::vector<std::uint8_t> manifest;
        if (!archive.readEntryInto(0, manifest)) return false;

        std::uint64_t number = 0;
        std::string key;

        std::size_t pos = 0;
        while (pos < manifest.size()) {
            std::size_t end = pos;
            while (end < manifest.size() && manifest[end] != '\n') ++end;
            std::size_t stop = end;
            if (stop > pos && manifest[stop - 1] == '\r') --stop;
            if (stop > pos) {
                ++number;
                if (number >= entryCount) return false;
                std::string_view line(reinterpret_cast<const char*>(manifest.data()) + pos, stop - pos);
                archive.m_names.push_back(normalizeVfsPath(line));
                vfsLookupKeyInto(archive.m_names.back(), key);
                if (!archive.indexKey(key, std::uint32_t(number))) return false;
            }
            pos = end + 1;
        }
        if (archive.m_names.empty() || archive.m_names.size() != std::uint64_t(entryCount) - 1) return false;

        list.push_back(std::move(archive));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

VfsReadResult VfsArchive::readEntry(std::uint64_t index) const {
    VfsReadResult result;
    result.ok = readEntryInto(index, result.bytes);
    return result;
}

bool VfsArchive::readEntryInto(std::uint64_t index, std::vector<std::uint8_t>& data) const {
    data.clear();
    if (index >= m_toc.size()) return false;
    return m_source.withFile(m_archivePath,
                             [&](const platform::File& file) { return readBlocks(file, index, data); });
}

bool VfsArchive::readBlocks(const platform::File& file, std::uint64_t index,
                            std::vector<std::uint8_t>& data) const {
    // The length seen at open bounds every allocation; a file cut since then fails on a short read.
    const std::uint64_t fileLength = m_fileLength;

    const ArchiveTocEntry& e = m_toc[index];
    const std::uint64_t endBlock =
        index + 1 < m_toc.size() ? m_toc[index + 1].firstBlock : m_blockLengths.size();
    std::uint64_t position = e.offset;
    std::uint64_t blocksRead = 0;
    bool lastInflated = false;
    try {
        const std::uint64_t firstRecorded =
            e.firstBlock < m_blockLengths.size() ? m_blockLengths[e.firstBlock] : 0;
        const std::uint64_t blocks = endBlock > e.firstBlock ? endBlock - e.firstBlock : 0;
        data.reserve(reserveFor(e, blocks, m_blockSize, fileLength, firstRecorded));
        if (data.capacity() >= kHugePageBuffer) platform::adviseHugePages(data.data(), data.capacity());
        std::vector<std::uint8_t>& scratch = blockScratch();
        for (std::uint64_t b = e.firstBlock; data.size() < e.size && b < endBlock; ++b) {
            if (b >= m_blockLengths.size()) {
                data.clear();
                return false;
            }
            const std::uint16_t recorded = m_blockLengths[b];
            const std::uint64_t stored = znarc::storedLength(recorded, m_blockSize);
            // A block the file cannot hold is a short read: refuse it before allocating for it.
            if (position > fileLength || stored > fileLength - position) {
                data.clear();
                return false;
            }
            if (recorded == 0) {
                const std::size_t at = data.size();
                data.resize(at + stored);
                if (!file.readAt(position, data.data() + at, stored)) {
                    data.clear();
                    return false;
                }
                lastInflated = false;
            } else {
                scratch.resize(stored);
                if (!file.readAt(position, scratch.data(), stored)) {
                    data.clear();
                    return false;
                }
                const std::uint64_t expected = std::min<std::uint64_t>(e.size - data.size(), m_blockSize);
                lastInflated =
                    inflateBlockExpecting(scratch.data(), scratch.size(), data,
                                          inflatedSizeBound(scratch.size()), std::size_t(expected));
                if (!lastInflated) data.insert(data.end(), scratch.begin(), scratch.end());
            }
            position += stored;
            ++blocksRead;
        }
    } catch (const std::bad_alloc&) {
        data.clear();
        data.shrink_to_fit();
        return false;
    }
    if (blocksRead == 1 && lastInflated) return true;
    if (data.size() < e.size) {
        data.clear();
        return false;
    }
    data.resize(e.size);
    return true;
}

bool VfsArchive::indexKey(std::string_view key, std::uint32_t number) {
    // Key places are 32-bit: a manifest whose keys pass 4 GiB is not an archive this reads.
    if (m_keyText.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto keyBegin = std::uint32_t(m_keyText.size());
    m_keyText.append(key);
    ++m_keyCount;
    // At most half the slots are taken, so every probe meets a free slot soon.
    if (2 * m_keyCount > m_slots.size()) {
        std::vector<KeySlot> old(std::max<std::size_t>(16, 2 * m_slots.size()));
        old.swap(m_slots);
        const std::size_t grownMask = m_slots.size() - 1;
        for (const KeySlot& slot : old) {
            if (slot.number == 0) continue;
            std::size_t at = slot.hash & grownMask;
            while (m_slots[at].number != 0) at = (at + 1) & grownMask;
            m_slots[at] = slot;
        }
    }
    const std::uint32_t hash = keyHash(key);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        KeySlot& slot = m_slots[at];
        if (slot.number == 0 ||
            (slot.hash == hash && std::string_view(m_keyText).substr(slot.keyBegin, slot.keyLength) == key)) {
            slot = {hash, number, keyBegin, std::uint32_t(key.size())};
            return true;
        }
    }
}

std::uint64_t VfsArchive::findKey(const std::string& key) const {
    if (m_slots.empty()) return 0;
    const std::uint32_t hash = keyHash(key);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const KeySlot& slot = m_slots[at];
        if (slot.number == 0) return 0;
        if (slot.hash != hash || slot.keyLength != key.size()) continue;
        // The entry's record is read next when the key matches: fetch it while the key compares.
        if (slot.number < m_toc.size()) __builtin_prefetch(&m_toc[slot.number]);
        if (std::memcmp(m_keyText.data() + slot.keyBegin, key.data(), key.size()) == 0) return slot.number;
    }
}
