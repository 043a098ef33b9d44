/*
 * Checks the PNG reader and writer against each other and against files built independently of the
 * writer. Reader tests take input from makePng, which drives libpng directly, or from chunks put
 * together by appendChunk. Writer tests read the result back with readPng or inspect its chunks
 * with chunkLength. In all of them an indexed image has one byte per pixel plus an RGBA palette,
 * and any other image has four bytes per pixel.
 */
#include "tools/assets/png_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "tool_harness.h"

namespace {

// libpng hands over its output in pieces of varying length. The io pointer is the vector
// registered in makePng, and each piece is added at its end.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A PNG in a layout the tool never writes, made with libpng directly. `rows` are packed as the bit
// depth says.
Bytes makePng(int width, int height, int bitDepth, int colourType, const std::vector<Bytes>& rows,
              const std::vector<png_color>& palette = {}, const Bytes& paletteAlpha = {},
              const png_color_16* transparentGrey = nullptr, int interlace = PNG_INTERLACE_NONE) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where setjmp then returns non-zero. It has to
    // be set before the calls that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "test PNG could not be made";
        return {};
    }
    png_set_write_fn(png, &out, appendToVector, nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, because that call writes the
    // chunks that precede the image data.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // The alpha list may be shorter than the palette; PNG treats the remaining entries as opaque.
    // The one-bit test relies on that.
    if (!paletteAlpha.empty()) {
        png_set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()), nullptr);
    }
    // A grey image has no palette, so its transparency is one grey value to match instead of a
    // list of alphas.
    if (transparentGrey) png_set_tRNS(png, info, nullptr, 0, transparentGrey);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    // libpng's row pointer type is not const, hence the cast. The rows must outlive the
    // png_write_image call, which handles the passes of an interlaced image itself.
    for (const Bytes& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Length of a chunk of the given type, or -1 when the file has none.
long chunkLength(const Bytes& png, const char* type) {
    // Starts after the 8-byte signature. A chunk is a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, so the next one is 12 + length further on. The 13 data bytes of IHDR,
    // for example, take the walk from 8 to 33.
    for (std::size_t pos = 8; pos + 8 <= png.size();) {
        std::uint32_t length =
            std::uint32_t(png[pos]) << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
        if (std::memcmp(png.data() + pos + 4, type, 4) == 0) return length;
        pos += 12 + length;
    }
    // Zero would be a valid length for a chunk that is present, so absence needs a different
    // value.
    return -1;
}

// The length field counts the data alone, while the CRC covers type and data. That is why both are
// joined in body before the checksum is taken.
void appendChunk(Bytes& out, const char* type, const Bytes& data) {
    appendU32BE(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    appendU32BE(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A 3 x 2 image that uses indices 0 to 2. The palette is the caller's, so tests can vary it while
// the pixels stay the same.
PngImage indexedImage(std::vector<std::array<std::uint8_t, 4>> palette) {
    PngImage image;
    image.width = 3;
    image.height = 2;
    image.indexed = true;
    image.pixels = {0, 1, 2, 2, 1, 0};
    image.palette = std::move(palette);
    return image;
}

// Ten pixels need two bytes per row, and the low six bits of the second byte are padding that must
// not become pixels. The alpha list has one entry, so colour 0 gets 7 and colour 1 is filled in
// with 255.
TEST(PngRead, OneBitPaletteImageGivesOneBytePerPixelAndFillsMissingAlpha) {
    std::vector<png_color> palette = {{10, 20, 30}, {200, 100, 50}};
    // Rows of 10 pixels: 1010101010 and 0000000001, packed high bit first.
    Bytes png = makePng(10, 2, 1, PNG_COLOR_TYPE_PALETTE, {{0xaa, 0x80}, {0x00, 0x40}}, palette, {7});
    PngImage image;
    std::string error;
    ASSERT_TRUE(readPng(png, image, error)) << error;
    EXPECT_TRUE(image.indexed);
    EXPECT_EQ(image.width, 10);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, (Bytes{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(image.palette.size(), 2u);
    EXPECT_EQ(image.palette[0], (std::array<std::uint8_t, 4>{10, 20, 30, 7}));
    EXPECT_EQ(image.palette[1], (std::array<std::uint8_t, 4>{200, 100, 50, 255}));
}

// The first sample equals the transparent grey and gets alpha 0. Samples are reduced to their high
// byte: 0xff00 becomes 0xff, where rescaling by 65280 / 257 would give 254.
TEST(PngRead, SixteenBitGreyWithTransparencyBecomesRgba) {
    png_color_16 transparent{};
    transparent.gray = 0x1234;
    Bytes png = makePng(2, 1, 16, PNG_COLOR_TYPE_GRAY, {{0x12, 0x34, 0xff, 0x00}}, {}, {}, &transparent);
    PngImage image;
    std::string error;
    ASSERT_TRUE(readPng(png, image, error)) << error;
    EXPECT_FALSE(image.indexed);
    EXPECT_EQ(image.pixels, (Bytes{0x12, 0x12, 0x12, 0, 0xff, 0xff, 0xff, 255}));
}

// Nine pixels each way go one past the 8 x 8 Adam7 pattern, so partly filled passes are covered.
// Red follows x and green follows y, so a pixel put in the wrong place changes the result.
TEST(PngRead, InterlacedRgbGainsOpaqueAlpha) {
    std::vector<Bytes> rows;
    Bytes expected;
    for (int y = 0; y < 9; ++y) {
        Bytes row;
        for (int x = 0; x < 9; ++x) {
            Bytes pixel = {std::uint8_t(x * 20), std::uint8_t(y * 20), std::uint8_t(x + y)};
            row.insert(row.end(), pixel.begin(), pixel.end());
            expected.insert(expected.end(), pixel.begin(), pixel.end());
            expected.push_back(255);
        }
        rows.push_back(row);
    }
    Bytes png = makePng(9, 9, 8, PNG_COLOR_TYPE_RGB, rows, {}, {}, nullptr, PNG_INTERLACE_ADAM7);
    PngImage image;
    std::string error;
    ASSERT_TRUE(readPng(png, image, error)) << error;
    EXPECT_EQ(image.pixels, expected);
}

TEST(PngRead, RefusesBrokenInputWithAMessage) {
    PngImage source = indexedImage({{0, 0, 0, 255}, {1, 1, 1, 255}, {2, 2, 2, 255}});
    source.width = 64;
    source.height = 64;
    source.pixels = assets_test::randomBytes(64 * 64, 5);
    // Keeps the random values within the three palette entries. The noise compresses poorly enough
    // that half the file ends inside the image data.
    for (auto& p : source.pixels) p %= 3;
    Bytes good;
    std::string error;
    ASSERT_TRUE(writePng(source, good, error)) << error;
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));

    // A header claiming 30000 x 30000 RGBA over a few bytes of data.
    Bytes huge(good.begin(), good.begin() + 8);
    Bytes ihdr;
    appendU32BE(ihdr, 30000);
    appendU32BE(ihdr, 30000);
    // Bit depth 8 and colour type 6, which is RGBA. The claimed size is 30000 * 30000 * 4 = 3.6
    // billion bytes, and the expected message shows that it is compared with the data present.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    appendChunk(huge, "IHDR", ihdr);
    Bytes tiny = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    appendChunk(huge, "IDAT", tiny);
    appendChunk(huge, "IEND", {});

    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"short", {0x89, 'P', 'N', 'G'}, "not a PNG"},
        {"not a signature", Bytes(16, 'x'), "not a PNG"},
        {"cut in its image data", cut, "truncated PNG"},
        {"dimensions beyond its data", huge, "PNG dimensions do not fit its data"},
    };
    for (const Case& c : cases) {
        PngImage image;
        std::string message;
        EXPECT_FALSE(readPng(c.bytes, image, message)) << c.name;
        EXPECT_EQ(message, c.error) << c.name;
    }
}

// The palette has alphas 0, 128 and 255, so the comparison covers the transparency values as well
// as colours and their order.
TEST(PngWrite, IndexedImageRoundTripsWithItsPalette) {
    PngImage source = indexedImage({{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}});
    Bytes png;
    std::string error;
    ASSERT_TRUE(writePng(source, png, error)) << error;
    PngImage back;
    ASSERT_TRUE(readPng(png, back, error)) << error;
    EXPECT_TRUE(back.indexed);
    EXPECT_EQ(back.pixels, source.pixels);
    EXPECT_EQ(back.palette, source.palette);
}

// tRNS stores alphas from index 0 without gaps, so reaching a translucent index 1 takes two bytes
// even though index 0 is opaque. Opaque entries after the last transparent one are left out, and a
// fully opaque palette has no chunk. PLTE stays at 3 entries * 3 bytes = 9.
TEST(PngWrite, TransparencyChunkCoversEntriesUpToTheLastTransparentOne) {
    struct Case {
        const char* name;
        std::vector<std::array<std::uint8_t, 4>> palette;
        long trnsLength;
    };
    const Case cases[] = {
        {"fully opaque", {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}}, -1},
        {"only index 0 transparent", {{1, 1, 1, 0}, {2, 2, 2, 255}, {3, 3, 3, 255}}, 1},
        {"index 1 translucent", {{1, 1, 1, 255}, {2, 2, 2, 9}, {3, 3, 3, 255}}, 2},
    };
    for (const Case& c : cases) {
        Bytes png;
        std::string error;
        ASSERT_TRUE(writePng(indexedImage(c.palette), png, error)) << c.name << error;
        EXPECT_EQ(chunkLength(png, "PLTE"), 9) << c.name;
        EXPECT_EQ(chunkLength(png, "tRNS"), c.trnsLength) << c.name;
    }
}

// indexed is left at its default, so the 16 bytes are four RGBA pixels. Their low alphas must
// leave the colour values unchanged.
TEST(PngWrite, RgbaImageRoundTrips) {
    PngImage source;
    source.width = 2;
    source.height = 2;
    source.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes png;
    std::string error;
    ASSERT_TRUE(writePng(source, png, error)) << error;
    PngImage back;
    ASSERT_TRUE(readPng(png, back, error)) << error;
    EXPECT_FALSE(back.indexed);
    EXPECT_EQ(back.pixels, source.pixels);
}

TEST(PngWrite, PixelsThatDoNotMatchTheSizeAreRefused) {
    PngImage image = indexedImage({{0, 0, 0, 255}});
    // Leaves five indices for the 3 * 2 = 6 pixels that the size calls for.
    image.pixels.pop_back();
    Bytes png;
    std::string error;
    EXPECT_FALSE(writePng(image, png, error));
    EXPECT_FALSE(error.empty());
}

TEST(PngWrite, FileIsWrittenThroughTheToolWriter) {
    assets_test::ScratchFolder folder;
    // Neither deep nor deep/er exists yet, so the writer has to create the parent folders.
    std::string path = folder / "deep/er/frame.png";
    std::string error;
    ASSERT_TRUE(writePngFile(path, indexedImage({{0, 0, 0, 255}, {1, 1, 1, 255}, {2, 2, 2, 255}}), error))
        << error;
    PngImage back;
    ASSERT_TRUE(readPng(assets_test::readFile(path), back, error)) << error;
    EXPECT_EQ(back.width, 3);
}

}  // namespace
