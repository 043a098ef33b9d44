/*
 * Runs several compiles in a row on one gmCompiler and checks that neither a failed nor an
 * overlapping compile harms the next. compileForTest does the whole sequence and hands back the
 * error count, the log and the recorded hook calls. Where two compiles must overlap, a test holds
 * a gmCompile object itself and calls parse and then generate on it, which leaves the tree, and
 * then the generator, in use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/codegen.h"
#include "script/compile.h"
#include "script/disasm.h"
#include "script/log.h"
#include "script/parse_tree.h"
#include "script/scanner.h"

namespace {

using Listing = std::vector<std::string>;

// Compiles a fixed text on the compiler that was just used and compares the exact listing, so
// leftover errors, log entries or locals would show up: y must again get local slot 0. a_after
// only labels the failure message.
void expectNextCompileWorks(gmCompiler& a_compiler, const char* a_after) {
    CompileOutcome next;
    compileForTest("y = 2;", &next, false, &a_compiler);
    EXPECT_EQ(next.m_errors, 0) << "after " << a_after;
    EXPECT_TRUE(next.m_log.empty()) << "after " << a_after;
    EXPECT_EQ(next.mainListing(), (Listing{"pushInt 2", "setLocal 0", "return"})) << "after " << a_after;
}

TEST(CompileSequenceTest, EveryFailureLeavesTheCompilerFree) {
    const struct {
        const char* text;
        int errors;
    } failures[] = {
        {"a = b = c;", 1}, {"break;", 1}, {"x = function() { continue; };", 1},
        {"++f();", 1},     {"", 1},       {"x = 'abcde' +;", 1},
    };
    // One compiler serves all cases, so each text is compiled in the state the failures before it
    // left behind.
    gmCompiler compiler;
    for (const auto& failure : failures) {
        CompileOutcome outcome;
        compileForTest(failure.text, &outcome, true, &compiler);
        EXPECT_EQ(outcome.m_errors, failure.errors) << failure.text;
        EXPECT_FALSE(compiler.tree().inUse());
        EXPECT_FALSE(compiler.generator().inUse());
        expectNextCompileWorks(compiler, failure.text);
    }
}

TEST(CompileSequenceTest, RewrittenTextIsWhatGetsCompiled) {
    CompileOutcome outcome;
    compileForTest("if (?x) {}", &outcome);
    ASSERT_EQ(outcome.m_errors, 0);
    // ?x turns into an ordinary call: a null for this, the function __qb_exists, then x as the
    // single argument, hence call 1.
    EXPECT_EQ(outcome.mainListing(), (Listing{"pushNull", "getGlobal __qb_exists", "getGlobal x", "call 1",
                                              "branchIfZero 48", "return"}));
    // The rewrite drops the comment and its newline, so the error is on line 1.
    CompileOutcome shorter;
    compileForTest("z = ?x // c\ny = ;", &shorter);
    EXPECT_EQ(shorter.m_log, std::vector<std::string>{"error (1) parse error, expecting `';''"});

    gmCompiler compiler;
    gmCompile compile(compiler, "a->b = 1;");
    // text() already holds the rewritten text although parse has not been called; text without
    // such operators comes back as it was.
    EXPECT_STREQ(compile.text(), "a.__qbarrow_b = 1;");
    gmCompile unchanged(compiler, "a.b = 1;");
    EXPECT_STREQ(unchanged.text(), "a.b = 1;");
}

TEST(CompileSequenceTest, ACompileWhileTheTreeIsBusyFailsAndLeavesTheOuterOneAlone) {
    gmLog log;
    gmCompiler compiler;
    gmCompile outer(compiler, "x = 1;");
    // A successful parse leaves the tree in use by outer, and the nested compile below has to run
    // into that.
    ASSERT_EQ(outer.parse(&log), 0);
    {
        CompileOutcome nested;
        compileForTest("y = 2;", &nested, false, &compiler);
        EXPECT_EQ(nested.m_errors, 1);
        EXPECT_TRUE(nested.m_hooks.m_calls.empty());
    }
    // The nested failure must not release a tree it never obtained; otherwise outer would have
    // nothing left to generate from.
    EXPECT_TRUE(compiler.tree().inUse());
    RecordingHooks hooks;
    EXPECT_EQ(outer.generate(&hooks, false, &log), 0);
    ASSERT_NE(hooks.root(), nullptr);
    EXPECT_EQ(hooks.listing(*hooks.root()), (Listing{"pushInt1", "setLocal 0", "return"}));
}

TEST(CompileSequenceTest, ABusyGeneratorCallsNoHooks) {
    gmLog log;
    RecordingHooks outerHooks;
    gmCompiler compiler;
    gmCompile outer(compiler, "x = 1;");
    ASSERT_EQ(outer.parse(&log), 0);
    ASSERT_EQ(outer.generate(&outerHooks, false, &log), 0);
    RecordingHooks hooks;
    // The tree argument is null, so the busy generator has to refuse, counting one error, before
    // it needs a tree or calls begin on the hooks.
    EXPECT_EQ(compiler.generator().generate(nullptr, &hooks, false, &log), 1);
    EXPECT_TRUE(hooks.m_calls.empty());
}

TEST(CompileSequenceTest, ScannerOutOfMemoryFailsTheCompileOnly) {
    const struct {
        // Number of scanner allocations that still succeed before one fails; each step up moves
        // the failure to the next stage of the scanner's setup.
        int allocationsBefore;
        const char* message;
    } cases[] = {
        {0, "out of dynamic memory in yylex_init()"},
        {1, "out of dynamic memory in yyensure_buffer_stack()"},
        {2, "out of dynamic memory in yy_scan_bytes()"},
        {3, "out of dynamic memory in yy_scan_buffer()"},
    };
    gmCompiler compiler;
    for (const auto& c : cases) {
        CompileOutcome outcome;
        compiler.tree().failScannerAllocationsAfter(c.allocationsBefore);
        compileForTest("x = 1;", &outcome, false, &compiler);
        // -1 turns the simulated failure off again. This must come before expectNextCompileWorks,
        // whose own compile needs the scanner's allocations to succeed.
        compiler.tree().failScannerAllocationsAfter(-1);
        EXPECT_EQ(outcome.m_errors, 1) << c.allocationsBefore;
        EXPECT_EQ(outcome.m_log, std::vector<std::string>{c.message}) << c.allocationsBefore;
        expectNextCompileWorks(compiler, c.message);
    }
}

// Every prefix of a program that uses most of the language either compiles or fails with a
// message, and leaves the compiler free.
TEST(CompileSequenceTest, EveryPrefixOfAProgramCompilesOrFailsCleanly) {
    const std::string program =
        "global g = 0x1F + 'ab' * 2.5e1f; member m;\n"
        "function a.b(x, y = 2) { local t = {1, k = `q``q`, \"s\\n\" \"t\"};\n"
        "  foreach (k and v in t) { if (?v) { ++t[k]; } else if (!v) { continue; } else { break; } }\n"
        "  for (i = 0; i < 3; i += 1) { fork id { x->z = id; } }\n"
        "  dowhile (x and y or .m) { x = x:f(1) | ~2 >> 1; }\n"
        "  /* block */ return table(this, null, true, false) // end\n"
        "; }";
    gmCompiler compiler;
    // The bound is inclusive, so the run starts with the empty text and ends with the complete
    // program.
    for (std::size_t length = 0; length <= program.size(); ++length) {
        std::string text = program.substr(0, length);
        CompileOutcome outcome;
        compileForTest(text.c_str(), &outcome, true, &compiler);
        // Some prefixes are valid programs, such as the one ending after the first semicolon, so a
        // message is demanded only when errors were counted.
        if (outcome.m_errors != 0) {
            EXPECT_FALSE(outcome.m_log.empty()) << text;
        }
        // An assertion rather than an expectation: once the tree stays in use, the later prefixes
        // would fail for that reason alone.
        ASSERT_FALSE(compiler.tree().inUse()) << text;
        ASSERT_FALSE(compiler.generator().inUse()) << text;
    }
    // Shows that the program itself is valid, so the loop really did cut up correct code.
    CompileOutcome whole;
    compileForTest(program.c_str(), &whole, true, &compiler);
    EXPECT_EQ(whole.m_errors, 0);
    EXPECT_TRUE(whole.m_log.empty());
}

}  // namespace
