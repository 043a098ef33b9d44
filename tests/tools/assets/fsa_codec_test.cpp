// The tool's FSA and BCI codec: reader failures, the fields it carries through a write, the
// run-length coder, and the conversions between BCI frames and role images.
#include "tools/assets/fsa_codec.h"

#include <gtest/gtest.h>

#include "support/sprite_files.h"

namespace {

using spritefiles::bci;
using spritefiles::container;

Bytes repeat(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

// Returns a fixed word on success, so an unexpected success shows up as a mismatch against the
// expected message.
std::string readError(const Bytes& bytes, std::size_t limit = fsaDecodeLimit) {
    FsaContainer model;
    std::string error;
    if (readFsaContainer(bytes, model, error, limit)) return "(read)";
    return error;
}

TEST(FsaReader, RefusesWhatItCannotRead) {
    Bytes fourFrames = container({{"a", {1}}, {"b", {2}}, {"c", {3}}, {"d", {4, 5}}});
    Bytes pastEnd = fourFrames;
    // Only the last frame's second byte goes missing, so the first three frames still fit and the
    // message has to name frame 3.
    pastEnd.pop_back();
    // The last two values are an offset and a size that replace the real ones. 0xffffffff + 2 is 1
    // in 32 bits, which would look as if it fitted.
    Bytes wrapping = container({{"a", {1}, 0, 0xffffffff, 2}});
    Bytes hugeCount = container({});
    // Bytes 8 to 11 hold the frame count, lowest byte first.
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xff;
    Bytes tooMany = container({});
    tooMany[10] = 1, tooMany[8] = 1;  // 65537
    // 1033 runs of 65025 bytes pass 64 MiB.
    Bytes runs;
    // A count byte of 255 is multiplied by the byte after it, so each triple stands for 255 * 255
    // = 65025 sevens. 1032 of them make 67105800 bytes, just under 64 MiB (67108864), and the
    // 1033rd goes over.
    for (int i = 0; i < 1033; ++i) runs.insert(runs.end(), {7, 255, 255});
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    // A BCI header is 16 bytes, so the 15-byte image is one short. The 1x1 size in the run cases
    // does not stop the decoder, which follows the runs and has to be held by the limit.
    const Case cases[] = {
        {"short", {'Q', 'B'}, "not an FSA container"},
        {"15-byte BCI", Bytes{'B', 'C', 'I', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not an FSA container"},
        {"magic", Bytes(64, 0), "not an FSA container"},
        {"count past 65536", tooMany, "frame directory exceeds file size"},
        {"count of 2^32 - 1", hugeCount, "frame directory exceeds file size"},
        {"frame past the end", pastEnd, "frame 3 exceeds file size"},
        {"offset and size wrap in 32 bits", wrapping, "frame 0 exceeds file size"},
        {"runs past 64 MiB", container({{"r", bci(1, 1, 1, 1, runs)}}), "RLE run exceeds 64 MiB"},
        {"a bare image too", bci(1, 1, 1, 1, runs), "RLE run exceeds 64 MiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(readError(c.bytes), c.error) << c.what;
}

TEST(FsaReader, CountsOfZeroAndOfTheMostFrames) {
    FsaContainer model;
    std::string error;
    // With no frames the directory is empty, and whatever follows the 64-byte header is the
    // trailer.
    ASSERT_TRUE(readFsaContainer(container({}, {1, 2, 3}), model, error)) << error;
    EXPECT_TRUE(model.frames.empty());
    EXPECT_EQ(model.trailer, (Bytes{1, 2, 3}));

    Bytes most = container({});
    most[8] = 0, most[10] = 1;  // 65536 entries of empty blobs
    // 64 header bytes and 128 for each entry. All-zero entries are valid frames with no name and
    // no data.
    most.resize(64 + 128 * 65536, 0);
    ASSERT_TRUE(readFsaContainer(most, model, error)) << error;
    EXPECT_EQ(model.frames.size(), 65536u);
    EXPECT_EQ(writeFsaContainer(model), most);
}

TEST(FsaReader, CarriesEveryFieldThroughAWrite) {
    // Each frame has something a plain rewrite would lose: bytes past the image, a last run cut
    // off before its multiplier (3, 255), a lone last value, too few pixels for the size, a BCI
    // mark without a full header, and no data at all.
    std::vector<spritefiles::Entry> entries = {
        {"raw extra", bci(2, 1, 5, 0x80000000, {1, 2, 3, 4, 5}), 7},
        {"rle pair tail", bci(2, 2, 4, 1 | 6, {9, 4, 3, 255})},
        {"rle odd tail", bci(3, 1, 3, 1, {8, 3, 1})},
        {"short", bci(4, 4, 16, 1, {2, 5})},
        {"opaque", {'B', 'C', 'I', ' ', 1, 2, 3}},
        {"", {}},
    };
    Bytes bytes = container(entries, {0xEE, 0xFF}, 0x12345678);
    // Bytes 12 to 63 of the header are carried as the 52-byte tail.
    bytes[40] = 0x42;                    // header tail
    // Entry 5 starts at 64 + 128 * 5 = 704 and its name field 12 bytes later. The field still
    // begins with a NUL, so the name reads as empty and only the raw field keeps these letters.
    bytes[64 + 128 * 5 + 12 + 1] = 'b';  // a name field whose NUL is followed by bytes
    bytes[64 + 128 * 5 + 12 + 3] = 'x';
    FsaContainer model;
    std::string error;
    ASSERT_TRUE(readFsaContainer(bytes, model, error)) << error;
    EXPECT_EQ(model.word4, 0x12345678u);
    EXPECT_EQ(model.headerTail.size(), 52u);
    EXPECT_EQ(model.trailer, (Bytes{0xEE, 0xFF}));
    // The blobs lie in directory order with no gaps, which is what lets the writer reproduce the
    // offsets.
    EXPECT_TRUE(model.contiguous);
    ASSERT_EQ(model.frames.size(), 6u);
    EXPECT_EQ(model.frames[0].reserved, 7u);
    EXPECT_EQ(model.frames[0].pixels, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(model.frames[1].pixels, (Bytes{9, 9, 9, 9}));
    EXPECT_EQ(model.frames[1].rleTail, (Bytes{3, 255}));
    EXPECT_EQ(model.frames[2].rleTail, (Bytes{1}));
    // The 4x4 size asks for 16 bytes but the run gives 5. The reader keeps the 5 and adds no
    // padding.
    EXPECT_EQ(model.frames[3].pixels, repeat(5, 2));
    EXPECT_FALSE(model.frames[4].isBci);
    EXPECT_EQ(model.frames[4].blob.size(), 7u);
    EXPECT_EQ(model.frames[5].name, "");
    EXPECT_EQ(model.frames[5].rawNameField.size(), 116u);
    // The fields checked above matter only if nothing else was lost, and this compares the whole
    // file.
    EXPECT_EQ(writeFsaContainer(model), bytes);
}

TEST(FsaReader, WhatIsNotKeptIsWrittenInItsPlainForm) {
    // The name fills all 116 bytes of its field, so there is no room for a NUL.
    Bytes noNul = container({{std::string(116, 'n'), {}}});
    // Frame a takes bytes 1 to 2 of the data and frame b byte 0, so the directory order is not the
    // order of the data.
    Bytes outOfOrder = container({{"a", {1, 2}, 0, 1}, {"b", {3}, 0, 0, 1}});
    FsaContainer model;
    std::string error;
    ASSERT_TRUE(readFsaContainer(noNul, model, error)) << error;
    EXPECT_TRUE(model.headerTail.empty());
    EXPECT_EQ(model.frames[0].name, std::string(116, 'n'));
    Bytes written = writeFsaContainer(model);
    EXPECT_EQ(written[64 + 12 + 115], 0);
    // Putting back the one byte the writer turned into a NUL shows that nothing else changed.
    written[64 + 12 + 115] = 'n';
    EXPECT_EQ(written, noNul);

    ASSERT_TRUE(readFsaContainer(outOfOrder, model, error)) << error;
    EXPECT_FALSE(model.contiguous);
    FsaContainer again;
    ASSERT_TRUE(readFsaContainer(writeFsaContainer(model), again, error)) << error;
    // The writer lays blobs out in directory order: offsets change, but each frame keeps its own
    // bytes.
    EXPECT_TRUE(again.contiguous);
    EXPECT_EQ(again.frames[0].blob, (Bytes{2, 3}));
    EXPECT_EQ(again.frames[1].blob, (Bytes{1}));
}

TEST(FsaReader, RunsOfNothingGiveNoPixels) {
    FsaFrame frame;
    std::string error;
    // 5 is repeated 255 * 0 times and 6 zero times, so only the single 7 remains. The runs are
    // complete, so none of their bytes count as a tail.
    Bytes image = bci(1, 1, 0, 1, {5, 255, 0, 6, 0, 7, 1});
    ASSERT_TRUE(readBciImage(image.data(), image.size(), frame, error)) << error;
    EXPECT_EQ(frame.pixels, (Bytes{7}));
    EXPECT_TRUE(frame.rleTail.empty());
    FsaFrame nothing;
    Bytes empty = bci(3, 1, 3, 1, {7, 0});
    ASSERT_TRUE(readBciImage(empty.data(), empty.size(), nothing, error)) << error;
    EXPECT_TRUE(nothing.pixels.empty());
    // A run of length zero is not carried: the header fields survive a write, but the two run
    // bytes do not.
    EXPECT_EQ(writeBciImage(nothing), bci(3, 1, 3, 1, {}));
}

TEST(FsaReader, AContainerMayNotDecodePastItsLimit) {
    // Every entry names the same blob of 65025 pixel bytes.
    Bytes blob = bci(255, 255, 65025, 1, {1, 255, 255});
    std::vector<spritefiles::Entry> entries;
    for (int i = 0; i < 64; ++i)
        entries.push_back({"f" + std::to_string(i), i == 0 ? blob : Bytes{}, 0, 0, 19});
    // Each entry costs its decoded size even though the 19 stored bytes are shared. Sixteen take
    // 1040400 of 1048576 bytes, so frame 16, the seventeenth, is the first not to fit.
    EXPECT_EQ(readError(container(entries), std::size_t(1) << 20),
              "frame 16 (f16) takes the container past 1 MiB");
    EXPECT_EQ(readError(container(entries)), "(read)");
    // Blobs that are not BCI count by their stored size, and twice when two entries share one:
    // 1200000 bytes here.
    Bytes opaque(600000, 'x');
    EXPECT_EQ(readError(container({{"a", opaque}, {"b", {}, 0, 0, 600000}}), std::size_t(1) << 20),
              "frame 1 (b) takes the container past 1 MiB");
}

TEST(BciRle, EncodesMaximalRuns) {
    struct Case {
        Bytes pixels;
        Bytes runs;
    };
    // A count up to 254 takes one byte. From 255 on, a run is written as 255 and a multiplier,
    // then the remainder as a new run: 300 is 255 * 1 + 45, and 65280 is 255 * 255 + 255 * 1.
    const Case cases[] = {
        {{}, {}},
        {repeat(254, 4), {4, 254}},
        {repeat(255, 4), {4, 255, 1}},
        {repeat(300, 4), {4, 255, 1, 4, 45}},
        {repeat(65280, 4), {4, 255, 255, 4, 255, 1}},
        {{1, 1, 2, 1}, {1, 2, 2, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeBciRle(c.pixels), c.runs) << c.pixels.size();
        FsaFrame frame;
        std::string error;
        // The header's size and count do not match the runs here, and the reader still has to
        // return all the pixels they hold.
        Bytes image = bci(1, 1, 0, 1, c.runs);
        ASSERT_TRUE(readBciImage(image.data(), image.size(), frame, error));
        EXPECT_EQ(frame.pixels, c.pixels);
    }
}

TEST(RoleImage, ExpandsNibblesLeftFirstAndPacksThemBack) {
    FsaFrame frame;
    frame.isBci = true;
    frame.width = 2;
    frame.height = 2;
    // The low nibble is the left pixel, so 0x21 gives roles 1 and 2. Three bytes give six pixels,
    // and the last two are filled with role 0.
    frame.pixels = {0x21, 0x43, 0x05};  // one byte short; no byte beyond
    RolePalette palette{};
    palette[5] = {1, 2, 3, 4};
    PngImage image;
    ASSERT_TRUE(expandRoleImage(frame, palette, image));
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    EXPECT_TRUE(image.indexed);
    EXPECT_EQ(image.palette[5], (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(image.pixels, (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
    // The first added byte completes the 2x2 frame and replaces the padding. The second lies past
    // it and must be ignored.
    frame.pixels.push_back(0x77);
    frame.pixels.push_back(0x99);
    ASSERT_TRUE(expandRoleImage(frame, palette, image));
    EXPECT_EQ(image.pixels, (Bytes{1, 2, 3, 4, 5, 0, 7, 7}));

    FsaFrame packed;
    std::string error;
    ASSERT_TRUE(packRoleImage(packed, image, error)) << error;
    EXPECT_TRUE(packed.isBci);
    EXPECT_EQ(packed.width, 2);
    EXPECT_EQ(packed.height, 2);
    EXPECT_EQ(packed.count, 4u);
    // Packing returns the four bytes the image shows. The extra 0x99 never reached the image, so
    // it cannot come back.
    EXPECT_EQ(packed.pixels, (Bytes{0x21, 0x43, 0x05, 0x77}));

    FsaFrame huge;
    huge.width = huge.height = 65535;
    // The size alone is enough to refuse the frame: about 8.6 billion roles, with no pixel data
    // behind them.
    EXPECT_FALSE(expandRoleImage(huge, palette, image));
}

TEST(RoleImage, PackingRefusesImagesThatAreNoFrames) {
    auto indexed = [](std::int32_t w, std::int32_t h, std::uint8_t value) {
        PngImage image;
        image.width = w;
        image.height = h;
        image.indexed = true;
        // The pixel buffer matches the size given, so each case has only one thing wrong with it.
        image.pixels.assign(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)), value);
        return image;
    };
    PngImage rgba = indexed(2, 1, 0);
    rgba.indexed = false;
    // Two pixels of four bytes each, so the image is well formed and is refused only for having no
    // palette.
    rgba.pixels.resize(8);
    struct Case {
        PngImage image;
        std::string error;
    };
    // A frame's width is stored in bytes, so 131072 pixels are 65536 bytes, one more than 16 bits
    // hold, as is a height of 65536. 16 is the first value too large for a nibble.
    const Case cases[] = {
        {rgba, "frame image is not indexed"},
        {indexed(3, 2, 1), "frame width must be even (two pixels per byte); got 3"},
        {indexed(0, 0, 1), "frame size out of range"},
        {indexed(131072, 1, 1), "frame size out of range"},
        {indexed(2, 65536, 1), "frame size out of range"},
        {indexed(4, 1, 16), "palette index 16 is not a role (0-15)"},
    };
    for (const Case& c : cases) {
        FsaFrame frame;
        std::string error;
        EXPECT_FALSE(packRoleImage(frame, c.image, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
