#include "script/run_code.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

using gmCodeWords::read32;
using gmCodeWords::read64;

void write32(std::uint8_t* a_at, std::uint32_t a_value) {
    std::memcpy(a_at, &a_value, 4);
}

// The code as a list of instruction starts, for checks that a position is one.
class Layout {
public:
    Layout(const std::uint8_t* a_code, int a_length)
        : m_code(a_code), m_length(a_length), m_start(a_length + 1) {
        for (int pc = 0; pc + 4 <= a_length; pc += gmInstructionLength(read32(a_code + pc))) m_start[pc] = 1;
    }
    // The opcode at a_pc when an instruction of a_bytes starts there and fits; else BC_COUNT.
    std::uint32_t opcode(int a_pc, int a_bytes) const {
        if (a_pc < 0 || a_pc + a_bytes > m_length || !m_start[a_pc]) return BC_COUNT;
        std::uint32_t op = read32(m_code + a_pc);
        return gmInstructionLength(op) == a_bytes ? op : BC_COUNT;
    }
    bool is(int a_pc, std::uint32_t a_opcode) const {
        return opcode(a_pc, gmInstructionLength(a_opcode)) == a_opcode;
    }
    std::uint32_t operand32(int a_pc) const { return read32(m_code + a_pc + 4); }
    std::uint64_t operand64(int a_pc) const { return read64(m_code + a_pc + 4); }
    int skipLines(int a_pc) const {
        while (is(a_pc, BC_LINE)) a_pc += 4;
        return a_pc;
    }
    int length() const { return m_length; }

private:
    const std::uint8_t* m_code;
    int m_length;
    std::vector<std::uint8_t> m_start;
};

bool isCompare(std::uint32_t a_opcode) {
    return a_opcode >= BC_LT && a_opcode <= BC_NEQ;
}

struct Site {
    int m_pc;
    std::uint32_t m_opcode;
    gmForSite m_for;              // for a loop step
    bool m_record;                // has a site record, whose index goes into the operand
    std::uint32_t m_operandHigh;  // else this does
};

// A loop step at a_pc (its getLocal of local a_local): where its head is and what it compares.
bool matchForStep(const Layout& a_code, int a_pc, std::uint32_t a_local, gmForSite* a_site) {
    if (!a_code.is(a_pc + 8, BC_PUSHINT1) || !a_code.is(a_pc + 12, BC_ADD) ||
        !a_code.is(a_pc + 16, BC_SETLOCAL) || a_code.operand32(a_pc + 16) != a_local)
        return false;
    const int branch = a_code.skipLines(a_pc + 24);
    if (!a_code.is(branch, BC_BRA)) return false;
    const std::uint64_t head = a_code.operand64(branch);
    // Only a back edge: the plain branch lets the collector in there, and so does the step.
    if (head > static_cast<std::uint64_t>(branch)) return false;
    const int compare = a_code.skipLines(static_cast<int>(head));
    if (!a_code.is(compare, BC_GETLOCAL) || a_code.operand32(compare) != a_local) return false;
    const bool limitIsLocal = a_code.is(compare + 8, BC_GETLOCAL);
    if (!limitIsLocal && !a_code.is(compare + 8, BC_PUSHINT)) return false;
    const std::uint32_t comparison = a_code.opcode(compare + 16, 4);
    if (!isCompare(comparison) || !a_code.is(compare + 20, BC_BRZ)) return false;
    const std::uint64_t exit = a_code.operand64(compare + 20);
    if (exit > static_cast<std::uint64_t>(a_code.length())) return false;
    // Offsets for now: the positions are made once the code has its place.
    a_site->m_body = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(compare + 32));
    a_site->m_exit = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(exit));
    a_site->m_head = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(head));
    a_site->m_limit = static_cast<std::int32_t>(a_code.operand32(compare + 8));
    a_site->m_compare = comparison;
    a_site->m_operators = (1u << O_ADD) | (1u << comparison);
    a_site->m_limitIsLocal = limitIsLocal ? 1 : 0;
    return !limitIsLocal || a_code.operand32(compare + 8) <= gmRunLocalMask;
}

}  // namespace

