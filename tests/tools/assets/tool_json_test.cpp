// The tool's JSON model: error texts with their byte positions, number texts and member order kept,
// and the writer's layout rules.
#include <gtest/gtest.h>

#include <string>

#include "tools/assets/tool_json.h"

namespace {

// Returns the parser's message, or "(parsed)" when the text is accepted, so a case that should
// fail but does not shows up as a readable mismatch.
std::string parseError(std::string_view text) {
    JsonValue value;
    std::string error;
    if (parseJson(text, value, error)) return "(parsed)";
    return error;
}

// A failed EXPECT does not end the test, so after a parse error the caller goes on with whatever
// the value then holds.
JsonValue parsed(std::string_view text) {
    JsonValue value;
    std::string error;
    EXPECT_TRUE(parseJson(text, value, error)) << text << ": " << error;
    return value;
}

// Wraps the inner text in the given number of arrays: nested(2, "1") is [[1]].
std::string nested(int arrays, std::string_view inner) {
    return std::string(static_cast<std::size_t>(arrays), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(arrays), ']');
}

TEST(ToolJsonParse, ErrorsNameTheirByte) {
    struct Case {
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {"", "unexpected end at byte 0"},
        {"   ", "unexpected end at byte 3"},
        {"\xEF\xBB\xBF", "unexpected end at byte 3"},
        {"\xEF\xBB\xBF{]", "expected string at byte 4"},
        {"truex", "trailing data at byte 4"},
        {std::string("1\0 ", 3), "trailing data at byte 2"},
        {"{", "expected key at byte 1"},
        {"{\"a\" 1}", "expected ':' at byte 5"},
        {"{\"a\":1 \"b\":2}", "expected ',' or '}' at byte 7"},
        {"{\"a\":1,}", "expected string at byte 7"},
        {"{\"a\":1", "expected ',' or '}' at byte 6"},
        {"[1 2]", "expected ',' or ']' at byte 3"},
        {"[1,]", "unexpected character at byte 3"},
        {"[1,", "unexpected end at byte 3"},
        {"\"abc", "unterminated string at byte 4"},
        {"\"abc\\", "unterminated string at byte 5"},
        {"\"\\u12\"", "bad \\u escape at byte 3"},
        {"\"\\u12g4\"", "bad \\u escape at byte 3"},
        {"\"\\uD83D\\u12\"", "bad \\u escape at byte 9"},
        {"1e", "bad number at byte 2"},
        {"-", "bad number at byte 1"},
        {"1.2.3", "bad number at byte 5"},
        {"[1e+]", "bad number at byte 4"},
        {"--1", "bad number at byte 3"},
        {"tru", "unexpected character at byte 0"},
        {"+1", "unexpected character at byte 0"},
        {"{\"k\": @}", "unexpected character at byte 6"},
        {nested(512, "1"), "nesting too deep at byte 512"},
        {nested(513, ""), "nesting too deep at byte 512"},
    };
    // The deep inputs run to over a thousand characters, so a failure shows just the first 40.
    for (const Case& c : cases) EXPECT_EQ(parseError(c.input), c.error) << c.input.substr(0, 40);
}

TEST(ToolJsonParse, AcceptsWhatTheRulesAllow) {
    // 512 empty arrays are the deepest input accepted; one value inside them is already too deep.
    // White space and then NUL bytes may follow the value. Numbers are looser than standard JSON
    // (01, -.5, 5.), and 1e999 parses although it exceeds a double.
    const std::string accepted[] = {
        "\xEF\xBB\xBF{}", std::string("[1] \n\r\t\0\0", 9),
        nested(512, ""),  "[01, -.5, 5., 1e+5, 1E-2, -0]",
        "1e999",          "null",
    };
    for (const std::string& text : accepted) parsed(text);
}

TEST(ToolJsonParse, StringEscapes) {
    struct Case {
        std::string input;
        std::string decoded;
    };
    const Case cases[] = {
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\q\/\"\\")", "q/\"\\"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\uD800x")", "\xED\xA0\x80x"},
        // A high half followed by any escape is combined with it, low half or not.
        {R"("\uD800\u0041")", "\xE2\x91\x81"},
        {std::string("\"\x01\x7F\xFF\""), "\x01\x7F\xFF"},
    };
    for (const Case& c : cases) {
        JsonValue value = parsed(c.input);
        EXPECT_EQ(value.kind, JsonKind::string) << c.input;
        EXPECT_EQ(value.text, c.decoded) << c.input;
    }
}

