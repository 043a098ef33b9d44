/*
 * Builds, queries and tears down script function objects. initFromCode copies the bytecode and
 * debug data into machine memory, scans the code for the objects it pushes, and has the code the
 * interpreter runs built from the copy. The resulting reference list is what trace marks, so
 * strings and functions named only inside bytecode stay reachable. releaseCode undoes all of this,
 * both before a refill and on destruct. The same operand scan also serves gmThisMemberNames.
 */
#include "script/function_object.h"

#include <cstring>
#include <new>

#include "script/generated_function.h"
#include "script/instructions.h"
#include "script/machine.h"
#include "script/run_code.h"

namespace {

constexpr std::uint32_t kOpPushString = BC_PUSHSTR;
constexpr std::uint32_t kOpPushFunction = BC_PUSHFN;
int instructionLength(std::uint32_t a_opcode) {
    return gmInstructionLength(a_opcode);
}

// Each distinct object the operands of the instructions `a_wanted` picks name, once, in order
// of first appearance, up to a_capacity of them.
template <class T, class Wanted>
int distinctOperands(const std::uint8_t* a_code, int a_length, Wanted a_wanted, T** a_out, int a_capacity) {
    int count = 0;
    // Steps by whole instructions; the bound keeps the 4-byte opcode read inside the code.
    for (int pc = 0; pc + 4 <= a_length && count < a_capacity;) {
        std::uint32_t opcode;
        std::memcpy(&opcode, a_code + pc, 4);
        const int size = instructionLength(opcode);
        // a_wanted may pick only opcodes with an 8-byte object pointer right after the opcode. An
        // instruction cut off by the end of the code is skipped.
        if (a_wanted(opcode) && pc + size <= a_length) {
            std::uint64_t operand;
            std::memcpy(&operand, a_code + pc + 4, 8);
            auto* object = reinterpret_cast<T*>(static_cast<std::uintptr_t>(operand));
            bool seen = false;
            // A linear search of what was found so far: operands A, B, A give the list A, B and a
            // count of 2.
            for (int i = 0; i < count && !seen; ++i) seen = a_out[i] == object;
            if (!seen && object) a_out[count++] = object;
        }
        pc += size;
    }
    return count;
}

char* copyText(gmMachine* a_machine, const char* a_text) {
    if (!a_text) return nullptr;
    std::size_t length = std::strlen(a_text);
    char* copy = static_cast<char*>(a_machine->allocSmall(static_cast<int>(length + 1)));
    std::memcpy(copy, a_text, length + 1);
    return copy;
}

}  // namespace

gmFunctionObject* gmMachine::allocFunctionObject(gmNativeFunction a_function) {
    gmFunctionObject* function = new (m_functionPool.alloc()) gmFunctionObject();
    function->m_cFunction = a_function;
    // The object enters with the current colour in the black region, so it counts as marked for
    // the cycle in progress.
    m_gc.allocate(function);
    m_objectBytes += gmFunctionPoolSize.m_elementBytes;
    return function;
}

