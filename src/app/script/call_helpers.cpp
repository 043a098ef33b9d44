/*
 * Calls script functions and methods from host code, and reads or writes members of script tables
 * with fallbacks for missing or wrongly typed values. A method call resolves its name on the
 * object, then on its behaviour table, and ends in callScriptFunction, which runs it on a new
 * thread and turns the outcome into a status. A rise in the host's script error count during the
 * call turns a finished call into an exception. The field helpers check the type before they read,
 * so a bad value leaves the default standing. The last functions are callbacks taking a script
 * thread or the collector.
 */
#include "app/script/call_helpers.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/host_context.h"
#include "app/script/logging.h"
#include "app/services/host_services.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

bool isStringEqual(const gmVariable& value, const char* text) {
    return value.isString() && std::strcmp(value.getCString(), text) == 0;
}

// Leaves *out untouched when the value is no number; callers preload their default there and often
// ignore the return value.
bool readNumber(const gmVariable& value, float* out) {
    if (!value.isNumber()) return false;
    *out = value.getFloatOrInt();
    return true;
}

}  // namespace

// A candidate member that holds something other than a table is skipped. Getting the same table
// back means there is no separate behaviour, which callScriptMethod tests for.
gmTableObject* behaviorOf(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return nullptr;
    for (const char* name : {"_hostBehavior", "__behavior"}) {
        if (gmTableObject* behavior = a_table->getByString(a_machine, name).getTableObject()) return behavior;
    }
    return a_table;
}

int callScriptFunction(gmMachine* a_machine, gmFunctionObject* a_function, const gmVariable& a_this,
                       const gmVariable* a_args, int a_argCount, gmVariable* a_result) {
    const HostContext& host = hostContext(a_machine);
    // Taken before the call so that errors logged while it runs, nested calls included, can be
    // told from older ones.
    const int errorsBefore = host.scriptErrorCount();
    gmThread* thread = nullptr;
    int status = GM_CALL_ERROR;
    // Script functions, the calls of every step, take the machine's one-go entry.
    if (!a_machine->callOnNewThread(a_this, a_function, a_args, a_argCount, a_result, &thread, &status)) {
        thread = a_machine->createThread();
        thread->pushCall(a_this, a_function ? gmVariable(a_function) : gmVariable(), a_args, a_argCount);
        status = thread->pushStackFrame(a_argCount);
        // A native function has already run inside pushStackFrame, so there is nothing to execute:
        // its return value is the top of the stack, or null when the stack is empty.
        if (a_function && a_function->getNativeFunction() && status == GM_CALL_DONE) {
            if (a_result)
                *a_result = thread->getTop() > 0 ? thread->getStack()[thread->getTop() - 1] : gmVariable();
            a_machine->killThread(thread);
        } else if (status == GM_CALL_OK) {
            status = thread->execute(a_result);
        }
    }

    switch (status) {
        case CALL_FINISHED:
            // With 2 errors before and 3 after, the call reports CALL_EXCEPTION although its
            // thread ran to the end.
            return host.scriptErrorCount() != errorsBefore ? CALL_EXCEPTION : CALL_FINISHED;
        // These threads are left as they are; a sleeping or blocked one still has to resume, so
        // killing it here would cut the script short.
        case CALL_SLEEPING:
        case CALL_BLOCKED:
        case CALL_EXCEPTION:
        case CALL_SIGNALLED:
            return status;
        default:
            // Any other status would leave behind a thread that this function no longer tracks.
            a_machine->killThread(thread);
            return status;
    }
}

int callScriptMethod(gmMachine* a_machine, const gmVariable& a_object, const char* a_method,
                     const gmVariable* a_args, int a_argCount, gmVariable* a_result) {
    gmVariable local;
    gmVariable* result = a_result ? a_result : &local;
    result->setNull();
    if (!a_object.isTable()) return CALL_EXCEPTION;
    // The name is needed only for the lookups, before the call can collect anything.
    const gmVariable name(a_machine->allocStringObject(a_method));
    return callScriptMethod(a_machine, a_object, name, a_args, a_argCount, result);
}

