/*
 * Turns the bytes of a sprite container into frames of RGBA pixels. loadSpriteContainer checks the
 * header, walks the directory and picks a decoder for each entry by its magic bytes; what cannot
 * be decoded gets a placeholder, so frames keep the directory's order and count. One DecodeBudget
 * spans all the entries and is charged before a frame's pixel buffers are allocated. BCI data is
 * read as indices if possible and as full colour otherwise. Index images from BCI, and from PNGs
 * whose palette indices stay below 16, are painted by expandIndexedPixels with the default
 * palette.
 */
#include "graphics/sprites/sprite_container.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::uint8_t containerMagic[4] = {0xA7, 0xF5, 0xBF, 0x00};
constexpr std::uint8_t bciMagic[4] = {'B', 'C', 'I', ' '};
constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t headerSize = 64;
constexpr std::size_t entrySize = 128;
constexpr std::size_t nameOffset = 12;
// The field fills the rest of the entry, 12 + 116 = 128, so a name without a terminating zero ends
// at the entry's edge.
constexpr std::size_t nameField = 116;
constexpr std::size_t longestName = 100;
constexpr std::size_t bciHeaderSize = 16;
constexpr std::uint32_t mostFrames = 4096;
constexpr std::int32_t longestSide = 8192;
constexpr std::int32_t placeholderSide = 32;

// Little-endian, put together byte by byte, so the address needs no alignment: 40 01 00 00 gives
// 320.
std::uint32_t readU32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

std::uint16_t readU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// What a frame may still decode to; a frame charges its largest need before it allocates.
class DecodeBudget {
public:
    explicit DecodeBudget(std::size_t limit) : m_left(limit) {}
    // A refused request leaves the balance alone, so a smaller frame further on can still be
    // decoded. What was taken is not given back, even when decoding then fails.
    bool take(std::size_t bytes) {
        if (bytes > m_left) return false;
        m_left -= bytes;
        return true;
    }

private:
    std::size_t m_left;
};

// The size has to be set first because makePlaceholderFrame draws at the frame's own size. These
// 32 x 32 x 4 = 4096 bytes are not charged to the budget.
void makeSmallPlaceholder(SpriteFrame& frame) {
    frame.width = placeholderSide;
    frame.height = placeholderSide;
    frame.indexPixels.clear();
    makePlaceholderFrame(frame);
}

// The blob must hold at least the 16 header bytes, which the caller checks; otherwise the
// subtraction for length would wrap.
void decodeBciFrame(const std::uint8_t* blob, std::size_t size, SpriteFrame& frame, DecodeBudget& budget) {
    std::int32_t w = readU16(blob + 4);
    std::int32_t h = readU16(blob + 6);
    std::uint32_t storedCount = readU32(blob + 8);
    bool encoded = (readU32(blob + 12) & 1) != 0;
    const std::uint8_t* data = blob + bciHeaderSize;
    std::size_t length = size - bciHeaderSize;
    if (w == 0 || h == 0 || w > longestSide || h > longestSide) w = h = placeholderSide;
    std::size_t n = std::size_t(w) * std::size_t(h);
    // Index bytes and their colours, or at most the colours of a fallback picture.
    if (!budget.take(5 * n)) {
        makeSmallPlaceholder(frame);
        return;
    }

    bool indexed = false;
    // Data shorter than one byte per pixel cannot be raw indices, so run-length is tried even
    // without the flag. A blob that does not expand to exactly n bytes falls through to the
    // readings below.
    if (encoded || length < n) indexed = decodeBciRle(data, length, n, frame.indexPixels);
    // With n = 1024, 1030 unencoded bytes are raw indices only if the stored count is 1024; with
    // another count they go to the fallback, as does anything from 4096 bytes up.
    if (!indexed && length >= n && length < 4 * n && (storedCount == n || length == n)) {
        frame.indexPixels.assign(data, data + n);
        indexed = true;
    }
    if (indexed) {
        frame.indexBits = 4;
        frame.width = w;
        frame.height = h;
        frame.rgbaPixels = expandIndexedPixels(frame.indexPixels, w, h, buildDefaultPalette());
        return;
    }
    // A failed run-length attempt can leave a partial expansion here, which would otherwise pass
    // for a role map.
    frame.indexPixels.clear();
    frame.width = h;
    frame.height = w;
    if (!decodeBciFallback(data, length, frame)) makePlaceholderFrame(frame);
}

bool startsWith(const std::uint8_t* data, std::size_t size, const std::uint8_t* magic, std::size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// The simplified reader frees what it holds when it is done or fails; this frees it on the other paths.
struct PngImageGuard {
    // libpng's simplified reader expects a zeroed structure, and freeing one that was never opened
    // then does nothing.
    png_image image{};
    ~PngImageGuard() { png_image_free(&image); }
};

}  // namespace

