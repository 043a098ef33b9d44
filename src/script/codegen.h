// The code generator: turns a parse tree into one function per function literal plus a main
// function, handed over through the compile hooks. One per compiler; one compile at a time.
#pragma once

#include <memory>

class gmCodeGenHooks;
class gmLog;
struct gmParseNode;

class gmCodeGen {
public:
    static std::unique_ptr<gmCodeGen> create();

    // Frees the function states and lists; nothing while in use.
    virtual void releaseMemory() = 0;
    // 0 on success, 1 after an error or when already in use. Stays in use until unlock.
    virtual int generate(const gmParseNode* a_root, gmCodeGenHooks* a_hooks, bool a_debug, gmLog* a_log) = 0;
    virtual void unlock() = 0;
    virtual bool inUse() const = 0;
    virtual ~gmCodeGen() = default;
};
