/*
 * Runs script texts on a gmMachine and checks what they recorded, what was logged and how many
 * threads remain. run() compiles a text and executes its thread at once, until it ends or gives up
 * control by yielding, sleeping or blocking, without moving the clock. machine.execute(n) then
 * advances the time by n and gives the waiting threads a pass. Scripts report through record,
 * whose lines land in recorded, and the natives of the fixture steer the threads through their
 * return codes. Thread ids start at 1 on each test's fresh machine, and several tests depend on
 * that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/machine.h"
#include "script/thread.h"
#include "support/script_recorder.h"

namespace {

// A bare machine with a few natives of its own: record values, yield, sleep, block and signal.
class ExecTest : public ::testing::Test {
protected:
    static inline ExecTest* self = nullptr;
    gmMachine machine;
    testsupport::ScriptRecorder recorder;
    std::vector<std::string>& recorded = recorder.lines;

    static int yieldNative(gmThread*) { return GM_SYS_YIELD; }
    // The time stamp is an absolute wake time, so it is set before GM_SYS_SLEEP is returned. A
    // sleep(20) called at time 32 gives stamp 52.
    static int sleepNative(gmThread* a_thread) {
        a_thread->setTimeStamp(
            static_cast<unsigned>(a_thread->getMachine()->getTime() + a_thread->paramInt(0)));
        return GM_SYS_SLEEP;
    }
    // Passes all arguments as one array starting at the first parameter. Only -1 means the thread
    // now waits; any other result ends it with an exception, as a repeated value does.
    static int blockNative(gmThread* a_thread) {
        int r = a_thread->getMachine()->block(a_thread, a_thread->getNumParams(), &a_thread->param(0), false);
        return r == -1 ? GM_SYS_BLOCK : GM_EXCEPTION;
    }
    // The same call with the last flag set: the thread keeps running, and a later signal of one of
    // the values kills it. Only -3, a value already set, raises an exception.
    static int endonNative(gmThread* a_thread) {
        int r = a_thread->getMachine()->block(a_thread, a_thread->getNumParams(), &a_thread->param(0), true);
        return r == -3 ? GM_EXCEPTION : GM_OK;
    }
    // The second script argument is the id of the thread to signal, where 0 reaches all that wait
    // on the value. The caller's own id goes along as the source.
    static int signalNative(gmThread* a_thread) {
        a_thread->getMachine()->signal(a_thread->param(0), a_thread->paramInt(1), a_thread->getId());
        return GM_OK;
    }
    static int threadIdNative(gmThread* a_thread) {
        a_thread->pushInt(a_thread->getId());
        return GM_OK;
    }
    static int killNative(gmThread* a_thread) {
        // An id with no live thread is ignored. The target may also be the caller itself or a
        // thread further out that is waiting for a nested script.
        if (gmThread* target = a_thread->getMachine()->getThread(a_thread->paramInt(0))) {
            a_thread->getMachine()->killThread(target);
        }
        return GM_OK;
    }
    // Runs a text to completion on a new thread from inside a native, as host callbacks do.
    static int nestedNative(gmThread* a_thread) {
        a_thread->getMachine()->executeString(a_thread->paramString(0), nullptr, true);
        return GM_OK;
    }
    // Logs a fixed message before raising the exception, so tests can find both the message and
    // the error report that follows it.
    static int failNative(gmThread* a_thread) {
        a_thread->getMachine()->getLog().logEntry("expecting %d param(s)", 9);
        return GM_EXCEPTION;
    }

    void SetUp() override {
        recorded.clear();
        self = this;
        static const gmFunctionEntry natives[] = {
            {"yield", yieldNative, nullptr},   {"sleep", sleepNative, nullptr},
            {"block", blockNative, nullptr},   {"endon", endonNative, nullptr},
            {"signal", signalNative, nullptr}, {"threadId", threadIdNative, nullptr},
            {"kill", killNative, nullptr},     {"nested", nestedNative, nullptr},
            {"fail", failNative, nullptr},
        };
        recorder.bind(machine);
        machine.registerLibrary(natives, sizeof natives / sizeof natives[0]);
        // Switched on before a test compiles its first text, so all scripts in these tests are
        // handled in debug mode.
        machine.setDebugMode(true);
    }

    // The checked count covers compile errors only. A script that fails while running still passes
    // here, so tests look for run-time errors in the log. The returned id may belong to a thread
    // that has already ended.
    int run(const char* text, const char* name = "test.gm") {
        int id = 0;
        int errors = machine.executeString(text, &id, true, name);
        EXPECT_EQ(errors, 0) << logText();
        return id;
    }
    // Joins the entries without a separator, which lets a test search for text that spans several
    // of them.
    std::string logText() {
        std::string all;
        bool first = true;
        while (const char* entry = machine.getLog().getEntry(&first)) all += entry;
        return all;
    }
};

TEST_F(ExecTest, EmptyTextIsASyntaxErrorAndMakesNoThread) {
    // Starts at a value other than 0 to show that a failed compile resets the id.
    int id = 7;
    EXPECT_GT(machine.executeString("", &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(machine.getNumThreads(), 0);
    EXPECT_NE(logText().find("parse error"), std::string::npos);
}

TEST_F(ExecTest, SemicolonRunsAndFinishesAtOnce) {
    int id = run(";");
    EXPECT_EQ(id, 1);
    EXPECT_EQ(machine.getNumThreads(), 0);
    // The thread ended inside run(), so its id no longer leads to anything.
    EXPECT_EQ(machine.getThread(id), nullptr);
}

TEST_F(ExecTest, ArithmeticCallsAndGlobals) {
    run("global add = function(a, b) { return a + b; };\n"
        "record(add(1, 2), add(1, 2.5), add(\"a\", 1), 7 / 2, -7 % 2, 1 << 33);\n"
        "global g = 5; g = g + 1; record(g);\n");
    ASSERT_EQ(recorded.size(), 2u) << logText();
    // Integer division drops the fraction, the remainder takes the sign of the left side, and the
    // shift count wraps at 32, so 1 << 33 equals 1 << 1, which is 2.
    EXPECT_EQ(recorded[0], "3 3.5 a1 3 -1 2");
    EXPECT_EQ(recorded[1], "6");
}

TEST_F(ExecTest, MissingAndExtraArguments) {
    run("f = function(a, b) { local c; record(a, b, c); };\n"
        "f(1); f(1, 2, 3);\n");
    // Missing parameters and unset locals are null. The extra 3 is dropped and must not end up in
    // the slot of c, which comes right after the parameters.
    EXPECT_EQ(recorded, (std::vector<std::string>{"1 null null", "1 2 null"}));
}

TEST_F(ExecTest, MissingMemberCallIsSilentMissingGlobalCallFails) {
    run("t = table(); x = t.nothing(); record(x);");
    EXPECT_EQ(recorded, (std::vector<std::string>{"null"}));
    EXPECT_TRUE(logText().empty());
    run("nothing();\nrecord(1);", "missing.gm");
    // Still one line: the failed call ended the thread before it reached record(1).
    EXPECT_EQ(recorded.size(), 1u);
    std::string log = logText();
    EXPECT_NE(log.find("attempt to call non function type"), std::string::npos) << log;
    EXPECT_NE(log.find("\nmissing.gm(1) : nothing();"), std::string::npos) << log;
    EXPECT_NE(log.find("callstack.."), std::string::npos) << log;
}

TEST_F(ExecTest, ErrorReportNamesTheLineAndTheFrames) {
    // Each \r\n counts as a single line end, and the quoted source line must come out without the
    // \r.
    run("f = function() {\r\n  fail();\r\n};\r\nf();\r\n", "crlf.gm");
    std::string log = logText();
    EXPECT_NE(log.find("expecting 9 param(s)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\ncrlf.gm(2) :   fail();\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\ncallstack..\n  2: f\n  4: __main\n\n"), std::string::npos) << log;
}

TEST_F(ExecTest, ForeachWalksATable) {
    run("t = table(10, 20, 30); s = 0; foreach(k and v in t) { s = s + k * v; } record(s);\n"
        "e = table(); n = 0; foreach(v in e) { n = n + 1; } record(n);");
    // Keys count from 0, so the sum is 0*10 + 1*20 + 2*30 = 80. The body never runs for the empty
    // table.
    EXPECT_EQ(recorded, (std::vector<std::string>{"80", "0"}));
}

TEST_F(ExecTest, ForeachOverAStringFails) {
    run("foreach(v in \"abc\") { record(v); }");
    EXPECT_TRUE(recorded.empty());
    EXPECT_NE(logText().find("foreach expression has no iterator function"), std::string::npos);
}

TEST_F(ExecTest, ConditionsTruth) {
    run("if (0.0) { record(\"zero\"); } if (-0.0) { record(\"negzero\"); } if (table()) { record(\"table\"); "
        "}"
        "if (null) { record(\"null\"); } if (\"\") { record(\"string\"); }");
    // -0.0 counts as true although it compares equal to 0.0, so a condition is not the same as
    // comparing the float with zero.
    EXPECT_EQ(recorded, (std::vector<std::string>{"negzero", "table", "string"}));
}

TEST_F(ExecTest, ForkRunsTheChildInTheSamePass) {
    run("global parent = threadId();\n"
        "fork id { record(\"child\", threadId(), parent); yield(); record(\"child again\"); }\n"
        "record(\"parent\", id);");
    // run() executes only the main thread. The forked thread exists already, with id 2, but waits
    // for the first execute, and its yield moves the last record to the second.
    EXPECT_EQ(recorded, (std::vector<std::string>{"parent 2"})) << logText();
    machine.execute(16);
    EXPECT_EQ(recorded, (std::vector<std::string>{"parent 2", "child 2 1"})) << logText();
    machine.execute(16);
    EXPECT_EQ(recorded, (std::vector<std::string>{"parent 2", "child 2 1", "child again"}));
    EXPECT_EQ(machine.getNumThreads(), 0);
}

TEST_F(ExecTest, SleepYieldAndTime) {
    run("sleep(20); record(\"woke\");");
    EXPECT_EQ(machine.getNumThreads(), 1);
    machine.execute(16);
    // The wake time is 20: the first pass ends at 16, too early, and the second at 32.
    EXPECT_TRUE(recorded.empty());
    machine.execute(16);
    EXPECT_EQ(recorded, (std::vector<std::string>{"woke"}));
    EXPECT_EQ(machine.getTime(), 32);
}

// All three sleep at time 0, giving wake times 5, 5 and 1. One pass wakes them by wake time first
// and then by the order in which they went to sleep.
TEST_F(ExecTest, SameWakeTimeWakesInSleepOrder) {
    run("sleep(5); record(\"a\");");
    run("sleep(5); record(\"b\");");
    run("sleep(1); record(\"c\");");
    machine.execute(10);
    EXPECT_EQ(recorded, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(ExecTest, BlockAndSignalFirstSignalWins) {
    run("v = block(\"a\", \"b\"); record(\"got\", v); block(\"a\"); record(\"unreached\");");
    EXPECT_EQ(machine.getNumThreads(), 1);
    // Both signals arrive before the waiting thread runs again. The first one, b, becomes the
    // result of block, and the later a is not saved for the second block.
    run("signal(\"b\"); signal(\"a\");");
    machine.execute(1);
    EXPECT_EQ(recorded, (std::vector<std::string>{"got b"})) << logText();
    EXPECT_EQ(machine.getNumThreads(), 1);  // blocked again on "a" only
    machine.signal(gmVariable(machine.allocStringObject("b")), 0, 0);
    machine.execute(1);
    EXPECT_EQ(recorded.size(), 1u);
}

TEST_F(ExecTest, EndonKillsAWaitingThread) {
    run("endon(\"quit\"); sleep(1000); record(\"unreached\");");
    EXPECT_EQ(machine.getNumThreads(), 1);
    run("signal(\"quit\");");
    EXPECT_EQ(machine.getNumThreads(), 0);
    // Goes past the wake time of 1000 to show that the killed thread left nothing behind in the
    // sleep queue.
    machine.execute(2000);
    EXPECT_TRUE(recorded.empty());
}

// A thread is never reset while its own native still runs: each kill lands after the call.
TEST_F(ExecTest, RepeatedEndonKillsTheCallerAfterItsNative) {
    run("endon(\"x\"); endon(\"x\"); record(\"unreached\");");
    EXPECT_TRUE(recorded.empty());
    EXPECT_NE(logText().find("block or endon already set for thread"), std::string::npos);
    EXPECT_EQ(machine.getNumThreads(), 0);
}

TEST_F(ExecTest, RepeatedBlockValueKillsTheCaller) {
    // The second x is refused, so block does not return -1 and the native answers with an
    // exception.
    run("block(\"x\", \"x\"); record(\"unreached\");");
    EXPECT_TRUE(recorded.empty());
    EXPECT_NE(logText().find("block or endon already set for thread"), std::string::npos);
    EXPECT_EQ(machine.getNumThreads(), 0);
}

TEST_F(ExecTest, SignalHittingTheSignallersOwnEndon) {
    run("endon(\"self\"); signal(\"self\"); record(\"unreached\");");
    EXPECT_TRUE(recorded.empty());
    // Ending through one's own endon is a normal end, not an error, so nothing is logged.
    EXPECT_TRUE(logText().empty());
    EXPECT_EQ(machine.getNumThreads(), 0);
}

TEST_F(ExecTest, KillFromANestedScriptCall) {
    // The inner script kills the outer thread while that thread's native is still on the C++
    // stack. The inner script finishes first, then the outer thread ends without reaching its next
    // statement.
    run("global me = threadId(); nested(\"kill(me); record(\\\"nested done\\\");\"); record(\"unreached\");");
    EXPECT_EQ(recorded, (std::vector<std::string>{"nested done"})) << logText();
    EXPECT_EQ(machine.getNumThreads(), 0);
    run("record(\"machine still works\");");
    EXPECT_EQ(recorded.back(), "machine still works");
}

TEST_F(ExecTest, ThreadIdsCountUpAndKilledThreadsAreReused) {
    std::vector<gmThread*> threads;
    for (int i = 0; i < 20; ++i) {
        int id = 0;
        threads.push_back(machine.createThread(&id));
        EXPECT_EQ(id, i + 1);
    }
    for (gmThread* t : threads) machine.killThread(t);  // 16 are kept, 4 deleted
    int id = 0;
    gmThread* reused = machine.createThread(&id);
    // A reused thread object gets a new id, so an old id can't lead to its new user. Id 5 stays
    // unknown even though its object was kept.
    EXPECT_EQ(id, 21);
    EXPECT_EQ(reused, threads[15]);  // the last one kept; the 17th to 20th were deleted
    EXPECT_EQ(machine.getThread(21), reused);
    EXPECT_EQ(machine.getThread(5), nullptr);
}

TEST_F(ExecTest, ExecuteAdvancesTimeAndCollects) {
    machine.execute(16);
    machine.execute(16);
    EXPECT_EQ(machine.getTime(), 32);
}

TEST_F(ExecTest, ThreadStacksAreRootsOfTheCollector) {
    // t is a local, so while the thread sleeps its stack is the only thing that refers to the
    // table and, through it, to the string.
    run("t = table(); t.v = \"kept\"; sleep(100); record(t.v);");
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    machine.execute(200);
    EXPECT_EQ(recorded, (std::vector<std::string>{"kept"}));
}

TEST_F(ExecTest, DeepRecursionReportsStackOverflow) {
    run("global f = function(n) { return f(n + 1); };\nf(0);", "deep.gm");
    std::string log = logText();
    // Only the start of the log is printed on failure, since the report for such a deep call stack
    // is very long.
    EXPECT_NE(log.find("stack overflow\n"), std::string::npos) << log.substr(0, 200);
    EXPECT_EQ(machine.getNumThreads(), 0);
}

TEST_F(ExecTest, MemberReadsFallBackToTheTypeMethodTable) {
    machine.registerTypeVariable(GM_TABLE, "kind", gmVariable(machine.allocStringObject("a table")));
    machine.registerTypeVariable(GM_INT, "kind", gmVariable(machine.allocStringObject("an int")));
    run("t = table(); record(t.kind); t.kind = 1; record(t.kind); n = 3; record(n.kind);");
    // The type's value is used only while the table has no member of that name; after t.kind = 1
    // the table's own member wins. An int has no members, so it uses the type's value.
    EXPECT_EQ(recorded, (std::vector<std::string>{"a table", "1", "an int"})) << logText();
    run("n = null; record(n.kind);");
    EXPECT_EQ(recorded.size(), 3u);
    EXPECT_NE(logText().find("getdot failed."), std::string::npos);
}

TEST_F(ExecTest, ScriptOperatorsOfAUserType) {
    int type = machine.createUserType("Num");
    run("global plus = function(a, b) { record(\"plus\", b); return 42; };\n"
        "global store = function(o, k, v) { record(\"store\", k, v); return 99; };\n"
        "global negate = function(a) { return -1; };\n"
        "global truth = function(a) { return 0; };");
    gmTableObject* globals = machine.getGlobals();
    // Looks the functions up in the globals, so the script that defines them has to run first.
    auto fn = [&](const char* name) { return globals->getByString(&machine, name).getFunctionObject(); };
    machine.registerTypeOperator(type, O_ADD, fn("plus"), nullptr);
    machine.registerTypeOperator(type, O_SETIND, fn("store"), nullptr);
    machine.registerTypeOperator(type, O_NEG, fn("negate"), nullptr);
    machine.registerTypeOperator(type, O_BOOL, fn("truth"), nullptr);
    gmVariable num;
    num.setUser(machine.allocUserObject(nullptr, type));
    // Gives the scripts access to the object and keeps it reachable for the collector.
    globals->setByString(&machine, "num", num);
    run("x = num + 1; record(x); num[3] = 4; y = -num; record(y);\n"
        "if (num) { record(\"true\"); } else { record(\"false\"); }\n"
        "z = num - 1;");
    // The assignment num[3] = 4 ignores the 99 that store returns, and truth returning 0 sends the
    // if to its else branch. Subtraction was not registered, so the last statement fails with a
    // message naming both types.
    EXPECT_EQ(recorded, (std::vector<std::string>{"plus 1", "42", "store 3 4", "-1", "false"})) << logText();
    EXPECT_NE(logText().find("operator sub undefined for type Num and int"), std::string::npos);
}

TEST_F(ExecTest, UnaryOperatorErrorNamesTheType) {
    run("t = table(); x = -t;");
    EXPECT_NE(logText().find("unary operator neg undefined for type table"), std::string::npos);
}

TEST_F(ExecTest, SignalToOneThreadOrToAll) {
    run("block(\"go\"); record(\"first\");");
    run("block(\"go\"); record(\"second\");");
    run("block(\"go\"); record(\"third\");");
    // The three threads have the ids 1 to 3, so only the second wakes. The string made here
    // matches the one in the scripts because their texts are equal.
    machine.signal(gmVariable(machine.allocStringObject("go")), 2, 0);
    machine.execute(1);
    EXPECT_EQ(recorded, (std::vector<std::string>{"second"}));
    machine.signal(gmVariable(machine.allocStringObject("go")), 0, 0);
    machine.execute(1);
    EXPECT_EQ(recorded.size(), 3u);
    EXPECT_EQ(machine.getNumThreads(), 0);
}

TEST_F(ExecTest, MachineCallbackSeesThreadEvents) {
    // A lambda without captures can reach only static data, and the list is cleared because a
    // static outlives a single run of the test.
    static std::vector<int> events;
    events.clear();
    machine.setCallback([](gmMachine*, int a_command, gmThread*) {
        events.push_back(a_command);
        return true;
    });
    run(";");
    run("fail();");
    machine.collectGarbage(true);
    // Removed before the comparison so that later events, such as those while the machine is torn
    // down, are not added to the list.
    machine.setCallback(nullptr);
    EXPECT_EQ(events,
              (std::vector<int>{MC_THREAD_CREATE, MC_THREAD_DESTROY, MC_THREAD_CREATE, MC_THREAD_EXCEPTION,
                                MC_THREAD_DESTROY, MC_COLLECT_GARBAGE, MC_COLLECT_GARBAGE}));
}

TEST_F(ExecTest, CompiledFunctionsAndSourcesSurviveCollection) {
    run("global keep = function() { return \"literal\"; };");
    // The script that created the function has ended, so the function and its literal must stay
    // alive through the global alone.
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    run("record(keep());");
    EXPECT_EQ(recorded, (std::vector<std::string>{"literal"}));
}

TEST_F(ExecTest, SameSourceIsRecordedOnce) {
    run("x = 1;", "once.gm");
    run("x = 1;", "once.gm");
    // Running the same text under the same name again reuses the stored source; a different one
    // adds a second entry.
    EXPECT_EQ(machine.getNumSources(), 1);
    run("nothing();", "other.gm");
    EXPECT_EQ(machine.getNumSources(), 2);
    EXPECT_NE(logText().find("other.gm(1) : nothing();"), std::string::npos);
}

TEST_F(ExecTest, ScriptsAllocatingUnderIncrementalCollection) {
    // A soft limit of 0 is exceeded from the start while the hard limit is far away, and the small
    // mark budget spreads marking over many steps. The script thus allocates and replaces tables
    // while a collection is half done.
    machine.setDesiredMemoryUsageSoft(0);
    machine.setDesiredMemoryUsageHard(1 << 30);
    machine.getGC().setMarkBudget(5);
    run("global keep = table();\n"
        "for (i = 0; i < 3000; i = i + 1) {\n"
        "  t = table(); t.v = i; t.name = \"n\" + i; keep[i % 50] = t;\n"
        "  if (i % 7 == 0) { yield(); }\n"
        "}\n"
        "s = 0; foreach(k and v in keep) { s = s + v.v; } record(s, keep[3].name);");
    // The script yields whenever i is a multiple of 7, 429 times in all, so 1000 passes are enough
    // and a stuck script still ends the loop.
    for (int step = 0; step < 1000 && machine.getNumThreads() > 0; ++step) machine.execute(16);
    // Only the last 50 tables remain, with v from 2950 to 2999: 50 * 2974.5 = 148725. Slot 3 was
    // last written at i = 2953.
    EXPECT_EQ(recorded, (std::vector<std::string>{"148725 n2953"})) << logText();
    EXPECT_GT(machine.getStatsGCNumIncCollects(), 0);
}

TEST_F(ExecTest, ThreadForkedDuringAPassRunsInThatPass) {
    // The yield moves the fork out of run() and into the pass of execute, where the new thread
    // still gets its turn after the parent.
    run("yield(); fork { record(\"child\"); } record(\"parent\");");
    EXPECT_TRUE(recorded.empty());
    machine.execute(1);
    EXPECT_EQ(recorded, (std::vector<std::string>{"parent", "child"})) << logText();
    EXPECT_EQ(machine.getNumThreads(), 0);
}

TEST_F(ExecTest, BlockOnNullKeepsTheValuesBeforeIt) {
    gmThread* thread = machine.createThread();
    gmVariable values[] = {gmVariable::makeInt(1), gmVariable(), gmVariable::makeInt(2)};
    // The values are taken in order up to the null: 1 is registered, the null gives -2, and 2 is
    // never reached. The two signals below confirm it, as signal returns whether a thread was
    // waiting on the value.
    EXPECT_EQ(machine.block(thread, 3, values), -2);
    EXPECT_TRUE(machine.signal(gmVariable::makeInt(1), 0, 0));
    EXPECT_FALSE(machine.signal(gmVariable::makeInt(2), 0, 0));
    machine.killThread(thread);
    EXPECT_FALSE(machine.signal(gmVariable::makeInt(1), 0, 0));  // the kill released the record
}

TEST_F(ExecTest, StartThreadRunsAScriptFunctionOnTheNextPass) {
    run("global job = function() { record(\"job\", this); };");
    gmVariable job = machine.getGlobals()->getByString(&machine, "job");
    int id = 0;
    // The first argument becomes this inside the function, hence job 5. The thread is only set up
    // here and first runs in the next execute.
    gmThread* thread = machine.startThread(gmVariable::makeInt(5), job, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(machine.getThread(id), thread);
    machine.execute(1);
    EXPECT_EQ(recorded, (std::vector<std::string>{"job 5"}));
    EXPECT_EQ(machine.startThread(gmVariable(), gmVariable::makeInt(3)), nullptr);  // not a function
    EXPECT_NE(logText().find("attempt to call non function type"), std::string::npos);
    // The refused start must not leave a half-made thread behind.
    EXPECT_EQ(machine.getNumThreads(), 0);
}

TEST_F(ExecTest, BottomFunctionReturnValueReachesTheResultPointer) {
    run("global twice = function(x) { return x * 2; };");
    gmThread* thread = machine.createThread();
    // A call is laid out on the stack as this, the function, then the arguments. pushStackFrame
    // gets the number of arguments and finds the rest below them.
    thread->pushNull();
    thread->push(machine.getGlobals()->getByString(&machine, "twice"));
    thread->pushInt(21);
    ASSERT_EQ(thread->pushStackFrame(1), GM_CALL_OK);
    gmVariable result;
    // A thread whose last function returns reports GM_THREAD_KILLED, which is the normal end here.
    // The return value is copied to result, since the thread should not be used afterwards.
    EXPECT_EQ(thread->execute(&result), GM_THREAD_KILLED);
    EXPECT_EQ(result.getInt(), 42);
}

TEST_F(ExecTest, NativeCalledDirectlyFinishesWithoutScriptFrames) {
    gmThread* thread = machine.createThread();
    thread->pushNull();
    thread->push(machine.getGlobals()->getByString(&machine, "threadId"));
    // A native runs inside pushStackFrame itself, so the call is already done and its result lies
    // on top of the stack. No script frame remains to end the thread, so it is killed by hand.
    EXPECT_EQ(thread->pushStackFrame(0), GM_CALL_DONE);
    EXPECT_EQ(thread->getStack()[thread->getTop() - 1].getInt(), thread->getId());
    machine.killThread(thread);
}

TEST_F(ExecTest, RunawayNestingOfScriptsFailsInsteadOfCrashing) {
    // Each f adds one to depth and starts another script from inside a native. At the limit the
    // innermost start fails with a stack overflow, the outer levels return normally, and record
    // shows how many levels ran.
    run("global depth = 0; global f = function() { global depth = depth + 1; nested(\"f();\"); }; f(); record(depth);");
    ASSERT_EQ(recorded.size(), 1u) << logText().substr(0, 300);
    EXPECT_EQ(recorded[0], std::to_string(gmMachine::kMaxExecuteNesting));
    EXPECT_NE(logText().find("stack overflow"), std::string::npos);
}

TEST_F(ExecTest, ValuesWaitedOnAreRootsOfTheCollector) {
    run("block(table());");
    gmThread* waiter = machine.getThread(1);
    ASSERT_NE(waiter, nullptr);
    ASSERT_NE(waiter->getBlocks(), nullptr);
    // The waiting record is the only thing that refers to the table. After the collections its
    // address is looked up among the collector's objects, so the test does not read through a
    // pointer that might be stale.
    gmObject* awaited = waiter->getBlocks()->m_value.getObject();
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_NE(machine.getGC().getColorSet().contains(awaited), nullptr);
    EXPECT_TRUE(machine.signal(waiter->getBlocks()->m_value, 0, 0));
    machine.execute(1);
    EXPECT_EQ(machine.getNumThreads(), 0);
}

}  // namespace
