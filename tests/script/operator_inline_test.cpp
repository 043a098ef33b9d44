// The interpreter does the work of the built-in int and table callbacks in place; these pin that the
// results are the callbacks' own, and that a callback the host installs is still the one called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/machine.h"
#include "script/thread.h"
#include "support/script_recorder.h"

namespace {

// Records what one expression evaluates to on a machine whose `record` the recorder is bound to.
std::string evaluate(gmMachine& a_machine, testsupport::ScriptRecorder& a_recorder,
                     const std::string& a_expression) {
    a_recorder.lines.clear();
    std::string text = "local a = table(k = 7); a[3] = 9; local n = 5; record(" + a_expression + ");";
    EXPECT_EQ(a_machine.executeString(text.c_str(), nullptr, true), 0) << a_expression;
    return a_recorder.lines.size() == 1 ? a_recorder.lines[0] : "<no result>";
}

// Records what a statement list stores with `record`, once, with the local n = 5.
std::string runRecording(gmMachine& a_machine, testsupport::ScriptRecorder& a_recorder, const std::string& a_body) {
    a_recorder.lines.clear();
    std::string text = "local n = 5; " + a_body;
    EXPECT_EQ(a_machine.executeString(text.c_str(), nullptr, true), 0) << a_body;
    return a_recorder.lines.size() == 1 ? a_recorder.lines[0] : "<no result>";
}

struct Case {
    const char* m_expression;
    const char* m_expected;
};

TEST(OperatorInline, IntAndTableResultsMatchTheBuiltInCallbacks) {
    const Case cases[] = {
        {"2147483647 + 1", "-2147483648"},
        {"n - 7", "-2"},
        {"-7 / 2", "-3"},
        {"n / 0", "0"},
        {"(-2147483647 - 1) / -1", "-2147483648"},
        {"-7 % 2", "-1"},
        {"7 % -3", "1"},
        {"n % 0", "0"},
        {"n % -1", "0"},
        {"n * -4", "-20"},
        {"65536 * 65536", "0"},
        {"-8 >> 1", "-4"},
        {"1 << 33", "2"},
        {"1 << -1", "-2147483648"},
        {"n & 4 | 2 ^ 3", "5"},
        {"-1 < 0", "1"},
        {"n > n", "0"},
        {"n <= 5", "1"},
        {"n >= 6", "0"},
        {"n == 5", "1"},
        {"n != 5", "0"},
        {"null + 1", "null"},
        {"n + 0.5", "5.5"},
        {"a[3]", "9"},
        {"a[4]", "null"},
        {"a.k", "7"},
        {"a.missing", "null"},
        {"a[null]", "null"},
    };
    gmMachine machine;
    testsupport::ScriptRecorder recorder;
    recorder.bind(machine);
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(machine, recorder, c.m_expression), c.m_expected) << c.m_expression;
}

// A comparison that feeds a branch directly must branch as its recorded result says, on both
// branch forms (`if` branches when false, `dowhile` when true), and through a host's callback.
TEST(OperatorInline, ComparisonsBranchAsTheirResults) {
    const char* comparisons[] = {"-1 < 0", "n < n", "n > 4", "n > n", "n <= 5", "n <= 4",
                                 "n >= 6", "n >= 5", "n == 5", "n == 4", "n != 5", "n != 4"};
    gmMachine machine;
    testsupport::ScriptRecorder recorder;
    recorder.bind(machine);
    for (const char* c : comparisons) {
        const std::string result = evaluate(machine, recorder, c);
        const std::string viaIf = std::string("local r = 0; if (") + c + ") { r = 1; } record(r);";
        const std::string viaDowhile = std::string("local r = 0; local k = 0; dowhile (") + c +
                                       ") { k = k + 1; if (k > 1) { r = 1; break; } } record(r);";
        EXPECT_EQ(runRecording(machine, recorder, viaIf), result) << c;
        EXPECT_EQ(runRecording(machine, recorder, viaDowhile), result) << c;
    }
}

void hostAdd(gmThread*, gmVariable* a_operands) {
    a_operands[0].setInt(1000);
}
void hostGetInd(gmThread*, gmVariable* a_operands) {
    a_operands[0].setInt(-1);
}
void hostLess(gmThread*, gmVariable* a_operands) {
    a_operands[0].setInt(0);
}

TEST(OperatorInline, CallbacksInstalledByTheHostAreCalled) {
    gmMachine machine;
    testsupport::ScriptRecorder recorder;
    recorder.bind(machine);
    machine.registerTypeOperator(GM_INT, O_ADD, nullptr, hostAdd);
    machine.registerTypeOperator(GM_TABLE, O_GETIND, nullptr, hostGetInd);
    EXPECT_EQ(evaluate(machine, recorder, "n + 2"), "1000");
    EXPECT_EQ(evaluate(machine, recorder, "a[3]"), "-1");
    EXPECT_EQ(evaluate(machine, recorder, "n - 1"), "4");
    machine.registerTypeOperator(GM_INT, O_LT, nullptr, hostLess);
    EXPECT_EQ(runRecording(machine, recorder, "local r = 0; if (1 < 2) { r = 1; } record(r);"), "0");
}

