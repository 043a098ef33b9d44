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

#include "data/znarc_format.h"

namespace znarc_test {

// The name digest as the writer stores it.
inline std::string md5(const std::string& message) {
    const znarc::Digest digest = znarc::nameDigest(message);
    return std::string(digest.begin(), digest.end());
}

inline std::string zlibCompress(const std::string& bytes, int level = znarc::kCompressionLevel) {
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
    std::uint32_t firstBlock = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // into `data` until `serialize` makes it absolute
    bool absoluteOffset = false;
};

struct Block {
    std::uint16_t recorded;  // 0 stands for a full block
    std::string stored;
};

struct Image {
    std::string magic = std::string(znarc::kMagic.begin(), znarc::kMagic.end());
    std::uint16_t versionMajor = znarc::kVersionMajor;
    std::uint16_t versionMinor = znarc::kVersionMinor;
    std::string compression = std::string(znarc::kCompression.begin(), znarc::kCompression.end());
    std::uint32_t entrySize = znarc::kRecordSize;
    std::uint32_t blockSize = znarc::kBlockSize;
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
    e.firstBlock = std::uint32_t(image.blockLengths.size());
    e.size = size;
    e.offset = image.data.size();
    for (const Block& b : blocks) {
        image.blockLengths.push_back(b.recorded);
        image.data += b.stored;
    }
    image.entries.push_back(e);
    return image.entries.back();
}

// Cuts bytes into blocks by the writer's rules: compressed only when that is smaller.
inline std::vector<Block> blocksFor(const std::string& bytes, std::uint32_t blockSize, bool store) {
    std::vector<Block> blocks;
    for (std::size_t pos = 0; pos < bytes.size(); pos += blockSize) {
        std::string chunk = bytes.substr(pos, blockSize);
        std::string packed = store ? std::string() : zlibCompress(chunk);
        if (znarc::keepsCompressed(packed.size(), chunk.size()))
            blocks.push_back({std::uint16_t(packed.size()), packed});
        else
            blocks.push_back({znarc::recordedLength(chunk.size(), blockSize), chunk});
    }
    return blocks;
}

inline Entry& addEntry(Image& image, const std::string& name, const std::string& bytes, bool store = false) {
    return addBlocks(image, name, bytes.size(), blocksFor(bytes, image.blockSize, store));
}

inline std::uint64_t naturalTocLength(const Image& image) {
    return znarc::recordsEnd(image.entrySize, std::uint32_t(image.entries.size())) +
           znarc::kBlockLengthSize * image.blockLengths.size() + image.tableTail.size();
}

inline std::uint32_t tocLengthOf(const Image& image) {
    return image.tocLengthOverride.value_or(std::uint32_t(naturalTocLength(image)));
}

inline std::string serialize(const Image& image) {
    const std::uint32_t natural = std::uint32_t(naturalTocLength(image));
    auto append = [](std::string& out, const std::uint8_t* bytes, std::size_t count) {
        out.append(reinterpret_cast<const char*>(bytes), count);
    };
    znarc::Header header;
    std::copy_n(image.magic.begin(), header.magic.size(), header.magic.begin());
    header.versionMajor = image.versionMajor;
    header.versionMinor = image.versionMinor;
    std::copy_n(image.compression.begin(), header.compression.size(), header.compression.begin());
    header.tocLength = tocLengthOf(image);
    header.tocEntrySize = image.entrySize;
    header.entryCount = image.entryCountOverride.value_or(std::uint32_t(image.entries.size()));
    header.blockSize = image.blockSize;
    header.flags = image.flags;
    std::uint8_t headerBytes[znarc::kHeaderSize];
    znarc::encodeHeader(header, headerBytes);
    std::string out;
    append(out, headerBytes, sizeof headerBytes);
    for (const Entry& e : image.entries) {
        znarc::Record record;
        std::copy_n(e.digest.begin(), record.nameDigest.size(), record.nameDigest.begin());
        record.firstBlock = e.firstBlock;
        record.size = e.size;
        record.offset = e.absoluteOffset ? e.offset : e.offset + natural;
        std::uint8_t recordBytes[znarc::kRecordSize];
        znarc::encodeRecord(record, recordBytes);
        append(out, recordBytes, sizeof recordBytes);
        for (std::uint32_t i = znarc::kRecordSize; i < image.entrySize; ++i)
            out.push_back(image.entryPadding.empty() ? '\0'
                                                     : image.entryPadding[i % image.entryPadding.size()]);
    }
    for (std::uint16_t b : image.blockLengths) {
        std::uint8_t lengthBytes[znarc::kBlockLengthSize];
        znarc::encodeBlockLength(b, lengthBytes);
        append(out, lengthBytes, sizeof lengthBytes);
    }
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
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
    std::string manifest;
    for (std::size_t i = 0; i < files.size(); ++i) manifest += (i ? "\n" : "") + files[i].name;
    Image image;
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
    for (const std::string& c : contents) addEntry(image, "x", c);
    return serialize(image);
}

}  // namespace znarc_test
