/*
 * Refills the per-entry records in two halves, so that a search over unchanged tables mostly
 * compares stamps instead of looking up members. begin lines the records up with the order list;
 * the header's inline accessors then call readHead and readBody when a stamp no longer matches.
 * readBody starts from the inner table that readHead stored, and readHead wipes the body half, so
 * a changed head also forces the body to be read again.
 */
#include "world/entity_positions.h"

#include "script/machine.h"
#include "script/table.h"
#include "services/physics_host_service.h"
#include "world/entity_records.h"
#include "world/world_names.h"

void EntityPositionCache::begin(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_order) {
    // Addresses and stamps mean nothing in another machine, so its arrival drops every record
    // before the keys are made in it.
    if (a_machine != m_machine) {
        clear();
        m_machine = a_machine;
        m_bodiesKey = gmVariable(a_machine->allocPermanentString("bodies"));
        m_retiredKey = gmVariable(a_machine->allocPermanentString("_hostRetired"));
        m_xKey = gmVariable(a_machine->allocPermanentString("x"));
        m_yKey = gmVariable(a_machine->allocPermanentString("y"));
    }
    m_names = &a_names;
    const int count = a_order ? a_order->count() : 0;
    if (a_order == m_order && a_order && unchanged(a_order, m_orderStamp) &&
        count == static_cast<int>(m_records.size()))
        return;
    // A changed list: each record keeps only what its entry, read now, still confirms.
    m_order = a_order;
    m_orderStamp = a_order ? a_order->changeStamp() : 0;
    m_records.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        gmTableObject* entry = a_order->get(i).getTableObject();
        EntityPosition& record = m_records[static_cast<size_t>(i)];
        // Records are matched by index: when the order goes from A, B, C to B, C, both remaining
        // records start afresh. A record kept here still has its stamps checked by entry().
        if (record.entry != entry) {
            record = EntityPosition{};
            record.entry = entry;
        }
    }
}

void EntityPositionCache::readHead(EntityPosition& a_record) {
    gmTableObject* entry = a_record.entry;
    const WorldNames& names = *m_names;
    // This also sets bodyRead to false, which makes the next body() call read the body part again.
    a_record = EntityPosition{};
    a_record.entry = entry;
    a_record.behaviour = behaviorTableOf(names, entry);
    a_record.inner = behaviorTableOf(names, a_record.behaviour);
    gmTableObject* entity = a_record.inner->get(names.entity).getTableObject();
    a_record.entity = entity ? entity : a_record.inner;
    a_record.deleted = flagOf(a_record.entity, names.hostDeleted);
    a_record.entryStamp = entry->changeStamp();
    a_record.behaviourStamp = a_record.behaviour->changeStamp();
    a_record.innerStamp = a_record.inner->changeStamp();
    a_record.entityStamp = a_record.entity->changeStamp();
}

void EntityPositionCache::readBody(EntityPosition& a_record, PhysicsHostService& a_physics) {
    a_record.bodyRead = true;
    a_record.bodyFromHost = false;
    a_record.bodies = a_record.firstBody = nullptr;
    a_record.liveBody = false;
    a_record.physicsData = a_record.inner->get(m_names->physicsData).getTableObject();
    gmTableObject* data = a_record.physicsData;
    // bodyRead stays true, so body() returns this record without a live body until the head
    // changes.
    if (!data) return;
    gmTableObject* bodies = data->get(m_bodiesKey).getTableObject();
    if (!bodies) {
        bodies = a_physics.physicsDataBodies(m_machine, data);
        // False when the host stored its list as the member, since the stamps then cover it.
        a_record.bodyFromHost = !bodies || bodies != data->get(m_bodiesKey).getTableObject();
    }
    // The host may have stored the list in a table the head was read from: read the head again
    // next time (no stamp is 0).
    if (!headUnchanged(a_record)) a_record.entryStamp = 0;
    a_record.bodies = bodies;
    gmTableObject* body = bodies ? bodies->get(0).getTableObject() : nullptr;
    a_record.firstBody = body;
    // Taken after the host call, which may have written to this table; an earlier stamp would look
    // stale at once.
    a_record.physicsDataStamp = data->changeStamp();
    if (bodies) a_record.bodiesStamp = bodies->changeStamp();
    if (body) readFirstBody(a_record);
}

void EntityPositionCache::clear() {
    m_machine = nullptr;
    m_names = nullptr;
    m_order = nullptr;
    m_orderStamp = 0;
    m_records.clear();
}
