// What the closest-entity searches read of every entry of __qb_entityOrder: its behaviour, whether
// its entity is deleted, and the first live body of its PhysicsData with that body's position.
//
// A record is trusted only while each table it was read from keeps its change stamp. Stamps are
// never handed out twice by a machine, so a table at a known address with its known stamp is that
// very table, unchanged. The tables are checked from the order list down, and an address is only
// followed once the table holding it was seen unchanged: it is then still that table's member,
// reachable, and never a freed table.
#pragma once

#include <cstdint>
#include <vector>

#include "script/value.h"

class gmMachine;
class gmTableObject;
class PhysicsHostService;
struct WorldNames;

struct EntityPosition {
    gmTableObject* entry = nullptr;      // the order's entry; null: nothing to find here
    gmTableObject* behaviour = nullptr;  // behaviorTableOf the entry: what a search answers
    gmTableObject* inner = nullptr;      // behaviorTableOf the behaviour, which holds PhysicsData
    gmTableObject* entity = nullptr;     // the inner table's Entity, else the inner table
    std::uint64_t entryStamp = 0, behaviourStamp = 0, innerStamp = 0, entityStamp = 0;
    bool deleted = false;

    // The body part, read only when a search gets past the filters, as the plain search would.
    bool bodyRead = false;
    bool bodyFromHost = false;  // the bodies list is not a member: read again every time
    gmTableObject* physicsData = nullptr;
    gmTableObject* bodies = nullptr;
    gmTableObject* firstBody = nullptr;
    std::uint64_t physicsDataStamp = 0, bodiesStamp = 0, firstBodyStamp = 0;
    bool liveBody = false;  // the first body is a table that is not retired
    float x = 0.0f, y = 0.0f;
};

class EntityPositionCache {
public:
    // Ready for one search over `order`: afterwards entry(i) and body(i) answer for its entries
    // 0 to count() - 1.
    void begin(gmMachine* machine, const WorldNames& names, gmTableObject* order);
    int count() const { return static_cast<int>(m_records.size()); }
    // The checked head of entry i.
    const EntityPosition& entry(int index);
    // The same record with its body part checked, read again through `physics` when stale.
    const EntityPosition& body(int index, PhysicsHostService& physics);
    void clear();

private:
    gmMachine* m_machine = nullptr;
    const WorldNames* m_names = nullptr;
    gmVariable m_bodiesKey, m_retiredKey;
    gmTableObject* m_order = nullptr;
    std::uint64_t m_orderStamp = 0;
    std::vector<EntityPosition> m_records;
};