SpriteContainer loadSpriteContainer(const std::uint8_t* bytes, std::size_t size, std::size_t decodeLimit) {
    SpriteContainer container;
    if (!bytes || size < headerSize || !startsWith(bytes, size, containerMagic, 4)) return container;
    std::uint32_t count = readU32(bytes + 8);
    if (count < 1 || count > mostFrames) return container;
    // Two entries put the data at 64 + 256 = 320. Refusing anything shorter is what lets the loop
    // read each directory entry without another bounds check.
    std::uint64_t dataStart = headerSize + std::uint64_t(entrySize) * count;
    if (size < dataStart) return container;
    container.frameCount = static_cast<std::int32_t>(count);
    const std::uint8_t* area = bytes + dataStart;
    std::uint64_t areaSize = size - dataStart;
    DecodeBudget budget(decodeLimit);
    container.frames.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes + headerSize + std::size_t(entrySize) * i;
        std::uint64_t offset = readU32(entry);
        std::uint64_t blobSize = readU32(entry + 4);
        const std::uint8_t* name = entry + nameOffset;
        SpriteFrame frame;
        std::size_t nameLength = 0;
        while (nameLength < nameField && name[nameLength] != 0) ++nameLength;
        frame.name.assign(reinterpret_cast<const char*>(name), std::min(nameLength, longestName));

        // Offsets count from the end of the directory. Both values are 32-bit numbers widened to
        // 64 bits, so their sum cannot wrap.
        bool inside = offset + blobSize <= areaSize;
        // An entry that lies outside gets the start of the area instead of an out-of-range
        // pointer; it is not read, since both decoding branches test inside first.
        const std::uint8_t* blob = area + (inside ? offset : 0);
        if (inside && offset + bciHeaderSize <= areaSize && blobSize >= bciHeaderSize &&
            startsWith(blob, blobSize, bciMagic, 4)) {
            decodeBciFrame(blob, blobSize, frame, budget);
        } else if (inside && startsWith(blob, blobSize, pngSignature, 8)) {
            png_image header{};
            header.version = PNG_IMAGE_VERSION;
            bool fits = false;
            // Only the header is read here, so the charge comes before decodePngFrame allocates.
            // Six bytes a pixel cover the palette case, four for colour and one for each map: 100
            // x 100 costs 60000.
            if (png_image_begin_read_from_memory(&header, blob, blobSize)) {
                // Colours, the file's indices and the role map at most.
                fits = budget.take(6 * std::size_t(header.width) * header.height);
                png_image_free(&header);
            }
            if (!fits || !decodePngFrame(blob, blobSize, frame)) {
                frame.fromPng = false;
                frame.indexBits = 0;
                makeSmallPlaceholder(frame);
            }
        } else {
            makeSmallPlaceholder(frame);
        }
        container.frames.push_back(std::move(frame));
    }
    return container;
}

// A run byte of 255 is an escape: the next byte times 255 is the run. 07 03 09 FF 02 gives three
// 7s and then 510 nines. Too many or too few bytes return false, and out may then hold part of the
// data.
bool decodeBciRle(const std::uint8_t* data, std::size_t length, std::size_t expected,
                  std::vector<std::uint8_t>& out) {
    out.clear();
    if (expected == 0 || length < 2) return false;
    out.reserve(expected);
    std::size_t i = 0;
    while (out.size() < expected) {
        std::uint8_t value = data[i];
        std::size_t run = data[i + 1];
        std::size_t next = i + 2;
        // When 255 is the last byte there is no multiplier, and it counts as a plain run of 255.
        if (run == 255 && next < length) {
            run = 255 * std::size_t(data[i + 2]);
            next = i + 3;
        }
        if (run > 0) {
            if (run > expected - out.size()) return false;
            out.insert(out.end(), run, value);
        }
        i = next;
        // Another round needs a whole pair, which keeps data[i + 1] in range.
        if (i + 1 >= length) break;
    }
    return out.size() == expected;
}

// On failure the frame may already have a new size or partial pixels, so the caller has to
// overwrite it, as the loader does with a placeholder.
bool decodePngFrame(const std::uint8_t* bytes, std::size_t size, SpriteFrame& frame) {
    PngImageGuard guard;
    png_image& image = guard.image;
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
    if (image.width == 0 || image.height == 0 || image.width > std::uint32_t(longestSide) ||
        image.height > std::uint32_t(longestSide)) {
        return false;
    }
    frame.width = static_cast<std::int32_t>(image.width);
    frame.height = static_cast<std::int32_t>(image.height);
    std::size_t n = std::size_t(image.width) * image.height;
    bool mapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> colourMap;
    if (mapped) {
        // The format must be chosen before the colour map is sized, because
        // PNG_IMAGE_COLORMAP_SIZE depends on it.
        image.format = PNG_FORMAT_RGBA_COLORMAP;
        indices.resize(n);
        colourMap.resize(PNG_IMAGE_COLORMAP_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, indices.data(), 0, colourMap.data())) return false;
    } else {
        image.format = PNG_FORMAT_RGBA;
        frame.rgbaPixels.resize(n * 4);
        if (!png_image_finish_read(&image, nullptr, frame.rgbaPixels.data(), 0, nullptr)) return false;
    }
    frame.fromPng = true;
    if (!mapped) return true;

    // Byte 24 is the bit depth in the IHDR chunk, after the 8-byte signature, chunk length, chunk
    // type, width and height.
    if (size > 24) frame.indexBits = bytes[24];
    bool roles = std::all_of(indices.begin(), indices.end(), [](std::uint8_t i) { return i < 16; });
    if (roles) {
        frame.indexPixels.resize(n);
        // Multiplying by 17 puts the index in both halves of the byte: 5 becomes 0x55. Both roles
        // are then equal and expandIndexedPixels does not blend them. The file's own colours are
        // dropped.
        for (std::size_t p = 0; p < n; ++p) frame.indexPixels[p] = static_cast<std::uint8_t>(indices[p] * 17);
        frame.rgbaPixels =
            expandIndexedPixels(frame.indexPixels, frame.width, frame.height, buildDefaultPalette());
        return true;
    }
    std::size_t entries = colourMap.size() / 4;
    frame.rgbaPixels.assign(n * 4, 0);
    for (std::size_t p = 0; p < n; ++p) {
        // An index beyond the colour map leaves its pixel transparent black.
        if (indices[p] < entries) std::memcpy(&frame.rgbaPixels[p * 4], &colourMap[indices[p] * 4], 4);
    }
    return true;
}

