/*
 * Turns a parse tree into byte code, one function at a time, and hands each finished function to
 * the hooks. The generator walks the tree recursively and emits into the current function state,
 * which holds that function's code, names and line table. A function literal pushes a fresh state
 * and pops it when done, so inner functions reach the hooks before the one around them. Forward
 * jumps are reserved or chained and filled in once their target is known. A failure returns false
 * up the whole walk. After generate has run, the generator stays locked until unlock is called.
 */
#include "script/codegen.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "script/byte_stream.h"
#include "script/code_gen_hooks.h"
#include "script/generated_function.h"
#include "script/log.h"
#include "script/parse_tree.h"

namespace {

// The walk recurses once per nesting level of the tree; past this it reports instead of
// exhausting the native stack. Chains of two-operand operators are walked without recursion.
constexpr int kMaxNesting = 1000;

// Global function that generateCopyOnWrite calls by name, so the machine has to provide a global
// of exactly this name for arrow assignments to work.
constexpr char kVecOwn[] = "__qb_vecOwn";
// Hidden names that go through declare like any other local, so each takes one slot per function
// however often it is needed, and appears in the debug symbols under this name.
constexpr char kIncDecTemp[] = "__t0";
constexpr char kForeachKey[] = "__t1";

// A declaration node's m_detail is cast straight to these values, so the numbering must stay in
// step with what the parse tree stores.
enum VariableKind { KIND_LOCAL = 0, KIND_GLOBAL = 1, KIND_MEMBER = 2 };

// The name is borrowed, not copied: it points into the parse tree or at one of the constants
// above. The tree must therefore stay alive until the function has been handed over.
struct Variable {
    int m_slot;  // local index, or -1
    int m_kind;
    const char* m_name;
};

// Everything that belongs to one function under construction. It listens to its own code buffer so
// that instruction offsets can be paired with source lines. States are pooled and reused, so a new
// field also has to be reset in clear.
class gmFunctionState final : public gmInstructionListener {
public:
    std::vector<Variable> m_variables;
    // The next free slot, which is also the number of slots handed out so far. Slots are not
    // reused within a function. Parameters are declared first and so take the lowest ones.
    int m_nextLocal = 0;
    gmByteCodeGen m_code;
    int m_currentLine = 1;
    bool m_debug = false;
    std::vector<gmLineInfo> m_lineInfo;
    std::vector<const char*> m_symbols;
    // Open-addressing index over m_variables once a function has many of them, so a text with
    // thousands of top-level functions does not resolve names in quadratic time.
    std::vector<int> m_index;

    // Empties the vectors without giving up their capacity, so a reused state seldom has to
    // allocate. The listener is set again each time because the code buffer must report to this
    // very state.
    void clear(bool a_debug, bool a_swapEndian) {
        m_variables.clear();
        m_index.clear();
        m_nextLocal = 0;
        m_code.resetCode();
        m_code.setSwapEndian(a_swapEndian);
        m_code.setListener(this);
        m_currentLine = 1;
        m_debug = a_debug;
        m_lineInfo.clear();
        m_symbols.clear();
    }

    // Records the offset with whatever m_currentLine holds at that moment, so callers set the line
    // before emitting. Branches filled in later report an earlier offset, which leaves the list
    // unsorted until finishLineTable runs.
    void onInstruction(std::uint32_t a_offset) override {
        if (!m_debug) return;
        gmLineInfo entry{static_cast<int>(a_offset), m_currentLine};
        if (!m_lineInfo.empty() && m_lineInfo.back().m_address == entry.m_address &&
            m_lineInfo.back().m_lineNumber == entry.m_lineNumber) {
            return;
        }
        m_lineInfo.push_back(entry);
    }

    // Returns null for an unknown name. The pointer goes into m_variables and is valid only until
    // the next declare, which may move the vector.
    Variable* find(const char* a_name) {
        // The index stays empty while there are fewer than 32 variables, and a plain scan serves
        // until then.
        if (m_index.empty()) {
            for (Variable& variable : m_variables) {
                if (std::strcmp(variable.m_name, a_name) == 0) return &variable;
            }
            return nullptr;
        }
        std::size_t mask = m_index.size() - 1;
        // Linear probing that stops at the first free entry. It is sure to end because indexNewest
        // keeps at least half of the entries free. The mask works as a modulo since the size is a
        // power of two.
        for (std::size_t i = hash(a_name) & mask;; i = (i + 1) & mask) {
            int entry = m_index[i];
            if (entry < 0) return nullptr;
            Variable& variable = m_variables[static_cast<std::size_t>(entry)];
            if (std::strcmp(variable.m_name, a_name) == 0) return &variable;
        }
    }

    // Finds or adds the name, then sets its kind, so a later declaration overrides an earlier one.
    // A slot is given once and kept: a name declared local, then global, then local again returns
    // to its first slot. Copy the slot out before declaring another name, as the reference may
    // dangle after that.
    Variable& declare(const char* a_name, int a_kind) {
        Variable* variable = find(a_name);
        if (!variable) {
            m_variables.push_back(Variable{-1, a_kind, a_name});
            variable = &m_variables.back();
            indexNewest();
        }
        variable->m_kind = a_kind;
        if (a_kind == KIND_LOCAL && variable->m_slot < 0) variable->m_slot = m_nextLocal++;
        return *variable;
    }

    static std::size_t hash(const char* a_name) {
        std::size_t h = 2166136261u;
        for (; *a_name; ++a_name) h = (h ^ static_cast<unsigned char>(*a_name)) * 16777619u;
        return h;
    }

    // Call after each push to m_variables. At 32 variables the index is built with 128 entries and
    // serves up to 64. The 65th finds 128 < 130, so the table is rebuilt with bit_ceil(260) = 512
    // entries and all names are inserted anew.
    void indexNewest() {
        constexpr std::size_t kIndexFrom = 32;
        std::size_t count = m_variables.size();
        if (count < kIndexFrom) return;
        if (m_index.size() < count * 2) {
            m_index.assign(count * 4 > 128 ? std::bit_ceil(count * 4) : 128, -1);
            for (std::size_t i = 0; i < count; ++i) insertIndex(i);
        } else {
            insertIndex(count - 1);
        }
    }

