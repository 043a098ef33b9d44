/*
 * Reduces a captured frame by a whole divisor and encodes the result as a PNG, entirely in memory.
 * saveScreenshotPng picks one source pixel for each output pixel, reversing the row order, and
 * hands the rows to encodeRgbaPng, which puts a filter byte before each row, compresses them
 * together and wraps the result in chunks. Bad sizes and zlib failures give nothing.
 */
#include "data/save_screenshot.h"

#include <zlib.h>

#include <algorithm>

namespace {

void appendBigEndian32(std::string& out, std::uint32_t value) {
    out.push_back(char(value >> 24));
    out.push_back(char(value >> 16));
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

// The length counts the data alone, while the CRC covers type and data, so those two are joined
// first.
void appendChunk(std::string& out, const char type[4], const std::string& data) {
    appendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    appendBigEndian32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                            static_cast<uInt>(body.size()))));
}

}  // namespace

std::optional<std::string> saveScreenshotPng(const CapturedFrame& frame, int divisor) {
    const int W = frame.width, H = frame.height, D = divisor;
    if (D <= 0 || W <= 0 || H <= 0 || frame.rgba.size() < std::size_t(W) * std::size_t(H) * 4)
        return std::nullopt;
    const int w = std::max(1, W / D), h = std::max(1, H / D);
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
    // Rows are taken from the last one back: with H = 8 and D = 4, output rows 0 and 1 come from
    // frame rows 7 and 3. A bottom-up frame thus reaches encodeRgbaPng top-down.
    for (int i = 0; i < h; ++i) {
        // A divisor above the size leaves one pixel, sampled from the edge rather than outside.
        int row = std::max(0, H - D * i - 1);
        for (int j = 0; j < w; ++j) {
            int column = std::min(W - 1, D * j);
            const std::uint8_t* from =
                &frame.rgba[(std::size_t(row) * std::size_t(W) + std::size_t(column)) * 4];
            std::uint8_t* to = &pixels[(std::size_t(i) * std::size_t(w) + std::size_t(j)) * 4];
            for (int k = 0; k < 4; ++k) to[k] = from[k];
        }
    }
    return encodeRgbaPng(pixels.data(), w, h);
}

// `rgba` must hold width * height * 4 bytes with no padding between rows; only the pointer itself
// can be tested here.
std::optional<std::string> encodeRgbaPng(const std::uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return std::nullopt;
    const std::size_t stride = std::size_t(width) * 4;
    std::string raw;
    // Each row gains one filter byte: a 2 by 2 image takes (8 + 1) * 2 = 18 bytes.
    raw.reserve((stride + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // filter: none
        raw.append(reinterpret_cast<const char*>(rgba) + std::size_t(y) * stride, stride);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        return std::nullopt;
    }
    packed.resize(packedSize);

    std::string header;
    appendBigEndian32(header, static_cast<std::uint32_t>(width));
    appendBigEndian32(header, static_cast<std::uint32_t>(height));
    // The explicit length keeps the zero bytes, the first of which would otherwise end the text.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", std::string());
    return png;
}
