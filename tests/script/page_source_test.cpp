// Blocks carved from the machine's page regions: reused by size, cleared when asked, and counted by
// the allocators exactly as heap blocks are.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "script/mem_chain.h"
#include "script/page_source.h"
#include "script/small_allocator.h"

namespace {

constexpr std::size_t k64K = 64 * 1024;

TEST(PageSource, FreedBlocksComeBackBySizeAndClearedWhenAsked) {
    gmPageSource pages;
    void* first = pages.alloc(5144);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(pages.owns(first));
    std::memset(first, 0xCD, 5144);
    pages.free(first, 5144);
    // A block of another size does not take it; one of the same size does, cleared.
    void* other = pages.alloc(700);
    EXPECT_NE(other, first);
    auto* again = static_cast<unsigned char*>(pages.allocZeroed(5144));
    EXPECT_EQ(static_cast<void*>(again), first);
    int nonZero = 0;
    for (int i = 0; i < 5144; ++i) nonZero += again[i] != 0;
    EXPECT_EQ(nonZero, 0);
    int local = 0;
    EXPECT_FALSE(pages.owns(&local));
}

TEST(PageSource, ManyRegionsKeepEveryBlockApartAndWritable) {
    gmPageSource pages;
    std::vector<unsigned char*> blocks;
    // Past the small regions and into several huge ones.
    for (int i = 0; i < 2000; ++i) {
        auto* block = static_cast<unsigned char*>(pages.allocZeroed(k64K - 64 * (i % 7)));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block[0], 0);
        block[0] = static_cast<unsigned char>(i);
        blocks.push_back(block);
    }
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(blocks[i][0], static_cast<unsigned char>(i)) << i;
}

TEST(PageSource, FreshBlocksAreWhollyZeroAcrossRegionsFaultedInAhead) {
    // 20 MB runs through the small regions and huge ones of 2, 2, 4, 8 and 16 MB, each but the
    // first faulted in ahead of the carving.
    constexpr std::size_t kBytes = k64K;
    const std::vector<unsigned char> zero(kBytes, 0);
    gmPageSource pages;
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 320; ++i) {
        auto* block = static_cast<unsigned char*>(pages.allocZeroed(kBytes));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(std::memcmp(block, zero.data(), kBytes), 0) << i;
        std::memset(block, i & 0xFF, kBytes);
        blocks.push_back(block);
    }
    for (int i = 0; i < 320; ++i) {
        EXPECT_EQ(blocks[i][0], i & 0xFF) << i;
        EXPECT_EQ(blocks[i][kBytes - 1], i & 0xFF) << i;
    }
}

TEST(PageSource, GoesWhileItsNextPagesMayStillBeFaultingIn) {
    for (int round = 0; round < 8; ++round) {
        gmPageSource pages;
        // Stops across the first huge regions, where pages asked for ahead may still be faulting in.
        const int stop = 12 + round * 9;
        for (int i = 0; i < stop; ++i) ASSERT_NE(pages.alloc(k64K), nullptr);
    }
}

TEST(PageSource, BigBlocksStayApartAndComeBackByTheirRoundedSize) {
    // Sizes on both sides of the 64 KB step, up to the largest; the rest of each region a block
    // does not fit in becomes free blocks that later ones take.
    const std::size_t sizes[] = {k64K,         k64K + 1,      100 * 1024, 128 * 1024, 128 * 1024 + 64,
                                 300 * 1024,   700 * 1024,    1 << 20,    5000,       (1 << 20) - 64};
    gmPageSource pages;
    struct Live {
        unsigned char* m_block;
        std::size_t m_bytes;
    };
    std::vector<Live> live;
    for (int round = 0; round < 6; ++round) {
        for (std::size_t bytes : sizes) {
            auto* block = static_cast<unsigned char*>(pages.allocZeroed(bytes));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(pages.owns(block));
            ASSERT_EQ(block[0] | block[bytes / 2] | block[bytes - 1], 0) << bytes;
            std::memset(block, static_cast<int>(live.size() & 0xFF), bytes);
            live.push_back({block, bytes});
        }
    }
    for (std::size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(live[i].m_block[0], i & 0xFF) << i;
        EXPECT_EQ(live[i].m_block[live[i].m_bytes - 1], i & 0xFF) << i;
    }
    // A freed big block is the next one of any size it rounds to, cleared when asked.
    Live freed = live[7];
    pages.free(freed.m_block, freed.m_bytes);
    auto* again = static_cast<unsigned char*>(pages.allocZeroed((1 << 20) - 1000));
    EXPECT_EQ(again, freed.m_block);
    EXPECT_EQ(again[0] | again[(1 << 20) - 1001], 0);
}