    // Needs a free entry and a name not yet in the index. Both hold because indexNewest grows the
    // table first and declare adds a name only after find has failed.
    void insertIndex(std::size_t a_variable) {
        std::size_t mask = m_index.size() - 1;
        std::size_t i = hash(m_variables[a_variable].m_name) & mask;
        while (m_index[i] >= 0) i = (i + 1) & mask;
        m_index[i] = static_cast<int>(a_variable);
    }

    // Sorted by offset, each run of one line reduced to its first entry.
    void finishLineTable() {
        // Sorting must come before the merging below, which compares neighbours only. A loop's
        // exit branch, for example, is filled after the body and so is recorded after it, though
        // its offset lies before.
        std::sort(m_lineInfo.begin(), m_lineInfo.end(),
                  [](const gmLineInfo& a, const gmLineInfo& b) { return a.m_address < b.m_address; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_lineInfo.size(); ++i) {
            if (kept > 0 && m_lineInfo[kept - 1].m_lineNumber == m_lineInfo[i].m_lineNumber) continue;
            m_lineInfo[kept++] = m_lineInfo[i];
        }
        m_lineInfo.resize(kept);
    }

    // Turns the variable list into an array indexed by slot. Globals and members that were never
    // local have slot -1 and are left out.
    void buildSymbols() {
        m_symbols.assign(static_cast<std::size_t>(m_nextLocal), nullptr);
        for (const Variable& variable : m_variables) {
            if (variable.m_slot >= 0) m_symbols[static_cast<std::size_t>(variable.m_slot)] = variable.m_name;
        }
    }
};

// One loop being generated. Jumps whose target is not yet known form linked lists through
// m_patches, with indices rather than pointers because that vector grows.
struct LoopRecord {
    int m_breaks;     // head of the break chain in the patch list, or -1
    int m_continues;  // head of the continue chain, or -1
    int m_enclosing;  // the current loop when this one started
};

struct Patch {
    int m_position;  // of an 8-byte branch operand
    int m_next;
};

// Accepts null and answers false, so optional children can be tested without a check of their own.
bool isKind(const gmParseNode* a_node, std::uint32_t a_category, std::uint32_t a_kind) {
    return a_node && a_node->m_category == a_category && a_node->m_kind == a_kind;
}
bool isIdentifier(const gmParseNode* a_node) {
    return isKind(a_node, CTYPE_EXPRESSION, CTYPE_IDENTIFIER);
}
bool isOperation(const gmParseNode* a_node, std::uint32_t a_op) {
    return isKind(a_node, CTYPE_EXPRESSION, CTYPE_OPERATION) && a_node->m_detail == a_op;
}

// The instruction of an operation that reads its left operand and then one more thing: a
// member read or a two-operand operator. Chains of these are generated without recursion.
gmOpcode chainOpcode(const gmParseNode* a_node) {
    if (!isKind(a_node, CTYPE_EXPRESSION, CTYPE_OPERATION)) return BC_COUNT;
    switch (a_node->m_detail) {
        case CTYPE_DOT:
            return BC_GETDOT;
        case CTYPE_ARRAY_INDEX:
            return BC_GETIND;
        case CTYPE_TIMES:
            return BC_MUL;
        case CTYPE_DIVIDE:
            return BC_DIV;
        case CTYPE_REM:
            return BC_MOD;
        case CTYPE_ADD:
            return BC_ADD;
        case CTYPE_MINUS:
            return BC_SUB;
        case CTYPE_LT:
            return BC_LT;
        case CTYPE_GT:
            return BC_GT;
        case CTYPE_LTE:
            return BC_LTE;
        case CTYPE_GTE:
            return BC_GTE;
        case CTYPE_EQ:
            return BC_EQ;
        case CTYPE_NEQ:
            return BC_NEQ;
        case CTYPE_BOR:
            return BC_BITOR;
        case CTYPE_BXOR:
            return BC_BITXOR;
        case CTYPE_BAND:
            return BC_BITAND;
        case CTYPE_BSL:
            return BC_SHIFTLEFT;
        case CTYPE_BSR:
            return BC_SHIFTRIGHT;
        default:
            return BC_COUNT;
    }
}

class gmCodeGenPrivate final : public gmCodeGen {
public:
    void releaseMemory() override;
    int generate(const gmParseNode* a_root, gmCodeGenHooks* a_hooks, bool a_debug, gmLog* a_log) override;
    void unlock() override;
    bool inUse() const override { return m_inUse; }

private:
    // Scope guard over the nesting limit of the walk.
    class Nesting {
    public:
        // The destructor undoes the count on every way out, early error returns included.
        explicit Nesting(gmCodeGenPrivate& a_gen) : m_gen(a_gen) { ++m_gen.m_nesting; }
        ~Nesting() { --m_gen.m_nesting; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        gmCodeGenPrivate& m_gen;
    };

    // States in use form a stack: takeState enters a function, giveBackState returns to the one
    // around it. The two calls must be paired even when generation fails in between.
    gmFunctionState* takeState();
    void giveBackState();
    // Looks up m_state at each call, so the same expression writes into another function's buffer
    // after takeState or giveBackState.
    gmByteCodeGen& code() { return m_state->m_code; }

    // Logs only. It counts nothing, so the caller must also return false, which is what makes
    // generate report the failure. Without a log the message is dropped.
    template <typename... Args>
    void error(const char* a_format, Args... a_args) {
        if (m_log) m_log->logEntry(a_format, a_args...);
    }

    bool walk(const gmParseNode* a_node, const char* a_debugName = nullptr);
    bool walkList(const gmParseNode* a_node);
    void markLine(const gmParseNode* a_node);
    bool generateChain(const gmParseNode* a_node);
    bool generateDeclaration(const gmParseNode* a_node);
    bool generateStatement(const gmParseNode* a_node);
    bool generateExpression(const gmParseNode* a_node, const char* a_debugName = nullptr);

