// Test aid: compiles a text against recording compile hooks and lists each generated
// function's instructions, one readable line per instruction.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "script/code_gen_hooks.h"
#include "script/function_object.h"

struct RecordedFunction {
    int m_id;  // creation order of its function object
    bool m_root;
    std::vector<std::uint8_t> m_code;
    int m_numParams;
    int m_numLocals;
    int m_maxStackSize;
    std::string m_debugName;  // "" when none
    std::vector<std::string> m_symbols;
    std::vector<gmLineInfo> m_lineInfo;
};

// Hands out fake objects whose addresses identify them; nothing is ever dereferenced.
class RecordingHooks : public gmCodeGenHooks {
public:
    bool begin(bool a_debug) override;
    bool addFunction(gmGeneratedFunction& a_info) override;
    bool end(int a_errors) override;
    gmFunctionObject* createFunctionObject() override;
    gmStringObject* permanentString(const char* a_text) override;
    gmStringObject* string(const char* a_text) override;

    // "begin 1", "function 0", "permanent x", "string y", "add 0", "end 0" in call order.
    std::vector<std::string> m_calls;
    std::vector<RecordedFunction> m_functions;  // in order of addFunction

    const RecordedFunction* root() const;
    const RecordedFunction* byId(int a_id) const;
    // "pushInt 5", "getGlobal x", "pushString \"s\"", "pushFunction #1", "branch 40", ...
    std::vector<std::string> listing(const RecordedFunction& a_function, bool a_withLines = false) const;

private:
    std::string describe(std::uint32_t a_opcode, std::uint64_t a_operand) const;

    std::deque<std::string> m_permanent;
    std::deque<std::string> m_strings;
    std::deque<int> m_functionIds;
};

struct CompileOutcome {
    int m_errors = 0;
    std::vector<std::string> m_log;  // entries without their trailing newline
    RecordingHooks m_hooks;

    std::vector<std::string> mainListing(bool a_withLines = false) const;
};

class gmCompiler;

// Runs the whole compile sequence (rewrite, parse, generate) on the text, with the given compiler or
// a fresh one.
void compileForTest(const char* a_text, CompileOutcome* a_outcome, bool a_debug = false,
                    gmCompiler* a_compiler = nullptr);
