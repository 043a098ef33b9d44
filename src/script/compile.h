// One compile of a script text: dialect rewrite, parse, code generation. Whatever happens, the
// parse tree and the generator this compile took are free again when it goes out of scope.
#pragma once

#include <string>

class gmCodeGenHooks;
class gmLog;

class gmCompile {
public:
    // Rewrites the dialect; the rewritten text, when it changed, is what gets compiled.
    explicit gmCompile(const char* a_text);
    ~gmCompile();
    gmCompile(const gmCompile&) = delete;
    gmCompile& operator=(const gmCompile&) = delete;

    const char* text() const { return m_text; }
    // The error count: 0, 1, or 2 after a parser stack overflow.
    int parse(gmLog* a_log);
    // After a successful parse: 0, or 1 after a generation error.
    int generate(gmCodeGenHooks* a_hooks, bool a_debug, gmLog* a_log);

private:
    std::string m_rewritten;
    const char* m_text;
    bool m_ownsTree = false;
    bool m_ownsGenerator = false;
};

// The whole sequence with hooks made beforehand: 0 when the main function was handed over.
int gmCompileText(const char* a_text, gmCodeGenHooks* a_hooks, bool a_debug, gmLog* a_log);
