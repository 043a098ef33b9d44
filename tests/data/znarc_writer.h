// A small archive writer for test fixtures. `pack` follows the release writer's rules exactly (names
// sorted by bytes, MD5 name digests, 64 KiB blocks, zlib level 9 only where smaller, the manifest as
// entry 0); an `Image` can also be assembled and bent by hand to build the broken archives.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace znarc_test {

// MD5 (RFC 1321), for the name digests.
inline std::string md5(const std::string& message) {
    static const std::uint32_t kSine[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::string padded = message;
    // The marker byte, the zeros and eight length bytes fill up the last 64-byte block. A 3-byte
    // name gives 3 + 1 + 52 + 8 = 64; a 56-byte name has no room left for the length and grows to
    // 128.
    padded.push_back(char(0x80));
    while (padded.size() % 64 != 56) padded.push_back('\0');
    std::uint64_t bits = std::uint64_t(message.size()) * 8;
    for (int i = 0; i < 8; ++i) padded.push_back(char(bits >> (8 * i)));

    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (std::size_t block = 0; block < padded.size(); block += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            // Words are put together byte by byte, low byte first, so the digest does not depend
            // on the host's byte order. Unsigned bytes avoid sign extension for values from 0x80
            // up.
            const auto* p = reinterpret_cast<const unsigned char*>(padded.data() + block + 4 * i);
            m[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                   std::uint32_t(p[3]) << 24;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        // Each quarter of the 64 steps has its own mixing function and its own order of message
        // words; step 17, for example, uses word (5 * 17 + 1) % 16 = 6.
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16)
                f = (b & c) | (~b & d), g = i;
            else if (i < 32)
                f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48)
                f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else
                f = c ^ (b | ~d), g = (7 * i) % 16;
            std::uint32_t t = d;
            d = c;
            c = b;
            std::uint32_t x = a + f + kSine[i] + m[g];
            // Rotates left. The amounts in kShift run from 4 to 23, so neither shift reaches 32,
            // which would be undefined for a 32-bit value.
            b = b + (x << kShift[i] | x >> (32 - kShift[i]));
            a = t;
        }
        // Adding to the running state, not replacing it, chains each block to the ones before.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    std::string digest;
    // Gives 16 raw bytes, not hex text, because the entry stores the digest in that form.
    for (std::uint32_t word : h)
        for (int i = 0; i < 4; ++i) digest.push_back(char(word >> (8 * i)));
    return digest;
}

