// Bounding-volume tree of fattened fixture boxes. Leaves are proxies; inner nodes hold
// the union of their two children. No rebalancing: the shape follows insertion order,
// so queries walk with a stack that grows as deep as the tree goes.
#pragma once

#include <cstring>

#include "physics/engine/engine_math.h"

struct b2ProxyTreeNode {
    b2AABB aabb;
    void* userData;  // the fixture for a leaf, null for an inner node
    int32 parent;    // the next free node while on the free list
    int32 child1;
    int32 child2;

    bool isLeaf() const { return child1 == b2_nullNode; }
};

class b2ProxyTree {
public:
    b2ProxyTree();
    ~b2ProxyTree();
    b2ProxyTree(const b2ProxyTree&) = delete;
    b2ProxyTree& operator=(const b2ProxyTree&) = delete;

    int32 createProxy(const b2AABB& aabb, void* userData);
    void destroyProxy(int32 proxyId);
    // False when the fattened box still holds aabb and nothing changed.
    bool moveProxy(int32 proxyId, const b2AABB& aabb, const b2Vec2& displacement);

    // callback(proxyId) -> bool; returning false ends the query.
    template <typename Callback>
    void query(const b2AABB& box, Callback&& callback) const;

    void* getUserData(int32 proxyId) const { return nodes[proxyId].userData; }
    const b2AABB& getFatAABB(int32 proxyId) const { return nodes[proxyId].aabb; }

    int32 root;
    b2ProxyTreeNode* nodes;
    int32 nodeCount;
    int32 nodeCapacity;
    int32 freeList;

private:
    int32 allocateNode();
    void freeNode(int32 node);
    void insertLeaf(int32 leaf);
    void removeLeaf(int32 leaf);
};

// A stack of node ids that starts inline and moves to the heap when a query runs deeper.
class b2QueryStack {
public:
    b2QueryStack() : m_items(m_inline), m_count(0), m_capacity(kInline) {}
    ~b2QueryStack() {
        if (m_items != m_inline) b2Free(m_items);
    }
    b2QueryStack(const b2QueryStack&) = delete;
    b2QueryStack& operator=(const b2QueryStack&) = delete;

    void push(int32 id) {
        if (m_count == m_capacity) grow();
        m_items[m_count++] = id;
    }
    int32 pop() { return m_items[--m_count]; }
    bool empty() const { return m_count == 0; }

private:
    static constexpr int32 kInline = 1024;
    void grow() {
        int32* grown = static_cast<int32*>(b2Alloc(2 * m_capacity * static_cast<int32>(sizeof(int32))));
        std::memcpy(grown, m_items, m_count * sizeof(int32));
        if (m_items != m_inline) b2Free(m_items);
        m_items = grown;
        m_capacity *= 2;
    }

    int32 m_inline[kInline];
    int32* m_items;
    int32 m_count;
    int32 m_capacity;
};

template <typename Callback>
void b2ProxyTree::query(const b2AABB& box, Callback&& callback) const {
    b2QueryStack stack;
    stack.push(root);
    while (!stack.empty()) {
        const int32 id = stack.pop();
        if (id == b2_nullNode) continue;
        const b2ProxyTreeNode& node = nodes[id];
        if (box.lowerBound.x - node.aabb.upperBound.x > 0.0f ||
            box.lowerBound.y - node.aabb.upperBound.y > 0.0f ||
            node.aabb.lowerBound.x - box.upperBound.x > 0.0f ||
            node.aabb.lowerBound.y - box.upperBound.y > 0.0f) {
            continue;
        }
        if (node.isLeaf()) {
            if (!callback(id)) return;
        } else {
            // A tree that other work has pushed out of the cache waits on every node.
            b2Prefetch(nodes + node.child1);
            b2Prefetch(nodes + node.child2);
            stack.push(node.child1);
            stack.push(node.child2);
        }
    }
}
