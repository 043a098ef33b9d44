/*
 * Checks the parser from three sides: the message and line a bad text gives, the shape of the tree
 * a good text gives, and the value a literal or constant expression ends up with. Errors and
 * values are observed through compileForTest and the recorded instructions, so they pass through
 * the whole compiler, while tree shapes and lines are read from a gmParseTree through the
 * TreeParse helper. Value cases are wrapped in an assignment to x, which turns a folded result
 * into exactly one push instruction followed by setLocal 0 and return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/disasm.h"
#include "script/log.h"
#include "script/parse_tree.h"

namespace {

using Listing = std::vector<std::string>;

// One message is expected per text, because parsing stops at the first syntax error.
struct ErrorCase {
    const char* text;
    const char* message;
};

const ErrorCase kSyntaxErrors[] = {
    {"a = b = c;", "error (1) parse error, expecting `';''"},
    {"x = 1", "error (1) parse error, expecting `';''"},
    {"a++;", "error (1) parse error, expecting `';''"},
    {"if (a) b();", "error (1) parse error, expecting `'{''"},
    {"x = a:b;", "error (1) parse error, expecting `'(''"},
    {"{ a(); }", "error (1) parse error, expecting `'}'' or `',''"},
    {"local a, b;", "error (1) parse error, expecting `';'' or `'=''"},
    {"f(a = 1);", "error (1) parse error, expecting `')'' or `',''"},
    {"foreach (k v in t) {}", "error (1) parse error, expecting `KEYWORD_AND' or `KEYWORD_IN'"},
    {"local function", "error (1) parse error, expecting `IDENTIFIER'"},
    {"if (a) {} else x = 1;", "error (1) parse error, expecting `KEYWORD_IF' or `KEYWORD_FORK' or `'{''"},
    {"x = table(1, 2,);", "error (1) parse error"},
    {"", "error (1) parse error"},
    {"  // only a comment", "error (1) parse error"},
    {"/* a\n comment */\n", "error (3) parse error"},
    {"x = 1;\ny = ;", "error (2) parse error"},
    {"? ;", "error (1) parse error"},
    {"x = $;", "error (1) parse error"},
    {"x = '';", "error (1) parse error"},
    {"x = 'ab", "error (1) parse error"},
    {"x = \"a\nb\";\ny = ;", "error (3) parse error"},
    {"x = `a\n`;\n\ny = ;", "error (4) parse error"},
    {"function f() {", "error (1) parse error"},
    {"x = 1 2;", "error (1) parse error, expecting `';''"},
    // Longest match splits these into two tokens.
    {"x = 3f;", "error (1) parse error, expecting `';''"},
    {"x = 0b012;", "error (1) parse error, expecting `';''"},
    {"x = 0x;", "error (1) parse error, expecting `';''"},
    {"x = 1.5e;", "error (1) parse error, expecting `';''"},
    {"x = 1..2;", "error (1) parse error, expecting `';''"},
    {"dowhile = 1;", "error (1) parse error, expecting `'(''"},
};

// Generation starts only after a complete parse, so the hooks see nothing at all here, not even a
// begin.
TEST(ParserTest, SyntaxErrorsNameTheLineAndTheExpectedTokens) {
    for (const ErrorCase& c : kSyntaxErrors) {
        CompileOutcome outcome;
        compileForTest(c.text, &outcome);
        EXPECT_EQ(outcome.m_errors, 1) << c.text;
        EXPECT_EQ(outcome.m_log, std::vector<std::string>{c.message}) << c.text;
        EXPECT_TRUE(outcome.m_hooks.m_calls.empty()) << "no hooks after a syntax error: " << c.text;
    }
}

TEST(ParserTest, ValidStatementForms) {
    const char* valid[] = {
        "a = 1;",
        "f();",
        "x;",
        ";",
        "{1, 2};",
        "x = {1, 2,};",
        "x = {a = 1, b = 2};",
        "++a; --a;",
        "if (a) {} else if (b) {} else {}",
        "if (a) {} else fork {}",
        "global function f() {}",
        "function a.b.c() {}",
        "local function f(a, b = 2) { return; }",
        "member m = 3;",
        "foreach (k and v in t) {} foreach (k && v in t) {}",
        "for (;;) {}",
        "for (i = 0; i < 1; ++i) {}",
        "dowhile (a) {}",
        "x = a || b && c or d and e;",
        "x = table();",
        "x = table(1, k = 2);",
        "forx = 1; Local = 2; NULL = 3; do = 4; format = 5;",
        "a.b:c(1, 2);",
        "x = .y;",
        "/* a /* b */ c = 1;",
        "/** x **/ y = 1;",
        "x = 1; /* open",
        "x = 1; // end",
    };
    for (const char* text : valid) {
        CompileOutcome outcome;
        compileForTest(text, &outcome);
        EXPECT_EQ(outcome.m_errors, 0) << text;
    }
}

