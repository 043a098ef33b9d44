// The script-visible log ring, Logger and trace, the print and exception callbacks, the error report
// and the player-position line.

#include "app/script/logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/script_machine.h"
#include "script/string_object.h"
#include "script/table.h"

namespace {

// Tests the log that scripts can read, a ring of 512 lines kept in the script table __qb_logger,
// and the error output around it. Text arrives through loggerAppend, trace, logText or the print
// callback, is split into lines and stored at cursor, which then moves on, while changeID counts
// the changes. The later tests cover the machine's own error log, which is printed to stderr and
// emptied, and the report of the player's position.
class LoggerTest : public apptest::ScriptMachineTest {
protected:
    gmTableObject* logger() { return global("__qb_logger").getTableObject(); }
    int member(const char* name) { return logger()->getByString(&machine, name).getInt(); }
    std::string line(int key) {
        gmVariable value = logger()->getByString(&machine, "lines").getTableObject()->get(key);
        // The marker keeps a slot that holds no string apart from a slot that holds an empty line.
        return value.isString() ? value.getCString() : "<none>";
    }
    std::vector<std::string> output() {
        EXPECT_EQ(run("global out = Logger.getOutput();"), 0);
        gmTableObject* out = global("out").getTableObject();
        std::vector<std::string> lines;
        if (!out) return lines;
        // The size is the full ring even when few lines were logged, and each slot must hold a
        // string because the loop reads them all.
        EXPECT_EQ(out->getByString(&machine, "size").getInt(), kLoggerLines);
        for (int i = 0; i < kLoggerLines; ++i) lines.push_back(out->get(i).getCString());
        return lines;
    }
};

TEST_F(LoggerTest, SplitsTextIntoLinesOfAtMost63Characters) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // 130 characters split into 63, 63 and 4. An empty line in the middle is kept, but a line feed
    // at the very end adds none, and one that follows a full line of 63 doesn't add an empty line
    // either.
    const std::vector<Case> cases = {
        {std::string(130, 'z'), {std::string(63, 'z'), std::string(63, 'z'), "zzzz"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n", {"a"}},
        {"", {"\n"}},
        {std::string(63, 'q') + "\nr", {std::string(63, 'q'), "r"}},
    };
    for (const Case& c : cases) {
        // Dropping the logger makes the next append build a new one, so each case starts with
        // cursor 0 and changeID 1.
        setGlobal("__qb_logger", gmVariable());
        loggerAppend(&machine, c.text.c_str());
        ASSERT_EQ(member("cursor"), static_cast<int>(c.lines.size())) << c.text;
        // changeID rises once per append and not once per line, so it is 2 even for text that
        // fills three slots.
        EXPECT_EQ(member("changeID"), 2) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(line(static_cast<int>(i)), c.lines[i]) << c.text;
    }
}

TEST_F(LoggerTest, NullTextStoresALineFeed) {
    loggerAppend(&machine, nullptr);
    EXPECT_EQ(line(0), "\n");
    EXPECT_EQ(member("cursor"), 1);
}

TEST_F(LoggerTest, OutputIsOldestFirstOnceTheRingWraps) {
    // One append more than the ring holds: 513 overwrites "1" in slot 0, so the output runs from
    // "2" to "513", the cursor is 513 mod 512 = 1 and changeID is 1 + 513 = 514.
    for (int i = 1; i <= 513; ++i) loggerAppend(&machine, std::to_string(i).c_str());
    std::vector<std::string> lines = output();
    ASSERT_EQ(lines.size(), 512u);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(lines[i], std::to_string(i + 2));
    EXPECT_EQ(member("cursor"), 1);
    EXPECT_EQ(member("changeID"), 514);
}

TEST_F(LoggerTest, ResetEmptiesTheLinesButKeepsTheCursor) {
    loggerAppend(&machine, "one\ntwo");
    ASSERT_EQ(run("Logger.reset(); global id = Logger.getChangeID();"), 0);
    // Still 2 after the two lines, so the next line goes into slot 2. changeID went from 1 to 2
    // with the append and to 3 with the reset, which lets a reader notice the emptying.
    EXPECT_EQ(member("cursor"), 2);
    EXPECT_EQ(global("id").getInt(), 3);
    for (const std::string& text : output()) EXPECT_EQ(text, "");
}

TEST_F(LoggerTest, TraceConcatenatesItsArgumentsAndLogsThem) {
    testing::internal::CaptureStdout();
    // Arguments are joined without separators and null is written out as a word. Each call ends
    // its output with one line feed that isn't part of the stored line.
    ASSERT_EQ(run("GameSystem.trace(1, 2.5, \"x\"); Logger.logText(); Logger.logText(null, \"y\");"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "12.5x\n\nnully\n");
    EXPECT_EQ(line(0), "12.5x");
    EXPECT_EQ(line(1), "\n");
    EXPECT_EQ(line(2), "nully");
}

TEST_F(LoggerTest, PrintCallbackWritesAndLogs) {
    testing::internal::CaptureStdout();
    scriptPrintCallback(&machine, "hello\nworld");
    scriptPrintCallback(&machine, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\nworld\n\n");
    EXPECT_EQ(line(0), "hello");
    EXPECT_EQ(line(1), "world");
    EXPECT_EQ(line(2), "\n");
}

TEST_F(LoggerTest, AMalformedLoggerIsReplacedByAFreshOne) {
    // Each script breaks one thing: the logger itself, its lines, a cursor that is no int, or a
    // changeID that is a float. Any one of them is enough to have the whole table replaced.
    for (const char* spoil :
         {"global __qb_logger = 5;", "global __qb_logger = table(lines = 3, cursor = 0, changeID = 1);",
          "global __qb_logger = table(lines = table(), cursor = \"x\", changeID = 1);",
          "global __qb_logger = table(lines = table(), cursor = 0, changeID = 1.5);"}) {
        loggerAppend(&machine, "before");
        ASSERT_EQ(run(spoil), 0) << spoil;
        loggerAppend(&machine, "after");
        // 1 and 2 are the values after a first append, so nothing from "before" has been carried
        // over.
        EXPECT_EQ(member("cursor"), 1) << spoil;
        EXPECT_EQ(member("changeID"), 2) << spoil;
        EXPECT_EQ(line(0), "after") << spoil;
    }
}

TEST_F(LoggerTest, ANegativeCursorStaysNegative) {
    // The cursor is used as a key as it stands, so the text goes to -3. The next value is (-3 + 1)
    // % 512 = -2, since the C++ remainder takes the sign of the left operand.
    loggerTable(&machine)->setByString(&machine, "cursor", gmVariable::makeInt(-3));
    loggerAppend(&machine, "x");
    EXPECT_EQ(line(-3), "x");
    EXPECT_EQ(member("cursor"), -2);
}

TEST_F(LoggerTest, CountersNearTheLimitWrapWithoutOverflow) {
    gmTableObject* table = loggerTable(&machine);
    // Adding 1 to the largest int as a signed value would be undefined behaviour, so both counters
    // have to be raised in a way that wraps.
    table->setByString(&machine, "cursor", gmVariable::makeInt(2147483647));
    table->setByString(&machine, "changeID", gmVariable::makeInt(2147483647));
    loggerAppend(&machine, "x");
    EXPECT_EQ(line(2147483647), "x");
    EXPECT_EQ(member("cursor"), 0);  // 2^31 mod 512
    // The smallest int is written as a subtraction because 2147483648 itself doesn't fit an int.
    EXPECT_EQ(member("changeID"), -2147483647 - 1);
}

TEST_F(LoggerTest, ExceptionCallbackCountsPrintsAndClearsTheLog) {
    const int before = context.scriptErrorCount();
    EXPECT_EQ(before, 0);  // every context counts from nothing
    machine.getLog().logEntry("boom");
    testing::internal::CaptureStderr();
    // A null thread is reported as -1. The callback returns false, prints the machine's log and
    // leaves it empty.
    EXPECT_FALSE(scriptExceptionCallback(&machine, MC_THREAD_EXCEPTION, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GM exception in thread -1\nGM: boom\n\n");
    EXPECT_EQ(context.scriptErrorCount(), before + 1);
    EXPECT_TRUE(machine.getLog().isEmpty());

    // Neither another callback command nor a null machine may print, count or clear anything, so
    // the entry "kept" has to stay in the log.
    machine.getLog().logEntry("kept");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scriptExceptionCallback(&machine, MC_THREAD_DESTROY, nullptr));
    EXPECT_FALSE(scriptExceptionCallback(nullptr, MC_THREAD_EXCEPTION, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(context.scriptErrorCount(), before + 1);
    EXPECT_FALSE(machine.getLog().isEmpty());
}

TEST_F(LoggerTest, ARuntimeErrorIsReportedWithItsThreadId) {
    const int before = context.scriptErrorCount();
    int threadId = 0;
    testing::internal::CaptureStderr();
    // The result 0 only says that the code compiled. The failing statement shows up through the
    // exception callback, which prints to stderr and raises the error count.
    ASSERT_EQ(machine.executeString("x = 1 % table();", &threadId, true, "boom.gm"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(context.scriptErrorCount(), before + 1);
    EXPECT_TRUE(err.starts_with("GM exception in thread " + std::to_string(threadId) + "\nGM: ")) << err;
    // The error text is followed by a line with the source name, the line number and the statement
    // that failed.
    EXPECT_NE(err.find("GM: \nboom.gm(1) : x = 1 % table();\n"), std::string::npos) << err;
}

TEST_F(LoggerTest, PrintScriptErrorsPrintsEachEntryOnce) {
    testing::internal::CaptureStderr();
    // Returns whether there was anything to print. Printing empties the log, so the second call in
    // a row finds nothing and returns false.
    EXPECT_FALSE(printScriptErrors(&machine));
    machine.getLog().logEntry("first");
    machine.getLog().logEntry("second");
    EXPECT_TRUE(printScriptErrors(&machine));
    EXPECT_FALSE(printScriptErrors(&machine));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\n\nsecond\n\n");
}

TEST_F(LoggerTest, PlayerPositionReport) {
    struct Case {
        const char* setup;
        const char* line;
    };
    // Fields that are missing or hold a string print as 0, and the screen value 2.9 is cut to 2.
    // In the last case both sources have a player: the one on the process stack wins, so x is 4
    // and not 9, and its body is found through _hostBehavior.
    const Case cases[] = {
        {"", "player position: no level\n"},
        {"global __qb_active = table();", "player position: no player body\n"},
        {"global __qb_active = table(player = table(mainpb = 3));", "player position: no player body\n"},
        {"global __qb_active = table(currentScreenX = 2.9, currentScreenY = \"s\","
         " player = table(mainpb = table(x = 1, y = 2.5, vx = -1.25, ang = \"a\")));",
         "player position: x=1.000000 y=2.500000 vx=-1.250000 vy=0.000000 ang=0.000000 screen=2,0\n"},
        {"global __qb_active = table(player = table(mainpb = table(x = 9)));"
         " global __qb_processStack = table(table(player = table(_hostBehavior = table(mainpb = table(x = "
         "4)))));",
         "player position: x=4.000000 y=0.000000 vx=0.000000 vy=0.000000 ang=0.000000 screen=0,0\n"},
    };
    for (const Case& c : cases) {
        // Both globals are cleared so that a level or a stack from the case before can't supply
        // the player.
        setGlobal("__qb_active", gmVariable());
        setGlobal("__qb_processStack", gmVariable());
        ASSERT_EQ(run(std::string(c.setup) + ";"), 0) << c.setup;
        testing::internal::CaptureStderr();
        reportPlayerPosition(&machine);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.setup;
    }
}

}  // namespace
