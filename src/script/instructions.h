// The bytecode of compiled script functions: a 32-bit opcode, then no operand, a 32-bit
// operand or a 64-bit operand, as the opcode fixes. Opcodes 0-25 equal the operator ids.
#pragma once

#include <cstdint>

enum gmOpcode : uint32_t {
    BC_GETDOT = 0,
    BC_SETDOT,
    BC_GETIND,
    BC_SETIND,
    BC_ADD,
    BC_SUB,
    BC_MUL,
    BC_DIV,
    BC_MOD,
    BC_INC,
    BC_DEC,
    BC_BITOR,
    BC_BITXOR,
    BC_BITAND,
    BC_SHIFTLEFT,
    BC_SHIFTRIGHT,
    BC_BITINV,
    BC_LT,
    BC_GT,
    BC_LTE,
    BC_GTE,
    BC_EQ,
    BC_NEQ,
    BC_NEG,
    BC_POS,
    BC_NOT,
    BC_NOP,
    BC_LINE,
    BC_BRA,
    BC_BRZ,
    BC_BRNZ,
    BC_BRZK,
    BC_BRNZK,
    BC_CALL,
    BC_RET,
    BC_RETV,
    BC_FOREACH,
    BC_POP,
    BC_POP2,
    BC_DUP,
    BC_DUP2,
    BC_SWAP,
    BC_PUSHNULL,
    BC_PUSHINT,
    BC_PUSHINT0,
    BC_PUSHINT1,
    BC_PUSHFP,
    BC_PUSHSTR,
    BC_PUSHTBL,
    BC_PUSHFN,
    BC_PUSHTHIS,
    BC_GETLOCAL,
    BC_SETLOCAL,
    BC_GETGLOBAL,
    BC_SETGLOBAL,
    BC_GETTHIS,
    BC_SETTHIS,
    BC_FORK,
    BC_COUNT
};

struct gmInstructionInfo {
    const char* m_name;      // as the disassembler and error reports spell it
    uint8_t m_operandBytes;  // 0, 4 or 8
    int8_t m_stackEffect;    // change of the stack depth the code generator counts
};

// Row for an opcode; opcodes at or above BC_COUNT get a nameless 4-byte row.
const gmInstructionInfo& gmInstruction(uint32_t opcode);

// Whole length in bytes of the instruction starting with this opcode (unknown opcodes: 4).
constexpr int gmInstructionLength(uint32_t opcode) {
    switch (opcode) {
        case BC_GETDOT:
        case BC_SETDOT:
        case BC_BRA:
        case BC_BRZ:
        case BC_BRNZ:
        case BC_BRZK:
        case BC_BRNZK:
        case BC_PUSHSTR:
        case BC_PUSHFN:
        case BC_GETGLOBAL:
        case BC_SETGLOBAL:
        case BC_GETTHIS:
        case BC_SETTHIS:
        case BC_FORK:
            return 12;
        case BC_CALL:
        case BC_FOREACH:
        case BC_PUSHINT:
        case BC_PUSHFP:
        case BC_GETLOCAL:
        case BC_SETLOCAL:
            return 8;
        default:
            return 4;
    }
}