bool gmFunctionObject::initFromCode(gmMachine* a_machine, const void* a_code, int a_codeLength,
                                    int a_numParams, int a_numLocals, int a_maxStackSize, bool a_debug,
                                    const char* a_debugName, const char* const* a_symbols,
                                    const gmLineInfo* a_lineInfo, int a_lineInfoCount,
                                    std::uint32_t a_sourceId) {
    // Must come before the fields below change, since releaseCode uses the old m_numParamsLocals
    // to free the old symbol names. It also frees the old bytecode, so a_code must not point into
    // this function's own code.
    releaseCode(a_machine);
    std::uint8_t* byteCode = nullptr;
    if (a_codeLength > 0) {
        byteCode = static_cast<std::uint8_t*>(a_machine->allocSmall(a_codeLength));
        std::memcpy(byteCode, a_code, static_cast<std::size_t>(a_codeLength));
    }
    m_byteCodeLength = a_codeLength > 0 ? a_codeLength : 0;
    m_numParams = a_numParams;
    m_numLocals = a_numLocals;
    m_maxStackSize = a_maxStackSize;
    m_numParamsLocals = a_numParams + a_numLocals;

    // Reference list: each distinct pushed string or function once, in order of first appearance.
    // Two passes: count an upper bound, then fill without duplicates.
    int pushes = 0;
    // The test matches the one in distinctOperands, so pushes can't be smaller than the number of
    // distinct objects and is a sufficient capacity for refs.
    for (int pc = 0; pc + 4 <= m_byteCodeLength;) {
        std::uint32_t opcode;
        std::memcpy(&opcode, byteCode + pc, 4);
        int length = instructionLength(opcode);
        if ((opcode == kOpPushString || opcode == kOpPushFunction) && pc + length <= m_byteCodeLength)
            ++pushes;
        pc += length;
    }
    if (pushes > 0) {
        auto** refs =
            static_cast<gmObject**>(a_machine->allocSmall(pushes * static_cast<int>(sizeof(gmObject*))));
        const int count = distinctOperands(
            byteCode, m_byteCodeLength,
            [](std::uint32_t a_opcode) { return a_opcode == kOpPushString || a_opcode == kOpPushFunction; }, refs,
            pushes);
        // With no duplicates the array is kept as it is; with only null operands it is freed and
        // the list stays null. Pushes of A, B, A give pushes 3 and count 2, so the references move
        // to a two-entry array.
        if (count == pushes || count == 0) {
            m_references = count ? refs : nullptr;
            if (!count) a_machine->freeSmall(refs);
        } else {
            // Sized to the number found.
            m_references =
                static_cast<gmObject**>(a_machine->allocSmall(count * static_cast<int>(sizeof(gmObject*))));
            std::memcpy(m_references, refs, sizeof(gmObject*) * static_cast<std::size_t>(count));
            a_machine->freeSmall(refs);
        }
        m_numReferences = count;
    }

    // The result may be byteCode itself or separate code. m_rewritten records which, and
    // getByteCode and releaseCode depend on it to find and free the right buffers.
    m_runCode = gmBuildRunCode(byteCode, m_byteCodeLength, a_machine->getCodeFusion());
    m_rewritten = m_runCode != byteCode ? 1 : 0;

    if (a_debug) {
        auto* info = new (a_machine->allocSmall(sizeof(gmFunctionDebugInfo))) gmFunctionDebugInfo();
        info->m_sourceId = a_sourceId;
        // Names, symbols and line table are all copied, so the caller's buffers need not outlive
        // this call. Without a_debug, m_debugInfo stays null and the getters fall back to null or
        // 0.
        info->m_debugName = copyText(a_machine, a_debugName);
        if (a_symbols && m_numParamsLocals > 0) {
            int slots = m_numParamsLocals;
            info->m_symbols =
                static_cast<char**>(a_machine->allocSmall(slots * static_cast<int>(sizeof(char*))));
            // A null entry stays null, leaving that slot without a name.
            for (int i = 0; i < slots; ++i) info->m_symbols[i] = copyText(a_machine, a_symbols[i]);
        }
        if (a_lineInfo && a_lineInfoCount > 0) {
            info->m_lineInfoCount = a_lineInfoCount;
            info->m_lineInfo = static_cast<gmLineInfo*>(
                a_machine->allocSmall(a_lineInfoCount * static_cast<int>(sizeof(gmLineInfo))));
            std::memcpy(info->m_lineInfo, a_lineInfo,
                        sizeof(gmLineInfo) * static_cast<std::size_t>(a_lineInfoCount));
        }
        m_debugInfo = info;
    }
    return true;
}

