// Envelopes, LFOs and pulse percussion as scripts use them: each case builds a modulator, drives it
// and reads back values, with the type (int or float) each method answers.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/script_eval.h"

namespace {

// Runs tables of short scripts against the modulator bindings and compares what they answer. Each
// test hands its cases to runCases, which runs a case's code once and then evaluates its checks in
// order against the globals that code left behind. Checks are scripts too, so one that calls
// update changes what the following checks read. A check pins the script type as well as the
// number. The random phase test stands outside the tables because it compares the world's
// generators with one seeded in C++.
struct Check {
    const char* expression;
    double value;
    bool isInt;
};
// Expects a script int. The number is kept as a double, so the flag alone separates int 1 from
// float 1.0.
Check i(const char* expression, double value) {
    return {expression, value, true};
}
// Expects a script float, so f("e.time", 0) fails if the script answers int 0.
Check f(const char* expression, double value) {
    return {expression, value, false};
}

struct Case {
    const char* name;
    const char* code;  // run first; its globals are what the checks read
    // Evaluated in list order. In the first envelope case e.update(10) runs before e.time is read,
    // which shows that an envelope without points does not advance.
    std::vector<Check> checks;
};

class ModulatorTest : public apptest::ScriptEvalTest {
protected:
    // A script that fails to run ends the whole table, because ASSERT_EQ returns from this
    // function. A wrong value only records a failure and the loop goes on.
    void runCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // Puts the case name into each failure message below, since the failures share the
            // same source lines.
            SCOPED_TRACE(c.name);
            ASSERT_EQ(run(c.code), 0) << c.code;
            for (const Check& check : c.checks) {
                const gmVariable value = eval(check.expression);
                EXPECT_EQ(value.isInt(), check.isInt) << check.expression;
                // Catches null and other non-numbers: with a float expected, the isInt comparison
                // above would accept them.
                EXPECT_TRUE(value.isNumber()) << check.expression;
                // Single precision: 2 / 0.001f is 2000 within a float's step.
                EXPECT_NEAR(value.getFloatOrInt(), check.value, 1e-5 + std::abs(check.value) * 1e-7)
                    << check.expression;
            }
        }
    }
};

