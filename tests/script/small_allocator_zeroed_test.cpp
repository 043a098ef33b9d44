// Cleared allocations: every size, from the pooled cells to the blocks that get their own mapping.
#include <gtest/gtest.h>

#include <cstring>

#include "script/page_source.h"
#include "script/small_allocator.h"

namespace {

TEST(SmallAllocatorZeroed, EverySizeComesBackClearedAndCountedLikeAlloc) {
    const int sizes[] = {1, 24, 160, 512, 513, 5120, 60000, 70000, 5 << 20, 9 << 20};
    // Over the heap alone, and over a machine's page regions.
    for (bool overPages : {false, true}) {
        gmPageSource pages;
        gmSmallAllocator allocator;
        if (overPages) allocator.setPageSource(&pages);
        for (int size : sizes) {
            // Dirty a cell of the same class first, so that a reused cell has to be cleared.
            void* dirty = allocator.alloc(size);
            std::memset(dirty, 0xAB, static_cast<std::size_t>(size));
            allocator.free(dirty);
            auto* memory = static_cast<unsigned char*>(allocator.allocZeroed(size));
            EXPECT_EQ(allocator.getMemoryUsed(), gmSmallAllocator::classSizeFor(size)) << size;
            int nonZero = 0;
            for (int i = 0; i < size; ++i) nonZero += memory[i] != 0;
            EXPECT_EQ(nonZero, 0) << size << " over pages " << overPages;
            memory[size - 1] = 1;  // the whole block is writable
            allocator.free(memory);
            EXPECT_EQ(allocator.getMemoryUsed(), 0) << size;
        }
    }
}

TEST(SmallAllocatorZeroed, ResetReleasesLargeBlocksOfBothKinds) {
    gmSmallAllocator allocator;
    allocator.allocZeroed(600);
    allocator.allocZeroed(6 << 20);
    allocator.alloc(8 << 20);
    EXPECT_EQ(allocator.getMemoryUsed(), 600 + (6 << 20) + (8 << 20));
    allocator.reset();
    EXPECT_EQ(allocator.getMemoryUsed(), 0);
}

}  // namespace
