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
    // involves a moved proxy, in ascending order of proxy ids.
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
    int32 i = 0;
    while (i < pairCount) {
        const b2Pair pair = pairBuffer[i];
        receiver->addPair(getFixture(pair.proxyIdA), getFixture(pair.proxyIdB));
        ++i;
        while (i < pairCount && pairBuffer[i].proxyIdA == pair.proxyIdA &&
               pairBuffer[i].proxyIdB == pair.proxyIdB)
            ++i;
    }
}
