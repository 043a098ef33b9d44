// The entity manager's flush: the one place the registries change shape. It commits the queued
// entities, destroys every deleted or tagged entity exactly once, rebuilds __qb_all and
// __qb_entityOrder without them and purges them from the player's touch records. Destructors run
// in the middle of it, so every table of the flush is reachable from a global or host-owned.
#pragma once

#include <cstdint>

class gmMachine;
class gmTableObject;

// What a flush that destroyed nothing leaves behind: the registries it read, each with its change
// stamp, and the machine's count of changes under the members that decide deletion. While none of
// them moved, every entity the next flush would look at is still alive, and that flush only has to
// build the two lists again.
struct SteadyFlushMark {
    enum Registry { all, order, byUID, byObjectID, registryCount };
    bool valid = false;
    gmTableObject* tables[registryCount] = {};
    std::uint64_t stamps[registryCount] = {};
    std::uint64_t keyChanges = 0;
};

void flushEntities(gmMachine* machine);
void commitPendingEntities(gmMachine* machine);
// Every entity reachable from a registry, as its behaviour table, once; stored in
// __qb_entityDeletionSnapshot too.
gmTableObject* buildDeletionSnapshot(gmMachine* machine);
// Unregisters, runs the destructor once, retires the bodies.
void callEntityDestructor(gmMachine* machine, gmTableObject* table);
// Flags the entity deleted and takes it out of the id and UID registries.
void unregisterEntity(gmMachine* machine, gmTableObject* table);
int entityManagerFlushNative(class gmThread* thread);
