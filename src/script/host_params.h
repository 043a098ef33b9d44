// Parameter checks of host natives with the machine's standard messages. Each check that fails
// writes its message to the log; the native then returns GM_EXCEPTION.
#pragma once

#include "script/machine.h"
#include "script/thread.h"

inline bool gmExpectParams(gmThread* a_thread, int a_count) {
    if (a_thread->getNumParams() >= a_count) return true;
    a_thread->getMachine()->getLog().logEntry("expecting %d param(s)", a_count);
    return false;
}

inline bool gmExpectString(gmThread* a_thread, int a_index) {
    if (a_thread->paramVar(a_index).isString()) return true;
    a_thread->getMachine()->getLog().logEntry("expecting param %d as string", a_index);
    return false;
}

inline bool gmExpectInt(gmThread* a_thread, int a_index) {
    if (a_thread->paramVar(a_index).isInt()) return true;
    a_thread->getMachine()->getLog().logEntry("expecting param %d as int", a_index);
    return false;
}

// An optional int: absent is fine, present must be an int.
inline bool gmExpectOptionalInt(gmThread* a_thread, int a_index) {
    return a_index >= a_thread->getNumParams() || gmExpectInt(a_thread, a_index);
}

// A native whose C++ work may throw (out of memory): the exception ends the call as a script
// error instead of unwinding through the interpreter.
template <int (*Native)(gmThread*)>
int gmGuardedNative(gmThread* a_thread) {
    try {
        return Native(a_thread);
    } catch (...) {
        return GM_EXCEPTION;
    }
}