// Adding a first point later than 0 puts a point (0, 0) in front of it, so addPoint(100, 1) gives
// two points and update(50) reads 0.5. Curve 2 squares that fraction to 0.25. appendPoint counts
// from the last point: 50 after 100 lands on 150. Time runs past the end to 110 without looping,
// but with looping 90 + 30 wraps to 20.
TEST_F(ModulatorTest, Envelope) {
    // Two points at time 10 with values 1 and 2 keep their insertion order, and times 10 and 15
    // both answer 1. With a further point (20, 3), time 15 is halfway from 2 to 3 and reads 2.5.
    // In the lenient case the second point has no v and counts as 0, so halfway from 2 gives 1. A
    // copy owns its points: writing 9 into b leaves a at 1, and the 9 stays an int because the
    // script stored one.
    runCases({
        {"new",
         "global e = ENVELOPE(1, 2);",
         {i("e.getNumPoints()", 0), i("e.isDone()", 1), i("e.update(10)", 1), f("e.time", 0),
          f("e.getValue()", 0), f("e.curve", 1), i("e.looping", 0), f("e.getMaxTime()", 0),
          i("e.isLooping()", 0)}},
        {"a later first point starts from 0 at 0",
         "global e = ENVELOPE(); e.addPoint(100, 1); global u1 = e.update(50); global v1 = e.getValue();"
         "global u2 = e.update(60);",
         {i("e.getNumPoints()", 2), f("e.getPointTime(0)", 0), f("e.getPointTime(1)", 100), i("u1", 0),
          f("v1", 0.5), i("u2", 1), f("e.getValue()", 1), f("e.getCurrentTime()", 110), i("e.isDone()", 1)}},
        {"curve",
         "global e = ENVELOPE(); e.addPoint(100, 1); e.setCurve(2); e.update(50);",
         {f("e.getValue()", 0.25), f("e.curve", 2)}},
        {"a point at 0 alone",
         "global e = ENVELOPE(); e.addPoint(0, 5);",
         {i("e.getNumPoints()", 1), f("e.getValue()", 5), i("e.isDone()", 1)}},
        {"append",
         "global e = ENVELOPE(); e.addPoint(100, 1); e.appendPoint(50, 2);",
         {i("e.getNumPoints()", 3), f("e.getPointTime(2)", 150), f("e.getMaxTime()", 150),
          f("e.pts[2].v", 2)}},
        {"append to nothing",
         "global e = ENVELOPE(); e.appendPoint(40, 3);",
         {i("e.getNumPoints()", 2), f("e.getPointTime(1)", 40)}},
        {"looping wraps at the last point",
         "global e = ENVELOPE(); e.addPoint(100, 1); e.setIsLooping(1); e.setTime(90); global u = "
         "e.update(30);",
         {f("e.time", 20), f("e.getValue()", 0.2), i("u", 0), i("e.isLooping()", 1), i("e.looping", 1)}},
        {"equal times: the later point goes after, the zero-length segment holds its first",
         "global e = ENVELOPE(); e.addPoint(10, 1); e.addPoint(10, 2); e.setTime(10); global a = "
         "e.getValue();"
         "e.setTime(15); global b = e.getValue();",
         {i("e.getNumPoints()", 3), f("e.pts[1].v", 1), f("e.pts[2].v", 2), f("a", 1), f("b", 1)}},
        {"a further point makes the segment after the equal times run",
         "global e = ENVELOPE(); e.addPoint(10, 1); e.addPoint(10, 2); e.addPoint(20, 3); e.setTime(15);",
         {f("e.getValue()", 2.5)}},
        {"before the first point the value stays",
         "global e = ENVELOPE(); e.addPoint(10, 4); e.addPoint(20, 8); e.pts[0].t = 5; e.value = 7; "
         "e.setTime(2);",
         {f("e.getValue()", 7)}},
        {"point index out of range",
         "global e = ENVELOPE(); e.addPoint(10, 1); e.addPoint(20, 2);",
         {f("e.getPointTime(5)", -1), f("e.getPointTime(-1)", -1), f("e.getPointTime()", -1),
          f("e.getPointTime(2.9)", 20)}},
        {"lenient fields: ints read as floats, missing ones as defaults",
         "global e = ENVELOPE(); e.pts[0] = table(t = 0, v = 2); e.pts[1] = table(t = 10); e.curve = null;"
         "e.time = 5; e.update(0);",
         {f("e.getValue()", 1)}},
        {"reset and clear keep the value",
         "global e = ENVELOPE(); e.addPoint(100, 1); e.update(50); e.reset(); global t = e.time; e.clear();",
         {f("t", 0), f("e.getValue()", 0.5), i("e.getNumPoints()", 0), i("e.isDone()", 1)}},
        {"copy makes new points and skips itself",
         "global a = ENVELOPE(); a.addPoint(100, 1); a.setCurve(3); a.update(50); global b = ENVELOPE();"
         "b.copy(a); b.pts[1].v = 9; a.copy(a);",
         {i("b.getNumPoints()", 2), f("b.curve", 3), f("b.time", 50), f("a.pts[1].v", 1), i("b.pts[1].v", 9),
          i("a.getNumPoints()", 2)}},
        {"zero times: a step of zero at time zero",
         "global e = ENVELOPE(); e.addPoint(0, 1); e.addPoint(0, 3); global u = e.update(0);",
         {i("u", 1), f("e.getValue()", 1), i("e.isDone()", 1)}},
        {"looping with a last point at 0 gives a NaN time, which is done",
         "global e = ENVELOPE(); e.addPoint(0, 1); e.setIsLooping(2); global u = e.update(5);",
         {i("u", 1)}},
        {"a method on something else does nothing",
         "global e = ENVELOPE(); global r = e.update; global x = r();",
         {i("x", 1)}},
    });
}