    bool generateIf(const gmParseNode* a_node);
    bool generateWhile(const gmParseNode* a_node);
    bool generateDowhile(const gmParseNode* a_node);
    bool generateFor(const gmParseNode* a_node);
    bool generateForeach(const gmParseNode* a_node);
    bool generateFork(const gmParseNode* a_node);
    bool generateJump(const gmParseNode* a_node, bool a_break);

    bool generateOperation(const gmParseNode* a_node);
    bool generateAssign(const gmParseNode* a_node);
    bool generateCopyOnWrite(const gmParseNode* a_object);
    bool generateIncDec(const gmParseNode* a_node);
    bool generateCall(const gmParseNode* a_node);
    bool generateTable(const gmParseNode* a_node);
    bool generateFunction(const gmParseNode* a_node, const char* a_debugName);
    bool generateConstant(const gmParseNode* a_node);

    bool readIdentifier(const gmParseNode* a_node);
    bool storeIdentifier(const gmParseNode* a_node);
    bool emitName(gmOpcode a_op, const char* a_name);
    bool memberName(const gmParseNode* a_member, const gmParseNode* a_dot, const char** a_name);

    // Leaves room for a branch instruction, whose 8-byte operand comes last, and returns its
    // position for fillBranch.
    int reserveBranch() { return code().reserve(12); }
    void fillBranch(int a_slot, gmOpcode a_op, int a_target);
    void pushLoop();
    void popLoop(int a_breakTarget, int a_continueTarget);
    void applyPatches(int a_head, int a_target);

    bool finishFunction(gmFunctionObject* a_object, bool a_root, int a_numParams, const char* a_debugName);