const std::uint8_t* gmBuildRunCode(std::uint8_t* a_code, int a_length, bool a_fuse) {
    if (!a_code || a_length <= 0) return a_code;
    const Layout layout(a_code, a_length);
    std::vector<Site> sites;
    bool unknown = false;
    for (int pc = 0; pc + 4 <= a_length;) {
        const std::uint32_t opcode = read32(a_code + pc);
        const int length = gmInstructionLength(opcode);
        if (opcode >= BC_COUNT) unknown = true;
        if (a_fuse && opcode == BC_GETLOCAL && layout.is(pc, BC_GETLOCAL) && sites.size() <= gmRunLocalMask) {
            const std::uint32_t local = layout.operand32(pc);
            Site site{pc, BC_RUN_COUNT, {}, true, 0};
            if (local > gmRunLocalMask) {
            } else if (layout.is(pc + 8, BC_GETDOT)) {
                site.m_opcode =
                    layout.is(pc + 20, BC_SETLOCAL) ? BC_RUN_LOCAL_MEMBER_TO_LOCAL : BC_RUN_LOCAL_MEMBER;
            } else if (matchForStep(layout, pc, local, &site.m_for)) {
                site.m_opcode = BC_RUN_FOR_STEP;
                // The common loop finds its body by a distance in the operand and its limit in the
                // head's code, so that the next position waits for no load but the operand's.
                const auto body = static_cast<int>(reinterpret_cast<std::uintptr_t>(site.m_for.m_body));
                const std::uint32_t distance = static_cast<std::uint32_t>(pc - body) / 4;
                if (site.m_for.m_compare == BC_LT && !site.m_for.m_limitIsLocal &&
                    distance <= gmRunLocalMask) {
                    site.m_opcode = BC_RUN_FOR_STEP_BELOW;
                    site.m_record = false;
                    site.m_operandHigh = distance;
                }
            }
            if (site.m_opcode != BC_RUN_COUNT) sites.push_back(site);
        }
        pc += length;
    }
    if (sites.empty() && !unknown) return a_code;

    // Outside the machine's counted memory: a cache of the interpreter's, which must not move
    // the collector's pacing.
    std::uint32_t records = 0;
    for (Site& site : sites) {
        if (site.m_record) site.m_operandHigh = records++;
    }
    const std::size_t frontBytes = records * sizeof(gmRunSite) + sizeof(gmRunHeader);
    auto* block = static_cast<std::uint8_t*>(std::malloc(frontBytes + static_cast<std::size_t>(a_length)));
    if (!block) return a_code;
    std::memset(block, 0, frontBytes);
    std::uint8_t* code = block + frontBytes;
    new (code - sizeof(gmRunHeader)) gmRunHeader{a_code, block};
    std::memcpy(code, a_code, static_cast<std::size_t>(a_length));
    for (int pc = 0; pc + 4 <= a_length; pc += gmInstructionLength(read32(a_code + pc))) {
        if (read32(a_code + pc) >= BC_COUNT) write32(code + pc, BC_NOP);
    }
    for (const Site& site : sites) {
        write32(code + site.m_pc, site.m_opcode);
        write32(code + site.m_pc + 4, layout.operand32(site.m_pc) | (site.m_operandHigh << gmRunSiteShift));
        if (!site.m_record) continue;
        gmRunSite* record = gmRunSiteAt(code, site.m_operandHigh);
        if (site.m_opcode == BC_RUN_FOR_STEP) {
            gmForSite loop = site.m_for;
            loop.m_head = code + reinterpret_cast<std::uintptr_t>(loop.m_head);
            loop.m_body = code + reinterpret_cast<std::uintptr_t>(loop.m_body);
            loop.m_exit = code + reinterpret_cast<std::uintptr_t>(loop.m_exit);
            new (&record->m_for) gmForSite(loop);
        } else {
            new (&record->m_member) gmMemberSite{};
        }
    }
    return code;
}

void gmReleaseRunCode(const std::uint8_t* a_runCode) {
    std::free((reinterpret_cast<const gmRunHeader*>(a_runCode) - 1)->m_block);
}
