/*
 * Looks up an opcode's row, with a fallback row for unknown opcodes.
 */
#include "script/instructions.h"

namespace {

constexpr gmInstructionInfo kUnknown = {"", 0, 0};

}  // namespace

const gmInstructionInfo& gmInstruction(uint32_t opcode) {
    return opcode < BC_COUNT ? gmInstructions[opcode] : kUnknown;
}
