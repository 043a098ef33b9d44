// The entity model's answers the physics step needs, through the entity service of the machine's
// host; a machine without a host context knows no entity beyond the table itself.
#pragma once

class EntityService;
class TableReads;
struct MemoHint;
class gmMachine;
class gmTableObject;

// The entity service of the machine's host context, or null.
EntityService* entityServiceOf(gmMachine* machine);

gmTableObject* hostEntityOf(EntityService* service, gmMachine* machine, gmTableObject* table);
const char* hostEntityTypeName(EntityService* service, gmMachine* machine, gmTableObject* entity);
bool hostEntityIsPlayer(EntityService* service, gmMachine* machine, gmTableObject* table);
bool hostEntityIsVehicle(EntityService* service, gmMachine* machine, gmTableObject* table);

// The same answers for the physics step, asked of the entity model only when a table they read
// has changed since it last gave them. The vehicle status is refreshed only when asking could run
// the table's getIsVehicle: it has one that is not the one remembered in _hostVehicleQuery. The
// table's member memo is found through the hint.
gmTableObject* hostEntityOf(TableReads& reads, MemoHint& memo, EntityService* service, gmMachine* machine,
                            gmTableObject* table);
bool hostEntityIsPlayer(TableReads& reads, MemoHint& memo, EntityService* service, gmMachine* machine,
                        gmTableObject* table);
// The player flag of the table as its memo holds it already (1 or 0), or -1 when it holds none;
// nothing is asked of the service.
int knownEntityIsPlayer(TableReads& reads, MemoHint& memo, gmMachine* machine, gmTableObject* table);
void refreshVehicleStatus(TableReads& reads, MemoHint& memo, EntityService* service, gmMachine* machine,
                          gmTableObject* table);
// refreshVehicleStatus, then knownEntityIsPlayer of the same table: a table whose vehicle answer
// is settled runs no query, and its answers are checked once for both.
int refreshVehicleStatusThenKnownPlayer(TableReads& reads, MemoHint& memo, EntityService* service,
                                        gmMachine* machine, gmTableObject* table);
