// ALARM objects: intervals, overshoot carried by reset, enabling and the argument messages.
#include <random>

#include "app/script_eval.h"

namespace {

using AlarmTest = apptest::ScriptEvalTest;

// 62 updates of 16 make 992, short of the interval; the 63rd makes 1008, which sets the alarm off
// with -8 left. reset takes off one interval and keeps 8, while hardReset goes to 0. Phases are
// held between 0 and 1, so 2 gives 1000 and -1 gives 0.
TEST_F(AlarmTest, IntervalsAndResets) {
    const struct {
        const char* code;  // runs after "global a = ALARM(1000);"
        const char* expression;
        float expected;
    } cases[] = {
        {"for (i = 0; i < 62; i = i + 1) { a.update(16); }", "a.isAlarming()", 0},
        {"for (i = 0; i < 63; i = i + 1) { global u = a.update(16); }", "u", 1},
        {"for (i = 0; i < 63; i = i + 1) { a.update(16); }", "a.getTimeTillAlarm()", -8},
        {"for (i = 0; i < 63; i = i + 1) { a.update(16); } a.reset();", "a.getMSElapsed()", 8},
        {"for (i = 0; i < 63; i = i + 1) { a.update(16); } a.hardReset();", "a.getMSElapsed()", 0},
        {"a.update(250);", "a.getAlarmPercentage()", 0.25f},
        {"a.setIsEnabled(0); a.update(5000);", "a.getMSElapsed()", 0},
        {"a.setIsEnabled(0);", "a.update(5000)", 0},
        {"a.setIsEnabled(0);", "a.isEnabled()", 0},
        {"a.setIsEnabled(\"yes\");", "a.isEnabled()", 1},
        {"a.phaseReset(2);", "a.getMSElapsed()", 1000},
        {"a.phaseReset(-1);", "a.getMSElapsed()", 0},
        {"a.phaseReset(0.5);", "a.isAlarming()", 0},
        {"a.setIntervalAndHardReset(10); ", "a.getInterval()", 10},
        {"a._interval = 0; a._elapsed = 5; a.reset();", "a.getMSElapsed()", 0},
        {"a.update(\"x\");", "a.getMSElapsed()", 0},
        {"global b = ALARM(); ", "b.isAlarming() + b.update(0) + b.getAlarmPercentage()", 3},
        {"global b = ALARM(500, 1); ", "b.isAlarming()", 1},
        {"global b = ALARM(500, 0.0); ", "b.isAlarming()", 0},
    };
    for (const auto& c : cases) {
        // Every case starts from a new alarm, so the rows do not depend on their order.
        ASSERT_EQ(run(std::string("global a = ALARM(1000);") + c.code), 0) << c.code;
        const gmVariable value = eval(c.expression);
        ASSERT_TRUE(value.isNumber()) << c.code << " " << c.expression;
        EXPECT_EQ(value.getFloatOrInt(), c.expected) << c.code << " " << c.expression;
    }
}

TEST_F(AlarmTest, RandomResetDrawsFromTheScriptEngine) {
    ASSERT_EQ(run("GameSystem.getRandomReal(); global a = ALARM(1000); a.randomReset();"
                  "global elapsed = a.getMSElapsed(); global next = RANDOM_GetRandomReal();"),
              0);
    // A twin of the script's engine, seeded with 1. Its first number must match the reset and its
    // second the later script call, so the GameSystem.getRandomReal call at the start must not
    // draw from this engine.
    std::mt19937 globals(1);
    // The factor is about 1 / 2^32 and maps the 32-bit number to the range from 0 to 1.
    const float u = static_cast<float>(globals()) * 2.3283064e-10f;
    EXPECT_EQ(global("elapsed").getFloat(), u * 1000.0f);
    EXPECT_EQ(global("next").getFloat(), static_cast<float>(globals()) * 2.3283064e-10f);
}

TEST_F(AlarmTest, MissingArgumentsAndForeignThis) {
    for (const char* code : {"ALARM().setInterval();", "ALARM().setIntervalAndHardReset();", "ALARM().phaseReset();",
                             "ALARM().update();", "ALARM().setIsEnabled();"}) {
        EXPECT_TRUE(raises(code)) << code;
        EXPECT_NE(err.find("expecting 1 param(s)"), std::string::npos) << code << ": " << err;
    }
    // Too many arguments raise as well, but without the "expecting" text that missing ones get.
    EXPECT_TRUE(raises("ALARM(1, 2, 3);"));
    EXPECT_EQ(err.find("expecting"), std::string::npos) << err;
    // A method taken off its alarm works on nothing.
    ASSERT_EQ(run("global f = ALARM(5).getInterval; global g = ALARM(5).setInterval;"), 0);
    // The getter answers 0 and the setter null.
    EXPECT_EQ(eval("f()").getFloat(), 0.0f);
    EXPECT_TRUE(eval("g(3)").isNull());
}

}  // namespace
