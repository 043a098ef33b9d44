// The entity model's answers to ground drawing, through the entity service.
#include "world/entity_screens.h"
#include "world/world_entity_service.h"

int WorldEntityService::queryEntityIsGround(gmMachine* a_machine, gmTableObject* a_entity, bool* a_answer) {
    return ::queryEntityIsGround(a_machine, a_entity, a_answer);
}

// Copies the model's tint into the service's own type member by member, since the two are separate
// structs. A member added to both must be copied here as well, or its value is lost on the way.
EntityService::SelectionTint WorldEntityService::entitySelectionColour(gmMachine* a_machine,
                                                                       gmTableObject* a_entity) {
    const EntitySelectionTint tint = ::entitySelectionColour(a_machine, a_entity);
    SelectionTint out;
    out.enabled = tint.enabled;
    for (int i = 0; i < 4; ++i) out.colour[i] = tint.colour[i];
    out.amount = tint.amount;
    out.fadeFromColour = tint.fadeFromColour;
    return out;
}
