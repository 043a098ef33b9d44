#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "physics/engine/block_allocator.h"
#include "physics/engine/broad_phase.h"
#include "physics/engine/stack_allocator.h"

namespace {

b2AABB box(float lx, float ly, float ux, float uy) {
    b2AABB b;
    b.lowerBound = b2Vec2(lx, ly);
    b.upperBound = b2Vec2(ux, uy);
    return b;
}

// Stands in for the contact manager: records the pairs in the order they arrive.
struct PairRecorder {
    std::vector<std::pair<b2Fixture*, b2Fixture*>> pairs;
    void addPair(b2Fixture* a, b2Fixture* b) { pairs.emplace_back(a, b); }
};

// Distinct fake fixture addresses: the broad phase never looks behind them.
b2Fixture* tag(int i) {
    return reinterpret_cast<b2Fixture*>(static_cast<std::uintptr_t>(0x1000 + 16 * i));
}

TEST(BroadPhase, PairsComeSortedAndOnce) {
    b2BroadPhase bp;
    // 0 and 1 overlap, 1 and 2 overlap, 3 is far away; all four moved, so 0-1 and 1-2 are
    // each found from both ends.
    const int p0 = bp.createProxy(box(0, 0, 1, 1), tag(0));
    const int p1 = bp.createProxy(box(0.5f, 0, 1.5f, 1), tag(1));
    const int p2 = bp.createProxy(box(1.4f, 0, 2.4f, 1), tag(2));
    bp.createProxy(box(10, 10, 11, 11), tag(3));

    PairRecorder rec;
    bp.updatePairs(&rec);
    ASSERT_EQ(rec.pairs.size(), 2u);
    EXPECT_EQ(rec.pairs[0], std::make_pair(bp.getFixture(std::min(p0, p1)), bp.getFixture(std::max(p0, p1))));
    EXPECT_EQ(rec.pairs[1], std::make_pair(bp.getFixture(std::min(p1, p2)), bp.getFixture(std::max(p1, p2))));
    EXPECT_EQ(bp.moveCount, 0);

    // Nothing moved since: no search, no pairs.
    rec.pairs.clear();
    bp.updatePairs(&rec);
    EXPECT_TRUE(rec.pairs.empty());
}

TEST(BroadPhase, FatBoxesThatTouchOverlap) {
    b2BroadPhase bp;
    // Fattened by 0.1 each, 1 + 0.1 and 1.2 - 0.1 meet exactly.
    const int a = bp.createProxy(box(0, 0, 1, 1), tag(0));
    const int b = bp.createProxy(box(1.2f, 0, 2, 1), tag(1));
    ASSERT_EQ(bp.getFatAABB(a).upperBound.x, bp.getFatAABB(b).lowerBound.x);
    EXPECT_TRUE(bp.testOverlap(a, b));
    PairRecorder rec;
    bp.updatePairs(&rec);
    EXPECT_EQ(rec.pairs.size(), 1u);
}

TEST(BroadPhase, SmallMoveStaysInsideTheFatBox) {
    b2BroadPhase bp;
    const int a = bp.createProxy(box(0, 0, 1, 1), tag(0));
    PairRecorder rec;
    bp.updatePairs(&rec);
    const b2AABB before = bp.getFatAABB(a);

    bp.moveProxy(a, box(0.05f, 0.05f, 1.05f, 1.05f), b2Vec2(0.05f, 0.05f));
    EXPECT_EQ(bp.moveCount, 0);
    EXPECT_EQ(bp.getFatAABB(a).upperBound.x, before.upperBound.x);

    // A real move re-inserts with the margin and twice the displacement ahead.
    bp.moveProxy(a, box(2, 0, 3, 1), b2Vec2(1.0f, -0.5f));
    EXPECT_EQ(bp.moveCount, 1);
    const b2AABB& fat = bp.getFatAABB(a);
    EXPECT_EQ(fat.lowerBound.x, 2.0f - 0.1f);
    EXPECT_EQ(fat.upperBound.x, 2.0f + (3.0f + 0.1f));
    EXPECT_EQ(fat.lowerBound.y, -1.0f + (0.0f - 0.1f));
    EXPECT_EQ(fat.upperBound.y, 1.0f + 0.1f);
}

TEST(BroadPhase, DestroyedProxyLeavesThePendingSearch) {
    b2BroadPhase bp;
    bp.createProxy(box(0, 0, 1, 1), tag(0));
    const int doomed = bp.createProxy(box(0.5f, 0, 1.5f, 1), tag(1));
    bp.destroyProxy(doomed);
    EXPECT_EQ(bp.proxyCount, 1);
    PairRecorder rec;
    bp.updatePairs(&rec);
    EXPECT_TRUE(rec.pairs.empty());
}

TEST(BroadPhase, ProxiesInCoordinateOrderBuildADeepChainThatQueriesStillWalk) {
    // Boxes added left to right chain the unbalanced tree far past 1024 levels.
    constexpr int kCount = 3000;
    b2BroadPhase bp;
    for (int i = 0; i < kCount; ++i) bp.createProxy(box(2.0f * i, 0, 2.0f * i + 1, 1), tag(i));

    int depth = 0;
    for (int n = bp.tree.root; n != b2_nullNode; n = bp.tree.nodes[n].child2) ++depth;
    ASSERT_GT(depth, 1100);

    int seen = 0;
    bp.tree.query(box(-1, -1, 2.0f * kCount, 2), [&](int32) { return ++seen, true; });
    EXPECT_EQ(seen, kCount);

    // A query whose callback asks to stop ends at once.
    int stops = 0;
    bp.tree.query(box(-1, -1, 2.0f * kCount, 2), [&](int32) { return ++stops, false; });
    EXPECT_EQ(stops, 1);

    PairRecorder rec;
    bp.updatePairs(&rec);
    EXPECT_TRUE(rec.pairs.empty());  // gaps of 1 are wider than two margins
}

TEST(ProxyTree, RemovingLeavesKeepsTheRestFindable) {
    b2ProxyTree tree;
    std::vector<int> ids;
    for (int i = 0; i < 64; ++i)
        ids.push_back(tree.createProxy(box(float(i % 8), float(i / 8), i % 8 + 0.5f, i / 8 + 0.5f), tag(i)));
    for (int i = 0; i < 64; i += 2) tree.destroyProxy(ids[i]);
    EXPECT_EQ(tree.nodeCount, 32 + 31);  // leaves plus the inner nodes that join them

    std::vector<void*> found;
    tree.query(box(-1, -1, 9, 9), [&](int32 id) { return found.push_back(tree.getUserData(id)), true; });
    ASSERT_EQ(found.size(), 32u);
    for (void* f : found) {
        const int i = static_cast<int>((reinterpret_cast<std::uintptr_t>(f) - 0x1000) / 16);
        EXPECT_EQ(i % 2, 1);
    }
    // Freed nodes are reused before the array grows.
    const int again = tree.createProxy(box(0, 0, 1, 1), tag(100));
    EXPECT_LT(again, 128);
}

TEST(ProxyTree, GrowsPastItsInitialCapacity) {
    b2ProxyTree tree;
    const int32 initial = tree.nodeCapacity;
    // n leaves need 2n - 1 nodes.
    const int leaves = initial / 2 + 10;
    for (int i = 0; i < leaves; ++i)
        tree.createProxy(box(float(i % 300), float(i / 300), i % 300 + 0.5f, i / 300 + 0.5f), tag(i));
    EXPECT_EQ(tree.nodeCapacity, 2 * initial);
    EXPECT_EQ(tree.nodeCount, 2 * leaves - 1);
    int seen = 0;
    tree.query(box(-1, -1, 1000, 1000), [&](int32) { return ++seen, true; });
    EXPECT_EQ(seen, leaves);
}

TEST(BlockAllocator, FreedBlocksAreReusedPerSizeClass) {
    b2BlockAllocator a;
    EXPECT_EQ(a.allocate(0), nullptr);
    void* p = a.allocate(40);  // 64-byte class
    void* q = a.allocate(64);
    EXPECT_EQ(static_cast<char*>(q) - static_cast<char*>(p), 64);  // cut in address order
    a.free(p, 40);
    EXPECT_EQ(a.allocate(50), p);
    EXPECT_EQ(a.chunkCount(), 1);
    void* other = a.allocate(100);  // 128-byte class needs its own chunk
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(a.chunkCount(), 2);
    // Beyond the largest class the heap serves the request.
    void* big = a.allocate(4000);
    std::memset(big, 0xAB, 4000);
    a.free(big, 4000);
    EXPECT_EQ(a.chunkCount(), 2);
}

TEST(BlockAllocator, ChunkRecordsGrowBeyond128) {
    b2BlockAllocator a;
    // 640-byte blocks: six per chunk.
    for (int i = 0; i < 6 * 130; ++i) ASSERT_NE(a.allocate(640), nullptr);
    EXPECT_EQ(a.chunkCount(), 130);
}

TEST(BlockAllocator, ChunksMadeOneAfterAnotherLieTogether) {
    b2BlockAllocator a;
    // The first chunks come from small slabs; the 64 after them from one slab.
    std::vector<char*> firsts;
    for (int chunk = 0; chunk < 63 + 64; ++chunk) {
        firsts.push_back(static_cast<char*>(a.allocate(640)));
        for (int i = 1; i < 6; ++i) ASSERT_NE(a.allocate(640), nullptr);
    }
    for (int chunk = 64; chunk < 63 + 64; ++chunk) ASSERT_EQ(firsts[chunk] - firsts[chunk - 1], b2_chunkSize);
    // Whatever its size class, the next chunk follows the last one carved.
    char* small = static_cast<char*>(a.allocate(16));
    char* mid = static_cast<char*>(a.allocate(100));
    EXPECT_EQ(mid - small, b2_chunkSize);
    EXPECT_EQ(a.chunkCount(), 63 + 64 + 2);
}

// A spill reuses the largest block an earlier spill gave back, never one still in use.
TEST(StackAllocator, ReusesTheLargestSpilledBlock) {
    auto stack = std::make_unique<b2StackAllocator>();
    void* first = stack->allocate(2 * b2_stackSize);
    std::memset(first, 1, 2 * b2_stackSize);
    stack->free(first);
    EXPECT_EQ(stack->allocation(), 0);

    void* smaller = stack->allocate(b2_stackSize + 8);
    EXPECT_EQ(smaller, first);
    EXPECT_EQ(stack->allocation(), b2_stackSize + 8);
    void* nested = stack->allocate(b2_stackSize + 8);  // the kept block is taken
    EXPECT_NE(nested, first);
    std::memset(nested, 2, b2_stackSize + 8);
    stack->free(nested);
    stack->free(smaller);

    void* larger = stack->allocate(3 * b2_stackSize);  // too big for the kept block
    EXPECT_NE(larger, first);
    std::memset(larger, 3, 3 * b2_stackSize);
    stack->free(larger);
    void* again = stack->allocate(3 * b2_stackSize);  // the larger one is now kept
    EXPECT_EQ(again, larger);
    stack->free(again);
    EXPECT_EQ(stack->allocation(), 0);
    EXPECT_EQ(stack->index(), 0);
}

TEST(StackAllocator, SpillsToTheHeapAndUnwinds) {
    auto stack = std::make_unique<b2StackAllocator>();
    void* a = stack->allocate(5);  // rounded to 8
    EXPECT_EQ(stack->index(), 8);
    void* b = stack->allocate(b2_stackSize - 8);
    EXPECT_EQ(stack->index(), b2_stackSize);
    void* c = stack->allocate(16);  // no room left: heap
    std::memset(c, 0, 16);
    EXPECT_EQ(stack->index(), b2_stackSize);
    EXPECT_EQ(stack->allocation(), b2_stackSize + 16);
    stack->free(c);
    stack->free(b);
    EXPECT_EQ(stack->index(), 8);
    stack->free(a);
    EXPECT_EQ(stack->allocation(), 0);

    // More than 32 outstanding requests keep working.
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(stack->allocate(8));
    for (int i = 39; i >= 0; --i) stack->free(blocks[i]);
    EXPECT_EQ(stack->index(), 0);
}

}  // namespace