// Parses with a tree driver of its own.
class TreeParse {
public:
    // The parse runs in the body, not in the initialiser list, because m_log is declared after
    // m_result. An initialiser for m_result would hand the parser a log that is not constructed
    // yet.
    explicit TreeParse(const char* a_text) { m_result = m_tree.parse(a_text, &m_log); }
    // The nodes are reached through m_tree, so the tests use these pointers only while the
    // TreeParse object is alive.
    const gmParseNode* root() const { return m_tree.root(); }
    gmParseTree m_tree;
    int m_result;
    gmLog m_log;
};

// Child positions and flags are the contract between parser and generator, so a change here has to
// be matched in the code that reads the tree.
TEST(ParserTest, TreeShapes) {
    {
        // After a dot, the prefix __qbarrow_ is removed from the member name and kept as a flag on
        // the dot node, so the generator sees the plain name b.
        TreeParse parse("a.__qbarrow_b = 1;");
        ASSERT_EQ(parse.m_result, 0);
        const gmParseNode* assign = parse.root();
        EXPECT_EQ(assign->m_detail, CTYPE_ASSIGN);
        const gmParseNode* dot = assign->m_children[0];
        EXPECT_EQ(dot->m_detail, CTYPE_DOT);
        EXPECT_EQ(dot->m_flags & F_IS_ARROW, F_IS_ARROW);
        EXPECT_STREQ(dot->m_children[1]->m_value.m_string, "b");
    }
    {
        // After a leading dot the prefix is left in the name. Comparing the whole flags value also
        // proves that no arrow flag is set.
        TreeParse parse("x = .__qbarrow_b;");
        const gmParseNode* value = parse.root()->m_children[1];
        EXPECT_EQ(value->m_kind, CTYPE_IDENTIFIER);
        EXPECT_EQ(value->m_flags, F_IS_THIS_MEMBER);
        EXPECT_STREQ(value->m_value.m_string, "__qbarrow_b");
    }
    {
        // A function statement becomes two nodes: a local declaration of f and an assignment of
        // the literal to it. This is why the statement x is the third in the list, not the second.
        TreeParse parse("function f() {}\n\nx;");
        const gmParseNode* decl = parse.root();
        EXPECT_EQ(decl->m_category, CTYPE_DECLARATION);
        EXPECT_EQ(decl->m_detail, CTYPE_LOCAL);
        const gmParseNode* assign = decl->m_next;
        ASSERT_NE(assign, nullptr);
        // For statements in a list, m_parent points to the statement before, not to an enclosing
        // node.
        EXPECT_EQ(assign->m_parent, decl);
        // The declaration and the assignment share one identifier node, so the tree is not
        // strictly a tree, and code that changes or frees nodes has to allow for two owners.
        EXPECT_EQ(assign->m_children[0], decl->m_children[0]);
        EXPECT_EQ(assign->m_children[1]->m_kind, CTYPE_FUNCTION);
        const gmParseNode* x = assign->m_next;
        EXPECT_EQ(x->m_flags, F_IS_DISCARD);
        EXPECT_EQ(x->m_line, 3u);
        EXPECT_EQ(x->m_parent, assign);
    }
    {
        // Child 2 holds the else part. An else-if is simply another if node there, whose own child
        // 2 is the final block.
        TreeParse parse("if (a) {} else if (b) {} else {}");
        const gmParseNode* outer = parse.root();
        EXPECT_EQ(outer->m_kind, CTYPE_IF);
        ASSERT_NE(outer->m_children[2], nullptr);
        EXPECT_EQ(outer->m_children[2]->m_kind, CTYPE_IF);
        EXPECT_EQ(outer->m_children[2]->m_children[2]->m_kind, CTYPE_COMPOUND);
    }
    {
        // The children come in the order container, value, key, which is not the order in the
        // source text.
        TreeParse parse("foreach (k and v in t) {}");
        const gmParseNode* loop = parse.root();
        EXPECT_STREQ(loop->m_children[0]->m_value.m_string, "t");
        EXPECT_STREQ(loop->m_children[1]->m_value.m_string, "v");
        EXPECT_STREQ(loop->m_children[2]->m_value.m_string, "k");
    }
    {
        // A compound assignment is rewritten as `x = x + 2`, with the target node used on both
        // sides. The generator therefore emits the target twice.
        TreeParse parse("x += 2;");
        const gmParseNode* assign = parse.root();
        const gmParseNode* add = assign->m_children[1];
        EXPECT_EQ(add->m_detail, CTYPE_ADD);
        EXPECT_EQ(add->m_children[0], assign->m_children[0]);
    }
    {
        // Empty statements leave no node, so a successful parse can have a null root. The result
        // code, not the root, tells success from failure.
        TreeParse parse(";");
        EXPECT_EQ(parse.m_result, 0);
        EXPECT_EQ(parse.root(), nullptr);
    }
}

