// Vector tables, vector2D, __qb_vecOwn and the arithmetic operators of tables and strings.
#include <cmath>

#include "world/world_fixture.h"

namespace {

using worldtest::WorldTest;

// Script expressions are evaluated in the fixture's machine and their results checked as values,
// so constructors, methods, operators and arrow writes all go through the script language. Globals
// set with exec carry a vector from one evaluation to the next within a test.
class VectorTest : public WorldTest {
protected:
    // x and y of a vector result, which must be floats.
    void expectVector(const std::string& expression, float x, float y) {
        // A result that is no table has already been reported by table(), so returning here only
        // avoids reading through null. The ASSERT below likewise leaves just this helper, and the
        // calling test goes on to its next expression.
        gmTableObject* v = table(expression);
        if (!v) return;
        gmVariable vx = v->getByString(&machine, "x"), vy = v->getByString(&machine, "y");
        ASSERT_TRUE(vx.isFloat() && vy.isFloat()) << expression;
        EXPECT_FLOAT_EQ(vx.getFloat(), x) << expression;
        EXPECT_FLOAT_EQ(vy.getFloat(), y) << expression;
    }
};

TEST_F(VectorTest, Vector2DForms) {
    expectVector("vector2D()", 0.0f, 0.0f);
    // A lone number is an angle in radians and gives the unit vector (cos, sin). A lone string
    // gives (1, 0), the same as angle 0.
    expectVector("vector2D(0.5)", std::cos(0.5f), std::sin(0.5f));
    expectVector("vector2D(\"up\")", 1.0f, 0.0f);
    expectVector("vector2D(3, 4)", 3.0f, 4.0f);
    expectVector("vector2D(3, 4, 5)", 3.0f, 4.0f);
    // A component that is not a number counts as 0, whether it comes from a table or from the
    // argument list.
    expectVector("vector2D(table(x = 2, y = \"a\"))", 2.0f, 0.0f);
    expectVector("vector2D(\"a\", 7)", 0.0f, 7.0f);
    // Fifteen entries: x, y and the thirteen methods.
    EXPECT_EQ(table("vector2D(1, 2)")->count(), 15);
}

TEST_F(VectorTest, MethodsGiveThePartsValues) {
    exec("global v = vector2D(3, 4);");
    EXPECT_FLOAT_EQ(evalFloat("v.length()"), 5.0f);
    EXPECT_FLOAT_EQ(evalFloat("v.distance(3, 8)"), 4.0f);
    EXPECT_FLOAT_EQ(evalFloat("v.distance(table(x = 0, y = 0))"), 5.0f);
    // Without arguments the other point is (0, 0), so the distance is the vector's own length.
    EXPECT_FLOAT_EQ(evalFloat("v.distance()"), 5.0f);
    EXPECT_FLOAT_EQ(evalFloat("v.dot(table(x = 2, y = 1))"), 10.0f);
    EXPECT_EQ(evalInt("v.isZeroVector()"), 0);
    EXPECT_EQ(evalInt("vector2D().isZeroVector()"), 1);
    expectVector("v.getLeftNormal()", -4.0f, 3.0f);
    expectVector("v.getRightNormal()", 4.0f, -3.0f);
    expectVector("v.getNormalized()", 0.6f, 0.8f);
    expectVector("vector2D().getNormalized()", 0.0f, 0.0f);
    expectVector("v.getVectorToPoint(4, 6)", 1.0f, 2.0f);
    expectVector("v.getVectorToPointNormalized(table(x = 3, y = 14))", 0.0f, 1.0f);
    // The point equals v, so the difference is (0, 0), which has no direction: the result stays
    // zero instead of dividing by its length.
    expectVector("v.getVectorToPointNormalized(3, 4)", 0.0f, 0.0f);
    // The target is scaled to unit length first: (3, 4) onto (0, 1) is 4, where the plain dot
    // product with (0, 2) would be 8.
    EXPECT_FLOAT_EQ(evalFloat("v.scalarProjectOnto(0, 2)"), 4.0f);
    EXPECT_FLOAT_EQ(evalFloat("v.scalarProjectOnto(0, 0)"), 0.0f);
    expectVector("v.vectorProjectOnto(table(x = 5, y = 0))", 3.0f, 0.0f);
    // normalize changes its own table, unlike getNormalized, so the vector is kept in a global and
    // read afterwards.
    exec("global n = vector2D(0, 5); n.normalize();");
    expectVector("n", 0.0f, 1.0f);
    // A this that is no table counts as (0, 0).
    EXPECT_FLOAT_EQ(evalFloat("(function() { local f = v.length; return f(); })()"), 0.0f);
}

TEST_F(VectorTest, IsPrettyMuchEqualIsStrictBelowTheTolerance) {
    exec("global v = vector2D(1, 2);");
    EXPECT_EQ(evalInt("v.isPrettyMuchEqual(table(x = 1.000009, y = 2))"), 1);
    // Starting from 0 makes the difference exactly the literal; 1.00001 - 1 would bring in float
    // rounding and blur the boundary.
    EXPECT_EQ(evalInt("vector2D(0, 0).isPrettyMuchEqual(table(x = 0.00001, y = 0))"), 0);
    EXPECT_EQ(evalInt("v.isPrettyMuchEqual(table(x = 1, y = 2.1))"), 0);
}

TEST_F(VectorTest, RequiredTableArgumentsFailTheCall) {
    const char* calls[] = {"vector2D(1, 1).dot(3);", "vector2D(1, 1).isPrettyMuchEqual();",
                           "vector2D(1, 1).vectorProjectOnto(\"x\");"};
    for (const char* call : calls) {
        EXPECT_TRUE(raises(call)) << call;
        EXPECT_NE(err.find("expecting param 0 as table"), std::string::npos) << call;
    }
    // length accepts a missing this as (0, 0), but normalize has to write its result into a table,
    // so it raises.
    EXPECT_TRUE(raises("global f = vector2D().normalize; f();")) << "normalize without a table this";
    // The loop's messages contain "expecting", so this holds only while err carries the latest
    // call's output alone.
    EXPECT_EQ(err.find("expecting"), std::string::npos);
    EXPECT_TRUE(raises("__qb_vecOwn();"));
    EXPECT_NE(err.find("expecting 1 param(s)"), std::string::npos);
}

TEST_F(VectorTest, ArithmeticOnTablesAndStrings) {
    expectVector("table(x = 1, y = 2) + table(x = 3, y = 4)", 4.0f, 6.0f);
    // Two plain tables still add up to a full vector, methods included.
    EXPECT_EQ(table("table(x = 1, y = 2) + table(x = 3, y = 4)")->count(), 15);
    expectVector("vector2D(5, 5) - table(x = 1, y = 2)", 4.0f, 3.0f);
    expectVector("vector2D(1, 2) * 2", 2.0f, 4.0f);
    expectVector("2 * vector2D(1, 2)", 2.0f, 4.0f);
    expectVector("vector2D(1, 2) * table(x = 2, y = 3)", 2.0f, 6.0f);
    expectVector("vector2D(1, 2) / 2", 0.5f, 1.0f);
    expectVector("-vector2D(1, -2)", -1.0f, 2.0f);
    // With a string on the left the product is a zero vector, while a vector times a string, among
    // the cases below, is null.
    expectVector("\"ab\" * 5", 0.0f, 0.0f);
    expectVector("\"ab\" * \"cd\"", 0.0f, 0.0f);
    // Operators are stricter than the constructor: a missing or non-number component gives null,
    // not 0. Scaling works from either side, but a number divided by a vector is null.
    const char* nulls[] = {"table(x = 1) + table(x = 1, y = 1)", "vector2D(1, 2) / 0", "2 / vector2D(1, 2)",
                           "vector2D(1, 2) * \"a\"", "-table(x = \"a\", y = 1)", "vector2D(1, 1) + 1"};
    for (const char* expression : nulls) EXPECT_TRUE(eval(expression).isNull()) << expression;
    // Comparisons keep the machine's own rules: identity.
    EXPECT_EQ(evalInt("vector2D(1, 1) == vector2D(1, 1)"), 0);
}

TEST_F(VectorTest, VecOwnCopiesOnlyVectors) {
    exec("global a = table(x = 1, y = 2); global b = table(x = 1, y = 2, z = 3); global c = vector2D(1, 2);"
         "global d = table(x = 1, y = 2, isPrettyMuchEqual = function(t) { return 1; });");
    // Tables compare by identity, so != shows that a new table came back even though its
    // components are equal.
    EXPECT_EQ(evalInt("__qb_vecOwn(a) != a"), 1);
    EXPECT_EQ(evalInt("__qb_vecOwn(b) == b"), 1);
    EXPECT_EQ(evalInt("__qb_vecOwn(c) != c"), 1);
    EXPECT_EQ(table("__qb_vecOwn(c)")->count(), 15);
    // Three entries with a method of a familiar name do not make a vector, so d comes back as the
    // same table.
    EXPECT_EQ(evalInt("__qb_vecOwn(d) == d"), 1);
    EXPECT_EQ(evalInt("__qb_vecOwn(5)"), 5);
}

TEST_F(VectorTest, ArrowWritesCopyTheSharedVector) {
    // An arrow write first puts a copy in the variable or member it goes through, then changes
    // that copy. Here b and m.p each leave a's table, so a keeps (1, 2).
    exec("global a = vector2D(1, 2); global m = table(p = a);"
         "global f = function() { local b = a; b->x = 9; return b; }; global b = f(); m.p->y = 7;");
    expectVector("a", 1.0f, 2.0f);
    // The script stored the integer 9, so expectVector, which insists on floats, would fail on b.
    EXPECT_EQ(eval("b.x").getInt(), 9);
    EXPECT_EQ(evalInt("b != a"), 1);
    EXPECT_EQ(evalInt("m.p != a"), 1);
    EXPECT_EQ(eval("m.p.y").getInt(), 7);
    // A table that is no vector is changed in place.
    exec("global t = table(x = 1, y = 2, z = 3); global g = function() { local u = t; u->x = 5; }; g();");
    EXPECT_EQ(eval("t.x").getInt(), 5);
}

}  // namespace
