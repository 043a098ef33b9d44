// The iterator protocol: positions over _hostItems or the entity lists, the type filter, and the
// generic empty and list iterators.

#include "app/script/host_iterators.h"

#include <gtest/gtest.h>

#include <string>

#include "app/script_eval.h"
#include "script/machine.h"
#include "script/pin_guard.h"
#include "script/thread.h"

namespace {

// Drives host iterators from script through reset, isValid, get and goToNext, and checks the pin
// guards that hold objects for the host. An iterator is a script table whose state lies in the
// fields _hostItems, _hostIdx, _hostFilter and _hostEntityOrder, so the tests steer it by writing
// those fields directly. The constructor adds helpers that wrap a table in an iterator and join
// what a walk yields into one string.
class HostIteratorTest : public apptest::ScriptEvalTest {
protected:
    HostIteratorTest() {
        static auto listOf = [](gmThread* a_thread) {
            newListIterator(a_thread, a_thread->paramVar(0).getTableObject());
            return 0;
        };
        static auto empty = [](gmThread* a_thread) {
            pushEmptyHostIterator(a_thread);
            return 0;
        };
        // The unary plus turns each captureless lambda into the plain function pointer that a
        // table row needs.
        const gmFunctionEntry rows[] = {{"listOf", +listOf, nullptr}, {"emptyIterator", +empty, nullptr}};
        machine.registerLibrary(rows, 2);
        EXPECT_EQ(run("global walk = function(it) { s = \"\"; it.reset(); while (it.isValid()) {"
                      "  s = s + it.get() + \" \"; it.goToNext(); } return s; };"),
                  0);
    }
};

TEST_F(HostIteratorTest, ItemsAreWalkedInOrder) {
    ASSERT_EQ(run("global it = GameSystem.getAllProcesses(); it._hostItems = table(\"a\", \"b\", \"c\");"),
              0);
    EXPECT_EQ(evalText("walk(it)"), "a b c ");
    EXPECT_EQ(evalInt("it.isValid()"), 0);
    EXPECT_TRUE(eval("it.get()").isNull()) << "position 3 holds nothing";
    // A fractional position is cut off, so 1.7 reads item 1.
    ASSERT_EQ(run("it._hostIdx = 1.7;"), 0);
    EXPECT_EQ(evalText("it.get()"), "b");
    // Taking the method out of the iterator loses its table, so both calls run without one and
    // must answer 0 and null.
    ASSERT_EQ(run("f = it.isValid; global unbound = f(); g = it.get; global unboundGet = g();"), 0);
    EXPECT_EQ(global("unbound").getInt(), 0) << "called without a table";
    EXPECT_TRUE(global("unboundGet").isNull());
    // The list iterator yields the keys in ascending order whatever the order of insertion, and
    // skips key 3 because its value is no table.
    ASSERT_EQ(run("global keyed = table(); keyed[5] = table(); keyed[2] = table(); keyed[9] = table(); "
                  "keyed[3] = 7;"),
              0);
    EXPECT_EQ(evalText("walk(listOf(keyed))"), "2 5 9 ");
    EXPECT_EQ(evalInt("emptyIterator().isValid()"), 0);
    EXPECT_EQ(evalText("walk(listOf(7))"), "");
}

TEST_F(HostIteratorTest, TheTypeFilterCountsOnlyItsType) {
    // Without items of its own the iterator walks __qb_all. The filter matches entry 1 by its own
    // type and entry 2 by the type in its __behavior table, which makes the count 2.
    ASSERT_EQ(
        run("global __qb_all = table(table(_hostEntType = \"A\", _hostProc = \"A\", n = 0),"
            "  table(_hostEntType = \"B\", _hostProc = \"B\", n = 1),"
            "  table(__behavior = table(_hostEntType = \"B\", _hostProc = \"B\"), n = 2));"
            "global it = GameSystem.getAllProcesses(); it._hostItems = null; it._hostFilter = \"B\";"
            "global count = 0; it.reset(); while (it.isValid()) { count = count + 1; it.goToNext(); }"),
        0);
    EXPECT_EQ(evalInt("count"), 2);
    ASSERT_EQ(run("it.reset();"), 0);
    EXPECT_EQ(evalInt("it._hostIdx"), 1) << "reset stands on the first item of the type";
    ASSERT_EQ(run("it._hostFilter = \"C\"; it.reset();"), 0);
    EXPECT_EQ(evalInt("it.isValid()"), 0);
    // With its own items, goToNext takes a plain step from 0 to 1 and doesn't search for the next
    // match.
    ASSERT_EQ(run("it._hostItems = __qb_all; it._hostFilter = \"B\"; it._hostIdx = 0; it.goToNext();"), 0);
    EXPECT_EQ(evalInt("it._hostIdx"), 1) << "own items move by one";
    // Item 0 exists but has type A, so the filter B makes the position invalid.
    ASSERT_EQ(run("it._hostIdx = 0;"), 0);
    EXPECT_EQ(evalInt("it.isValid()"), 0) << "but the filter still applies";
    ASSERT_EQ(run("it._hostItems = null; it._hostFilter = null; it._hostEntityOrder = 1;"
                  "global __qb_entityOrder = table(table(__behavior = table(k = 4)));it._hostIdx = 0;"),
              0);
    EXPECT_EQ(evalInt("it.get().k"), 4) << "entity order yields the behaviour table";
}

TEST_F(HostIteratorTest, APinIsReleasedWhenTheScopeUnwinds) {
    gmTableObject* table = machine.allocTableObject();
    try {
        machine.addHostOwnedObject(table);
        ScriptPinGuard guard(&machine, table);
        // Leaves the scope by an exception, so only the guard's destructor can release the hold.
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(machine.isHostOwnedObject(table));
    machine.addHostOwnedObject(table);
    {
        ScriptPinGuard guard(&machine, table);
        guard.disarm();
    }
    EXPECT_TRUE(machine.isHostOwnedObject(table)) << "a disarmed guard leaves the hold";
    // The optional flag tells the guard whether there is a hold to release: false keeps it, true
    // drops it.
    bool held = false;
    { ScriptPinGuard guard(&machine, table, &held); }
    EXPECT_TRUE(machine.isHostOwnedObject(table));
    held = true;
    { ScriptPinGuard guard(&machine, table, &held); }
    EXPECT_FALSE(machine.isHostOwnedObject(table));
    {
        machine.addHostOwnedObject(table);
        // ScriptScopePin must not give up a hold that somebody else took earlier.
        ScriptScopePin pin(&machine, table);
    }
    EXPECT_TRUE(machine.isHostOwnedObject(table)) << "a hold taken before stays";
}

}  // namespace
