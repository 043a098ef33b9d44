// The entity model's answers the physics step needs, through the entity service of the machine's
// host; a machine without a host context knows no entity beyond the table itself.
#pragma once

class EntityService;
class gmMachine;
class gmTableObject;

// The entity service of the machine's host context, or null.
EntityService* entityServiceOf(gmMachine* machine);

gmTableObject* hostEntityOf(EntityService* service, gmMachine* machine, gmTableObject* table);
const char* hostEntityTypeName(EntityService* service, gmMachine* machine, gmTableObject* entity);
bool hostEntityIsPlayer(EntityService* service, gmMachine* machine, gmTableObject* table);
bool hostEntityIsVehicle(EntityService* service, gmMachine* machine, gmTableObject* table);
