// The step's open-addressing maps against the standard map under the same inserts and erases:
// erasing closes the gap in a probe run without losing a key that lies past it, wrapped runs
// included, and the zero key keeps its own slot.
#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "physics/host/flat_map.h"

namespace physhosttest {
namespace {

// Every key of the range answers as the model does, and a walk meets exactly the model's keys.
void expectSame(const FlatMap<std::uint64_t, int>& map, const std::unordered_map<std::uint64_t, int>& model,
                const std::vector<std::uint64_t>& keys, const char* when) {
    ASSERT_EQ(map.size(), model.size()) << when;
    for (std::uint64_t key : keys) {
        auto found = map.find(key);
        auto expected = model.find(key);
        ASSERT_EQ(found != nullptr, expected != model.end()) << "key " << key << " " << when;
        if (found) {
            EXPECT_EQ(found->second, expected->second) << "key " << key << " " << when;
        }
    }
    size_t walked = 0;
    map.forEach([&](std::uint64_t key, int value) {
        ++walked;
        auto expected = model.find(key);
        ASSERT_TRUE(expected != model.end()) << "walked key " << key << " " << when;
        EXPECT_EQ(value, expected->second);
    });
    EXPECT_EQ(walked, model.size()) << when;
}

TEST(FlatMapTest, ErasesKeepEveryOtherKeyFindable) {
    struct Case {
        const char* name;
        int pool;  // the zero key and pool - 1 others, drawn once
        int live;  // keys held before an erase is as likely as an insert
        int operations;
    };
    // Near half of a small table's slots held, from a pool whose keys land all over it, makes long
    // probe runs and runs that wrap past the last slot.
    const Case cases[] = {
        {"a small table, few keys", 40, 12, 20000},
        {"a small table, half full", 2000, 31, 40000},
        {"growth between erases", 6000, 2500, 60000},
    };
    for (const Case& c : cases) {
        FlatMap<std::uint64_t, int> map;
        std::unordered_map<std::uint64_t, int> model;
        std::mt19937_64 random(1234u);
        std::vector<std::uint64_t> pool = {0};
        while (static_cast<int>(pool.size()) < c.pool) pool.push_back(random() | 1u);
        std::vector<std::uint64_t> held;
        for (int i = 0; i < c.operations; ++i) {
            const bool erase =
                static_cast<int>(held.size()) >= c.live ? random() % 4 != 0 : random() % 4 == 0;
            if (erase && !held.empty()) {
                // Mostly a key that is in, sometimes one from the pool that may not be.
                const size_t at = random() % held.size();
                const std::uint64_t key = random() % 8 != 0 ? held[at] : pool[random() % pool.size()];
                EXPECT_EQ(map.erase(key), model.erase(key)) << c.name << " erase " << key;
                held.erase(std::remove(held.begin(), held.end(), key), held.end());
            } else {
                const std::uint64_t key = pool[random() % pool.size()];
                if (!model.count(key)) held.push_back(key);
                map[key] = i;
                model[key] = i;
            }
            if (i % 97 == 0) expectSame(map, model, pool, c.name);
        }
        expectSame(map, model, pool, c.name);
        for (std::uint64_t key : pool) EXPECT_EQ(map.erase(key), model.erase(key)) << c.name;
        expectSame(map, model, pool, c.name);
        EXPECT_TRUE(map.empty()) << c.name;
    }
}

TEST(FlatMapTest, TheSetErasesAsTheMapDoes) {
    FlatSet<std::uint64_t> set;
    EXPECT_TRUE(set.insert(0));
    EXPECT_TRUE(set.insert(7));
    EXPECT_FALSE(set.insert(7));
    EXPECT_EQ(set.erase(7), 1u);
    EXPECT_EQ(set.erase(7), 0u);
    EXPECT_EQ(set.count(0), 1u);
    EXPECT_EQ(set.erase(0), 1u);
    EXPECT_EQ(set.count(0), 0u);
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.insert(7));
    EXPECT_EQ(set.count(7), 1u);
}

// A stamp vouches for earlier answers of count(): it changes with every change of the keys, stays
// over what changes none, and no two sets share one.
TEST(FlatMapTest, TheSetStampChangesExactlyWithItsKeys) {
    enum Op { Insert, Erase, Clear };
    struct Case {
        const char* name;
        Op op;
        std::uint64_t key;
        bool changes;
    };
    const Case cases[] = {
        {"a new key", Insert, 9, true},      {"a key held", Insert, 7, false},
        {"the zero key", Insert, 0, true},   {"a key not held", Erase, 5, false},
        {"a key erased", Erase, 7, true},    {"the zero key erased", Erase, 0, true},
        {"cleared", Clear, 0, true},
    };
    for (const Case& c : cases) {
        FlatSet<std::uint64_t> set;
        set.insert(7);
        set.insert(3);
        if (c.key == 0 && c.op == Erase) set.insert(0);
        const std::uint64_t before = set.stamp();
        EXPECT_NE(before, 0u) << c.name;
        EXPECT_EQ(set.stamp(), before) << c.name << ": asked twice";
        if (c.op == Insert) set.insert(c.key);
        if (c.op == Erase) set.erase(c.key);
        if (c.op == Clear) set.clear();
        EXPECT_EQ(set.stamp() != before, c.changes) << c.name;
    }
    FlatSet<std::uint64_t> one;
    FlatSet<std::uint64_t> other;
    one.insert(1);
    other.insert(1);
    EXPECT_NE(one.stamp(), other.stamp());
}

}  // namespace
}  // namespace physhosttest