// Error messages and debug line tables depend on these numbers, so each text spreads a statement
// over several lines to show which of its parts supplies the line.
TEST(ParserTest, StatementsTakeTheLineTheirPartsGive) {
    const struct {
        const char* text;
        std::uint32_t line;
    } cases[] = {
        {"if (\n\na) {}", 3},          // the condition
        {"while (\nb) {}", 2},         // the condition
        {"dowhile (c\n) {}", 1},       // the condition
        {"fork\nid {}", 2},            // the identifier
        {"fork {\n}", 2},              // the block without one
        {"for (\nx = 1; ; ) {}", 2},   // the initial statement
        {"foreach (v in\n t) {}", 2},  // the container
        {"x = \"a\"\n\"b\";", 1},      // a joined string keeps its first piece's line
    };
    for (const auto& c : cases) {
        TreeParse parse(c.text);
        ASSERT_EQ(parse.m_result, 0) << c.text;
        const gmParseNode* root = parse.root();
        // Only the string case has an assignment as its root. The line in question there is that
        // of the joined string, which is the assigned value.
        if (root->m_category == CTYPE_EXPRESSION) root = root->m_children[1];  // the assigned value
        EXPECT_EQ(root->m_line, c.line) << c.text;
    }
}

// A tree that still holds a result refuses another parse with 1 and logs nothing, so a caller
// cannot rely on a message. The first result stays intact, as the name x below shows.
TEST(ParserTest, BusyTreeRefusesASecondParse) {
    TreeParse outer("x = 1;");
    ASSERT_EQ(outer.m_result, 0);
    gmLog log;
    EXPECT_EQ(outer.m_tree.parse("y = 2;", &log), 1);
    EXPECT_TRUE(log.isEmpty());
    ASSERT_NE(outer.root(), nullptr);
    EXPECT_STREQ(outer.root()->m_children[0]->m_value.m_string, "x");
}

struct ValueCase {
    const char* expression;
    const char* push;  // the single instruction the folded or literal value compiles to
};

// Integers wrap at 32 bits, so 65536 * 65536 gives 0, and dividing the smallest integer by -1
// gives it back. Division by zero folds to 0, for floats too. Division truncates and a remainder
// takes the sign of the left side: -7 / 2 is -3 and -5 % 3 is -2. Shift counts use their low five
// bits, so 1 << 33 shifts by 1. The smallest integer is written as -2147483647 - 1 because the
// literal 2147483648 is clamped before the minus applies.
const ValueCase kFoldedValues[] = {
    {"1 + 2 * 3", "pushInt 7"},
    {"7 / 0", "pushInt0"},
    {"7 % 0", "pushInt0"},
    {"1.0 / 0", "pushFloat 0"},
    {"5 / 2", "pushInt 2"},
    {"5.0 / 2", "pushFloat 2.5"},
    {"-5 % 3", "pushInt -2"},
    {"-7 / 2", "pushInt -3"},
    {"'ab' + 1", "pushInt 24931"},
    {"2147483647 + 1", "pushInt -2147483648"},
    {"-(-2147483647 - 1)", "pushInt -2147483648"},
    {"(-2147483647 - 1) / -1", "pushInt -2147483648"},
    {"(-2147483647 - 1) % -1", "pushInt0"},
    {"65536 * 65536", "pushInt0"},
    {"3 * 1.5", "pushFloat 4.5"},
    {"2.5 % 2", "pushFloat 0.5"},
    {"-7.5 % 2", "pushFloat -1.5"},
    {"1 - 0.25", "pushFloat 0.75"},
    {"+5", "pushInt 5"},
    {"+1.5", "pushFloat 1.5"},
    {"-1.5", "pushFloat -1.5"},
    {"-1", "pushInt -1"},
    {"~0", "pushInt -1"},
    {"!0", "pushInt1"},
    {"!5", "pushInt0"},
    {"1 | 6", "pushInt 7"},
    {"6 ^ 3", "pushInt 5"},
    {"6 & 3", "pushInt 2"},
    {"1 << 33", "pushInt 2"},
    {"-8 >> 1", "pushInt -4"},
    {"-1 >> 35", "pushInt -1"},
    {"true + true", "pushInt 2"},
};

