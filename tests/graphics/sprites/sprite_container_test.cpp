// The game's sprite-container loader: refused headers, names, the BCI decoding rules with their
// fallbacks, PNG frames as role maps or colour frames, and the decode limit of one container.
#include "graphics/sprites/sprite_container.h"

#include <gtest/gtest.h>

#include "support/sprite_files.h"

namespace {

using spritefiles::bci;
using spritefiles::Bytes;
using spritefiles::container;

SpriteContainer load(const Bytes& bytes, std::size_t limit = spriteDecodeLimit) {
    return loadSpriteContainer(bytes.data(), bytes.size(), limit);
}

// An empty result gives a blank frame after the failed expectation, so the test reports the
// failure instead of indexing an empty list.
SpriteFrame loadOne(const Bytes& blob) {
    SpriteContainer result = load(container({{"f", blob}}));
    EXPECT_EQ(result.frames.size(), 1u);
    return result.frames.empty() ? SpriteFrame{} : result.frames[0];
}

Bytes repeat(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected picture is drawn by makePlaceholderFrame itself, which needs width and height set
// first. Name, fromPng and indexBits are not compared, so tests that care check them separately.
bool isPlaceholder(const SpriteFrame& frame, std::int32_t w, std::int32_t h) {
    SpriteFrame expected;
    expected.width = w;
    expected.height = h;
    makePlaceholderFrame(expected);
    return frame.width == w && frame.height == h && frame.indexPixels.empty() &&
           frame.rgbaPixels == expected.rgbaPixels;
}

TEST(SpriteContainer, RefusesBadHeaders) {
    Bytes good = container({{"a", bci(1, 1, 1, 0, {0x11})}});
    // Each variant changes one thing in a file that loads, as the last check confirms, so a
    // refusal can only come from that change. The count sits in bytes 8 and 9, low byte first:
    // 0x01 and 0x10 make 0x1001 = 4097. A count of 2 promises an entry that the file does not
    // hold.
    Bytes countZero = good, countBig = good, countLong = good, magic = good;
    countZero[8] = 0;
    countBig[8] = 0x01, countBig[9] = 0x10;  // 4097
    countLong[8] = 2;
    magic[3] = 1;
    const Bytes cases[] = {Bytes(good.begin(), good.begin() + 63), countZero, countBig, countLong, magic};
    for (const Bytes& bytes : cases) {
        SpriteContainer result = load(bytes);
        EXPECT_EQ(result.frameCount, 0);
        EXPECT_TRUE(result.frames.empty());
    }
    // A null pointer is refused even with a size that would be long enough.
    EXPECT_EQ(loadSpriteContainer(nullptr, 100).frameCount, 0);
    EXPECT_EQ(load(good).frameCount, 1);
}

TEST(SpriteContainer, NamesStopAtTheFirstZeroAndAtAHundredBytes) {
    // The first name has no zero within its field, so it is cut at 100 of its 120 letters.
    SpriteContainer result = load(container({{std::string(120, 'n'), {}}, {"run", {}}}));
    ASSERT_EQ(result.frames.size(), 2u);
    EXPECT_EQ(result.frames[0].name, std::string(100, 'n'));
    EXPECT_EQ(result.frames[1].name, "run");
    // An empty blob is no frame picture: the 32 x 32 placeholder.
    EXPECT_TRUE(isPlaceholder(result.frames[1], 32, 32));
}

TEST(SpriteContainer, BciFramesFollowTheRawAndRunLengthRules) {
    Bytes runs = {7, 3, 9, 255, 1};
    struct Case {
        const char* what;
        Bytes blob;
        std::int32_t width, height;
        Bytes index;
    };
    // Runs are pairs of value and count, and after a count of 255 one more byte multiplies it: 7,
    // 3 gives three bytes and 9, 255, 1 gives 255 * 1, together 258. If nothing follows the 255,
    // it counts once. In the last case 200 copies overshoot the two pixels, so the expansion fails
    // and the first two bytes are taken as they stand.
    const Case cases[] = {
        {"width 0 is 32 x 32", bci(0, 5, 1024, 0, repeat(1024, 0x21)), 32, 32, repeat(1024, 0x21)},
        {"runs fill exactly", bci(258, 1, 0, 1, runs), 258, 1, concat(repeat(3, 7), repeat(255, 9))},
        {"a zero run adds nothing", bci(2, 1, 0, 1, {5, 0, 6, 2}), 2, 1, {6, 6}},
        {"a final 255 counts 255", bci(255, 1, 0, 1, {4, 255}), 255, 1, repeat(255, 4)},
        {"raw when the length fits, whatever the count", bci(2, 2, 99, 0, {1, 2, 3, 4}), 2, 2, {1, 2, 3, 4}},
        {"raw when the count fits, bytes to spare", bci(2, 1, 2, 0, {1, 2, 3}), 2, 1, {1, 2}},
        {"short raw data is run-length expanded", bci(4, 1, 4, 0, {9, 4}), 4, 1, {9, 9, 9, 9}},
        {"a failed expansion of enough data is raw", bci(2, 1, 2, 1, {8, 200, 1}), 2, 1, {8, 200}},
    };
    for (const Case& c : cases) {
        SpriteFrame frame = loadOne(c.blob);
        EXPECT_EQ(frame.width, c.width) << c.what;
        EXPECT_EQ(frame.height, c.height) << c.what;
        EXPECT_EQ(frame.indexBits, 4) << c.what;
        EXPECT_FALSE(frame.fromPng) << c.what;
        EXPECT_EQ(frame.indexPixels, c.index) << c.what;
        // The colours must be exactly the index bytes seen through the default palette, so both
        // pictures of a frame agree.
        EXPECT_EQ(frame.rgbaPixels, expandIndexedPixels(c.index, c.width, c.height, buildDefaultPalette()))
            << c.what;
    }
}

TEST(SpriteContainer, BciFallbacksSwapTheHeaderSize) {
    // Too many bytes for indices and a count that does not fit: the RGBA reading.
    Bytes rgba = repeat(64, 0);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i);
    // There are 64 bytes for 16 pixels, exactly four each. The sides are equal, so the swap does
    // not show in this case.
    SpriteFrame colour = loadOne(bci(4, 4, 0, 0, rgba));
    EXPECT_EQ(colour.width, 4);
    EXPECT_EQ(colour.height, 4);
    EXPECT_TRUE(colour.indexPixels.empty());
    EXPECT_EQ(colour.indexBits, 0);
    EXPECT_EQ(colour.rgbaPixels, rgba);

    // Between n and 4n bytes: one grey per byte, zero transparent.
    SpriteFrame grey = loadOne(bci(2, 3, 0, 0, {0, 50, 1, 2, 3, 4, 5}));
    EXPECT_EQ(grey.width, 3);
    EXPECT_EQ(grey.height, 2);
    EXPECT_EQ(Bytes(grey.rgbaPixels.begin(), grey.rgbaPixels.begin() + 8),
              (Bytes{0, 0, 0, 0, 50, 50, 50, 255}));

    // A failed expansion of too few bytes: one grey step per nibble, low nibble first.
    SpriteFrame nibbles = loadOne(bci(4, 1, 0, 1, {0x21, 3}));
    EXPECT_EQ(nibbles.width, 1);
    EXPECT_EQ(nibbles.height, 4);
    EXPECT_EQ(nibbles.rgbaPixels, (Bytes{17, 17, 17, 255, 34, 34, 34, 255, 51, 51, 51, 255, 0, 0, 0, 0}));

    // A run past n leaves too little for any reading: the placeholder at the swapped size.
    EXPECT_TRUE(isPlaceholder(loadOne(bci(257, 1, 0, 1, {7, 3, 9, 255, 1})), 1, 257));
}

TEST(SpriteContainer, RunLengthDecoderNeedsExactlyTheExpectedBytes) {
    struct Case {
        Bytes data;
        std::size_t expected;
        bool ok;
    };
    // The first two cases differ only in the expected size: 3 + 255 * 1 = 258 fits, and 257 is
    // overshot. Too few bytes, a value without a count and an expected size of 0 are refused as
    // well.
    const Case cases[] = {
        {{7, 3, 9, 255, 1}, 258, true},
        {{7, 3, 9, 255, 1}, 257, false},
        {{7, 3}, 4, false},
        {{7, 3, 1, 1, 2, 2}, 4, true},  // pairs after the last needed byte are not read
        {{7}, 1, false},
        {{7, 1}, 0, false},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(decodeBciRle(c.data.data(), c.data.size(), c.expected, out), c.ok) << c.expected;
    }
}

TEST(SpriteContainer, IndexBytesBlendTheirTwoRoles) {
    RolePalette palette = buildDefaultPalette();
    palette[1] = {10, 20, 30, 255};
    palette[3] = {100, 50, 11, 200};
    struct Case {
        std::uint8_t index;
        RgbaBytes texel;
    };
    // 0x31 averages roles 3 and 1 and drops the remainder: (11 + 30) / 2 = 20 and (200 + 255) / 2
    // = 227. When one nibble is 0, the other role keeps its colour and only its alpha is halved,
    // 200 to 100, whichever nibble it is.
    const Case cases[] = {
        {0x33, {100, 50, 11, 200}}, {0x30, {100, 50, 11, 100}}, {0x03, {100, 50, 11, 100}},
        {0x31, {55, 35, 20, 227}},  {0x00, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes rgba = expandIndexedPixels({c.index}, 1, 1, palette);
        EXPECT_EQ(rgba, Bytes(c.texel.begin(), c.texel.end())) << int(c.index);
    }
    // One index for two pixels gives a fully transparent picture of the full size, not a partly
    // filled one.
    EXPECT_EQ(expandIndexedPixels({0x33}, 2, 1, palette), Bytes(8, 0));
    EXPECT_TRUE(expandIndexedPixels({0x33}, 0, 1, palette).empty());
}

TEST(SpriteContainer, PalettePngsWithRoleIndicesBecomeRoleMaps) {
    // Four colours in two bits: indices 0, 1, 2, 3 in one row.
    SpriteFrame twoBit = loadOne(spritefiles::png(4, 1, 2, 3, {{0x1B}}, 4));
    EXPECT_TRUE(twoBit.fromPng);
    EXPECT_EQ(twoBit.indexBits, 2);
    // Each palette index is written into both nibbles, so blending the two roles gives back the
    // role's own colour.
    EXPECT_EQ(twoBit.indexPixels, (Bytes{0x00, 0x11, 0x22, 0x33}));
    EXPECT_EQ(twoBit.rgbaPixels, expandIndexedPixels(twoBit.indexPixels, 4, 1, buildDefaultPalette()));

    SpriteFrame eightBit = loadOne(spritefiles::png(2, 1, 8, 3, {{3, 15}}, 16));
    EXPECT_EQ(eightBit.indexBits, 8);
    EXPECT_EQ(eightBit.indexPixels, (Bytes{0x33, 0xFF}));

    // An index of 16 or more: the file's own colours, no role map.
    SpriteFrame colours = loadOne(spritefiles::png(2, 1, 8, 3, {{19, 2}}, 20));
    EXPECT_TRUE(colours.fromPng);
    EXPECT_TRUE(colours.indexPixels.empty());
    EXPECT_EQ(colours.rgbaPixels, (Bytes{190, 190, 190, 255, 20, 20, 20, 255}));

    SpriteFrame rgba = loadOne(spritefiles::png(1, 1, 8, 6, {{1, 2, 3, 4}}));
    EXPECT_EQ(rgba.indexBits, 0);
    EXPECT_TRUE(rgba.indexPixels.empty());
    EXPECT_EQ(rgba.rgbaPixels, (Bytes{1, 2, 3, 4}));
}

TEST(SpriteContainer, FramesThatCannotBeDecodedArePlaceholders) {
    // The picture is one pixel wider than the 8192 limit.
    Bytes wide = spritefiles::png(8193, 1, 8, 6, {repeat(8193 * 4, 7)});
    Bytes broken = spritefiles::png(2, 2, 8, 6, {repeat(8, 1), repeat(8, 1)});
    broken.resize(broken.size() - 20);
    Bytes frame = bci(1, 1, 1, 0, {0x11});
    // The entries named outside and long carry a valid 1 x 1 frame; only their offset of 1000 and
    // length of 4000 point past the data. A bad entry must not stop the others, so all five frames
    // are still present.
    SpriteContainer result = load(container({{"wide", wide},
                                             {"broken", broken},
                                             {"outside", frame, 0, 1000},
                                             {"long", frame, 0, -1, 4000},
                                             {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'y', 'o', 'u'}}}));
    ASSERT_EQ(result.frames.size(), 5u);
    for (const SpriteFrame& f : result.frames) {
        EXPECT_TRUE(isPlaceholder(f, 32, 32)) << f.name;
        EXPECT_FALSE(f.fromPng) << f.name;
        EXPECT_EQ(f.indexBits, 0) << f.name;
    }
    // The ellipse: white in the middle, clear in the corners.
    const Bytes& picture = result.frames[0].rgbaPixels;
    // The two reads are alpha bytes, one of the middle pixel and one of the first.
    EXPECT_EQ(picture[(16 * 32 + 16) * 4 + 3], 255);
    EXPECT_EQ(picture[3], 0);
}

TEST(SpriteContainer, FramesPastTheDecodeLimitArePlaceholders) {
    // Every entry names one small run-length blob of 64 x 64 index bytes.
    Bytes blob = bci(64, 64, 4096, 1, {5, 255, 16, 5, 16});
    std::vector<spritefiles::Entry> entries;
    // Only the first entry stores the blob. The others are empty but give offset 0 and its length,
    // so all 100 expand the same few bytes.
    for (int i = 0; i < 100; ++i)
        entries.push_back({"f", i == 0 ? blob : Bytes{}, 0, 0, std::uint32_t(blob.size())});
    // A decoded frame takes one index byte and four colour bytes a pixel, 5 * 4096 in all, so this
    // limit holds exactly three. Without it, this small file would grow to 100 * 20480 bytes.
    SpriteContainer result = load(container(entries), 3 * 5 * 4096);
    ASSERT_EQ(result.frames.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        if (i < 3) {
            EXPECT_EQ(result.frames[i].indexPixels, repeat(4096, 5)) << i;
        } else {
            // Frames past the limit stay in the list as placeholders, so frame numbers do not
            // shift.
            EXPECT_TRUE(isPlaceholder(result.frames[i], 32, 32)) << i;
        }
    }
}

}  // namespace
