// The step's owner maps against plain insertion: over a run of steps whose owners stay, change,
// repeat, or whose kept map a script wrote to, both maps must hold what one set() per owner gives
// and iterate in the same order, and the owners the maps answer for the kept one are what it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/host/owner_maps.h"
#include "script/machine.h"
#include "script/table.h"

namespace {

using Owners = std::vector<std::pair<int, gmTableObject*>>;

std::string describe(const gmTableObject* a_table) {
    std::string text = std::to_string(a_table->getSlotCount()) + ":";
    int cursor = -2;
    while (gmTableNode* node = a_table->nextNode(&cursor)) {
        text += " " + std::to_string(cursor) + "=" + std::to_string(node->m_key.getInt()) + ">" +
                std::to_string(reinterpret_cast<std::uintptr_t>(node->m_value.getTableObject()));
    }
    return text;
}

TEST(OwnerMapsTest, BothMapsEndAsPlainInsertionOverARunOfSteps) {
    gmMachine machine;
    gmCollectionGuard hold(&machine);
    std::vector<gmTableObject*> tables;
    for (int i = 0; i < 2000; ++i) tables.push_back(machine.allocTableObject());
    auto range = [&](int first, int count) {
        Owners owners;
        for (int i = first; i < first + count; ++i)
            owners.emplace_back(1700 + i, tables[static_cast<size_t>(i)]);
        return owners;
    };
    Owners twice = range(0, 300);
    twice.emplace_back(1700 + 5, tables[5]);  // an owner of two bodies
    Owners moved = range(0, 300);
    moved[10].second = tables[1999];  // an identity now held by another table
    struct Step {
        const char* what;
        Owners owners;
        bool scriptWrites;  // a script writes to the kept map before the step
    };
    const std::vector<Step> steps = {
        {"first", range(0, 300), false},           {"same", range(0, 300), false},
        {"same again", range(0, 300), false},      {"one more", range(0, 301), false},
        {"one fewer", range(1, 300), false},       {"same after change", range(1, 300), false},
        {"kept map written", range(1, 300), true}, {"same after write", range(1, 300), false},
        {"an owner twice", twice, false},          {"twice again", twice, false},
        {"identity moved", moved, false},          {"none", {}, false},
        {"many", range(0, 1900), false},           {"many again", range(0, 1900), false},
    };

    OwnerMaps maps;
    gmTableObject* kept = machine.allocTableObject();
    gmTableObject* plainKept = machine.allocTableObject();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.scriptWrites) {
            for (gmTableObject* t : {kept, plainKept}) t->set(&machine, 1700 + 40, gmVariable());
        }
        std::vector<gmVariable> keys, values;
        maps.begin();
        for (const auto& [identity, owner] : step.owners) {
            maps.add(identity, owner);
            keys.push_back(gmVariable::makeInt(identity));
            values.push_back(gmVariable(owner));
        }
        gmTableObject* next = maps.fill(&machine, kept);
        gmTableObject* plainNext = OwnerMaps::fillPlain(&machine, plainKept, keys, values);
        EXPECT_NE(next, kept);
        EXPECT_EQ(describe(next), describe(plainNext));
        EXPECT_EQ(describe(kept), describe(plainKept));
        // The kept map's owners as the maps answer them: as a read gives them, before and after a
        // write to the map moves an identity to another owner and removes another.
        for (bool written : {false, true}) {
            if (written) {
                kept->set(&machine, 1700 + 2, gmVariable(tables[1998]));
                kept->set(&machine, 1700 + 3, gmVariable());
            }
            int differing = 0;
            for (int identity :
                 {-1, 0, 1, 1699, 1700, 1701, 1702, 1703, 1705, 1710, 1999, 2000, 3599, 3600, 9999})
                differing += maps.keptOwner(kept, identity) != kept->get(identity).getTableObject();
            EXPECT_EQ(differing, 0) << (written ? "after a write" : "as filled");
        }
        maps.published(next);
        kept = next;
        plainKept = plainNext;
    }
    // A handler that writes to the next map during the step: the next step must not copy it.
    maps.begin();
    maps.add(1, tables[0]);
    gmTableObject* next = maps.fill(&machine, kept);
    next->set(&machine, 77, gmVariable(tables[7]));
    maps.published(next);
    maps.begin();
    maps.add(1, tables[0]);
    EXPECT_TRUE(maps.fill(&machine, next)->get(77).isNull());
}

}  // namespace
