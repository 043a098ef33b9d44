#include "physics/host/entity_words.h"

#include "app/host_context.h"
#include "services/entity_service.h"

EntityService* entityServiceOf(gmMachine* a_machine) {
    auto* context = a_machine ? dynamic_cast<HostContext*>(a_machine->getHost()) : nullptr;
    return context ? context->services().entities : nullptr;
}

gmTableObject* hostEntityOf(EntityService* a_service, gmMachine* a_machine, gmTableObject* a_table) {
    return a_service ? a_service->entityOf(a_machine, a_table) : a_table;
}

const char* hostEntityTypeName(EntityService* a_service, gmMachine* a_machine, gmTableObject* a_entity) {
    return a_service ? a_service->entityTypeNameOf(a_machine, a_entity) : "entity";
}

bool hostEntityIsPlayer(EntityService* a_service, gmMachine* a_machine, gmTableObject* a_table) {
    return a_service && a_service->entityIsPlayer(a_machine, a_table);
}

bool hostEntityIsVehicle(EntityService* a_service, gmMachine* a_machine, gmTableObject* a_table) {
    return a_service && a_service->entityIsVehicle(a_machine, a_table);
}
