#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "script/machine.h"

namespace {

class TableTest : public ::testing::Test {
protected:
    gmMachine machine;
    gmTableObject* table = machine.allocTableObject();

    void put(int key, int value) { table->set(&machine, key, gmVariable::makeInt(value)); }
    void drop(int key) { table->set(&machine, key, gmVariable()); }
    std::vector<int> keysInNodeOrder() const {
        std::vector<int> keys;
        int cursor = -2;
        while (gmTableNode* node = table->nextNode(&cursor)) keys.push_back(node->m_key.getInt());
        return keys;
    }
    // Both tables hold the same nodes at the same indices.
    static void expectSameNodes(const gmTableObject* a_expected, const gmTableObject* a_actual) {
        ASSERT_EQ(a_actual->getSlotCount(), a_expected->getSlotCount());
        ASSERT_EQ(a_actual->count(), a_expected->count());
        int cursorA = -2, cursorB = -2;
        for (;;) {
            gmTableNode* a = a_expected->nextNode(&cursorA);
            gmTableNode* b = a_actual->nextNode(&cursorB);
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (!a) break;
            EXPECT_EQ(cursorA, cursorB);
            EXPECT_TRUE(gmSameKey(a->m_key, b->m_key));
            EXPECT_TRUE(gmSameKey(a->m_value, b->m_value));
        }
    }
};

TEST_F(TableTest, NewTableIsEmptyAndAccounted) {
    int before = machine.getObjectBytes();
    gmTableObject* another = machine.allocTableObject();
    EXPECT_EQ(machine.getObjectBytes(), before + 72);
    EXPECT_EQ(another->count(), 0);
    EXPECT_EQ(another->getSlotCount(), 0);
    EXPECT_TRUE(another->get(1).isNull());
}

TEST_F(TableTest, FirstInsertionsFillMainPositionsThenGrowToEight) {
    int smallBytes = machine.getSmallAllocator().getMemoryUsed();
    put(0, 10);
    EXPECT_EQ(table->getSlotCount(), 4);
    EXPECT_EQ(machine.getSmallAllocator().getMemoryUsed(), smallBytes + 256);  // 4 nodes of 40 bytes
    put(1, 11);
    put(2, 12);
    EXPECT_EQ(table->getSlotCount(), 4);
    put(3, 13);
    EXPECT_EQ(table->getSlotCount(), 8);
    EXPECT_EQ(table->count(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(table->get(k).getInt(), 10 + k);
    EXPECT_EQ(keysInNodeOrder(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(TableTest, ShrinksWhenTheFreePointerRunsOutOnASparseTable) {
    for (int k = 0; k < 8; ++k) put(k, k);
    ASSERT_EQ(table->getSlotCount(), 16);
    for (int k = 1; k < 8; ++k) drop(k);
    ASSERT_EQ(table->count(), 1);
    // Each colliding insert-and-remove leaves the free pointer one node lower.
    int rounds = 0;
    while (table->getSlotCount() == 16 && rounds < 20) {
        put(16, 1);
        drop(16);
        ++rounds;
    }
    EXPECT_EQ(rounds, 15);
    EXPECT_EQ(table->getSlotCount(), 8);
    EXPECT_EQ(table->count(), 1);
    EXPECT_EQ(table->get(0).getInt(), 0);
}

TEST_F(TableTest, MidFilledTableFindsAFreeNodeInsteadOfResizing) {
    for (int k = 0; k < 8; ++k) put(k, k);
    for (int k = 5; k < 8; ++k) drop(k);
    ASSERT_EQ(table->count(), 5);
    for (int i = 0; i < 10; ++i) {  // walk the free pointer from 15 down to 5
        put(16, 1);
        drop(16);
    }
    put(16, 1);  // takes node 5, the pointer meets 4..0 all used
    EXPECT_EQ(table->getSlotCount(), 16);
    put(32, 2);  // goes to the highest free node found by the search
    int cursor = -2, last = -1;
    while (table->nextNode(&cursor)) last = cursor - 1;
    EXPECT_EQ(last, 15);
    EXPECT_EQ(table->get(32).getInt(), 2);
    EXPECT_EQ(table->get(16).getInt(), 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(table->get(k).getInt(), k);
}

// A reserved list must end exactly as one grown by the same appends: slot count, node order,
// bytes, and what a later insertion of another kind of key does to it.
TEST_F(TableTest, ReservedAppendsEndAsGrownAppends) {
    for (int count : {1, 3, 4, 5, 7, 8, 9, 100, 1024, 3000}) {
        gmTableObject* grown = machine.allocTableObject();
        gmTableObject* reserved = machine.allocTableObject();
        const int before = machine.getCurrentMemoryUsage();
        for (int i = 0; i < count; ++i) grown->set(&machine, i, gmVariable::makeInt(i));
        const int grownBytes = machine.getCurrentMemoryUsage() - before;
        reserved->reserveAppends(&machine, count);
        for (int i = 0; i < count; ++i) reserved->set(&machine, i, gmVariable::makeInt(i));
        EXPECT_EQ(machine.getCurrentMemoryUsage() - before - grownBytes, grownBytes) << count;
        const gmVariable extra(machine.allocStringObject("extra"));
        for (gmTableObject* list : {grown, reserved}) list->set(&machine, extra, gmVariable::makeInt(1));
        SCOPED_TRACE(count);
        expectSameNodes(grown, reserved);
    }
    // A table that already holds entries is left as it is.
    put(1, 1);
    table->reserveAppends(&machine, 100);
    EXPECT_EQ(table->getSlotCount(), 4);
}

// Tables appended at once must end exactly as the same tables appended one by one: slot count,
// node order, keys, values, memory and what later changes do; null entries append nothing.
TEST_F(TableTest, TablesAppendedAtOnceEndAsAppendedOneByOne) {
    std::vector<gmTableObject*> items;
    for (int i = 0; i < 40; ++i) items.push_back(machine.allocTableObject());
    for (int count : {1, 3, 4, 7, 8, 9, 33, 40}) {
        std::vector<gmTableObject*> source(items.begin(), items.begin() + count);
        if (count > 3) source[2] = nullptr;
        gmTableObject* grown = machine.allocTableObject();
        gmTableObject* filled = machine.allocTableObject();
        const int before = machine.getCurrentMemoryUsage();
        for (gmTableObject* item : source) {
            if (item) grown->set(&machine, grown->count(), gmVariable(item));
        }
        const int grownBytes = machine.getCurrentMemoryUsage() - before;
        const std::uint64_t stampBefore = filled->changeStamp();
        filled->appendTables(&machine, source.data(), count);
        EXPECT_EQ(machine.getCurrentMemoryUsage() - before - grownBytes, grownBytes) << count;
        EXPECT_NE(filled->changeStamp(), stampBefore) << count;
        // A table that already holds entries takes them one by one.
        grown->appendTables(&machine, source.data(), count);
        filled->appendTables(&machine, source.data(), count);
        const gmVariable extra(machine.allocStringObject("extra"));
        for (gmTableObject* list : {grown, filled}) {
            list->set(&machine, extra, gmVariable::makeInt(1));
            list->set(&machine, 1, gmVariable());
        }
        SCOPED_TRACE(count);
        expectSameNodes(grown, filled);
        for (int i = 0; i < 2 * count + 1; ++i)
            EXPECT_TRUE(gmSameKey(grown->get(i), filled->get(i))) << count << " " << i;
    }
}

// Insertions worked out at once must leave a fresh table exactly as the same set() calls one by
// one: slot count, node order, values, memory, and where later insertions and removals land. The
// key patterns reach every path: main positions free, occupants of other chains moved out, chains
// of one main position, growth through several sizes, and a key given twice.
TEST_F(TableTest, InsertionsWorkedOutAtOnceEndAsSetOneByOne) {
    const gmVariable name(machine.allocStringObject("name"));
    const gmVariable other(machine.allocStringObject("other"));
    struct Case {
        const char* what;
        std::vector<gmVariable> keys;
    };
    std::vector<Case> cases;
    auto ints = [](int count, int first, int stride) {
        std::vector<gmVariable> keys;
        for (int i = 0; i < count; ++i) keys.push_back(gmVariable::makeInt(first + i * stride));
        return keys;
    };
    cases.push_back({"one", ints(1, 5, 1)});
    cases.push_back({"dense", ints(1700, 1, 1)});
    cases.push_back({"dense from far", ints(1700, 1650, 1)});
    cases.push_back({"one main position", ints(40, 0, 64)});
    cases.push_back({"strides of 3", ints(500, 7, 3)});
    std::vector<gmVariable> mixed;
    for (int i = 0; i < 900; ++i) mixed.push_back(gmVariable::makeInt((i * 7919) % 4099));
    mixed.push_back(name);
    mixed.push_back(gmVariable::makeFloat(2.5f));
    mixed.push_back(other);
    cases.push_back({"scattered", mixed});
    std::vector<gmVariable> repeated = ints(300, 10, 2);
    for (int i = 0; i < 300; i += 7) repeated.push_back(gmVariable::makeInt(10 + i * 2));
    cases.push_back({"keys given twice", repeated});

    gmTableObject::FreshScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<gmVariable> values;
        for (size_t i = 0; i < c.keys.size(); ++i)
            values.push_back(gmVariable::makeInt(static_cast<int>(i) + 1));
        gmTableObject* one = machine.allocTableObject();
        gmTableObject* once = machine.allocTableObject();
        const int before = machine.getCurrentMemoryUsage();
        for (size_t i = 0; i < c.keys.size(); ++i) one->set(&machine, c.keys[i], values[i]);
        const int oneBytes = machine.getCurrentMemoryUsage() - before;
        const std::uint64_t stampBefore = once->changeStamp();
        ASSERT_TRUE(once->insertFresh(&machine, c.keys.data(), values.data(), static_cast<int>(c.keys.size()),
                                      scratch));
        EXPECT_EQ(machine.getCurrentMemoryUsage() - before - oneBytes, oneBytes);
        EXPECT_NE(once->changeStamp(), stampBefore);
        expectSameNodes(one, once);
        for (gmTableObject* t : {one, once}) {
            for (int i = 0; i < 50; ++i) t->set(&machine, 100000 + i * 16, gmVariable::makeInt(i));
            t->set(&machine, c.keys[0], gmVariable());
            t->set(&machine, name, gmVariable::makeInt(9));
        }
        expectSameNodes(one, once);
    }
    // Nothing is done for a table that held entries, a null key or a null value.
    const gmVariable keys[] = {gmVariable::makeInt(1), gmVariable()};
    const gmVariable values[] = {gmVariable::makeInt(1), gmVariable::makeInt(2)};
    put(3, 3);
    EXPECT_FALSE(table->insertFresh(&machine, keys, values, 1, scratch));
    gmTableObject* fresh = machine.allocTableObject();
    EXPECT_FALSE(fresh->insertFresh(&machine, keys, values, 2, scratch));
    EXPECT_FALSE(fresh->insertFresh(&machine, values, keys, 2, scratch));
    EXPECT_EQ(fresh->getSlotCount(), 0);
    EXPECT_TRUE(fresh->insertFresh(&machine, keys, values, 0, scratch));
    EXPECT_EQ(fresh->count(), 0);
}

// A clone iterates as its source and holds the same entries; changes to either stay their own.
TEST_F(TableTest, CloneKeepsTheSourceLayout) {
    for (int i = 0; i < 50; ++i) put(i * 7, i);
    for (int i = 0; i < 50; i += 3) drop(i * 7);
    const gmVariable name(machine.allocStringObject("name"));
    table->set(&machine, name, gmVariable::makeInt(5));
    gmTableObject* copy = table->clone(&machine);
    EXPECT_NE(copy->changeStamp(), table->changeStamp());
    expectSameNodes(table, copy);
    for (int i = 0; i < 60; ++i) copy->set(&machine, 1000 + i, gmVariable::makeInt(i));
    copy->set(&machine, 7, gmVariable());
    EXPECT_EQ(table->get(7).getInt(), 1);
    EXPECT_TRUE(table->get(1000).isNull());
    EXPECT_EQ(copy->get(14).getInt(), 2);
    EXPECT_EQ(copy->get(name).getInt(), 5);
    EXPECT_TRUE(machine.allocTableObject()->clone(&machine)->get(1).isNull());
}

// Prototypes are kept as a duplicate of the table they were built as, and copies are clones of
// that: a clone must iterate as a fresh duplicate of the built table, though the built table
// itself may iterate otherwise.
TEST_F(TableTest, ACloneOfADuplicateIteratesAsADuplicate) {
    // Keys 0, 8, 16 ... share main positions in a small array; removals leave holes in the chains.
    for (int i = 0; i < 24; ++i) put((i % 3) * 8 + i * 16, i);
    for (int i = 0; i < 24; i += 5) drop((i % 3) * 8 + i * 16);
    for (const char* name : {"kill", "getPosition", "setVelocity", "x", "y", "behavior"})
        table->set(&machine, gmVariable(machine.allocStringObject(name)), gmVariable::makeInt(7));
    gmTableObject* kept = table->duplicate(&machine);
    gmTableObject* fresh = table->duplicate(&machine);
    gmTableObject* copy = kept->clone(&machine);
    expectSameNodes(fresh, copy);
    // Later insertions take the same free nodes in both.
    for (int i = 0; i < 40; ++i) {
        fresh->set(&machine, 1000 + i * 8, gmVariable::makeInt(i));
        copy->set(&machine, 1000 + i * 8, gmVariable::makeInt(i));
    }
    expectSameNodes(fresh, copy);
}

TEST_F(TableTest, RemovingAChainHeadKeepsTheChainReachable) {
    put(0, 100);  // keys 0, 4 and 8 share main position 0 in four slots
    put(4, 104);
    put(8, 108);
    ASSERT_EQ(table->getSlotCount(), 4);
    drop(0);
    EXPECT_TRUE(table->get(0).isNull());
    EXPECT_EQ(table->get(4).getInt(), 104);
    EXPECT_EQ(table->get(8).getInt(), 108);
    EXPECT_EQ(table->count(), 2);
    drop(4);
    EXPECT_EQ(table->get(8).getInt(), 108);
    EXPECT_EQ(keysInNodeOrder(), (std::vector<int>{8}));
}

TEST_F(TableTest, CollidingOccupantMovesOutOfAnotherKeysMainPosition) {
    put(1, 1);
    put(5, 5);  // collides at node 1, placed in free node 3
    put(3, 3);  // main position 3 holds key 5, which moves on
    EXPECT_EQ(table->get(1).getInt(), 1);
    EXPECT_EQ(table->get(5).getInt(), 5);
    EXPECT_EQ(table->get(3).getInt(), 3);
    drop(1);
    EXPECT_EQ(table->get(5).getInt(), 5);
}

TEST_F(TableTest, IntAndFloatKeysAreDistinct) {
    table->set(&machine, gmVariable::makeInt(1), gmVariable::makeInt(10));
    table->set(&machine, gmVariable::makeFloat(1.0f), gmVariable::makeInt(20));
    EXPECT_EQ(table->count(), 2);
    EXPECT_EQ(table->get(gmVariable::makeInt(1)).getInt(), 10);
    EXPECT_EQ(table->get(gmVariable::makeFloat(1.0f)).getInt(), 20);
    // The upper payload bits of a float key carry no meaning.
    gmVariable dirty(GM_FLOAT, 0xFFFF00003F800000ull);
    EXPECT_EQ(table->get(dirty).getInt(), 20);
    table->set(&machine, dirty, gmVariable::makeInt(30));
    EXPECT_EQ(table->count(), 2);
    EXPECT_EQ(table->get(gmVariable::makeFloat(1.0f)).getInt(), 30);
}

TEST_F(TableTest, StringKeysByInternedObject) {
    table->setByString(&machine, "name", gmVariable::makeInt(1));
    char copy[] = "name";
    EXPECT_EQ(table->getByString(&machine, copy).getInt(), 1);
    EXPECT_EQ(table->get(gmVariable(machine.allocStringObject("name"))).getInt(), 1);
    table->removeByString(&machine, "name");
    EXPECT_EQ(table->count(), 0);
}

TEST_F(TableTest, NullKeysAndNullValues) {
    table->set(&machine, gmVariable(), gmVariable::makeInt(1));
    EXPECT_EQ(table->count(), 0);
    EXPECT_TRUE(table->get(gmVariable()).isNull());
    drop(42);
    EXPECT_EQ(table->count(), 0);
}

TEST_F(TableTest, NextNodeCursor) {
    int cursor = -2;
    EXPECT_EQ(table->nextNode(&cursor), nullptr);
    EXPECT_EQ(cursor, -1);
    EXPECT_EQ(table->nextNode(&cursor), nullptr);
    EXPECT_EQ(cursor, -1);

    put(2, 20);
    cursor = -2;
    gmTableNode* node = table->nextNode(&cursor);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_key.getInt(), 2);
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(table->nextNode(&cursor), nullptr);
    EXPECT_EQ(cursor, -1);
    cursor = 100;
    EXPECT_EQ(table->nextNode(&cursor), nullptr);
    EXPECT_EQ(cursor, -1);
}

TEST_F(TableTest, DuplicateIsAShallowCopyWithTheSameSlotCount) {
    gmTableObject* inner = machine.allocTableObject();
    for (int k = 0; k < 6; ++k) put(k, k * k);
    table->setByString(&machine, "inner", gmVariable(inner));
    gmTableObject* copy = table->duplicate(&machine);
    EXPECT_NE(copy, table);
    EXPECT_EQ(copy->getSlotCount(), table->getSlotCount());
    EXPECT_EQ(copy->count(), table->count());
    for (int k = 0; k < 6; ++k) EXPECT_EQ(copy->get(k).getInt(), k * k);
    EXPECT_EQ(copy->getByString(&machine, "inner").getTableObject(), inner);

    for (int k = 0; k < 6; ++k) drop(k);
    table->removeByString(&machine, "inner");
    gmTableObject* emptyCopy = table->duplicate(&machine);
    EXPECT_EQ(emptyCopy->getSlotCount(), table->getSlotCount());
    EXPECT_EQ(emptyCopy->count(), 0);
    EXPECT_EQ(machine.allocTableObject()->duplicate(&machine)->getSlotCount(), 0);
}

TEST_F(TableTest, ChangeStampMovesOnEveryRealChange) {
    std::uint64_t created = table->changeStamp();
    EXPECT_GT(created, 0u);
    EXPECT_GT(machine.allocTableObject()->changeStamp(), created);

    struct Step {
        const char* what;
        int key;
        gmVariable value;
        bool changes;
    };
    const Step steps[] = {
        {"insert", 1, gmVariable::makeInt(5), true},
        {"same value", 1, gmVariable::makeInt(5), false},
        {"same bits, other upper half", 1, gmVariable(GM_INT, 0x1234500000005ull), false},
        {"other value", 1, gmVariable::makeInt(6), true},
        {"other type, same bits", 1, gmVariable(GM_FLOAT, 6), true},
        {"remove absent", 2, gmVariable(), false},
        {"remove", 1, gmVariable(), true},
    };
    for (const Step& step : steps) {
        std::uint64_t before = table->changeStamp();
        table->set(&machine, step.key, step.value);
        EXPECT_EQ(table->changeStamp() != before, step.changes) << step.what;
        if (step.changes) {
            EXPECT_GT(table->changeStamp(), before) << step.what;
        }
    }
}

// The count moves once per real change under a counted key, in any table and through every way a
// member is written, and for nothing else.
TEST_F(TableTest, CountedKeysCountTheirRealChangesInEveryTable) {
    const gmVariable counted(machine.allocPermanentString("flag"));
    const gmVariable other(machine.allocPermanentString("other"));
    EXPECT_FALSE(machine.countKeyChanges(gmVariable::makeInt(3))) << "only string keys are counted";
    ASSERT_TRUE(machine.countKeyChanges(counted));
    ASSERT_TRUE(machine.countKeyChanges(counted)) << "counting a key twice is counting it";
    gmTableObject* second = machine.allocTableObject();
    struct Step {
        const char* what;
        gmTableObject* table;
        const gmVariable* key;
        gmVariable value;
        bool overwrite;  // through the interpreter's inline overwrite
        bool counts;
    };
    const Step steps[] = {
        {"insert", table, &counted, gmVariable::makeInt(1), false, true},
        {"same value", table, &counted, gmVariable::makeInt(1), false, false},
        {"same value, overwritten", table, &counted, gmVariable::makeInt(1), true, false},
        {"other value, overwritten", table, &counted, gmVariable::makeInt(0), true, true},
        {"another table", second, &counted, gmVariable::makeFloat(1.0f), false, true},
        {"another key", table, &other, gmVariable::makeInt(1), false, false},
        {"an int key", table, nullptr, gmVariable::makeInt(1), false, false},
        {"remove", table, &counted, gmVariable(), false, true},
        {"remove absent", table, &counted, gmVariable(), false, false},
    };
    for (const Step& step : steps) {
        const std::uint64_t before = machine.countedKeyChanges();
        const gmVariable key = step.key ? *step.key : gmVariable::makeInt(7);
        if (!step.overwrite || !step.table->overwrite(&machine, machine.getGC(), key, step.value))
            step.table->set(&machine, key, step.value);
        EXPECT_EQ(machine.countedKeyChanges() - before, step.counts ? 1u : 0u) << step.what;
    }
}

TEST_F(TableTest, CountedKeysAreLimited) {
    for (int i = 0; i < gmMachine::kCountedKeys; ++i) {
        const std::string name = "key" + std::to_string(i);
        EXPECT_TRUE(machine.countKeyChanges(gmVariable(machine.allocPermanentString(name.c_str())))) << name;
    }
    EXPECT_FALSE(machine.countKeyChanges(gmVariable(machine.allocPermanentString("one more"))));
}

struct WatchLog {
    static inline std::vector<std::pair<gmTableObject*, bool>> calls;
    static void hook(gmMachine*, gmTableObject* t, bool destroyed) { calls.emplace_back(t, destroyed); }
};

class WatchTest : public TableTest {
protected:
    void SetUp() override {
        WatchLog::calls.clear();
        machine.setTableWatchHook(&WatchLog::hook);
    }
};

TEST_F(WatchTest, HookSeesRealChangesOfWatchedTablesOnly) {
    put(1, 1);
    EXPECT_TRUE(WatchLog::calls.empty());  // not watched
    table->setWatched(true);
    put(2, 2);                                // insert
    put(2, 2);                                // same value: silent
    drop(9);                                  // absent: silent
    put(2, 3);                                // overwrite
    drop(2);                                  // remove
    for (int k = 10; k < 20; ++k) put(k, k);  // growth re-inserts stay silent
    EXPECT_EQ(WatchLog::calls.size(), 3u + 10u);
    for (auto& call : WatchLog::calls) {
        EXPECT_EQ(call.first, table);
        EXPECT_FALSE(call.second);
    }
}

// What the hook reads of the change it is told about: the key, the stamp before the write (so a
// watcher that kept an earlier stamp knows nothing else happened in between), and a null key for a
// destruction. The overwrite the interpreter takes inline reports the same.
TEST_F(WatchTest, HookSeesTheKeyAndTheStampBeforeEachChange) {
    struct Seen {
        gmVariable key;
        std::uint64_t previous, now;
        bool destroyed;
    };
    static std::vector<Seen> seen;
    seen.clear();
    machine.setTableWatchHook([](gmMachine* m, gmTableObject* t, bool destroyed) {
        seen.push_back({m->reportedTableChange().key, m->reportedTableChange().previousStamp,
                        t->changeStamp(), destroyed});
    });
    table->setWatched(true);
    gmStringObject* name = machine.allocPermanentString("name");
    std::uint64_t stamp = table->changeStamp();
    put(3, 1);
    table->setByString(&machine, "name", gmVariable::makeInt(1));
    ASSERT_TRUE(table->overwrite(&machine, machine.getGC(), gmVariable(name), gmVariable::makeInt(2)));
    drop(3);
    ASSERT_EQ(seen.size(), 4u);
    const gmVariable keys[] = {gmVariable::makeInt(3), gmVariable(name), gmVariable(name),
                               gmVariable::makeInt(3)};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(gmSameKey(seen[i].key, keys[i])) << i;
        EXPECT_EQ(seen[i].previous, stamp) << i;
        EXPECT_GT(seen[i].now, seen[i].previous) << i;
        EXPECT_FALSE(seen[i].destroyed) << i;
        stamp = seen[i].now;
    }
    EXPECT_TRUE(machine.reportedTableChange().key.isNull()) << "only while the hook runs";
    seen.clear();
    machine.collectGarbage(true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].destroyed);
    EXPECT_TRUE(seen[0].key.isNull());
}

TEST_F(WatchTest, CollectedWatchedTableReportsDestruction) {
    table->setWatched(true);
    WatchLog::calls.clear();
    machine.collectGarbage(true);
    ASSERT_EQ(WatchLog::calls.size(), 1u);
    EXPECT_EQ(WatchLog::calls[0].first, table);
    EXPECT_TRUE(WatchLog::calls[0].second);
}

// Every real change of a logged table lands in the machine's log, whichever way it is written;
// writes that change nothing and tables that are not logged leave the log alone.
TEST_F(TableTest, LoggedTablesListEveryRealChange) {
    gmTableObject* quiet = machine.allocTableObject();
    gmStringObject* name = machine.allocPermanentString("name");
    table->setChangeLogged(true);
    EXPECT_TRUE(table->isChangeLogged());
    EXPECT_FALSE(quiet->isChangeLogged());
    machine.clearTableChangeLog();
    struct Step {
        const char* what;
        std::function<void()> write;
        size_t logged;
    };
    const Step steps[] = {
        {"insert", [&] { put(1, 5); }, 1},
        {"same value", [&] { put(1, 5); }, 0},
        {"other value", [&] { put(1, 6); }, 1},
        {"by name", [&] { table->setByString(&machine, "name", gmVariable::makeInt(1)); }, 1},
        {"inline overwrite",
         [&] { table->overwrite(&machine, machine.getGC(), gmVariable(name), gmVariable::makeInt(2)); }, 1},
        {"remove absent", [&] { drop(7); }, 0},
        {"remove", [&] { drop(1); }, 1},
        {"a table not logged", [&] { quiet->set(&machine, 1, gmVariable::makeInt(1)); }, 0},
    };
    for (const Step& step : steps) {
        const size_t before = machine.tableChangeLog().size();
        step.write();
        const std::vector<gmTableObject*>& log = machine.tableChangeLog();
        ASSERT_EQ(log.size(), before + step.logged) << step.what;
        if (step.logged) {
            EXPECT_EQ(log.back(), table) << step.what;
        }
    }
    machine.clearTableChangeLog();
    EXPECT_TRUE(machine.tableChangeLog().empty());
    table->setChangeLogged(false);
    put(2, 2);
    EXPECT_TRUE(machine.tableChangeLog().empty());
}

// Filled at once, a logged table still logs the one change; a destroyed one logs its end and
// leaves no mark on the table that takes its place.
TEST_F(TableTest, LoggedTablesListFillsAndDestruction) {
    gmTableObject* filled = machine.allocTableObject();
    gmTableObject* appended = machine.allocTableObject();
    filled->setChangeLogged(true);
    appended->setChangeLogged(true);
    machine.clearTableChangeLog();
    const gmVariable keys[] = {gmVariable::makeInt(1), gmVariable::makeInt(2)};
    const gmVariable values[] = {gmVariable::makeInt(3), gmVariable::makeInt(4)};
    gmTableObject::FreshScratch scratch;
    ASSERT_TRUE(filled->insertFresh(&machine, keys, values, 2, scratch));
    gmTableObject* const tables[] = {filled, filled};
    appended->appendTables(&machine, tables, 2);
    ASSERT_FALSE(machine.tableChangeLog().empty());
    EXPECT_EQ(machine.tableChangeLog().front(), filled);
    EXPECT_EQ(machine.tableChangeLog().back(), appended);

    table->setChangeLogged(true);
    machine.clearTableChangeLog();
    machine.collectGarbage(true);
    const std::vector<gmTableObject*>& log = machine.tableChangeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), table), 1) << "the collected table's end";
    EXPECT_FALSE(machine.allocTableObject()->isChangeLogged());
}

TEST_F(TableTest, TableChangeLogOverflowsInsteadOfGrowingWithoutEnd) {
    table->setChangeLogged(true);
    machine.clearTableChangeLog();
    for (size_t i = 0; i <= gmMachine::kTableChangeLogLimit; ++i) put(1, static_cast<int>(i));
    EXPECT_EQ(machine.tableChangeLog().size(), gmMachine::kTableChangeLogLimit);
    EXPECT_TRUE(machine.tableChangeLogOverflowed());
    machine.clearTableChangeLog();
    EXPECT_FALSE(machine.tableChangeLogOverflowed());
    put(1, -1);
    EXPECT_EQ(machine.tableChangeLog().size(), 1u);
}

}  // namespace
