/*
 * Packs data at level 9 and inflates it again, altering the packed bytes or capping the output to
 * reach a failure or a boundary. zlibInflate reports through its result and fills the caller's
 * buffer, so the cases look at both.
 */
#include "tools/assets/zlib_codec.h"

#include <gtest/gtest.h>

#include "tool_harness.h"

namespace {

TEST(ZlibCodec, EmptyInputMakesAStreamThatInflatesToNothing) {
    Bytes packed = zlibCompress(Bytes{}, 9);
    ASSERT_FALSE(packed.empty());
    EXPECT_TRUE(hasZlibHeader(packed));
    // Stale bytes in the buffer make the last check prove that old content is dropped.
    Bytes out = {1, 2, 3};
    EXPECT_TRUE(zlibInflate(packed, out));
    EXPECT_TRUE(out.empty());
}

TEST(ZlibCodec, RoundTripsDataLargerThanTheInflateWindow) {
    Bytes data = assets_test::randomBytes(200000, 7);
    data.insert(data.end(), 100000, 'a');
    Bytes out;
    ASSERT_TRUE(zlibInflate(zlibCompress(data, 9), out));
    EXPECT_EQ(out, data);
}

TEST(ZlibCodec, IgnoresBytesAfterTheEndOfTheStream) {
    const Bytes text = {'l', 'e', 'v', 'e', 'l'};
    Bytes packed = zlibCompress(text, 9);
    packed.insert(packed.end(), {'j', 'u', 'n', 'k'});
    Bytes out;
    EXPECT_TRUE(zlibInflate(packed, out));
    EXPECT_EQ(out, text);
}

TEST(ZlibCodec, StreamCutShortFails) {
    Bytes data = assets_test::randomBytes(5000, 3);
    Bytes packed = zlibCompress(data, 9);
    packed.resize(packed.size() / 2);
    Bytes out;
    EXPECT_FALSE(zlibInflate(packed, out));
    EXPECT_FALSE(zlibInflate(Bytes{0x78}, out));
}

TEST(ZlibCodec, OutputLimitStopsAnOversizedStream) {
    Bytes zeros(1 << 20, 0);
    Bytes packed = zlibCompress(zeros, 9);
    Bytes out;
    EXPECT_TRUE(zlibInflate(packed, out, zeros.size()));
    EXPECT_EQ(out.size(), zeros.size());
    // One byte below the true size of 1048576 must fail, while the exact size passes.
    EXPECT_FALSE(zlibInflate(packed, out, zeros.size() - 1));
    EXPECT_LE(out.size(), zeros.size());
}

TEST(ZlibCodec, HeaderTestFollowsTheZlibRules) {
    struct Case {
        Bytes bytes;
        bool zlib;
    };
    // The two bytes, read as one big-endian number, must divide by 31: 0x789c is 30876, or 31 *
    // 996, but 0x7800 leaves 30. 0x881c and 0x7918 do divide, and fail on the window size and the
    // method in their first byte.
    const Case cases[] = {
        {{0x78, 0x9c}, true}, {{0x78, 0xda}, true}, {{0x78, 0x01}, true},  {{0x78, 0x00}, false},
        {{0x78}, false},      {{}, false},          {{0x88, 0x1c}, false}, {{0x79, 0x18}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(hasZlibHeader(c.bytes), c.zlib) << c.bytes.size();
}

}  // namespace
