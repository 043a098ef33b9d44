// A function's run code: its bytecode as the interpreter runs it. Instruction sequences that the
// interpreter can take whole start with an internal opcode instead, with their site record in front
// of the code; every instruction keeps its offset and every byte after the first instruction of a
// sequence stays as generated, so jumps, return positions and line lookups mean what they meant.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/instructions.h"
#include "script/value.h"

class gmTableObject;

// Code words sit at any alignment once site records are placed in front of the code.
namespace gmCodeWords {
inline std::uint32_t read32(const std::uint8_t* a_at) {
    std::uint32_t value;
    std::memcpy(&value, a_at, 4);
    return value;
}
inline std::uint64_t read64(const std::uint8_t* a_at) {
    std::uint64_t value;
    std::memcpy(&value, a_at, 8);
    return value;
}
}  // namespace gmCodeWords

// Internal opcodes, numbered after the public ones. Each starts a sequence whose first instruction
// is a getLocal; its operand keeps the local index in the low 16 bits and the site index above.
enum gmRunOpcode : std::uint32_t {
    // getLocal i, pushInt1, add, setLocal i, [line], branch to a loop head that compares local i
    // with an int constant or an int local and branches out when the comparison fails.
    BC_RUN_FOR_STEP = BC_COUNT,
    // The same when the head is "local i < int constant", the common loop; its operand's high bits
    // hold the distance back to the loop's body in 4-byte words, and it has no site record.
    BC_RUN_FOR_STEP_BELOW,
    // getLocal o, getdot name, setLocal x: the member read through the site's cache.
    BC_RUN_LOCAL_MEMBER_TO_LOCAL,
    // getLocal o, getdot name: the same, the value left on the stack.
    BC_RUN_LOCAL_MEMBER,
    BC_RUN_COUNT
};

// What a cached member read answered and what it depends on: the table unchanged since (stamps
// are unique per machine and move on every change, destruction and creation included), the
// behaviour it consulted unchanged, and the machine's member-read rules the same.
struct gmMemberSite {
    std::uint64_t m_tableStamp;  // 0: nothing cached
    std::uint64_t m_behaviorStamp;
    gmTableObject* m_behavior;  // none when only the table was read
    std::uint32_t m_rulesEpoch;
    gmVariable m_value;
};

// The loop head a step runs on to: the comparison and where either answer continues.
struct gmForSite {
    const std::uint8_t* m_head;  // the loop head itself, for everything the step does not take
    const std::uint8_t* m_body;  // after the head's conditional branch
    const std::uint8_t* m_exit;  // that branch's target
    std::int32_t m_limit;        // the constant, or the local index when m_limitIsLocal
    std::uint32_t m_compare;     // BC_LT .. BC_NEQ
    std::uint32_t m_operators;   // int operator bits the step relies on
    std::uint8_t m_limitIsLocal;
};

union gmRunSite {
    gmMemberSite m_member;
    gmForSite m_for;
};

// In front of rewritten code, between it and its sites: the bytecode it was made from.
struct gmRunHeader {
    std::uint8_t* m_byteCode;
    void* m_block;
};

// Site a_index of run code whose instructions start at a_code.
inline gmRunSite* gmRunSiteAt(const std::uint8_t* a_code, std::uint32_t a_index) {
    auto* header = reinterpret_cast<gmRunHeader*>(const_cast<std::uint8_t*>(a_code)) - 1;
    return reinterpret_cast<gmRunSite*>(header) - 1 - a_index;
}

// Run code for a_code: a_code itself when nothing is to be changed, otherwise rewritten code in a
// block of its own, which gmRunCodeSource leads back to a_code and gmReleaseRunCode frees.
// Opcodes past the public ones become nop, so loaded code never reaches the internal ones.
// Without a_fuse only that is done.
const std::uint8_t* gmBuildRunCode(std::uint8_t* a_code, int a_length, bool a_fuse);
inline std::uint8_t* gmRunCodeSource(const std::uint8_t* a_runCode) {
    return (reinterpret_cast<const gmRunHeader*>(a_runCode) - 1)->m_byteCode;
}
void gmReleaseRunCode(const std::uint8_t* a_runCode);

// The local index and site index of an internal instruction's operand.
inline constexpr std::uint32_t gmRunLocalMask = 0xFFFF;
inline constexpr int gmRunSiteShift = 16;
