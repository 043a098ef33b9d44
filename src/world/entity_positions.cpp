#include "world/entity_positions.h"

#include "script/machine.h"
#include "script/table.h"
#include "services/physics_host_service.h"
#include "world/entity_records.h"
#include "world/world_names.h"

namespace {

bool unchanged(const gmTableObject* a_table, std::uint64_t a_stamp) {
    return a_table->changeStamp() == a_stamp;
}

float numberOr(gmTableObject* a_table, const gmVariable& a_key, float a_default) {
    const gmVariable value = a_table->get(a_key);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// The fields of the first body, which the record holds.
void readFirstBody(EntityPosition& a_record, const gmVariable& a_retiredKey, const WorldNames& a_names) {
    gmTableObject* body = a_record.firstBody;
    a_record.firstBodyStamp = body->changeStamp();
    a_record.liveBody = numberOr(body, a_retiredKey, 0.0f) == 0.0f;
    a_record.x = numberOr(body, a_names.x, 0.0f);
    a_record.y = numberOr(body, a_names.y, 0.0f);
}

}  // namespace

void EntityPositionCache::begin(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_order) {
    if (a_machine != m_machine) {
        clear();
        m_machine = a_machine;
        m_bodiesKey = gmVariable(a_machine->allocPermanentString("bodies"));
        m_retiredKey = gmVariable(a_machine->allocPermanentString("_hostRetired"));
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
        if (record.entry != entry) {
            record = EntityPosition{};
            record.entry = entry;
        }
    }
}

const EntityPosition& EntityPositionCache::entry(int a_index) {
    EntityPosition& record = m_records[static_cast<size_t>(a_index)];
    gmTableObject* entry = record.entry;
    if (!entry) return record;
    if (record.behaviour && unchanged(entry, record.entryStamp) &&
        unchanged(record.behaviour, record.behaviourStamp) && unchanged(record.inner, record.innerStamp) &&
        unchanged(record.entity, record.entityStamp))
        return record;
    const WorldNames& names = *m_names;
    record = EntityPosition{};
    record.entry = entry;
    record.behaviour = behaviorTableOf(names, entry);
    record.inner = behaviorTableOf(names, record.behaviour);
    gmTableObject* entity = record.inner->get(names.entity).getTableObject();
    record.entity = entity ? entity : record.inner;
    record.deleted = flagOf(record.entity, names.hostDeleted);
    record.entryStamp = entry->changeStamp();
    record.behaviourStamp = record.behaviour->changeStamp();
    record.innerStamp = record.inner->changeStamp();
    record.entityStamp = record.entity->changeStamp();
    return record;
}

const EntityPosition& EntityPositionCache::body(int a_index, PhysicsHostService& a_physics) {
    EntityPosition& record = m_records[static_cast<size_t>(a_index)];
    if (record.bodyRead && !record.bodyFromHost) {
        // The head was checked first, so physicsData is still the inner table's member.
        if (!record.physicsData) return record;
        if (unchanged(record.physicsData, record.physicsDataStamp) &&
            unchanged(record.bodies, record.bodiesStamp)) {
            // The same first body: after a step usually only its fields changed.
            if (record.firstBody && !unchanged(record.firstBody, record.firstBodyStamp))
                readFirstBody(record, m_retiredKey, *m_names);
            return record;
        }
    }
    record.bodyRead = true;
    record.bodyFromHost = false;
    record.bodies = record.firstBody = nullptr;
    record.liveBody = false;
    record.physicsData = record.inner->get(m_names->physicsData).getTableObject();
    gmTableObject* data = record.physicsData;
    if (!data) return record;
    gmTableObject* bodies = data->get(m_bodiesKey).getTableObject();
    if (!bodies) {
        bodies = a_physics.physicsDataBodies(m_machine, data);
        record.bodyFromHost = !bodies || bodies != data->get(m_bodiesKey).getTableObject();
    }
    // The host may have stored the list in a table the head was read from: read the head again
    // next time (no stamp is 0).
    if (!unchanged(record.entry, record.entryStamp) || !unchanged(record.behaviour, record.behaviourStamp) ||
        !unchanged(record.inner, record.innerStamp) || !unchanged(record.entity, record.entityStamp))
        record.entryStamp = 0;
    record.bodies = bodies;
    gmTableObject* body = bodies ? bodies->get(0).getTableObject() : nullptr;
    record.firstBody = body;
    record.physicsDataStamp = data->changeStamp();
    if (bodies) record.bodiesStamp = bodies->changeStamp();
    if (body) readFirstBody(record, m_retiredKey, *m_names);
    return record;
}

void EntityPositionCache::clear() {
    m_machine = nullptr;
    m_names = nullptr;
    m_order = nullptr;
    m_orderStamp = 0;
    m_records.clear();
}
