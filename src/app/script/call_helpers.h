// How host code calls into scripts and reads host objects. A call answers a thread status:
// 3 finished; 4 (an exception, or a rise of the script error count) and 7 (never made) are failures.
// Nothing here logs or raises a script error; failures are return values.
#pragma once

#include <string_view>

#include "script/table.h"
#include "script/value.h"

class gmGarbageCollector;

enum CallStatus : int {
    CALL_RUNNING = 0,
    CALL_SLEEPING = 1,
    CALL_BLOCKED = 2,
    CALL_FINISHED = 3,
    CALL_EXCEPTION = 4,
    CALL_SIGNALLED = 5,
    CALL_YIELDED = 6,
    CALL_FAILED = 7,
};

// _hostBehavior, else __behavior, else the table itself; null for null.
gmTableObject* behaviorOf(gmMachine* machine, gmTableObject* table);

int callScriptFunction(gmMachine* machine, gmFunctionObject* function, const gmVariable& thisValue,
                       const gmVariable* args, int argCount, gmVariable* result = nullptr);
// A method missing on the object and on its behaviour is a finished call with a null result.
int callScriptMethod(gmMachine* machine, const gmVariable& object, const char* method, const gmVariable* args,
                     int argCount, gmVariable* result = nullptr);
// The same with the method's name already interned, for callers that call it every step.
int callScriptMethod(gmMachine* machine, const gmVariable& object, const gmVariable& method,
                     const gmVariable* args, int argCount, gmVariable* result = nullptr);

// The table held by the global, made and stored when there is none.
gmTableObject* globalTable(gmMachine* machine, const char* name);
float getNumberField(gmTableObject* table, gmMachine* machine, const char* name, float defaultValue);
bool scriptValueIsTrue(const gmVariable& value);
// A flag member of a host object: set when it is a non-zero number (a NaN is), else its default
// when missing or not a number.
bool hostFlag(gmMachine* machine, gmTableObject* table, const char* name, bool defaultValue);
inline bool hostFlag(gmTableObject* table, const gmVariable& name, bool defaultValue) {
    if (!table) return defaultValue;
    const gmVariable value = table->get(name);
    if (value.isInt()) return value.getInt() != 0;
    if (value.isFloat()) return !(value.getFloat() == 0.0f);
    return defaultValue;
}
// Stores x before reading y, so x is set even when only y fails.
bool readVector2D(gmMachine* machine, const gmVariable& value, float* x, float* y);
// The z of plotVertex: a table's z or a second number after it, else the third parameter.
float readZArgument(gmThread* thread);
void setTableXY(gmMachine* machine, gmTableObject* table, const char* name, float x, float y);
void setCellBounds(gmMachine* machine, gmTableObject* table, int minCX, int maxCX, int minCY, int maxCY);
void shareConfigWithEntity(gmMachine* machine, gmTableObject* behavior);
const char* primaryBodyName(gmTableObject* table, gmMachine* machine);
int utf8Length(std::string_view text);
gmVariable newContactTangentVector(gmMachine* machine);

// ClearTable(table): empties the table; anything else is ignored.
int clearTableNative(gmThread* thread);

// Collector trace callbacks of __qb_independent_sequencer and __qb_random.
bool traceIndependentSequencer(gmMachine* machine, gmUserObject* object, gmGarbageCollector* gc, int workLeft,
                               int* workDone);
bool traceRandom(gmMachine* machine, gmUserObject* object, gmGarbageCollector* gc, int workLeft,
                 int* workDone);
