// The ZNARC archive layout, described once for every reader and writer: a 32-byte header, one
// table-of-contents record per entry, a table of 16-bit block lengths, then the blocks. Numbers are
// big-endian. Decoding checks nothing: each reader applies its own rules to what it decodes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/md5.h"

namespace znarc {

inline constexpr std::size_t kHeaderSize = 32;
// A record as written; a reader may meet larger ones, whose bytes past these are padding.
inline constexpr std::size_t kRecordSize = 30;
// Where a record keeps its offset, which the writer makes absolute once the TOC length is known.
inline constexpr std::size_t kRecordOffsetField = 25;
inline constexpr std::size_t kBlockLengthSize = 2;

// What this system writes into a header.
inline constexpr std::array<char, 4> kMagic = {'Z', 'N', 'A', 'R'};
inline constexpr std::array<char, 4> kCompression = {'z', 'l', 'i', 'b'};
inline constexpr std::uint16_t kVersionMajor = 1;
inline constexpr std::uint16_t kVersionMinor = 4;
inline constexpr std::uint32_t kBlockSize = 65536;
// The writer refuses a TOC length from here on.
inline constexpr std::uint64_t kTocLengthLimit = 0xFFFFFFFFu;
// Blocks are compressed at zlib's best level.
inline constexpr int kCompressionLevel = 9;

using Digest = Md5;

struct Header {
    std::array<char, 4> magic{};
    std::uint16_t versionMajor = 0;
    std::uint16_t versionMinor = 0;
    std::array<char, 4> compression{};
    std::uint32_t tocLength = 0;  // header, records and block-length table together
    std::uint32_t tocEntrySize = 0;
    std::uint32_t entryCount = 0;  // the manifest included
    std::uint32_t blockSize = 0;
    std::uint32_t flags = 0;
};

struct Record {
    Digest nameDigest{};           // zero for the manifest
    std::uint32_t firstBlock = 0;  // index into the block-length table
    std::uint64_t size = 0;        // uncompressed length, 40 bits
    std::uint64_t offset = 0;      // file offset of the first stored block, 40 bits
};

// The header this system writes for an archive of `entryCount` entries.
Header writtenHeader(std::uint32_t tocLength, std::uint32_t entryCount);

Header decodeHeader(const std::uint8_t* bytes);  // kHeaderSize bytes
void encodeHeader(const Header& header, std::uint8_t* out);
inline bool hasMagic(const Header& header) {
    return header.magic == kMagic;
}

Record decodeRecord(const std::uint8_t* bytes);  // the first kRecordSize bytes of a record
void encodeRecord(const Record& record, std::uint8_t* out);

// Where the block-length table starts: right after `entryCount` records of `entrySize` bytes.
inline std::uint64_t recordsEnd(std::uint32_t entrySize, std::uint32_t entryCount) {
    return kHeaderSize + std::uint64_t(entrySize) * entryCount;
}

// `count` block lengths from 2 × `count` bytes.
void decodeBlockLengths(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint16_t>& out);
void encodeBlockLength(std::uint16_t recorded, std::uint8_t* out);

// A recorded length of 0 stands for a full block: the block size need not fit in 16 bits.
inline std::uint64_t storedLength(std::uint16_t recorded, std::uint32_t blockSize) {
    return recorded != 0 ? recorded : blockSize;
}
inline std::uint16_t recordedLength(std::size_t stored, std::uint32_t blockSize) {
    return stored == blockSize ? 0 : std::uint16_t(stored);
}
// A block is kept compressed only when that is smaller; an empty result is a failed compression.
inline bool keepsCompressed(std::size_t compressed, std::size_t raw) {
    return compressed != 0 && compressed < raw;
}

// The digest of an entry name, over its bytes exactly as the manifest holds them.
inline Digest nameDigest(std::string_view name) {
    return md5Digest(name);
}

}  // namespace znarc