// setRate takes a period and stores 2 / period in _rate, so 1000 becomes 0.002. An update of 250
// then moves the triangle by 0.5 and the sawtooth by half as much, 0.25, while the pulse gathers
// 0.5 in _phase and flips once that passes 1. The triangle reflects at its ends: 0.9 + 0.3 gives
// 1.2, which folds back to 0.8 with _dir at -1. The sawtooth wraps 1.1 to 0.1.
TEST_F(ModulatorTest, Lfos) {
    // getValue bends _value through the knee before scaling it to the range. With the knee at
    // (0.25, 0.5) and the range 10 to 20, 0.125 becomes 0.25 and reads 12.5, 0.25 becomes 0.5 and
    // reads 15, and 0.625 is halfway along the upper part, becomes 0.75 and reads 17.5. For the
    // pulse, setPhase doubles its argument: 0.75 gives 1.5, which is value 1 with 0.5 left in
    // _phase.
    runCases({
        {"new",
         "global t = TRIANGLELFO(); global s = SAWLFO(); global p = PULSELFO();",
         {f("t.getRate()", 2000), f("t.getValue()", 0), f("t._kind", 2), f("s._kind", 0), f("p._kind", 1)}},
        {"a quarter period",
         "global t = TRIANGLELFO(); global s = SAWLFO(); global p = PULSELFO();"
         "t.setRate(1000); s.setRate(1000); p.setRate(1000); t.update(250); s.update(250); p.update(250);",
         {f("t.getValue()", 0.5), f("s.getValue()", 0.25), f("p.getValue()", 0), f("p._phase", 0.5),
          f("t.getRate()", 1000), f("t._rate", 0.002)}},
        {"the triangle turns at the top",
         "global t = TRIANGLELFO(); t._value = 0.9; t.setRate(2); t.update(0.3);",
         {f("t.getValue()", 0.8), f("t._dir", -1)}},
        {"the triangle turns at the bottom",
         "global t = TRIANGLELFO(); t._value = 0.1; t._dir = -1; t.setRate(2); t.update(0.3);",
         {f("t.getValue()", 0.2), f("t._dir", 1)}},
        {"the sawtooth wraps",
         "global s = SAWLFO(); s._value = 0.9; s.setRate(2); s.update(0.4);",
         {f("s.getValue()", 0.1)}},
        {"the pulse flips each half-period",
         "global p = PULSELFO(); p.setRate(2); p.update(0.6); global a = p.getValue(); p.update(0.6);"
         "global b = p.getValue(); p.update(1.0); global c = p.getValue();",
         {f("a", 0), f("b", 1), f("c", 0), f("p._phase", 0.2)}},
        {"a step is at most 1",
         "global t = TRIANGLELFO(); t.setRate(2); t.update(5); global a = t._value;"
         "t.update(-3);",
         {f("a", 1), f("t._value", 1)}},
        {"pulse phase",
         "global p = PULSELFO(); p.setPhase(0.75); global q = PULSELFO(); q.setPhase(0.25);",
         {f("p._value", 1), f("p._phase", 0.5), f("q._value", 0), f("q._phase", 0.5)}},
        {"phase of the other kinds clamps",
         "global t = TRIANGLELFO(); t._dir = -1; t.setPhase(1.5);"
         "global s = SAWLFO(); s.setPhase(-2);",
         {f("t._value", 1), i("t._dir", -1), f("s._value", 0)}},
        {"range and contour knee",
         "global t = TRIANGLELFO(); t.setRange(10, 20); t.setContour(0.25, 0.5); t._value = 0.25;"
         "global a = t.getValue(); t._value = 0.625; global b = t.getValue(); t._value = 0.125;",
         {f("a", 15), f("b", 17.5), f("t.getValue()", 12.5)}},
        {"a knee at either end",
         "global t = TRIANGLELFO(); t.setRange(3, 7); t._value = 0.4; t.setContour(0, 0.5);"
         "global a = t.getValue(); t.setContour(1, 0.5);",
         {f("a", 3), f("t.getValue()", 7)}},
        {"a period of zero or below is 1",
         "global t = TRIANGLELFO(); t.setRate(0); global a = t.getRate();"
         "t.setRate(-5);",
         {f("a", 1), f("t.getRate()", 1), f("t._rate", 2)}},
        {"a kind that is not a number is a triangle",
         "global t = SAWLFO(); t._kind = \"x\"; t.setRate(2);"
         "t.update(0.25);",
         {f("t._value", 0.25)}},
        {"defaults",
         "global t = TRIANGLELFO(); t.setRange(); t.setContour(); t.setRate();",
         {f("t._min", 0), f("t._max", 1), f("t._cx", 0.5), f("t._cy", 0.5), f("t.getRate()", 1)}},
        {"a getter on something else",
         "global t = TRIANGLELFO(); global g = t.getRate; global h = t.getValue;",
         {f("g()", 2000), f("h()", 0)}},
    });
}

