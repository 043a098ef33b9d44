// The interpreter does the work of the built-in int and table callbacks in place; these pin that the
// results are the callbacks' own, and that a callback the host installs is still the one called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/machine.h"
#include "script/thread.h"

namespace {

std::vector<std::string> recorded;

int record(gmThread* a_thread) {
    std::string line;
    char buffer[64];
    for (int i = 0; i < a_thread->getNumParams(); ++i) {
        if (i) line += " ";
        line += a_thread->param(i).asString(a_thread->getMachine(), buffer, sizeof buffer);
    }
    recorded.push_back(line);
    return GM_OK;
}

// Records what one expression evaluates to on a fresh machine.
std::string evaluate(gmMachine& a_machine, const std::string& a_expression) {
    recorded.clear();
    std::string text = "local a = table(k = 7); a[3] = 9; local n = 5; record(" + a_expression + ");";
    EXPECT_EQ(a_machine.executeString(text.c_str(), nullptr, true), 0) << a_expression;
    return recorded.size() == 1 ? recorded[0] : "<no result>";
}

void bindRecord(gmMachine& a_machine) {
    static const gmFunctionEntry natives[] = {{"record", record, nullptr}};
    a_machine.registerLibrary(natives, 1);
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
    bindRecord(machine);
    for (const Case& c : cases) EXPECT_EQ(evaluate(machine, c.m_expression), c.m_expected) << c.m_expression;
}

void hostAdd(gmThread*, gmVariable* a_operands) {
    a_operands[0].setInt(1000);
}
void hostGetInd(gmThread*, gmVariable* a_operands) {
    a_operands[0].setInt(-1);
}

TEST(OperatorInline, CallbacksInstalledByTheHostAreCalled) {
    gmMachine machine;
    bindRecord(machine);
    machine.registerTypeOperator(GM_INT, O_ADD, nullptr, hostAdd);
    machine.registerTypeOperator(GM_TABLE, O_GETIND, nullptr, hostGetInd);
    EXPECT_EQ(evaluate(machine, "n + 2"), "1000");
    EXPECT_EQ(evaluate(machine, "a[3]"), "-1");
    EXPECT_EQ(evaluate(machine, "n - 1"), "4");
}

int watchCalls = 0;
void countWatch(gmTableObject*, bool a_destroyed) {
    if (!a_destroyed) ++watchCalls;
}

TEST(OperatorInline, WritesToAWatchedTableReachTheWatchHook) {
    gmMachine machine;
    bindRecord(machine);
    gmTableObject* watched = machine.allocTableObject();
    watched->setWatched(true);
    machine.getGlobals()->setByString(&machine, "w", gmVariable(watched));
    gmTableWatchFunction saved = gmTableWatchHook;
    gmTableWatchHook = countWatch;
    watchCalls = 0;
    EXPECT_EQ(machine.executeString("w.x = 1; w[2] = 3; w.x = 1; w[2] = null;", nullptr, true), 0);
    gmTableWatchHook = saved;
    EXPECT_EQ(watchCalls, 3);  // the repeated value is no change
    EXPECT_EQ(watched->count(), 1);
}

}  // namespace
