/*
 * Pins down how the lenient JSON reader turns text into script values and where it stops. The
 * reader starts at a cursor, returns what it could build, and leaves the cursor at the point where
 * reading ended, so damaged text yields a partial value rather than an error. Most tests compare
 * the value through valueText and check the cursor beside it. The later tests cover the nesting
 * bound, the collection flag, and two narrower readers: one that regroups flat "index_field" keys
 * into tables and one that picks a single number out of a text.
 */
#include "data/script/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "data/script_value_text.h"
#include "script/machine.h"

using testing_script::valueText;

namespace {

class JsonReaderTest : public ::testing::Test {
protected:
    // Starts at position 0 with its own cursor on every call, so cases in a table cannot affect
    // each other. The end position is handed out only when asked for.
    std::string read(std::string_view text, size_t* cursorOut = nullptr, JsonReadOptions options = {}) {
        size_t cursor = 0;
        gmVariable v = parseJsonToTable(&machine, text, cursor, options);
        if (cursorOut) *cursorOut = cursor;
        return valueText(v);
    }

    gmMachine machine;
};

// The expected text is valueText's form, where an f marks a float and arrays show as tables with
// keys from 0. The cursor is an offset in bytes.
struct ReadCase {
    const char* text;
    const char* expected;
    size_t cursor;
};

// Containers keep what was read before the fault: {"a":1 "b":2} yields a and stops at offset 7, on
// the quote of "b". A null or an omitted element uses up its index without storing anything, so
// [1,,3] fills 0 and 2. Unquoted number keys are replaced by the member's position. Integers keep
// their low 32 bits: 3000000000 - 4294967296 = -1294967296.
TEST_F(JsonReaderTest, ReadsValuesAndStopsWhereTheTextStopsMakingSense) {
    const ReadCase cases[] = {
        {"", "null", 0},
        {"   ", "null", 3},
        {"x", "null", 0},
        {"{}", "{}", 2},
        {"[]", "{}", 2},
        {" [ ] tail", "{}", 4},
        {"{", "{}", 1},
        {"[", "{}", 1},
        {R"({"a":1,"b":null})", R"({"a": 1})", 16},
        {R"({"a" 1})", R"({"a": 1})", 7},
        {R"({"a":1,})", R"({"a": 1})", 8},
        {"{a:1}", "{}", 1},
        {R"({1:"x","k":"y",2:"z"})", R"({0: "x", 2: "z", "k": "y"})", 21},
        {R"({"a":{"b":[1,{"c":"d"}]}})", R"({"a": {"b": {0: 1, 1: {"c": "d"}}}})", 25},
        {R"({"a":1 "b":2})", R"({"a": 1})", 7},
        {"[1,,3]", "{0: 1, 2: 3}", 6},
        {"[1,2,]", "{0: 1, 1: 2}", 6},
        {"[1, null, 3]", "{0: 1, 2: 3}", 12},
        {"[1 2]", "{0: 1}", 3},
        {"[1,", "{0: 1}", 3},
        {"[[],[[]]]", "{0: {}, 1: {0: {}}}", 9},
        {"true", "1", 4},
        {"false", "0", 5},
        {"null", "null", 4},
        {"truex", "1", 4},
        {"tru", "null", 0},
        {"12.5", "12.5f", 4},
        {"1e3", "1000f", 3},
        {"-2.5E-1", "-0.25f", 7},
        {"0.1", "0.100000001f", 3},
        {"-0", "0", 2},
        {"007", "7", 3},
        {"1-2", "1", 3},
        {"-", "0", 1},
        {"2147483647", "2147483647", 10},
        {"-2147483648", "-2147483648", 11},
        {"4294967295", "-1", 10},
        {"3000000000", "-1294967296", 10},
        {"9999999999", "1410065407", 10},
        {"99999999999999999999999", "-1", 23},  // saturates at 2^63 - 1
        {"1e999", "inff", 5},
    };
    for (const ReadCase& c : cases) {
        // No case ends at 99, so a cursor that was not written would show up as a mismatch.
        size_t cursor = 99;
        EXPECT_EQ(read(c.text, &cursor), c.expected) << c.text;
        EXPECT_EQ(cursor, c.cursor) << c.text;
    }
}

TEST_F(JsonReaderTest, DecodesStringEscapesAndCodePoints) {
    const ReadCase cases[] = {
        {R"("plain")", R"("plain")", 7},
        {R"("a\n\t\r\b\f")", R"("a\x0A\x09\x0D\x08\x0C")", 13},
        {R"("\"\\\/\q")", R"("\x22\x5C/q")", 10},
        {R"("a\u00e9b")", R"("a\xC3\xA9b")", 10},
        {R"("\u00C9\u20AC")", R"("\xC3\x89\xE2\x82\xAC")", 14},
        {R"("\u0041")", R"("A")", 8},
        {R"("\ud83d\ude00")", R"("\xF0\x9F\x98\x80")", 14},
        {R"("\ud83dx")", R"("\xEF\xBF\xBDx")", 9},
        {R"("\ud83d\u0041")", R"("\xEF\xBF\xBDA")", 14},
        {R"("\ude00")", R"("\xEF\xBF\xBD")", 8},
        {R"("\u12")", R"("u12")", 6},
        {R"("\u12zz")", R"("u12zz")", 8},
        {R"("ab\u0000cd")", R"("ab")", 12},
        {"\"raw\x01\xff\"", R"("raw\x01\xFF")", 7},
        {R"("abc)", R"("abc")", 4},
        {"\"ab\\", R"("ab\x5C")", 4},
        {R"("")", R"("")", 2},
    };
    for (const ReadCase& c : cases) {
        size_t cursor = 99;
        EXPECT_EQ(read(c.text, &cursor), c.expected) << c.text;
        EXPECT_EQ(cursor, c.cursor) << c.text;
    }
}

TEST_F(JsonReaderTest, ParseJsonStringReadsFromTheOpeningQuote) {
    std::string_view text = R"(xx"k\u00e9y" rest)";
    // Offset 2 is the opening quote after "xx". The closing quote sits at 11, so the cursor ends
    // at 12 and the rest of the text is left unread.
    size_t cursor = 2;
    gmVariable v = parseJsonString(&machine, text, cursor);
    EXPECT_EQ(valueText(v), R"("k\xC3\xA9y")");
    EXPECT_EQ(cursor, 12u);
}

// With the option on, whole numbers from -2147483648 to 4294967295 stay numbers and those beyond
// become text. 4294967295 therefore still wraps to -1, while 4294967296 keeps its digits instead
// of turning into 0. Numbers with an exponent stay floats either way.
TEST_F(JsonReaderTest, LargeIntegersReadAsTextOnlyInTheReadThatAsksForIt) {
    struct Case {
        const char* text;
        const char* off;
        const char* on;
    };
    const Case cases[] = {
        {"9999999999", "1410065407", R"("9999999999")"},
        {"4294967295", "-1", "-1"},
        {"4294967296", "0", R"("4294967296")"},
        {"-2147483648", "-2147483648", "-2147483648"},
        {"-2147483649", "2147483647", R"("-2147483649")"},
        {"[12345678901,1]", "{0: -539222987, 1: 1}", R"({0: "12345678901", 1: 1})"},
        {"1e20", "1.00000002e+20f", "1.00000002e+20f"},
    };
    const JsonReadOptions asText{true};
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.text), c.off) << c.text;
        EXPECT_EQ(read(c.text, nullptr, asText), c.on) << c.text;
        // The read after it is a plain one again.
        EXPECT_EQ(read(c.text), c.off) << c.text;
    }
}

