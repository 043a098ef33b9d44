/*
 * Builds an archive in two stages that share one ArchiveBuilder. writeTocEntry runs once per
 * entry, manifest first, and appends a record, block lengths and block data. assembleArchive then
 * joins the three buffers behind a header; it rewrites the record offsets in the builder, so it is
 * run once, after the last entry.
 */
#include "tools/assets/archive_writer.h"

#include <algorithm>

#include "data/znarc_format.h"
#include "tools/assets/zlib_codec.h"

void writeTocEntry(ArchiveBuilder& builder, const Bytes& bytes, const Md5& nameDigest, bool compress) {
    znarc::Record record;
    record.nameDigest = nameDigest;
    // Both positions are the buffer sizes before this entry adds its blocks. The offset counts
    // from the start of the data until assembleArchive shifts it.
    record.firstBlock = static_cast<std::uint32_t>(builder.blockLengths.size());
    record.size = bytes.size();
    record.offset = builder.data.size();
    Bytes& toc = builder.entryBytes;
    toc.resize(toc.size() + znarc::kRecordSize);
    znarc::encodeRecord(record, toc.data() + toc.size() - znarc::kRecordSize);
    // 100000 bytes make blocks of 65536 and 34464; empty content makes a record without blocks.
    for (std::size_t start = 0; start < bytes.size(); start += znarc::kBlockSize) {
        std::size_t length = std::min<std::size_t>(znarc::kBlockSize, bytes.size() - start);
        const std::uint8_t* piece = bytes.data() + start;
        if (compress) {
            Bytes packed = zlibCompress(piece, length, znarc::kCompressionLevel);
            // The reader knows a compressed block only by its being shorter than the expanded one,
            // so a block that gains nothing has to go in raw.
            if (znarc::keepsCompressed(packed.size(), length)) {
                builder.blockLengths.push_back(static_cast<std::uint16_t>(packed.size()));
                builder.data.insert(builder.data.end(), packed.begin(), packed.end());
                continue;
            }
        }
        builder.blockLengths.push_back(znarc::recordedLength(length, znarc::kBlockSize));
        builder.data.insert(builder.data.end(), piece, piece + length);
    }
}

std::optional<Bytes> assembleArchive(ArchiveBuilder& builder) {
    std::size_t entryCount = builder.entryBytes.size() / znarc::kRecordSize;
    std::uint64_t tocLength = znarc::kHeaderSize + builder.entryBytes.size() +
                              znarc::kBlockLengthSize * std::uint64_t(builder.blockLengths.size());
    // Giving up here leaves the builder as it was, since no offset has been moved yet.
    if (tocLength >= znarc::kTocLengthLimit) return std::nullopt;

    for (std::size_t i = 0; i < entryCount; ++i) {
        std::uint8_t* at = builder.entryBytes.data() + i * znarc::kRecordSize;
        znarc::Record record = znarc::decodeRecord(at);
        // The data starts right after the table, so offset 500 behind a 1000-byte table becomes
        // 1500 in the file.
        record.offset += tocLength;
        znarc::encodeRecord(record, at);
    }

    Bytes archive;
    archive.reserve(tocLength + builder.data.size());
    archive.resize(tocLength);
    znarc::encodeHeader(
        znarc::writtenHeader(static_cast<std::uint32_t>(tocLength), static_cast<std::uint32_t>(entryCount)),
        archive.data());
    std::copy(builder.entryBytes.begin(), builder.entryBytes.end(), archive.begin() + znarc::kHeaderSize);
    std::uint8_t* table = archive.data() + znarc::kHeaderSize + builder.entryBytes.size();
    for (std::uint16_t length : builder.blockLengths) {
        znarc::encodeBlockLength(length, table);
        table += znarc::kBlockLengthSize;
    }
    archive.insert(archive.end(), builder.data.begin(), builder.data.end());
    return archive;
}
