// PNG decoding for textures: the side limit of the simplified reader, the indices of palette images
// at every bit depth, refusals of damaged files, and the header's size, memory estimate and depth.
#include "graphics/sprites/png_texture.h"

#include <gtest/gtest.h>

#include "support/sprite_files.h"

namespace {

using spritefiles::Bytes;
using spritefiles::png;

// The first channel holds x + 10 * y, so a single value tells which row and column a pixel came
// from.
Bytes rgbaPng(std::uint32_t w, std::uint32_t h) {
    std::vector<Bytes> rows(h, Bytes(std::size_t(w) * 4, 0));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rows[y][x * 4] = static_cast<std::uint8_t>(x + 10 * y), rows[y][x * 4 + 3] = 255;
    return png(w, h, 8, 6, rows);
}

TEST(PngTexture, TheSimplifiedReaderKeepsRowsAndRefusesSidesPastTheLimit) {
    const Bytes file = rgbaPng(3, 2);
    PngPixels pixels;
    ASSERT_TRUE(decodePngRgba(file.data(), file.size(), 8192, pixels));
    EXPECT_EQ(pixels.width, 3);
    EXPECT_EQ(pixels.height, 2);
    ASSERT_EQ(pixels.rgba.size(), 24u);
    EXPECT_EQ(pixels.rgba[(1 * 3 + 2) * 4], 12) << "row 1, column 2: the top row comes first";

    // The limit applies to each side alone, so a 3 x 2 and a 2 x 3 picture both fail at 2.
    const struct {
        const char* what;
        Bytes bytes;
        std::int32_t limit;
    } refused[] = {
        {"wider than the limit", rgbaPng(3, 2), 2},
        {"taller than the limit", rgbaPng(2, 3), 2},
        {"claims 2^31 by 1", png(0x80000000u, 1, 8, 6, {Bytes(4, 0)}), 8192},
        {"truncated", Bytes(file.begin(), file.begin() + 40), 8192},
        {"not a PNG", Bytes(64, 7), 8192},
        {"empty", Bytes(), 8192},
    };
    for (const auto& item : refused) {
        EXPECT_FALSE(decodePngRgba(item.bytes.data(), item.bytes.size(), item.limit, pixels)) << item.what;
        // The same pixels object still holds the picture decoded above when the loop starts, so
        // this shows that a refusal also clears old data.
        EXPECT_TRUE(pixels.rgba.empty()) << item.what;
    }
}

TEST(PngTexture, PaletteImagesGiveOneIndexPerPixelAtEveryDepth) {
    // Pixels are packed from the high bits down: 0xA0 is 1010 in its upper half, 0x1B is 00 01 10
    // 11, and 0x12 splits into 1 and 2.
    const struct {
        int depth;
        Bytes row;  // 4 pixels packed
        Bytes indices;
    } cases[] = {
        {1, {0xA0}, {1, 0, 1, 0}},
        {2, {0x1B}, {0, 1, 2, 3}},
        {4, {0x12, 0xF0}, {1, 2, 15, 0}},
        {8, {200, 1, 0, 255}, {200, 1, 0, 255}},
    };
    for (const auto& item : cases) {
        // The palette gets 2^depth colours, so every index the depth can hold is valid. Both rows
        // are equal, which is why the expected indices are the row taken twice.
        const Bytes file = png(4, 2, item.depth, 3, {item.row, item.row}, 1 << item.depth);
        std::vector<std::uint8_t> indices;
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(decodePngIndexed(file.data(), file.size(), indices, w, h)) << item.depth;
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 2);
        Bytes expected = item.indices;
        expected.insert(expected.end(), item.indices.begin(), item.indices.end());
        EXPECT_EQ(indices, expected) << "depth " << item.depth;
    }
}

TEST(PngTexture, IndexedDecodingRefusesWhatIsNoWholePaletteImage) {
    const Bytes palette = png(4, 4, 8, 3, std::vector<Bytes>(4, Bytes(4, 1)), 4);
    // The 25-byte prefix ends just before the colour type, which is byte 25 of a PNG, so the
    // reader cannot tell yet whether there is a palette.
    const struct {
        const char* what;
        Bytes bytes;
    } refused[] = {
        {"truecolour", rgbaPng(4, 4)},
        {"truncated inside the data", Bytes(palette.begin(), palette.end() - 20)},
        {"shorter than the header", Bytes(palette.begin(), palette.begin() + 25)},
        {"larger than the limit", png(9000, 1, 8, 3, {Bytes(9000, 0)}, 4)},
        {"claims 2^31 rows", png(1, 0x80000000u, 8, 3, {Bytes(1, 0)}, 4)},
    };
    for (const auto& item : refused) {
        // Starting with an entry of 9 makes the check for emptiness mean something when decoding
        // fails.
        std::vector<std::uint8_t> indices{9};
        std::int32_t w = 5, h = 5;
        EXPECT_FALSE(decodePngIndexed(item.bytes.data(), item.bytes.size(), indices, w, h)) << item.what;
        EXPECT_TRUE(indices.empty()) << item.what;
    }
}

TEST(PngTexture, HeaderSizeMemoryEstimateAndDepth) {
    // The estimate rounds the pixel bytes up to 64: colour type 2 counts four bytes a pixel, so 10
    // x 10 gives 400 and then 448; type 4 counts two, so 7 x 7 gives 98 and then 128. A palette
    // adds 1024 even when a side is 0. The reported depth is separate from this: 24 bits for type
    // 2 and 32 for type 4.
    const struct {
        int colourType;
        std::int64_t w, h;
        std::int64_t bytes;
        std::int32_t bits;
    } cases[] = {
        {6, 300, 200, 240000, 32}, {3, 3, 3, 64 + 1024, 8}, {2, 10, 10, 448, 24},
        {0, 5, 5, 64, 8},          {4, 7, 7, 128, 32},      {3, 0, 4, 1024, 8},
    };
    for (const auto& item : cases) {
        // The file itself is 1 x 1; the estimate takes its sides from the arguments and only the
        // colour type from the file.
        Bytes file = png(1, 1, 8, item.colourType, {Bytes(4, 0)}, 1);
        EXPECT_EQ(textureMemoryEstimate(file.data(), file.size(), item.w, item.h), item.bytes)
            << "colour type " << item.colourType << ", " << item.w << " x " << item.h;
        EXPECT_EQ(pngBitsPerPixel(file.data(), file.size()), item.bits) << item.colourType;
    }
    // Twenty bytes end before the colour type, so the estimate falls back to 2 * 2 * 4 = 16 bytes,
    // rounded up to 64.
    const Bytes shortFile(20, 0);
    EXPECT_EQ(textureMemoryEstimate(shortFile.data(), shortFile.size(), 2, 2), 64) << "4 bytes a pixel";

    const Bytes file = rgbaPng(300, 2);
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(pngHeaderSize(file.data(), file.size(), w, h));
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 2u);
    // The height ends with byte 23, so 24 bytes are the least that can give a size and 23 must
    // fail.
    EXPECT_FALSE(pngHeaderSize(file.data(), 23, w, h));
}

}  // namespace
