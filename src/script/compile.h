// One compile of a script text: dialect rewrite, parse, code generation. Whatever happens, the
// parse tree and the generator this compile took are free again when it goes out of scope.
#pragma once

#include <memory>
#include <string>

class gmCodeGen;
class gmCodeGenHooks;
class gmLog;
class gmParseTree;

// The parse tree and the code generator that compiles share, kept between compiles so their memory
// is reused. Each machine has one; a compile that finds either busy fails.
class gmCompiler {
public:
    gmCompiler();
    ~gmCompiler();
    gmCompiler(const gmCompiler&) = delete;
    gmCompiler& operator=(const gmCompiler&) = delete;

    gmParseTree& tree() { return *m_tree; }
    gmCodeGen& generator() { return *m_generator; }
    // Resets the tree and frees the generator's memory.
    void release();

private:
    std::unique_ptr<gmParseTree> m_tree;
    std::unique_ptr<gmCodeGen> m_generator;
};

class gmCompile {
public:
    // Rewrites the dialect; the rewritten text, when it changed, is what gets compiled.
    gmCompile(gmCompiler& a_compiler, const char* a_text);
    ~gmCompile();
    gmCompile(const gmCompile&) = delete;
    gmCompile& operator=(const gmCompile&) = delete;

    const char* text() const { return m_text; }
    // The error count: 0, 1, or 2 after a parser stack overflow.
    int parse(gmLog* a_log);
    // After a successful parse: 0, or 1 after a generation error.
    int generate(gmCodeGenHooks* a_hooks, bool a_debug, gmLog* a_log);

private:
    gmCompiler& m_compiler;
    std::string m_rewritten;
    const char* m_text;
    bool m_ownsTree = false;
    bool m_ownsGenerator = false;
};

// The whole sequence with hooks made beforehand: 0 when the main function was handed over.
int gmCompileText(gmCompiler& a_compiler, const char* a_text, gmCodeGenHooks* a_hooks, bool a_debug,
                  gmLog* a_log);
