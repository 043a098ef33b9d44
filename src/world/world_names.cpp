/*
 * Expands the name list into one assignment per field, each interning its text.
 */
#include "world/world_names.h"

#include "script/machine.h"

void WorldNames::attach(gmMachine* a_machine) {
#define QB_WORLD_NAME_INTERN(field, text) field = gmVariable(a_machine->allocPermanentString(text));
    QB_WORLD_NAMES(QB_WORLD_NAME_INTERN)
#undef QB_WORLD_NAME_INTERN
}