// The exact listing proves that folding took place: an expression left for run time would show its
// operands and an operator instead of one push.
TEST(ParserTest, ConstantFolding) {
    for (const ValueCase& c : kFoldedValues) {
        std::string text = std::string("x = ") + c.expression + ";";
        CompileOutcome outcome;
        compileForTest(text.c_str(), &outcome);
        ASSERT_EQ(outcome.m_errors, 0) << text;
        EXPECT_EQ(outcome.mainListing(), (Listing{c.push, "setLocal 0", "return"})) << text;
    }
}

// These must stay as run-time code. `x + 1 + 2` groups as (x + 1) + 2, so the two constants never
// meet in one node. Floats fold in arithmetic only, not under `!`, `~` or `|`.
TEST(ParserTest, ComparisonsLogicAndNonNumbersAreNotFolded) {
    const struct {
        const char* expression;
        Listing code;
    } cases[] = {
        {"1 < 2", {"pushInt1", "pushInt 2", "lt"}},
        {"1 == 1", {"pushInt1", "pushInt1", "eq"}},
        {"1 and 0", {"pushInt1", "branchIfZeroKeep 24", "pop", "pushInt0"}},
        {"\"a\" + 1", {"pushString \"a\"", "pushInt1", "add"}},
        {"null + 1", {"pushNull", "pushInt1", "add"}},
        {"x + 1 + 2", {"getGlobal x", "pushInt1", "add", "pushInt 2", "add"}},
        {"!1.5", {"pushFloat 1.5", "not"}},
        {"~1.5", {"pushFloat 1.5", "bitinv"}},
        {"1.5 | 1", {"pushFloat 1.5", "pushInt1", "bitor"}},
        {"-\"s\"", {"pushString \"s\"", "neg"}},
    };
    for (const auto& c : cases) {
        std::string text = std::string("y = ") + c.expression + ";";
        CompileOutcome outcome;
        compileForTest(text.c_str(), &outcome);
        ASSERT_EQ(outcome.m_errors, 0) << text;
        // The case lists only the code of the expression. The assignment to y adds the two
        // instructions that are the same for all cases.
        Listing expected = c.code;
        expected.push_back("setLocal 0");
        expected.push_back("return");
        EXPECT_EQ(outcome.mainListing(), expected) << text;
    }
}

// Decimal integers that are too large stop at 2147483647, while hex and binary ones end with all
// bits set, which reads as -1. Character constants pack their bytes with the first one highest:
// 'ab' is 97 * 256 + 98 = 24930. Numeric escapes in strings are decimal, take up to three digits
// and keep the low byte: \300 is 300 - 256 = 44, a comma, and \1234 is character 123 followed by
// the digit 4. In a character constant, '\0' is the digit 0, code 48.
const ValueCase kLiteralValues[] = {
    {"0x1F", "pushInt 31"},
    {"0X1f", "pushInt 31"},
    {"0b101", "pushInt 5"},
    {"007", "pushInt 7"},
    {"2147483647", "pushInt 2147483647"},
    {"2147483648", "pushInt 2147483647"},
    {"99999999999", "pushInt 2147483647"},
    {"0x100000000", "pushInt -1"},
    {"0xFFFFFFFF", "pushInt -1"},
    {"0x80000000", "pushInt -2147483648"},
    {"0b11111111111111111111111111111111111", "pushInt -1"},
    {"'a'", "pushInt 97"},
    {"'ab'", "pushInt 24930"},
    {"'\\0'", "pushInt 48"},
    {"'\\n'", "pushInt 10"},
    {"'\\''", "pushInt 39"},
    {"'\\\\'", "pushInt 92"},
    {"'\\\"'", "pushInt 34"},
    {"'\\a\\b\\f\\v'", "pushInt 117967883"},
    {"'\\r\\t'", "pushInt 3337"},
    {"'\\q'", "pushInt 113"},
    {"'\xff'", "pushInt 255"},
    {"'\xff\xff\xff\xff'", "pushInt -1"},
    {"1.5f", "pushFloat 1.5"},
    {"1e5f", "pushFloat 100000"},
    {"2E-3f", "pushFloat 0.00200000009"},
    {"1.", "pushFloat 1"},
    {"2.f", "pushFloat 2"},
    {"1.e5", "pushFloat 100000"},
    {".5", "pushFloat 0.5"},
    {"1.25e3", "pushFloat 1250"},
    {"0.1", "pushFloat 0.100000001"},
    {"1e39", "pushFloat inf"},
    {"true", "pushInt1"},
    {"false", "pushInt0"},
    {"null", "pushNull"},
    {"\"a\\\"b\"", "pushString \"a\"b\""},
    {"\"\\x41\"", "pushString \"x41\""},
    {"\"ab\\0cd\"", "pushString \"ab\""},
    {"\"\\65\\066\"", "pushString \"AB\""},
    {"\"\\300\"", "pushString \",\""},
    {"\"\\1234\"", "pushString \"{4\""},
    {"\"\\t\\n\"", "pushString \"\t\n\""},
    {"\"\\q\"", "pushString \"q\""},
    {"`a``b`", "pushString \"a`b\""},
    {"`a\\n`", "pushString \"a\\n\""},
    {"\"a\" `b` \"c\"", "pushString \"abc\""},
    {"\"a\" /* c */ // d\n \"b\"", "pushString \"ab\""},
    {"\"\"", "pushString \"\""},
};

