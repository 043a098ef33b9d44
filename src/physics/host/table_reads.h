// What the physics step has read of script tables' members, kept per table for as long as the
// table carries the change stamp it had then. A machine draws stamps from one counter that only
// rises and gives a table a new one at every change, so an unchanged stamp proves that every noted
// value is still the table's: a table nobody wrote since the last step costs no member probe. The
// host's own writes go through the memo and leave it current with the stamp they gave the table.
// Nothing is kept alive: memos are only found through tables the caller holds, and a table made
// later at the address of a collected one has a stamp no memo noted.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "physics/host/flat_map.h"
#include "physics/host/host_names.h"
#include "physics/host/prefetch.h"
#include "script/table.h"
#include "script/value.h"

class gmMachine;

// What the entity model answered about a table, kept while the table and the tables its answers
// read (the entity model reads no others: its behaviour tables and its Entity member) keep the
// stamps noted.
struct EntityAnswers {
    enum : std::uint8_t { kEntity = 1, kPlayer = 2, kVehicleSettled = 4 };
    std::uint64_t stamp = 0;
    std::uint64_t memberStamps[3] = {};  // _hostBehavior, __behavior, Entity; 0 for none
    std::uint8_t known = 0;
    std::uint8_t player = 0;
    gmTableObject* entity = nullptr;
};

// Where a memo keeps each name's value. The members a step reads or writes over every moving body
// come first, right after the memo's own fields (those a body seldom holds at the end of them, as a
// known null is answered from the fields), and the entity's come last, next to the entity's
// answers: a body's memo is a few lines of memory to a step, not its whole array. The write-back's
// members share the memo's first three lines, and the forces the fourth with the identity.
constexpr std::array<std::uint8_t, kHostNameCount> kMemoSlots = [] {
    constexpr HostName first[] = {HostName::mass,
                                  HostName::x,
                                  HostName::y,
                                  HostName::ang,
                                  HostName::vx,
                                  HostName::vy,
                                  HostName::rotateVel,
                                  HostName::hostSleeping,
                                  HostName::hostShapes,
                                  HostName::hostBox2DIdentity,
                                  HostName::hostForceX,
                                  HostName::hostForceY,
                                  HostName::hostTorque,
                                  HostName::hostRetired,
                                  HostName::hostPendingPositionRef};
    constexpr HostName last[] = {
        HostName::hostNoPhysicsUpdate, HostName::physicsData,  HostName::bodies,   HostName::mainpb,
        HostName::hostEnabled,         HostName::hostBehavior, HostName::behavior, HostName::entity};
    std::array<std::uint8_t, kHostNameCount> slots{};
    std::array<bool, kHostNameCount> placed{};
    std::size_t next = 0;
    for (HostName name : first) placed[static_cast<std::size_t>(name)] = true;
    for (HostName name : last) placed[static_cast<std::size_t>(name)] = true;
    for (HostName name : first) slots[static_cast<std::size_t>(name)] = static_cast<std::uint8_t>(next++);
    for (std::size_t i = 0; i < kHostNameCount; ++i) {
        if (!placed[i]) slots[i] = static_cast<std::uint8_t>(next++);
    }
    for (HostName name : last) slots[static_cast<std::size_t>(name)] = static_cast<std::uint8_t>(next++);
    return slots;
}();

struct alignas(64) MemberMemo {
    gmTableObject* table = nullptr;
    std::uint64_t stamp = 0;
    std::uint64_t known = 0;  // one bit per slot read since `stamp`
    // Of the known slots, those holding null: most members a step asks of a body are absent, and
    // their answer needs no line of the array.
    std::uint64_t nulls = 0;
    std::uint32_t lastUse = 0;  // the low bits of the last step that used it
    // For the members after the first slot, which the write-back writes: the index + 1 of the
    // table's node holding each, as a write since `stamp` found it, or 0. The next write there
    // needs no look at the node first, as the memo holds its value.
    static constexpr std::size_t kNotedNodes = 6;
    std::uint16_t nodes[kNotedNodes] = {};
    gmVariable values[kHostNameCount];
    // Beside the entity's members: an entity's step reads its answers and, as known nulls, those.
    EntityAnswers answers;

