#include "tools/assets/archive_writer.h"

#include <algorithm>

#include "tools/assets/zlib_codec.h"

namespace {

constexpr std::size_t blockSize = 65536;
constexpr std::size_t entrySize = 30;
constexpr std::size_t offsetField = 25;

void appendU40BE(Bytes& out, std::uint64_t value) {
    for (int shift = 32; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

void writeTocEntry(ArchiveBuilder& builder, const Bytes& bytes, const Md5& nameDigest, bool compress) {
    Bytes& toc = builder.entryBytes;
    toc.insert(toc.end(), nameDigest.begin(), nameDigest.end());
    appendU32BE(toc, static_cast<std::uint32_t>(builder.blockLengths.size()));
    appendU40BE(toc, bytes.size());
    appendU40BE(toc, builder.data.size());
    for (std::size_t start = 0; start < bytes.size(); start += blockSize) {
        std::size_t length = std::min(blockSize, bytes.size() - start);
        const std::uint8_t* piece = bytes.data() + start;
        if (compress) {
            Bytes packed = zlibCompress(piece, length, 9);
            if (!packed.empty() && packed.size() < length) {
                builder.blockLengths.push_back(static_cast<std::uint16_t>(packed.size()));
                builder.data.insert(builder.data.end(), packed.begin(), packed.end());
                continue;
            }
        }
        // A full raw block records 0: 65536 does not fit in 16 bits.
        builder.blockLengths.push_back(static_cast<std::uint16_t>(length));
        builder.data.insert(builder.data.end(), piece, piece + length);
    }
}

std::optional<Bytes> assembleArchive(ArchiveBuilder& builder) {
    std::size_t entryCount = builder.entryBytes.size() / entrySize;
    std::uint64_t tocLength = builder.entryBytes.size() + 2 * std::uint64_t(builder.blockLengths.size()) + 32;
    if (tocLength >= 4294967295u) return std::nullopt;

    for (std::size_t i = 0; i < entryCount; ++i) {
        std::uint8_t* field = builder.entryBytes.data() + i * entrySize + offsetField;
        std::uint64_t offset = 0;
        for (int k = 0; k < 5; ++k) offset = offset << 8 | field[k];
        offset += tocLength;
        for (int k = 4; k >= 0; --k, offset >>= 8) field[k] = static_cast<std::uint8_t>(offset);
    }

    Bytes archive;
    archive.reserve(tocLength + builder.data.size());
    archive.insert(archive.end(), {'Z', 'N', 'A', 'R'});
    appendU16BE(archive, 1);
    appendU16BE(archive, 4);
    archive.insert(archive.end(), {'z', 'l', 'i', 'b'});
    appendU32BE(archive, static_cast<std::uint32_t>(tocLength));
    appendU32BE(archive, entrySize);
    appendU32BE(archive, static_cast<std::uint32_t>(entryCount));
    appendU32BE(archive, blockSize);
    appendU32BE(archive, 0);
    archive.insert(archive.end(), builder.entryBytes.begin(), builder.entryBytes.end());
    for (std::uint16_t length : builder.blockLengths) appendU16BE(archive, length);
    archive.insert(archive.end(), builder.data.begin(), builder.data.end());
    return archive;
}
