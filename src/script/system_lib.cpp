/*
 * Registers the gmState user type with a machine and supplies the callbacks that mark and free its
 * record of three functions. The type id is one value for the whole process, rewritten by each
 * bind, so it fits several machines only if they all number the type alike.
 */
#include "script/system_lib.h"

#include "script/machine.h"

namespace {

int g_stateType = -1;

// The host pointer of a gmState object: previous, current and exit state functions.
struct gmStateRecord {
    gmFunctionObject* m_previous;
    gmFunctionObject* m_current;
    gmFunctionObject* m_exit;
};
static_assert(sizeof(gmStateRecord) == 24);

bool traceState(gmMachine*, gmUserObject* a_object, gmGarbageCollector* a_gc, int, int* a_workDone) {
    // An object may have no record, in which case there is nothing to mark.
    if (auto* record = static_cast<gmStateRecord*>(a_object->m_user)) {
        a_gc->markObject(record->m_previous);
        a_gc->markObject(record->m_current);
        a_gc->markObject(record->m_exit);
    }
    *a_workDone += 4;
    return true;
}

void destructState(gmMachine* a_machine, gmUserObject* a_object) {
    if (a_object->m_user) a_machine->freeSmall(a_object->m_user);
    a_object->m_user = nullptr;
}

}  // namespace

int gmStateTypeId() {
    return g_stateType;
}

void gmBindSystemLibrary(gmMachine* a_machine) {
    g_stateType = a_machine->createUserType("gmState");
    a_machine->setUserTypeCallbacks(g_stateType, traceState, destructState, nullptr);
}