    static constexpr std::size_t slotOf(HostName name) { return kMemoSlots[static_cast<std::size_t>(name)]; }
    // The forces' slots, which most bodies are known to leave empty.
    static constexpr std::uint64_t kForceSlots =
        (1ull << kMemoSlots[static_cast<std::size_t>(HostName::hostForceX)]) |
        (1ull << kMemoSlots[static_cast<std::size_t>(HostName::hostForceY)]) |
        (1ull << kMemoSlots[static_cast<std::size_t>(HostName::hostTorque)]);
    gmVariable& value(HostName name) { return values[slotOf(name)]; }
    // The slot's noted node; null for a slot none is kept for.
    std::uint16_t* nodeOf(HostName name) {
        const std::size_t slot = slotOf(name) - 1;
        return slot < kNotedNodes ? &nodes[slot] : nullptr;
    }
    void forgetNodes() { std::fill(std::begin(nodes), std::end(nodes), std::uint16_t(0)); }
    void prefetchLines(std::size_t bytes) const {
        const char* start = reinterpret_cast<const char*>(this);
        for (std::size_t offset = 0; offset < bytes; offset += 64) prefetchObject(start + offset);
    }
    // Hints for a walk over moving bodies: the memo's own fields and the members it touches first.
    void prefetchBodyLines() const { prefetchLines(256); }
    // The same for the write-back, which reads no member past the shape list.
    void prefetchWrittenLines() const { prefetchLines(192); }
    // The same for the walk that reads the identities of owners.
    void prefetchIdentityLines() const {
        prefetchObject(this);
        prefetchObject(&values[slotOf(HostName::hostBox2DIdentity)]);
    }
    // The same for the walk that reads the forces, once the memo's own fields are in: most bodies
    // are known to hold none, which needs no line of the array.
    void prefetchForceValues() const {
        if ((known & nulls & kForceSlots) != kForceSlots)
            prefetchObject(&values[slotOf(HostName::hostForceX)]);
    }
};
static_assert(offsetof(MemberMemo, values) % 16 == 0, "values on 16-byte bounds");
static_assert(MemberMemo::slotOf(HostName::x) == 1 &&
                  MemberMemo::slotOf(HostName::rotateVel) == MemberMemo::kNotedNodes,
              "nodes noted for the written pose and velocities");
static_assert(offsetof(MemberMemo, values) + 16 * (MemberMemo::slotOf(HostName::hostShapes) + 1) <= 192,
              "the write-back's members on the memo's first three lines");
static_assert((offsetof(MemberMemo, values) + 16 * MemberMemo::slotOf(HostName::hostForceX)) / 64 ==
                  (offsetof(MemberMemo, values) + 16 * MemberMemo::slotOf(HostName::hostTorque)) / 64,
              "the forces on one line");
static_assert(kHostNameCount <= 64, "one known bit per name");

// One table's members, read through its memo. Valid until the store is pruned or reset.
class MemberReader {
public:
    MemberReader(gmMachine* machine, const PhysicsHostNames& names, MemberMemo& memo)
        : m_machine(machine), m_names(&names), m_memo(&memo) {}

