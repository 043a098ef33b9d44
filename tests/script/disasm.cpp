/*
 * Records what the code generator hands to its hooks and turns the recorded bytecode back into
 * text. The hooks give out addresses of their own ints and strings as if they were script objects;
 * the generator stores those addresses as operands, and describe casts them back to print an id or
 * a text. Listings therefore work only while the RecordingHooks that took part in the compile is
 * alive. compileForTest ties this together by running a compile with the hooks inside a
 * CompileOutcome and copying the log beside them.
 */
#include "script/disasm.h"

#include <cstdio>
#include <cstring>

#include "script/compile.h"
#include "script/generated_function.h"
#include "script/instructions.h"
#include "script/log.h"

bool RecordingHooks::begin(bool a_debug) {
    m_calls.push_back("begin " + std::to_string(a_debug ? 1 : 0));
    return true;
}

// Copies everything out of a_info, so the record does not depend on the generator's buffers after
// the call.
bool RecordingHooks::addFunction(gmGeneratedFunction& a_info) {
    RecordedFunction function;
    // The function object is really the address of an int from createFunctionObject, so the cast
    // reads back the creation number.
    function.m_id = *reinterpret_cast<const int*>(a_info.m_functionObject);
    function.m_root = a_info.m_root;
    function.m_code.assign(a_info.m_byteCode, a_info.m_byteCode + a_info.m_byteCodeLength);
    function.m_numParams = a_info.m_numParams;
    function.m_numLocals = a_info.m_numLocals;
    function.m_maxStackSize = a_info.m_maxStackSize;
    function.m_debugName = a_info.m_debugName ? a_info.m_debugName : "";
    // The symbol table may be absent. When present it has one entry per parameter and local, and a
    // null entry is kept as "" so that indexes still match the slots.
    if (a_info.m_symbols) {
        for (int i = 0; i < a_info.m_numParams + a_info.m_numLocals; ++i) {
            function.m_symbols.push_back(a_info.m_symbols[i] ? a_info.m_symbols[i] : "");
        }
    }
    function.m_lineInfo.assign(a_info.m_lineInfo, a_info.m_lineInfo + a_info.m_lineInfoCount);
    m_calls.push_back("add " + std::to_string(function.m_id));
    m_functions.push_back(std::move(function));
    return true;
}

bool RecordingHooks::end(int a_errors) {
    m_calls.push_back("end " + std::to_string(a_errors));
    return true;
}

// The id is the count before the push, so the first object gets 0. A deque keeps its elements in
// place when it grows at the end, so addresses given out earlier stay valid; a vector could move
// them.
gmFunctionObject* RecordingHooks::createFunctionObject() {
    m_functionIds.push_back(static_cast<int>(m_functionIds.size()));
    m_calls.push_back("function " + std::to_string(m_functionIds.back()));
    return reinterpret_cast<gmFunctionObject*>(&m_functionIds.back());
}

// Each call adds a new entry, so equal texts get different addresses.
gmStringObject* RecordingHooks::permanentString(const char* a_text) {
    m_permanent.emplace_back(a_text);
    m_calls.push_back("permanent " + m_permanent.back());
    return reinterpret_cast<gmStringObject*>(&m_permanent.back());
}

gmStringObject* RecordingHooks::string(const char* a_text) {
    m_strings.emplace_back(a_text);
    m_calls.push_back("string " + m_strings.back());
    return reinterpret_cast<gmStringObject*>(&m_strings.back());
}

const RecordedFunction* RecordingHooks::root() const {
    for (const RecordedFunction& function : m_functions) {
        if (function.m_root) return &function;
    }
    return nullptr;
}

const RecordedFunction* RecordingHooks::byId(int a_id) const {
    for (const RecordedFunction& function : m_functions) {
        if (function.m_id == a_id) return &function;
    }
    return nullptr;
}

