/*
 * Runs short scripts on fresh debug machines and checks what the system library prints, reports
 * and returns. ScriptRun owns a machine and gathers its output through callbacks; run() compiles
 * and starts a script, then advances the clock in 16 ms steps. Tables of one-line scripts go
 * through expectPrints, which wants exact output and no exception, or expectFailures, which wants
 * one report and no output. Tests that depend on the clock, on collections or on globals drive a
 * ScriptRun by hand, some with zero steps so that time moves only when they say so.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/lib/system_lib.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

// A debug machine whose printed lines and exception reports are collected; the run is the
// machine's host, which is how its callbacks find it.
class ScriptRun : public gmHost {
public:
    gmMachine machine;
    std::vector<std::string> printed;
    std::vector<std::string> exceptions;  // the whole log at each script exception
    // What executeString returned for the latest run() text. Text that a script compiles through
    // doString is not counted here; its errors surface as an exception report instead.
    int compileErrors = 0;

    ScriptRun() {
        // Both callbacks below capture nothing and are handed just the machine, so the host
        // pointer is their way back to this object. It has to be set before a script runs.
        machine.setHost(this);
        machine.setPrintCallback(
            [](gmMachine* a_machine, const char* a_text) { of(a_machine).printed.push_back(a_text); });
        machine.setCallback([](gmMachine* a_machine, int a_command, gmThread*) {
            // Draining the log at the moment of the exception keeps reports apart: an element
            // holds what was logged since the previous drain, and a later log() call sees only
            // what came afterwards.
            if (a_command == MC_THREAD_EXCEPTION) of(a_machine).exceptions.push_back(drainLog(a_machine));
            return false;
        });
        machine.setDebugMode(true);
    }
    // The machine stores the address of this object as its host, so a copied run would have
    // callbacks writing into the wrong object.
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    // Compiles and starts the text at once, then runs the machine a few 16 ms steps.
    ScriptRun& run(const char* a_text, int a_steps = 8) {
        // With the default of 8 steps a script gets 128 ms of machine time after its first run.
        // Passing 0 steps leaves the clock where it was, which the timing tests need.
        compileErrors = machine.executeString(a_text, nullptr, true, "test.gm");
        step(16, a_steps);
        return *this;
    }
    void step(unsigned a_ms, int a_times = 1) {
        for (int i = 0; i < a_times; ++i) machine.execute(a_ms);
    }

    gmVariable global(const char* a_name) { return machine.getGlobals()->getByString(&machine, a_name); }
    // The separator depends on the text gathered so far, not on the line's index, so empty lines
    // at the start leave no trace: two empty lines give "" and not "|".
    std::string lines() const {
        std::string all;
        for (const std::string& line : printed) all += (all.empty() ? "" : "|") + line;
        return all;
    }
    std::string log() { return drainLog(&machine); }

    static std::string drainLog(gmMachine* a_machine) {
        std::string all;
        // True asks getEntry for the oldest entry; the call clears the flag, so the loop then
        // moves on until it gets null. The reset afterwards keeps the same entries out of the next
        // report.
        bool first = true;
        while (const char* entry = a_machine->getLog().getEntry(&first)) all += entry;
        a_machine->getLog().reset();
        return all;
    }

private:
    // The downcast holds because the constructor installs this very object as the host; calling
    // setHost with another type on this machine would break it.
    static ScriptRun& of(gmMachine* a_machine) { return *static_cast<ScriptRun*>(a_machine->getHost()); }
};

struct PrintCase {
    const char* script;
    const char* lines;  // printed lines joined by '|'
};

void expectPrints(const std::vector<PrintCase>& a_cases) {
    for (const PrintCase& c : a_cases) {
        // A fresh machine per case keeps globals, thread ids and type changes from leaking into
        // the next one. Scripts that expect thread id 1 for themselves rely on this.
        ScriptRun run;
        run.run(c.script);
        EXPECT_EQ(run.lines(), c.lines) << c.script;
        // exceptions[0] is evaluated only when the expectation fails, which is exactly when the
        // vector has an element, so the streamed index stays in range.
        EXPECT_TRUE(run.exceptions.empty()) << c.script << "\n" << run.exceptions[0];
        EXPECT_EQ(run.compileErrors, 0) << c.script << "\n" << run.log();
    }
}

struct FailureCase {
    const char* script;
    const char* message;  // the first log entry of the report; empty: the report has none of its own
};

// Each script must fail once, with the message as the report's first entry, and stop there.
void expectFailures(const std::vector<FailureCase>& a_cases) {
    for (const FailureCase& c : a_cases) {
        ScriptRun run;
        run.run(c.script);
        // ASSERT rather than EXPECT, because the next line reads element 0. It returns from this
        // helper, so the remaining cases of the table are skipped too.
        ASSERT_EQ(run.exceptions.size(), 1u) << c.script << "\n" << run.log();
        const std::string& report = run.exceptions[0];
        // A report is the message entry with its newline, then a line break and the position:
        // "bad" gives "bad\n\ntest.gm(1) : ". Without a message the report starts at the line
        // break. The line is 1 throughout because the scripts contain no newlines.
        std::string expected = std::string(c.message) + (*c.message ? "\n" : "") + "\ntest.gm(1) : ";
        EXPECT_EQ(report.substr(0, expected.size()), expected) << c.script;
        EXPECT_TRUE(run.printed.empty()) << c.script << ": " << run.lines();
    }
}

TEST(SystemLibTest, QueriesAndTableHelpers) {
    // Arguments are evaluated left to right, so the full collection in one argument is already
    // counted when the next one asks for the number of collections. sysTime() is 0 because the
    // script runs inside executeString, before the first step. The default soft limit, 117964, is
    // nine tenths of 131072 rounded down.
    expectPrints({
        {"print(gmVersion(), typeId(2.5), typeName(\"s\"), typeName(table()), typeId());",
         "1.29 2 string table null "},
        {"print(tableCount(table(1, 2, a = 3)), tableCount(table()));", "3 0 "},
        {"t = table(a = 1); d = tableDuplicate(t); d.a = 2; print(t.a, d.a, d == t);", "1 2 0 "},
        {"print(__qb_exists(0), __qb_exists(null), __qb_vecOwn(5), globals() == globals());", "1 0 5 1 "},
        {"global g = 3; print(globals().g, globals().gmVersion == gmVersion);", "3 1 "},
        {"print(threadId(), typeId(threadAllIds()), tableCount(threadAllIds()), threadAllIds()[0]);",
         "1 4 1 1 "},
        {"print(sysGetDesiredMemoryUsageHard(), sysGetDesiredMemoryUsageSoft(), sysIsGCRunning());",
         "131072 117964 0 "},
        {"sysSetDesiredMemoryUsageHard(500000); sysSetDesiredMemoryUsageSoft(400000);"
         "print(sysGetDesiredMemoryUsageHard(), sysGetDesiredMemoryUsageSoft());",
         "500000 400000 "},
        {"print(sysCollectGarbage(1), sysGetStatsGCNumFullCollects(), sysCollectGarbage() == 0);", "1 1 1 "},
        {"print(sysGetMemoryUsage() > 0, sysTime(), sysGetStatsGCNumIncCollects(), "
         "sysGetStatsGCNumWarnings());",
         "1 0 0 0 "},
    });
}

TEST(SystemLibTest, TypeExtension) {
    // Type ids are the numbers typeId gives: 3 for strings, 4 for tables. The operator is
    // registered in the first argument of print, so the addition in the second one already finds
    // it and yields 42. An unknown operator name or a type id out of range returns 0 and raises no
    // exception.
    expectPrints({
        {"print(typeRegisterOperator(4, \"ADD\", function(a, b) { return 42; }), table() + table());",
         "1 42 "},
        {"f = function(a, b) { return 1; }; print(typeRegisterOperator(4, \"nonsense\", f), "
         "typeRegisterOperator(99, \"add\", f), typeRegisterOperator(-1, \"add\", f));",
         "0 0 0 "},
        {"typeRegisterVariable(3, \"greet\", 5); typeRegisterVariable(99, \"x\", 1); print(\"x\".greet);",
         "5 "},
    });
}

TEST(SystemLibTest, ParameterErrors) {
    // A missing parameter is reported before the type of a present one, and parameters are
    // numbered from 0. typeRegisterOperator(1, "add") therefore complains about the count,
    // although both values given have the right type.
    expectFailures({
        {"typeRegisterOperator(1, \"add\");", "expecting 3 param(s)"},
        {"typeRegisterOperator(\"a\", \"add\", print);", "expecting param 0 as int"},
        {"typeRegisterOperator(1, 2, print);", "expecting param 1 as string"},
        {"typeRegisterOperator(1, \"add\", 3);", "expecting param 2 as function"},
        {"typeRegisterVariable(1, 2, 3);", "expecting param 1 as string"},
        {"sysSetDesiredMemoryUsageHard();", "expecting 1 param(s)"},
        {"sysSetDesiredMemoryUsageSoft(1.5);", "expecting param 0 as int"},
        {"sysSetDesiredMemoryUsageAuto(\"on\");", "expecting param 0 as int"},
        {"doString();", "expecting 1 param(s)"},
        {"doString(1);", "expecting param 0 as string"},
        {"sleep();", "expecting 1 param(s)"},
        {"signal();", "expecting 1 param(s)"},
        {"block();", "expecting 1 param(s)"},
        {"block(\"a\", null);", "cannot block on null"},
        {"endon();", "expecting 1 param(s)"},
        {"thread();", "expecting 1 param(s)"},
        {"thread(1);", "expecting param 0 as function"},
        {"stateSet();", "expecting 1 param(s)"},
        {"stateSet(1);", "expecting param 0 as function"},
        {"stateSetOnThread(1);", "expecting 2 param(s)"},
        {"stateSetOnThread(\"a\", print);", "expecting param 0 as int"},
        {"stateSetOnThread(1, 2);", "expecting param 1 as function"},
        {"stateSetOnThread(threadId(), print);", "use setstate() on own thread"},
        {"stateGet(\"a\");", "expecting param 0 as int"},
        {"stateGetLast(1.0);", "expecting param 0 as int"},
        {"stateSetExitFunction();", "expecting 1 param(s)"},
        {"stateSetExitFunction(table());", "expecting param 0 as function"},
        {"tableCount();", "expecting 1 param(s)"},
        {"tableCount(1);", "expecting param 0 as table"},
        {"tableDuplicate(\"x\");", "expecting param 0 as table"},
        {"format();", "expecting 1 param(s)"},
        {"format(5);", "expecting param 0 as string"},
        {"__qb_exists();", "expecting 1 param(s)"},
        {"__qb_vecOwn();", "expecting 1 param(s)"},
        // Failures without a message of their own.
        {"sysCollectGarbage(\"x\");", ""},
        {"doString(\"x = 1;\", \"now\");", ""},
        {"threadKill(1.5);", ""},
        {"threadKillAll(\"x\");", ""},
        {"signal(1, \"x\");", ""},
    });
}

TEST(SystemLibTest, PrintJoinsEveryValueWithATrailingSpace) {
    // The blank follows each value, even an empty one, so print(null, 2.5, "") ends in two blanks:
    // one after 2.5 and one after the empty string.
    expectPrints({
        {"print(\"a\", 1);", "a 1 "},
        {"print(null, 2.5, \"\");", "null 2.5  "},
        {"print(); print();", ""},
    });
    // Longer than any scratch buffer: the whole text arrives.
    ScriptRun run;
    // Ten doublings of 10 characters make 10240. Printing the string twice adds one blank each,
    // 20482 characters in a single line.
    run.run("s = \"0123456789\"; for (i = 0; i < 10; i = i + 1) { s = s + s; } print(s, s);");
    ASSERT_EQ(run.printed.size(), 1u) << run.log();
    EXPECT_EQ(run.printed[0].size(), 2u * (10240 + 1));
    // Index 10240 is the blank after the first copy; the second copy starts right behind it with
    // "01".
    EXPECT_EQ(run.printed[0].substr(10240, 3), " 01");
}

TEST(SystemLibTest, FormatConversions) {
    struct Case {
        const char* arguments;
        const char* result;  // null: the call's value is null
    };
    // Kept in a named variable because Case stores a bare pointer; the string has to outlive the
    // table that refers to it.
    const std::string ones(32, '1');
    // Widths are not understood: in "%5d" the 5 is taken as an unknown conversion and dropped, and
    // the d stays as plain text. %s with an int or with nothing to print adds no text, yet the
    // result is still a string, unlike the null from "" and "%q". %u reads -1 as 4294967295, and
    // %X prints lower case.
    const std::vector<Case> cases = {
        {"\"\"", nullptr},
        {"\"%q\"", nullptr},
        {"\"%d%%\", 5", "5%"},
        {"\"%5d\", 7", "d"},
        {"\"%s\", 3", ""},
        {"\"[%s]\"", "[]"},
        {"\"%b|%B\", 5, 0", "101|0"},
        {"\"%b\", -1", ones.c_str()},
        {"\"%x|%X\", 255, 255", "ff|ff"},
        {"\"%u|%D\", -1, -3", "4294967295|-3"},
        {"\"%c%C|a%c\", 72, 105, 0", "Hi|a"},
        {"\"%e|%f|%g\", 1.5, 0.25, 0.5", "1.500000e+00|0.250000|0.5"},
        {"\"%s and %s\", \"this\", \"that\"", "this and that"},
        {"\"ab%\"", "ab"},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        // The type goes into a second global so that null and an empty string can be told apart;
        // comparing the text of r alone would not show the difference.
        std::string script = std::string("global r = format(") + c.arguments + "); global t = typeId(r);";
        run.run(script.c_str());
        ASSERT_TRUE(run.exceptions.empty()) << c.arguments << "\n" << run.exceptions[0];
        if (!c.result) {
            EXPECT_EQ(run.global("t").getInt(), GM_NULL) << c.arguments;
        } else {
            EXPECT_EQ(run.global("t").getInt(), GM_STRING) << c.arguments;
            EXPECT_STREQ(run.global("r").getCString(), c.result) << c.arguments;
        }
    }
    // The format string is param 0, so the first converted value is param 1 and the 1.0 meant for
    // %x in the third case is param 2. Number conversions refuse a wrong or absent value, where %s
    // quietly adds nothing.
    expectFailures({
        {"format(\"%f\", 1);", "expected float as param 1"},
        {"format(\"%d\");", "expected int as param 1"},
        {"format(\"%s%x\", \"a\", 1.0);", "expected int as param 2"},
        {"format(\"%g\", \"a\");", "expected float as param 1"},
    });
}

TEST(SystemLibTest, FormatAppendsLongStringsWhole) {
    ScriptRun run;
    // Ten doublings of 8 characters give 8192. The format adds five more, "<", "|", "12" and ">",
    // so the result must have 8197.
    run.run(
        "s = \"abcdefgh\"; for (i = 0; i < 10; i = i + 1) { s = s + s; }"
        "global r = format(\"<%s|%d>\", s, 12);");
    ASSERT_TRUE(run.exceptions.empty()) << run.exceptions[0];
    std::string result = run.global("r").getCString();
    ASSERT_EQ(result.size(), 8192u + 5);
    EXPECT_EQ(result.substr(0, 9), "<abcdefgh");
    EXPECT_EQ(result.substr(result.size() - 6), "gh|12>");
}

TEST(SystemLibTest, FormatIntInBase) {
    struct Case {
        int value;
        int base;
        const char* text;  // null: the base is refused
    };
    // The sign of the base selects the reading: 16 treats the value as unsigned, so -1 is
    // FFFFFFFF, while -16 writes a minus, so -255 is -FF. The magnitude must lie in 2 to 36. The
    // smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int; as a
    // value or as a base, it has no positive int counterpart.
    const Case cases[] = {
        {0, 2, "0"},
        {5, 2, "101"},
        {255, 16, "FF"},
        {-1, 16, "FFFFFFFF"},
        {-255, -16, "-FF"},
        {255, -16, "FF"},
        {35, 36, "Z"},
        {-2147483647 - 1, -10, "-2147483648"},
        {-2147483647 - 1, 10, "2147483648"},
        {7, 1, nullptr},
        {7, 0, nullptr},
        {7, -1, nullptr},
        {7, 37, nullptr},
        {7, -37, nullptr},
        {7, -2147483647 - 1, nullptr},
    };
    for (const Case& c : cases) {
        // The longest text is the smallest int in base -2: a minus, 32 digits and the terminator,
        // 34 characters.
        char buffer[34];
        // The text is read through the returned pointer; the test does not assume that it starts
        // at buffer[0].
        const char* text = formatIntInBase(buffer, c.value, c.base);
        if (!c.text) {
            EXPECT_EQ(text, nullptr) << c.value << " in base " << c.base;
        } else {
            ASSERT_NE(text, nullptr) << c.value << " in base " << c.base;
            EXPECT_STREQ(text, c.text) << c.value << " in base " << c.base;
        }
    }
}

TEST(SystemLibTest, Assert) {
    // A string or table passes whatever it holds, even when empty. Among floats, 0.0 fails below
    // while -0.0 passes here.
    expectPrints({
        {"assert(1); assert(\"\"); assert(table()); assert(-0.0); assert(0.5); print(\"passed\");",
         "passed "},
    });
    // A call without parameters fails like null. A second parameter replaces the standard message
    // if it is a string; the 7 is none, so that report has no message entry at all.
    expectFailures({
        {"assert(0);", "assert failed"},
        {"assert(null);", "assert failed"},
        {"assert(0.0);", "assert failed"},
        {"assert();", "assert failed"},
        {"assert(0, \"bad\");", "bad"},
        {"assert(0, \"100%s%d%n\");", "100%s%d%n"},  // the message is text, never a format
        {"assert(0, 7);", ""},
    });
}

TEST(SystemLibTest, DoString) {
    // By default the text runs before doString returns, so x is 5 on the next statement. A 0 as
    // second parameter only queues it: the first print still sees null. The third parameter
    // becomes the new thread's this, which is how .n finds "me".
    expectPrints({
        {"doString(\"global x = 5;\"); print(x);", "5 "},
        {"doString(\"global x = 5;\", 0); print(x); yield(); yield(); print(x);", "null |5 "},
        {"doString(\"print(.n);\", 1, table(n = \"me\"));", "me "},
        {"id = doString(\";\"); print(typeId(id), id > threadId());", "1 1 "},
    });
    ScriptRun run;
    // The outer text compiles; the nested one does not. The report must therefore carry the nested
    // compile error first and then the position of the calling doString, and the caller must stop
    // there.
    run.run("doString(\"x = ;\"); print(\"not reached\");");
    ASSERT_EQ(run.exceptions.size(), 1u);
    EXPECT_NE(run.exceptions[0].find("error (1)"), std::string::npos) << run.exceptions[0];
    EXPECT_NE(run.exceptions[0].find("\ntest.gm(1) : doString("), std::string::npos) << run.exceptions[0];
    EXPECT_TRUE(run.printed.empty());
}

TEST(SystemLibTest, ThreadsStartAndDie) {
    // threadKillAll() spares its caller, so one id is left, while threadKillAll(1) takes the
    // caller too. Unknown or negative ids are ignored. exit() ends just the calling thread, and
    // the other one still prints in a later step.
    expectPrints({
        {"global o = table(n = \"o\"); o:thread(function(a, b) { print(.n, a, b, threadId()); }, 1, 2);",
         "o 1 2 2 "},
        {"print(\"a\"); threadKill(); print(\"b\");", "a "},
        {"print(\"a\"); threadKill(threadId()); print(\"b\");", "a "},
        {"threadKill(999); threadKill(0 - 5); print(\"alive\");", "alive "},
        {"thread(function() { sleep(1); print(\"x\"); }); thread(function() { block(\"z\"); print(\"y\"); });"
         "threadKillAll(); print(\"alive\", tableCount(threadAllIds()));",
         "alive 1 "},
        {"thread(function() { yield(); print(\"x\"); }); threadKillAll(1); print(\"not reached\");", ""},
        {"thread(function() { yield(); print(\"other\"); }); exit(); print(\"not reached\");", "other "},
        {"print(\"before\"); yield(); print(\"after\");", "before |after "},
        // A native run as a thread's first call finishes at once and leaves nothing behind.
        {"id = thread(print, \"native\"); print(tableCount(threadAllIds()), id);", "native |1 2 "},
    });
}

TEST(SystemLibTest, BlockSignalAndEndon) {
    // The paired yields let the new threads reach their block or endon before a signal is sent.
    // block returns the signal that woke it. signal(1, t) reaches only thread t; with 0 as target,
    // the other waiting thread gets it. A null ends the list of endon, so "b" was never registered
    // and does not kill.
    expectPrints({
        {"thread(function() { print(\"woke\", block(\"a\", \"b\")); print(\"then\", block(\"a\")); });"
         "yield(); yield(); signal(\"b\"); signal(\"a\"); yield(); yield(); signal(\"a\");",
         "woke b |then a "},
        {"global t = thread(function() { print(\"t\", block(1)); });"
         "thread(function() { print(\"u\", block(1)); });"
         "yield(); yield(); signal(1, t); yield(); signal(1, 0);",
         "t 1 |u 1 "},
        {"thread(function() { endon(\"stop\"); while (true) { print(\"w\"); yield(); } });"
         "yield(); yield(); signal(\"stop\"); print(\"stopped\");",
         "w |stopped "},
        {"thread(function() { endon(\"a\", null, \"b\"); yield(); signal(\"b\"); print(\"b is free\");"
         " signal(\"a\"); print(\"not reached\"); });",
         "b is free "},
    });
}

// A thread whose own native is still running must not be reset or freed under it: each of these
// kills lands once the native has returned, and the sanitizers watch the rest.
TEST(SystemLibTest, KillsOfTheCallingThreadWaitForItsNative) {
    // One thread may register a name once, whether through block or endon and even within a single
    // call. The second registration raises an exception, so "after" is not printed.
    const FailureCase repeated[] = {
        {"endon(\"a\"); endon(\"a\"); print(\"after\");", "block or endon already set for thread"},
        {"block(\"a\", \"a\"); print(\"after\");", "block or endon already set for thread"},
        {"endon(\"a\"); block(\"a\"); print(\"after\");", "block or endon already set for thread"},
    };
    expectFailures({std::begin(repeated), std::end(repeated)});

    // In the nested cases the caller sits inside doString while its thread is killed. The nested
    // script still finishes, hence "nested done", and the kill takes effect when doString returns,
    // before "after". In the last case the exit function kills thread 1 in the middle of its own
    // stateSet, so the new state does not start.
    expectPrints({
        {"endon(\"x\"); signal(\"x\"); print(\"after\");", ""},
        {"doString(\"threadKill(\" + threadId() + \"); print(\\\"nested done\\\");\"); print(\"after\");",
         "nested done "},
        {"thread(threadKill, threadId()); print(\"after\");", ""},
        {"doString(\"threadKillAll();\"); print(\"after\");", ""},
        {"stateSet(function() { stateSetExitFunction(function() { threadKill(1); });"
         " stateSet(function() { print(\"not reached\"); }); });",
         ""},
    });
}

TEST(SystemLibTest, StateOfABusyThreadIsNotSwitched) {
    ScriptRun run;
    // Thread 1 is inside doString when the nested text tries to switch it. The exception belongs
    // to the nested thread; the outer one goes on and prints.
    run.run(
        "global a = threadId(); doString(\"stateSetOnThread(a, function() { print(1); });\");"
        "print(\"survives\");");
    EXPECT_EQ(run.lines(), "survives ");
    ASSERT_EQ(run.exceptions.size(), 1u);
    // rfind with start position 0 can match at the beginning only, which makes this a prefix test.
    EXPECT_EQ(run.exceptions[0].rfind("cannot set the state of thread 1 while it runs a native\n", 0), 0u)
        << run.exceptions[0];
}

TEST(SystemLibTest, StateSwitching) {
    // Without a state both getters return null, type 0, and an exit function has nothing to attach
    // to. In the stateSetOnThread case, stateGet(t) already answers with a function, type 5,
    // before the new state has printed anything.
    expectPrints({
        {"print(typeId(stateGet()), typeId(stateGet(999)), typeId(stateGetLast()));", "0 0 0 "},
        {"stateSetExitFunction(print); print(\"no state, nothing set\");", "no state, nothing set "},
        // The new state keeps stateSet's this, drops the old frames, blocks and endons.
        {"global A = function() { endon(\"e\"); stateSetExitFunction(function() { print(\"exit\", .n); });"
         " this:stateSet(B, 1, 2); print(\"not reached\"); };"
         "global B = function(x, y) { signal(\"e\"); print(\"B\", .n, x, y, stateGetLast() == A, stateGet() "
         "== B); };"
         "global o = table(n = \"o\"); o:thread(function() { this:stateSet(A); });",
         "exit o |B o 1 2 1 1 "},
        // The exit function is cleared by the switch and runs once.
        {"thread(function() { stateSet(function() { stateSetExitFunction(function() { print(\"exit\"); });"
         " stateSet(function() { print(\"second\", typeId(stateGetLast())); stateSet(function() {"
         " print(\"third\"); }); }); }); });",
         "exit |second 5 |third "},
        {"global t = thread(function() { sleep(100); print(\"woke\"); }); yield(); yield();"
         "stateSetOnThread(t, function(a) { print(\"switched\", a, threadId() == t); }, 7);"
         "stateSetOnThread(999, print); print(typeId(stateGet(t)));",
         "5 |switched 7 1 "},
        // A native state runs at once on the target, which has nothing left to run afterwards.
        {"global t = thread(function() { block(\"x\"); print(\"woke\"); }); yield(); yield();"
         "stateSetOnThread(t, print, \"native state\"); signal(\"x\"); print(tableCount(threadAllIds()));",
         "native state |1 "},
    });
}

TEST(SystemLibTest, ThreadTimeRestartsAtASwitch) {
    ScriptRun run;
    // Zero steps leave the script asleep at time 0. The single 1000 ms step wakes it, so
    // threadTime() is 1000 before the switch and 0 after it, while sysTime() stays at 1000.
    run.run("sleep(1); print(threadTime()); stateSet(function() { print(threadTime(), sysTime()); });", 0);
    run.step(1000);
    EXPECT_EQ(run.lines(), "1000 |0 1000 ");
}

TEST(SystemLibTest, StatesSurviveFullCollections) {
    ScriptRun run;
    // The state and exit functions are nameless, so no global holds them. They survive the
    // collections only if the running thread keeps its current state, exit function and last state
    // reachable.
    run.run(
        "thread(function() { stateSet(function() {"
        " stateSetExitFunction(function() { print(\"exit\", sysCollectGarbage(1)); });"
        " sysCollectGarbage(1); yield(); sysCollectGarbage(1);"
        " stateSet(function() { print(\"next\", typeId(stateGetLast())); }); }); });",
        0);
    // Collecting from the host between steps covers the moments when the thread is parked at
    // yield(); the calls inside the script cover those when it is running.
    for (int i = 0; i < 4; ++i) {
        run.machine.collectGarbage(true);
        run.step(16);
    }
    EXPECT_EQ(run.lines(), "exit 1 |next 5 ");
    EXPECT_TRUE(run.exceptions.empty()) << run.exceptions[0];
}

TEST(SystemLibTest, ExitFunctionThatKillsTheTargetEndsTheSwitch) {
    ScriptRun run;
    // The exit function kills t while another thread is switching it. The switch must be dropped
    // without an exception in the caller, and no thread may remain once the caller is done.
    run.run(
        "global t = thread(function() { stateSet(function() {"
        " stateSetExitFunction(function() { threadKill(t); }); block(\"never\"); }); });"
        "yield(); yield(); stateSetOnThread(t, function() { print(\"not reached\"); }); print(\"done\");");
    EXPECT_EQ(run.lines(), "done ");
    EXPECT_TRUE(run.exceptions.empty()) << run.exceptions[0];
    EXPECT_EQ(run.machine.getNumThreads(), 0);
}

// Sleeps measured against exact machine steps: not awake one millisecond early, awake on time.
TEST(SystemLibTest, SleepWakeTimes) {
    struct Case {
        const char* seconds;
        unsigned clockBefore;  // machine time when the sleep starts
        unsigned asleepFor;    // still asleep after this many ms, awake one ms later
    };
    // 0.0015 s is cut to 1 ms, so the sleeper wakes after the first one. 2147484 s is 2147484000
    // ms, above the int maximum of 2147483647. An endless delay stops at 4294967295, the last
    // value of the 32-bit clock; starting at 100, that leaves 4294967194 ms asleep and one more to
    // wake.
    const Case cases[] = {
        {"1", 0, 999},
        {"0.0015", 0, 0},
        {"2147484", 0, 2147483999u},             // past the int range once multiplied
        {"1", 2147483748u, 999},                 // machine time past 2^31 ms
        {"1e30", 0, 4294967294u},                // stops at the end of the clock
        {"2147483647", 100, 4294967294u - 100},  // the same for ints
    };
    for (const Case& c : cases) {
        ScriptRun run;
        run.step(c.clockBefore);
        std::string script = std::string("sleep(") + c.seconds + "); global woke = 1;";
        // Zero steps, so the sleep starts exactly at clockBefore. Even one default step would
        // shift the boundary by 16 ms.
        run.run(script.c_str(), 0);
        run.step(c.asleepFor);
        EXPECT_TRUE(run.global("woke").isNull()) << c.seconds;
        run.step(1);
        EXPECT_EQ(run.global("woke").getInt(), 1) << c.seconds;
    }
    // Anything but a positive delay wakes on the next run, however early the clock is.
    for (const char* seconds : {"\"soon\"", "0", "-5", "-1e30"}) {
        ScriptRun run;
        std::string script = std::string("sleep(") + seconds + "); global woke = 1;";
        run.run(script.c_str(), 0);
        // A step of 0 ms runs the threads without moving the clock, which shows that no time has
        // to pass.
        run.step(0);
        EXPECT_EQ(run.global("woke").getInt(), 1) << seconds;
    }
}

}  // namespace
