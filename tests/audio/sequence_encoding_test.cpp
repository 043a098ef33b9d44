// The SEQUENCE_* conversions between step tables, sequence strings and packed tables, both ways,
// with their limits and the values they skip.
#include <gtest/gtest.h>

#include <string>

#include "sequencer_host.h"

namespace {

// Drives the SEQUENCE_ conversions through small scripts and compares their answers as text. A
// script builds its step table with seq, converts it, and leaves the result in the global out,
// usually after show or packed has turned it into text. The answer method runs the script and
// reads out back, so kHelpers must have run on the same machine first. The round-trip test then
// feeds one conversion's result into its opposite.
class SequenceEncodingTest : public audiotest::SequencerHost {
protected:
    // Runs `script`, which leaves its answer as text in the global `out`; "fail" on a script error.
    std::string answer(const std::string& script) {
        // Clearing out first keeps one script's answer from being read as the next one's, since
        // the cases share a machine.
        machine.getGlobals()->setByString(&machine, "out", gmVariable());
        if (!run(script)) return "fail";
        const gmVariable out = global("out");
        // A number left in out reads as other, which is why the scripts join counts such as
        // tableCount to a string.
        return out.isString() ? out.getCString() : out.isNull() ? "null" : "other";
    }
};

// A sequence table's values 0..size-1 and its size, as text.
constexpr const char* kHelpers =
    "global show = function(t) { if (t == null) { return \"null\"; } s = \"\";"
    " for (i = 0; i < t.size; i = i + 1) { s = s + t[i]; } return s + \"/\" + t.size; };"
    "global seq = function(text) { t = table(size = 0); for (i = 0; i < text.Length(); i = i + 1) {"
    " t[i] = text.GetAt(i) - 48; } t.size = text.Length(); return t; };"
    "global packed = function(t) { if (t == null) { return \"null\"; } s = \"\";"
    " for (i = 0; i < 40; i = i + 1) { if (t[i] != null) { s = s + i + \":\" + t[i] + \" \"; } } return s; "
    "};";

TEST_F(SequenceEncodingTest, ConversionsBothWays) {
    ASSERT_TRUE(run(kHelpers));
    struct Case {
        const char* script;
        const char* expected;
    };
    // A packed table holds sixteen steps to an integer, two bits each, lowest bits first: the
    // first sixteen digits of 1201... give 1227133513 (hex 49249249), and the four left over are
    // dropped. A 3 ends a string but fits in a packed integer; a 7 becomes 0 in both. The 2.5
    // takes up no place when packed, so the sixteen ones after it fill the integer as 1431655765.
    // The 600 values stop at 32 integers, or 512 steps.
    const Case cases[] = {
        {"global out = SEQUENCE_ToString(seq(\"120\"));", "z120"},
        {"global out = SEQUENCE_ToString(seq(\"132\"));", "z1"},
        {"global out = SEQUENCE_ToString(seq(\"1720\"));", "z1020"},
        {"t = seq(\"12\"); t[1] = 1.5; global out = SEQUENCE_ToString(t);", "z1"},
        {"t = seq(\"12\"); t.size = 2.0; global out = SEQUENCE_ToString(t);", "z"},
        {"t = seq(\"12\"); t.size = -3; global out = SEQUENCE_ToString(t);", "z"},
        {"t = table(size = 2000); for (i = 0; i < 2000; i = i + 1) { t[i] = 1; }"
         " global out = \"\" + SEQUENCE_ToString(t).Length();",
         "1025"},
        {"global out = SEQUENCE_ToString();", "fail"},
        {"global out = SEQUENCE_ToString(3);", "fail"},
        {"global out = show(SEQUENCE_FromString(\"z0120\", table()));", "0120/4"},
        {"global out = show(SEQUENCE_FromString(\"z\", table()));", "/0"},
        {"global out = show(SEQUENCE_FromString(\"z1!\", table()));", "1-15/2"},
        {"global out = show(SEQUENCE_FromString(\"0120\", table()));", "null"},
        {"global out = show(SEQUENCE_FromString(\"z12\"));", "null"},
        {"global out = packed(SEQUENCE_ToTable(seq(\"12012012012012012012\")));", "0:1227133513 "},
        {"global out = packed(SEQUENCE_ToTable(seq(\"3000000000000000\")));", "0:3 "},
        {"global out = packed(SEQUENCE_ToTable(seq(\"7000000000000001\")));", "0:1073741824 "},
        {"t = seq(\"11111111111111111\"); t[0] = 2.5; global out = packed(SEQUENCE_ToTable(t));",
         "0:1431655765 "},
        {"o = table(x = 1); SEQUENCE_ToTable(seq(\"1000000000000000\"), o); global out = packed(o) + o.x;",
         "0:1 1"},
        {"global out = packed(SEQUENCE_ToTable(3));", "null"},
        {"t = table(size = -1); for (i = 0; i < 600; i = i + 1) { t[i] = 2; }"
         " global out = \"\" + tableCount(SEQUENCE_ToTable(t));",
         "32"},
        {"global out = show(SEQUENCE_FromTable(table(1), table()));", "1000000000000000/16"},
        {"global out = show(SEQUENCE_FromTable(table(-1, \"x\", 0), table()));",
         "33333333333333330000000000000000/32"},
        {"global out = show(SEQUENCE_FromTable(table(), table()));", "null"},
        {"global out = show(SEQUENCE_FromTable(table(1)));", "fail"},
        {"global out = show(SEQUENCE_FromTable(3, table()));", "fail"},
        {"o = table(); o[20] = 9; SEQUENCE_FromTable(table(0), o); global out = \"\" + o.size + \" \" + "
         "o[20];",
         "16 9"},
    };
    for (const Case& c : cases) EXPECT_EQ(answer(c.script), c.expected) << c.script;
}

TEST_F(SequenceEncodingTest, ALongPatternSurvivesTheRoundTrip) {
    ASSERT_TRUE(run(kHelpers));
    std::string digits;
    // The digits repeat 01201, and sixteen steps are one more than three repeats, so neighbouring
    // packed integers differ and a swapped one would show. No 3 appears, because it would end the
    // string form.
    for (int i = 0; i < 512; ++i) digits += static_cast<char>('0' + (i * 7 + i / 5) % 3);
    const std::string expected = digits + "/512";
    EXPECT_EQ(
        answer("global out = show(SEQUENCE_FromTable(SEQUENCE_ToTable(seq(\"" + digits + "\")), table()));"),
        expected);
    // Packed lengths are kept to multiples of sixteen, since a remainder would be lost; the string
    // form below carries 40.
    EXPECT_EQ(answer("global out = show(SEQUENCE_FromTable(SEQUENCE_ToTable(seq(\"" + digits.substr(0, 32) +
                     "\")), table()));"),
              digits.substr(0, 32) + "/32");
    EXPECT_EQ(answer("global out = show(SEQUENCE_FromString(SEQUENCE_ToString(seq(\"" + digits.substr(0, 40) +
                     "\")), table()));"),
              digits.substr(0, 40) + "/40");
}

}  // namespace