int callScriptMethod(gmMachine* a_machine, const gmVariable& a_object, const gmVariable& a_method,
                     const gmVariable* a_args, int a_argCount, gmVariable* a_result) {
    gmVariable local;
    gmVariable* result = a_result ? a_result : &local;
    // Cleared before the first return, so a failed or missing method never leaves an old value
    // with the caller. The result must therefore not be the variable holding the object or an
    // argument, which are read later.
    result->setNull();
    gmTableObject* table = a_object.getTableObject();
    if (!table) return CALL_EXCEPTION;

    // Field by field: callers often wrote the object's two halves just before, and one wide load
    // of them waits for both stores to drain.
    gmVariable thisValue(a_object.m_type, a_object.m_payload);
    gmFunctionObject* function = table->get(a_method).getFunctionObject();
    if (!function) {
        gmTableObject* behavior = behaviorOf(a_machine, table);
        if (behavior != table) {
            function = behavior->get(a_method).getFunctionObject();
            // A method found on the behaviour runs with the behaviour as `this`, not the object
            // the caller passed.
            thisValue = gmVariable(behavior);
        }
    }
    if (!function) return CALL_FINISHED;
    return callScriptFunction(a_machine, function, thisValue, a_args, a_argCount, result);
}

gmTableObject* globalTable(gmMachine* a_machine, const char* a_name) {
    gmTableObject* globals = a_machine->getGlobals();
    if (gmTableObject* table = globals->getByString(a_machine, a_name).getTableObject()) return table;
    // Until it is stored in the globals nothing reaches the new table, so a collection during
    // setByString could free it. A global holding a non-table value is overwritten.
    gmCollectionGuard hold(a_machine);
    gmTableObject* table = a_machine->allocTableObject();
    globals->setByString(a_machine, a_name, gmVariable(table));
    return table;
}

float getNumberField(gmTableObject* a_table, gmMachine* a_machine, const char* a_name, float a_default) {
    if (!a_table) return a_default;
    float value = a_default;
    readNumber(a_table->getByString(a_machine, a_name), &value);
    return value;
}

bool scriptValueIsTrue(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    // Written as a negated comparison so that NaN counts as true; -0.0 is false. Past the numbers
    // only null is false, so even an empty string is true.
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return !a_value.isNull();
}

bool hostFlag(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, bool a_default) {
    // Tested before the name is interned, so a null table costs no string.
    if (!a_table) return a_default;
    return hostFlag(a_table, gmVariable(a_machine->allocStringObject(a_name)), a_default);
}

bool readVector2D(gmMachine* a_machine, const gmVariable& a_value, float* a_x, float* a_y) {
    gmTableObject* table = a_value.getTableObject();
    if (!table) return false;
    if (!readNumber(table->getByString(a_machine, "x"), a_x)) return false;
    return readNumber(table->getByString(a_machine, "y"), a_y);
}

// Parameters (table with z 2, 5) give 5, (table with z 2) gives 2, (1, 2, 3) gives 3 and (1, 2)
// gives 0.
float readZArgument(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count == 0) return 0.0f;
    float z = 0.0f;
    if (gmTableObject* table = a_thread->param(0).getTableObject()) {
        readNumber(table->getByString(a_thread->getMachine(), "z"), &z);
        if (count >= 2) readNumber(a_thread->param(1), &z);
        return z;
    }
    if (count >= 3) readNumber(a_thread->param(2), &z);
    return z;
}

void setTableXY(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_x, float a_y) {
    if (!a_table) return;
    // The nested table is changed in place, so everything else that refers to it sees the new
    // position; a missing one is not created.
    gmTableObject* target = a_table->getByString(a_machine, a_name).getTableObject();
    if (!target) return;
    target->setByString(a_machine, "x", gmVariable::makeFloat(a_x));
    target->setByString(a_machine, "y", gmVariable::makeFloat(a_y));
}

