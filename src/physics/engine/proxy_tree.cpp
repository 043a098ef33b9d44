/*
 * Keeps a binary tree of boxes in one growable node array: leaves hold enlarged proxy boxes, and
 * inner nodes have two children and a box enclosing both. Nodes refer to each other by index, so
 * proxy ids stay valid when the array moves. Creating a proxy takes a free node and pairs it with
 * a leaf found by descending towards the nearer centre; a moved proxy is reinserted only once it
 * leaves its stored box. The parent field links the free list while a node is unused.
 */
#include "physics/engine/proxy_tree.h"

#include "physics/engine/fma_clones.h"

namespace {

// Touching borders count as contained.
bool contains(const b2AABB& outer, const b2AABB& inner) {
    return outer.lowerBound.x <= inner.lowerBound.x && outer.lowerBound.y <= inner.lowerBound.y &&
           inner.upperBound.x <= outer.upperBound.x && inner.upperBound.y <= outer.upperBound.y;
}

// Per coordinate, second's bound wins whenever it is at least as wide as first's.
b2AABB unionOf(const b2AABB& first, const b2AABB& second) {
    b2AABB out;
    out.lowerBound.x =
        first.lowerBound.x - second.lowerBound.x >= 0.0f ? second.lowerBound.x : first.lowerBound.x;
    out.lowerBound.y =
        first.lowerBound.y - second.lowerBound.y >= 0.0f ? second.lowerBound.y : first.lowerBound.y;
    out.upperBound.x =
        second.upperBound.x - first.upperBound.x >= 0.0f ? second.upperBound.x : first.upperBound.x;
    out.upperBound.y =
        second.upperBound.y - first.upperBound.y >= 0.0f ? second.upperBound.y : first.upperBound.y;
    return out;
}

// Links the nodes from "from" up to but excluding "to". The range must not be empty, because the
// last node is written in any case.
void chainFree(b2ProxyTreeNode* nodes, int32 from, int32 to) {
    for (int32 i = from; i < to - 1; ++i) nodes[i].parent = i + 1;
    nodes[to - 1].parent = b2_nullNode;
}

}  // namespace

b2ProxyTree::b2ProxyTree()
    : root(b2_nullNode), nodeCount(0), nodeCapacity(b2_treeInitialCapacity), freeList(0) {
    nodes =
        static_cast<b2ProxyTreeNode*>(b2Alloc(nodeCapacity * static_cast<int32>(sizeof(b2ProxyTreeNode))));
    std::memset(static_cast<void*>(nodes), 0, nodeCapacity * sizeof(b2ProxyTreeNode));
    chainFree(nodes, 0, nodeCapacity);
}

b2ProxyTree::~b2ProxyTree() {
    b2Free(nodes);
}

int32 b2ProxyTree::allocateNode() {
    // Growth doubles the array: from 16 nodes, 0 to 15 are copied, 16 to 31 form the new free
    // list, and 16 is handed out first. References into the old array are invalid afterwards.
    if (freeList == b2_nullNode) {
        b2ProxyTreeNode* old = nodes;
        const int32 oldCapacity = nodeCapacity;
        nodeCapacity *= 2;
        nodes = static_cast<b2ProxyTreeNode*>(
            b2Alloc(nodeCapacity * static_cast<int32>(sizeof(b2ProxyTreeNode))));
        std::memcpy(static_cast<void*>(nodes), old, oldCapacity * sizeof(b2ProxyTreeNode));
        std::memset(static_cast<void*>(nodes + oldCapacity), 0,
                    (nodeCapacity - oldCapacity) * sizeof(b2ProxyTreeNode));
        b2Free(old);
        chainFree(nodes, oldCapacity, nodeCapacity);
        freeList = oldCapacity;
    }
    const int32 id = freeList;
    // The next free index sits in the parent field, so it is read before that field is cleared.
    freeList = nodes[id].parent;
    nodes[id].parent = b2_nullNode;
    nodes[id].child1 = b2_nullNode;
    nodes[id].child2 = b2_nullNode;
    nodes[id].userData = nullptr;
    ++nodeCount;
    return id;
}

void b2ProxyTree::freeNode(int32 node) {
    nodes[node].parent = freeList;
    nodes[node].userData = nullptr;
    freeList = node;
    --nodeCount;
}

int32 b2ProxyTree::createProxy(const b2AABB& aabb, void* userData) {
    const int32 id = allocateNode();
    b2AABB& fat = nodes[id].aabb;
    // The margin lets a proxy move a little without any change to the tree.
    fat.lowerBound.x = aabb.lowerBound.x - b2_aabbExtension;
    fat.lowerBound.y = aabb.lowerBound.y - b2_aabbExtension;
    fat.upperBound.x = aabb.upperBound.x + b2_aabbExtension;
    fat.upperBound.y = aabb.upperBound.y + b2_aabbExtension;
    nodes[id].userData = userData;
    // Inserting may grow the array, so the reference to the fat box must not be used from here on.
    insertLeaf(id);
    return id;
}

void b2ProxyTree::destroyProxy(int32 proxyId) {
    // The leaf is unlinked first, because freeNode overwrites the parent index that removeLeaf
    // needs.
    removeLeaf(proxyId);
    freeNode(proxyId);
}

