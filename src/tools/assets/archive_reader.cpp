/*
 * Opens a ZNARC archive and hands back the contents of its entries. readArchive checks the header,
 * loads the table of contents into the reader, then reads entry 0 through readArchiveEntry to give
 * the other entries their names. After it succeeds, readArchiveEntry can fetch entries by index,
 * using the open file, block size, entry list and block lengths kept in the reader.
 */
#include "tools/assets/archive_reader.h"

#include <algorithm>

#include "data/znarc_format.h"
#include "platform/fs.h"
#include "tools/assets/zlib_codec.h"

namespace {

// Reads what the file holds at the offset, at most `count` bytes: a block cut short by the end of
// the file yields only what is there.
std::size_t readSome(const ArchiveReader& reader, std::uint64_t offset, std::size_t count, Bytes& out) {
    // An offset past the end counts as nothing available, which keeps the unsigned subtraction
    // from wrapping to a huge number.
    std::uint64_t available = offset < reader.fileLength ? reader.fileLength - offset : 0;
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
    out.resize(length);
    // A failed read empties the buffer, so the caller sees it as zero bytes read.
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
    // A length that is zero or negative becomes 0 and ends as a short header below.
    reader.fileLength = length > 0 ? static_cast<std::uint64_t>(length) : 0;

    std::uint8_t headerBytes[znarc::kHeaderSize];
    if (reader.fileLength < znarc::kHeaderSize || !reader.file.readAt(0, headerBytes, sizeof headerBytes)) {
        error = path + ": short header";
        return false;
    }
    const znarc::Header header = znarc::decodeHeader(headerBytes);
    if (!znarc::hasMagic(header)) {
        error = path + ": not a ZNARC archive";
        return false;
    }
    if (header.compression != znarc::kCompression) {
        error = path + ": unsupported compression '" +
                std::string(header.compression.begin(), header.compression.end()) + "'";
        return false;
    }
    const std::uint32_t tocLength = header.tocLength;
    const std::uint32_t entryCount = header.entryCount;
    reader.blockSize = header.blockSize;
    // At least one entry is required because entry 0 is read below as the manifest. The length
    // test keeps the record loop inside the table.
    if (header.tocEntrySize != znarc::kRecordSize || entryCount == 0 ||
        tocLength < znarc::recordsEnd(znarc::kRecordSize, entryCount)) {
        error = path + ": unsupported TOC layout";
        return false;
    }
    // The declared length is held against the file before anything is allocated for it.
    if (tocLength > reader.fileLength) {
        error = path + ": short TOC";
        return false;
    }
    // The TOC length counts from the start of the file, so the header's bytes are taken off here.
    Bytes toc(tocLength - znarc::kHeaderSize);
    if (!reader.file.readAt(znarc::kHeaderSize, toc.data(), toc.size())) {
        error = path + ": short TOC";
        return false;
    }
    reader.entries.resize(entryCount);
    for (std::size_t i = 0; i < entryCount; ++i) {
        const znarc::Record record = znarc::decodeRecord(toc.data() + i * znarc::kRecordSize);
        ArchiveEntry& entry = reader.entries[i];
        entry.nameDigest = record.nameDigest;
        entry.firstBlock = record.firstBlock;
        entry.size = record.size;
        entry.offset = record.offset;
    }
    // An odd last byte is no block.
    const std::size_t recordBytes = std::size_t(entryCount) * znarc::kRecordSize;
    // What follows the records is the block table. With two 30-byte records and 67 bytes in the
    // buffer, 7 are left and give three lengths.
    znarc::decodeBlockLengths(toc.data() + recordBytes, (toc.size() - recordBytes) / znarc::kBlockLengthSize,
                              reader.blockLengths);

    Bytes manifest;
    // This needs the block size, entries and block lengths already in place, so it cannot move
    // further up.
    if (!readArchiveEntry(reader, 0, manifest, error)) return false;
    std::size_t start = 0;
    // Line k of the manifest names entry k. With "a\nb" and four entries, entries 1 and 2 become
    // "a" and "b"; start is then 4, past the size of 3, and entry 3 keeps an empty name. Surplus
    // lines are ignored.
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
    // An index past the last entry throws std::out_of_range instead of returning false.
    const ArchiveEntry& entry = reader.entries.at(index);
    std::string label = "entry " + std::to_string(index);
    std::uint64_t position = entry.offset;
    std::uint64_t block = entry.firstBlock;
    Bytes stored;
    Bytes inflated;
    // Each pass uses up one block-table entry, so a wrong size ends in an error and not in an
    // endless loop. An entry of size 0 reads no block.
    while (out.size() < entry.size) {
        if (block >= reader.blockLengths.size()) {
            error = label + " runs past the block table";
            return false;
        }
        std::uint16_t recorded = reader.blockLengths[block];
        std::size_t storedLength = znarc::storedLength(recorded, reader.blockSize);
        // The expanded size of this block: 150000 bytes in blocks of 65536 give 65536, 65536 and
        // 18928.
        std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - out.size(), reader.blockSize));
        std::size_t got = readSome(reader, position, storedLength, stored);
        position += storedLength;
        // Nothing marks a block as compressed except its length: stored shorter than its expanded
        // size means zlib, otherwise it is raw. The inflated size must match exactly, or later
        // bytes would land at the wrong place.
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