bool gmFunctionObject::init(gmMachine* a_machine, bool a_debug, const gmGeneratedFunction& a_info,
                            std::uint32_t a_sourceId) {
    return initFromCode(a_machine, a_info.m_byteCode, static_cast<int>(a_info.m_byteCodeLength),
                        a_info.m_numParams, a_info.m_numLocals, a_info.m_maxStackSize, a_debug,
                        a_info.m_debugName, a_info.m_symbols, a_info.m_lineInfo, a_info.m_lineInfoCount,
                        a_sourceId);
}

const std::uint8_t* gmFunctionObject::getByteCode() const {
    return m_rewritten ? gmRunCodeSource(m_runCode) : m_runCode;
}

const char* gmFunctionObject::getSymbol(int a_slot) const {
    if (!m_debugInfo || !m_debugInfo->m_symbols || a_slot < 0 || a_slot >= m_numParamsLocals) return nullptr;
    return m_debugInfo->m_symbols[a_slot];
}

int gmFunctionObject::getLine(int a_address) const {
    if (!m_debugInfo || !m_debugInfo->m_lineInfo || m_debugInfo->m_lineInfoCount <= 0) return 0;
    const gmLineInfo* lines = m_debugInfo->m_lineInfo;
    int count = m_debugInfo->m_lineInfoCount;
    for (int i = 0; i < count; ++i) {
        if (lines[i].m_address > a_address) return lines[i > 0 ? i - 1 : 0].m_lineNumber;
    }
    return lines[count - 1].m_lineNumber;
}

void gmFunctionObject::releaseCode(gmMachine* a_machine) {
    if (m_debugInfo) {
        gmFunctionDebugInfo* info = m_debugInfo;
        if (info->m_debugName) a_machine->freeSmall(info->m_debugName);
        if (info->m_symbols) {
            for (int i = 0; i < m_numParamsLocals; ++i) {
                if (info->m_symbols[i]) a_machine->freeSmall(info->m_symbols[i]);
            }
            a_machine->freeSmall(info->m_symbols);
        }
        if (info->m_lineInfo) a_machine->freeSmall(info->m_lineInfo);
        a_machine->freeSmall(info);
        m_debugInfo = nullptr;
    }
    // Only the array is owned here; the objects in it belong to the collector.
    if (m_references) a_machine->freeSmall(m_references);
    // The bytecode has to be looked up while the run code still exists, because for rewritten code
    // getByteCode goes through m_runCode.
    if (std::uint8_t* byteCode = const_cast<std::uint8_t*>(getByteCode())) a_machine->freeSmall(byteCode);
    if (m_rewritten) gmReleaseRunCode(m_runCode);
    // Back to the empty state, so a second release frees nothing twice and initFromCode can fill
    // the object again.
    m_rewritten = 0;
    m_runCode = nullptr;
    m_references = nullptr;
    m_numReferences = 0;
    m_byteCodeLength = 0;
}

void gmFunctionObject::destruct(gmMachine* a_machine) {
    // Reads the object's fields, so it has to run before the object itself is freed.
    releaseCode(a_machine);
    a_machine->freeObject(this);
}

bool gmFunctionObject::trace(gmMachine*, gmGarbageCollector* a_gc, int, int* a_workDone) {
    // Marks the whole list in one go, whatever budget is left. The work reported is one more than
    // the list length: 3 references cost 4 units, and a native function costs 1.
    for (int i = 0; i < m_numReferences; ++i) a_gc->markObject(m_references[i]);
    *a_workDone += m_numReferences + 1;
    return true;
}

int gmThisMemberNames(const gmFunctionObject* a_function, gmStringObject** a_names, int a_capacity) {
    // Scans the original bytecode rather than the run code, which may have been rewritten. A null
    // function or one without code yields 0 and leaves a_names untouched.
    const std::uint8_t* code = a_function ? a_function->getByteCode() : nullptr;
    if (!code) return 0;
    return distinctOperands(
        code, a_function->getByteCodeLength(),
        [](std::uint32_t a_opcode) { return a_opcode == BC_GETTHIS || a_opcode == BC_SETTHIS; }, a_names,
        a_capacity);
}