TEST_F(JsonReaderTest, DeepNestingStopsAtTheBoundWithWhatWasRead) {
    for (char open : {'[', '{'}) {
        std::string text;
        // None of the 100000 containers is closed, so the reader's depth bound, not the end of the
        // text, has to end the descent.
        for (int i = 0; i < 100000; ++i) text += open == '[' ? "[" : "{\"a\":";
        size_t cursor = 0;
        gmVariable v = parseJsonToTable(&machine, text, cursor);
        int depth = 0;
        // Follows the single child from table to table and counts them. The innermost table is
        // empty, which is why the count may be 0 as well as 1.
        for (gmTableObject* t = v.getTableObject(); t; ++depth) {
            gmVariable inner = open == '[' ? t->get(0) : t->getByString(&machine, "a");
            EXPECT_LE(t->count(), 1);
            t = inner.getTableObject();
        }
        EXPECT_EQ(depth, kJsonMaxDepth) << open;
        // Reading stopped at the first container too deep to open.
        size_t perLevel = open == '[' ? 1 : 5;
        // A level takes one character for "[" and five for {"a": so the cursor stands on the
        // opening bracket of the first container beyond the bound.
        EXPECT_EQ(cursor, perLevel * kJsonMaxDepth) << open;
    }
}

// The bound is inclusive: kJsonMaxDepth arrays around a 7 are read to the last bracket, and
// unwrapping that many tables gives the 7.
TEST_F(JsonReaderTest, NestingUpToTheBoundReadsWhole) {
    std::string text(kJsonMaxDepth, '[');
    text += "7";
    text += std::string(kJsonMaxDepth, ']');
    size_t cursor = 0;
    gmVariable v = parseJsonToTable(&machine, text, cursor);
    EXPECT_EQ(cursor, text.size());
    for (int i = 0; i < kJsonMaxDepth; ++i) {
        ASSERT_TRUE(v.isTable()) << i;
        v = v.getTableObject()->get(0);
    }
    EXPECT_EQ(valueText(v), "7");
}

