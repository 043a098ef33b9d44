// The bytecode of compiled script functions: a 32-bit opcode, then no operand, a 32-bit
// operand or a 64-bit operand, as the opcode fixes. Opcodes 0-25 equal the operator ids.
#pragma once

#include <cstdint>

// One row per opcode, in opcode order: enum name, name as the disassembler and error reports
// spell it, operand bytes (0, 4 or 8), change of the stack depth the code generator counts.
#define GM_OPCODES(X)                          \
    X(BC_GETDOT, "getdot", 8, 0)               \
    X(BC_SETDOT, "setdot", 8, -2)              \
    X(BC_GETIND, "getind", 0, -1)              \
    X(BC_SETIND, "setind", 0, -3)              \
    X(BC_ADD, "add", 0, -1)                    \
    X(BC_SUB, "sub", 0, -1)                    \
    X(BC_MUL, "mul", 0, -1)                    \
    X(BC_DIV, "div", 0, -1)                    \
    X(BC_MOD, "mod", 0, -1)                    \
    X(BC_INC, "inc", 0, 0)                     \
    X(BC_DEC, "dec", 0, 0)                     \
    X(BC_BITOR, "bitor", 0, -1)                \
    X(BC_BITXOR, "bitxor", 0, -1)              \
    X(BC_BITAND, "bitand", 0, -1)              \
    X(BC_SHIFTLEFT, "shiftleft", 0, -1)        \
    X(BC_SHIFTRIGHT, "shiftright", 0, -1)      \
    X(BC_BITINV, "bitinv", 0, 0)               \
    X(BC_LT, "lt", 0, -1)                      \
    X(BC_GT, "gt", 0, -1)                      \
    X(BC_LTE, "lte", 0, -1)                    \
    X(BC_GTE, "gte", 0, -1)                    \
    X(BC_EQ, "eq", 0, -1)                      \
    X(BC_NEQ, "neq", 0, -1)                    \
    X(BC_NEG, "neg", 0, 0)                     \
    X(BC_POS, "pos", 0, 0)                     \
    X(BC_NOT, "not", 0, 0)                     \
    X(BC_NOP, "nop", 0, 0)                     \
    X(BC_LINE, "line", 0, 0)                   \
    X(BC_BRA, "branch", 8, 0)                  \
    X(BC_BRZ, "branchIfZero", 8, -1)           \
    X(BC_BRNZ, "branchIfNotZero", 8, -1)       \
    X(BC_BRZK, "branchIfZeroKeep", 8, 0)       \
    X(BC_BRNZK, "branchIfNotZeroKeep", 8, 0)   \
    X(BC_CALL, "call", 4, 0)                   \
    X(BC_RET, "return", 0, 0)                  \
    X(BC_RETV, "returnValue", 0, 0)            \
    X(BC_FOREACH, "foreach", 4, 1)             \
    X(BC_POP, "pop", 0, -1)                    \
    X(BC_POP2, "pop2", 0, -2)                  \
    X(BC_DUP, "dup", 0, 1)                     \
    X(BC_DUP2, "dup2", 0, 2)                   \
    X(BC_SWAP, "swap", 0, 0)                   \
    X(BC_PUSHNULL, "pushNull", 0, 1)           \
    X(BC_PUSHINT, "pushInt", 4, 1)             \
    X(BC_PUSHINT0, "pushInt0", 0, 1)           \
    X(BC_PUSHINT1, "pushInt1", 0, 1)           \
    X(BC_PUSHFP, "pushFloat", 4, 1)            \
    X(BC_PUSHSTR, "pushString", 8, 1)          \
    X(BC_PUSHTBL, "pushTable", 0, 1)           \
    X(BC_PUSHFN, "pushFunction", 8, 1)         \
    X(BC_PUSHTHIS, "pushThis", 0, 1)           \
    X(BC_GETLOCAL, "getLocal", 4, 1)           \
    X(BC_SETLOCAL, "setLocal", 4, -1)          \
    X(BC_GETGLOBAL, "getGlobal", 8, 1)         \
    X(BC_SETGLOBAL, "setGlobal", 8, -1)        \
    X(BC_GETTHIS, "getThis", 8, 1)             \
    X(BC_SETTHIS, "setThis", 8, -1)            \
    X(BC_FORK, "fork", 8, 2)

enum gmOpcode : uint32_t {
#define GM_OPCODE_ENUM(a_id, a_name, a_operandBytes, a_stackEffect) a_id,
    GM_OPCODES(GM_OPCODE_ENUM)
#undef GM_OPCODE_ENUM
    BC_COUNT
};

struct gmInstructionInfo {
    const char* m_name;      // as the disassembler and error reports spell it
    uint8_t m_operandBytes;  // 0, 4 or 8
    int8_t m_stackEffect;    // change of the stack depth the code generator counts
};

inline constexpr int gmOpcodeBytes = 4;

inline constexpr gmInstructionInfo gmInstructions[BC_COUNT] = {
#define GM_OPCODE_ROW(a_id, a_name, a_operandBytes, a_stackEffect) {a_name, a_operandBytes, a_stackEffect},
    GM_OPCODES(GM_OPCODE_ROW)
#undef GM_OPCODE_ROW
};

// Row for an opcode; opcodes at or above BC_COUNT get a nameless 4-byte row.
const gmInstructionInfo& gmInstruction(uint32_t opcode);

// Whole length in bytes of the instruction starting with this opcode (unknown opcodes: 4).
constexpr int gmInstructionLength(uint32_t opcode) {
    return gmOpcodeBytes + (opcode < BC_COUNT ? gmInstructions[opcode].m_operandBytes : 0);
}

// The foreach operand: the key's local index in the high 16 bits, the value's in the low 16 bits.
inline constexpr int gmForeachKeyShift = 16;
inline constexpr uint32_t gmForeachValueMask = 0xFFFF;
