/*
 * Checks the script machine's type table and its value type gmVariable: type ids, text forms,
 * truth, key equality and float-to-int conversion. Tests that need types or objects make a
 * gmMachine of their own, so type ids start afresh in each and nothing carries over between tests.
 * Most values come from factories such as makeInt, while some are built from a type tag and a raw
 * payload to set bits exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "script/lib/system_lib.h"
#include "script/machine.h"

namespace {

TEST(TypeTable, NewMachineHasBuiltInTypesAndGmState) {
    gmMachine machine;
    ASSERT_EQ(machine.getNumTypes(), 7);
    const char* names[] = {"null", "int", "float", "string", "table", "function", "gmState"};
    for (int id = 0; id < 7; ++id) {
        EXPECT_STREQ(machine.getTypeName(id), names[id]);
        EXPECT_EQ(machine.getTypeId(names[id]), id);
        EXPECT_TRUE(machine.getType(id).m_name->isPermanent());
        EXPECT_NE(machine.getTypeMethods(id), nullptr);
    }
    EXPECT_EQ(gmStateTypeId(&machine), 6);
    // User types are numbered on from the built-in ones, and a repeated name gets a new id instead
    // of the old one.
    EXPECT_EQ(machine.createUserType("Vec"), 7);
    EXPECT_EQ(machine.createUserType("Vec"), 8);
    EXPECT_EQ(machine.getTypeId("Vec"), 7);  // the lowest id of that name
    EXPECT_EQ(machine.getTypeId("nothing"), -1);
}

TEST(TypeTable, UserTypesGetOnlyTheGenericOperators) {
    gmMachine machine;
    int id = machine.createUserType("Thing");
    for (int op = 0; op < O_MAXOPERATORS; ++op) {
        bool generic = op == O_EQ || op == O_NEQ || op == O_NOT;
        // Only equality, inequality and logical not come ready made. The second check shows that
        // no script-side operator is set for any of them.
        EXPECT_EQ(machine.getTypeNativeOperator(id, op) != nullptr, generic) << op;
        EXPECT_EQ(machine.getTypeOperator(id, op), nullptr);
    }
}

// Reads m_user as a pointer to int, so an object of this type must be allocated with a live,
// non-null int.
void writeThing(gmUserObject* a_object, char* a_buffer, int a_size) {
    std::snprintf(a_buffer, a_size, "thing#%d", *static_cast<int*>(a_object->m_user));
}

TEST(Value, AsStringOfEveryType) {
    gmMachine machine;
    char buffer[64];
    gmVariable null;
    EXPECT_STREQ(null.asString(&machine, buffer, sizeof buffer), "null");
    EXPECT_STREQ(gmVariable::makeInt(-42).asString(&machine, buffer, sizeof buffer), "-42");
    EXPECT_STREQ(gmVariable::makeFloat(0.5f).asString(&machine, buffer, sizeof buffer), "0.5");
    EXPECT_STREQ(gmVariable::makeFloat(1e20f).asString(&machine, buffer, sizeof buffer), "1e+20");

    gmStringObject* text = machine.allocStringObject("hello");
    // This compares pointers, not text: a string value must hand back its own characters and leave
    // the buffer unused.
    EXPECT_EQ(gmVariable(text).asString(&machine, buffer, sizeof buffer), text->getString());

    gmTableObject* table = machine.allocTableObject();
    char expected[64];
    // The expected text holds the low 32 bits of the address, in hex without leading zeros.
    std::snprintf(expected, sizeof expected, "table:0x%x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(table)));
    EXPECT_STREQ(gmVariable(table).asString(&machine, buffer, sizeof buffer), expected);

    gmFunctionObject* function = machine.allocFunctionObject();
    EXPECT_EQ(
        std::string(gmVariable(function).asString(&machine, buffer, sizeof buffer)).rfind("function:0x", 0),
        0u);

    int plainType = machine.createUserType("Plain");
    gmVariable plain;
    plain.setUser(machine.allocUserObject(nullptr, plainType));
    // Copied out because later calls write to the same buffer.
    std::string plainText = plain.asString(&machine, buffer, sizeof buffer);
    ASSERT_EQ(plainText.rfind("Plain:0x", 0), 0u);
    // "Plain:0x" is 8 characters long, so what follows must be 1 to 8 hex digits, the width of a
    // 32-bit number.
    EXPECT_LE(plainText.size() - 8, 8u);
    EXPECT_GE(plainText.size() - 8, 1u);

    int thingType = machine.createUserType("Thing");
    machine.setUserTypeCallbacks(thingType, nullptr, nullptr, writeThing);
    int seven = 7;
    gmVariable thing;
    thing.setUser(machine.allocUserObject(&seven, thingType));
    EXPECT_EQ(thing.m_type, thingType);
    EXPECT_STREQ(thing.asString(&machine, buffer, sizeof buffer), "thing#7");
}

TEST(Value, AsStringIsCutToTheBuffer) {
    gmMachine machine;
    char buffer[4];
    // Four bytes hold three characters and the terminator, so 123456 becomes "123".
    EXPECT_STREQ(gmVariable::makeInt(123456).asString(&machine, buffer, sizeof buffer), "123");
}

TEST(Value, GetCStringOnlyForStrings) {
    gmMachine machine;
    gmVariable text;
    text.setString(&machine, "abc");
    EXPECT_STREQ(text.getCString(), "abc");
    EXPECT_STREQ(gmVariable::makeInt(3).getCString(), "");
    EXPECT_STREQ(gmVariable().getCString(), "");
}

TEST(Value, ConditionTruth) {
    gmMachine machine;
    struct Case {
        gmVariable value;
        bool truth;
    };
    // An object whose address has zero low 32 bits must still be true.
    gmVariable highAddress(GM_TABLE, std::uint64_t(1) << 32);
    // Numbers are judged by their low 32 bits, not by float comparison: -0.0f equals zero but has
    // its sign bit set, so it counts as true. Objects are judged by the whole payload.
    const Case cases[] = {
        {gmVariable(), false},
        {gmVariable(GM_NULL, 5), true},  // a null carrying a computed number
        {gmVariable::makeInt(0), false},
        {gmVariable::makeInt(-1), true},
        {gmVariable::makeFloat(0.0f), false},
        {gmVariable::makeFloat(-0.0f), true},
        {gmVariable(GM_INT, std::uint64_t(1) << 32), false},  // upper bits carry no meaning
        {gmVariable(machine.allocTableObject()), true},
        {highAddress, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.isTrue(), c.truth) << c.value.m_type << " " << c.value.m_payload;
}

TEST(Value, SameKeyComparesNumbersByLow32Bits) {
    gmVariable a(GM_FLOAT, 0x3F800000u);
    // Both low halves are 0x3F800000, the bits of 1.0f, and only the upper halves differ.
    gmVariable b(GM_FLOAT, 0xABCD00003F800000ull);
    EXPECT_TRUE(gmSameKey(a, b));
    EXPECT_FALSE(gmSameKey(gmVariable::makeInt(1), gmVariable::makeFloat(1.0f)));
    // These two have the same zero low half, so object keys must be compared over all 64 bits.
    EXPECT_FALSE(gmSameKey(gmVariable(GM_TABLE, 0x100000000ull), gmVariable(GM_TABLE, 0x200000000ull)));
}

TEST(Value, FloatToIntSaturatesAndMapsNanToZero) {
    struct Case {
        float in;
        int out;
    };
    // A plain cast of NaN or an out-of-range float is undefined in C++, hence the fixed results.
    // 2147483520 is the largest float below 2^31, so it must convert exactly and not be clamped.
    const Case cases[] = {
        {1.9f, 1},
        {-1.9f, -1},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 2147483647},
        {-std::numeric_limits<float>::infinity(), -2147483647 - 1},
        {3e9f, 2147483647},
        {-3e9f, -2147483647 - 1},
        {2147483520.0f, 2147483520},
    };
    for (const Case& c : cases) EXPECT_EQ(gmFloatToInt(c.in), c.out) << c.in;
}

}  // namespace