// The meaning of the operand depends on the opcode: an address from these hooks, raw float bits, a
// signed number, two packed halves or a plain number.
std::string RecordingHooks::describe(std::uint32_t a_opcode, std::uint64_t a_operand) const {
    std::string text = gmInstruction(a_opcode).m_name;
    const void* object = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a_operand));
    char number[64];
    switch (a_opcode) {
        case BC_GETDOT:
        case BC_SETDOT:
        case BC_GETGLOBAL:
        case BC_SETGLOBAL:
        case BC_GETTHIS:
        case BC_SETTHIS:
            return text + " " + *static_cast<const std::string*>(object);
        case BC_PUSHSTR:
            return text + " \"" + *static_cast<const std::string*>(object) + "\"";
        case BC_PUSHFN:
            return text + " #" + std::to_string(*static_cast<const int*>(object));
        case BC_PUSHFP: {
            float value;
            auto bits = static_cast<std::uint32_t>(a_operand);
            // Copies the bit pattern instead of converting the number. Nine significant digits are
            // enough to tell any two floats apart; 0.1f prints as 0.100000001.
            std::memcpy(&value, &bits, 4);
            std::snprintf(number, sizeof number, " %.9g", value);
            return text + number;
        }
        case BC_PUSHINT:
            // The cast brings back the sign: operand 0xFFFFFFFF prints as -1.
            return text + " " + std::to_string(static_cast<std::int32_t>(a_operand));
        case BC_FOREACH:
            // Two 16-bit values share the operand, high half first: 0x00020005 prints as 2:5.
            return text + " " + std::to_string(a_operand >> 16) + ":" + std::to_string(a_operand & 0xFFFF);
        default:
            if (gmInstruction(a_opcode).m_operandBytes == 0) return text;
            return text + " " + std::to_string(a_operand);
    }
}

// Steps through the bytes one instruction at a time: a 4-byte opcode, then no operand, a 4-byte
// one or an 8-byte one, as the instruction length tells.
std::vector<std::string> RecordingHooks::listing(const RecordedFunction& a_function, bool a_withLines) const {
    std::vector<std::string> lines;
    const std::vector<std::uint8_t>& code = a_function.m_code;
    std::size_t position = 0;
    while (position + 4 <= code.size()) {
        std::uint32_t opcode;
        std::memcpy(&opcode, &code[position], 4);
        int length = gmInstructionLength(opcode);
        std::uint64_t operand = 0;
        if (length == 8 && position + 8 <= code.size()) {
            std::uint32_t value;
            std::memcpy(&value, &code[position + 4], 4);
            operand = value;
        } else if (length == 12 && position + 12 <= code.size()) {
            std::memcpy(&operand, &code[position + 4], 8);
        }
        // Line markers are left out unless asked for, but position still moves past them, so
        // printed positions are true byte offsets.
        if (opcode != BC_LINE || a_withLines) {
            std::string text = describe(opcode, operand);
            if (a_withLines) text = std::to_string(position) + ": " + text;
            lines.push_back(text);
        }
        position += static_cast<std::size_t>(length);
    }
    return lines;
}

// Empty when no root function was recorded, for instance after a parse error.
std::vector<std::string> CompileOutcome::mainListing(bool a_withLines) const {
    const RecordedFunction* main = m_hooks.root();
    return main ? m_hooks.listing(*main, a_withLines) : std::vector<std::string>{};
}

// Use a new CompileOutcome for each call: m_errors is overwritten, but log entries and hook
// records are added to what is already there.
void compileForTest(const char* a_text, CompileOutcome* a_outcome, bool a_debug, gmCompiler* a_compiler) {
    gmLog log;
    gmCompiler fresh;
    gmCompiler& compiler = a_compiler ? *a_compiler : fresh;
    a_outcome->m_errors = gmCompileText(compiler, a_text, &a_outcome->m_hooks, a_debug, &log);
    bool first = true;
    // The log is local to this function, so its entries are copied out here. The flag starts as
    // true to ask for the first entry, and a null entry ends the loop.
    for (const char* entry = log.getEntry(&first); entry; entry = log.getEntry(&first)) {
        std::string text = entry;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        a_outcome->m_log.push_back(text);
    }
}