TEST_F(JsonReaderTest, ReadingHoldsCollectionOffAndRestoresTheFlag) {
    size_t cursor = 0;
    parseJsonToTable(&machine, "[1]", cursor);
    EXPECT_TRUE(machine.isCollectionAllowed());
    // The flag has to return to the value it had before the read. Simply switching collection back
    // on would pass the first check and break a caller that had turned it off.
    machine.setCollectionAllowed(false);
    cursor = 0;
    parseJsonToTable(&machine, "[1]", cursor);
    EXPECT_FALSE(machine.isCollectionAllowed());
}

// A key is split at its first underscore: "3_a_b" gives table 3 the field "a_b", and "3_" an empty
// field name. The part before it must be a whole number that fits an int, so 2147483647 is
// accepted and 2147483648 dropped. Text that does not begin directly with an object, even by one
// space, adds nothing.
TEST_F(JsonReaderTest, IndexedJsonRegroupsIndexUnderscoreFieldKeys) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"0_title":"A","0_id":7,"1_title":"B"})", R"({0: {"id": 7, "title": "A"}, 1: {"title": "B"}})"},
        {R"({"title":"t","x_y":1,"_y":2,"1x_y":3,"99999999999_z":4,"2147483648_z":5})", "{}"},
        {R"({"-1_y":4,"2147483647_z":5,"-2147483648_w":6})",
         R"({-2147483648: {"w": 6}, -1: {"y": 4}, 2147483647: {"z": 5}})"},
        {R"({"3_":1,"3_a_b":2})", R"({3: {"": 1, "a_b": 2}})"},
        {R"([{"0_a":1}])", "{}"},
        {R"( {"0_a":1})", "{}"},
        {"", "{}"},
    };
    for (const Case& c : cases) {
        gmTableObject* result = machine.allocTableObject();
        indexedJsonToTables(&machine, result, c.text);
        EXPECT_EQ(valueText(gmVariable(result)), c.expected) << c.text;
    }
}

TEST_F(JsonReaderTest, IndexedJsonAddsToExistingTablesAndReplacesOtherValues) {
    gmTableObject* result = machine.allocTableObject();
    gmTableObject* existing = machine.allocTableObject();
    existing->setByString(&machine, "keep", gmVariable::makeInt(1));
    result->set(&machine, 0, gmVariable(existing));
    result->set(&machine, 1, gmVariable::makeInt(5));
    indexedJsonToTables(&machine, result, R"({"0_a":"x","1_b":"y"})");
    EXPECT_EQ(valueText(gmVariable(result)), R"({0: {"a": "x", "keep": 1}, 1: {"b": "y"}})");
    // It must be the same table, not a merged copy, so that whoever already holds it sees the new
    // field. The int at index 1 could not take fields and was replaced by a new table.
    EXPECT_EQ(result->get(0).getTableObject(), existing);
}

// This is a search in the text, not a parse: it finds "w" inside nested objects, takes the first
// of two, and misses it when a space precedes the colon. The fallback of -1 is for a name that was
// not found; a name followed by something that is no number gives 0.
TEST(JsonNumberField, FindsTheFirstQuotedNameFollowedByAColon) {
    struct Case {
        const char* text;
        const char* name;
        float expected;
    };
    const Case cases[] = {
        {R"({"w": 3})", "w", 3.0f},
        {R"({"w" : 3})", "w", -1.0f},
        {R"({"w":2.5e1,"w":9})", "w", 25.0f},
        {R"({"h":1,"nested":{"w":-7}})", "w", -7.0f},
        {R"({"w":"x"})", "w", 0.0f},
        {R"({"ww":4})", "w", -1.0f},
        {R"({"w":)", "w", 0.0f},
        {"", "w", -1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonNumberField(c.text, c.name, -1.0f), c.expected) << c.text;
}

}  // namespace