bool b2ProxyTree::moveProxy(int32 proxyId, const b2AABB& aabb, const b2Vec2& displacement) {
    // False tells the caller that the stored box still covers the proxy and the tree is unchanged.
    if (contains(nodes[proxyId].aabb, aabb)) return false;
    // This releases one inner node unless the leaf was the root, and the insertion below takes it
    // back, so a move never grows the array.
    removeLeaf(proxyId);

    const float ex = b2_aabbMultiplier * displacement.x;
    const float ey = b2_aabbMultiplier * displacement.y;
    b2AABB& fat = nodes[proxyId].aabb;
    fat.lowerBound.x = aabb.lowerBound.x - b2_aabbExtension;
    fat.lowerBound.y = aabb.lowerBound.y - b2_aabbExtension;
    fat.upperBound.x = aabb.upperBound.x + b2_aabbExtension;
    fat.upperBound.y = aabb.upperBound.y + b2_aabbExtension;
    // The box is stretched only on the side it is heading for: with ex = 2 the upper x bound grows
    // by 2 and the lower one stays.
    if (ex < 0.0f) {
        fat.lowerBound.x = ex + fat.lowerBound.x;
    } else {
        fat.upperBound.x = ex + fat.upperBound.x;
    }
    if (ey < 0.0f) {
        fat.lowerBound.y = ey + fat.lowerBound.y;
    } else {
        fat.upperBound.y = ey + fat.upperBound.y;
    }

    insertLeaf(proxyId);
    return true;
}

B2_FMA_CLONES void b2ProxyTree::insertLeaf(int32 leaf) {
    if (root == b2_nullNode) {
        root = leaf;
        nodes[leaf].parent = b2_nullNode;
        return;
    }

    // Held by value, because allocateNode below may move the array while this box is still needed.
    const b2AABB leafBox = nodes[leaf].aabb;
    // The centre is stored negated so that adding it gives a difference: a leaf spanning 2 to 4
    // has a = -3, and a box spanning 0 to 2 gives 1 - 3 = -2, a distance of 2.
    const float a = -((leafBox.upperBound.x + leafBox.lowerBound.x) * 0.5f);
    const float b = -((leafBox.upperBound.y + leafBox.lowerBound.y) * 0.5f);
    int32 sibling = root;
    while (!nodes[sibling].isLeaf()) {
        const b2AABB& box1 = nodes[nodes[sibling].child1].aabb;
        const b2AABB& box2 = nodes[nodes[sibling].child2].aabb;
        const float d1 = std::fabs(b2Fma32(box1.upperBound.x + box1.lowerBound.x, 0.5f, a)) +
                         std::fabs(b2Fma32(box1.upperBound.y + box1.lowerBound.y, 0.5f, b));
        const float d2 = std::fabs(b2Fma32(box2.upperBound.x + box2.lowerBound.x, 0.5f, a)) +
                         std::fabs(b2Fma32(box2.upperBound.y + box2.lowerBound.y, 0.5f, b));
        // A tie goes to child2.
        sibling = d1 < d2 ? nodes[sibling].child1 : nodes[sibling].child2;
    }

    int32 parent = nodes[sibling].parent;
    // A new inner node takes the sibling's place and adopts both it and the leaf.
    const int32 node = allocateNode();
    nodes[node].parent = parent;
    nodes[node].aabb = unionOf(leafBox, nodes[sibling].aabb);
    nodes[node].child1 = sibling;
    nodes[node].child2 = leaf;
    nodes[sibling].parent = node;
    nodes[leaf].parent = node;

    if (parent == b2_nullNode) {
        root = node;
        return;
    }
    if (nodes[parent].child1 == sibling) {
        nodes[parent].child1 = node;
    } else {
        nodes[parent].child2 = node;
    }

    int32 child = node;
    while (parent != b2_nullNode) {
        // Once an ancestor already encloses the grown child, the boxes above it do too, so the
        // climb can stop.
        if (contains(nodes[parent].aabb, nodes[child].aabb)) break;
        nodes[parent].aabb = unionOf(nodes[nodes[parent].child1].aabb, nodes[nodes[parent].child2].aabb);
        child = parent;
        parent = nodes[parent].parent;
    }
}

// Detaches the leaf and frees its parent, but not the leaf itself, which the caller either frees
// or inserts again.
void b2ProxyTree::removeLeaf(int32 leaf) {
    if (leaf == root) {
        root = b2_nullNode;
        return;
    }

    const int32 parent = nodes[leaf].parent;
    const int32 grandParent = nodes[parent].parent;
    const int32 sibling = nodes[parent].child1 == leaf ? nodes[parent].child2 : nodes[parent].child1;

    // The parent was the root, so the sibling takes over and no box above needs updating.
    if (grandParent == b2_nullNode) {
        root = sibling;
        nodes[sibling].parent = b2_nullNode;
        freeNode(parent);
        return;
    }

    if (nodes[grandParent].child1 == parent) {
        nodes[grandParent].child1 = sibling;
    } else {
        nodes[grandParent].child2 = sibling;
    }
    nodes[sibling].parent = grandParent;
    freeNode(parent);

    // The sibling moved up a level, so boxes are recomputed from its new parent upwards. The walk
    // ends when the new box fits in the old one, since the ancestors then still enclose it.
    for (int32 index = grandParent; index != b2_nullNode; index = nodes[index].parent) {
        const b2AABB old = nodes[index].aabb;
        nodes[index].aabb = unionOf(nodes[nodes[index].child1].aabb, nodes[nodes[index].child2].aabb);
        if (contains(old, nodes[index].aabb)) break;
    }
}
