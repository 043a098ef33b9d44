/*
 * gmCompileText runs the steps in order: the constructor settles which text to compile, parse
 * claims the shared tree, and generate claims the shared generator and hands it the tree's root.
 * Each claim is noted in a flag, and the destructor gives back only what was claimed, on error
 * returns too.
 */
#include "script/compile.h"

#include "script/codegen.h"
#include "script/parse_tree.h"
#include "script/rewriter.h"

gmCompiler::gmCompiler() : m_tree(std::make_unique<gmParseTree>()), m_generator(gmCodeGen::create()) {}

gmCompiler::~gmCompiler() = default;

void gmCompiler::release() {
    m_tree->reset();
    m_generator->releaseMemory();
}

gmCompile::gmCompile(gmCompiler& a_compiler, const char* a_text)
    : m_compiler(a_compiler), m_text(a_text ? a_text : "") {
    // m_text points either into m_rewritten or at the caller's own text, which must then outlive
    // this object.
    if (rewriteScriptDialect(m_text, m_rewritten)) m_text = m_rewritten.c_str();
}

gmCompile::~gmCompile() {
    // A nested compile that found them busy must not free the outer compile's tree or generator.
    if (m_ownsTree) m_compiler.tree().reset();
    if (m_ownsGenerator) m_compiler.generator().unlock();
}

int gmCompile::parse(gmLog* a_log) {
    gmParseTree& tree = m_compiler.tree();
    if (tree.inUse()) return 1;
    // Set before parsing, so the destructor resets the tree after a failed parse as well.
    m_ownsTree = true;
    return tree.parse(m_text, a_log);
}

int gmCompile::generate(gmCodeGenHooks* a_hooks, bool a_debug, gmLog* a_log) {
    gmCodeGen& generator = m_compiler.generator();
    // m_ownsTree shows that parse claimed the tree, not that it succeeded; callers must stop on a
    // non-zero parse result, as gmCompileText does.
    if (!m_ownsTree || generator.inUse()) return 1;
    m_ownsGenerator = true;
    return generator.generate(m_compiler.tree().root(), a_hooks, a_debug, a_log);
}

int gmCompileText(gmCompiler& a_compiler, const char* a_text, gmCodeGenHooks* a_hooks, bool a_debug,
                  gmLog* a_log) {
    gmCompile compile(a_compiler, a_text);
    if (int errors = compile.parse(a_log)) return errors;
    return compile.generate(a_hooks, a_debug, a_log);
}
