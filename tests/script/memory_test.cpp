/*
 * Pins the byte accounting, cell reuse and alignment of the script memory layer, from the
 * small-cell allocator and the block chains up to the object pools inside a machine. Expectations
 * are exact byte counts, so a changed class, block or object size fails here. Object sizes are
 * taken as differences between two readings of one machine, so its earlier allocations do not
 * disturb them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "script/machine.h"
#include "script/mem_chain.h"
#include "script/small_allocator.h"

namespace {

TEST(SmallAllocator, RequestsTakeTheSmallestClassThatFits) {
    struct Case {
        int request;
        int classSize;
    };
    // Classes go up in steps of 8 to 32 bytes and then double to 512, so 33 bytes already cost a
    // 64-byte cell. A request of 0 still takes a cell of 8, while 513 is past the largest class
    // and is counted as it stands.
    const Case cases[] = {{0, 8},   {1, 8},    {8, 8},     {9, 16},    {17, 24},   {25, 32},
                          {33, 64}, {65, 128}, {129, 256}, {257, 512}, {512, 512}, {513, 513}};
    for (const Case& c : cases) {
        gmSmallAllocator allocator;
        EXPECT_EQ(gmSmallAllocator::classSizeFor(c.request), c.classSize) << c.request;
        void* memory = allocator.alloc(c.request);
        EXPECT_EQ(allocator.getMemoryUsed(), c.classSize) << c.request;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 8, 0u) << c.request;
        allocator.free(memory);
        EXPECT_EQ(allocator.getMemoryUsed(), 0) << c.request;
    }
}

TEST(SmallAllocator, FreedCellIsReusedByItsClass) {
    gmSmallAllocator allocator;
    void* nine = allocator.alloc(9);
    allocator.free(nine);
    EXPECT_EQ(allocator.alloc(16), nine);
}

TEST(SmallAllocator, LargeBlocksAreSeparateAndCountedExactly) {
    gmSmallAllocator allocator;
    void* a = allocator.alloc(513);
    EXPECT_EQ(allocator.getMemoryUsed(), 513);
    void* b = allocator.alloc(4000);
    EXPECT_EQ(allocator.getMemoryUsed(), 4513);
    std::memset(b, 0xAB, 4000);
    allocator.free(a);
    EXPECT_EQ(allocator.getMemoryUsed(), 4000);
    allocator.reset();  // releases b
    EXPECT_EQ(allocator.getMemoryUsed(), 0);
}

TEST(SmallAllocator, ManyCellsAreDistinctAndWritable) {
    gmSmallAllocator allocator;
    std::set<void*> seen;
    for (int i = 0; i < 1000; ++i) {
        void* cell = allocator.alloc(24);
        std::memset(cell, i & 0xFF, 24);
        EXPECT_TRUE(seen.insert(cell).second);
    }
    EXPECT_EQ(allocator.getMemoryUsed(), 24 * 1000);
    for (void* cell : seen) allocator.free(cell);
    EXPECT_EQ(allocator.getMemoryUsed(), 0);
}

TEST(MemChain, HandsOutElementsBlockAfterBlockAndReusesBlocksAfterReset) {
    gmMemChain chain(16, 4);
    void* first = chain.alloc();
    for (int i = 1; i < 4; ++i) chain.alloc();
    EXPECT_EQ(chain.getBlockCount(), 1u);
    chain.alloc();
    EXPECT_EQ(chain.getBlockCount(), 2u);
    EXPECT_EQ(chain.getSystemMemUsed(), 2u * 64u);
    // Resetting rewinds to the first element but keeps both blocks: of the next five allocations
    // four fill the first block and one opens the second, so none is added.
    chain.reset();
    EXPECT_EQ(chain.alloc(), first);
    for (int i = 0; i < 4; ++i) chain.alloc();
    EXPECT_EQ(chain.getBlockCount(), 2u);  // the second block was reused
    chain.free();
    EXPECT_EQ(chain.getBlockCount(), 0u);
}

TEST(MemChain, AlignedAllocationRoundsTheCursorUp) {
    gmMemChain chain(12, 8);
    chain.alloc();
    void* aligned = chain.allocAligned(8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 8, 0u);
}

TEST(MemChain, AnAlignedPoolStillFitsItsElementsInEachBlock) {
    // Each block carries 63 bytes beyond its 64 * 32 = 2048, the most that moving its start up to
    // a 64-byte boundary can cost. All 32 elements therefore still fit, and 96 allocations need
    // three blocks of 2111 bytes.
    gmObjectPool pool(64, 32, 64);
    for (int i = 0; i < 32 * 3; ++i) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool.alloc()) % 64, 0u) << i;
    EXPECT_EQ(pool.getSystemMemUsed(), 3u * (64u * 32u + 63u));
}

TEST(ObjectAccounting, TablesSitOnLinesOfTheirOwn) {
    gmMachine machine;
    for (int i = 0; i < 100; ++i) {
        machine.allocStringObject("between");  // other pools' allocations do not shift the tables
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(machine.allocTableObject()) % 64, 0u) << i;
    }
}

TEST(ObjectAccounting, EveryKindAddsItsPoolSize) {
    gmMachine machine;
    struct Case {
        const char* kind;
        int bytes;
    };
    int type = machine.createUserType("Box");
    int before = machine.getObjectBytes();
    // Equal strings share one object, so this text must be one the machine does not hold yet, or
    // the count would not move.
    machine.allocStringObject("fresh text");
    EXPECT_EQ(machine.getObjectBytes() - before, 64);
    before = machine.getObjectBytes();
    machine.allocTableObject();
    EXPECT_EQ(machine.getObjectBytes() - before, 72);
    before = machine.getObjectBytes();
    machine.allocFunctionObject();
    EXPECT_EQ(machine.getObjectBytes() - before, 96);
    before = machine.getObjectBytes();
    machine.allocUserObject(nullptr, type);
    EXPECT_EQ(machine.getObjectBytes() - before, 48);
    EXPECT_EQ(machine.getCurrentMemoryUsage(),
              machine.getObjectBytes() + machine.getSmallAllocator().getMemoryUsed());
}

}  // namespace
