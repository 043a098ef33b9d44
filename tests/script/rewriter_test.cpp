/*
 * Checks a rewriter that turns two script notations, the "?" prefix and the "->" arrow, into plain
 * script text and reports whether it changed anything. A constant table of inputs and outputs goes
 * through one loop; separate tests cover a null input, keywords before an arrow, very deep nesting
 * and random text. The tests share nothing but that table, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "script/rewriter.h"

namespace {

struct RewriteCase {
    const char* input;
    const char* expected;
    bool changed;
};

// The wrap ends with the operand and takes the blanks and comments behind it along, so "?x + 1"
// becomes "__qb_exists(x)+ 1". An arrow gets the "__qbarrow_" prefix when a name or "]" stands
// before it and a name follows on the same line; after ")", a keyword or nothing, or before a
// digit or a newline, it becomes a plain dot. In rows marked false, expected repeats the input.
const RewriteCase kRewriteCases[] = {
    // The existence test.
    {"if (?x) {}", "if (__qb_exists(x)) {}", true},
    {"?a.b", "__qb_exists(a.b)", true},
    {"?-1", "__qb_exists(-1)", true},
    {"??x", "__qb_exists(__qb_exists(x))", true},
    {"? x", "__qb_exists(x)", true},
    {"?function(a) {return a;}", "__qb_exists(function(a){return a;})", true},
    {"?a.b[c]:f(d)", "__qb_exists(a.b[c]:f(d))", true},
    {"?x + 1", "__qb_exists(x)+ 1", true},
    {"?x // c\ny = 1;", "__qb_exists(x)y = 1;", true},
    {"?t[?k]", "__qb_exists(t[__qb_exists(k)])", true},
    {"?a->b", "__qb_exists(a.__qbarrow_b)", true},
    {"?0x1F", "__qb_exists(0x1F)", true},
    {"?1.5e3", "__qb_exists(1.5e3)", true},
    {"?1e", "__qb_exists(1)e", true},
    {"?\"s\"", "__qb_exists(\"s\")", true},
    {"?table(1)", "__qb_exists(table(1))", true},
    {"?table", "__qb_exists(table)", true},
    {"?a.", "__qb_exists(a).", true},
    {"?a : b", "__qb_exists(a): b", true},
    {"?~!x", "__qb_exists(~!x)", true},
    // A "?" without an operand stays for the scanner to reject.
    {"? ;", "? ;", false},
    {"x = ?;", "x = ?;", false},
    {"?-=", "?-=", false},
    // Comments and literals pass untouched.
    {"s = \"a?b\";", "s = \"a?b\";", false},
    {"c = '?';", "c = '?';", false},
    {"// ?x", "// ?x", false},
    {"/* a->b */", "/* a->b */", false},
    {"/* a->b", "/* a->b", false},
    {"s = \"\\\"?\";", "s = \"\\\"?\";", false},
    {"s = `a``?`;", "s = `a``?`;", false},
    // The arrow.
    {"a->b = 1;", "a.__qbarrow_b = 1;", true},
    {"a -> b", "a .__qbarrow_b", true},
    {"a->\nb", "a.\nb", true},
    {"x = ->y;", "x = .y;", true},
    {"local ->y", "local .y", true},
    {"return ->x", "return .x", true},
    {"this->y", "this.__qbarrow_y", true},
    {"f()->x = 1;", "f().x = 1;", true},
    {"t[1]->x = 1;", "t[1].__qbarrow_x = 1;", true},
    {"t[i] -> x", "t[i] .__qbarrow_x", true},
    {"a->5", "a.5", true},
    {"->x", ".x", true},
    {"format->x", "format.__qbarrow_x", true},
    {"x = 1;", "x = 1;", false},
    {"", "", false},
};

TEST(RewriterTest, RewritesTheDialectCases) {
    for (const RewriteCase& c : kRewriteCases) {
        std::string out;
        bool changed = rewriteScriptDialect(c.input, out);
        EXPECT_EQ(out, c.expected) << "input: " << c.input;
        EXPECT_EQ(changed, c.changed) << "input: " << c.input;
    }
}

TEST(RewriterTest, NoTextGivesEmptyOutput) {
    // The old content shows that the output is emptied even when there is no text to read.
    std::string out = "stale";
    EXPECT_FALSE(rewriteScriptDialect(nullptr, out));
    EXPECT_EQ(out, "");
}

TEST(RewriterTest, EveryArrowKeywordKeepsAPlainDot) {
    for (const char* word :
         {"return", "else", "local", "global", "member", "and", "or", "not", "in", "do", "yield", "case"}) {
        // The word must match as a whole: "format->x" in the table contains "or" and still gets
        // the prefix.
        std::string in = std::string(word) + "->x";
        std::string out;
        EXPECT_TRUE(rewriteScriptDialect(in.c_str(), out));
        EXPECT_EQ(out, std::string(word) + ".x");
    }
}

TEST(RewriterTest, DeepNestingEndsWithoutExhaustingTheStack) {
    // Each "?" opens a group that holds the next one; the rewriter must stop recursing.
    std::string in;
    for (int i = 0; i < 200000; ++i) in += "?(";
    in += "x";
    std::string out;
    rewriteScriptDialect(in.c_str(), out);
    // The groups are never closed, so only a lower bound is checked: nothing of the 400,001
    // characters may be dropped.
    EXPECT_GE(out.size(), in.size());

    // Without parentheses the operand is reached through the prefixes alone, and the innermost
    // "?x" must still be wrapped however deep it lies.
    std::string chain(100000, '?');
    chain += "x";
    rewriteScriptDialect(chain.c_str(), out);
    EXPECT_NE(out.find("__qb_exists(x)"), std::string::npos);
}

// Texts from an alphabet rich in dialect, comment and literal characters: the rewriter never
// reads outside the text, and when it reports no change the text comes back as it was.
TEST(RewriterTest, RandomTextsAreSafeAndUnchangedWhenNothingWasRewritten) {
    const char alphabet[] = "?->.(){}[]:'\"`/*\\\n \tax_1e+!~=;";
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // The fixed seed repeats the same texts in each run, and the shift drops the low bits,
        // which vary least in such a generator.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::string out;
    for (int i = 0; i < 5000; ++i) {
        std::string text(next() % 40, ' ');
        // The array's closing zero is left out of the choice, because a zero inside the text would
        // end it early for c_str().
        for (char& c : text) c = alphabet[next() % (sizeof alphabet - 1)];
        bool changed = rewriteScriptDialect(text.c_str(), out);
        if (!changed) {
            EXPECT_EQ(out, text);
        }
    }
}

}  // namespace
