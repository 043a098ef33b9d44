/*
 * Compiles short script texts and hand-built parse trees, and compares what the code generator
 * passes to recording hooks with exact expectations: instruction listings, stack and local counts,
 * debug tables, hook order and log messages. Most tests hand a text to compileForTest, which fills
 * a CompileOutcome; they check its error count first and read the recorded functions afterwards,
 * since a failed generation leaves no root function to look at. Two tests take another path: one
 * calls gmCodeGen directly with trees, the other runs gmCompileText with hooks that fail. Branch
 * operands are byte addresses, so a change in instruction size breaks listings far from the
 * change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/codegen.h"
#include "script/compile.h"
#include "script/disasm.h"
#include "script/log.h"
#include "script/parse_tree.h"

namespace {

using Listing = std::vector<std::string>;

// The listing is compared as a whole, so one extra or missing instruction fails the case. A
// closing return is expected even after an explicit one: `return 5;` gives returnValue and then
// return.
struct CodeCase {
    const char* text;
    Listing expected;  // the main function, without `line` markers
};

// Plain instructions take 4 bytes, those with a slot or integer operand 8, and branches and global
// names 12. So `if (a) {}` has getGlobal at 0, branchIfZero at 12 and its target at 24. In the for
// loop, continue goes to the increment at 56, not to the condition at 12. A break in a foreach
// lands on pop2, so the two values the loop keeps on the stack are still removed. A name that is
// only read is global, while an assignment declares a local: `++x` reads global x and then stores
// local 0.
const CodeCase kMainCodeCases[] = {
    {"x = 5;", {"pushInt 5", "setLocal 0", "return"}},
    {"global x = 5;", {"pushInt 5", "setGlobal x", "return"}},
    {"local a; a = 1;", {"pushInt1", "setLocal 0", "return"}},
    {"member m; m = 1; m();", {"pushInt1", "setThis m", "pushThis", "getThis m", "call 0", "pop", "return"}},
    {"local a; global a; a = 1; x = a;", {"pushInt1", "setGlobal a", "getGlobal a", "setLocal 1", "return"}},
    {"x = .y; .z = 1; this.w = 1;",
     {"getThis y", "setLocal 0", "pushInt1", "setThis z", "pushThis", "pushInt1", "setdot w", "return"}},
    {"x = null; y = true; z = false; w = 2.5;",
     {"pushNull", "setLocal 0", "pushInt1", "setLocal 1", "pushInt0", "setLocal 2", "pushFloat 2.5",
      "setLocal 3", "return"}},
    {"s = \"hi\";", {"pushString \"hi\"", "setLocal 0", "return"}},
    {"obj.f(1, 2);",
     {"getGlobal obj", "dup", "getdot f", "pushInt1", "pushInt 2", "call 2", "pop", "return"}},
    {"obj:f(1);", {"getGlobal obj", "getGlobal f", "pushInt1", "call 1", "pop", "return"}},
    {"f();", {"pushNull", "getGlobal f", "call 0", "pop", "return"}},
    {".f();", {"pushThis", "getThis f", "call 0", "pop", "return"}},
    {"t = {1, 2, a = 3};",
     {"pushTable", "dup", "pushInt 0", "pushInt1", "setind", "dup", "pushInt 1", "pushInt 2", "setind", "dup",
      "pushInt 3", "setdot a", "setLocal 0", "return"}},
    {"{1, 2};",
     {"pushTable", "dup", "pushInt 0", "pushInt1", "setind", "dup", "pushInt 1", "pushInt 2", "setind", "pop",
      "return"}},
    {"x = a[1]; a[2] = x;",
     {"getGlobal a", "pushInt1", "getind", "setLocal 0", "getGlobal a", "pushInt 2", "getLocal 0", "setind",
      "return"}},
    {"x = a and b;", {"getGlobal a", "branchIfZeroKeep 40", "pop", "getGlobal b", "setLocal 0", "return"}},
    {"x = a or b;", {"getGlobal a", "branchIfNotZeroKeep 40", "pop", "getGlobal b", "setLocal 0", "return"}},
    {"x = -a + ~b - !c;",
     {"getGlobal a", "neg", "getGlobal b", "bitinv", "add", "getGlobal c", "not", "sub", "setLocal 0",
      "return"}},
    {"x = a * b / c % d;",
     {"getGlobal a", "getGlobal b", "mul", "getGlobal c", "div", "getGlobal d", "mod", "setLocal 0",
      "return"}},
    {"x = (a | b) ^ (c & d) << e >> f;",
     {"getGlobal a", "getGlobal b", "bitor", "getGlobal c", "getGlobal d", "bitand", "getGlobal e",
      "shiftleft", "getGlobal f", "shiftright", "bitxor", "setLocal 0", "return"}},
    {"x = a | b ^ c & d;",
     {"getGlobal a", "getGlobal b", "getGlobal c", "getGlobal d", "bitand", "bitxor", "bitor", "setLocal 0",
      "return"}},
    {"x = a < b == c >= d;",
     {"getGlobal a", "getGlobal b", "lt", "getGlobal c", "getGlobal d", "gte", "eq", "setLocal 0", "return"}},
    {"x = a > b != (c <= d);",
     {"getGlobal a", "getGlobal b", "gt", "getGlobal c", "getGlobal d", "lte", "neq", "setLocal 0",
      "return"}},
    {"x = +a;", {"getGlobal a", "pos", "setLocal 0", "return"}},
    {"return;", {"return", "return"}},
    {"return 5;", {"pushInt 5", "returnValue", "return"}},
    // Increments: the value is the new value.
    {"++x;", {"getGlobal x", "inc", "dup", "setLocal 0", "pop", "return"}},
    {"++a.b;",
     {"getGlobal a", "dup", "getdot b", "inc", "dup", "setLocal 0", "setdot b", "getLocal 0", "pop",
      "return"}},
    {"--a[1];",
     {"getGlobal a", "pushInt1", "dup2", "getind", "dec", "dup", "setLocal 0", "setind", "getLocal 0", "pop",
      "return"}},
    // Compound assignment evaluates the target twice.
    {"a.b += 2;", {"getGlobal a", "getGlobal a", "getdot b", "pushInt 2", "add", "setdot b", "return"}},
    // Arrow stores copy the object through __qb_vecOwn first.
    {"local v; v->x = 1;",
     {"pushNull", "getGlobal __qb_vecOwn", "getLocal 0", "call 1", "setLocal 0", "getLocal 0", "pushInt1",
      "setdot x", "return"}},
    {"local v; v->x += 1;",
     {"pushNull", "getGlobal __qb_vecOwn", "getLocal 0", "call 1", "setLocal 0", "getLocal 0", "getLocal 0",
      "getdot x", "pushInt1", "add", "setdot x", "return"}},
    {"v->x = 1;", {"getGlobal v", "pushInt1", "setdot x", "return"}},
    {".v->x = 1;",
     {"pushNull", "getGlobal __qb_vecOwn", "getThis v", "call 1", "setThis v", "getThis v", "pushInt1",
      "setdot x", "return"}},
    {"a.b->c = 1;",
     {"getGlobal a", "pushNull", "getGlobal __qb_vecOwn", "getGlobal a", "getdot b", "call 1", "setdot b",
      "getGlobal a", "getdot b", "pushInt1", "setdot c", "return"}},
    {"t[1]->x = 2;",
     {"getGlobal t", "pushInt1", "pushNull", "getGlobal __qb_vecOwn", "getGlobal t", "pushInt1", "getind",
      "call 1", "setind", "getGlobal t", "pushInt1", "getind", "pushInt 2", "setdot x", "return"}},
    {"f()->x = 1;", {"pushNull", "getGlobal f", "call 0", "pushInt1", "setdot x", "return"}},
    {"x = a->b;", {"getGlobal a", "getdot b", "setLocal 0", "return"}},
    // Control flow with its patched offsets.
    {"if (a) {}", {"getGlobal a", "branchIfZero 24", "return"}},
    {"if (a) { x = 1; } else { x = 2; }",
     {"getGlobal a", "branchIfZero 48", "pushInt1", "setLocal 0", "branch 64", "pushInt 2", "setLocal 0",
      "return"}},
    {"if (a) {x=1;} else if (b) {x=2;} else {x=3;}",
     {"getGlobal a", "branchIfZero 48", "pushInt1", "setLocal 0", "branch 116", "getGlobal b",
      "branchIfZero 100", "pushInt 2", "setLocal 0", "branch 116", "pushInt 3", "setLocal 0", "return"}},
    {"while (1) { break; }", {"pushInt1", "branchIfZero 40", "branch 40", "branch 0", "return"}},
    {"while (c) { continue; }", {"getGlobal c", "branchIfZero 48", "branch 0", "branch 0", "return"}},
    {"dowhile (c) { break; continue; }",
     {"branch 48", "branch 24", "getGlobal c", "branchIfNotZero 0", "return"}},
    {"for (i = 0; i < 3; i += 1) { continue; }",
     {"pushInt0", "setLocal 0", "getLocal 0", "pushInt 3", "lt", "branchIfZero 92", "branch 56", "getLocal 0",
      "pushInt1", "add", "setLocal 0", "branch 12", "return"}},
    {"for (;;) { break; }", {"branch 24", "branch 0", "return"}},
    {"foreach (v in t) { } foreach (w in t) {}",
     {"getGlobal t", "pushInt -2", "foreach 0:1", "branchIfZero 52", "branch 20", "pop2", "getGlobal t",
      "pushInt -2", "foreach 0:2", "branchIfZero 108", "branch 76", "pop2", "return"}},
    {"foreach (k and v in t) { break; }",
     {"getGlobal t", "pushInt -2", "foreach 0:1", "branchIfZero 64", "branch 64", "branch 20", "pop2",
      "return"}},
    {"foreach (k && v in t) { continue; }",
     {"getGlobal t", "pushInt -2", "foreach 0:1", "branchIfZero 64", "branch 20", "branch 20", "pop2",
      "return"}},
    {"while (a) { while (b) { break; } break; }",
     {"getGlobal a", "branchIfZero 96", "getGlobal b", "branchIfZero 72", "branch 72", "branch 24",
      "branch 96", "branch 0", "return"}},
    {"fork id { x = id; }",
     {"fork 40", "setLocal 0", "getLocal 0", "setLocal 1", "return", "setLocal 0", "return"}},
    {"fork { }", {"fork 20", "pop", "return", "pop", "return"}},
    {";", {"return"}},
};

// Calls push the this value, then the function, then the arguments: `f()` pushes null first,
// `obj.f(1, 2)` keeps obj with dup, and `obj:f(1)` passes obj to the global f. The __qb_vecOwn
// call appears for arrow stores through a local, a this member, a dot or an index, and its result
// is stored back before the field is set. A global v or a call result gets no such copy.
TEST(CodeGenTest, MainFunctionCode) {
    for (const CodeCase& c : kMainCodeCases) {
        CompileOutcome outcome;
        compileForTest(c.text, &outcome);
        // A failed compile ends the test here, because the listing below needs a main function. A
        // wrong listing only marks its own case, and the loop goes on.
        ASSERT_EQ(outcome.m_errors, 0) << c.text;
        EXPECT_EQ(outcome.mainListing(), c.expected) << c.text;
    }
}

// The stack figure is the largest number of values held at once, not the number pushed in total.
// The local count includes slots the generator takes for itself, as in `--a[1];`, which names no
// local but needs one to keep the new value.
struct DepthCase {
    const char* text;
    int maxStack;
    int numLocals;
};

// For `--a[1];` the depth goes 1 for a, 2 for the index, 4 after dup2, 3 after getind and 4 again
// after dup, so the maximum is 4. For `f(1, 2, 3);` the null this value and the function count
// along with the three arguments, which gives 5. `foreach (v in t) { }` has two locals: v and a
// hidden slot, the one that two loops in a row share in the listings above.
const DepthCase kDepthCases[] = {
    {"++x;", 2, 1},
    {";", 0, 0},
    {"t = {1, 2, a = 3};", 4, 1},
    {"f(1, 2, 3);", 5, 0},
    {"x = f(g(1), 2);", 5, 1},
    {"--a[1];", 4, 1},
    {"t[1]->x = 2;", 6, 0},
    {"foreach (v in t) { }", 3, 2},
    // The branch of the if still counts its condition while the body is generated.
    {"if (a) { x = b; }", 2, 1},
    {"fork id { x = id; }", 1, 2},
};

TEST(CodeGenTest, MaximumStackDepthAndLocals) {
    for (const DepthCase& c : kDepthCases) {
        CompileOutcome outcome;
        compileForTest(c.text, &outcome);
        ASSERT_EQ(outcome.m_errors, 0) << c.text;
        const RecordedFunction* main = outcome.m_hooks.root();
        // The pointer is dereferenced right below, so a missing root function must end the test
        // instead of crashing it.
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->m_maxStackSize, c.maxStack) << c.text;
        EXPECT_EQ(main->m_numLocals, c.numLocals) << c.text;
        EXPECT_EQ(main->m_numParams, 0) << c.text;
    }
}

// The ids show the order in which function objects are created, and the positions in m_functions
// show the order in which functions are finished. An inner literal is finished while its enclosing
// function is still being generated, so the two orders differ.
TEST(CodeGenTest, FunctionLiteralsAreAddedBeforeTheirEnclosingFunction) {
    CompileOutcome outcome;
    compileForTest("function f(a, b) { local c; g = function() { return a; }; } f();", &outcome, true);
    ASSERT_EQ(outcome.m_errors, 0);
    const std::vector<RecordedFunction>& functions = outcome.m_hooks.m_functions;
    // The size is asserted because the lines below index the vector directly.
    ASSERT_EQ(functions.size(), 3u);
    // f's object is created first, the inner literal's second, the main function's last.
    EXPECT_EQ(functions[0].m_id, 1);
    EXPECT_EQ(functions[1].m_id, 0);
    EXPECT_EQ(functions[2].m_id, 2);
    EXPECT_TRUE(functions[2].m_root);

    const RecordedFunction& f = functions[1];
    EXPECT_EQ(f.m_debugName, "f");
    EXPECT_EQ(f.m_numParams, 2);
    // Parameters are not counted here, although they share the slot numbering: a and b take slots
    // 0 and 1, c and g take 2 and 3. The symbol table below lists all four in slot order.
    EXPECT_EQ(f.m_numLocals, 2);  // c and g
    EXPECT_EQ(f.m_symbols, (std::vector<std::string>{"a", "b", "c", "g"}));
    const RecordedFunction& inner = functions[0];
    EXPECT_EQ(inner.m_debugName, "g");
    // Names of the enclosing function are not visible inside a literal.
    EXPECT_EQ(outcome.m_hooks.listing(inner), (Listing{"getGlobal a", "returnValue", "return"}));
    EXPECT_EQ(functions[2].m_debugName, "__main");
    // The operand of pushFunction is the object's id, not its position in the vector: f has id 0
    // but stands at index 1.
    EXPECT_EQ(outcome.m_hooks.listing(functions[2]), (Listing{"pushFunction #0", "setLocal 0", "pushNull",
                                                              "getLocal 0", "call 0", "pop", "return"}));
}

// A literal is named after the last identifier of the target it is assigned to, or after its key
// in a table constructor. An unkeyed table item, an indexed target and a call argument offer no
// identifier, so the name stays empty. Names are recorded only with debug on, which is why the
// compile passes true.
TEST(CodeGenTest, FunctionLiteralNames) {
    struct NameCase {
        const char* text;
        const char* name;
    };
    const NameCase cases[] = {
        {"function f() {}", "f"},        {"function a.b() {}", "b"},    {"function a.b.c() {}", "c"},
        {"x = function() {};", "x"},     {"a.m = function() {};", "m"}, {"t = { k = function() {} };", "k"},
        {"t = { function() {} };", ""},  {"a[1] = function() {};", ""}, {"f(function() {});", ""},
        {"global function g() {}", "g"},
    };
    for (const NameCase& c : cases) {
        CompileOutcome outcome;
        compileForTest(c.text, &outcome, true);
        ASSERT_EQ(outcome.m_errors, 0) << c.text;
        // One literal and the main function make two. The literal is added first, so index 0 below
        // is the one whose name is checked.
        ASSERT_EQ(outcome.m_hooks.m_functions.size(), 2u) << c.text;
        EXPECT_EQ(outcome.m_hooks.m_functions[0].m_debugName, c.name) << c.text;
    }
}

// The source spans two lines, so with debug on the second statement would get a line marker. Here
// its code follows at once: pushInt1 takes bytes 0 to 3, setLocal 4 to 11, and the second
// statement starts at 12.
TEST(CodeGenTest, WithoutDebugThereAreNoNamesLinesOrTables) {
    CompileOutcome outcome;
    compileForTest("x = 1;\ny = 2;\n", &outcome, false);
    ASSERT_EQ(outcome.m_errors, 0);
    const RecordedFunction* main = outcome.m_hooks.root();
    EXPECT_EQ(main->m_debugName, "");
    EXPECT_TRUE(main->m_symbols.empty());
    EXPECT_TRUE(main->m_lineInfo.empty());
    // Passing true puts the byte address in front of each instruction and keeps line markers in
    // the listing, so their absence here is a real check.
    EXPECT_EQ(outcome.mainListing(true),
              (Listing{"0: pushInt1", "4: setLocal 0", "12: pushInt 2", "20: setLocal 1", "28: return"}));
}

TEST(CodeGenTest, DebugLineMarkersAndLineTable) {
    gmCompiler compiler;
    {
        CompileOutcome priming;  // the last marker is remembered across compiles: start from line 1
        compileForTest("p = 0;", &priming, true, &compiler);
    }
    CompileOutcome outcome;
    compileForTest("x = 1;\n\ny = 2;\nif (x) {\n}\n", &outcome, true, &compiler);
    ASSERT_EQ(outcome.m_errors, 0);
    // Each marker takes 4 bytes and moves the code after it: the one at 12 puts pushInt 2 at 16
    // instead of 12. The empty if body leaves the branch at 44 pointing just past itself, to 56.
    EXPECT_EQ(outcome.mainListing(true),
              (Listing{"0: pushInt1", "4: setLocal 0", "12: line", "16: pushInt 2", "24: setLocal 1",
                       "32: line", "36: getLocal 0", "44: branchIfZero 56", "56: return"}));
    const RecordedFunction* main = outcome.m_hooks.root();
    ASSERT_EQ(main->m_lineInfo.size(), 3u);
    EXPECT_EQ(main->m_lineInfo[0].m_address, 0);
    EXPECT_EQ(main->m_lineInfo[0].m_lineNumber, 1);
    EXPECT_EQ(main->m_lineInfo[1].m_address, 12);
    EXPECT_EQ(main->m_lineInfo[1].m_lineNumber, 3);
    EXPECT_EQ(main->m_lineInfo[2].m_address, 32);
    EXPECT_EQ(main->m_lineInfo[2].m_lineNumber, 4);
    EXPECT_EQ(main->m_symbols, (std::vector<std::string>{"x", "y"}));
}

// The number after begin is the debug flag and the one after end is the error result. A literal's
// object is requested before its body is generated, so "function 0" precedes "string s". The main
// function's object is requested only after its whole body, so "function 1" comes after "permanent
// g", the name of the global that is read. The local names x and y cause no calls.
TEST(CodeGenTest, HooksAreCalledInOrder) {
    CompileOutcome outcome;
    compileForTest("x = function() { return \"s\"; }; y = g;", &outcome, true);
    ASSERT_EQ(outcome.m_errors, 0);
    EXPECT_EQ(outcome.m_hooks.m_calls,
              (std::vector<std::string>{"begin 1", "function 0", "string s", "add 0", "permanent g",
                                        "function 1", "add 1", "end 0"}));
}

// With a in slot 0 and b in slot 1, the new local c gets slot 2, so `c = b` becomes getLocal 1 and
// setLocal 2. The default value 5 appears nowhere in the listing.
TEST(CodeGenTest, ParametersTakeTheFirstSlotsAndDefaultsGenerateNothing) {
    CompileOutcome outcome;
    compileForTest("x = function(a = 5, b) { c = b; return a; };", &outcome);
    ASSERT_EQ(outcome.m_errors, 0);
    const RecordedFunction& literal = outcome.m_hooks.m_functions[0];
    EXPECT_EQ(literal.m_numParams, 2);
    EXPECT_EQ(literal.m_numLocals, 1);
    EXPECT_EQ(outcome.m_hooks.listing(literal),
              (Listing{"getLocal 1", "setLocal 2", "getLocal 0", "returnValue", "return"}));
}

// The message is the full log entry without its newline and includes the source line, so leading
// line breaks in the text are part of the case.
struct ErrorCase {
    const char* text;
    const char* message;
};

// These texts all parse; only the generator rejects them. A function body starts without an
// enclosing loop, so the break in the third case is illegal although the literal stands inside a
// while. Its line is 4: two line breaks before the while and one inside the function. For a
// repeated parameter the line is that of the repetition, not of the first declaration.
const ErrorCase kGeneratorErrors[] = {
    {"break;", "error (1) illegal break statement"},
    {"continue;", "error (1) illegal continue statement"},
    {"\n\nwhile (c) { g = function() {\n break; }; }", "error (4) illegal break statement"},
    {"while (c) { } continue;", "error (1) illegal continue statement"},
    {"x = function() { while (1) {} break; };", "error (1) illegal break statement"},
    {"x = function(a, a) {};", "error (1) parameter a already declared"},
    {"x = function(a,\n b,\n a) {};", "error (3) parameter a already declared"},
    {"1 = 2;", "error (1) illegal l-value for '=' operator"},
    {"this = 1;", "error (1) illegal l-value for '=' operator"},
    {"f() = 1;", "error (1) illegal l-value for '=' operator"},
    {"\n++f();", "illegal l-value for '++/--' operator, line 2"},
    {"--3;", "illegal l-value for '++/--' operator, line 1"},
};

// By the time these errors are found the begin hook has already run, so the end hook must still be
// called, with 1, to close the session. No function counts as root after a failure.
TEST(CodeGenTest, ErrorsStopGenerationWithTheirMessage) {
    for (const ErrorCase& c : kGeneratorErrors) {
        CompileOutcome outcome;
        compileForTest(c.text, &outcome);
        EXPECT_EQ(outcome.m_errors, 1) << c.text;
        EXPECT_EQ(outcome.m_log, std::vector<std::string>{c.message}) << c.text;
        EXPECT_EQ(outcome.m_hooks.root(), nullptr) << c.text;
        // Calling back() on an empty vector is undefined, so this check has to stop the test
        // first.
        ASSERT_FALSE(outcome.m_hooks.m_calls.empty());
        EXPECT_EQ(outcome.m_hooks.m_calls.back(), "end 1") << c.text;
    }
}

gmParseNode node(std::uint32_t a_category, std::uint32_t a_kind, std::uint32_t a_detail = 0) {
    gmParseNode n{};
    n.m_category = a_category;
    n.m_kind = a_kind;
    n.m_detail = a_detail;
    n.m_line = 1;
    return n;
}

// Trees the parser never builds still end in a clean failure.
TEST(CodeGenTest, MalformedTreesFail) {
    // The nodes live on this function's stack and link to each other by address, so they have to
    // outlive the generate calls below. The same constant can serve as a child of several trees
    // because the generator takes them through const pointers.
    gmParseNode one = node(CTYPE_EXPRESSION, CTYPE_CONSTANT, CTYPE_INT);
    one.m_value.m_iValue = 1;
    gmParseNode strangeOperator = node(CTYPE_EXPRESSION, CTYPE_OPERATION, 99);
    strangeOperator.m_children[0] = &one;
    gmParseNode strangeConstant = node(CTYPE_EXPRESSION, CTYPE_CONSTANT, 9);
    gmParseNode dot = node(CTYPE_EXPRESSION, CTYPE_OPERATION, CTYPE_DOT);
    dot.m_children[0] = &one;
    dot.m_children[1] = &one;
    gmParseNode strangeStatement = node(CTYPE_STATEMENT, 42);
    // The operator, constant and statement codes 99, 9 and 42 stand for kinds the generator does
    // not handle, while the dot has a constant on its right where a member name belongs. The
    // unknown statement fails with an empty log, so callers have to go by the return value and not
    // by the presence of a message.
    const struct {
        const gmParseNode* root;
        std::vector<std::string> log;
    } cases[] = {
        {&strangeOperator, {"error (1) unkown operator"}},
        {&strangeConstant, {"unkown constant type"}},
        {&dot, {"error (1) illegal dot operator"}},
        {&strangeStatement, {}},
    };
    for (const auto& c : cases) {
        gmLog log;
        RecordingHooks hooks;
        // Each tree gets a new generator, log and hooks, so the outcome of one case cannot leak
        // into the next.
        std::unique_ptr<gmCodeGen> created = gmCodeGen::create();
        gmCodeGen& generator = *created;
        EXPECT_EQ(generator.generate(c.root, &hooks, false, &log), 1);
        generator.unlock();
        std::vector<std::string> entries;
        // The flag starts the walk at the first entry, and the same variable is passed on each
        // further call; a null entry ends the loop.
        bool first = true;
        for (const char* entry = log.getEntry(&first); entry; entry = log.getEntry(&first))
            entries.push_back(entry);
        for (std::string& entry : entries) entry.pop_back();  // the log's newline
        EXPECT_EQ(entries, c.log);
        // Even a tree that fails at its first node produces the matching pair of begin and end,
        // with no function created in between.
        EXPECT_EQ(hooks.m_calls, (std::vector<std::string>{"begin 0", "end 1"}));
    }
}

// The names v0 to v299 take slots 0 to 299, so x gets 300 and y gets 301. Slot 257 does not fit in
// one byte, so a lookup that cut the number short would read another variable. Declaring v40
// global afterwards redirects both later uses of it to the global, and its old slot is not handed
// out again.
TEST(CodeGenTest, ManyVariablesResolveToTheirOwnSlots) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    text += "x = v257; global v40; y = v40; v40 = 1;";
    CompileOutcome outcome;
    compileForTest(text.c_str(), &outcome);
    ASSERT_EQ(outcome.m_errors, 0);
    Listing listing = outcome.mainListing();
    // The last three statements with code give two instructions each, and the closing return makes
    // seven. The 300 assignments before them guarantee that the listing is long enough for this
    // iterator arithmetic.
    Listing tail(listing.end() - 7, listing.end());
    EXPECT_EQ(tail, (Listing{"getLocal 257", "setLocal 300", "getGlobal v40", "setLocal 301", "pushInt1",
                             "setGlobal v40", "return"}));
}

// Hooks that cannot make a function object stop the compile instead of emitting a null operand.
class NoFunctionHooks : public RecordingHooks {
public:
    // Everything else is inherited from RecordingHooks, so the missing function object is the only
    // difference from the hooks the other tests use.
    gmFunctionObject* createFunctionObject() override { return nullptr; }
};

TEST(CodeGenTest, HooksWithoutObjectsFailTheCompile) {
    // The first text needs an object only for the main function, the second needs one for the
    // literal before that, so both places that ask for an object are reached.
    for (const char* text : {"x = 1;", "f = function() {};"}) {
        gmLog log;
        NoFunctionHooks hooks;
        gmCompiler compiler;
        EXPECT_EQ(gmCompileText(compiler, text, &hooks, false, &log), 1) << text;
        bool first = true;
        // The entry comes straight from the log here, so it still carries its newline.
        EXPECT_STREQ(log.getEntry(&first), "internal error\n") << text;
        EXPECT_TRUE(hooks.m_functions.empty()) << text;
    }
}

// What matters is the shape of the tree, not the length of the text. Long left-leaning chains and
// long statement lists have to compile, while deeply nested prefix operators have to end in an
// ordinary error and not in an exhausted call stack.
TEST(CodeGenTest, LongChainsCompileOrFailCleanly) {
    std::string moderate = "x = a";
    for (int i = 0; i < 2000; ++i) moderate += " + a";
    moderate += ";";
    CompileOutcome ok;
    compileForTest(moderate.c_str(), &ok);
    EXPECT_EQ(ok.m_errors, 0);

    // Addition groups to the left, so each further "+a*a" puts the whole chain so far one level
    // deeper on the left side, with only a small product on the right. A generator that called
    // itself for each left operand would go 100000 levels deep.
    std::string huge = "x = a";
    for (int i = 0; i < 100000; ++i) huge += "+a*a";
    huge += ";";
    CompileOutcome chain;
    compileForTest(huge.c_str(), &chain);
    EXPECT_EQ(chain.m_errors, 0);

    // Member and index accesses also nest through their left side, here 100000 levels in two
    // alternating kinds of node.
    std::string members = "x = a";
    for (int i = 0; i < 50000; ++i) members += ".b[1]";
    members += ";";
    CompileOutcome memberChain;
    compileForTest(members.c_str(), &memberChain);
    EXPECT_EQ(memberChain.m_errors, 0);

    // Each `!` is the operand of the one before it. The innermost operand is a variable, so
    // constant folding cannot shorten the chain, and the depth limit has to stop it.
    std::string nested = "x = ";
    for (int i = 0; i < 3000; ++i) nested += "!";
    nested += "a;";
    CompileOutcome failed;
    compileForTest(nested.c_str(), &failed);
    EXPECT_EQ(failed.m_errors, 1);
    EXPECT_EQ(failed.m_log, std::vector<std::string>{"error (1) code nested too deeply"});

    // Statements are linked as a list, which can be just as deep as a nested expression if it is
    // walked recursively. The text also repeats one local, so the number of slots stays at one.
    std::string statements;
    for (int i = 0; i < 100000; ++i) statements += "x = x + 1;\n";
    CompileOutcome many;
    compileForTest(statements.c_str(), &many);
    EXPECT_EQ(many.m_errors, 0);
}

}  // namespace
