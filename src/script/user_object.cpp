/*
 * Ties a host pointer to the collector: allocation registers the handle, and destruct and trace
 * forward to the callbacks of the type record that m_userType selects.
 */
#include "script/user_object.h"

#include <new>

#include "script/machine.h"

void gmUserObject::destruct(gmMachine* a_machine) {
    gmGCDestructCallback destructCallback = a_machine->getType(m_userType).m_destruct;
    if (destructCallback) destructCallback(a_machine, this);
    // Freed last, because the callback still receives this object.
    a_machine->freeObject(this);
}

bool gmUserObject::trace(gmMachine* a_machine, gmGarbageCollector* a_gc, int a_workLeft, int* a_workDone) {
    gmGCTraceCallback traceCallback = a_machine->getType(m_userType).m_trace;
    if (traceCallback) return traceCallback(a_machine, this, a_gc, a_workLeft, a_workDone);
    // Without a callback nothing is greyed, so the object counts as one unit of work and is
    // finished.
    ++*a_workDone;
    return true;
}

gmUserObject* gmMachine::allocUserObject(void* a_user, int a_userType) {
    gmUserObject* object = new (m_userPool.alloc()) gmUserObject();
    object->m_userType = a_userType;
    object->m_user = a_user;
    m_gc.allocate(object);
    m_objectBytes += gmUserPoolSize.m_elementBytes;
    return object;
}
