/*
 * Checks the growable byte buffer and the byte code writer, which is used as such a buffer too.
 * The buffer has one position shared by reads and writes: each moves it forward, and seek sets it
 * within the written bytes. The writer appends opcodes with their operands and at the same time
 * counts how many stack slots the code needs. Expected results are spelled out byte by byte, since
 * the layout is what is being checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "script/byte_stream.h"

namespace {

std::vector<std::uint8_t> contents(const gmStreamBufferDynamic& a_stream) {
    return std::vector<std::uint8_t>(a_stream.data(), a_stream.data() + a_stream.size());
}

TEST(ByteStreamTest, WritesOverwriteAndExtend) {
    const struct {
        int position;
        // Eight bytes go over twelve, so the size becomes the larger of 12 and position + 8:
        // writing at 4 ends at 12 and leaves the size alone, writing at 10 ends at 18 and extends
        // it.
        int expectedSize;
    } cases[] = {{4, 12}, {10, 18}, {12, 20}, {0, 12}};
    for (const auto& c : cases) {
        gmStreamBufferDynamic stream;
        std::uint8_t zeros[12] = {};
        ASSERT_EQ(stream.write(zeros, 12), 12);
        ASSERT_GE(stream.seek(c.position), 0);
        std::uint8_t ones[8];
        std::memset(ones, 1, sizeof ones);
        EXPECT_EQ(stream.write(ones, 8), 8);
        EXPECT_EQ(stream.size(), c.expectedSize) << c.position;
        EXPECT_EQ(stream.tell(), c.position + 8);
        std::vector<std::uint8_t> bytes = contents(stream);
        for (int i = 0; i < stream.size(); ++i) {
            bool written = i >= c.position && i < c.position + 8;
            EXPECT_EQ(bytes[static_cast<std::size_t>(i)], written ? 1 : 0) << c.position << " byte " << i;
        }
    }
}

TEST(ByteStreamTest, SeekStaysInsideTheBuffer) {
    gmStreamBufferDynamic stream;
    std::uint8_t bytes[12] = {};
    stream.write(bytes, 12);
    // A successful seek returns the position it left, not the new one: here both are 12, and the
    // later seek(3) returns 12 as well. A refused seek returns -1 and does not move.
    EXPECT_EQ(stream.seek(12), 12);  // the end is a valid position
    EXPECT_EQ(stream.seek(13), -1);
    EXPECT_EQ(stream.seek(-1), -1);
    EXPECT_EQ(stream.tell(), 12);
    EXPECT_EQ(stream.seek(3), 12);
    EXPECT_EQ(stream.tell(), 3);
}

TEST(ByteStreamTest, ReadsWhatRemains) {
    gmStreamBufferDynamic stream;
    const char text[] = "abcdef";
    stream.write(text, 6);
    stream.seek(2);
    char out[8] = {};
    // Only 6 - 2 = 4 bytes are left, so the read is short. The zeroed array supplies the
    // terminator that the string comparison needs.
    EXPECT_EQ(stream.read(out, 8), 4);
    EXPECT_STREQ(out, "cdef");
    EXPECT_EQ(stream.tell(), 6);
    EXPECT_EQ(stream.read(out, 8), 0);
}

TEST(ByteStreamTest, CapacityIsThePowerOfTwoAboveTheSize) {
    const struct {
        int size;
        // Strictly above the size, so an exact power moves on to the next: 4 gives 8 and 8 gives
        // 16. The smallest capacity is 4.
        std::uint32_t capacity;
    } cases[] = {{1, 4}, {3, 4}, {4, 8}, {5, 8}, {8, 16}, {100, 128}};
    for (const auto& c : cases) {
        gmStreamBufferDynamic stream;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.size));
        stream.write(bytes.data(), c.size);
        EXPECT_EQ(stream.capacity(), c.capacity) << c.size;
        stream.reset();
        EXPECT_EQ(stream.size(), 0);
        EXPECT_EQ(stream.capacity(), c.capacity);  // kept for the next function
    }
}

TEST(ByteStreamTest, EmittersWriteLittleEndianAndCountTheStack) {
    gmByteCodeGen code;
    code.emit(BC_PUSHINT, static_cast<std::uint32_t>(0x01020304));
    code.emit(BC_DUP);
    code.emit(BC_GETGLOBAL, static_cast<std::uint64_t>(0x1122334455667788ull));
    // The push, the dup and the global read add one slot each, making 3. SETIND then takes all
    // three away, while the maximum stays at 3.
    EXPECT_EQ(code.tos(), 3);
    code.emit(BC_SETIND);
    EXPECT_EQ(code.tos(), 0);
    EXPECT_EQ(code.maxTos(), 3);
    // Each opcode fills a four-byte word. The total is 4 + 4 for the first instruction, 4 for the
    // dup, 4 + 8 for the global and 4 for the last, which is 28.
    std::vector<std::uint8_t> expected = {43, 0, 0,    0,    4,    3,    2,    1,    39,   0,    0, 0, 53, 0,
                                          0,  0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 3, 0, 0,  0};
    EXPECT_EQ(contents(code), expected);

    // The result is the offset where the reserved bytes begin, to be filled in later. Reserving
    // nothing returns the current end.
    int slot = code.reserve(12);
    EXPECT_EQ(slot, 28);
    EXPECT_EQ(code.size(), 40);
    EXPECT_EQ(code.tos(), 0);  // a reserved slot counts only once written
    EXPECT_EQ(code.reserve(0), 40);
}

TEST(ByteStreamTest, SwappedByteOrderWritesBigEndian) {
    gmByteCodeGen code;
    code.setSwapEndian(true);
    code.emit(BC_PUSHINT, static_cast<std::uint32_t>(0x01020304));
    // Opcode and operand are swapped as separate words, so their order in the stream stays the
    // same.
    std::vector<std::uint8_t> expected = {0, 0, 0, 43, 1, 2, 3, 4};
    EXPECT_EQ(contents(code), expected);
}

}  // namespace
