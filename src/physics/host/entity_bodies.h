// The body tables of each entity of __qb_all, by list index, as the step's walks over the list
// read them: the entity's PhysicsData, that one's body list, and the tables in the list. A slot
// holds while the entity, its PhysicsData and the list keep the change stamps noted with it, so a
// walk over unchanged entities reads one array in list order instead of three memos per entity,
// and finds each body's member memo through the hint kept with it.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/host/table_reads.h"

class gmMachine;
class gmTableObject;

struct EntityBody {
    gmTableObject* table;
    MemoHint memo;
    // Whether the body's identity, as last read, was in the set of bodies the engine stepped,
    // while that set keeps the stamp noted: the answer sits on the line the walk reads anyway.
    std::uint64_t steppedStamp = 0;
    int steppedIdentity = 0;
    bool stepped = false;
};

struct EntityBodySlot {
    // Where the entity's member memo was found last, whichever entity that was.
    MemoHint entityMemo;
    gmTableObject* entity = nullptr;
    std::uint64_t entityStamp = 0;
    // The entity's _hostBox2DIdentity (0 for none yet) while the entity keeps `identityStamp`.
    std::uint64_t identityStamp = 0;
    std::int32_t identity = 0;
    gmTableObject* physicsData = nullptr;  // null: the entity has none, and no list is noted
    std::uint64_t physicsDataStamp = 0;
    gmTableObject* list = nullptr;
    std::uint64_t listStamp = 0;
    std::vector<EntityBody> bodies;  // one per index of the list, null where it holds no table

    int count() const { return static_cast<int>(bodies.size()); }
    // The table at k as the list holds it now: code a walk ran may have written the list.
    gmTableObject* bodyAt(int k) const;
};

class EntityBodyLists {
public:
    // The entity's bodies, read again when the slot does not hold. Reading may give the
    // PhysicsData an empty body list, as every walk reading it does. Valid until the next call.
    EntityBodySlot& of(TableReads& reads, gmMachine* machine, int index, gmTableObject* entity);
    // The member memo hint kept at the index, for reading the entity there. Valid until the next call.
    MemoHint& entityMemo(gmMachine* machine, int index) { return slotAt(machine, index).entityMemo; }
    void clear() {
        m_slots.clear();
        m_listed.clear();
        m_machine = nullptr;
    }
    // Whether the last gathering of moving bodies listed one of the entity's: only those are
    // looked ahead in, so that a walk over static entities asks for nothing it skips.
    void noteListed(size_t index, bool listed) {
        if (index >= m_listed.size()) m_listed.resize(index + 1, 0);
        m_listed[index] = listed ? 1 : 0;
    }
    // Hints for a walk in list order, a few listed entities ahead, as they stood at the last walk:
    // first the slot's tables whose stamps vouch for it and its body list, then its bodies' tables
    // and memos and the entity's memo. Nothing is read through what may be stale.
    void prefetchTables(size_t index) const;
    void prefetchBodies(size_t index) const;
    // For a walk that asks the entity model too: the line of the entity's memo with its answers.
    void prefetchAnswers(size_t index) const;
    // The slot at the index as the last walk left it, when that walk listed its bodies; for hints.
    const EntityBodySlot* listedAt(size_t index) const {
        return index < m_slots.size() && index < m_listed.size() && m_listed[index] ? &m_slots[index] : nullptr;
    }

private:
    EntityBodySlot& slotAt(gmMachine* machine, int index);

    gmMachine* m_machine = nullptr;
    std::vector<EntityBodySlot> m_slots;
    std::vector<std::uint8_t> m_listed;
};