inline std::string zlibCompress(const std::string& bytes, int level = 9) {
    // compressBound gives the worst-case size. compress2 then overwrites length with the size
    // really used, and the string is cut to it.
    uLongf length = compressBound(uLong(bytes.size()));
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                  uLong(bytes.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(length);
    return out;
}

struct Entry {
    std::string digest = std::string(16, '\0');
    // Index into the block-length table shared by all entries, not a position in the data.
    std::uint32_t firstBlock = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // into `data` until `serialize` makes it absolute
    bool absoluteOffset = false;
};

struct Block {
    std::uint16_t recorded;  // 0 stands for a full block
    std::string stored;
};

// Nothing here is checked for consistency: serialize writes what it finds, and the two overrides
// let the header disagree with the real tables.
struct Image {
    std::string magic = "ZNAR";
    std::uint16_t versionMajor = 1;
    std::uint16_t versionMinor = 4;
    std::string compression = "zlib";
    // 30 = 16 digest bytes + 4 for the first block + 5 for the size + 5 for the offset.
    std::uint32_t entrySize = 30;
    std::uint32_t blockSize = 65536;
    std::uint32_t flags = 0;
    std::optional<std::uint32_t> entryCountOverride;
    std::optional<std::uint32_t> tocLengthOverride;
    std::string entryPadding;  // fills entries beyond 30 bytes
    std::string tableTail;     // bytes after the block-length table, inside the TOC
    std::vector<Entry> entries;
    std::vector<std::uint16_t> blockLengths;
    std::string data;
};

// Appends an entry whose blocks are given as stored, in order.
inline Entry& addBlocks(Image& image, const std::string& name, std::uint64_t size,
                        const std::vector<Block>& blocks) {
    Entry e;
    if (!name.empty()) e.digest = md5(name);
    // Taken before the loop adds this entry's own blocks, so it points at the first of them.
    e.firstBlock = std::uint32_t(image.blockLengths.size());
    e.size = size;
    e.offset = image.data.size();
    for (const Block& b : blocks) {
        image.blockLengths.push_back(b.recorded);
        image.data += b.stored;
    }
    image.entries.push_back(e);
    // The reference points into a vector, so finish with it before adding another entry, which may
    // move the elements.
    return image.entries.back();
}

// Cuts bytes into blocks by the writer's rules: compressed only when that is smaller.
inline std::vector<Block> blocksFor(const std::string& bytes, std::uint32_t blockSize, bool store) {
    std::vector<Block> blocks;
    // Empty input yields no blocks, just an entry of size 0. With 65536-byte blocks, 70000 bytes
    // become chunks of 65536 and 4464.
    for (std::size_t pos = 0; pos < bytes.size(); pos += blockSize) {
        std::string chunk = bytes.substr(pos, blockSize);
        std::string packed = store ? std::string() : zlibCompress(chunk);
        // An empty packed string means "store as is". Otherwise the packed size is below the chunk
        // size, so with the default block size it fits 16 bits.
        if (!packed.empty() && packed.size() < chunk.size())
            blocks.push_back({std::uint16_t(packed.size()), packed});
        else
            blocks.push_back({std::uint16_t(chunk.size() == blockSize ? 0 : chunk.size()), chunk});
    }
    return blocks;
}

inline Entry& addEntry(Image& image, const std::string& name, const std::string& bytes, bool store = false) {
    return addBlocks(image, name, bytes.size(), blocksFor(bytes, image.blockSize, store));
}

// Writes the low `width` bytes, highest first, and drops anything above them: 258 at width 2
// becomes 01 02.
inline void putBE(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(char(value >> (8 * i)));
}

inline std::uint32_t tocLengthOf(const Image& image) {
    // The fixed header takes 32 bytes. Two entries of 30 bytes and three blocks, with no tail,
    // give 32 + 60 + 6 = 98.
    return image.tocLengthOverride.value_or(
        std::uint32_t(32 + std::uint64_t(image.entrySize) * image.entries.size() +
                      2 * image.blockLengths.size() + image.tableTail.size()));
}

inline std::string serialize(const Image& image) {
    // Worked out without the override, so a falsified TOC length changes the header field but not
    // the offsets, which still point at the real data.
    const std::uint32_t natural = std::uint32_t(32 + std::uint64_t(image.entrySize) * image.entries.size() +
                                                2 * image.blockLengths.size() + image.tableTail.size());
    std::string out = image.magic;
    putBE(out, image.versionMajor, 2);
    putBE(out, image.versionMinor, 2);
    out += image.compression;
    putBE(out, tocLengthOf(image), 4);
    putBE(out, image.entrySize, 4);
    putBE(out, image.entryCountOverride.value_or(std::uint32_t(image.entries.size())), 4);
    putBE(out, image.blockSize, 4);
    putBE(out, image.flags, 4);
    for (const Entry& e : image.entries) {
        out += e.digest;
        putBE(out, e.firstBlock, 4);
        putBE(out, e.size, 5);
        putBE(out, e.absoluteOffset ? e.offset : e.offset + natural, 5);
        for (std::uint32_t i = 30; i < image.entrySize; ++i)
            out.push_back(image.entryPadding.empty() ? '\0'
                                                     : image.entryPadding[i % image.entryPadding.size()]);
    }
    for (std::uint16_t b : image.blockLengths) putBE(out, b, 2);
    out += image.tableTail;
    out += image.data;
    return out;
}

struct File {
    std::string name;
    std::string bytes;
};

// The release writer: entry 0 the manifest, then the files sorted by name bytes.
inline Image packImage(std::vector<File> files, bool store = false) {
    // Sorting comes first because the manifest and the entries are both built from this order:
    // name number i, counted from 0, belongs to entry i + 1.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
    std::string manifest;
    for (std::size_t i = 0; i < files.size(); ++i) manifest += (i ? "\n" : "") + files[i].name;
    Image image;
    // The manifest is compressed where that helps even if `store` is set; the flag applies to the
    // files.
    addEntry(image, "", manifest, false);
    for (const File& f : files) addEntry(image, f.name, f.bytes, store);
    return image;
}

inline std::string pack(std::vector<File> files, bool store = false) {
    return serialize(packImage(std::move(files), store));
}

// Entries in the given order under a manifest text written as is (odd line ends, empty lines...).
inline std::string packWithManifest(const std::string& manifest, const std::vector<std::string>& contents) {
    Image image;
    addEntry(image, "", manifest);
    // Each entry gets the digest of "x" whatever the manifest calls it, so digests do not tell
    // these entries apart; their order does.
    for (const std::string& c : contents) addEntry(image, "x", c);
    return serialize(image);
}

}  // namespace znarc_test
