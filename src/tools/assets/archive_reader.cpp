#include "tools/assets/archive_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/fs.h"
#include "tools/assets/zlib_codec.h"

namespace {

constexpr std::size_t headerSize = 32;
constexpr std::size_t tocEntrySize = 30;

std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t readU40(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 0; i < 5; ++i) value = value << 8 | p[i];
    return value;
}

// Reads what the file holds at the offset, at most `count` bytes: a block cut short by the end of
// the file yields only what is there.
std::size_t readSome(const ArchiveReader& reader, std::uint64_t offset, std::size_t count, Bytes& out) {
    std::uint64_t available = offset < reader.fileLength ? reader.fileLength - offset : 0;
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
    out.resize(length);
    if (length && !reader.file.readAt(offset, out.data(), length)) out.clear();
    return out.size();
}

}  // namespace

bool readArchive(ArchiveReader& reader, const std::string& path, std::string& error) {
    reader = ArchiveReader{};
    if (!reader.file.openRead(path)) {
        error = "cannot open " + path;
        return false;
    }
    // A folder or a device opens too, and would then read as a short or foreign file.
    if (platform::pathStatus(path).kind != platform::PathKind::regular) {
        std::string reason = platform::notReadableReason(path);
        error = "cannot open " + path + ": " + (reason.empty() ? "is not a regular file" : reason);
        reader.file.close();
        return false;
    }
    std::int64_t length = reader.file.length();
    reader.fileLength = length > 0 ? static_cast<std::uint64_t>(length) : 0;

    std::uint8_t header[headerSize];
    if (reader.fileLength < headerSize || !reader.file.readAt(0, header, headerSize)) {
        error = path + ": short header";
        return false;
    }
    if (std::memcmp(header, "ZNAR", 4) != 0) {
        error = path + ": not a ZNARC archive";
        return false;
    }
    if (std::memcmp(header + 8, "zlib", 4) != 0) {
        error =
            path + ": unsupported compression '" + std::string(reinterpret_cast<char*>(header + 8), 4) + "'";
        return false;
    }
    std::uint32_t tocLength = readU32(header + 12);
    std::uint32_t entrySize = readU32(header + 16);
    std::uint32_t entryCount = readU32(header + 20);
    reader.blockSize = readU32(header + 24);
    if (entrySize != tocEntrySize || entryCount == 0 ||
        std::uint64_t(tocLength) < std::uint64_t(tocEntrySize) * entryCount + headerSize) {
        error = path + ": unsupported TOC layout";
        return false;
    }
    // The declared length is held against the file before anything is allocated for it.
    if (tocLength > reader.fileLength) {
        error = path + ": short TOC";
        return false;
    }
    Bytes toc(tocLength - headerSize);
    if (!reader.file.readAt(headerSize, toc.data(), toc.size())) {
        error = path + ": short TOC";
        return false;
    }
    reader.entries.resize(entryCount);
    for (std::size_t i = 0; i < entryCount; ++i) {
        const std::uint8_t* record = toc.data() + i * tocEntrySize;
        ArchiveEntry& entry = reader.entries[i];
        std::memcpy(entry.nameDigest.data(), record, 16);
        entry.firstBlock = readU32(record + 16);
        entry.size = readU40(record + 20);
        entry.offset = readU40(record + 25);
    }
    std::size_t blockBytes = toc.size() - std::size_t(entryCount) * tocEntrySize;
    const std::uint8_t* blocks = toc.data() + std::size_t(entryCount) * tocEntrySize;
    reader.blockLengths.resize(blockBytes / 2);
    for (std::size_t i = 0; i < reader.blockLengths.size(); ++i) {
        reader.blockLengths[i] = static_cast<std::uint16_t>(blocks[i * 2] << 8 | blocks[i * 2 + 1]);
    }

    Bytes manifest;
    if (!readArchiveEntry(reader, 0, manifest, error)) return false;
    std::size_t start = 0;
    for (std::size_t k = 1; k < reader.entries.size() && start <= manifest.size(); ++k) {
        auto begin = manifest.begin() + static_cast<std::ptrdiff_t>(start);
        auto end = std::find(begin, manifest.end(), std::uint8_t('\n'));
        reader.entries[k].name.assign(begin, end);
        start = static_cast<std::size_t>(end - manifest.begin()) + 1;
    }
    return true;
}

bool readArchiveEntry(const ArchiveReader& reader, std::size_t index, Bytes& out, std::string& error) {
    out.clear();
    const ArchiveEntry& entry = reader.entries.at(index);
    std::string label = "entry " + std::to_string(index);
    std::uint64_t position = entry.offset;
    std::uint64_t block = entry.firstBlock;
    Bytes stored;
    Bytes inflated;
    while (out.size() < entry.size) {
        if (block >= reader.blockLengths.size()) {
            error = label + " runs past the block table";
            return false;
        }
        std::uint16_t recorded = reader.blockLengths[block];
        std::size_t storedLength = recorded ? recorded : reader.blockSize;
        std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - out.size(), reader.blockSize));
        std::size_t got = readSome(reader, position, storedLength, stored);
        position += storedLength;
        if (storedLength < wanted) {
            if (!zlibInflate(stored, inflated, wanted) || inflated.size() != wanted) {
                error = label + ": bad zlib block";
                return false;
            }
            out.insert(out.end(), inflated.begin(), inflated.end());
        } else {
            if (got < wanted) {
                error = label + ": truncated";
                return false;
            }
            out.insert(out.end(), stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(wanted));
        }
        ++block;
    }
    return true;
}
