// Finding entities after creation (by object id, editor UID, as players, inside a rectangle), the
// filter of the entity iterators, the per-frame records of the update and draw passes, the contact
// handler call and one pack's draw-list fix-up. Lookups answer behaviour tables.
//
// A frame record keeps the addresses of the tables it was built from. A tracked table is read
// only when the table that links to it is unchanged since the record was built (its stamp, and
// stamps are never reused): the link is then the one stored, so the table is alive. Otherwise
// every tracked table is derived again from the live entry, so a table freed and replaced at the
// same address never passes for the old one.
#pragma once

#include <cstdint>
#include <vector>

#include "services/entity_service.h"

class gmMachine;
class gmTableObject;
class gmThread;

gmTableObject* findEntityByObjectID(gmMachine* machine, int id, bool includePending);
gmTableObject* findEntityByUID(gmMachine* machine, int uid);
void collectPlayers(gmMachine* machine, std::vector<gmTableObject*>& out);
// Pushes an iterator over the entities with a live shape within 0.1 of the rectangle; empty for an
// inverted or non-finite rectangle.
void newEntityRectIterator(gmThread* thread, float x0, float y0, float x1, float y1);
bool matchesPlayersOnlyFilter(gmMachine* machine, gmTableObject* iterator, const gmVariable& item,
                              const char* typeName);

struct EntityFrameRecord {
    gmTableObject* key = nullptr;
    gmTableObject* table = nullptr;
    gmTableObject* behaviour = nullptr;
    gmTableObject* entity = nullptr;
    gmTableObject* entityOrProcess = nullptr;
    std::uint64_t tableStamp = 0, behaviourStamp = 0, entityStamp = 0, entityOrProcessStamp = 0;
    EntityFrameInfo info;
    gmTableObject* configureData = nullptr;  // the table's, when a table: for the pack test of draws
};

// The process-wide cache of records by __qb_all position; it only grows.
class EntityFrameCache {
public:
    EntityFrameInfo build(gmMachine* machine, int index, gmTableObject* table);
    // The record answered last, while it is still what build would answer for the table: the
    // calls a pass makes on its entity read it instead of the entity's tables. Null otherwise.
    const EntityFrameRecord* lastFor(const gmTableObject* table) const;
    // The machine reports a change of a watched table (see reportedTableChange). When the record
    // built last tracks that table and saw it up to this change, and the key is none a record
    // reads, the record is what a rebuild would make: it takes the table's new stamp.
    void noteWatchedWrite(gmMachine* machine, gmTableObject* table);
    void storePhysicsDataStamp(int index, gmTableObject* table, gmTableObject* physicsData,
                               std::uint64_t stamp);
    // How many records were built rather than reused, for tests.
    std::uint64_t rebuilds() const { return m_rebuilds; }

private:
    std::vector<EntityFrameRecord> m_records;
    std::uint64_t m_rebuilds = 0;
    // The record answered last: the one whose entity the passes call next.
    size_t m_lastIndex = 0;
};

EntityFrameRecord makeEntityFrameRecord(gmMachine* machine, gmTableObject* table);
bool frameInfoIsCurrent(gmMachine* machine, const EntityFrameRecord& record, gmTableObject* table);

void callEntityHandler(gmMachine* machine, EntityContactBatch& batch, gmTableObject* a, gmTableObject* b,
                       const char* name);
int entityAnimIndex(gmMachine* machine, gmTableObject* table, const char* name);
void liftPackAnimationsToFront(gmMachine* machine, gmTableObject* table);
