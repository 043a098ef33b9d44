// One entry of the machine's type table: how operators, methods, the collector and the printer
// treat values of one type id.
#pragma once

#include "script/value.h"

class gmGarbageCollector;

// Operand slot 0 receives the result; further operands follow in consecutive slots.
using gmOperatorFunction = void (*)(gmThread* a_thread, gmVariable* a_operands);
using gmGCDestructCallback = void (*)(gmMachine* a_machine, gmUserObject* a_object);
// Greys what the native object references, adds its work to *a_workDone and answers finished.
using gmGCTraceCallback = bool (*)(gmMachine* a_machine, gmUserObject* a_object, gmGarbageCollector* a_gc,
                                   int a_workLeft, int* a_workDone);
using gmAsStringCallback = void (*)(gmUserObject* a_object, char* a_buffer, int a_bufferSize);
// Sets *a_cursor to -1 when no entry is left.
using gmIteratorCallback = void (*)(gmThread* a_thread, gmObject* a_object, int* a_cursor, gmVariable* a_key,
                                    gmVariable* a_value);

struct gmTypeRecord {
    gmStringObject* m_name = nullptr;  // permanent
    gmOperatorFunction m_nativeOperators[O_MAXOPERATORS] = {};
    gmFunctionObject* m_operators[O_MAXOPERATORS] = {};
    gmTableObject* m_variables = nullptr;  // method table
    gmGCDestructCallback m_destruct = nullptr;
    gmGCTraceCallback m_trace = nullptr;
    gmAsStringCallback m_asString = nullptr;
    gmIteratorCallback m_iterator = nullptr;
};
