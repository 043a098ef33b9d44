// What the closest-entity searches read of every entry of __qb_entityOrder: its behaviour, whether
// its entity is deleted, and the first live body of its PhysicsData with that body's position.
//
// A record is trusted only while each table it was read from keeps its change stamp. Stamps are
// never handed out twice by a machine, so a table at a known address with its known stamp is that
// very table, unchanged. The tables are checked from the order list down, and an address is only
// followed once the table holding it was seen unchanged: it is then still that table's member,
// reachable, and never a freed table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/table.h"
#include "script/value.h"

class gmMachine;
class gmTableObject;
class PhysicsHostService;
struct WorldNames;

struct EntityPosition {
    // The head: what every search reads of every entry.
    gmTableObject* entry = nullptr;      // the order's entry; null: nothing to find here
    gmTableObject* behaviour = nullptr;  // behaviorTableOf the entry: what a search answers
    gmTableObject* inner = nullptr;      // behaviorTableOf the behaviour, which holds PhysicsData
    gmTableObject* entity = nullptr;     // the inner table's Entity, else the inner table
    std::uint64_t entryStamp = 0, behaviourStamp = 0, innerStamp = 0, entityStamp = 0;

    // The body part, read only when a search gets past the filters, as the plain search would.
    gmTableObject* physicsData = nullptr;
    gmTableObject* bodies = nullptr;
    gmTableObject* firstBody = nullptr;
    std::uint64_t physicsDataStamp = 0, bodiesStamp = 0, firstBodyStamp = 0;
    float x = 0.0f, y = 0.0f;
    bool deleted = false;
    bool bodyRead = false;
    bool bodyFromHost = false;  // the bodies list is not a member: read again every time
    bool liveBody = false;      // the first body is a table that is not retired
};

class EntityPositionCache {
public:
    // Ready for one search over `order`: afterwards entry(i) and body(i) answer for its entries
    // 0 to count() - 1.
    void begin(gmMachine* machine, const WorldNames& names, gmTableObject* order);
    int count() const { return static_cast<int>(m_records.size()); }
    // The checked head of entry i.
    const EntityPosition& entry(int index) {
        EntityPosition& record = m_records[static_cast<std::size_t>(index)];
        if (record.entry && !headUnchanged(record)) readHead(record);
        return record;
    }
    // The same record with its body part checked, read again through `physics` when stale. The
    // head must have been checked first.
    const EntityPosition& body(int index, PhysicsHostService& physics) {
        EntityPosition& record = m_records[static_cast<std::size_t>(index)];
        if (record.bodyRead && !record.bodyFromHost) {
            // The head was checked, so physicsData is still the inner table's member.
            if (!record.physicsData) return record;
            if (unchanged(record.physicsData, record.physicsDataStamp) &&
                unchanged(record.bodies, record.bodiesStamp)) {
                // The same first body: after a step usually only its fields changed.
                if (record.firstBody && !unchanged(record.firstBody, record.firstBodyStamp))
                    readFirstBody(record);
                return record;
            }
        }
        readBody(record, physics);
        return record;
    }
    void clear();

private:
    static bool unchanged(const gmTableObject* table, std::uint64_t stamp);
    static bool headUnchanged(const EntityPosition& record) {
        return record.behaviour && unchanged(record.entry, record.entryStamp) &&
               unchanged(record.behaviour, record.behaviourStamp) &&
               unchanged(record.inner, record.innerStamp) && unchanged(record.entity, record.entityStamp);
    }
    void readHead(EntityPosition& record);
    void readBody(EntityPosition& record, PhysicsHostService& physics);
    // The fields of the first body, which the record holds.
    void readFirstBody(EntityPosition& record) const;

    gmMachine* m_machine = nullptr;
    const WorldNames* m_names = nullptr;
    gmVariable m_bodiesKey, m_retiredKey, m_xKey, m_yKey;
    gmTableObject* m_order = nullptr;
    std::uint64_t m_orderStamp = 0;
    std::vector<EntityPosition> m_records;
};

inline bool EntityPositionCache::unchanged(const gmTableObject* a_table, std::uint64_t a_stamp) {
    return a_table->changeStamp() == a_stamp;
}

inline void EntityPositionCache::readFirstBody(EntityPosition& a_record) const {
    gmTableObject* body = a_record.firstBody;
    a_record.firstBodyStamp = body->changeStamp();
    const gmVariable x = body->get(m_xKey), y = body->get(m_yKey), retired = body->get(m_retiredKey);
    a_record.liveBody = !retired.isNumber() || retired.getFloatOrInt() == 0.0f;
    a_record.x = x.isNumber() ? x.getFloatOrInt() : 0.0f;
    a_record.y = y.isNumber() ? y.getFloatOrInt() : 0.0f;
}
