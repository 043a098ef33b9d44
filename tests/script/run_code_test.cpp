// Fused instruction sequences and their member-read caches against the plain instructions: every
// case runs on a machine that fuses and on one that does not, and both must record the same values,
// log the same errors with the same lines and end their threads the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/function_object.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/run_code.h"
#include "script/table.h"
#include "script/thread.h"
#include "support/script_recorder.h"

namespace {

// Joins the entries until getEntry returns null. The flag lives across the calls, so the walk can
// tell its start from its continuation.
std::string logText(gmMachine& a_machine) {
    std::string all;
    bool first = true;
    while (const char* entry = a_machine.getLog().getEntry(&first)) all += entry;
    return all;
}

// A table getdot of the delegating kind the interpreter may answer in place (see gmDelegatedRead);
// its only answer beyond that rule: a string member "shout" reads as the string "loud". Its keys
// are those of the one machine a case runs on at a time.
struct DelegatingKeys {
    // Tried in this order: the second key is looked up only when the first gives no table.
    gmVariable m_behavior[2];
    gmVariable m_shout;
};
// Global because the operator callback is a plain function with no place for data of its own. Each
// delegating run fills it again with strings of its own machine.
DelegatingKeys g_keys;

// Looks the key up in the table, then lets the behaviour table override the answer. With v = 2 in
// the table and v = 1 in its behaviour the read gives 1, and once the behaviour's v is null it
// gives 2 again.
void delegatingGetDot(gmThread* a_thread, gmVariable* a_operands) {
    gmTableObject* table = a_operands[0].getTableObject();
    gmVariable value = table->get(a_operands[1]);
    gmTableObject* behavior = table->get(g_keys.m_behavior[0]).getTableObject();
    if (!behavior) behavior = table->get(g_keys.m_behavior[1]).getTableObject();
    // A table that is its own behaviour would only be asked the same question twice.
    if (behavior && behavior != table) {
        gmFunctionObject* function = value.getFunctionObject();
        const bool deferring = function && !function->getNativeFunction();
        // A script function in the table gives way to the behaviour even when that has null for
        // the key; a native function is kept without asking; any other value gives way only to an
        // answer that is not null.
        if (deferring || !function) {
            const gmVariable inherited = behavior->get(a_operands[1]);
            if (!inherited.isNull() || deferring) value = inherited;
        }
    }
    // Only a string is replaced, so a missing "shout" still reads as null. A read answered in
    // place would give the stored text, which shows whether the callback was really used.
    if (value.isString() && gmSameKey(a_operands[1], g_keys.m_shout))
        value = gmVariable(a_thread->getMachine()->allocStringObject("loud"));
    // The result replaces the first operand, the slot the table came in.
    a_operands[0] = value;
}

struct Outcome {
    std::string m_records;
    std::string m_log;
    int m_internal = 0;  // internal opcodes in the main function's run code
};

// Runs a_text as the main function of a new machine, then steps the machine until its threads end.
Outcome run(const std::string& a_text, bool a_fuse, bool a_delegating) {
    // A new machine for each run keeps tables, strings and log entries of the fused run out of the
    // plain one.
    gmMachine machine;
    machine.setDebugMode(true);
    // Chosen before the script is compiled, so that the main function is set up under this choice.
    machine.setCodeFusion(a_fuse);
    gmBindStringLibrary(&machine);
    testsupport::ScriptRecorder recorder;
    recorder.bind(machine);
    if (a_delegating) {
        g_keys.m_behavior[0] = gmVariable(machine.allocPermanentString("_hostBehavior"));
        g_keys.m_behavior[1] = gmVariable(machine.allocPermanentString("__behavior"));
        g_keys.m_shout = gmVariable(machine.allocPermanentString("shout"));
        machine.registerTypeOperator(GM_TABLE, O_GETDOT, nullptr, delegatingGetDot);
        // The rule names the same callback and the same keys in the same order as delegatingGetDot
        // uses. If the two drifted apart, reads answered in place would differ from those the
        // callback answers.
        machine.setDelegatedRead({delegatingGetDot, {g_keys.m_behavior[0], g_keys.m_behavior[1]}, nullptr});
    }
    Outcome result;
    int id = 0;
    // With false as third argument the thread is created but not yet run, so its function can be
    // inspected first. A text that does not compile leaves the records empty and the count at 0,
    // with the reason in the log.
    if (machine.executeString(a_text.c_str(), &id, false, "case.gm") != 0) {
        result.m_log = logText(machine);
        return result;
    }
    if (gmThread* thread = machine.getThread(id)) {
        // The function being run lies in the stack slot just below the thread's base.
        const gmFunctionObject* main = thread->getStack()[thread->getBase() - 1].getFunctionObject();
        const std::uint8_t* code = main->getByteCode();
        const std::uint8_t* runCode = main->getRunCode();
        // Both codes share one layout, so a single offset walks them together. The bound leaves
        // room for a whole 4-byte opcode.
        for (int pc = 0; pc + 4 <= main->getByteCodeLength();) {
            std::uint32_t opcode, runOpcode;
            // Copied rather than read through a cast pointer, since the code is a byte array.
            std::memcpy(&opcode, code + pc, 4);
            std::memcpy(&runOpcode, runCode + pc, 4);
            if (runOpcode >= BC_COUNT) ++result.m_internal;
            // The length comes from the public opcode, because internal opcodes stand in place and
            // leave the offsets of the plain code as they were.
            pc += gmInstructionLength(opcode);
        }
    }
    // Scripts that yield need several steps; the cap ends the loop for one that would never
    // finish.
    for (int step = 0; step < 100 && machine.getNumThreads() > 0; ++step) machine.execute(1);
    for (const std::string& line : recorder.lines) result.m_records += line + "\n";
    result.m_log = logText(machine);
    return result;
}

// One script with its expected records. The log is not listed here, as it is only compared between
// the two machines.
struct Case {
    const char* m_name;
    bool m_delegating;  // the table getdot is the delegating native rather than the built-in one
    const char* m_text;
    const char* m_records;  // what both machines record
    bool m_fuses;           // the fusing machine runs internal instructions in the main function
};

// The expected values can be worked out by hand. In the second row x reads 0, 0, 10, 20 and 30,
// which makes 60, while a stale cache would keep adding 0. In the row where i turns float, i goes
// 0, 1, 1.5, 2.5, 3.5, so the body runs three times. A later test picks the failing read of null
// by its index, 7, so new rows belong after it.
const Case kCases[] = {
    {"own member read in a counted loop", false,
     "local o = table(v = 3); local x; local s = 0;\n"
     "for (i = 0; i < 10; i = i + 1) { x = o.v; s = s + x; }\nrecord(s, i);",
     "30 10\n", true},
    {"value written through another path mid-loop", false,
     "local o = table(v = 0); local x; local s = 0;\n"
     "for (i = 0; i < 5; i = i + 1) { x = o.v; s = s + x; o[\"v\"] = i * 10; }\nrecord(s);",
     "60\n", true},
    {"key removed mid-loop falls back to the method table", false,
     "local o = table(v = 1); local x;\n"
     "for (i = 0; i < 3; i = i + 1) { x = o.v; record(x); if (i == 0) { o.v = null; } }",
     "1\nnull\nnull\n", true},
    {"rehash mid-loop keeps the member", false,
     "local o = table(v = 7); local x; local s = 0;\n"
     "for (i = 0; i < 40; i = i + 1) { x = o.v; s = s + x; o[i + 100] = i; }\nrecord(s, o[139]);",
     "280 39\n", true},
    {"new table each pass, collected and reallocated", false,
     "local o; local x; local s = 0;\n"
     "for (i = 0; i < 60; i = i + 1) { o = table(v = i); x = o.v; s = s + x; sysCollectGarbage(1); }\n"
     "record(s);",
     "1770\n", true},
    {"member read left on the stack", false,
     "local o = table(a = 2, b = 5); local s = 0;\n"
     "for (i = 0; i < 4; i = i + 1) { s = s + o.a * o.b; o.b = o.b + 1; }\nrecord(s);",
     "52\n", true},
    {"a jump lands between the getLocal and its setLocal", false,
     "local o = table(v = 4); local x; local c = 0;\n"
     "for (i = 0; i < 4; i = i + 1) { x = c and o.v; record(x); c = 1 - c; }",
     "0\n4\n0\n4\n", true},
    {"read of null fails at its line", false,
     "local o = table(v = 1); local x;\n"
     "for (i = 0; i < 3; i = i + 1) {\n"
     "  if (i == 2) { o = null; }\n"
     "  x = o.v;\n"
     "  record(x);\n"
     "}",
     "1\n1\n", true},
    {"read of an int and a string go to their method tables", false,
     "local o = 5; local x;\n"
     "for (i = 0; i < 2; i = i + 1) { x = o.v; record(x); }\n"
     "o = \"text\"; x = o.Length; record(x != null); x = o.missing; record(x);",
     "null\nnull\n1\nnull\n", true},
    {"delegated read of the behaviour's member", true,
     "local b = table(hp = 5); local o = table(_hostBehavior = b, own = 3); local x; local s = 0;\n"
     "for (i = 0; i < 6; i = i + 1) { x = o.hp; s = s + x; x = o.own; s = s + x; }\nrecord(s);",
     "48\n", true},
    {"behaviour member changed mid-loop", true,
     "local b = table(hp = 5); local o = table(_hostBehavior = b); local x;\n"
     "for (i = 0; i < 3; i = i + 1) { x = o.hp; record(x); b.hp = i; }",
     "5\n0\n1\n", true},
    {"behaviour swapped mid-loop", true,
     "local b = table(hp = 5); local c = table(hp = 9); local o = table(_hostBehavior = b); local x;\n"
     "for (i = 0; i < 3; i = i + 1) { x = o.hp; record(x); o._hostBehavior = c; }",
     "5\n9\n9\n", true},
    {"behaviour member shadows the table's own", true,
     "local b = table(v = 1); local o = table(__behavior = b, v = 2); local x;\n"
     "for (i = 0; i < 3; i = i + 1) { x = o.v; record(x); if (i == 0) { b.v = null; } }",
     "1\n2\n2\n", true},
    {"answers beyond the in-place rule stay the callback's", true,
     "local o = table(shout = \"quiet\", word = \"plain\"); local x;\n"
     "for (i = 0; i < 2; i = i + 1) { x = o.shout; record(x); x = o.word; record(x); }",
     "loud\nplain\nloud\nplain\n", true},
    {"yields inside the loop", false,
     "local o = table(v = 2); local x;\n"
     "for (i = 0; i < 3; i = i + 1) { x = o.v; yield(); record(x + i); o.v = o.v + 1; }",
     "2\n4\n6\n", true},
    {"loop variable turned float in the body", false,
     "local s = 0;\nfor (i = 0; i < 3; i = i + 1) { s = s + 1; if (i == 1) { i = 1.5; } }\nrecord(s, i);",
     "3 3.5\n", true},
    {"loop limit in a local that changes", false,
     "local n = 6; local s = 0;\nfor (i = 0; i < n; i = i + 1) { s = s + i; n = n - 1; }\nrecord(s, i, n);",
     "3 3 3\n", true},
    {"loop limit in a local that turns float", false,
     "local n = 4; local s = 0;\nfor (i = 0; i < n; i = i + 1) { s = s + 1; n = 2.5; }\nrecord(s, i);",
     "3 3\n", true},
    {"each comparison of a loop head", false,
     "local s = \"\";\n"
     "for (i = 0; i <= 2; i = i + 1) { s = s + i; }\n"
     "for (i = 5; i > 3; i = i + 1) { s = s + i; if (i > 7) { break; } }\n"
     "for (i = 0; i >= 0; i = i + 1) { s = s + i; if (i == 1) { break; } }\n"
     "for (i = 0; i != 3; i = i + 1) { s = s + i; }\n"
     "for (i = 0; i == 0; i = i + 1) { s = s + i; }\n"
     "record(s);",
     "0125678010120\n", true},
    {"int overflow at the top of the range", false,
     "local s = 0;\nfor (i = 2147483645; i < 2147483647; i = i + 1) { s = s + 1; }\nrecord(s, i);",
     "2 2147483647\n", true},
    {"continue, break and nested loops", false,
     "local s = 0;\n"
     "for (i = 0; i < 4; i = i + 1) { if (i == 1) { continue; } for (j = 0; j < 3; j = j + 1) {"
     " if (j == 2) { break; } s = s + 10 * i + j; } }\nrecord(s, i, j);",
     "103 4 2\n", true},
    {"a step whose getLocal follows a jump target", false,
     "local c = 1; local s = 0;\nfor (i = 0; i < 4; i = (c and i) + 1) { s = s + i; }\nrecord(s, i);",
     "6 4\n", true},
};

TEST(RunCode, FusedSequencesMatchThePlainInstructions) {
    for (const Case& c : kCases) {
        const Outcome fused = run(c.m_text, true, c.m_delegating);
        const Outcome plain = run(c.m_text, false, c.m_delegating);
        // The plain run is held against the table and the fused run against the plain one, so a
        // failure here points at the expected text or the ordinary instructions rather than at
        // fusion.
        EXPECT_EQ(plain.m_records, c.m_records) << c.m_name << "\nlog:\n" << plain.m_log;
        EXPECT_EQ(fused.m_records, plain.m_records) << c.m_name;
        // Equal logs cover the failing scripts too: same message, same line, same source text.
        EXPECT_EQ(fused.m_log, plain.m_log) << c.m_name;
        EXPECT_EQ(plain.m_internal, 0) << c.m_name;
        // Without this a script that no longer fused would pass by comparing the plain code with
        // itself.
        EXPECT_EQ(fused.m_internal > 0, c.m_fuses) << c.m_name;
    }
}

TEST(RunCode, ErrorsInsideFusedReadsReportTheirLine) {
    const Outcome fused = run(kCases[7].m_text, true, false);
    EXPECT_NE(fused.m_log.find("getdot failed."), std::string::npos) << fused.m_log;
    EXPECT_NE(fused.m_log.find("case.gm(4) :   x = o.v;"), std::string::npos) << fused.m_log;
}

// A host that replaces the int add or comparison after the code was set up: the loop steps through
// the host's callbacks from then on, as the plain instructions do.
int g_addCalls = 0;
// Gives the same sum as the built-in add, so only the counter shows that the callback ran. The
// result goes into the first operand.
void countingAdd(gmThread*, gmVariable* a_operands) {
    ++g_addCalls;
    a_operands[0].setInt(a_operands[0].getInt() + a_operands[1].getInt());
}

TEST(RunCode, HostOperatorsReplacedLaterAreCalled) {
    // Both machines must call the callback equally often, so the same counts are expected with and
    // without fusion.
    for (bool fuse : {true, false}) {
        gmMachine machine;
        machine.setCodeFusion(fuse);
        testsupport::ScriptRecorder recorder;
        recorder.bind(machine);
        int id = 0;
        ASSERT_EQ(machine.executeString(
                      "local s = 0; for (i = 0; i < 5; i = i + 1) { s = s + 1; } record(s, i);", &id, false),
                  0);
        g_addCalls = 0;
        // Registered after the script was compiled but before its first instruction runs, so code
        // that is already fused has to notice the change.
        machine.registerTypeOperator(GM_INT, O_ADD, nullptr, countingAdd);
        machine.execute(1);
        ASSERT_EQ(recorder.lines.size(), 1u);
        EXPECT_EQ(recorder.lines[0], "5 5") << fuse;
        // Five passes with two adds each, s + 1 and i + 1. A fused loop step that did its own add
        // would leave only 5.
        EXPECT_EQ(g_addCalls, 10) << fuse;
    }
}

// Code that carries opcodes past the public ones (none of which the code generator writes) runs
// them as the 4-byte no-ops they always were, never as internal instructions.
TEST(RunCode, UnknownOpcodesStayNoOps) {
    gmMachine machine;
    gmFunctionObject* function = machine.allocFunctionObject(nullptr);
    // Three words that are no public opcodes stand before a push of 42 and a return. If one of
    // them were taken for a longer instruction, the push would be swallowed and 42 would not come
    // back.
    std::vector<std::uint32_t> words = {
        BC_RUN_FOR_STEP_BELOW, BC_RUN_LOCAL_MEMBER, 0xFFFFFFFFu, BC_PUSHINT, 42, BC_RETV};
    // The code length is given in bytes, four for each word.
    ASSERT_TRUE(function->initFromCode(&machine, words.data(), static_cast<int>(words.size() * 4), 0, 0, 4,
                                       false, nullptr, nullptr, nullptr, 0, 0));
    // The byte code stays as it was given; only the run code has the unknown words replaced.
    EXPECT_EQ(std::memcmp(function->getByteCode(), words.data(), words.size() * 4), 0);
    std::uint32_t first;
    std::memcpy(&first, function->getRunCode(), 4);
    EXPECT_EQ(first, static_cast<std::uint32_t>(BC_NOP));
    gmVariable result;
    gmThread* thread = machine.startThread(gmVariable(), gmVariable(function));
    ASSERT_NE(thread, nullptr);
    // The thread ends through the return in the code, and the returned value lands in result.
    EXPECT_EQ(thread->execute(&result), GM_THREAD_KILLED);
    EXPECT_EQ(result.getInt(), 42);
}

}  // namespace
