#include "physics/engine/block_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

TEST(BlockAllocator, BlocksOfWholeLinesStartOnALineAcrossSlabs) {
    b2BlockAllocator allocator;
    std::vector<std::pair<void*, int32>> blocks;
    std::set<void*> distinct;
    // Enough of each size for several slabs, small sizes between them.
    for (int round = 0; round < 200; ++round) {
        for (int32 size : {64, 128, 184, 192, 256, 320, 384, 448, 512, 640, 24, 96}) {
            void* block = allocator.allocate(size);
            ASSERT_NE(block, nullptr);
            std::memset(block, round & 0xff, static_cast<size_t>(size));
            if (size % 64 == 0 || size == 184) {  // 184 takes a 192-byte block
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u) << size;
            }
            EXPECT_TRUE(distinct.insert(block).second);
            blocks.emplace_back(block, size);
        }
    }
    EXPECT_GT(allocator.chunkCount(), 64);
    for (auto [block, size] : blocks) allocator.free(block, size);
    // Freed blocks are handed out again, still on their lines.
    void* again = allocator.allocate(192);
    EXPECT_TRUE(distinct.count(again));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again) % 64, 0u);
    allocator.free(again, 192);
}

}  // namespace
