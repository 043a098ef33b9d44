#include "data/archive.h"

#include <algorithm>
#include <new>

#include "data/inflate.h"
#include "data/vfs_path.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace {

constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint32_t kMinEntrySize = 30;
// Deflate cannot expand more than this, so no stored byte can stand for more output.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Head room past the entry's size for the last block's inflate buffer, which may overshoot.
constexpr std::uint64_t kInflateSlack = 4 * 65535 + 64 + 65536;
// Capacity reserved up front at most; a larger entry grows as its bytes really arrive, so a crafted
// size never buys more than this before any data has been read.
constexpr std::uint64_t kMaxReserve = std::uint64_t(64) << 20;
// From this size on a fresh entry buffer asks for large pages.
constexpr std::size_t kHugePageBuffer = std::size_t(8) << 20;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t be40(const std::uint8_t* p) {
    return std::uint64_t(p[0]) << 32 | std::uint64_t(p[1]) << 24 | std::uint64_t(p[2]) << 16 |
           std::uint64_t(p[3]) << 8 | p[4];
}

// Stored blocks pass through one buffer per thread, so steady reading does not allocate for them.
std::vector<std::uint8_t>& blockScratch() {
    thread_local std::vector<std::uint8_t> scratch;
    return scratch;
}

// Room for the entry: no more than its blocks can hold in full, nor than the bytes the file holds
// after its offset can inflate to, plus head room for the inflate buffer of a block, which may
// overshoot the entry's end.
std::uint64_t reserveFor(const ArchiveTocEntry& e, std::uint64_t blocks, std::uint32_t blockSize,
                         std::uint64_t fileLength, std::uint64_t firstRecorded) {
    std::uint64_t stored = fileLength > e.offset ? fileLength - e.offset : 0;
    std::uint64_t want = std::min({e.size, blocks * blockSize, stored * kMaxInflateRatio + 64, kMaxReserve});
    if (want == 0) return 0;
    return want + std::min(kInflateSlack, want + 4 * firstRecorded + 64);
}

}  // namespace

bool VfsArchive::open(std::vector<VfsArchive>& list, const std::string& path) {
    try {
        platform::File file;
        if (!file.openRead(path)) return false;
        std::uint8_t header[kHeaderSize];
        if (!file.readAt(0, header, kHeaderSize)) return false;
        if (header[0] != 'Z' || header[1] != 'N' || header[2] != 'A' || header[3] != 'R') return false;

        const std::uint32_t tocLength = be32(header + 12);
        const std::uint32_t entrySize = be32(header + 16);
        const std::uint32_t entryCount = be32(header + 20);
        const std::uint32_t blockSize = be32(header + 24);
        if (entrySize < kMinEntrySize || entryCount == 0 || blockSize == 0) return false;

        const std::int64_t length = file.length();
        if (length < 0) return false;
        const std::uint64_t fileLength = std::uint64_t(length);
        const std::uint64_t recordBytes = std::uint64_t(entrySize) * entryCount;
        if (kHeaderSize + recordBytes > tocLength || tocLength > fileLength) return false;

        VfsArchive archive;
        archive.archivePath_ = path;
        archive.fileLength_ = fileLength;
        archive.blockSize_ = blockSize;

        // Both tables were just bounded by the file's length, so these buffers are too.
        std::vector<std::uint8_t> records(recordBytes);
        if (!file.readAt(kHeaderSize, records.data(), records.size())) return false;
        archive.toc_.resize(entryCount);
        for (std::uint32_t i = 0; i < entryCount; ++i) {
            const std::uint8_t* r = records.data() + std::uint64_t(i) * entrySize;
            ArchiveTocEntry& e = archive.toc_[i];
            e.firstBlock = be32(r + 16);
            e.size = be40(r + 20);
            e.offset = be40(r + 25);
            if (e.offset > fileLength) return false;
        }

        const std::uint64_t tableBytes = tocLength - kHeaderSize - recordBytes;
        if (tableBytes % 2 != 0) return false;
        std::vector<std::uint8_t> table(tableBytes);
        if (tableBytes > 0 && !file.readAt(kHeaderSize + recordBytes, table.data(), table.size()))
            return false;
        archive.blockLengths_.resize(tableBytes / 2);
        for (std::size_t i = 0; i < archive.blockLengths_.size(); ++i)
            archive.blockLengths_[i] = std::uint16_t(table[2 * i] << 8 | table[2 * i + 1]);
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
                archive.names_.push_back(normalizeVfsPath(line));
                vfsLookupKeyInto(archive.names_.back(), key);
                archive.nameIndex_[key] = number;
            }
            pos = end + 1;
        }
        if (archive.names_.empty() || archive.names_.size() != std::uint64_t(entryCount) - 1) return false;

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
    if (index >= toc_.size()) return false;
    platform::File file;
    if (!file.openRead(archivePath_)) return false;
    // The length seen at open bounds every allocation; a file cut since then fails on a short read.
    const std::uint64_t fileLength = fileLength_;

    const ArchiveTocEntry& e = toc_[index];
    const std::uint64_t endBlock =
        index + 1 < toc_.size() ? toc_[index + 1].firstBlock : blockLengths_.size();
    std::uint64_t position = e.offset;
    std::uint64_t blocksRead = 0;
    bool lastInflated = false;
    try {
        const std::uint64_t firstRecorded =
            e.firstBlock < blockLengths_.size() ? blockLengths_[e.firstBlock] : 0;
        const std::uint64_t blocks = endBlock > e.firstBlock ? endBlock - e.firstBlock : 0;
        data.reserve(reserveFor(e, blocks, blockSize_, fileLength, firstRecorded));
        if (data.capacity() >= kHugePageBuffer) platform::adviseHugePages(data.data(), data.capacity());
        std::vector<std::uint8_t>& scratch = blockScratch();
        for (std::uint64_t b = e.firstBlock; data.size() < e.size && b < endBlock; ++b) {
            if (b >= blockLengths_.size()) {
                data.clear();
                return false;
            }
            const std::uint16_t recorded = blockLengths_[b];
            const std::uint64_t stored = recorded != 0 ? recorded : blockSize_;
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
                lastInflated = inflateBlock(scratch.data(), scratch.size(), data);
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

std::uint64_t VfsArchive::findKey(const std::string& key) const {
    auto it = nameIndex_.find(key);
    return it == nameIndex_.end() ? 0 : it->second;
}