// The length alone picks the reading. For 1024 pixels, 4096 bytes or more are RGBA, 1024 or more
// are grey levels, and 512 or more are 4-bit greys; less fails. A zero grey stays transparent.
bool decodeBciFallback(const std::uint8_t* data, std::size_t length, SpriteFrame& frame) {
    std::size_t n = std::size_t(std::max(frame.width, 0)) * std::size_t(std::max(frame.height, 0));
    if (n == 0) return false;
    if (length < n && 2 * length < n) return false;
    frame.rgbaPixels.assign(4 * n, 0);
    std::uint8_t* out = frame.rgbaPixels.data();
    if (length >= 4 * n) {
        std::memcpy(out, data, 4 * n);
    } else if (length >= n) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t g = data[i];
            if (g != 0) out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = g, out[4 * i + 3] = 255;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t byte = data[i / 2];
            // The low half comes first: 0xA3 gives grey 3 x 17 = 51, then 10 x 17 = 170.
            std::uint8_t v = (i % 2 == 0) ? byte & 15 : byte >> 4;
            if (v != 0) {
                out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = static_cast<std::uint8_t>(17 * v);
                out[4 * i + 3] = 255;
            }
        }
    }
    return true;
}

void makePlaceholderFrame(SpriteFrame& frame) {
    std::int32_t w = std::max(frame.width, 0);
    std::int32_t h = std::max(frame.height, 0);
    frame.rgbaPixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    float cx = float(w - 1) / 2.0f;
    float cy = float(h - 1) / 2.0f;
    // The lower bound of 1 avoids dividing by zero on one-pixel sides. At width 32 the radius is
    // 12.71 around 15.5, so the middle rows are white from column 3 to 28.
    float rx = std::max(0.82f * cx, 1.0f);
    float ry = std::max(0.82f * cy, 1.0f);
    for (std::int32_t i = 0; i < h; ++i) {
        float dy = (float(i) - cy) / ry;
        for (std::int32_t j = 0; j < w; ++j) {
            float dx = (float(j) - cx) / rx;
            if (dx * dx + dy * dy <= 1.0f) {
                std::memset(&frame.rgbaPixels[(std::size_t(i) * w + j) * 4], 255, 4);
            }
        }
    }
}

std::vector<std::uint8_t> expandIndexedPixels(const std::vector<std::uint8_t>& indices, std::int32_t width,
                                              std::int32_t height, const RolePalette& palette) {
    if (width < 1 || height < 1) return {};
    std::size_t n = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> out(n * 4, 0);
    if (indices.size() < n) return out;
    // One texel per byte value: the blend of its two roles is worked out once.
    std::array<RgbaBytes, 256> texels;
    // Role 0 paired with another role halves that role's alpha: 0x30 and 0x03 both give role 3
    // with alpha 255 cut to 127. Two other roles are averaged, 200 and 101 giving 150. Equal
    // halves, 0x00 included, take the palette colour unchanged.
    for (int byte = 0; byte < 256; ++byte) {
        const RgbaBytes& low = palette[byte & 15];
        const RgbaBytes& high = palette[byte >> 4];
        RgbaBytes& texel = texels[byte];
        if ((byte & 15) == (byte >> 4)) {
            texel = low;
        } else if ((byte & 15) == 0) {
            texel = {high[0], high[1], high[2], static_cast<std::uint8_t>(high[3] >> 1)};
        } else if ((byte >> 4) == 0) {
            texel = {low[0], low[1], low[2], static_cast<std::uint8_t>(low[3] >> 1)};
        } else {
            for (int c = 0; c < 4; ++c) texel[c] = static_cast<std::uint8_t>((low[c] + high[c]) >> 1);
        }
    }
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&out[i * 4], texels[indices[i]].data(), 4);
    return out;
}
