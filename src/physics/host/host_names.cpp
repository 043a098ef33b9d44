/*
 * Expands the name list into a table of texts in enum order and interns each one on a machine, so
 * a HostName indexes its ready-made key.
 */
#include "physics/host/host_names.h"

#include "script/machine.h"

namespace {

const char* const kNameTexts[] = {
#define QB_PHYSICS_HOST_NAME_TEXT(field, text) text,
    QB_PHYSICS_HOST_NAMES(QB_PHYSICS_HOST_NAME_TEXT)
#undef QB_PHYSICS_HOST_NAME_TEXT
};
static_assert(sizeof(kNameTexts) / sizeof(kNameTexts[0]) == kHostNameCount, "one text per name");

}  // namespace

void PhysicsHostNames::attach(gmMachine* a_machine) {
    m_machine = a_machine;
    for (std::size_t i = 0; i < kHostNameCount; ++i)
        m_keys[i] = gmVariable(a_machine->allocPermanentString(kNameTexts[i]));
}