// An int local stepped by one or compared with a constant is handled in place; other locals, other
// slots and installed callbacks take the instructions one by one.
TEST(OperatorInline, LocalStepsAndComparisonsWithConstants) {
    const Case cases[] = {
        {"local i = 0; for (i = 0; i < 10; i = i + 1) {} record(i);", "10"},
        {"local i = 0; local k = 0; while (i < 1000) { i = i + 1; k = k + 2; } record(k);", "2000"},
        {"local i = 2147483647; i = i + 1; record(i);", "-2147483648"},
        {"local i = 2.5; i = i + 1; record(i);", "3.5"},
        {"local i = null; i = i + 1; record(i);", "null"},
        {"local i = 1; local j = 7; j = i + 1; record(j + i * 10);", "12"},
        {"local i = 3; local r = i < 7; record(r);", "1"},
        {"local i = 3; local r = i > 7; record(r);", "0"},
        {"local i = 3; local r = i <= 3; record(r);", "1"},
        {"local i = 3; local r = i >= 4; record(r);", "0"},
        {"local i = 3; local r = i == 3; record(r);", "1"},
        {"local i = 3; local r = i != 3; record(r);", "0"},
        {"local i = 2.5; local r = i < 7; record(r);", "1"},
        {"local i = 3; local r = 0; if (i >= 3) { r = 1; } record(r);", "1"},
        {"local i = 3; local r = 0; if (i != 3) { r = 1; } record(r);", "0"},
    };
    gmMachine machine;
    testsupport::ScriptRecorder recorder;
    recorder.bind(machine);
    for (const Case& c : cases)
        EXPECT_EQ(runRecording(machine, recorder, c.m_expression), c.m_expected) << c.m_expression;

    machine.registerTypeOperator(GM_INT, O_ADD, nullptr, hostAdd);
    machine.registerTypeOperator(GM_INT, O_LT, nullptr, hostLess);
    EXPECT_EQ(runRecording(machine, recorder, "local i = 0; i = i + 1; record(i);"), "1000");
    EXPECT_EQ(runRecording(machine, recorder, "local i = 0; local r = i < 5; record(r);"), "0");
    EXPECT_EQ(runRecording(machine, recorder, "local i = 0; local r = 0; if (i < 5) { r = 1; } record(r);"), "0");
}

// A getdot whose every answer is 1000, so a test can tell its answers from the reads made in place.
void markedGetDot(gmThread*, gmVariable* a_operands) {
    a_operands[0] = gmVariable::makeInt(1000);
}
void otherGetDot(gmThread*, gmVariable* a_operands) {
    a_operands[0] = gmVariable::makeInt(2000);
}
int forwarder(gmThread*) {
    return GM_OK;
}

TEST(OperatorInline, DelegatedReadsAreMadeInPlaceOnlyWhenPlain) {
    gmMachine machine;
    testsupport::ScriptRecorder recorder;
    recorder.bind(machine);
    machine.registerTypeOperator(GM_TABLE, O_GETDOT, nullptr, markedGetDot);
    machine.setDelegatedRead({markedGetDot,
                              {gmVariable(machine.allocPermanentString("_first")),
                               gmVariable(machine.allocPermanentString("_second"))},
                              forwarder});
    gmFunctionObject* forward = machine.allocFunctionObject(forwarder);
    machine.getGlobals()->setByString(&machine, "fwd", gmVariable(forward));
    ASSERT_EQ(machine.executeString("global b = table(hp = 5, s = \"x\", f = 7, g = 8);"
                                    "global e = table(own = 3, f = function() {}, g = fwd, str = \"t\", "
                                    "    native = record, self = 1, _first = b);"
                                    "global q = table(own = 4, _first = 9, _second = b);"
                                    "global p = table(v = 2); global loop = table(v = 6); loop._first = loop;",
                                    nullptr, true),
              0);
    const Case cases[] = {
        {"e.own", "3"},          // the table's own member, the behaviour lacking it
        {"e.hp", "5"},           // the behaviour's
        {"e.f", "7"},            // a script function gives way to the behaviour's member
        {"e.g", "8"},            // and so does a function of the deferring native
        {"e.native == record", "1"},  // any other function stays the table's
        {"e.str", "1000"},       // a string answer is the callback's
        {"e.s", "1000"},         // even when it comes from the behaviour
        {"e.missing", "1000"},   // and so is a null one
        {"q.hp", "5"},           // the second key, when the first holds no table
        {"q.own", "4"},
        {"p.v", "2"},            // no behaviour at all
        {"loop.v", "6"},         // a table that is its own behaviour
    };
    for (const Case& c : cases) {
        recorder.lines.clear();
        const std::string text = std::string("record(") + c.m_expression + ");";
        EXPECT_EQ(machine.executeString(text.c_str(), nullptr, true), 0);
        EXPECT_EQ(recorder.lines.size() == 1 ? recorder.lines[0] : "<no result>", c.m_expected) << c.m_expression;
    }
    // Another getdot installed later answers every read itself.
    machine.registerTypeOperator(GM_TABLE, O_GETDOT, nullptr, otherGetDot);
    recorder.lines.clear();
    EXPECT_EQ(machine.executeString("record(e.own);", nullptr, true), 0);
    EXPECT_EQ(recorder.lines.size() == 1 ? recorder.lines[0] : "<no result>", "2000");
}

int watchCalls = 0;
void countWatch(gmMachine*, gmTableObject*, bool a_destroyed) {
    if (!a_destroyed) ++watchCalls;
}

TEST(OperatorInline, WritesToAWatchedTableReachTheWatchHook) {
    gmMachine machine;
    testsupport::ScriptRecorder recorder;
    recorder.bind(machine);
    gmTableObject* watched = machine.allocTableObject();
    watched->setWatched(true);
    machine.getGlobals()->setByString(&machine, "w", gmVariable(watched));
    machine.setTableWatchHook(countWatch);
    watchCalls = 0;
    EXPECT_EQ(machine.executeString("w.x = 1; w[2] = 3; w.x = 1; w[2] = null;", nullptr, true), 0);
    EXPECT_EQ(watchCalls, 3);  // the repeated value is no change
    EXPECT_EQ(watched->count(), 1);
}

}  // namespace
