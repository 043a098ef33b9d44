// The node pool: a container's nodes lie one after another in the order they were made, a freed
// node is made again first, a container emptied lays its next nodes out from the start, arrays
// leave the slabs alone, and over-aligned nodes keep their alignment.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "physics/host/node_pool.h"

namespace physhosttest {
namespace {

struct alignas(64) Wide {
    float values[20] = {};
};

using WideMap =
    std::unordered_map<int, Wide, std::hash<int>, std::equal_to<int>, NodePool<std::pair<const int, Wide>>>;

std::uintptr_t addressOf(const Wide& a_value) {
    return reinterpret_cast<std::uintptr_t>(&a_value);
}

// The distance between the values of keys made one after another, the same for every pair of
// them that share a slab; 0 when they are not evenly spaced.
std::ptrdiff_t spacingOf(WideMap& a_map, int a_first, int a_last) {
    const std::ptrdiff_t step =
        static_cast<std::ptrdiff_t>(addressOf(a_map.at(a_first + 1)) - addressOf(a_map.at(a_first)));
    for (int key = a_first + 1; key < a_last; ++key) {
        if (static_cast<std::ptrdiff_t>(addressOf(a_map.at(key + 1)) - addressOf(a_map.at(key))) != step)
            return 0;
    }
    return step;
}

TEST(NodePoolTest, NodesLieInTheOrderTheyWereMade) {
    WideMap map;
    for (int key = 0; key < 16; ++key) map[key];
    // The first slab holds sixteen nodes, on and on upwards, each at least a value long and
    // aligned for it.
    const std::ptrdiff_t step = spacingOf(map, 0, 15);
    EXPECT_GE(step, static_cast<std::ptrdiff_t>(sizeof(Wide)));
    for (int key = 0; key < 16; ++key) EXPECT_EQ(addressOf(map.at(key)) % alignof(Wide), 0u) << key;
    // Growing the buckets (arrays, from the heap) moves no node and takes none of the slab's.
    const std::uintptr_t third = addressOf(map.at(3));
    for (int key = 16; key < 48; ++key) map[key];
    EXPECT_EQ(addressOf(map.at(3)), third);
    EXPECT_EQ(spacingOf(map, 16, 47), step);
}

TEST(NodePoolTest, FreedNodesAreMadeAgainAndAnEmptiedMapStartsOver) {
    WideMap map;
    for (int key = 0; key < 40; ++key) map[key];
    const std::uintptr_t first = addressOf(map.at(0));
    const std::uintptr_t freed = addressOf(map.at(7));
    map.erase(7);
    map[100];
    EXPECT_EQ(addressOf(map.at(100)), freed);
    // Whatever order the nodes went back in, the next ones are laid out from the first slab on.
    map.clear();
    for (int key = 200; key < 240; ++key) map[key];
    EXPECT_EQ(addressOf(map.at(200)), first);
    EXPECT_NE(spacingOf(map, 200, 215), 0);
}

TEST(NodePoolTest, CopiesShareTheSlabs) {
    WideMap map;
    map[1];
    WideMap copy = map;
    copy[2];
    map[3];
    // Both draw from one pool: the copy's nodes and the map's never land on the same place.
    EXPECT_NE(addressOf(copy.at(2)), addressOf(map.at(3)));
    EXPECT_NE(addressOf(copy.at(1)), addressOf(map.at(1)));
    map.clear();
    EXPECT_EQ(copy.size(), 2u);
    copy[4];
    EXPECT_NE(addressOf(copy.at(4)), addressOf(copy.at(1)));
    EXPECT_NE(addressOf(copy.at(4)), addressOf(copy.at(2)));
}

}  // namespace
}  // namespace physhosttest
