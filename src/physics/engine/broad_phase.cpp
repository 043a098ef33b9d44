/*
 * Collects the ids of proxies that were created, or whose move the tree reported as a change, in
 * moveBuffer, and turns them into candidate pairs in one pass. findPairs queries the tree with the
 * stored box of each buffered proxy, writes the hits to pairBuffer, empties the move list and
 * sorts the pairs. Sorting puts repeated pairs next to each other, which is what updatePairs
 * relies on to hand each one over once. Both buffers come from b2Alloc, belong to this object and
 * double when full.
 */
#include "physics/engine/broad_phase.h"

#include <algorithm>
#include <cstdint>

namespace {

// Copies the first count elements bytewise and frees the old block, so T must be trivially
// copyable and pointers into the old buffer are dead afterwards.
template <typename T>
T* growBuffer(T* old, int32 count, int32* capacity) {
    *capacity *= 2;
    T* grown = static_cast<T*>(b2Alloc(*capacity * static_cast<int32>(sizeof(T))));
    std::memcpy(static_cast<void*>(grown), old, count * sizeof(T));
    b2Free(old);
    return grown;
}

}  // namespace

b2BroadPhase::b2BroadPhase()
    : proxyCount(0),
      moveCapacity(b2_broadPhaseBufferCapacity),
      moveCount(0),
      pairCapacity(b2_broadPhaseBufferCapacity),
      pairCount(0),
      queryProxyId(b2_nullNode) {
    moveBuffer = static_cast<int32*>(b2Alloc(moveCapacity * static_cast<int32>(sizeof(int32))));
    pairBuffer = static_cast<b2Pair*>(b2Alloc(pairCapacity * static_cast<int32>(sizeof(b2Pair))));
}

b2BroadPhase::~b2BroadPhase() {
    b2Free(moveBuffer);
    b2Free(pairBuffer);
}

int32 b2BroadPhase::createProxy(const b2AABB& aabb, b2Fixture* fixture) {
    const int32 proxyId = tree.createProxy(aabb, fixture);
    ++proxyCount;
    // A new proxy is buffered at once, so the next search finds its overlaps even if it never
    // moves.
    bufferMove(proxyId);
    return proxyId;
}

void b2BroadPhase::destroyProxy(int32 proxyId) {
    for (int32 i = 0; i < moveCount; ++i) {
        if (moveBuffer[i] == proxyId) {
            // The slot is blanked rather than closed up, since findPairs skips b2_nullNode.
            moveBuffer[i] = b2_nullNode;
            break;
        }
    }
    --proxyCount;
    tree.destroyProxy(proxyId);
}

void b2BroadPhase::moveProxy(int32 proxyId, const b2AABB& aabb, const b2Vec2& displacement) {
    if (tree.moveProxy(proxyId, aabb, displacement)) bufferMove(proxyId);
}

void b2BroadPhase::bufferMove(int32 proxyId) {
    if (moveCount == moveCapacity) moveBuffer = growBuffer(moveBuffer, moveCount, &moveCapacity);
    moveBuffer[moveCount++] = proxyId;
}

bool b2BroadPhase::testOverlap(int32 proxyIdA, int32 proxyIdB) const {
    const b2AABB& a = tree.getFatAABB(proxyIdA);
    const b2AABB& b = tree.getFatAABB(proxyIdB);
    if (b.lowerBound.x - a.upperBound.x > 0.0f || b.lowerBound.y - a.upperBound.y > 0.0f) return false;
    if (a.lowerBound.x - b.upperBound.x > 0.0f || a.lowerBound.y - b.upperBound.y > 0.0f) return false;
    return true;
}

void b2BroadPhase::findPairs() {
    pairCount = 0;
    for (int32 i = 0; i < moveCount; ++i) {
        // The moved proxies' own nodes lie anywhere in the tree.
        if (i + 4 < moveCount && moveBuffer[i + 4] != b2_nullNode) b2Prefetch(tree.nodes + moveBuffer[i + 4]);
        // Kept in a member because the query callback compares each hit against it.
        queryProxyId = moveBuffer[i];
        if (queryProxyId == b2_nullNode) continue;
        tree.query(tree.getFatAABB(queryProxyId), [this](int32 proxyId) {
            if (proxyId == queryProxyId) return true;
            if (pairCount == pairCapacity) pairBuffer = growBuffer(pairBuffer, pairCount, &pairCapacity);
            // If proxies 3 and 7 both moved, each query finds the other; smaller id first makes
            // both entries (3, 7), so they sort together.
            pairBuffer[pairCount].proxyIdA = std::min(proxyId, queryProxyId);
            pairBuffer[pairCount].proxyIdB = std::max(proxyId, queryProxyId);
            ++pairCount;
            return true;
        });
    }
    moveCount = 0;
    // Ids are never negative, so one 64-bit key orders by A and then B without branching.
    auto key = [](const b2Pair& p) {
        // Pair (1, 5) gives 4294967301 and (2, 0) gives 8589934592, so A decides before B.
        return (static_cast<uint64_t>(static_cast<uint32>(p.proxyIdA)) << 32) |
               static_cast<uint32>(p.proxyIdB);
    };
    std::sort(pairBuffer, pairBuffer + pairCount,
              [&key](const b2Pair& l, const b2Pair& r) { return key(l) < key(r); });
}
