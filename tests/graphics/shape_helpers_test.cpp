// The shape builders scripts call: rings, rectangles, rounded rectangles, thick lines and polygons
// with their reuse slots and argument errors, the caps on script-given counts, the text bubble's
// nine cells, MATRIX4 objects and the ground fill calculators.
#include <gtest/gtest.h>

#include "app/script/host_api.h"
#include "app/script_eval.h"
#include "graphics/game_graphics_service.h"
#include "script/table.h"

namespace {

class ShapeHelpers : public apptest::ScriptEvalTest {
protected:
    // Each test gets a context of its own, and the shape functions have to be registered in it
    // before a script can call them.
    ShapeHelpers() {
        registerThickLineHelper(context);
        registerVideoHelperDefaults(context);
    }
    // Script results may be integers or floats; both are read as a float so one comparison serves
    // either.
    float number(const std::string& expression) { return eval(expression).getFloatOrInt(); }
    // The cast is to a reference, so a graphics service of another class throws std::bad_cast here
    // instead of giving a null pointer to follow.
    DrawListSystem& lists() {
        return dynamic_cast<GameGraphicsService&>(*context.services().graphics).scriptGraphics().drawLists;
    }
};

TEST_F(ShapeHelpers, ShapesHaveTheirTypesPointsAndPlaces) {
    struct Case {
        const char* expression;
        float expected;
    };
    // Expected values follow from the arguments. A quarter turn of 64 points is point 16, so
    // centre y 2 plus radius 2 gives 4. A ring of radius 1 and thickness 0.2 runs from 0.9 to 1.1.
    // The centred rectangle at y 2 with height 6 starts at 2 - 3 = -1. A thick line of width 2
    // moves its points by 1 across the direction (1, 1), hence 1 + 0.7071 and 1 - 0.7071. Asking
    // for 2 circle segments still gives 5 points, the same as for a raised count.
    const Case cases[] = {
        // A unit circle of 64 ring points closed by its first point's own table.
        {"VIDEOHELPER_DrawCircle().type", 259},
        {"tableCount(VIDEOHELPER_DrawCircle().points)", 65},
        {"VIDEOHELPER_DrawCircle(1, 2, 3, 2).points[16].y", 4.0f},
        // The filled circle ignores its centre; tiny radii and segment counts are raised.
        {"VIDEOHELPER_DrawFilledCircle(5, 5, 2).points[0].x", 0},
        {"VIDEOHELPER_DrawFilledCircle(5, 5, 2).points[1].x", 2},
        {"VIDEOHELPER_DrawFilledCircle(5, 5, 2).points[1].z", -99},
        {"tableCount(VIDEOHELPER_DrawFilledCircle(5, 5, 2).points)", 18},
        {"VIDEOHELPER_DrawFilledCircle(0, 0, 0.01).points[1].x", 0.05f},
        {"tableCount(VIDEOHELPER_DrawFilledCircle(0, 0, 0, 1, 2).points)", 5},
        {"VIDEOHELPER_DrawFilledCircle()._hostDefer", 1},
        // 4.9 segments are 4 pairs, the last at angle 0 on top of the first.
        {"tableCount(VIDEOHELPER_DrawFilledDonut(null, 0, 0, 0, 1, 1, 0.2, 0.2, 4.9).points)", 8},
        {"VIDEOHELPER_DrawFilledDonut(null, 0, 0, 0, 1, 1, 0.2, 0.2, 4.9).points[6].x", 1.1f},
        {"VIDEOHELPER_DrawFilledDonut(null, 0, 0, 0, 1, 1, 0.2, 0.2, 4.9).points[1].x", 0.9f},
        {"VIDEOHELPER_DrawFilledDonut(3).points[0].x", 3.7f},
        // Rectangles: four numbers give z 0, the third and fourth being the opposite corner.
        {"VIDEOHELPER_DrawFilledRect(1, 2, 3, 4).points[2].x", 3},
        {"VIDEOHELPER_DrawFilledRect(1, 2, 3, 4).points[2].z", 0},
        {"VIDEOHELPER_DrawFilledRect(1, 2, 3, 4, 7).points[0].z", 7},
        {"VIDEOHELPER_DrawFilledRectCentered(1, 2, 3, 4, 6).points[0].y", -1},
        {"VIDEOHELPER_DrawRect(1, 2, 3, 4).type", 259},
        // Half rounded with segments 0: one pair, the square right end.
        {"tableCount(VIDEOHELPER_DrawFilledHalfRoundedRectCentered(null, 0, 0, 0, 4, 2, 2, 0).points)", 2},
        {"VIDEOHELPER_DrawFilledHalfRoundedRectCentered(null, 0, 0, 0, 4, 2, 2, 0).points[1].y", -1},
        {"VIDEOHELPER_DrawFilledHalfRoundedRectCentered(null, 0, 0, 0, 4, 2, 2, 0).points[0].x", 2},
        // Power 0 is a rectangle of half-size (A + ex, A + ey).
        {"VIDEOHELPER_DrawFilledRoundedRectCentered(null, 0, 0, 0, 4, 2, 0, 8).points[2].x", 2},
        {"VIDEOHELPER_DrawFilledRoundedRectCentered(null, 0, 0, 0, 4, 2, 0, 8).points[2].y", 1},
        {"tableCount(VIDEOHELPER_DrawFilledRoundedRectCentered(null, 0, 0, 0, 4, 2, 0, 7).points)", 8},
        {"tableCount(VIDEOHELPER_DrawRoundedRectCentered(null, 0, 0, 0, 4, 2, 2).points)", 62},
        {"VIDEOHELPER_DrawRoundedRectCentered(null, 1, 0, 0, 4, 2, 2, 4).points[4].x", 3},
        // A thick line from a point to itself runs along (1, 1).
        {"VIDEOHELPER_DrawThickLine2D(1, 1, 1, 1, 0, 2).points[0].x", 1.70710678f},
        {"VIDEOHELPER_DrawThickLine2D(1, 1, 1, 1, 0, 2).points[0].y", 0.29289322f},
        {"VIDEOHELPER_DrawThickLine2D(table(x = 0, y = 0), table(x = 2, y = 0), 5, 1).points[1].y", 0.5f},
        {"VIDEOHELPER_DrawThickLine2D(table(x = 0, y = 0), table(x = 2, y = 0), 5, 1).points[3].z", 5},
        // Polygons copy the entries that are tables.
        {"tableCount(VIDEOHELPER_DrawFilledPolygon(table(table(x = 1), 3, table(y = 2)), 3).points)", 2},
        {"VIDEOHELPER_DrawFilledPolygon(table(table(x = 1), 3, table(y = 2)), 3).points[1].y", 2},
    };
    // The cases below call tableCount, so it has to be defined first; without it each count would
    // fail for the wrong reason.
    ASSERT_EQ(
        run("global tableCount = function(t) { local n = 0; foreach (k and v in t) { n += 1; } return n; };"),
        0);
    for (const Case& c : cases) {
        const gmVariable value = eval(c.expression);
        // A missing value becomes -99, which is how a case states that a field must be absent:
        // points of the filled circle carry no z.
        const float got = value.isNull() ? -99.0f : value.getFloatOrInt();
        EXPECT_NEAR(got, c.expected, 1e-5f) << c.expression;
    }
    // Tables compare by identity here, so two calls must differ even though their points have
    // equal coordinates.
    EXPECT_EQ(evalInt("VIDEOHELPER_DrawCircle().points[64] == VIDEOHELPER_DrawCircle().points[0]"), 0)
        << "two circles share no table";
    // Both reads go through one local circle. The closing entry is the first point's table itself,
    // so moving point 0 moves the end of the ring with it.
    EXPECT_EQ(
        evalInt("(function() { local c = VIDEOHELPER_DrawCircle(); return c.points[64] == c.points[0]; })()"),
        1);
}

TEST_F(ShapeHelpers, RefillsReuseTablesOnlyWhenTheCountsMatch) {
    // The first refill asks for the same 8 segments and has to keep both the points table and the
    // point tables inside it. The second asks for 12, so the points table is replaced. The last
    // call passes an empty table and expects that same table back, filled.
    ASSERT_EQ(run("global s = VIDEOHELPER_DrawFilledRoundedRectCentered(null, 0, 0, 0, 4, 2, 2, 8);"
                  "global p = s.points; global first = p[0];"
                  "VIDEOHELPER_DrawFilledRoundedRectCentered(s, 1, 0, 0, 4, 2, 2, 8);"
                  "global same = s.points == p && s.points[0] == first;"
                  "VIDEOHELPER_DrawFilledRoundedRectCentered(s, 1, 0, 0, 4, 2, 2, 12);"
                  "global replaced = s.points != p;"
                  "global r = table(); global back = VIDEOHELPER_DrawFilledRect(r, 0, 0, 1, 1) == r;"),
              0);
    EXPECT_EQ(global("same").getInt(), 1);
    EXPECT_EQ(global("replaced").getInt(), 1);
    EXPECT_EQ(global("back").getInt(), 1);
    // The variable first was taken before any refill. Built around x 0 it held 0 + 2; the refill
    // around x 1 makes it 1 + 2 = 3, and the later call with 12 segments leaves the old point as
    // it was.
    EXPECT_FLOAT_EQ(number("first.x"), 3.0f) << "the point table kept is rewritten";
}

TEST_F(ShapeHelpers, WrongArgumentCountsAndHugeCountsFailTheCall) {
    // The first three calls pass too few arguments. The others pass a count far past what is
    // accepted, among them 1e12, which does not fit in 32 bits, and a polygon count of 1000000000
    // with an empty table, where the count alone must stop the call.
    const char* calls[] = {
        "VIDEOHELPER_DrawFilledRectCentered(1, 2, 3, 4);",
        "VIDEOHELPER_DrawFilledRect(1, 2, 3);",
        "VIDEOHELPER_DrawThickLine2D(1, 2, 3);",
        "VIDEOHELPER_DrawFilledCircle(0, 0, 0, 1, 100000);",
        "VIDEOHELPER_DrawFilledDonut(null, 0, 0, 0, 1, 1, 0.2, 0.2, 2000000000);",
        "VIDEOHELPER_DrawRoundedRectCentered(null, 0, 0, 0, 1, 1, 2, 2147483647);",
        "VIDEOHELPER_DrawFilledRoundedRectCentered(null, 0, 0, 0, 1, 1, 2, 1e12);",
        "VIDEOHELPER_DrawFilledHalfRoundedRectCentered(null, 0, 0, 0, 1, 1, 2, 5000);",
        "VIDEOHELPER_DrawFilledPolygon(table(), 1000000000);",
    };
    for (const char* call : calls) EXPECT_TRUE(raises(call)) << call;
    // A count of 4096 is still accepted, so a lower cap on circle segments would break this line.
    EXPECT_FALSE(raises("VIDEOHELPER_DrawFilledCircle(0, 0, 0, 1, 4096);"));
}

TEST_F(ShapeHelpers, TextBubbleColumnsRowsAndTextureCoordinates) {
    struct Case {
        const char* arguments;
        float columns[4], rows[4], us[4];
    };
    // Columns and rows are shares of the whole bubble: a content width of 20 with borders of 10
    // and 10 makes 40, so the inner columns stand at 10 / 40 and 30 / 40. Texture coordinates
    // divide by the texture's own size when a table is given, 10 / 100 and 30 / 100, and otherwise
    // by the sum of the three parts, as in 40 / 61. In the third case the content width is 0 and
    // the left border would reach 40 / 60, yet the column is expected at 0.5.
    const Case cases[] = {
        {"", {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"null, 10, 20, 10, 0, 1, 0, 20", {0, 0.25f, 0.75f, 1}, {0, 0, 1, 1}, {0, 0.25f, 0.75f, 1}},
        {"null, 40, 1, 20, 0, 1, 0, 0",
         {0, 0.5f, 0.6666667f, 1},
         {0, 0, 1, 1},
         {0, 40 / 61.0f, 41 / 61.0f, 1}},
        {"table(w = 100, h = 50), 10, 20, 10, 5, 10, 5, 20, 40",
         {0, 0.25f, 0.75f, 1},
         {0, 0.1f, 0.9f, 1},
         {0, 0.1f, 0.3f, 0.4f}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("global b = VIDEOHELPER_CreateTextBubble(") + c.arguments + ");"), 0);
        EXPECT_EQ(evalInt("b.type"), 7);
        // Row 0 holds columns 0..2 as quads of four points; the last quad closes column 3.
        for (int j = 0; j < 4; ++j) {
            // Quad j of the top row starts at point 4 * j with its left edge. Column 3 starts no
            // quad, so it is read from the right edge of the third one, point 8 + 1 = 9.
            const std::string point = "b.points[" + std::to_string(j < 3 ? 4 * j : 9) + "]";
            EXPECT_NEAR(number(point + ".x"), c.columns[j], 1e-6f) << c.arguments << " column " << j;
            EXPECT_NEAR(number(point + ".u"), c.us[j], 1e-6f) << c.arguments << " u " << j;
        }
        for (int i = 0; i < 4; ++i) {
            // A row is three quads of four points, so row i begins at point 12 * i. The bottom
            // edge is read from the last point of the seventh quad, 24 + 3 = 27.
            const std::string point = "b.points[" + std::to_string(i < 3 ? 12 * i : 27) + "]";
            EXPECT_NEAR(number(point + ".y"), c.rows[i], 1e-6f) << c.arguments << " row " << i;
        }
    }
    // Nine quads of four points end at index 35, and nothing may follow them.
    EXPECT_TRUE(eval("b.points[35]").isTable());
    EXPECT_TRUE(eval("b.points[36]").isNull());
    // The global b still holds the last case here. Its first point lies on row 0 but has the
    // largest v, (5 + 10 + 5) / 50 = 0.4, so v falls as y grows.
    EXPECT_FLOAT_EQ(number("b.points[0].v"), 0.4f);
}

TEST_F(ShapeHelpers, Matrix4ObjectsOwnARecordAndMoveAListTheyAreMultipliedInto) {
    // Each MATRIX4 takes the next draw list record at the end of the pool, so the size taken
    // beforehand predicts both indices. Creating a list before the two objects would shift them.
    const int before = lists().poolSize();
    ASSERT_EQ(run("global m = MATRIX4(); global n = MATRIX4(); m.translate(1, 2); m.scale(2);"
                  "global list = Video.createDrawList(); list.multMatrix(m);"),
              0);
    EXPECT_EQ(evalInt("m._hostListIdx"), before);
    EXPECT_EQ(evalInt("n._hostListIdx"), before + 1);
    EXPECT_TRUE(eval("m.r").isNull()) << "a new object holds only its index and methods";
    // The translation must come out as 1 and 2, not doubled by the scale that was called after it.
    // The reference points into the list's stack, so it is read before the next script runs.
    const DrawMatrix& moved = lists().getDrawList(evalInt("list._hostListIdx")).matrixStack.back();
    EXPECT_FLOAT_EQ(moved.tx, 1.0f);
    EXPECT_FLOAT_EQ(moved.ty, 2.0f);
    EXPECT_FLOAT_EQ(moved.a, 2.0f);
    // 1.5707964 is a quarter turn in radians. Had the reset not cleared the earlier translation,
    // tx would not be near zero.
    ASSERT_EQ(run("m.reset(); m.rotateZ(1.5707964);"), 0);
    const DrawMatrix& turned = lists().getDrawList(before).matrixStack.back();
    EXPECT_NEAR(turned.tx, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.c, 1.0f, 1e-6f);
    // This field was null on the new object above; it has a value once reset and rotateZ have run.
    EXPECT_FLOAT_EQ(number("m.r"), 1.0f);
}

TEST_F(ShapeHelpers, FillCalculatorsWriteTheirPointsIntoTheGivenTable) {
    struct Case {
        const char* call;
        const char* read;
        float expected;
    };
    // Positions are added after the corners are read: bx 2 with posX 1 gives 3, and the cut corner
    // at 0.2318 with posX 10 gives 10.2318. Opposite corners mirror, 1 - 0.2318 = 0.7682. The
    // curve's inner edge is 6 + 0.1 and its outer edge 6 + 1.22 - 0.1, since the inset narrows the
    // band from both sides. The case that sets SW to null stands last because the global stays
    // null for whatever runs after it.
    const Case cases[] = {
        // Corners from the piece or its configureData alike; the position moves them.
        {"GAME_CalculateTriangleFillVerts(o, table(ax = 0, ay = 0, bx = 2, by = 0, cx = 0, cy = 2, "
         "configureData = table(posX = 1, posY = 3)));",
         "o[1].x", 3},
        {"GAME_CalculateTriangleFillVerts(o, table(ay = 0, bx = 2, by = 0, cx = 0, cy = 2, "
         "configureData = table(ax = 5)));",
         "o[0].x", 5},
        {"GAME_CalculateTriangleFillVerts(o, table(ax = 0, ay = 0, bx = 2, by = 0, cx = 0, cy = 2), 0.5);",
         "o[0].x", 0.5f},
        // Without dy four corners are a triangle; a table of 8 entries keeps only 3.
        {"GAME_CalculateFillVerts(o, table(ax = 0, ay = 0, bx = 2, by = 0, cx = 0, cy = 2, dx = 9));",
         "o[2].y", 2},
        {"GAME_CalculateFillVerts(o, table(ax = 0, ay = 0, bx = 2, by = 0, cx = 0, cy = 2, dx = 9));", "o[3]",
         -99},
        // Four corners are cut: two points per corner, 0.2318 along each edge.
        {"GAME_CalculateFillVerts(o, table(ax = 0, ay = 0, bx = 1, by = 0, cx = 1, cy = 1, dx = 0, dy = 1, "
         "configureData = table(posX = 10)));",
         "o[0].y", 0.2318f},
        {"GAME_CalculateFillVerts(o, table(ax = 0, ay = 0, bx = 1, by = 0, cx = 1, cy = 1, dx = 0, dy = 1, "
         "configureData = table(posX = 10)));",
         "o[1].x", 10.2318f},
        {"GAME_CalculateFillVerts(o, table(ax = 0, ay = 0, bx = 1, by = 0, cx = 1, cy = 1, dx = 0, dy = 1));",
         "o[7].y", 0.7682f},
        // A missing corner leaves the table alone.
        {"GAME_CalculateFillVerts(o, table(ax = 0, ay = 0, bx = 1));", "o[7].x", 42},
        // The curve's band: half size 6 without configureData, the inset along the normals.
        {"GAME_CalculateCurveFillVerts(o, table(), 0.1);", "o[0][0].x", 6.1f},
        {"GAME_CalculateCurveFillVerts(o, table(), 0.1);", "o[1][0].x", 6.0f + 1.22f - 0.1f},
        {"GAME_CalculateCurveFillVerts(o, table(), 0.1);", "o[1][30].y", -6.0f - 1.22f + 0.1f},
        {"GAME_CalculateCurveFillVerts(o, table(configureData = table(editStretchValue = 2, curve = 0)));",
         "o[0][15].x", 1.9861613f},
        // Without the SW constant the band is 2 x 0.325304 wide.
        {"global SW = null; GAME_CalculateCurveFillVerts(o, table());", "o[1][0].x", 6.0f + 0.650608f},
    };
    for (const Case& c : cases) {
        // The table is made afresh for each case, with 42 as a mark. A 42 read back proves the
        // call wrote nothing, and a missing entry 3 proves that the old longer list was cut down.
        ASSERT_EQ(run("global o = table(); for (i = 0; i < 8; i += 1) { o[i] = table(x = 42); }"), 0);
        ASSERT_EQ(run(c.call), 0) << c.call;
        const gmVariable value = eval(c.read);
        const float got = value.isNull() ? -99.0f : value.getFloatOrInt();
        EXPECT_NEAR(got, c.expected, 1e-5f) << c.call << " " << c.read;
    }
    // The call returns null: its result is only in the table passed first.
    EXPECT_TRUE(
        eval("GAME_CalculateFillVerts(o, table(ax = 0, ay = 0, bx = 1, by = 0, cx = 1, cy = 1))").isNull());
    EXPECT_TRUE(raises("GAME_CalculateCurveFillVerts(table());"));
    EXPECT_NE(err.find("expecting 2 param(s)"), std::string::npos) << err;
    // Parameters are counted from 0 in the message, so param 1 is the second argument, the number
    // 3.
    EXPECT_TRUE(raises("GAME_CalculateCurveFillVerts(table(), 3);"));
    EXPECT_NE(err.find("expecting param 1 as table"), std::string::npos) << err;
}

}  // namespace
