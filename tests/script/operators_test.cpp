/*
 * Checks the built-in operator callbacks of each type by calling them directly, without compiling
 * a script. Operands go into a small array of slots, the callback is looked up on the machine by
 * type id and operator, and the result comes back in slot 0 over the left operand. The fixture's
 * apply does this for operators with one or two operands, while the table setters need a third
 * slot and are called by hand. The closing tests cover the operator names and how many callbacks
 * each type id receives.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "script/machine.h"
#include "script/operators.h"
#include "script/thread.h"

namespace {

class OperatorTest : public ::testing::Test {
protected:
    gmMachine machine;
    // The thread is built from the machine, so it must stay declared after it: members are
    // constructed in this order and destroyed in reverse.
    gmThread thread{&machine};

    gmVariable str(const char* text) { return gmVariable(machine.allocStringObject(text)); }
    static gmVariable i(int v) { return gmVariable::makeInt(v); }
    static gmVariable f(float v) { return gmVariable::makeFloat(v); }

    // Dispatch as the interpreter does: the larger type id of the operands picks the callback.
    gmVariable apply(int op, gmVariable a, gmVariable b = gmVariable(), bool unary = false) {
        // Type ids rise from null through int, float and string to table. So null + 1 runs the int
        // callback, 1 + 2.5 the float one, and a table read with a string key still reaches the
        // table's.
        int type = unary ? a.m_type : std::max(a.m_type, b.m_type);
        gmOperatorFunction callback = machine.getTypeNativeOperator(type, op);
        EXPECT_NE(callback, nullptr) << gmOperatorName(op) << " on type " << type;
        gmVariable slots[3] = {a, b, gmVariable()};
        // The expectation above only records a failure and carries on, since a fatal assertion
        // cannot be used in a function that returns a value. Without this test a missing callback
        // would be a call through null.
        if (callback) callback(&thread, slots);
        return slots[0];
    }
};

struct IntCase {
    int op;
    int a, b;
    int result;
};

TEST_F(OperatorTest, IntArithmeticWrapsAndNeverTraps) {
    // Results are the low 32 bits: 65536 * 65536 is 2^32 and leaves 0. Dividing by zero gives 0,
    // and INT_MIN / -1, whose true result does not fit, stays INT_MIN with remainder 0. Shift
    // counts are taken modulo 32, so 1 << 33 is 1 << 1 = 2 and -1 >> 63 is -1 >> 31, which keeps
    // the sign.
    const IntCase cases[] = {
        {O_ADD, 2, 3, 5},
        {O_ADD, INT_MAX, 1, INT_MIN},
        {O_SUB, INT_MIN, 1, INT_MAX},
        {O_MUL, 65536, 65536, 0},
        {O_MUL, -3, 7, -21},
        {O_DIV, 7, 2, 3},
        {O_DIV, -7, 2, -3},
        {O_DIV, 5, 0, 0},
        {O_DIV, INT_MIN, -1, INT_MIN},
        {O_REM, -7, 2, -1},
        {O_REM, 7, -2, 1},
        {O_REM, 5, 0, 0},
        {O_REM, INT_MIN, -1, 0},
        {O_BIT_OR, 0x0F, 0xF0, 0xFF},
        {O_BIT_XOR, 0xFF, 0x0F, 0xF0},
        {O_BIT_AND, 0xFF, 0x0F, 0x0F},
        {O_BIT_SHIFTLEFT, 1, 33, 2},
        {O_BIT_SHIFTLEFT, 1, 31, INT_MIN},
        {O_BIT_SHIFTRIGHT, -8, 1, -4},
        {O_BIT_SHIFTRIGHT, -1, 63, -1},
        {O_LT, -1, 0, 1},
        {O_GT, -1, 0, 0},
        {O_LTE, 3, 3, 1},
        {O_GTE, 2, 3, 0},
        {O_EQ, 3, 3, 1},
        {O_NEQ, 3, 3, 0},
    };
    for (const IntCase& c : cases) {
        gmVariable r = apply(c.op, i(c.a), i(c.b));
        EXPECT_EQ(r.m_type, GM_INT) << gmOperatorName(c.op);
        EXPECT_EQ(r.getInt(), c.result) << gmOperatorName(c.op) << " " << c.a << " " << c.b;
    }
}

TEST_F(OperatorTest, IntUnaryOperators) {
    // The second operand is a filler that the loop does not pass on. Negating INT_MIN wraps back
    // to INT_MIN, as its positive counterpart does not fit.
    const IntCase cases[] = {
        {O_INC, INT_MAX, 0, INT_MIN},
        {O_DEC, INT_MIN, 0, INT_MAX},
        {O_NEG, INT_MIN, 0, INT_MIN},
        {O_NEG, 5, 0, -5},
        {O_BIT_INV, 0, 0, -1},
        {O_POS, 9, 0, 9},
        {O_NOT, 0, 0, 1},
        {O_NOT, 7, 0, 0},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(apply(c.op, i(c.a), gmVariable(), true).getInt(), c.result) << gmOperatorName(c.op);
    }
}

TEST_F(OperatorTest, IntCallbacksKeepTheLeftOperandsType) {
    gmVariable r = apply(O_ADD, gmVariable(), i(1));  // null + 1 goes to the int callback
    EXPECT_EQ(r.m_type, GM_NULL);
    // The callback writes the sum into the payload and leaves the type tag of slot 0 alone. The
    // result is a null carrying 1: truth is read from the payload, but the text follows the tag.
    EXPECT_EQ(r.getInt(), 1);
    EXPECT_TRUE(r.isTrue());
    char buffer[16];
    EXPECT_STREQ(r.asString(&machine, buffer, sizeof buffer), "null");
}

TEST_F(OperatorTest, FloatArithmeticAndComparisons) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int op;
        gmVariable a, b;
        int type;
        float value;  // float result, or the int 0/1 as a float
    };
    // An int operand is widened, arithmetic yields a float and comparisons yield an int. The
    // remainder takes the sign of the left operand: -7.5 is -3 * 2 - 1.5. With a NaN operand the
    // comparisons listed are false except "not equal".
    const Case cases[] = {
        {O_ADD, i(1), f(2.5f), GM_FLOAT, 3.5f},
        {O_SUB, f(1.0f), i(3), GM_FLOAT, -2.0f},
        {O_MUL, f(1.5f), f(2.0f), GM_FLOAT, 3.0f},
        {O_DIV, f(1.0f), f(0.0f), GM_FLOAT, std::numeric_limits<float>::infinity()},
        {O_REM, f(-7.5f), f(2.0f), GM_FLOAT, -1.5f},
        {O_EQ, i(3), f(3.0f), GM_INT, 1},
        {O_EQ, f(0.0f), f(-0.0f), GM_INT, 1},
        {O_EQ, f(nan), f(nan), GM_INT, 0},
        {O_NEQ, f(nan), f(nan), GM_INT, 1},
        {O_LT, f(nan), f(1.0f), GM_INT, 0},
        {O_GTE, f(nan), f(1.0f), GM_INT, 0},
        {O_LT, f(1.0f), f(2.0f), GM_INT, 1},
        {O_GT, f(1.0f), f(2.0f), GM_INT, 0},
        {O_LTE, f(2.0f), i(2), GM_INT, 1},
        {O_LT, gmVariable(), f(0.5f), GM_INT, 1},  // null counts as 0
    };
    for (const Case& c : cases) {
        gmVariable r = apply(c.op, c.a, c.b);
        // The type has to be settled before the payload is read, because the next line picks the
        // getter from it.
        ASSERT_EQ(r.m_type, c.type) << gmOperatorName(c.op);
        float got = r.m_type == GM_FLOAT ? r.getFloat() : static_cast<float>(r.getInt());
        EXPECT_EQ(got, c.value) << gmOperatorName(c.op);
    }
}

TEST_F(OperatorTest, FloatUnaryOperators) {
    EXPECT_EQ(apply(O_INC, f(1.5f), {}, true).getFloat(), 2.5f);
    EXPECT_EQ(apply(O_DEC, f(1.5f), {}, true).getFloat(), 0.5f);
    // The sign bit is examined because -0.0 == 0.0 holds. A negation written as 0 - x would give
    // +0.0 and pass an equality check.
    EXPECT_TRUE(std::signbit(apply(O_NEG, f(0.0f), {}, true).getFloat()));
    EXPECT_EQ(apply(O_POS, f(-2.0f), {}, true).getFloat(), -2.0f);
    // Negative zero counts as zero, while 0.25 must not be cut to an int 0 first, and NaN is not
    // equal to zero and so counts as true.
    EXPECT_EQ(apply(O_NOT, f(-0.0f), {}, true).getInt(), 1);
    EXPECT_EQ(apply(O_NOT, f(0.25f), {}, true).getInt(), 0);
    EXPECT_EQ(apply(O_NOT, f(std::numeric_limits<float>::quiet_NaN()), {}, true).getInt(), 0);
    EXPECT_EQ(apply(O_NOT, f(0.0f), {}, true).m_type, GM_INT);
}

TEST_F(OperatorTest, StringConcatenationConvertsTheOtherOperand) {
    struct Case {
        gmVariable a, b;
        const char* text;
    };
    // Floats are spelled with six decimals and null as the word "null", on whichever side the
    // string stands.
    const Case cases[] = {
        {str("a"), i(1), "a1"},   {str("a"), f(1.5f), "a1.500000"}, {str("a"), gmVariable(), "anull"},
        {i(-2), str("b"), "-2b"}, {str(""), str(""), ""},
    };
    for (const Case& c : cases) {
        gmVariable r = apply(O_ADD, c.a, c.b);
        ASSERT_EQ(r.m_type, GM_STRING);
        EXPECT_STREQ(r.getCString(), c.text);
        EXPECT_EQ(r.getStringObject(), machine.allocStringObject(c.text));  // interned
    }
    std::string longText(300, 'x');
    gmVariable r = apply(O_ADD, str(longText.c_str()), str(longText.c_str()));
    EXPECT_EQ(r.getStringObject()->getLength(), 600);
}

TEST_F(OperatorTest, StringComparisonsAreByteOrder) {
    struct Case {
        int op;
        gmVariable a, b;
        int result;
    };
    // The other operand is turned into text before the bytes are compared. So 10 equals "10", but
    // 1.5 becomes "1.500000" and differs from "1.5". Upper case sorts first, as 'B' is 0x42 and
    // 'a' is 0x61.
    const Case cases[] = {
        {O_EQ, str("10"), i(10), 1},       {O_EQ, str("null"), gmVariable(), 1},
        {O_LT, str("abc"), str("abd"), 1}, {O_LT, str("B"), str("a"), 1},
        {O_GT, str("b"), str("a"), 1},     {O_LTE, str("a"), str("a"), 1},
        {O_GTE, str("a"), str("b"), 0},    {O_NEQ, str("a"), str("a"), 0},
        {O_EQ, str("1.5"), f(1.5f), 0},
    };
    for (const Case& c : cases) {
        gmVariable r = apply(c.op, c.a, c.b);
        EXPECT_EQ(r.m_type, GM_INT);
        EXPECT_EQ(r.getInt(), c.result) << gmOperatorName(c.op) << " " << c.a.getCString();
    }
    EXPECT_EQ(apply(O_NOT, str(""), {}, true).getInt(), 0);
    EXPECT_EQ(machine.getTypeNativeOperator(GM_STRING, O_SUB), nullptr);
}

TEST_F(OperatorTest, TableMemberAndIndexAccess) {
    gmTableObject* table = machine.allocTableObject();
    gmVariable t(table);
    gmVariable slots[3] = {t, i(5), str("five")};
    machine.getTypeNativeOperator(GM_TABLE, O_SETIND)(&thread, slots);
    EXPECT_STREQ(table->get(5).getCString(), "five");

    // The slot order differs from the indexed store above: here the value sits in slot 1 and the
    // member name in slot 2, whereas there the key comes before the value.
    gmVariable dot[3] = {t, i(42), str("answer")};
    machine.getTypeNativeOperator(GM_TABLE, O_SETDOT)(&thread, dot);
    EXPECT_EQ(table->getByString(&machine, "answer").getInt(), 42);

    EXPECT_EQ(apply(O_GETDOT, t, str("answer")).getInt(), 42);
    EXPECT_STREQ(apply(O_GETIND, t, i(5)).getCString(), "five");
    EXPECT_TRUE(apply(O_GETIND, t, i(6)).isNull());

    // Storing null removes the entry, which leaves "answer" as the only one.
    gmVariable erase[3] = {t, i(5), gmVariable()};
    machine.getTypeNativeOperator(GM_TABLE, O_SETIND)(&thread, erase);
    EXPECT_EQ(table->count(), 1);
}

TEST_F(OperatorTest, IdentityComparisonForObjectsAndNull) {
    gmVariable a(machine.allocTableObject());
    gmVariable b(machine.allocTableObject());
    gmVariable fn(machine.allocFunctionObject());
    // Objects are equal only to themselves, so two empty tables differ. Comparing a table with
    // null runs the table's callback, and null with null runs null's own.
    EXPECT_EQ(apply(O_EQ, a, a).getInt(), 1);
    EXPECT_EQ(apply(O_EQ, a, b).getInt(), 0);
    EXPECT_EQ(apply(O_NEQ, a, b).getInt(), 1);
    EXPECT_EQ(apply(O_EQ, a, gmVariable()).getInt(), 0);
    EXPECT_EQ(apply(O_EQ, gmVariable(), gmVariable()).getInt(), 1);
    EXPECT_EQ(apply(O_EQ, fn, fn).getInt(), 1);
    EXPECT_EQ(apply(O_NOT, a, {}, true).getInt(), 0);
    EXPECT_EQ(apply(O_NOT, gmVariable(), {}, true).getInt(), 1);
    EXPECT_EQ(apply(O_NOT, fn, {}, true).getInt(), 0);
    EXPECT_EQ(machine.getTypeNativeOperator(GM_TABLE, O_ADD), nullptr);
    EXPECT_EQ(machine.getTypeNativeOperator(GM_NULL, O_POS), nullptr);
}

TEST(OperatorNames, NameAndIndexLookups) {
    EXPECT_STREQ(gmOperatorName(O_GETDOT), "getdot");
    EXPECT_STREQ(gmOperatorName(O_REM), "mod");
    EXPECT_STREQ(gmOperatorName(O_BIT_SHIFTRIGHT), "shiftright");
    EXPECT_STREQ(gmOperatorName(O_BOOL), "bool");
    EXPECT_STREQ(gmOperatorName(27), "undefined");
    EXPECT_STREQ(gmOperatorName(-1), "undefined");
    // The round trip also requires the names to be distinct, since a name shared by two operators
    // could lead back to only one of them.
    for (int op = 0; op < O_MAXOPERATORS; ++op) EXPECT_EQ(gmOperatorIndex(gmOperatorName(op)), op);
    EXPECT_EQ(gmOperatorIndex("ADD"), O_ADD);
    EXPECT_EQ(gmOperatorIndex("ShiftLeft"), O_BIT_SHIFTLEFT);
    // O_MAXOPERATORS is the answer for an unknown name. It is one past the end of an operator
    // array, so a caller must test for it before indexing.
    EXPECT_EQ(gmOperatorIndex("plus"), O_MAXOPERATORS);
    EXPECT_EQ(gmOperatorIndex(nullptr), O_MAXOPERATORS);
}

TEST(OperatorInstall, ColumnsByTypeId) {
    gmOperatorFunction ops[O_MAXOPERATORS];
    struct Case {
        int type;
        int installed;
    };
    // Three is the common base: equal, not equal and not. Tables add the four member and index
    // accesses. Floats have the int set without its six bit operators, 22 - 6 = 16, and strings
    // have add, the six comparisons and not.
    const Case cases[] = {{GM_NULL, 3},  {GM_INT, 22},     {GM_FLOAT, 16}, {GM_STRING, 8},
                          {GM_TABLE, 7}, {GM_FUNCTION, 3}, {GM_USER, 3},   {40, 3}};
    for (const Case& c : cases) {
        // Every slot starts with a non-null marker that is never called. A slot the initialiser
        // fails to clear would then be counted as installed and spoil the total.
        for (auto& op : ops) op = reinterpret_cast<gmOperatorFunction>(1);
        gmInitTypeOperators(c.type, ops);
        int count = 0;
        for (auto op : ops) count += op != nullptr;
        EXPECT_EQ(count, c.installed) << c.type;
    }
}

}  // namespace
