#include "script/compile.h"

#include "script/codegen.h"
#include "script/parse_tree.h"
#include "script/rewriter.h"

gmCompile::gmCompile(const char* a_text) : m_text(a_text ? a_text : "") {
    if (rewriteScriptDialect(m_text, m_rewritten)) m_text = m_rewritten.c_str();
}

gmCompile::~gmCompile() {
    // A nested compile that found them busy must not free the outer compile's tree or generator.
    if (m_ownsTree) gmParseTree::instance().reset();
    if (m_ownsGenerator) gmCodeGen::instance().unlock();
}

int gmCompile::parse(gmLog* a_log) {
    gmParseTree& tree = gmParseTree::instance();
    if (tree.inUse()) return 1;
    m_ownsTree = true;
    return tree.parse(m_text, a_log);
}

int gmCompile::generate(gmCodeGenHooks* a_hooks, bool a_debug, gmLog* a_log) {
    gmCodeGen& generator = gmCodeGen::instance();
    if (!m_ownsTree || generator.inUse()) return 1;
    m_ownsGenerator = true;
    return generator.generate(gmParseTree::instance().root(), a_hooks, a_debug, a_log);
}

int gmCompileText(const char* a_text, gmCodeGenHooks* a_hooks, bool a_debug, gmLog* a_log) {
    gmCompile compile(a_text);
    if (int errors = compile.parse(a_log)) return errors;
    return compile.generate(a_hooks, a_debug, a_log);
}
