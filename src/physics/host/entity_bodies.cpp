/*
 * Keeps, per list index, an entity's PhysicsData, its body list and the tables in it, so repeated
 * walks can skip looking them up. A walk calls of() for an index and gets the noted slot back
 * while the change stamps match, or one read afresh. The prefetch methods only look at slots
 * already made and never create or refresh one.
 */
#include "physics/host/entity_bodies.h"

#include "physics/host/host_tables.h"
#include "physics/host/prefetch.h"
#include "physics/host/shape_geometry.h"
#include "script/table.h"

using namespace physhost;

gmTableObject* EntityBodySlot::bodyAt(int a_k) const {
    // An equal stamp means the copied pointer is current, and a changed one sends the read to the
    // list itself. Here a_k must be below count(), as the array is not bounds-checked.
    if (list->changeStamp() == listStamp) return bodies[static_cast<size_t>(a_k)].table;
    return listTable(list, a_k);
}

EntityBodySlot& EntityBodyLists::slotAt(gmMachine* a_machine, int a_index) {
    // Stamps of one machine prove nothing about another's tables.
    if (a_machine != m_machine) {
        m_slots.clear();
        m_machine = a_machine;
    }
    const size_t at = static_cast<size_t>(a_index);
    // Index 5 on an empty vector makes six slots. Growing may move them all, which ends references
    // handed out earlier.
    if (at >= m_slots.size()) m_slots.resize(at + 1);
    return m_slots[at];
}

EntityBodySlot& EntityBodyLists::of(TableReads& a_reads, gmMachine* a_machine, int a_index,
                                    gmTableObject* a_entity) {
    EntityBodySlot& slot = slotAt(a_machine, a_index);
    // An unchanged entity still holds the PhysicsData noted, and that one the list: both are
    // alive to be asked for their stamps.
    if (slot.entity == a_entity && a_entity->changeStamp() == slot.entityStamp &&
        (!slot.physicsData || (slot.physicsData->changeStamp() == slot.physicsDataStamp &&
                               slot.list->changeStamp() == slot.listStamp)))
        return slot;
    slot.entity = a_entity;
    slot.physicsData = a_reads.of(a_machine, a_entity, slot.entityMemo).table(HostName::physicsData);
    slot.list = nullptr;
    slot.bodies.clear();
    if (slot.physicsData) {
        slot.list = physicsDataBodies(a_reads, a_machine, slot.physicsData);
        const int count = slot.list->count();
        for (int k = 0; k < count; ++k) {
            // Each entry starts with an empty memo hint and stepped note, so a reread drops what
            // was kept per body.
            slot.bodies.push_back({listTable(slot.list, k), MemoHint()});
        }
        // Taken after the reads: making the list writes the PhysicsData.
        slot.physicsDataStamp = slot.physicsData->changeStamp();
        slot.listStamp = slot.list->changeStamp();
    }
    slot.entityStamp = a_entity->changeStamp();
    return slot;
}

void EntityBodyLists::prefetchTables(size_t a_index) const {
    // Slots and listed marks grow separately, so the index is checked against both.
    if (a_index >= m_slots.size() || a_index >= m_listed.size() || !m_listed[a_index]) return;
    const EntityBodySlot& slot = m_slots[a_index];
    prefetchObject(slot.entity);
    prefetchObject(slot.physicsData);
    prefetchObject(slot.list);
    prefetchObject(slot.bodies.data());
    if (const MemberMemo* memo = slot.entityMemo.memo) {
        prefetchObject(memo);
        prefetchObject(&memo->values[MemberMemo::slotOf(HostName::hostEnabled)]);
    }
}

void EntityBodyLists::prefetchAnswers(size_t a_index) const {
    if (a_index >= m_slots.size() || a_index >= m_listed.size() || !m_listed[a_index]) return;
    if (const MemberMemo* memo = m_slots[a_index].entityMemo.memo) prefetchObject(&memo->answers);
}

void EntityBodyLists::prefetchBodies(size_t a_index) const {
    if (a_index >= m_slots.size() || a_index >= m_listed.size() || !m_listed[a_index]) return;
    // This loop reads the body array that prefetchTables asks for, so it gains most when called
    // after it for the same index.
    for (const EntityBody& body : m_slots[a_index].bodies) {
        prefetchObject(body.table);
        if (body.memo.memo) body.memo.memo->prefetchBodyLines();
    }
}
