#include "script/instructions.h"

namespace {

constexpr gmInstructionInfo kInstructions[BC_COUNT] = {
    {"getdot", 8, 0},
    {"setdot", 8, -2},
    {"getind", 0, -1},
    {"setind", 0, -3},
    {"add", 0, -1},
    {"sub", 0, -1},
    {"mul", 0, -1},
    {"div", 0, -1},
    {"mod", 0, -1},
    {"inc", 0, 0},
    {"dec", 0, 0},
    {"bitor", 0, -1},
    {"bitxor", 0, -1},
    {"bitand", 0, -1},
    {"shiftleft", 0, -1},
    {"shiftright", 0, -1},
    {"bitinv", 0, 0},
    {"lt", 0, -1},
    {"gt", 0, -1},
    {"lte", 0, -1},
    {"gte", 0, -1},
    {"eq", 0, -1},
    {"neq", 0, -1},
    {"neg", 0, 0},
    {"pos", 0, 0},
    {"not", 0, 0},
    {"nop", 0, 0},
    {"line", 0, 0},
    {"branch", 8, 0},
    {"branchIfZero", 8, -1},
    {"branchIfNotZero", 8, -1},
    {"branchIfZeroKeep", 8, 0},
    {"branchIfNotZeroKeep", 8, 0},
    {"call", 4, 0},
    {"return", 0, 0},
    {"returnValue", 0, 0},
    {"foreach", 4, 1},
    {"pop", 0, -1},
    {"pop2", 0, -2},
    {"dup", 0, 1},
    {"dup2", 0, 2},
    {"swap", 0, 0},
    {"pushNull", 0, 1},
    {"pushInt", 4, 1},
    {"pushInt0", 0, 1},
    {"pushInt1", 0, 1},
    {"pushFloat", 4, 1},
    {"pushString", 8, 1},
    {"pushTable", 0, 1},
    {"pushFunction", 8, 1},
    {"pushThis", 0, 1},
    {"getLocal", 4, 1},
    {"setLocal", 4, -1},
    {"getGlobal", 8, 1},
    {"setGlobal", 8, -1},
    {"getThis", 8, 1},
    {"setThis", 8, -1},
    {"fork", 8, 2},
};

constexpr gmInstructionInfo kUnknown = {"", 0, 0};

static_assert(gmInstructionLength(BC_FORK) == 4 + kInstructions[BC_FORK].m_operandBytes);

}  // namespace

const gmInstructionInfo& gmInstruction(uint32_t opcode) {
    return opcode < BC_COUNT ? kInstructions[opcode] : kUnknown;
}