void setCellBounds(gmMachine* a_machine, gmTableObject* a_table, int a_minCX, int a_maxCX, int a_minCY,
                   int a_maxCY) {
    if (!a_table) return;
    a_table->setByString(a_machine, "minCX", gmVariable::makeInt(a_minCX));
    a_table->setByString(a_machine, "maxCX", gmVariable::makeInt(a_maxCX));
    a_table->setByString(a_machine, "minCY", gmVariable::makeInt(a_minCY));
    a_table->setByString(a_machine, "maxCY", gmVariable::makeInt(a_maxCY));
}

void shareConfigWithEntity(gmMachine* a_machine, gmTableObject* a_behavior) {
    if (!a_behavior) return;
    gmTableObject* entity = a_behavior->getByString(a_machine, "Entity").getTableObject();
    if (!entity) return;
    for (const char* name : {"configureData", "PhysicsData"}) {
        gmVariable value = a_behavior->getByString(a_machine, name);
        // The entity gets a reference to the same table, not a copy, so later changes show on both
        // sides. A non-table value leaves the entity's own member alone.
        if (value.isTable()) entity->setByString(a_machine, name, value);
    }
}

const char* primaryBodyName(gmTableObject* a_table, gmMachine* a_machine) {
    if (!a_table) return "mainpb";
    gmVariable proc = a_table->getByString(a_machine, "_hostProc");
    gmVariable entType;
    if (gmTableObject* config = a_table->getByString(a_machine, "configureData").getTableObject())
        entType = config->getByString(a_machine, "entType");
    for (const char* tree : {"Trundel_EntityPacks_MarshmallowTree", "Trundel_EntityPacks_SwayingTree"}) {
        // A match on either the process name or the configured type is enough.
        if (isStringEqual(proc, tree) || isStringEqual(entType, tree)) return "headpb";
    }
    return "mainpb";
}

int utf8Length(std::string_view a_text) {
    int count = 0;
    for (unsigned char byte : a_text) {
        // Bytes 0x80 to 0xBF continue a character and are not counted: C3 A9 is two bytes but one
        // character. The text is not validated.
        if (byte < 0x80 || byte > 0xBF) ++count;
    }
    return count;
}

gmVariable newContactTangentVector(gmMachine* a_machine) {
    HostServices& services = hostContext(a_machine).services();
    float nx = 0.0f, ny = 1.0f;
    if (!services.physicsHost->firstPlayerContactNormal(&nx, &ny)) {
        // Resets whatever the failed query may have written, so the fallback normal (0, 1) gives
        // the tangent (-1, 0).
        nx = 0.0f;
        ny = 1.0f;
    }
    float len = std::hypot(ny, nx);
    float x = -ny, y = nx;
    // The tangent is the normal turned by 90 degrees and scaled to length 1: (3, 4) has length 5
    // and gives (-0.8, 0.6). A near-zero normal stays unscaled to avoid dividing by almost
    // nothing.
    if (len > 0.00001f) {
        x = -ny / len;
        y = nx / len;
    }
    return services.entities->newScriptVector(a_machine, x, y);
}

int clearTableNative(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) return GM_OK;
    gmTableObject* table = a_thread->param(0).getTableObject();
    if (!table) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    // Keys are collected first because removing entries during the walk could upset the cursor.
    std::vector<gmVariable> keys;
    keys.reserve(static_cast<size_t>(table->count()));
    int cursor = -2;
    while (gmTableNode* node = table->nextNode(&cursor)) keys.push_back(node->m_key);
    for (const gmVariable& key : keys) table->remove(machine, key);
    return GM_OK;
}

bool traceIndependentSequencer(gmMachine* a_machine, gmUserObject* a_object, gmGarbageCollector* a_gc, int,
                               int* a_workDone) {
    // The table is looked up through the audio service, so the collector learns from this mark
    // that the object keeps it alive.
    if (gmTableObject* table = hostContext(a_machine).services().audio->independentSequencerTable(a_object))
        a_gc->markObject(table);
    *a_workDone += 2;
    return true;
}

bool traceRandom(gmMachine*, gmUserObject*, gmGarbageCollector*, int, int* a_workDone) {
    *a_workDone += 1;
    // No references are marked here, so one call completes the trace.
    return true;
}