    gmTableObject* object() const { return m_memo->table; }
    // The member's value as a read of the table now would give it.
    const gmVariable& get(HostName name) {
        catchUp();
        const std::size_t slot = MemberMemo::slotOf(name);
        if (!(m_memo->known & (1ull << slot)))
            read(name);
        else if (m_memo->nulls & (1ull << slot))
            return kNullValue;
        return m_memo->values[slot];
    }
    float number(HostName name, float fallback) {
        const gmVariable& value = get(name);
        if (value.isFloat()) return value.getFloat();
        if (value.isInt()) return static_cast<float>(value.getInt());
        return fallback;
    }
    // Set when the member is a number other than 0 (a NaN counts as set); else the fallback.
    bool flag(HostName name, bool fallback) {
        const gmVariable& value = get(name);
        if (value.isInt()) return value.getInt() != 0;
        if (value.isFloat()) return !(value.getFloat() == 0.0f);
        return fallback;
    }
    gmTableObject* table(HostName name) { return get(name).getTableObject(); }
    // Whether the table is known to hold none of the forces, from the memo's own fields alone.
    bool knownForceless() {
        catchUp();
        return (m_memo->known & m_memo->nulls & MemberMemo::kForceSlots) == MemberMemo::kForceSlots;
    }
    bool isInt(HostName name, int* out) {
        const gmVariable& value = get(name);
        if (!value.isInt()) return false;
        *out = value.getInt();
        return true;
    }
    // The entity model's answers about the table, emptied when a table they read has changed.
    EntityAnswers& answers();
    // Writes the member; the memo notes the value and the stamp the write left.
    void set(HostName name, const gmVariable& value);
    // set() of each (distinct) name in turn; the values the memo's noted nodes take go to the
    // table in one run.
    void setEach(const HostName* names, const gmVariable* values, std::size_t count);
    void setFloat(HostName name, float value) { set(name, gmVariable::makeFloat(value)); }
    void setInt(HostName name, int value) { set(name, gmVariable::makeInt(value)); }

private:
    static inline const gmVariable kNullValue{};
    // A table written since the memo's stamp keeps none of the values noted.
    void catchUp() {
        const std::uint64_t stamp = m_memo->table->changeStamp();
        if (stamp == m_memo->stamp) return;
        m_memo->stamp = stamp;
        m_memo->known = 0;
        m_memo->forgetNodes();
    }
    void read(HostName name);

    gmMachine* m_machine;
    const PhysicsHostNames* m_names;
    MemberMemo* m_memo;
};

// Where a caller found a table's memo last time, to find it again without probing the index.
struct MemoHint {
    MemberMemo* memo = nullptr;
    std::uint64_t generation = 0;
};

class TableReads {
public:
    TableReads() = default;
    TableReads(const TableReads&) = delete;
    TableReads& operator=(const TableReads&) = delete;

    // The table's members. A table of another machine than the last one's empties the store
    // first: stamps of one machine prove nothing about another's tables.
    MemberReader of(gmMachine* machine, gmTableObject* table) {
        if (machine != m_machine) bind(machine);
        auto found = m_index.find(table);
        MemberMemo* memo = found ? found->second : make(table);
        memo->lastUse = static_cast<std::uint32_t>(m_step);
        return MemberReader(machine, m_names, *memo);
    }
    // The same, through the hint when it still leads to the table's memo; the hint is brought up
    // to date. A memo dropped or handed to another table no longer names this one, and a reset
    // moves the generation on, so a stale hint is only ever compared, never followed.
    MemberReader of(gmMachine* machine, gmTableObject* table, MemoHint& hint) {
        if (machine == m_machine && hint.generation == m_generation && hint.memo->table == table) {
            hint.memo->lastUse = static_cast<std::uint32_t>(m_step);
            return MemberReader(machine, m_names, *hint.memo);
        }
        if (machine != m_machine) bind(machine);
        auto found = m_index.find(table);
        MemberMemo* memo = found ? found->second : make(table);
        memo->lastUse = static_cast<std::uint32_t>(m_step);
        hint = {memo, m_generation};
        return MemberReader(machine, m_names, *memo);
    }
    // The machine's interned member names.
    const PhysicsHostNames& names(gmMachine* machine) {
        if (machine != m_machine) bind(machine);
        return m_names;
    }
    // The end of a step: memos no step used for a while are dropped.
    void endStep();
    // Forgets every memo and the machine's names (the machine is gone or being replaced).
    void reset();
    std::size_t size() const { return m_index.size(); }

private:
    void bind(gmMachine* machine);
    MemberMemo* make(gmTableObject* table);

    gmMachine* m_machine = nullptr;
    PhysicsHostNames m_names;
    std::uint64_t m_step = 1;
    // Moves on at every reset, when every memo goes; hints of older generations are void.
    std::uint64_t m_generation = 1;
    struct Chunk {
        std::unique_ptr<MemberMemo[]> memos;  // stable addresses while the store grows
        std::size_t size;
    };
    std::vector<Chunk> m_chunks;
    std::size_t m_capacity = 0;
    std::vector<MemberMemo*> m_free;
    FlatMap<gmTableObject*, MemberMemo*> m_index;
};
