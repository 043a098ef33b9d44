// The entity model's answers to entity audio: type names and their ids, and the players. Plain reads of the entity tables; nothing here calls a script.
#include "script/machine.h"
#include "script/table.h"
#include "world/entity_records.h"
#include "world/world_entity_service.h"
#include "world/world_model.h"

int WorldEntityService::internName(gmMachine* a_machine, const std::string& a_name) {
    return worldModel(a_machine).internName(a_name);
}

std::string WorldEntityService::entityTypeName(gmMachine* a_machine, gmTableObject* a_table) {
    return ::entityTypeNameOf(worldModel(a_machine).names(a_machine), a_table);
}

std::vector<gmTableObject*> WorldEntityService::collectPlayers(gmMachine* a_machine) {
    const WorldNames& names = worldModel(a_machine).names(a_machine);
    std::vector<gmTableObject*> players;
    gmTableObject* order = a_machine->getGlobals()->get(names.gEntityOrder).getTableObject();
    if (!order) return players;
    for (int i = 0; i < order->count(); ++i) {
        gmTableObject* entry = order->get(i).getTableObject();
        if (entry && ::entityIsPlayer(names, entry)) players.push_back(behaviorTableOf(names, entry));
    }
    return players;
}
