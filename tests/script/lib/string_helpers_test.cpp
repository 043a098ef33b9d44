/*
 * Checks the STRINGHELPER_ and STRINGSTREAM_ script functions by running small script snippets and
 * comparing a text form of each result. Every test builds its own StringProbe; tables of
 * expression and expected text go through expectAll, while snippets of several statements go
 * through run and hand their result over with record. In the expected text, strings stand in
 * single quotes, floats end in f, and a refused call reads as fail, with a message in some cases.
 * Those messages are compared word for word, so rewording a parameter error breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/string_probe.h"

namespace {

TEST(StringHelpers, TimeStrings) {
    StringProbe probe;
    // 61234 ms is 1 minute, 1 second and 234 ms, and the hundredths are cut rather than rounded,
    // giving 01:01.23. The sign is dropped and a float loses its fraction first. 7200000 ms is 120
    // minutes: the minutes stop at 99, while seconds and hundredths still come from the remainder,
    // here 0. A float must fit an int, so 2147483648.0, one past the largest int, fails.
    expectAll(probe, {
                         {"STRINGHELPER_MakeTimeString(61234)", "'01:01.23'"},
                         {"STRINGHELPER_MakeTimeString(500)", "'00:00.50'"},
                         {"STRINGHELPER_MakeTimeString(59999)", "'00:59.99'"},
                         {"STRINGHELPER_MakeTimeString(-61234)", "'01:01.23'"},
                         {"STRINGHELPER_MakeTimeString(61234.9)", "'01:01.23'"},
                         {"STRINGHELPER_MakeTimeString(7200000)", "'99:00.00'"},
                         {"STRINGHELPER_MakeTimeString(0)", "'00:00.00'"},
                         {"STRINGHELPER_MakeTimeString()", "fail"},
                         {"STRINGHELPER_MakeTimeString(1, 2)", "fail"},
                         {"STRINGHELPER_MakeTimeString(\"1\")", "fail"},
                         {"STRINGHELPER_MakeTimeString(3e9)", "fail"},
                         {"STRINGHELPER_MakeTimeString(2147483648.0)", "fail"},
                     });
    // The most negative int has no int magnitude; it is shown as the magnitude of 2^31 ms.
    std::string text = probe.eval("STRINGHELPER_MakeTimeString(-2147483647 - 1)");
    // The four characters are the opening quote, the capped minutes and the colon; the rest is
    // left to the comparison below.
    EXPECT_EQ(text.substr(0, 4), "'99:") << text;
    // The float -2147483648.0 still fits an int, so it must take the same path as the int and give
    // the same text.
    EXPECT_EQ(text, probe.eval("STRINGHELPER_MakeTimeString(-2147483648.0)"));
}

// The table form splits the time into a pattern at index 0 and three parts at 1 to 3, each a table
// whose untranslated member holds the digits as text. Over the limit it differs from the string
// form: 120 minutes becomes 99, 59 and 99, so all three parts are capped, not just the minutes.
TEST(StringHelpers, TimeTables) {
    StringProbe probe;
    const char* time = "t = STRINGHELPER_MakeTimeTable(7200000);";
    EXPECT_EQ(probe.run(std::string(time) + "record(t[0]);"), "'%1:%2.%3'");
    EXPECT_EQ(probe.run(std::string(time) + "record(t[1].untranslated);"), "'99'");
    EXPECT_EQ(probe.run(std::string(time) + "record(t[2].untranslated);"), "'59'");
    EXPECT_EQ(probe.run(std::string(time) + "record(t[3].untranslated);"), "'99'");
    // The plus signs join text, so 010123 proves that the parts are zero-padded strings; numbers
    // would have been added up to 25.
    EXPECT_EQ(probe.run("t = STRINGHELPER_MakeTimeTable(61234); record(t[1].untranslated + t[2].untranslated"
                        " + t[3].untranslated);"),
              "'010123'");
    // Index 4 is null, so nothing follows the third part.
    EXPECT_EQ(probe.eval("STRINGHELPER_MakeTimeTable(5)[4]"), "null");
    EXPECT_EQ(probe.eval("STRINGHELPER_MakeTimeTable(\"x\")"), "fail");
    // Held by the host only while it is being filled.
    EXPECT_EQ(probe.run("global kept = STRINGHELPER_MakeTimeTable(1); record(kept);"), "table");
    // The script declares kept as global so that the host can look it up here after the run has
    // ended.
    gmMachine& machine = probe.machine();
    gmVariable kept = machine.getGlobals()->getByString(&machine, "kept");
    // This has to stop the test on failure, because getObject below is meaningful only if the
    // variable holds an object.
    ASSERT_TRUE(kept.isTable());
    EXPECT_FALSE(machine.isHostOwnedObject(kept.getObject()));
}

TEST(StringHelpers, NumberConversions) {
    StringProbe probe;
    // Hex parsing saturates: FFFFFFFF is 4294967295, beyond an int, so it becomes 2147483647, and
    // the negative form stops at -2147483648. It also answers 0 for missing or wrongly typed
    // arguments, where the other functions here fail. MakeHexString shows the 32-bit pattern,
    // hence ffffffff for -1. Milliseconds are divided by 1000 towards zero, so -1500 gives -1.
    // ConvertToInt skips leading space and ignores trailing text, but returns null when no digit
    // is found, as with a lone plus sign.
    expectAll(probe, {
                         {"STRINGHELPER_ConvertHexStringToInt(\"ff\")", "255"},
                         {"STRINGHELPER_ConvertHexStringToInt(\"0x1A\")", "26"},
                         {"STRINGHELPER_ConvertHexStringToInt(\"FFFFFFFF\")", "2147483647"},
                         {"STRINGHELPER_ConvertHexStringToInt(\"-FFFFFFFF\")", "-2147483648"},
                         {"STRINGHELPER_ConvertHexStringToInt(\"zz\")", "0"},
                         {"STRINGHELPER_ConvertHexStringToInt()", "0"},
                         {"STRINGHELPER_ConvertHexStringToInt(12)", "0"},
                         {"STRINGHELPER_MakeHexString(255)", "'ff'"},
                         {"STRINGHELPER_MakeHexString(-1)", "'ffffffff'"},
                         {"STRINGHELPER_MakeHexString(0)", "'0'"},
                         {"STRINGHELPER_MakeHexString()", "fail: expecting 1 param(s)"},
                         {"STRINGHELPER_MakeHexString(\"1\")", "fail: expecting param 0 as int"},
                         {"STRINGHELPER_ConvertMSStringToSecondInt(\"123456\")", "123"},
                         {"STRINGHELPER_ConvertMSStringToSecondInt(\"-1500\")", "-1"},
                         {"STRINGHELPER_ConvertMSStringToSecondInt(\"abc\")", "null"},
                         {"STRINGHELPER_ConvertToInt(\" 42abc\")", "42"},
                         {"STRINGHELPER_ConvertToInt(\"-3\")", "-3"},
                         {"STRINGHELPER_ConvertToInt(\"abc\")", "null"},
                         {"STRINGHELPER_ConvertToInt(\"+\")", "null"},
                         {"STRINGHELPER_ConvertToInt()", "fail: expecting 1 param(s)"},
                         {"STRINGHELPER_ConvertToInt(4)", "fail: expecting param 0 as string"},
                         {"STRINGHELPER_ConvertToReal(\"2.5\")", "2.5f"},
                         {"STRINGHELPER_ConvertToReal(\"x\")", "null"},
                         {"STRINGHELPER_ConvertToReal(2.5)", "fail: expecting param 0 as string"},
                         {"STRINGHELPER_StringCompare(\"a\", \"b\")", "-1"},
                         {"STRINGHELPER_StringCompare(\"b\", \"a\")", "1"},
                         {"STRINGHELPER_StringCompare(\"a\", \"a\")", "0"},
                         {"STRINGHELPER_StringCompare(\"a\")", "fail: expecting 2 param(s)"},
                         {"STRINGHELPER_StringCompare(\"a\", 1)", "fail"},
                     });
}

TEST(StringHelpers, PiecesOfText) {
    StringProbe probe;
    // Positions come before the text in these calls. GetSubString takes the first and last index,
    // both inclusive: 1 and 3 pick bcd, and a last index of 6 in a text of six characters is
    // already out of range and gives an empty string, not a shortened one. Char keeps the low
    // byte, so 321 - 256 = 65 is A, and 256 leaves 0, which ends the text at once. CopyAndSetChar
    // uses the first character of its second argument and reports a bad index or empty replacement
    // as null. FormatLevelName must trim after replacing, or the closing brace would leave a
    // trailing space; a leading carriage return is kept.
    expectAll(probe, {
                         {"STRINGHELPER_GetLength(\"abc\")", "3"},
                         {"STRINGHELPER_GetLength(3)", "fail"},
                         {"STRINGHELPER_GetLength()", "fail: expecting 1 param(s)"},
                         {"STRINGHELPER_GetChar(1, \"abc\")", "'b'"},
                         {"STRINGHELPER_GetChar(5, \"abc\")", "''"},
                         {"STRINGHELPER_GetChar(-1, \"abc\")", "''"},
                         {"STRINGHELPER_GetChar(1)", "fail: expecting 2 param(s)"},
                         {"STRINGHELPER_GetChar(\"1\", \"abc\")", "fail: expecting param 0 as int"},
                         {"STRINGHELPER_GetChar(1, 2)", "fail: expecting param 1 as string"},
                         {"STRINGHELPER_Backspace(\"ab\")", "'a'"},
                         {"STRINGHELPER_Backspace(\"\")", "''"},
                         {"STRINGHELPER_GetSubString(1, 3, \"abcdef\")", "'bcd'"},
                         {"STRINGHELPER_GetSubString(3, 1, \"abcdef\")", "''"},
                         {"STRINGHELPER_GetSubString(0, 6, \"abcdef\")", "''"},
                         {"STRINGHELPER_GetSubString(-1, 2, \"abcdef\")", "''"},
                         {"STRINGHELPER_GetSubString(0, 5, \"abcdef\")", "'abcdef'"},
                         {"STRINGHELPER_GetSubString(0, 1)", "fail: expecting 3 param(s)"},
                         {"STRINGHELPER_GetSubString(0, \"1\", \"ab\")", "fail: expecting param 1 as int"},
                         {"STRINGHELPER_Char(65)", "'A'"},
                         {"STRINGHELPER_Char(321)", "'A'"},
                         {"STRINGHELPER_Char(256)", "''"},
                         {"STRINGHELPER_Char(\"A\")", "fail: expecting param 0 as int"},
                         {"STRINGHELPER_CopyAndSetChar(0, \"X\", \"abc\")", "'Xbc'"},
                         {"STRINGHELPER_CopyAndSetChar(2, \"XY\", \"abc\")", "'abX'"},
                         {"STRINGHELPER_CopyAndSetChar(0, \"\", \"abc\")", "null"},
                         {"STRINGHELPER_CopyAndSetChar(3, \"X\", \"abc\")", "null"},
                         {"STRINGHELPER_CopyAndSetChar(0, \"X\", 1)", "fail: expecting param 2 as string"},
                         {"STRINGHELPER_FormatLevelName(\" a/b{c} \")", "'a b c'"},
                         {"STRINGHELPER_FormatLevelName(\"\\t x^y\\\\z\\n\")", "'x y z'"},
                         {"STRINGHELPER_FormatLevelName(\" \\t \")", "''"},
                         {"STRINGHELPER_FormatLevelName(\"\\r x\")", "'\r x'"},
                     });
}

TEST(StringHelpers, CharacterTests) {
    StringProbe probe;
    // Strings and ints are separate cases. IsWhitespace and IsAlpha want exactly one character, so
    // two spaces or ab give 0, whereas IsNumeric and IsEntireStringWhitespace look at the whole
    // text and disagree on an empty one: 0 for the first, 1 for the second. Character codes are
    // reduced to their low byte, so 353 - 256 = 97 counts as lowercase. MakeUppercase and
    // MakeLowercase convert a string, but answer an int with 1 or 0 for whether that code already
    // has the case.
    expectAll(probe, {
                         {"STRINGHELPER_IsWhitespace(9)", "0"},
                         {"STRINGHELPER_IsWhitespace(\" \")", "1"},
                         {"STRINGHELPER_IsWhitespace(\"  \")", "0"},
                         {"STRINGHELPER_IsWhitespace(13)", "1"},
                         {"STRINGHELPER_IsWhitespace(\"\\n\")", "1"},
                         {"STRINGHELPER_IsWhitespace(1.0)", "fail"},
                         {"STRINGHELPER_IsAlpha(\"ab\")", "0"},
                         {"STRINGHELPER_IsAlpha(\"Q\")", "1"},
                         {"STRINGHELPER_IsAlpha(\"1\")", "0"},
                         {"STRINGHELPER_IsNumeric(\"\")", "0"},
                         {"STRINGHELPER_IsNumeric(\"0123\")", "1"},
                         {"STRINGHELPER_IsNumeric(\"-1\")", "0"},
                         {"STRINGHELPER_IsEntireStringWhitespace(\"\")", "1"},
                         {"STRINGHELPER_IsEntireStringWhitespace(\" \\t\\r\\n\")", "1"},
                         {"STRINGHELPER_IsEntireStringWhitespace(\" x \")", "0"},
                         {"STRINGHELPER_IsLowercase(97)", "1"},
                         {"STRINGHELPER_IsLowercase(65)", "0"},
                         {"STRINGHELPER_IsLowercase(353)", "1"},
                         {"STRINGHELPER_IsUppercase(65)", "1"},
                         {"STRINGHELPER_IsUppercase(\"A\")", "fail: expecting param 0 as int"},
                         {"STRINGHELPER_IsAlphanumeric(48)", "1"},
                         {"STRINGHELPER_IsAlphanumeric(95)", "0"},
                         {"STRINGHELPER_IsBackspace(8)", "1"},
                         {"STRINGHELPER_IsBackspace(127)", "1"},
                         {"STRINGHELPER_IsBackspace(9)", "0"},
                         {"STRINGHELPER_IsBackspace()", "fail: expecting 1 param(s)"},
                         {"STRINGHELPER_MakeUppercase(\"abc1\")", "'ABC1'"},
                         {"STRINGHELPER_MakeUppercase(65)", "1"},
                         {"STRINGHELPER_MakeUppercase(97)", "0"},
                         {"STRINGHELPER_MakeLowercase(\"ABc1\")", "'abc1'"},
                         {"STRINGHELPER_MakeLowercase(97)", "1"},
                         {"STRINGHELPER_MakeLowercase(1.5)", "fail: expecting param 0 as string"},
                     });
}

TEST(StringHelpers, SearchingAndPrefixes) {
    StringProbe probe;
    // Argument order differs: GetFirstOccurrence takes the sought text first, the prefix tests
    // take it second. An empty sought text matches at once, giving index 0 or 1 for true. The
    // space-skipping variant drops leading whitespace of the first argument and ignores case; a
    // text that runs out before the prefix does, such as He against hello, does not match.
    expectAll(probe, {
                         {"STRINGHELPER_GetFirstOccurrence(\"cd\", \"abcdcd\")", "2"},
                         {"STRINGHELPER_GetFirstOccurrence(\"x\", \"abc\")", "-1"},
                         {"STRINGHELPER_GetFirstOccurrence(\"\", \"abc\")", "0"},
                         {"STRINGHELPER_GetFirstOccurrence(\"a\", 1)", "fail: expecting param 1 as string"},
                         {"STRINGHELPER_BeginsWith(\"abc\", \"ab\")", "1"},
                         {"STRINGHELPER_BeginsWith(\"abc\", \"\")", "1"},
                         {"STRINGHELPER_BeginsWith(\"ab\", \"abc\")", "0"},
                         {"STRINGHELPER_BeginsWith(\"abc\", \"AB\")", "0"},
                         {"STRINGHELPER_BeginsWithSkipSpaceNoCase(\"  Hello world\", \"hello\")", "1"},
                         {"STRINGHELPER_BeginsWithSkipSpaceNoCase(\"He\", \"hello\")", "0"},
                         {"STRINGHELPER_BeginsWithSkipSpaceNoCase(\"\\t\\nHELLO\", \"hElLo\")", "1"},
                         {"STRINGHELPER_BeginsWithSkipSpaceNoCase(\"   \", \"\")", "1"},
                         {"STRINGHELPER_BeginsWithSkipSpaceNoCase(\"help\", \"helo\")", "0"},
                         {"STRINGHELPER_BeginsWithSkipSpaceNoCase(\"a\")", "fail: expecting 2 param(s)"},
                     });
}

TEST(StringHelpers, SortAscending) {
    StringProbe probe;
    // The int 3 is no string and is left out of the result, so four entries in give three out.
    const char* values = "t = table(\"b\", \"a\", 3, \"B\"); s = STRINGHELPER_SortAscending(t);";
    // The order follows character codes, B (66) before a (97) before b (98), so uppercase sorts
    // ahead of lowercase. The result is indexed from 0.
    EXPECT_EQ(probe.run(std::string(values) + "record(s[0] + s[1] + s[2]);"), "'Bab'");
    EXPECT_EQ(probe.run(std::string(values) + "record(s[3]);"), "null");
    // With the int 0 as second argument the keys are sorted instead. The int key 7 is dropped, and
    // its string value q must not appear in its place.
    const char* keys =
        "t = table(); t[\"y\"] = 1; t[\"x\"] = 2; t[7] = \"q\"; s = STRINGHELPER_SortAscending(t, 0);";
    EXPECT_EQ(probe.run(std::string(keys) + "record(s[0] + s[1]);"), "'xy'");
    EXPECT_EQ(probe.run(std::string(keys) + "record(s[2]);"), "null");
    // Any mode but the int 0 sorts the values; equal texts stay as often as they came.
    EXPECT_EQ(
        probe.run(
            "s = STRINGHELPER_SortAscending(table(\"b\", \"a\", \"b\"), 0.0); record(s[0] + s[1] + s[2]);"),
        "'abb'");
    // The message asks for one parameter because the mode is optional.
    EXPECT_EQ(probe.eval("STRINGHELPER_SortAscending()"), "fail: expecting 1 param(s)");
    EXPECT_EQ(probe.eval("STRINGHELPER_SortAscending(\"x\")"), "fail: expecting param 0 as table");
}

// Covers the life of a stream: create, append, read, delete. The handle is a table that carries
// the host stream in _hostStringStream, and the functions must refuse a table without one.
TEST(StringHelpers, StringStreams) {
    StringProbe probe;
    EXPECT_EQ(probe.eval("STRINGSTREAM_GetString(STRINGSTREAM_Create())"), "''");
    // This prefix is put before each snippet below, so every run works on a newly created stream,
    // even after an earlier one was deleted.
    const char* stream =
        "s = STRINGSTREAM_Create(); STRINGSTREAM_Append(s, \"a\"); STRINGSTREAM_Append(s, 1);"
        "STRINGSTREAM_Append(s, 0.5); STRINGSTREAM_Append(s, 1234567.0);";
    // The pieces are a, 1, 0.5 and 1.23457e+06, joined without separators. Floats are written with
    // six significant digits, so 1234567.0 loses its last digit and switches to exponent form.
    EXPECT_EQ(probe.run(std::string(stream) + "record(STRINGSTREAM_GetString(s));"), "'a10.51.23457e+06'");
    EXPECT_EQ(probe.run(std::string(stream) + "STRINGSTREAM_Append(s, table());"), "fail");
    EXPECT_EQ(probe.run(std::string(stream) + "STRINGSTREAM_Delete(s); record(STRINGSTREAM_GetString(s));"),
              "fail");
    // Delete clears the member, which is how a later call on the same table can tell that the
    // stream is gone.
    EXPECT_EQ(probe.run(std::string(stream) + "STRINGSTREAM_Delete(s); record(s._hostStringStream);"),
              "null");
    expectAll(probe, {
                         {"STRINGSTREAM_Append(table(), \"a\")", "fail"},
                         {"STRINGSTREAM_Append(STRINGSTREAM_Create())", "fail: expecting 2 param(s)"},
                         {"STRINGSTREAM_GetString()", "fail: expecting 1 param(s)"},
                         {"STRINGSTREAM_GetString(\"x\")", "fail"},
                         {"STRINGSTREAM_Delete(table())", "fail"},
                         {"STRINGSTREAM_Delete()", "fail: expecting 1 param(s)"},
                     });
}

}  // namespace