TEST(ParserTest, LiteralValues) {
    for (const ValueCase& c : kLiteralValues) {
        std::string text = std::string("x = ") + c.expression + ";";
        CompileOutcome outcome;
        compileForTest(text.c_str(), &outcome);
        ASSERT_EQ(outcome.m_errors, 0) << text;
        // An empty log shows that clamping an oversized number is silent, unlike the shortening of
        // a long character constant.
        EXPECT_TRUE(outcome.m_log.empty()) << text;
        EXPECT_EQ(outcome.mainListing(), (Listing{c.push, "setLocal 0", "return"})) << text;
    }
}

// The last four characters are kept, since each new byte pushes the earlier ones up and out of the
// 32 bits. The note is not an error, so the compile still succeeds and the log is not empty.
TEST(ParserTest, LongCharacterConstantsAreTruncatedWithANote) {
    CompileOutcome outcome;
    compileForTest("\n\nx = 'abcde';", &outcome);
    EXPECT_EQ(outcome.m_errors, 0);
    EXPECT_EQ(outcome.m_log, std::vector<std::string>{"truncated char, line 3"});
    EXPECT_EQ(outcome.mainListing(), (Listing{"pushInt 1650680933", "setLocal 0", "return"}));  // "bcde"
}

// The sizes are meant to exceed any fixed buffer or memory block in the lexer, and joining two
// long pieces needs a further block of 25000 characters.
TEST(ParserTest, LongLiteralsAndNamesGetTheirOwnMemory) {
    std::string name(10000, 'n');
    std::string text = name + " = \"" + std::string(20000, 's') + "\" \"" + std::string(5000, 't') + "\";";
    CompileOutcome outcome;
    compileForTest(text.c_str(), &outcome);
    ASSERT_EQ(outcome.m_errors, 0);
    // Without debug no symbol names are recorded, so this compile proves only the string. The
    // second one turns debug on to check that the long name survived as well.
    ASSERT_EQ(outcome.m_hooks.root()->m_symbols.size(), 0u);
    Listing listing = outcome.mainListing();
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[0], "pushString \"" + std::string(20000, 's') + std::string(5000, 't') + "\"");

    CompileOutcome debug;
    compileForTest(text.c_str(), &debug, true);
    ASSERT_EQ(debug.m_errors, 0);
    EXPECT_EQ(debug.m_hooks.root()->m_symbols, std::vector<std::string>{name});
}

TEST(ParserTest, ParserStackGrowsToItsLimit) {
    // Parentheses add no node of their own, so the depth affects only the parser's stack, and the
    // thousand levels below still end in a single pushInt1.
    auto nested = [](int a_depth) {
        return "x = " + std::string(static_cast<std::size_t>(a_depth), '(') + "1" +
               std::string(static_cast<std::size_t>(a_depth), ')') + ";";
    };
    CompileOutcome fits;
    compileForTest(nested(1000).c_str(), &fits);
    EXPECT_EQ(fits.m_errors, 0);
    EXPECT_EQ(fits.mainListing(), (Listing{"pushInt1", "setLocal 0", "return"}));

    CompileOutcome overflow;
    compileForTest(nested(9995).c_str(), &overflow);
    // An overflow is reported with 2, not with the 1 of a syntax error, so callers should test for
    // nonzero. It still logs just one message.
    EXPECT_EQ(overflow.m_errors, 2);
    EXPECT_EQ(overflow.m_log, std::vector<std::string>{"error (1) parser stack overflow"});

    CompileOutcome after;  // nothing of the overflow is left behind
    compileForTest("y = 2;", &after);
    EXPECT_EQ(after.m_errors, 0);
}

}  // namespace
