// MATH_* and MATHUTIL_* through scripts: argument defaults, result types and the formulas' values.
#include <cmath>
#include <limits>

#include "app/script_eval.h"

namespace {

using MathsTest = apptest::ScriptEvalTest;

struct Case {
    const char* expression;
    double expected;
    // The script type is part of the contract: a float 2.0 fails a row that expects the int 2, and
    // the other way round.
    bool isInt;
    double tolerance;  // 0: the exact single-precision value
};

// Missing arguments get defaults: MATH_MAX(-3) compares with 0 and gives 0, while MATH_POW(3)
// raises to 1 and gives 3. With reversed bounds the two range functions differ: GETINRANGE(5, 10,
// 0) applies the upper bound last and gives 0, GETINRANGEI applies the lower bound last and gives
// 10.
TEST_F(MathsTest, FunctionsGiveTheirValuesAndTypes) {
    // Held in single precision so that the angle rows repeat the float arithmetic of the result
    // and can be compared exactly.
    const float twoPi = 6.2831855f;
    // Some rows go against their names or usual practice. MATH_ROUND cuts towards zero, so 2.7
    // gives 2 and -2.7 gives -2. MATH_INT gives the smallest int for a number out of range.
    // MATH_MOD by 0 gives 0, and its result keeps the dividend's sign. MATH_SIN_POW keeps the
    // sine's sign even for an even power, hence -1. An empty range, a zero vector or an argument
    // that is no table gives 0 instead of NaN or an error.
    const Case cases[] = {
        {"MATH_ROUND(2.7)", 2, true, 0},
        {"MATH_ROUND(-2.7)", -2, true, 0},
        {"MATH_INT(1.0e12)", std::numeric_limits<int>::min(), true, 0},
        {"MATH_REAL(3)", 3.0, false, 0},
        {"MATH_MAX(-3)", 0.0, false, 0},
        {"MATH_MIN(5)", 0.0, false, 0},
        {"MATH_MAXI(2.9, 1)", 2, true, 0},
        {"MATH_MOD(5, 0)", 0.0, false, 0},
        {"MATH_MOD(-5, 3)", -2.0, false, 0},
        {"MATH_POW(3)", 3.0, false, 0},
        {"MATH_SIGN(-0.5)", -1, true, 0},
        {"MATH_SIN_POW(-3.1415927 / 2.0, 2)", -1.0, false, 0},
        {"MATH_ABS(-2)", 2.0, false, 0},
        {"MATH_FLOOR(-2.5)", -3.0, false, 0},
        {"MATH_SIN(0.5)", std::sin(0.5f), false, 0},
        {"MATH_LN(2.0)", std::log(2.0f), false, 0},
        {"MATH_ATAN2(1, 0)", std::atan2(1.0f, 0.0f), false, 0},
        {"MATHUTIL_GetSignedAngleDistance(0.1, 6.2)", -0.1832, false, 1e-4},
        {"MATHUTIL_GetAngleDistance(0.1, 6.2)", 0.1832, false, 1e-4},
        {"MATHUTIL_GetAngleDistancePositive(0.1, 6.2)", std::fmod(6.2f - 0.1f, twoPi), false, 0},
        {"MATHUTIL_GetAngleDistanceNegative(0.1, 6.2)", std::fmod(0.1f - 6.2f, twoPi) + twoPi, false, 0},
        {"MATHUTIL_GETINRANGE(5, 10, 0)", 0.0, false, 0},
        {"MATHUTIL_GETINRANGEI(5, 10, 0)", 10, true, 0},
        {"MATHUTIL_GETINRANGEI(7.9)", 7, true, 0},
        {"MATHUTIL_GetTrianglePercentage(0.25)", 0.5, false, 0},
        {"MATHUTIL_GetTrianglePercentage(0.75)", 0.5, false, 0},
        {"MATHUTIL_GetTrianglePercentage(0, 0)", 1.0, false, 0},
        {"MATHUTIL_GetPercentageInRange(5, 0, 10)", 0.5, false, 0},
        {"MATHUTIL_GetPercentageInRange(5, 2, 2)", 0.0, false, 0},
        {"MATHUTIL_CalculateExponentialDecay(100, 100)", std::exp(-40.0f), false, 0},
        {"MATHUTIL_CalculateExponentialDecayReversed(0, 5)", 0.0, false, 0},
        {"MATHUTIL_DEGTORAD(180)", 180.0f * 0.017453292f, false, 0},
        {"MATHUTIL_GetMinutes(90000)", 90000.0f * 0.001f * 0.016666668f, false, 0},
        {"MATHUTIL_GetSeconds(90000)", 30.0, false, 1e-4},
        {"MATHUTIL_GetAngleRad(table(x = 0, y = 2))", std::atan2(2.0f, 0.0f), false, 0},
        {"MATHUTIL_GetAngleRad(5)", 0.0, false, 0},
        {"MATHUTIL_GetAngleRad360(0, -1)", std::atan2(-1.0f, 0.0f) + 3.1415927f + 3.1415927f, false, 0},
        {"MATHUTIL_GetRadiansBetween(table(x = 1, y = 0), table(x = 0, y = 3))", std::acos(0.0f), false, 0},
        {"MATHUTIL_GetRadiansBetween(table(x = 0, y = 0), table(x = 0, y = 3))", 0.0, false, 0},
        {"MATHUTIL_GetClosestDistanceFromLineToPoint(table(x = 0, y = 0), table(x = 1, y = 0), 5, 3)", 3.0,
         false, 0},
        {"MATHUTIL_GetClosestDistanceFromLineSegmentToPoint(table(x = 0, y = 0), table(x = 1, y = 0), 5, 0)", 4.0,
         false, 0},
    };
    for (const Case& c : cases) {
        const gmVariable value = eval(c.expression);
        if (c.isInt) {
            // A wrong type ends the whole test here, before the value is read as an int; the
            // expression in the message tells which row it was.
            ASSERT_TRUE(value.isInt()) << c.expression;
            // The cast loses nothing, as a double holds each int exactly, the smallest one
            // included.
            EXPECT_EQ(value.getInt(), static_cast<int>(c.expected)) << c.expression;
        } else if (c.tolerance == 0) {
            ASSERT_TRUE(value.isFloat()) << c.expression;
            // The expected double is rounded to float first, so a literal such as -0.5 or the
            // result of std::exp is compared at the precision scripts use.
            EXPECT_EQ(value.getFloat(), static_cast<float>(c.expected)) << c.expression;
        } else {
            ASSERT_TRUE(value.isFloat()) << c.expression;
            // Used where the expected value is itself rounded: the short way from 0.1 to 6.2 is 2
            // pi - 6.1 = 0.18319, written as 0.1832.
            EXPECT_NEAR(value.getFloat(), c.expected, c.tolerance) << c.expression;
        }
    }
}

TEST_F(MathsTest, VectorResultsAndTheirOutputs) {
    // For the line functions the second table is a direction from the first point, not a second
    // point. From (1, 1) along (2, 0), the point (4, 7) gives t = 3 * 2 / 4 = 1.5 and so (4, 1).
    // For the segment, x = 9 gives t = 4, which is cut to 1 and ends at (3, 1).
    ASSERT_EQ(run("global p = MATHUTIL_FindClosestPointOnLine(table(x = 1, y = 1), table(x = 2, y = 0), 4, 7);"
                  "global s = MATHUTIL_GetClosestPointOnLineSegment(table(x = 1, y = 1), table(x = 2, y = 0), 9, 7);"
                  "global out = table(); global hit = MATHUTIL_FindCircleCircleIntersection("
                  "  table(x = 0, y = 0), 1, table(x = 2, y = 0), 1, out);"
                  "global miss = MATHUTIL_FindCircleCircleIntersection(table(x = 0), 1, table(x = 0), 1, table());"
                  "global none = MATHUTIL_FindCircleCircleIntersection(table(), 1, table(), 1);"
                  "global c = MATHUTIL_GetCentroid(table(table(x = 1, y = 2), table(x = 3, y = 6)), 2);"
                  "global r = MATHUTIL_Rotate(table(x = 1, y = 0), 3.1415927 / 2.0);"),
              0);
    auto field = [&](const char* name, const char* key) {
        return global(name).getTableObject()->getByString(&machine, key).getFloat();
    };
    EXPECT_EQ(field("p", "x"), 4.0f);
    EXPECT_EQ(field("p", "y"), 1.0f);
    EXPECT_EQ(field("s", "x"), 3.0f);  // t clamped to the segment's end
    EXPECT_EQ(global("hit").getInt(), 1);
    gmTableObject* out = global("out").getTableObject();
    // Circles of radius 1 around (0, 0) and (2, 0) touch in one point, so p1 and p2 are both
    // filled with (1, 0).
    for (const char* key : {"p1", "p2"}) {
        gmTableObject* point = out->getByString(&machine, key).getTableObject();
        ASSERT_NE(point, nullptr) << key;
        EXPECT_EQ(point->getByString(&machine, "x").getFloat(), 1.0f) << key;
        EXPECT_EQ(point->getByString(&machine, "y").getFloat(), 0.0f) << key;
    }
    // Two circles with the same centre and radius count as no hit. The absent y members raise no
    // error here, unlike in MATHUTIL_GetCentroid.
    EXPECT_EQ(global("miss").getInt(), 0);
    // Without the table for the points the result is null, not 0, so a script can tell this from a
    // miss.
    EXPECT_TRUE(global("none").isNull());
    EXPECT_EQ(field("c", "x"), 2.0f);
    EXPECT_EQ(field("c", "y"), 4.0f);
    // The cosine of a single-precision pi / 2 is not exactly 0, so x needs a tolerance, while y
    // comes out as exactly 1.
    EXPECT_NEAR(field("r", "x"), 0.0f, 1e-6);
    EXPECT_EQ(field("r", "y"), 1.0f);
    // A count of 0 divides zero by zero; the function answers with NaN and raises no error.
    EXPECT_TRUE(std::isnan(eval("MATHUTIL_GetCentroid(table(), 0).x").getFloat()));
}

TEST_F(MathsTest, ArgumentFailures) {
    // The messages number the parameters from 0, so "param 1" is the second argument. The rows
    // without a message fail on what is inside the tables or on missing coordinates.
    const struct {
        const char* code;
        const char* message;  // null: fails without one
    } cases[] = {
        {"MATH_SIN_POW(1);", "expecting 2 param(s)"},
        {"MATH_COS_POW();", "expecting 2 param(s)"},
        {"MATHUTIL_GetCentroid(table());", "expecting 2 param(s)"},
        {"MATHUTIL_GetCentroid(5, 1);", "expecting param 0 as table"},
        {"MATHUTIL_GetCentroid(table(), 1.5);", "expecting param 1 as int"},
        {"MATHUTIL_GetCentroid(table(table(x = 1)), 1);", nullptr},
        {"MATHUTIL_GetClosestDistanceFromLineToPoint(table(), table());", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(raises(c.code)) << c.code;
        // A null message must not reach find; for those rows it is enough that the call raised.
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << c.code << ": " << err;
        }
    }
}

}  // namespace