TEST_F(ModulatorTest, RandomPhaseDrawsFromTheScriptsGenerator) {
    // Seeded with 1 like the world's generators, so it must produce the same sequence step by
    // step.
    std::mt19937 expected(1);
    // Scales a 32-bit draw by 2 to the power -32, which brings it into the 0 to 1 span of a phase.
    const float x = static_cast<float>(expected()) * 0x1p-32f;
    ASSERT_EQ(run("global t = TRIANGLELFO(); t.setRandomPhase();"), 0);
    EXPECT_FLOAT_EQ(eval("t._value").getFloat(), x);
    // Takes the world's second draw. Had setRandomPhase drawn twice or not at all, this would not
    // match the second value of expected.
    const std::uint32_t next = context.world().randomGlobalsGenerator();
    EXPECT_EQ(next, expected()) << "one draw per call";
    // A fresh generator's first value matches only if nothing has drawn from this one.
    EXPECT_EQ(context.world().gameSystemGenerator(), std::mt19937(1)()) << "the other generator untouched";
}

// With the default times, 15.5 of the 31 attack gives 0.5 and direction 1. Another 196 reaches
// 211.5, which is 180.5 into the 361 decay, so the value is 0.5 again with direction -1. The last
// 180.5 lands exactly on 392, the end, where the value is 0 and running is cleared.
TEST_F(ModulatorTest, PulsePercussion) {
    // update advances elapsed only after pulse has been called. setByRate also clears a sustain
    // set earlier, here from 9 to 0, so with zero times the pulse ends at its first update. A zero
    // attack with a decay instead starts at 1 and reads 0.75 after 25 of 100.
    runCases({
        {"new",
         "global p = PULSEPERC();",
         {f("p.birth", 31), f("p.sustain", 0), f("p.decay", 361), f("p.elapsed", 0), f("p.getValue()", 0),
          i("p.running", 0), i("p.isDone()", 1), i("p.getDir()", 0)}},
        {"never pulsed", "global p = PULSEPERC(); global u = p.update(100);", {f("u", 0), f("p.elapsed", 0)}},
        {"attack, decay, end",
         "global p = PULSEPERC(); p.pulse(); global a = p.update(15.5); global da = p.getDir(); "
         "p.update(196);"
         "global d = p.getValue(); global dd = p.getDir(); global z = p.update(180.5);",
         {f("a", 0.5), i("da", 1), f("d", 0.5), i("dd", -1), f("z", 0), i("p.isDone()", 1), i("p.running", 0),
          i("p.done", 1), i("p.getDir()", 0)}},
        {"sustain holds",
         "global p = PULSEPERC(); p.setByTime(10, 20); p.setSustainTime(5); p.pulse(); p.update(12);"
         "global dir = p.getDir();",
         {f("p.getValue()", 1), i("dir", 0), i("p.isDone()", 0)}},
        {"zero times end at the first update",
         "global p = PULSEPERC(); p.setSustainTime(9); p.setByRate(0, 0); p.pulse(); global u = p.update(0);",
         {f("u", 0), i("p.done", 1), i("p.running", 0), f("p.sustain", 0)}},
        {"zero attack starts at full",
         "global p = PULSEPERC(); p.setByTime(0, 100); p.pulse(); p.update(0);"
         "global a = p.getValue(); p.update(25);",
         {f("a", 1), f("p.getValue()", 0.75)}},
        {"missing fields read as their defaults",
         "global p = PULSEPERC(); p.pulse(); p.birth = null; p.decay = null; p.update(62);",
         {f("p.getValue()", 1 - 31.0 / 361.0)}},
        {"reset",
         "global p = PULSEPERC(); p.pulse(); p.update(10); p.reset();",
         {f("p.elapsed", 0), f("p.value", 0), i("p.running", 0), i("p.isDone()", 1)}},
        {"pulse percussion shares the envelope's getValue",
         "global p = PULSEPERC(); global e = ENVELOPE();",
         {i("p.getValue == e.getValue", 1)}},
    });
}

}  // namespace
