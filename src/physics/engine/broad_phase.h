// One proxy per fixture in the proxy tree, the proxies moved since the last search, and
// the overlapping pairs among them, handed on sorted and without duplicates.
#pragma once

#include "physics/engine/proxy_tree.h"

class b2Fixture;

struct b2Pair {
    int32 proxyIdA;
    int32 proxyIdB;
};

class b2BroadPhase {
public:
    b2BroadPhase();
    ~b2BroadPhase();
    b2BroadPhase(const b2BroadPhase&) = delete;
    b2BroadPhase& operator=(const b2BroadPhase&) = delete;

    int32 createProxy(const b2AABB& aabb, b2Fixture* fixture);
    void destroyProxy(int32 proxyId);
    void moveProxy(int32 proxyId, const b2AABB& aabb, const b2Vec2& displacement);

    // receiver->addPair(b2Fixture*, b2Fixture*) for each distinct overlapping pair that
    // involves a moved proxy, in ascending order of proxy ids; and, when the receiver has
    // one, receiver->prefetchPair(b2Fixture*, b2Fixture*) for a pair a little ahead, which must
    // change nothing.
    template <typename Receiver>
    void updatePairs(Receiver* receiver);

    b2Fixture* getFixture(int32 proxyId) const { return static_cast<b2Fixture*>(tree.getUserData(proxyId)); }
    const b2AABB& getFatAABB(int32 proxyId) const { return tree.getFatAABB(proxyId); }
    // Touching boxes (a difference of exactly 0) overlap.
    bool testOverlap(int32 proxyIdA, int32 proxyIdB) const;

    b2ProxyTree tree;
    int32 proxyCount;
    int32* moveBuffer;
    int32 moveCapacity;
    int32 moveCount;
    b2Pair* pairBuffer;
    int32 pairCapacity;
    int32 pairCount;
    int32 queryProxyId;

private:
    void bufferMove(int32 proxyId);
    // Steps up to the sorted pair buffer; the hand-over loop is the template above.
    void findPairs();
};

template <typename Receiver>
void b2BroadPhase::updatePairs(Receiver* receiver) {
    findPairs();
    // Each pair waits on its proxies, then their fixtures, then what the receiver reads through
    // those: each is asked for a few pairs ahead, from what the step before brought in.
    auto ahead = [this](int32 index, int32 distance) -> const b2Pair* {
        return index + distance < pairCount ? pairBuffer + index + distance : nullptr;
    };
    int32 i = 0;
    while (i < pairCount) {
        if (const b2Pair* far = ahead(i, 8)) {
            b2Prefetch(&tree.nodes[far->proxyIdA]);
            b2Prefetch(&tree.nodes[far->proxyIdB]);
        }
        if (const b2Pair* near = ahead(i, 4)) {
            b2Prefetch(getFixture(near->proxyIdA));
            b2Prefetch(getFixture(near->proxyIdB));
        }
        if constexpr (requires { receiver->prefetchPair(getFixture(0), getFixture(0)); }) {
            if (const b2Pair* next = ahead(i, 2))
                receiver->prefetchPair(getFixture(next->proxyIdA), getFixture(next->proxyIdB));
        }
        const b2Pair pair = pairBuffer[i];
        receiver->addPair(getFixture(pair.proxyIdA), getFixture(pair.proxyIdB));
        ++i;
        while (i < pairCount && pairBuffer[i].proxyIdA == pair.proxyIdA &&
               pairBuffer[i].proxyIdB == pair.proxyIdB)
            ++i;
    }
}
