/*
 * Converts headers, records and block lengths between structs and big-endian bytes, one field at a
 * time, so struct padding and host byte order do not reach the archive. Each encoder uses the same
 * offsets as its decoder, so a layout change has to touch both. The pointers carry no length: the
 * caller must supply buffers of the full size.
 */
#include "data/znarc_format.h"

#include <algorithm>

namespace znarc {

namespace {

// The first byte is the most significant: 01 00 at width 2 gives 1 << 8 | 0 = 256.
std::uint64_t getBE(const std::uint8_t* p, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | p[i];
    return value;
}

// Filled from the last byte backwards. Bits above the width are dropped: 0x12345 at width 2 is
// written as 23 45.
void putBE(std::uint8_t* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8) out[i] = std::uint8_t(value);
}

}  // namespace

// `flags` is not set here and keeps its default of 0.
Header writtenHeader(std::uint32_t tocLength, std::uint32_t entryCount) {
    Header header;
    header.magic = kMagic;
    header.versionMajor = kVersionMajor;
    header.versionMinor = kVersionMinor;
    header.compression = kCompression;
    header.tocLength = tocLength;
    header.tocEntrySize = kRecordSize;
    header.entryCount = entryCount;
    header.blockSize = kBlockSize;
    return header;
}

Header decodeHeader(const std::uint8_t* bytes) {
    Header header;
    std::copy(bytes, bytes + 4, header.magic.begin());
    header.versionMajor = std::uint16_t(getBE(bytes + 4, 2));
    header.versionMinor = std::uint16_t(getBE(bytes + 6, 2));
    std::copy(bytes + 8, bytes + 12, header.compression.begin());
    header.tocLength = std::uint32_t(getBE(bytes + 12, 4));
    header.tocEntrySize = std::uint32_t(getBE(bytes + 16, 4));
    header.entryCount = std::uint32_t(getBE(bytes + 20, 4));
    header.blockSize = std::uint32_t(getBE(bytes + 24, 4));
    header.flags = std::uint32_t(getBE(bytes + 28, 4));
    return header;
}

void encodeHeader(const Header& header, std::uint8_t* out) {
    std::copy(header.magic.begin(), header.magic.end(), out);
    putBE(out + 4, header.versionMajor, 2);
    putBE(out + 6, header.versionMinor, 2);
    std::copy(header.compression.begin(), header.compression.end(), out + 8);
    putBE(out + 12, header.tocLength, 4);
    putBE(out + 16, header.tocEntrySize, 4);
    putBE(out + 20, header.entryCount, 4);
    putBE(out + 24, header.blockSize, 4);
    putBE(out + 28, header.flags, 4);
}

Record decodeRecord(const std::uint8_t* bytes) {
    Record record;
    std::copy(bytes, bytes + record.nameDigest.size(), record.nameDigest.begin());
    record.firstBlock = std::uint32_t(getBE(bytes + 16, 4));
    // Five bytes from 20 end at 24, so the offset starts at 25 and the record ends at 30, which is
    // kRecordSize.
    record.size = getBE(bytes + 20, 5);
    record.offset = getBE(bytes + kRecordOffsetField, 5);
    return record;
}

void encodeRecord(const Record& record, std::uint8_t* out) {
    std::copy(record.nameDigest.begin(), record.nameDigest.end(), out);
    putBE(out + 16, record.firstBlock, 4);
    putBE(out + 20, record.size, 5);
    putBE(out + kRecordOffsetField, record.offset, 5);
}

void decodeBlockLengths(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint16_t>& out) {
    // Earlier contents of `out` are replaced. A recorded 0 is kept as 0; storedLength turns it
    // into the block size.
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = std::uint16_t(getBE(bytes + kBlockLengthSize * i, 2));
}

void encodeBlockLength(std::uint16_t recorded, std::uint8_t* out) {
    putBE(out, recorded, 2);
}

}  // namespace znarc
