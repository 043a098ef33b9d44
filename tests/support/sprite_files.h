// Sprite containers, BCI images and small PNG files built byte by byte for tests, independent of the
// codecs under test: a container from named blobs, a BCI blob from its fields, a PNG from its rows.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace spritefiles {

using Bytes = std::vector<std::uint8_t>;

inline void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline Bytes bci(std::uint16_t w, std::uint16_t h, std::uint32_t count, std::uint32_t flags,
                 const Bytes& payload) {
    Bytes out = {'B', 'C', 'I', ' '};
    putU16(out, w);
    putU16(out, h);
    putU32(out, count);
    putU32(out, flags);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct Entry {
    std::string name;
    Bytes blob;
    std::uint32_t reserved = 0;
    // Stands in for the laid-out offset when set, for entries that point elsewhere.
    std::int64_t offset = -1;
    std::uint32_t size = 0xffffffff;  // the blob's own size unless set
};

// Header word 0x00800001, zero tail, blobs laid out in order, then the trailer.
inline Bytes container(const std::vector<Entry>& entries, const Bytes& trailer = {},
                       std::uint32_t word4 = 0x00800001) {
    Bytes out = {0xA7, 0xF5, 0xBF, 0x00};
    putU32(out, word4);
    putU32(out, static_cast<std::uint32_t>(entries.size()));
    out.resize(64, 0);
    std::uint32_t offset = 0;
    Bytes data;
    for (const Entry& e : entries) {
        putU32(out, e.offset >= 0 ? static_cast<std::uint32_t>(e.offset) : offset);
        putU32(out, e.size != 0xffffffff ? e.size : static_cast<std::uint32_t>(e.blob.size()));
        putU32(out, e.reserved);
        std::size_t at = out.size();
        out.resize(at + 116, 0);
        for (std::size_t i = 0; i < e.name.size() && i < 116; ++i)
            out[at + i] = static_cast<std::uint8_t>(e.name[i]);
        offset += static_cast<std::uint32_t>(e.blob.size());
        data.insert(data.end(), e.blob.begin(), e.blob.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

inline void chunk(Bytes& out, const char* type, const Bytes& data) {
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    std::uint32_t length = static_cast<std::uint32_t>(data.size());
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
}

// A PNG of `colourType` (3 palette, 6 RGBA) whose rows are given already packed at `bitDepth`, each
// without its filter byte. A palette image gets `paletteSize` grey entries.
inline Bytes png(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                 const std::vector<Bytes>& rows, int paletteSize = 0) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) header.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    header.insert(header.end(),
                  {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
    chunk(out, "IHDR", header);
    if (colourType == 3) {
        Bytes plte;
        for (int i = 0; i < paletteSize; ++i) plte.insert(plte.end(), 3, static_cast<std::uint8_t>(i * 10));
        chunk(out, "PLTE", plte);
    }
    Bytes raw;
    for (const Bytes& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    uLongf packed = compressBound(static_cast<uLong>(raw.size()));
    Bytes idat(packed);
    ::compress(idat.data(), &packed, raw.data(), static_cast<uLong>(raw.size()));
    idat.resize(packed);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace spritefiles
