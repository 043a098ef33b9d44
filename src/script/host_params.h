// Parameter checks of host natives with the machine's standard messages, and the argument helpers
// every library shares. Each check that fails writes its message to the log; the native then
// returns GM_EXCEPTION.
#pragma once

#include <string_view>

#include "script/machine.h"
#include "script/string_object.h"
#include "script/thread.h"

inline gmLog& gmLogOf(gmThread* a_thread) {
    return a_thread->getMachine()->getLog();
}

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

inline bool gmExpectTable(gmThread* a_thread, int a_index) {
    if (a_thread->paramVar(a_index).isTable()) return true;
    gmLogOf(a_thread).logEntry("expecting param %d as table", a_index);
    return false;
}

inline bool gmExpectFunction(gmThread* a_thread, int a_index) {
    if (a_thread->paramVar(a_index).isFunction()) return true;
    gmLogOf(a_thread).logEntry("expecting param %d as function", a_index);
    return false;
}

// An optional int: absent is fine, present must be an int.
inline bool gmExpectOptionalInt(gmThread* a_thread, int a_index) {
    return a_index >= a_thread->getNumParams() || gmExpectInt(a_thread, a_index);
}

// All bytes of a string, zeros included.
inline std::string_view gmTextOf(const gmStringObject* a_string) {
    return {a_string->getString(), static_cast<std::size_t>(a_string->getLength())};
}

// The text of a parameter already checked to be a string.
inline std::string_view gmParamText(gmThread* a_thread, int a_index) {
    return gmTextOf(a_thread->paramVar(a_index).getStringObject());
}

inline void gmPushText(gmThread* a_thread, std::string_view a_text) {
    a_thread->pushNewString(a_text.data(), static_cast<int>(a_text.size()));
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
