// The host's random numbers against the reference MT19937 seeded with 1, drawn through scripts.
#include <cmath>
#include <random>

#include "app/script_eval.h"
#include "world/random.h"

namespace {

using RandomTest = apptest::ScriptEvalTest;

// Multiplying by about 2^-32 maps a 32-bit draw to 0..1. The cast to float rounds first, so the
// highest draws reach 1.0 itself.
float unit(std::mt19937& engine) { return static_cast<float>(engine()) * 2.3283064e-10f; }

TEST_F(RandomTest, ScriptFunctionsFollowTheReferenceEngine) {
    std::mt19937 globals(1);
    // Each RANDOM_* call below takes one draw; the GameSystem calls between them use the other engine.
    EXPECT_EQ(eval("RANDOM_GetRandomReal()").getFloat(), unit(globals));
    // Drawn in between on purpose: if both groups of functions shared an engine, each expected
    // value after this one would be off by a draw.
    eval("GameSystem.getRandomReal()");
    // The boolean is bit 4 of the raw draw and the sign below its top bit; neither goes through
    // the unit float.
    EXPECT_EQ(evalInt("RANDOM_GetRandomBoolean()"), static_cast<int>((globals() >> 4) & 1u));
    EXPECT_EQ(eval("RANDOM_GetRandomSign()").getFloat(), (globals() & 0x80000000u) ? -1.0f : 1.0f);
    // The bounds are cut to 1 and 6 first, which leaves 6 - 1 + 1 = 6 values. A unit draw of 0.5
    // gives 1 + 3 = 4.
    EXPECT_EQ(evalInt("RANDOM_GetRandomInteger(1.9, 6.2)"), 1 + static_cast<int>(unit(globals) * 6.0f));
    // std::fma rounds once, where a separate product and sum would round twice, and exact equality
    // needs the same last bit.
    EXPECT_EQ(eval("RANDOM_GetRandomReal(2, 4)").getFloat(), std::fma(unit(globals), 2.0f, 2.0f));

    std::mt19937 game(1);
    game.discard(1);  // the getRandomReal above
    EXPECT_EQ(eval("GameSystem.getRandomAngle()").getFloat(), std::fma(unit(game), 6.2831855f, 0.0f));
    const float u = unit(game);
    // The last two arguments narrow the draw before it is scaled: u = 0.5 becomes f = 0.75, and in
    // the range 10 to 20 that gives 17.5. It still takes one draw.
    const float f = std::fma(u, 1.0f - 0.5f, 0.5f);
    EXPECT_EQ(eval("GameSystem.getRandomReal(10, 20, 0.5, 1)").getFloat(), std::fma(20.0f - 10.0f, f, 10.0f));
    // The size is drawn before the sign, so these two lines must keep their order. A second draw
    // of 0.5 or more makes the result negative.
    const float r = std::fma(unit(game), 3.0f, 0.0f);
    const float sign = static_cast<int>(unit(game) * 2.0f) != 0 ? -1.0f : 1.0f;
    EXPECT_EQ(eval("GameSystem.getRandomSignAndReal(3)").getFloat(), sign * r);
    // The power bends the unit draw before scaling: with exponent 2, a draw of 0.5 becomes 0.25.
    EXPECT_EQ(eval("GameSystem.getRandomRealExp(0, 1, 2)").getFloat(),
              std::fma(std::pow(unit(game), 2.0f), 1.0f, 0.0f));
}

TEST_F(RandomTest, FailingCallsDrawNothing) {
    for (const char* code : {"RANDOM_GetRandomReal(1);", "RANDOM_GetRandomReal(1, \"a\");",
                             "RANDOM_GetRandomInteger(1);", "GameSystem.getRandomReal(1, 2, 3);",
                             "GameSystem.getRandomRealExp(1, 2);", "GameSystem.getRandomSignAndReal();",
                             "RANDOM(1.5);", "RANDOM(1, 2);"}) {
        EXPECT_TRUE(raises(code)) << code;
        // These calls fail without the "expecting" text that argument errors of the maths
        // functions carry.
        EXPECT_EQ(err.find("expecting"), std::string::npos) << code << ": " << err;
    }
    // Both references start fresh, so a single draw taken by one of the failing calls would break
    // a comparison below.
    std::mt19937 globals(1), game(1);
    EXPECT_EQ(eval("RANDOM_GetRandomReal()").getFloat(), unit(globals));
    EXPECT_EQ(eval("GameSystem.getRandomReal()").getFloat(), unit(game));
}

TEST_F(RandomTest, RandomObjectsCarryTheirOwnEngine) {
    // a and b share the seed 5 but are drawn in turn, so equal first values show that each has its
    // own engine. The reset puts a back at its first draw.
    ASSERT_EQ(run("global a = RANDOM(5); global b = RANDOM(5);"
                  "global a1 = a.getNext(); global a2 = a.getNext(1, 3); global b1 = b.getNext();"
                  "a.reset(); global again = a.getNext(); global seed = a.getOriginalSeed();"
                  "global die = b.getNextInt(1, 6);"
                  "global g1 = a.getNextGaussian(10, 2); global g2 = a.getNextGaussian(10, 2);"
                  "global plain = RANDOM().getNext();"),
              0);
    std::mt19937 five(5);
    const float first = unit(five);
    EXPECT_EQ(global("a1").getFloat(), first);
    EXPECT_EQ(global("a2").getFloat(), std::fma(unit(five), 2.0f, 1.0f));
    EXPECT_EQ(global("b1").getFloat(), first);
    EXPECT_EQ(global("again").getFloat(), first);
    EXPECT_EQ(global("seed").getInt(), 5);
    // Despite its name, getNextInt hands back a whole number stored as a float.
    ASSERT_TRUE(global("die").isFloat());
    std::mt19937 b(5);
    b.discard(1);
    EXPECT_EQ(global("die").getFloat(), static_cast<float>(1 + static_cast<int>(unit(b) * 6.0f)));

    // One accepted pair of draws serves both Gaussian values.
    std::mt19937 a(5);
    // After the reset, a has made one draw, for again; reading the seed costs none.
    a.discard(1);
    float x, y, s;
    // Pairs are drawn until the point lies inside the unit circle, so the number of draws varies.
    // x has to be drawn before y to match.
    do {
        x = std::fma(unit(a), 2.0f, -1.0f);
        y = std::fma(unit(a), 2.0f, -1.0f);
        s = std::fma(x, x, y * y);
    } while (!(s < 1.0f));
    const float m = std::sqrt(std::log(s) * -2.0f / s);
    // The arguments 10 and 2 are the mean and the deviation. The second call uses the kept y of
    // the same pair and draws nothing.
    EXPECT_EQ(global("g1").getFloat(), std::fma(2.0f, m * x, 10.0f));
    EXPECT_EQ(global("g2").getFloat(), std::fma(2.0f, m * y, 10.0f));
    // Without a seed the object starts from 1.
    std::mt19937 one(1);
    EXPECT_EQ(global("plain").getFloat(), unit(one));

    // These calls must raise: a float or missing bound for getNextInt, the method called on a
    // table without an engine, and an object whose _hostRandom was overwritten.
    for (const char* code : {"global o = RANDOM(); o.getNextInt(1.0, 6);", "global o = RANDOM(); o.getNextInt(1);",
                             "global o = table(getNext = RANDOM().getNext); o.getNext();",
                             "global o = RANDOM(); o._hostRandom = 3; o.getNext();"})
        EXPECT_TRUE(raises(code)) << code;
}

TEST_F(RandomTest, RegistrationSeedsBothEnginesAgain) {
    // These draws move both engines on, so an equal sum after the registration below means that
    // both began again from the start.
    const float first = eval("RANDOM_GetRandomReal() + GameSystem.getRandomReal()").getFloat();
    HostContext other;
    // Hides the fixture's machine: from here on the script runs in the second context.
    gmMachine& machine = other.createMachine();
    registerHostApi(other, "");
    ASSERT_EQ(machine.executeString("global r = RANDOM_GetRandomReal() + GameSystem.getRandomReal();"), 0);
    EXPECT_EQ(machine.getGlobals()->getByString(&machine, "r").getFloat(), first);
}

TEST(RandomRange, ADrawThatRoundsToOneStaysInRange) {
    std::mt19937 engine(1);
    // The output after these rounds to 2^32, so the unit draw is exactly 1.0.
    engine.discard(18743123);
    // Looks at the draw on a copy, so that the engine itself still has it to give to
    // randomIntInRange.
    std::mt19937 peek = engine;
    ASSERT_EQ(unitDraw(peek), 1.0f);
    // Without a limit, 1 + 1.0 * 6 would give 7, one past the upper bound.
    EXPECT_EQ(randomIntInRange(engine, 1, 6), 6);
    // The full int range holds 2^32 values, more than a 32-bit width can express. The lower bound
    // is written as a difference because 2147483648 does not fit an int.
    EXPECT_EQ(randomIntInRange(engine, -2147483647 - 1, 2147483647) >= -2147483647 - 1, true);
}

TEST(RandomRange, GuardedTruncation) {
    // Fractions are cut towards zero, and whatever does not fit an int, NaN and infinity included,
    // gives INT_MIN. -2147483648.0 does fit and gives the same value, so the result alone cannot
    // tell the two apart.
    const struct {
        double in;
        int out;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {2147483647.0, 2147483647}, {2147483648.0, INT_MIN}, {-2147483648.0, INT_MIN},
                 {NAN, INT_MIN}, {INFINITY, INT_MIN}, {-1e20, INT_MIN}};
    for (const auto& c : cases) EXPECT_EQ(guardedTruncate(c.in), c.out) << c.in;
}

}  // namespace
