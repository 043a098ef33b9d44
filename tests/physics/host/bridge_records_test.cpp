// The bridge's records of contacts and touching pairs. Numbered records: numbers start at 1, a
// freed number answers nothing until it is given out again, and freed numbers come back before
// the list grows. Touching pairs: kept in the order they began, ended ones leaving gaps that a
// beginning pair closes once they outnumber the pairs, but never during a walk.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "physics/host/slot_list.h"
#include "physics/host/world_bridge.h"

namespace physhosttest {
namespace {

std::vector<int> walk(const SlotList<int>& a_list) {
    std::vector<int> seen;
    a_list.forEach([&](int value) { seen.push_back(value); });
    return seen;
}

TEST(SlotListTest, NumbersAreReusedAndFreedOnesAnswerNothing) {
    SlotList<int> list;
    EXPECT_EQ(list.find(0), nullptr);
    EXPECT_EQ(list.find(1), nullptr);
    const std::uint32_t first = list.add(10), second = list.add(20), third = list.add(30);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(third, 3u);
    list.remove(second);
    list.remove(second);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.find(second), nullptr);
    EXPECT_EQ(list.find(4), nullptr);
    EXPECT_EQ(walk(list), (std::vector<int>{10, 30}));
    // The freed number comes back first, with the new value in its place.
    EXPECT_EQ(list.add(40), second);
    EXPECT_EQ(list.add(50), 4u);
    ASSERT_NE(list.find(second), nullptr);
    EXPECT_EQ(*list.find(second), 40);
    EXPECT_EQ(walk(list), (std::vector<int>{10, 40, 30, 50}));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.find(first), nullptr);
    EXPECT_EQ(list.add(60), 1u);
}

std::vector<std::uint64_t> liveFirsts(const TouchPairs& a_pairs) {
    std::vector<std::uint64_t> firsts;
    for (const TouchPairs::Entry& entry : a_pairs.entries()) {
        if (entry.live) firsts.push_back(entry.first.first);
    }
    return firsts;
}

TEST(TouchPairsTest, PairsKeepTheOrderTheyBeganAcrossEndsAndClosedGaps) {
    TouchPairs pairs;
    EXPECT_EQ(pairs.oldest(), nullptr);
    for (std::uint64_t owner = 1; owner <= 100; ++owner) {
        auto [entry, made] = pairs.try_emplace({owner, 1000});
        ASSERT_TRUE(made);
        entry->second.firstSerial = owner;
    }
    auto [again, madeAgain] = pairs.try_emplace({7, 1000});
    EXPECT_FALSE(madeAgain);
    EXPECT_EQ(again->second.firstSerial, 7u);

    // Ending all but every tenth pair leaves gaps that no walk closes.
    {
        TouchPairs::Walk walk(pairs);
        for (std::uint64_t owner = 1; owner <= 100; ++owner) {
            if (owner % 10 != 0) pairs.erase(pairs.find({owner, 1000}));
        }
        EXPECT_EQ(pairs.ends(), 90u);
        for (std::uint64_t owner = 1; owner <= 100; ++owner)
            EXPECT_EQ(pairs.count({owner, 1000}), owner % 10 == 0 ? 1u : 0u) << owner;
        pairs.try_emplace({200, 1000});
        EXPECT_EQ(pairs.entries().size(), 101u);
        EXPECT_FALSE(pairs.entries()[0].live);
        EXPECT_EQ(pairs.entries()[0].endedAt, 1u);
    }
    EXPECT_EQ(pairs.size(), 11u);
    EXPECT_EQ(pairs.count({3, 1000}), 0u);
    EXPECT_EQ(pairs.oldest()->first.first, 10u);

    // Outside a walk the next beginning closes them; every pair is still found where it went.
    pairs.try_emplace({300, 1000});
    EXPECT_EQ(pairs.entries().size(), 12u);
    const std::vector<std::uint64_t> expected{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300};
    EXPECT_EQ(liveFirsts(pairs), expected);
    for (std::uint64_t owner : expected) {
        TouchPairs::Entry* entry = pairs.find({owner, 1000});
        ASSERT_NE(entry, nullptr) << owner;
        EXPECT_EQ(entry->first.first, owner);
    }
    EXPECT_EQ(pairs.find({50, 1000})->second.firstSerial, 50u);
}

}  // namespace
}  // namespace physhosttest
