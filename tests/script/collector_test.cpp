/*
 * Exercises the script machine's garbage collector, both the full collection and the incremental
 * cycles that run in small steps between script work. An incremental cycle marks from the roots
 * and condemns what it did not reach; condemned objects are destroyed during the following cycle,
 * which is why many tests run one more cycle before they look. User objects with an id report
 * their own destruction, and the stress test compares destroyed tables with a model of what is
 * reachable. The last group of plain tests checks how the memory limits are adjusted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "script/machine.h"

namespace {

// User objects whose host pointer is an id; their destruct records the id.
class CollectorTest : public ::testing::Test {
protected:
    // Static because the destruct callback is a plain function with no way to reach the fixture.
    // It is therefore shared by all tests here and emptied in SetUp.
    static inline std::set<std::intptr_t> destroyed;
    static void onDestruct(gmMachine*, gmUserObject* object) {
        destroyed.insert(reinterpret_cast<std::intptr_t>(object->m_user));
    }

    gmMachine machine;
    int type = -1;
    // Bound to a part of the machine, so it has to be declared after it: members are initialised
    // in the order of declaration.
    gmGarbageCollector& gc = machine.getGC();

    void SetUp() override {
        destroyed.clear();
        type = machine.createUserType("Probe");
        machine.setUserTypeCallbacks(type, nullptr, onDestruct, nullptr);
    }
    // The id travels in the pointer itself and is not an address, so it must not be dereferenced.
    // A probe is referenced by nothing until the caller stores it somewhere.
    gmUserObject* probe(std::intptr_t id) {
        return machine.allocUserObject(reinterpret_cast<void*>(id), type);
    }
    gmVariable value(gmUserObject* user) {
        gmVariable v;
        v.setUser(user);
        return v;
    }
    // A step returns true once the cycle is complete. The callers begin a cycle first and then run
    // it out with this.
    void finishCycle() {
        while (!gc.incrementalStep()) {
        }
    }
    // Asks the collector's own records, since an object that may already be gone cannot be asked
    // itself.
    bool alive(const gmObject* object) const {
        return machine.getGC().getColorSet().contains(object) != nullptr;
    }
};

TEST_F(CollectorTest, NothingRunsWhileCollectionIsNotAllowed) {
    probe(1);
    machine.setCollectionAllowed(false);
    // Even a forced collection does nothing while disallowed, and it is not counted as a full one
    // either.
    EXPECT_FALSE(machine.collectGarbage(true));
    EXPECT_EQ(machine.getStatsGCNumFullCollects(), 0);
    EXPECT_TRUE(destroyed.empty());
    {
        gmCollectionGuard nested(&machine);
        EXPECT_FALSE(machine.isCollectionAllowed());
    }
    EXPECT_FALSE(machine.isCollectionAllowed());  // the guard restores what it found
    machine.setCollectionAllowed(true);
    {
        // Here collection is allowed again and the guard alone holds it off. At the end of the
        // scope it puts the permission back, so the next call succeeds.
        gmCollectionGuard hold(&machine);
        EXPECT_FALSE(machine.collectGarbage(true));
    }
    EXPECT_TRUE(machine.collectGarbage(true));
    EXPECT_EQ(destroyed, (std::set<std::intptr_t>{1}));
}

TEST_F(CollectorTest, FullCollectFreesExactlyTheUnreachable) {
    gmTableObject* a = machine.allocTableObject();
    gmTableObject* c = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "a", gmVariable(a));
    a->set(&machine, 0, value(probe(1)));  // reachable through a global
    c->set(&machine, 0, value(probe(2)));  // only through the unreachable c
    probe(3);                              // referenced by nothing
    gmUserObject* owned = probe(4);
    machine.addHostOwnedObject(owned);
    // The method table of a type counts as a root, so probe 5 survives without a global or a host
    // reference.
    gmTableObject* methods = machine.getTypeMethods(type);
    methods->setByString(&machine, "m", value(probe(5)));
    gmStringObject* loose = machine.allocStringObject("loose text");

    EXPECT_TRUE(machine.collectGarbage(true));
    // Probe 1 hangs from a global, 4 is owned by the host and 5 is a type's method. That leaves 2,
    // whose only holder is itself unreachable, and 3.
    EXPECT_EQ(destroyed, (std::set<std::intptr_t>{2, 3}));
    EXPECT_TRUE(alive(a));
    EXPECT_FALSE(alive(c));
    EXPECT_FALSE(alive(loose));
    EXPECT_TRUE(alive(owned));
    EXPECT_EQ(machine.getStatsGCNumFullCollects(), 1);
}

TEST_F(CollectorTest, ScriptOperatorFunctionsAreRoots) {
    gmFunctionObject* op = machine.allocFunctionObject();
    machine.registerTypeOperator(type, O_ADD, op, nullptr);
    // The operator registration is the function's only reference. Collecting twice rules out that
    // it merely outlived one cycle by having been marked in it.
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_TRUE(alive(op));
}

TEST_F(CollectorTest, ObjectCreatedWhileMarkingSurvivesItsCycle) {
    gc.beginCycle();
    ASSERT_TRUE(machine.isCollecting());
    gc.incrementalStep();  // roots
    // Created after the roots were handled, so marking could not have found it through them. A new
    // object must count as marked, or the sweep would take it before the script could store it.
    gmUserObject* late = probe(7);
    finishCycle();
    EXPECT_TRUE(alive(late));
    EXPECT_TRUE(destroyed.empty());
    // Unreachable, it goes two cycles later.
    gc.beginCycle();
    // This cycle does not reach the probe and condemns it; the next one destroys it.
    finishCycle();
    EXPECT_TRUE(destroyed.empty());
    gc.beginCycle();
    finishCycle();
    EXPECT_EQ(destroyed, (std::set<std::intptr_t>{7}));
}

TEST_F(CollectorTest, FullCollectKeepsWhatThisCycleAlreadyMarked) {
    gmUserObject* early = probe(8);
    machine.getGlobals()->setByString(&machine, "early", value(early));
    // A budget of 1 keeps each step small, so the loop can stop after the probe is marked but
    // before the cycle is over.
    gc.setMarkBudget(1);
    gc.beginCycle();
    while (!gc.isMarked(early)) gc.incrementalStep();
    ASSERT_TRUE(machine.isCollecting());
    // The mark is already set when the last reference goes. A mark is not taken back within a
    // cycle, so the full collection that completes this cycle spares the probe.
    machine.getGlobals()->removeByString(&machine, "early");
    machine.collectGarbage(true);
    EXPECT_TRUE(destroyed.empty());  // condemned, swept by a later cycle
    machine.collectGarbage(true);
    EXPECT_EQ(destroyed, (std::set<std::intptr_t>{8}));
}

TEST_F(CollectorTest, StringInternedAgainBeforeItsSweepSurvives) {
    gmStringObject* s = machine.allocStringObject("phoenix");
    gc.beginCycle();
    finishCycle();
    gc.beginCycle();  // now condemned
    // Equal strings share one object, so asking for the text again can hand out one that is
    // already condemned. It has to be rescued at that moment, or the caller would hold a string
    // about to be freed.
    gmStringObject* again = machine.allocStringObject("phoenix");
    EXPECT_EQ(again, s);
    finishCycle();
    EXPECT_TRUE(alive(s));
    EXPECT_STREQ(s->getString(), "phoenix");
}

TEST_F(CollectorTest, HostOwnedRemovalDuringMarkingKeepsTheObjectThisCycle) {
    gmUserObject* held = probe(9);
    machine.addHostOwnedObject(held);
    // Added twice on purpose: the removal below must end the ownership without a matching second
    // call.
    machine.addHostOwnedObject(held);
    EXPECT_TRUE(machine.isHostOwnedObject(held));
    machine.collectGarbage(true);
    EXPECT_TRUE(destroyed.empty());
    gc.beginCycle();
    // The removal falls inside a running cycle. The probe must last until that cycle ends, and the
    // full collection afterwards destroys it.
    machine.removeHostOwnedObject(held);  // once is enough: the set holds it once
    EXPECT_FALSE(machine.isHostOwnedObject(held));
    finishCycle();
    EXPECT_TRUE(destroyed.empty());
    machine.collectGarbage(true);
    EXPECT_EQ(destroyed, (std::set<std::intptr_t>{9}));
    // Both calls must accept null without effect.
    machine.removeHostOwnedObject(nullptr);
    machine.addHostOwnedObject(nullptr);
}

// The dangerous case for incremental marking: a reference moves into a table that was already
// traced and disappears from one that may still be waiting. The traced table is not visited again,
// so without the barrier the probe would stay unmarked though it is reachable.
TEST_F(CollectorTest, TableWriteBarrierKeepsAMovedReference) {
    gmTableObject* from = machine.allocTableObject();
    gmTableObject* to = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "from", gmVariable(from));
    machine.getGlobals()->setByString(&machine, "to", gmVariable(to));
    from->set(&machine, 0, value(probe(10)));
    machine.collectGarbage(true);
    gc.setMarkBudget(1);
    gc.beginCycle();
    // Trace until 'to' is black while 'from' has not been traced yet.
    while (!(gc.isMarked(to) && gc.isMarked(machine.getGlobals()))) gc.incrementalStep();
    // The value is copied out first, because the later write clears the slot it came from.
    gmVariable moved = from->get(0);
    to->set(&machine, 0, moved);
    from->set(&machine, 0, gmVariable());  // the removal greys the probe
    finishCycle();
    // A probe wrongly left unmarked would only be condemned in the first cycle. This second one
    // would destroy it and expose the mistake.
    gc.beginCycle();
    finishCycle();
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(to->get(0).getUserObject()->m_user, reinterpret_cast<void*>(10));
}

TEST_F(CollectorTest, IdleCollectorUnderTheSoftLimitDoesNothing) {
    probe(11);
    // Under the soft limit an ordinary call does not even begin a cycle, however often it is made.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(machine.collectGarbage(false));
    EXPECT_FALSE(machine.isCollecting());
    EXPECT_TRUE(destroyed.empty());
}

TEST_F(CollectorTest, AboveTheSoftLimitIncrementalCyclesFreeGarbage) {
    // With a limit of 0 the usage is always above it, so each ordinary call moves a cycle forward.
    machine.setDesiredMemoryUsageSoft(0);
    probe(12);
    // The call returns false even when it destroys something; true is kept for a full collection.
    // The cap of 100 ends the test if the garbage is never freed.
    for (int i = 0; i < 100 && destroyed.empty(); ++i) EXPECT_FALSE(machine.collectGarbage(false));
    EXPECT_EQ(destroyed, (std::set<std::intptr_t>{12}));
    EXPECT_GE(machine.getStatsGCNumIncCollects(), 1);
    EXPECT_EQ(machine.getStatsGCNumFullCollects(), 0);
}

TEST_F(CollectorTest, OverTheHardLimitRunsAFullCollection) {
    // Automatic adjustment is switched off so that the limit set next stays put. One byte below
    // the current usage is enough for the next ordinary call to run a full collection.
    machine.setDesiredMemoryUsageAuto(false);
    machine.setDesiredMemoryUsageHard(machine.getCurrentMemoryUsage() - 1);
    probe(13);
    EXPECT_TRUE(machine.collectGarbage(false));
    EXPECT_EQ(destroyed, (std::set<std::intptr_t>{13}));
}

TEST(CollectorLimits, SoftLimitIsLoweredToTheHardLimit) {
    gmMachine machine;
    machine.setDesiredMemoryUsageSoft(500000);
    machine.collectGarbage(false);
    EXPECT_EQ(machine.getDesiredMemoryUsageSoft(), machine.getDesiredMemoryUsageHard());
}

TEST(CollectorLimits, AutomaticAdjustmentAfterAFullCollection) {
    struct Case {
        int usage, soft, hard;
        int expectSoft, expectHard;
    };
    // When the limits are recomputed, soft is 1.35 times the usage and hard is soft / 0.9: 150000
    // gives 202500 and 225000, and 100000 gives 135000 and 150000. The last row shows that this
    // can also lower the hard limit.
    const Case cases[] = {
        {150000, 117964, 131072, 202500, 225000},   // grows; 0.9 exactly is not below 0.9
        {100000, 117964, 131072, 104856, 131072},   // soft limit follows usage down
        {50000, 117964, 131072, 117964, 131072},    // under half the hard limit: unchanged
        {70000, 80000, 131072, 80000, 131072},      // h * r is below usage: unchanged
        {100000, 45000, 131072, 135000, 150000},    // grows from a low soft limit
        {100000, 100000, 1000000, 135000, 150000},  // hard limit pulled in to soft / 0.9
    };
    for (const Case& c : cases) {
        gmMachine machine;
        machine.setDesiredMemoryUsageAuto(false);
        // Clears away what start-up left behind while the limits cannot move, so the baseline is
        // steady.
        machine.collectGarbage(true);
        int baseline = machine.getCurrentMemoryUsage();
        ASSERT_LT(baseline + 600, c.usage);
        // Fills the gap so that the usage equals the row's figure exactly. This is raw memory and
        // not an object, so the collection leaves it alone and the test has to free it.
        void* ballast = machine.allocSmall(c.usage - baseline);
        ASSERT_EQ(machine.getCurrentMemoryUsage(), c.usage);
        // Switched on only now, so the one collection below is the one that adjusts the limits.
        machine.setDesiredMemoryUsageAuto(true);
        machine.setDesiredMemoryUsageSoft(c.soft);
        machine.setDesiredMemoryUsageHard(c.hard);
        EXPECT_TRUE(machine.collectGarbage(true));
        EXPECT_EQ(machine.getCurrentMemoryUsage(), c.usage);
        EXPECT_EQ(machine.getDesiredMemoryUsageSoft(), c.expectSoft)
            << c.usage << " " << c.soft << " " << c.hard;
        EXPECT_EQ(machine.getDesiredMemoryUsageHard(), c.expectHard)
            << c.usage << " " << c.soft << " " << c.hard;
        machine.freeSmall(ballast);
    }
}

// Tables created, linked, moved and unlinked while incremental cycles run with a tiny budget.
// The watch hook reports every destroyed table; none may be reachable in the model.
class CollectorStress : public ::testing::Test {
protected:
    // One table of the model, its children under the same keys as in the real table. Nodes are not
    // removed, so an index stays a valid id, but the table pointer is dead once that table has
    // been destroyed.
    struct Node {
        gmTableObject* table;
        std::map<int, int> children;  // key -> node index
    };
    // The hook is a plain function, so it finds the running test through this pointer, which is
    // set only between SetUp and TearDown.
    static inline CollectorStress* current = nullptr;
    std::vector<Node> nodes;
    // Holds the tables not yet destroyed. An entry must go as soon as its table does, since the
    // allocator may give the same address to a new one.
    std::map<gmTableObject*, int> indexOf;
    int badDestructions = 0;
    int destructions = 0;

    static void hook(gmMachine*, gmTableObject* table, bool destroyedFlag) {
        // The hook is also called for events other than destruction, which the flag tells apart.
        if (!destroyedFlag || !current) return;
        ++current->destructions;
        auto it = current->indexOf.find(table);
        if (it == current->indexOf.end()) return;
        // Worked out at the moment of destruction: a table the model can still reach from the root
        // was freed too early.
        std::vector<int> reachable = current->reachable();
        if (std::find(reachable.begin(), reachable.end(), it->second) != reachable.end())
            ++current->badDestructions;
        current->indexOf.erase(it);
    }
    void SetUp() override { current = this; }
    void TearDown() override { current = nullptr; }
    // Breadth first from the root, node 0, which must exist. The result list doubles as the queue,
    // and it is walked by index because it grows during the loop. The seen flags end the walk
    // where tables refer to each other in a circle.
    std::vector<int> reachable() const {
        std::vector<int> out{0};
        std::vector<bool> seen(nodes.size(), false);
        seen[0] = true;
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (auto& [key, child] : nodes[out[i]].children) {
                if (!seen[child]) seen[child] = true, out.push_back(child);
            }
        }
        return out;
    }
};

TEST_F(CollectorStress, LinkedAndUnlinkedTablesAcrossIncrementalSteps) {
    gmMachine machine;
    machine.setTableWatchHook(&CollectorStress::hook);
    // A soft limit of 0 keeps cycles running all the time, and a hard limit of 1 GiB keeps full
    // collections out of the loop.
    machine.setDesiredMemoryUsageSoft(0);
    machine.setDesiredMemoryUsageHard(1 << 30);
    // Small budgets stretch a cycle over many operations, so that links change at many different
    // points of marking and freeing.
    machine.getGC().setMarkBudget(7);
    machine.getGC().setFreeBudget(3);
    // A fixed seed repeats the same choices on each run. Table addresses can still differ, and
    // with them the order in which tables are marked.
    std::mt19937 random(12345);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    gmTableObject* root = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "root", gmVariable(root));
    nodes.push_back({root, {}});
    indexOf[root] = 0;

    for (int step = 0; step < 20000; ++step) {
        // Taken anew at each step, because a table outside this list may already have been freed
        // and must not be touched.
        std::vector<int> live = reachable();
        int op = pick(10);
        int a = live[pick(static_cast<int>(live.size()))];
        int key = pick(6);
        // Choices 0 to 3 create a table, but with 400 live ones they fall through to a move.
        // Choices 8 and 9 clear a slot, as does any attempted move from a table without children.
        if (op < 4 && live.size() < 400) {
            gmTableObject* t = machine.allocTableObject();
            t->setWatched(true);
            t->setByString(&machine, "id", gmVariable::makeInt(static_cast<int>(nodes.size())));
            nodes.push_back({t, {}});
            indexOf[t] = static_cast<int>(nodes.size()) - 1;
            // The key may already be in use. The old child is then replaced in the table and in
            // the model alike, which is one way tables become garbage.
            nodes[a].table->set(&machine, key, gmVariable(t));
            nodes[a].children[key] = static_cast<int>(nodes.size()) - 1;
        } else if (op < 8 && !nodes[a].children.empty()) {
            // Move a child to another live table, dropping it from its first parent.
            auto it = std::next(nodes[a].children.begin(), pick(static_cast<int>(nodes[a].children.size())));
            int child = it->second;
            int from = it->first;
            // The target may be the child itself or something below it. Clearing the old slot can
            // then cut off a whole circle of tables, which only tracing can recognise as garbage.
            int b = live[pick(static_cast<int>(live.size()))];
            gmVariable moved = nodes[a].table->get(from);
            nodes[b].table->set(&machine, key, moved);
            nodes[b].children[key] = child;
            // Moving a child onto its own slot changes nothing, and clearing the slot afterwards
            // would drop it. Otherwise, say from key 2 to key 5 of the same table, the old slot is
            // emptied once the new one is filled.
            if (!(b == a && key == from)) {
                nodes[a].table->set(&machine, from, gmVariable());
                nodes[a].children.erase(from);
            }
        } else {
            nodes[a].table->set(&machine, key, gmVariable());
            nodes[a].children.erase(key);
        }
        // A little collection work follows every single change, so the next change usually lands
        // in the middle of a cycle.
        machine.collectGarbage(false);
    }
    EXPECT_EQ(badDestructions, 0);
    // Without this, a collector that freed nothing would pass the check above.
    EXPECT_GT(destructions, 1000);
    for (int index : reachable()) {
        EXPECT_EQ(indexOf.count(nodes[index].table), 1u);
        // The root was given no id. For the others, the stored id shows that the table's contents
        // are intact and not just its address.
        if (index > 0) {
            EXPECT_EQ(nodes[index].table->getByString(&machine, "id").getInt(), index);
        }
    }
    // A full collection spares what the running cycle marked before it was unlinked (which tables
    // those are depends on their addresses); the second one starts with nothing marked.
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_EQ(badDestructions, 0);
    // An entry leaves indexOf when its table is destroyed, so equal sizes mean that nothing
    // unreachable is left. The root counts on both sides.
    EXPECT_EQ(indexOf.size(), reachable().size());  // everything else is gone
}

}  // namespace