    bool m_inUse = false;
    std::uint32_t m_errorCount = 0;
    gmLog* m_log = nullptr;
    gmCodeGenHooks* m_hooks = nullptr;
    bool m_debug = false;
    // Index into m_loops of the innermost loop that break and continue refer to, or -1 outside any
    // loop of the current function.
    int m_currentLoop = -1;
    std::vector<std::unique_ptr<gmFunctionState>> m_states;
    // Entries below this count are active and the last of them is m_state. Those above are cleared
    // and wait for reuse.
    std::size_t m_statesInUse = 0;
    gmFunctionState* m_state = nullptr;
    std::vector<LoopRecord> m_loops;
    std::vector<Patch> m_patches;
    int m_nesting = 0;
    std::vector<const gmParseNode*> m_spine;  // left operands of the chains being generated
    // The line of the last `line` instruction, shared by every function and compile of this generator.
    std::uint32_t m_lastLineInstruction = 0;
};

// Makes the new state current at once, so code meant for the enclosing function has to be emitted
// before this call. The states are held by unique_ptr, so growing the vector does not move them
// and pointers to outer states stay valid.
gmFunctionState* gmCodeGenPrivate::takeState() {
    if (m_statesInUse == m_states.size()) m_states.push_back(std::make_unique<gmFunctionState>());
    gmFunctionState* state = m_states[m_statesInUse++].get();
    state->clear(m_debug, m_hooks->swapEndian());
    m_state = state;
    return state;
}

void gmCodeGenPrivate::giveBackState() {
    --m_statesInUse;
    m_states[m_statesInUse]->clear(false, false);
    m_state = m_statesInUse ? m_states[m_statesInUse - 1].get() : nullptr;
}

// Does nothing between generate and unlock. Assigning fresh vectors gives the storage back, where
// clear would keep it.
void gmCodeGenPrivate::releaseMemory() {
    if (m_inUse) return;
    m_states.clear();
    m_states.shrink_to_fit();
    m_loops = std::vector<LoopRecord>();
    m_patches = std::vector<Patch>();
}

// Ends the lock that generate takes and forgets the borrowed log and hooks. It keeps the pooled
// states for the next run; releaseMemory drops those.
void gmCodeGenPrivate::unlock() {
    m_inUse = false;
    m_errorCount = 0;
    m_log = nullptr;
    m_hooks = nullptr;
    m_debug = false;
    m_loops.clear();
    m_patches.clear();
    m_currentLoop = -1;
}

// Returns 0 on success and 1 on failure; the walk stops at the first error, so the count goes no
// higher. If the generator is still locked or there are no hooks, it returns 1 without calling
// begin or end. Otherwise it stays locked afterwards, on failure too, until unlock is called.
int gmCodeGenPrivate::generate(const gmParseNode* a_root, gmCodeGenHooks* a_hooks, bool a_debug,
                               gmLog* a_log) {
    if (m_inUse || !a_hooks) return 1;
    m_inUse = true;
    m_errorCount = 0;
    m_log = a_log;
    m_hooks = a_hooks;
    m_debug = a_debug;
    m_loops.clear();
    m_patches.clear();
    m_currentLoop = -1;
    m_nesting = 0;
    m_hooks->begin(m_debug);

    takeState();
    // An empty tree is valid and yields a main function holding just the return. Function literals
    // met here are handed to the hooks during the walk, before it is known whether the rest
    // succeeds; the hooks learn the outcome through end.
    bool ok = walkList(a_root);
    if (ok) {
        code().emit(BC_RET);
        ok = finishFunction(m_hooks->createFunctionObject(), true, 0, "__main");
    }
    if (!ok) m_errorCount = 1;
    while (m_statesInUse) giveBackState();

    m_hooks->end(static_cast<int>(m_errorCount));
    return static_cast<int>(m_errorCount);
}

// Hands the current state over to the hooks. The pointers in the info refer to the state's own
// buffers, which are cleared soon after, so addFunction has to copy whatever it wants to keep.
bool gmCodeGenPrivate::finishFunction(gmFunctionObject* a_object, bool a_root, int a_numParams,
                                      const char* a_debugName) {
    gmFunctionState& state = *m_state;
    // Many emit calls in this file ignore their result. This check catches such a failure before
    // the code is handed over.
    if (!a_object || state.m_code.failed()) {
        error("internal error");
        return false;
    }
    gmGeneratedFunction info{};
    info.m_functionObject = a_object;
    info.m_root = a_root;
    info.m_byteCode = state.m_code.data();
    info.m_byteCodeLength = static_cast<std::uint32_t>(state.m_code.size());
    info.m_numParams = a_numParams;
    // Parameters sit in the first slots and are not counted here: with two parameters and three
    // further locals m_nextLocal is 5, and this gives 3.
    info.m_numLocals = state.m_nextLocal - a_numParams;
    info.m_maxStackSize = state.m_code.maxTos();
    // Without debug these fields stay zero from the initialiser above.
    if (m_debug) {
        state.finishLineTable();
        state.buildSymbols();
        info.m_debugName = a_debugName;
        info.m_symbols = state.m_symbols.empty() ? nullptr : state.m_symbols.data();
        info.m_lineInfoCount = static_cast<int>(state.m_lineInfo.size());
        info.m_lineInfo = state.m_lineInfo.empty() ? nullptr : state.m_lineInfo.data();
    }
    m_hooks->addFunction(info);
    return true;
}

// One node: its `line` marker, its code, and the pop of a discarded value.
bool gmCodeGenPrivate::walk(const gmParseNode* a_node, const char* a_debugName) {
    if (!a_node) return true;
    Nesting nesting(*this);
    if (m_nesting > kMaxNesting) {
        error("error (%u) code nested too deeply", a_node->m_line);
        return false;
    }
    markLine(a_node);
    switch (a_node->m_category) {
        case CTYPE_DECLARATION:
            return generateDeclaration(a_node);
        case CTYPE_STATEMENT:
            return generateStatement(a_node);
        case CTYPE_EXPRESSION:
            if (!generateExpression(a_node, a_debugName)) return false;
            // A value nobody uses must leave the stack here, or each run of the statement would
            // leave one more entry behind.
            if (a_node->m_flags & F_IS_DISCARD) code().emit(BC_POP);
            return true;
        default:
            return false;
    }
}

void gmCodeGenPrivate::markLine(const gmParseNode* a_node) {
    if (!m_debug) return;
    // Set before BC_LINE is emitted, so that this instruction too is recorded under the new line.
    m_state->m_currentLine = static_cast<int>(a_node->m_line);
    // A block gets no line instruction of its own; its statements mark their own lines.
    bool compound = isKind(a_node, CTYPE_STATEMENT, CTYPE_COMPOUND);
    if (!compound && a_node->m_line != m_lastLineInstruction) {
        code().emit(BC_LINE);
        m_lastLineInstruction = a_node->m_line;
    }
}

bool gmCodeGenPrivate::walkList(const gmParseNode* a_node) {
    for (; a_node; a_node = a_node->m_next) {
        if (!walk(a_node)) return false;
    }
    return true;
}

// Emits no code. It changes how later reads and writes of the name in this function are generated,
// so a use that comes before the declaration is not affected.
bool gmCodeGenPrivate::generateDeclaration(const gmParseNode* a_node) {
    if (a_node->m_kind != CTYPE_VARIABLE || !isIdentifier(a_node->m_children[0])) return false;
    m_state->declare(a_node->m_children[0]->m_value.m_string, static_cast<int>(a_node->m_detail));
    return true;
}

bool gmCodeGenPrivate::generateStatement(const gmParseNode* a_node) {
    switch (a_node->m_kind) {
        case CTYPE_RETURN:
            if (!a_node->m_children[0]) return code().emit(BC_RET);
            if (!walk(a_node->m_children[0])) return false;
            return code().emit(BC_RETV);
        case CTYPE_BREAK:
            return generateJump(a_node, true);
        case CTYPE_CONTINUE:
            return generateJump(a_node, false);
        case CTYPE_FOR:
            return generateFor(a_node);
        case CTYPE_FOREACH:
            return generateForeach(a_node);
        case CTYPE_WHILE:
            return generateWhile(a_node);
        case CTYPE_DOWHILE:
            return generateDowhile(a_node);
        case CTYPE_IF:
            return generateIf(a_node);
        case CTYPE_COMPOUND:
            return walkList(a_node->m_children[0]);
        case CTYPE_FORK:
            return generateFork(a_node);
        default:
            return false;
    }
}

// Writes the branch into a slot from reserveBranch and puts the write position back at the end.
// The target is an absolute position in this function's code. The listener files the branch under
// the line that is current now, not the one at the time of the reservation.
void gmCodeGenPrivate::fillBranch(int a_slot, gmOpcode a_op, int a_target) {
    int end = code().seek(a_slot);
    code().emit(a_op, static_cast<std::uint64_t>(a_target));
    code().seek(end);
}

void gmCodeGenPrivate::pushLoop() {
    m_loops.push_back(LoopRecord{-1, -1, m_currentLoop});
    m_currentLoop = static_cast<int>(m_loops.size()) - 1;
}

// Follows one chain and overwrites the zero operand of each jump. If breaks were recorded as
// patches 0 and 2, the head is 2, entry 2 leads to 0, and entry 0 ends the chain with -1.
void gmCodeGenPrivate::applyPatches(int a_head, int a_target) {
    auto target = static_cast<std::uint64_t>(a_target);
    // The operand is written here as raw bytes, past the instruction emitter, so the byte order
    // has to be applied by hand.
    if (code().swapEndian()) target = __builtin_bswap64(target);
    for (int i = a_head; i >= 0; i = m_patches[static_cast<std::size_t>(i)].m_next) {
        int end = code().seek(m_patches[static_cast<std::size_t>(i)].m_position);
        code().write(&target, 8);
        code().seek(end);
    }
}

// Called once both targets are known. The record is copied first since pop_back destroys it. The
// patches stay in m_patches, harmless because no chain leads to them any more.
void gmCodeGenPrivate::popLoop(int a_breakTarget, int a_continueTarget) {
    const LoopRecord loop = m_loops.back();
    applyPatches(loop.m_breaks, a_breakTarget);
    applyPatches(loop.m_continues, a_continueTarget);
    m_loops.pop_back();
    m_currentLoop = loop.m_enclosing;
}

bool gmCodeGenPrivate::generateJump(const gmParseNode* a_node, bool a_break) {
    // Loops of an enclosing function do not enclose a function literal's body.
    if (m_currentLoop < 0) {
        error(a_break ? "error (%u) illegal break statement" : "error (%u) illegal continue statement",
              a_node->m_line);
        return false;
    }
    // The target is unknown until popLoop, so a zero stands in for it. The position just after the
    // instruction, less 8, is where that operand lies.
    code().emit(BC_BRA, static_cast<std::uint64_t>(0));
    LoopRecord& loop = m_loops[static_cast<std::size_t>(m_currentLoop)];
    // A reference into m_loops, so the push to m_patches below cannot invalidate it. The new patch
    // takes the old head as its successor and becomes the head itself.
    int& head = a_break ? loop.m_breaks : loop.m_continues;
    m_patches.push_back(Patch{code().tell() - 8, head});
    head = static_cast<int>(m_patches.size()) - 1;
    return true;
}

// With an else the layout is: condition, BRZ to else, then-part, BRA to end, else-part. The BRZ
// can be filled only after the second slot is reserved, because its target lies behind that slot.
bool gmCodeGenPrivate::generateIf(const gmParseNode* a_node) {
    if (!walk(a_node->m_children[0])) return false;
    int skipThen = reserveBranch();
    if (!walk(a_node->m_children[1])) return false;
    if (a_node->m_children[2]) {
        int skipElse = reserveBranch();
        fillBranch(skipThen, BC_BRZ, code().tell());
        if (!walk(a_node->m_children[2])) return false;
        fillBranch(skipElse, BC_BRA, code().tell());
    } else {
        // The current line is by now that of the then-part. It is set back so that the branch
        // filled next is filed under the line of the if.
        if (m_debug) m_state->m_currentLine = static_cast<int>(a_node->m_line);
        fillBranch(skipThen, BC_BRZ, code().tell());
    }
    return true;
}

// Layout: condition, BRZ to end, body, BRA to head. Here continue goes to the head, so the
// condition is tested again.
bool gmCodeGenPrivate::generateWhile(const gmParseNode* a_node) {
    int head = code().tell();
    pushLoop();
    if (!walk(a_node->m_children[0])) return false;
    int exitSlot = reserveBranch();
    if (!walk(a_node->m_children[1])) return false;
    code().emit(BC_BRA, static_cast<std::uint64_t>(head));
    int end = code().tell();
    fillBranch(exitSlot, BC_BRZ, end);
    popLoop(end, head);
    return true;
}

// The body is child 1 and the condition child 0. Here continue goes to the condition, not to the
// head, or it would start another round untested.
bool gmCodeGenPrivate::generateDowhile(const gmParseNode* a_node) {
    int head = code().tell();
    pushLoop();
    if (!walk(a_node->m_children[1])) return false;
    int condition = code().tell();
    if (!walk(a_node->m_children[0])) return false;
    code().emit(BC_BRNZ, static_cast<std::uint64_t>(head));
    popLoop(code().tell(), condition);
    return true;
}

// Children are initialiser, condition, step and body, in that order, but the body is generated
// before the step. Here continue goes to the step; jumping to the head would skip it and could
// loop for ever.
bool gmCodeGenPrivate::generateFor(const gmParseNode* a_node) {
    if (!walk(a_node->m_children[0])) return false;
    int head = code().tell();
    pushLoop();
    // Stays -1 when there is no condition. No exit branch is made then, and the loop is left by
    // break or return.
    int exitSlot = -1;
    if (a_node->m_children[1]) {
        if (!walk(a_node->m_children[1])) return false;
        exitSlot = reserveBranch();
    }
    if (!walk(a_node->m_children[3])) return false;
    int step = code().tell();
    if (!walk(a_node->m_children[2])) return false;
    code().emit(BC_BRA, static_cast<std::uint64_t>(head));
    int end = code().tell();
    if (exitSlot >= 0) fillBranch(exitSlot, BC_BRZ, end);
    popLoop(end, step);
    return true;
}

bool gmCodeGenPrivate::generateForeach(const gmParseNode* a_node) {
    const gmParseNode* value = a_node->m_children[1];
    const gmParseNode* key = a_node->m_children[2];
    if (!isIdentifier(value) || (key && !isIdentifier(key))) return false;
    // Slots are copied out as plain numbers because the second declare may move the variables.
    // Loops without a key share the one hidden local.
    int keySlot = m_state->declare(key ? key->m_value.m_string : kForeachKey, KIND_LOCAL).m_slot;
    int valueSlot = m_state->declare(value->m_value.m_string, KIND_LOCAL).m_slot;

    if (!walk(a_node->m_children[0])) return false;
    code().emit(BC_PUSHINT, static_cast<std::uint32_t>(-2));
    int head = code().tell();
    pushLoop();
    // Both slots travel in one 32-bit operand: the key's shifted up by gmForeachKeyShift, the
    // value's in the bits below. Slots 3 and 4 give (3 << gmForeachKeyShift) + 4.
    code().emit(BC_FOREACH,
                (static_cast<std::uint32_t>(keySlot) << gmForeachKeyShift) + static_cast<std::uint32_t>(valueSlot));
    int exitSlot = reserveBranch();
    if (!walk(a_node->m_children[3])) return false;
    code().emit(BC_BRA, static_cast<std::uint64_t>(head));
    // Taken before BC_POP2, so both the normal exit and break land on that instruction and drop
    // the two entries the loop keeps on the stack. Taking it after the pop would leave them there
    // on a break.
    int end = code().tell();
    fillBranch(exitSlot, BC_BRZ, end);
    code().emit(BC_POP2);
    popLoop(end, head);
    return true;
}

// Layout: FORK with the parent's position, then the new thread's code ending in RET, then the code
// where the parent goes on. Each side finds one id on its stack and takes it first, into the named
// local or off the stack if no name was given.
bool gmCodeGenPrivate::generateFork(const gmParseNode* a_node) {
    const gmParseNode* id = a_node->m_children[1];
    if (id && !isIdentifier(id)) return false;
    int slot = id ? m_state->declare(id->m_value.m_string, KIND_LOCAL).m_slot : -1;
    int forkSlot = reserveBranch();
    code().adjustTos(1);  // the parent's id the new thread starts with
    auto takeId = [&] {
        if (slot >= 0)
            code().emit(BC_SETLOCAL, static_cast<std::uint32_t>(slot));
        else
            code().emit(BC_POP);
    };
    takeId();
    if (!walk(a_node->m_children[0])) return false;
    // Ends the new thread, which would otherwise run on into the parent's code.
    code().emit(BC_RET);
    int parent = code().tell();
    code().adjustTos(-1);  // of the fork's two units only the parent's one is still to count
    int end = code().seek(forkSlot);
    code().emit(BC_FORK, static_cast<std::uint32_t>(parent));
    code().seek(end);
    takeId();
    return true;
}

bool gmCodeGenPrivate::generateExpression(const gmParseNode* a_node, const char* a_debugName) {
    switch (a_node->m_kind) {
        case CTYPE_OPERATION:
            return generateOperation(a_node);
        case CTYPE_CONSTANT:
            return generateConstant(a_node);
        case CTYPE_IDENTIFIER:
            return readIdentifier(a_node);
        case CTYPE_THIS:
            return code().emit(BC_PUSHTHIS);
        case CTYPE_CALL:
            return generateCall(a_node);
        case CTYPE_FUNCTION:
            return generateFunction(a_node, a_debugName);
        case CTYPE_TABLE:
            return generateTable(a_node);
        default:
            return false;
    }
}

// Integers 0 and 1 have instructions without an operand; other values, negative ones included,
// travel as their 32-bit pattern.
bool gmCodeGenPrivate::generateConstant(const gmParseNode* a_node) {
    switch (a_node->m_detail) {
        case CTYPE_INT: {
            std::int32_t value = a_node->m_value.m_iValue;
            if (value == 0) return code().emit(BC_PUSHINT0);
            if (value == 1) return code().emit(BC_PUSHINT1);
            return code().emit(BC_PUSHINT, static_cast<std::uint32_t>(value));
        }
        case CTYPE_FLOAT: {
            std::uint32_t bits;
            // Copies the bit pattern; a cast to an integer would convert the number instead.
            std::memcpy(&bits, &a_node->m_value.m_fValue, 4);
            return code().emit(BC_PUSHFP, bits);
        }
        case CTYPE_STRING: {
            gmStringObject* string = m_hooks->string(a_node->m_value.m_string);
            if (!string) {
                error("internal error");
                return false;
            }
            return code().emitPointer(BC_PUSHSTR, string);
        }
        case CTYPE_NULL:
            return code().emit(BC_PUSHNULL);
        default:
            error("unkown constant type");
            return false;
    }
}

// The code stores the string object's address rather than the text, which is why names have to be
// permanent strings.
bool gmCodeGenPrivate::emitName(gmOpcode a_op, const char* a_name) {
    gmStringObject* name = m_hooks->permanentString(a_name);
    if (!name) {
        error("internal error");
        return false;
    }
    return code().emitPointer(a_op, name);
}

// The this-member flag on the node wins over any declaration. A name unknown at this point is read
// as a global and is not declared, unlike in storeIdentifier.
bool gmCodeGenPrivate::readIdentifier(const gmParseNode* a_node) {
    const char* name = a_node->m_value.m_string;
    if (a_node->m_flags & F_IS_THIS_MEMBER) return emitName(BC_GETTHIS, name);
    const Variable* variable = m_state->find(name);
    if (variable && variable->m_kind == KIND_LOCAL) {
        return code().emit(BC_GETLOCAL, static_cast<std::uint32_t>(variable->m_slot));
    }
    if (variable && variable->m_kind == KIND_MEMBER) return emitName(BC_GETTHIS, name);
    return emitName(BC_GETGLOBAL, name);
}

// Takes the value from the top of the stack. For an undeclared x, "x = x + 1" reads the global x,
// since the value is generated first, and then stores into a new local x; later reads in the
// function use that local.
bool gmCodeGenPrivate::storeIdentifier(const gmParseNode* a_node) {
    const char* name = a_node->m_value.m_string;
    if (a_node->m_flags & F_IS_THIS_MEMBER) return emitName(BC_SETTHIS, name);
    const Variable* variable = m_state->find(name);
    if (!variable) variable = &m_state->declare(name, KIND_LOCAL);  // assigning makes a local
    switch (variable->m_kind) {
        case KIND_LOCAL:
            return code().emit(BC_SETLOCAL, static_cast<std::uint32_t>(variable->m_slot));
        case KIND_GLOBAL:
            return emitName(BC_SETGLOBAL, name);
        default:
            return emitName(BC_SETTHIS, name);
    }
}

// The right side of a dot is a plain name used as a key, so it is checked here and not walked. On
// failure a_name is left unset.
bool gmCodeGenPrivate::memberName(const gmParseNode* a_member, const gmParseNode* a_dot,
                                  const char** a_name) {
    if (!isIdentifier(a_member)) {
        error("error (%u) illegal dot operator", a_dot->m_line);
        return false;
    }
    *a_name = a_member->m_value.m_string;
    return true;
}

bool gmCodeGenPrivate::generateOperation(const gmParseNode* a_node) {
    const gmParseNode* left = a_node->m_children[0];
    const gmParseNode* right = a_node->m_children[1];
    if (chainOpcode(a_node) != BC_COUNT) return generateChain(a_node);
    auto unary = [&](gmOpcode a_op) { return walk(left) && code().emit(a_op); };
    switch (a_node->m_detail) {
        case CTYPE_UNARY_PLUS:
            return unary(BC_POS);
        case CTYPE_UNARY_NEGATE:
            return unary(BC_NEG);
        case CTYPE_UNARY_COMPLEMENT:
            return unary(BC_BITINV);
        case CTYPE_UNARY_NOT:
            return unary(BC_NOT);
        case CTYPE_PRE_DECR:
        case CTYPE_PRE_INCR:
            return generateIncDec(a_node);
        case CTYPE_AND:
        case CTYPE_OR: {
            // The deciding operand is the value, not a boolean.
            if (!walk(left)) return false;
            // The branch is taken with the left value still on the stack and skips both the pop
            // and the right operand. For "a && b" with a zero, a is the result and b does not run;
            // otherwise a is popped and b takes its place.
            int slot = reserveBranch();
            code().emit(BC_POP);
            if (!walk(right)) return false;
            fillBranch(slot, a_node->m_detail == CTYPE_AND ? BC_BRZK : BC_BRNZK, code().tell());
            return true;
        }
        case CTYPE_ASSIGN:
            return generateAssign(a_node);
        default:
            error("error (%u) unkown operator", a_node->m_line);
            return false;
    }
}

// "a + b + c + ..." and "a.b.c..." lean left as deep as they are long: the left spine is walked
// in a loop, with the same `line` markers the recursive walk would give.
bool gmCodeGenPrivate::generateChain(const gmParseNode* a_node) {
    // The spine is shared by nested chains: a right operand may itself be a chain and push above
    // this one. Each call uses just the part from its own base up and cuts the vector back on
    // every exit.
    std::size_t base = m_spine.size();
    struct Restore {
        std::vector<const gmParseNode*>& m_spine;
        std::size_t m_size;
        ~Restore() { m_spine.resize(m_size); }
    } restore{m_spine, base};
    m_spine.push_back(a_node);
    const gmParseNode* left = a_node->m_children[0];
    // A discarded operand has to go through walk, which emits its pop, so the chain ends there.
    while (chainOpcode(left) != BC_COUNT && !(left->m_flags & F_IS_DISCARD)) {
        markLine(left);
        m_spine.push_back(left);
        left = left->m_children[0];
    }
    if (!walk(left)) return false;
    for (std::size_t i = m_spine.size(); i-- > base;) {
        // Read by index in each round, since walking a right operand may make the vector grow and
        // move.
        const gmParseNode* node = m_spine[i];
        gmOpcode op = chainOpcode(node);
        if (op == BC_GETDOT) {
            const char* name;
            if (!memberName(node->m_children[1], node, &name) || !emitName(BC_GETDOT, name)) return false;
        } else {
            if (!walk(node->m_children[1])) return false;
            code().emit(op);
        }
    }
    return true;
}

bool gmCodeGenPrivate::generateAssign(const gmParseNode* a_node) {
    const gmParseNode* target = a_node->m_children[0];
    const gmParseNode* value = a_node->m_children[1];
    if (isIdentifier(target)) {
        // The value goes first, so the name is resolved for storing only afterwards. The target's
        // name is passed along as the debug name, in case the value is a function literal.
        return walk(value, target->m_value.m_string) && storeIdentifier(target);
    }
    if (isOperation(target, CTYPE_DOT)) {
        const char* name;
        if (!memberName(target->m_children[1], target, &name)) return false;
        // Has to come before the object is walked below, so that the walk reads the replaced
        // object and not the shared one.
        if ((target->m_flags & F_IS_ARROW) && !generateCopyOnWrite(target->m_children[0])) return false;
        return walk(target->m_children[0]) && walk(value, name) && emitName(BC_SETDOT, name);
    }
    if (isOperation(target, CTYPE_ARRAY_INDEX)) {
        return walk(target->m_children[0]) && walk(target->m_children[1]) && walk(value, nullptr) &&
               code().emit(BC_SETIND);
    }
    error("error (%u) illegal l-value for '=' operator", a_node->m_line);
    return false;
}

// Before "O->m = v" the object O is replaced by __qb_vecOwn(O), so a shared value is copied
// before it is written.
bool gmCodeGenPrivate::generateCopyOnWrite(const gmParseNode* a_object) {
    // Emits null as this, the function, its one argument, and the call. Those three entries become
    // one result, so the tracked height is set to one above the start. The argument is generated
    // by the callback, since each form of object is read in its own way.
    auto callVecOwn = [&](auto&& a_pushArgument) {
        int before = code().tos();
        if (!code().emit(BC_PUSHNULL) || !emitName(BC_GETGLOBAL, kVecOwn) || !a_pushArgument()) return false;
        code().emit(BC_CALL, static_cast<std::uint32_t>(1));
        code().setTos(before + 1);
        return true;
    };
    if (isIdentifier(a_object)) {
        bool known = (a_object->m_flags & F_IS_THIS_MEMBER) || m_state->find(a_object->m_value.m_string);
        // A name not declared in this function is left alone. Storing it back would make
        // storeIdentifier create a local, and later reads would no longer reach the global.
        if (!known) return true;
        return callVecOwn([&] { return walk(a_object); }) && storeIdentifier(a_object);
    }
    if (isOperation(a_object, CTYPE_DOT)) {
        const gmParseNode* x = a_object->m_children[0];
        const char* key;
        if (!memberName(a_object->m_children[1], a_object, &key)) return false;
        // For "p.q->m = v" this emits p, then the call on p.q, then SETDOT q. The first p waits
        // under the call as the object to store into.
        return walk(x) && callVecOwn([&] { return walk(x) && emitName(BC_GETDOT, key); }) &&
               emitName(BC_SETDOT, key);
    }
    if (isOperation(a_object, CTYPE_ARRAY_INDEX)) {
        const gmParseNode* x = a_object->m_children[0];
        const gmParseNode* k = a_object->m_children[1];
        return walk(x) && walk(k) &&
               callVecOwn([&] { return walk(x) && walk(k) && code().emit(BC_GETIND); }) &&
               code().emit(BC_SETIND);
    }
    // Other expressions, such as a call's result, have no place to store a replacement in, so
    // nothing is emitted.
    return true;
}

// Leaves the new value on the stack as the result. A plain name needs one DUP before the store.
// Members and elements go through a temporary, because the store uses up the object, the key and
// the value.
bool gmCodeGenPrivate::generateIncDec(const gmParseNode* a_node) {
    gmOpcode op = a_node->m_detail == CTYPE_PRE_INCR ? BC_INC : BC_DEC;
    const gmParseNode* operand = a_node->m_children[0];
    auto saveTemp = [&] {
        int slot = m_state->declare(kIncDecTemp, KIND_LOCAL).m_slot;
        return code().emit(BC_SETLOCAL, static_cast<std::uint32_t>(slot));
    };
    // Valid only after saveTemp in the same function, which declares the name; the && chains below
    // keep that order.
    auto loadTemp = [&] {
        return code().emit(BC_GETLOCAL, static_cast<std::uint32_t>(m_state->find(kIncDecTemp)->m_slot));
    };
    if (isIdentifier(operand)) {
        return walk(operand) && code().emit(op) && code().emit(BC_DUP) && storeIdentifier(operand);
    }
    if (isOperation(operand, CTYPE_DOT)) {
        const char* key;
        if (!memberName(operand->m_children[1], operand, &key)) return false;
        // With x.n at 4 the stack runs: x; x x; x 4; x 5; x 5 5; then x 5 once the temporary is
        // saved; empty after SETDOT; 5 after the reload.
        return walk(operand->m_children[0]) && code().emit(BC_DUP) && emitName(BC_GETDOT, key) &&
               code().emit(op) && code().emit(BC_DUP) && saveTemp() && emitName(BC_SETDOT, key) && loadTemp();
    }
    if (isOperation(operand, CTYPE_ARRAY_INDEX)) {
        return walk(operand->m_children[0]) && walk(operand->m_children[1]) && code().emit(BC_DUP2) &&
               code().emit(BC_GETIND) && code().emit(op) && code().emit(BC_DUP) && saveTemp() &&
               code().emit(BC_SETIND) && loadTemp();
    }
    error("illegal l-value for '++/--' operator, line %u", a_node->m_line);
    return false;
}

// Each form puts the same things on the stack in the same order: this, the function, then the
// arguments from left to right. BC_CALL relies on that order and on the count.
bool gmCodeGenPrivate::generateCall(const gmParseNode* a_node) {
    const gmParseNode* callee = a_node->m_children[0];
    const gmParseNode* explicitThis = a_node->m_children[2];
    int before = code().tos();
    if (explicitThis) {
        if (!walk(explicitThis) || !walk(callee)) return false;
    } else if (isOperation(callee, CTYPE_DOT)) {
        const char* name;
        if (!memberName(callee->m_children[1], callee, &name)) return false;
        // For "a.f(1)" the object is evaluated once and duplicated: one copy stays as this, the
        // other is used up in fetching f.
        if (!walk(callee->m_children[0]) || !code().emit(BC_DUP) || !emitName(BC_GETDOT, name)) return false;
    } else {
        bool member = false;
        if (isIdentifier(callee)) {
            // The same test readIdentifier uses to choose BC_GETTHIS, so a function read from this
            // is also called with this. Keep the two in step.
            const Variable* variable = m_state->find(callee->m_value.m_string);
            member = (callee->m_flags & F_IS_THIS_MEMBER) || (variable && variable->m_kind == KIND_MEMBER);
        }
        code().emit(member ? BC_PUSHTHIS : BC_PUSHNULL);
        if (!walk(callee)) return false;
    }
    std::uint32_t count = 0;
    for (const gmParseNode* argument = a_node->m_children[1]; argument; argument = argument->m_next) {
        if (!walk(argument)) return false;
        ++count;
    }
    code().emit(BC_CALL, count);
    // The call replaces this, the function and all arguments by one result, so the height is set
    // from the one noted at the start, whatever the number of arguments.
    code().setTos(before + 1);
    return true;
}

bool gmCodeGenPrivate::generateTable(const gmParseNode* a_node) {
    code().emit(BC_PUSHTBL);
    std::uint32_t index = 0;
    for (const gmParseNode* field = a_node->m_children[0]; field; field = field->m_next) {
        // Each store uses up a reference to the table, so it works on a copy and the original
        // remains as the result.
        code().emit(BC_DUP);
        if (isOperation(field, CTYPE_ASSIGN_FIELD)) {
            const gmParseNode* name = field->m_children[0];
            if (!isIdentifier(name)) {
                error("internal error");
                return false;
            }
            if (!walk(field->m_children[1], name->m_value.m_string) ||
                !emitName(BC_SETDOT, name->m_value.m_string)) {
                return false;
            }
        } else {
            // Named fields do not advance the index: { 5, x = 6, 7 } stores 5 at 0, 6 at x and 7
            // at 1.
            code().emit(BC_PUSHINT, index++);
            if (!walk(field)) return false;
            code().emit(BC_SETIND);
        }
    }
    return true;
}

// The new state starts without names, so the body does not see locals of the enclosing function;
// such a name is read as a global there.
bool gmCodeGenPrivate::generateFunction(const gmParseNode* a_node, const char* a_debugName) {
    gmFunctionObject* object = m_hooks->createFunctionObject();
    if (!object) {
        error("internal error");
        return false;
    }
    // Goes into the enclosing function's code and so must precede takeState. The object is
    // referred to here before its code exists; finishFunction supplies that below.
    code().emitPointer(BC_PUSHFN, object);

    int savedLoop = m_currentLoop;
    // Keeps a break or continue in the body from reaching a loop around the literal, whose jump
    // would be patched in the wrong code buffer.
    m_currentLoop = -1;
    takeState();
    bool ok = true;
    int numParams = 0;
    for (const gmParseNode* param = a_node->m_children[0]; ok && param; param = param->m_next) {
        const gmParseNode* name = param->m_children[0];
        if (!isKind(param, CTYPE_DECLARATION, CTYPE_PARAMETER) || !isIdentifier(name)) {
            ok = false;
        } else if (m_state->find(name->m_value.m_string)) {
            error("error (%u) parameter %s already declared", name->m_line, name->m_value.m_string);
            ok = false;
        } else {
            m_state->declare(name->m_value.m_string, KIND_LOCAL);
            ++numParams;
        }
    }
    // The closing return is added even if the body already ends in one, so that control cannot run
    // past the end of the code.
    ok = ok && walk(a_node->m_children[1]) && code().emit(BC_RET) &&
         finishFunction(object, false, numParams, a_debugName);
    // Runs after a failure as well, so m_state points to the enclosing function again before the
    // caller goes on.
    giveBackState();
    m_currentLoop = savedLoop;
    return ok;
}

}  // namespace

// The implementing class is local to this file; callers work through the gmCodeGen interface and
// own the result.
std::unique_ptr<gmCodeGen> gmCodeGen::create() {
    return std::make_unique<gmCodeGenPrivate>();
}