std::atomic<bool> g_faultsHeld{false};
std::atomic<bool> g_faultsDone{false};

// Faults a range in only once the test lets it, as a slow machine would.
void heldFault(char* a_start, std::size_t a_bytes) {
    while (g_faultsHeld.load()) std::this_thread::yield();
    for (std::size_t at = 0; at < a_bytes; at += 4096) a_start[at] = 0;
    g_faultsDone = true;
}

TEST(PageSource, CarvingGoesOnInOrdinaryPagesWhileAHugePageFaultsIn) {
    constexpr std::size_t kBytes = k64K;
    const std::vector<unsigned char> zero(kBytes, 0);
    g_faultsHeld = true;
    g_faultsDone = false;
    gmPageSource pages(heldFault);
    std::vector<unsigned char*> blocks;
    auto carve = [&](int a_count) {
        for (int i = 0; i < a_count; ++i) {
            auto* block = static_cast<unsigned char*>(pages.allocZeroed(kBytes));
            ASSERT_NE(block, nullptr);
            ASSERT_EQ(std::memcmp(block, zero.data(), kBytes), 0) << blocks.size();
            std::memset(block, static_cast<int>(blocks.size() & 0xFF), kBytes);
            blocks.push_back(block);
        }
    };
    // The two small regions hold 8 blocks; the first huge page is held back, so the next 16 come
    // from ordinary pages.
    carve(24);
    EXPECT_EQ(pages.getBridgedBytes(), 16 * kBytes);
    EXPECT_FALSE(g_faultsDone.load());

    g_faultsHeld = false;
    while (pages.isFaultingAhead()) std::this_thread::yield();
    // Back in the huge page, which holds 32 blocks: no more ordinary pages.
    carve(20);
    EXPECT_EQ(pages.getBridgedBytes(), 16 * kBytes);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_TRUE(pages.owns(blocks[i])) << i;
        EXPECT_EQ(blocks[i][0], i & 0xFF) << i;
        EXPECT_EQ(blocks[i][kBytes - 1], i & 0xFF) << i;
    }
}

TEST(PageSource, AllocatorOverPagesReleasesItsBlocksOnReset) {
#if defined(GM_ADDRESS_CHECKED)
    GTEST_SKIP() << "under the address checker large blocks stay heap blocks";
#endif
    gmPageSource pages;
    gmSmallAllocator allocator;
    allocator.setPageSource(&pages);
    void* table = allocator.allocZeroed(5120);
    EXPECT_TRUE(pages.owns(table));
    allocator.allocZeroed(6 << 20);
    EXPECT_EQ(allocator.getMemoryUsed(), 5120 + (6 << 20));
    allocator.reset();
    EXPECT_EQ(allocator.getMemoryUsed(), 0);
    // The block went back to the pages and is the next of its size.
    EXPECT_EQ(static_cast<char*>(pages.alloc(5120 + 24)) + 24, table);
}

TEST(PageSource, ChainBlocksComeFromPagesAndGoBackOnFree) {
    gmPageSource pages;
    gmMemChain chain(96, 32);
    chain.setPageSource(&pages);
    void* element = chain.alloc();
    EXPECT_TRUE(pages.owns(element));
    for (int i = 0; i < 100; ++i) chain.alloc();
    EXPECT_EQ(chain.getBlockCount(), 4u);
    chain.free();
    EXPECT_EQ(chain.getBlockCount(), 0u);
    // The freed blocks are handed out again for the same size.
    gmMemChain next(96, 32);
    next.setPageSource(&pages);
    EXPECT_TRUE(pages.owns(next.alloc()));
}

}  // namespace
