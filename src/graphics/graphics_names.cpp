/*
 * Interns the whole name list again when a different machine asks; otherwise one pointer
 * comparison returns the stored variables.
 */
#include "graphics/graphics_names.h"

#include "script/machine.h"

const GraphicsNames& GraphicsNames::of(gmMachine* a_machine) {
    if (m_machine == a_machine) return *this;
    m_machine = a_machine;
#define QB_GRAPHICS_NAME_INTERN(field, text) field = gmVariable(a_machine->allocPermanentString(text));
    QB_GRAPHICS_NAMES(QB_GRAPHICS_NAME_INTERN)
#undef QB_GRAPHICS_NAME_INTERN
    return *this;
}
