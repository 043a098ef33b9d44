/*
 * Exercises the helpers that take options out of an argument list, refuse the ones left over,
 * print errors, convert hex, compare text and append integers. The option helpers edit the list
 * they are given, so their tests check both the returned value and the arguments that remain.
 * Table-driven cases carry their expected result with them, and the helpers that print are checked
 * through captured standard error.
 */
#include "tools/assets/tool_args.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct OptionCase {
    const char* name;
    ToolArgs args;
    std::optional<std::string> value;
    ToolArgs left;
};

TEST(TakeOption, ReturnsLastValueAndRemovesEveryOccurrence) {
    const OptionCase cases[] = {
        {"two occurrences", {"a", "--prefix", "x", "--prefix", "y", "b"}, "y", {"a", "b"}},
        {"joined form", {"--prefix=abc", "b"}, "abc", {"b"}},
        {"joined empty value", {"--prefix="}, "", {}},
        {"value that looks like an option", {"--prefix", "--long"}, "--long", {}},
        {"mixed forms, last wins", {"--prefix=one", "--prefix", "two"}, "two", {}},
        {"last argument without value stays", {"a", "--prefix"}, std::nullopt, {"a", "--prefix"}},
        {"similar name is not the option", {"--prefixes", "v"}, std::nullopt, {"--prefixes", "v"}},
        {"absent", {"a", "b"}, std::nullopt, {"a", "b"}},
    };
    for (const OptionCase& c : cases) {
        // takeOption edits its argument, so it works on a copy and the case table stays const.
        ToolArgs args = c.args;
        EXPECT_EQ(takeOption(args, "--prefix"), c.value) << c.name;
        EXPECT_EQ(args, c.left) << c.name;
    }
}

TEST(TakeOption, ValuesOfRepeatableOptionComeInCommandLineOrder) {
    // The last "--assets" has no value after it, so it is neither returned nor removed.
    ToolArgs args = {"--assets", "first", "x", "--assets=second", "--assets"};
    EXPECT_EQ(takeOptionValues(args, "--assets"), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(args, (ToolArgs{"x", "--assets"}));
}

TEST(TakeFlag, RemovesOnlyTheFirstCopy) {
    // A second copy stays in the list, where a later check for unknown options can still report
    // it.
    ToolArgs args = {"--long", "a", "--long"};
    EXPECT_TRUE(takeFlag(args, "--long"));
    EXPECT_EQ(args, (ToolArgs{"a", "--long"}));
    ToolArgs none = {"--longer"};
    EXPECT_FALSE(takeFlag(none, "--long"));
    EXPECT_EQ(none.size(), 1u);
}

TEST(RejectUnknownOptions, ReportsTheFirstOptionLikeArgument) {
    struct Case {
        ToolArgs args;
        bool accepted;
        std::string report;
    };
    // A lone "-" passes as a plain argument, while "--" and "-1" count as options. Reporting stops
    // at the first one, so "--x" is not mentioned.
    const Case cases[] = {
        {{"a", "-"}, true, ""},
        {{"a", "-1", "--x"}, false, "qb_assets: unknown option -1\n"},
        {{"--"}, false, "qb_assets: unknown option --\n"},
        {{}, true, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        bool accepted = rejectUnknownOptions(c.args);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
    }
}

TEST(PrintToolError, PrefixesTheMessageAndReturnsOne) {
    testing::internal::CaptureStderr();
    // The message keeps its own newline and gets one more, hence the two at the end.
    EXPECT_EQ(printToolError("bad thing\nusage:\n"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qb_assets: bad thing\nusage:\n\n");
}

TEST(HexText, DecodesEvenTextsOfHexDigitsOnly) {
    struct Case {
        std::string text;
        bool ok;
        Bytes bytes;
    };
    // Both cases of hex digit are accepted. "abc" fails for its odd length; "0 " has an even
    // length but holds a character that is no digit.
    const Case cases[] = {
        {"", true, {}},    {"00fFaB", true, {0x00, 0xff, 0xab}}, {"abc", false, {}}, {"0g", false, {}},
        {"0 ", false, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(hexToBytes(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
    // 0x01 must keep its leading zero, and the digits come out in lower case.
    const Bytes bytes = {0x01, 0xab, 0xf0};
    EXPECT_EQ(bytesToHex(bytes), "01abf0");
}

TEST(TextHelpers, CompareBytesAndLowerOnlyAscii) {
    // The bytes c3 89 are a UTF-8 capital letter outside ASCII and must come through unchanged.
    EXPECT_EQ(toLowerAscii("AbZ\xc3\x89"), "abz\xc3\x89");
    EXPECT_TRUE(startsWith("abc", ""));
    EXPECT_TRUE(endsWith("abc", ""));
    EXPECT_TRUE(endsWith("a.json.z", ".z"));
    EXPECT_FALSE(startsWith("ab", "abc"));
    EXPECT_FALSE(endsWith("z", ".z"));
}

TEST(ByteAppenders, WriteBothByteOrders) {
    // The four calls share one buffer, so each must append after the earlier bytes: 0x1234 gives
    // 12 34 first and 34 12 later.
    Bytes out;
    appendU16BE(out, 0x1234);
    appendU32BE(out, 0x89abcdef);
    appendU16LE(out, 0x1234);
    appendU32LE(out, 0x89abcdef);
    EXPECT_EQ(out, (Bytes{0x12, 0x34, 0x89, 0xab, 0xcd, 0xef, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x89}));
}

}  // namespace