TEST(ToolJsonParse, NumbersKeepTheirTextAndDuplicatesStay) {
    JsonValue value = parsed(R"({"n": [01, -.5, 5., 1e+5, 0.10], "k": 1, "k": 2})");
    const JsonValue* numbers = jsonFind(value, "n");
    ASSERT_NE(numbers, nullptr);
    const char* texts[] = {"01", "-.5", "5.", "1e+5", "0.10"};
    // Stops the test here on a wrong count, because the loop below indexes five items.
    ASSERT_EQ(numbers->items.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(numbers->items[i].text, texts[i]);
    ASSERT_EQ(value.members.size(), 3u);
    // Lookup finds the first of two equal keys, while the writer below still puts out both.
    EXPECT_EQ(jsonFind(value, "k")->text, "1");
    EXPECT_EQ(jsonToText(value, 0), R"({"n":[01,-.5,5.,1e+5,0.10],"k":1,"k":2})");
    EXPECT_EQ(jsonFind(parsed("[1]"), "k"), nullptr);
}

TEST(ToolJsonWrite, LayoutRules) {
    // The closing bracket is left off until the longer list has been derived from the shorter one.
    std::string sixteen = "[1", seventeen;
    for (int i = 2; i <= 16; ++i) sixteen += "," + std::to_string(i);
    seventeen = sixteen + ",17]";
    sixteen += "]";
    std::string seventeenPretty = "[\n";
    for (int i = 1; i <= 17; ++i) seventeenPretty += "    " + std::to_string(i) + (i < 17 ? ",\n" : "\n");
    seventeenPretty += "]\n";
    struct Case {
        std::string input;
        int indent;
        std::string text;
    };
    const Case cases[] = {
        {sixteen, 4, "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]\n"},
        {sixteen, 0, sixteen},
        {seventeen, 4, seventeenPretty},
        {"[{}]", 4, "[\n    {}\n]\n"},
        {"[[]]", 2, "[\n  []\n]\n"},
        {"{}", 4, "{}\n"},
        {"[]", 0, "[]"},
        {R"({"a": {"b": [true, null, "x"]}, "c": false})", 4,
         "{\n    \"a\": {\n        \"b\": [true, null, \"x\"]\n    },\n    \"c\": false\n}\n"},
        {R"({"a": {"b": [true, null, "x"]}, "c": false})", 0, R"({"a":{"b":[true,null,"x"]},"c":false})"},
        {R"("\t\n\r\"\\\b\f\u0001\u007f/")", 0, "\"\\t\\n\\r\\\"\\\\\\u0008\\u000c\\u0001\x7F/\""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonToText(parsed(c.input), c.indent), c.text) << c.input;
}

TEST(ToolJsonValues, SetAndInteger) {
    JsonValue value = parsed(R"([1])");
    // Setting a member on an array turns it into an object and drops its items. The second "a"
    // replaces the value in place, so "a" still comes before "b".
    jsonSet(value, "a", jsonNumber(1));
    jsonSet(value, "b", jsonString("x"));
    jsonSet(value, "a", jsonNumber(3));
    EXPECT_EQ(value.kind, JsonKind::object);
    EXPECT_EQ(jsonToText(value, 0), R"({"a":3,"b":"x"})");

    struct Case {
        std::string input;
        std::int64_t expected;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the 64-bit
    // range are held at its ends. Anything that is not a number gives the fallback -1, even a
    // string that spells one.
    const Case cases[] = {
        {"2.4", 2},
        {"2.5", 3},
        {"-2.5", -3},
        {"-0.4", 0},
        {"1e999", INT64_MAX},
        {"-1e999", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"1e-999", 0},
        {"\"7\"", -1},
        {"null", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonToInteger(parsed(c.input), -1), c.expected) << c.input;
}

}  // namespace
