/*
 * Natives that scripts call to read and change the running game: speed, tick and play timer,
 * loading and input switches, the process list, auto-load settings and selection effects. Each
 * takes its thread, reads any arguments from it, pushes at most one result and returns GM_OK, or
 * GM_EXCEPTION where it refuses its arguments. State is reached through the machine's host context
 * and through script globals such as __qb_procs, so nothing is kept here between calls. A process
 * lookup that finds nothing pushes nothing and still returns GM_OK.
 */
#include "app/script/game_system_api.h"

#include <cmath>

#include "app/host_context.h"
#include "app/process_stack.h"
#include "app/script/call_helpers.h"
#include "app/script/host_iterators.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

HostContext& hostOf(gmThread* a_thread) {
    return hostContext(a_thread->getMachine());
}

GameSystemState& stateOf(gmThread* a_thread) {
    return hostOf(a_thread).gameSystem();
}

// A number as a float: an int converted, anything else 0.
float numberOr0(const gmVariable& a_value) {
    return a_value.isNumber() ? a_value.getFloatOrInt() : 0.0f;
}

// A number as an int: a float truncated toward zero, anything else 0.
int truncatedInt(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt();
    if (a_value.isFloat()) {
        const float value = a_value.getFloat();
        // Out of range (and NaN) have no int; they count as 0 rather than undefined.
        if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
        // Dropping the fraction gives 2 for 2.9 and -2 for -2.9, where a floor would give -3.
        return static_cast<int>(value);
    }
    return 0;
}

// A flag argument: true for a number that is not zero (NaN included).
bool flagArgument(gmThread* a_thread, int a_index, bool a_default) {
    // The default covers only a missing argument; one that is present but is a string, table or
    // null reads as false even when a_default is true.
    if (a_index >= a_thread->getNumParams()) return a_default;
    const gmVariable& value = a_thread->paramVar(a_index);
    return value.isNumber() && !(value.getFloatOrInt() == 0.0f);
}

// The member pointer picks which bool to write, so the setters for loading, beingNice and
// shouldUpdateEntities share one argument check. A missing argument raises an exception and leaves
// the flag alone.
int setFlag(gmThread* a_thread, bool GameSystemState::*a_flag) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    // Compared as a float without truncation, so 0.5 sets the flag; a value that is not a number
    // reads as 0 and clears it.
    stateOf(a_thread).*a_flag = !(numberOr0(a_thread->paramVar(0)) == 0.0f);
    return GM_OK;
}

gmVariable global(gmMachine* a_machine, const char* a_name) {
    return a_machine->getGlobals()->getByString(a_machine, a_name);
}

// A process table matches an object id on itself or on its Process member.
bool matchesObjectId(gmMachine* a_machine, const gmVariable& a_value, int a_id) {
    gmTableObject* table = a_value.getTableObject();
    if (!table) return false;
    // Only an int objectID can match: a float 3.0 does not match id 3.
    gmVariable id = table->getByString(a_machine, "objectID");
    if (id.isInt() && id.getInt() == a_id) return true;
    if (gmTableObject* inner = table->getByString(a_machine, "Process").getTableObject()) {
        id = inner->getByString(a_machine, "objectID");
        if (id.isInt() && id.getInt() == a_id) return true;
    }
    return false;
}

int pushProcessByName(gmThread* a_thread, const char* a_name) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* procs = global(machine, "__qb_procs").getTableObject();
    if (!procs) return GM_OK;
    gmVariable process = procs->getByString(machine, a_name);
    if (!process.isNull()) a_thread->push(process);
    return GM_OK;
}

int startByName(gmThread* a_thread, bool a_replace) {
    const gmVariable& name = a_thread->paramVar(0);
    // The count is tested before the value is inspected. No argument or a non-string falls back to
    // the literal, and startProcess is called all the same.
    const char* text = a_thread->getNumParams() > 0 && name.isString() ? name.getCString() : "";
    gmVariable process = startProcess(a_thread->getMachine(), text, a_replace);
    if (process.isTable()) a_thread->push(process);
    return GM_OK;
}

// Selection values are numbers; a missing one is a counted error, a wrong one names its place.
int setSelectionFloat(gmThread* a_thread, const char* a_global) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmVariable& value = a_thread->paramVar(0);
    if (!value.isNumber()) {
        gmLogOf(a_thread).logEntry("expecting param %d as float or int", 0);
        return GM_EXCEPTION;
    }
    gmMachine* machine = a_thread->getMachine();
    // Stored as a float even when the script passes an int, so 1 becomes 1.0 in the global.
    machine->getGlobals()->setByString(machine, a_global, gmVariable::makeFloat(value.getFloatOrInt()));
    return GM_OK;
}

// Accepts only an int 0 or 1, so a float 1.0 is refused. The callers use the result directly as an
// index into effects, which makes this their bounds check; a_index is written only on success.
bool effectIndex(gmThread* a_thread, int* a_index) {
    if (a_thread->getNumParams() < 1) return false;
    const gmVariable& value = a_thread->paramVar(0);
    if (!value.isInt() || value.getInt() < 0 || value.getInt() > 1) return false;
    *a_index = value.getInt();
    return true;
}

}  // namespace

int gameSystemGetSimulationSpeed(gmThread* a_thread) {
    a_thread->pushFloat(stateOf(a_thread).simulationSpeed);
    return GM_OK;
}

int gameSystemSetSimulationSpeed(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1 || !a_thread->paramVar(0).isNumber()) return GM_EXCEPTION;
    stateOf(a_thread).simulationSpeed = a_thread->paramVar(0).getFloatOrInt();
    return GM_OK;
}

int gameSystemGetAllProcesses(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const std::vector<gmVariable>& stack = hostOf(a_thread).processes().stack.entries();
    // Until it is pushed, the new table is known only to this function, so the guard has to
    // outlive every allocation made before the push.
    gmCollectionGuard hold(machine);
    gmTableObject* list = machine->allocTableObject();
    // Copies the entries under keys 0 to size - 1, so the iterator walks a snapshot and later
    // changes to the process stack do not reach it.
    for (size_t i = 0; i < stack.size(); ++i) list->set(machine, static_cast<int>(i), stack[i]);
    a_thread->push(gmVariable(newHostIterator(machine, list)));
    return GM_OK;
}

int gameSystemGetCurrentTick(gmThread* a_thread) {
    a_thread->pushInt(stateOf(a_thread).tick);
    return GM_OK;
}

// Zeroes the clock that gameSystemGetMSSincePlayStart reports and resets the audio service's
// recorder in the same call; the tick count and the simulation speed stay as they were.
int gameSystemResetSimulationTimer(gmThread* a_thread) {
    stateOf(a_thread).playTimerMs = 0.0;
    hostOf(a_thread).services().audio->resetFunctionObjectRecorder();
    return GM_OK;
}

int gameSystemGetProcessCount(gmThread* a_thread) {
    a_thread->pushInt(hostOf(a_thread).processes().stack.size());
    return GM_OK;
}

int gameSystemGetProcessByIndex(gmThread* a_thread) {
    const std::vector<gmVariable>& stack = hostOf(a_thread).processes().stack.entries();
    const float position = a_thread->getNumParams() > 0 ? numberOr0(a_thread->paramVar(0)) : 0.0f;
    // Truncation comes before the range test: with three entries, 2.9 selects entry 2, -0.5
    // selects entry 0 and 3.0 selects none.
    const float index = std::trunc(position);
    // The negated comparison also turns NaN away, which matters because casting it to size_t is
    // undefined.
    if (!(index >= 0.0f) || index >= static_cast<float>(stack.size())) return GM_OK;
    a_thread->push(stack[static_cast<size_t>(index)]);
    return GM_OK;
}

int gameSystemStartNewProcessList(gmThread* a_thread) {
    return startByName(a_thread, true);
}

// Running here means that __qb_procs holds a table under the name; the process stack is not
// consulted. Anything but a non-empty string answers 0.
int gameSystemIsProcessRunning(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const gmVariable& name = a_thread->paramVar(0);
    int running = 0;
    if (a_thread->getNumParams() > 0 && name.isString() && *name.getCString()) {
        if (gmTableObject* procs = global(machine, "__qb_procs").getTableObject())
            running = procs->getByString(machine, name.getCString()).isTable() ? 1 : 0;
    }
    a_thread->pushInt(running);
    return GM_OK;
}

int gameSystemSetIsInputEnabled(gmThread* a_thread) {
    // Unlike setFlag, a call with no argument is accepted and turns input on; a value that is not
    // a number still turns it off.
    stateOf(a_thread).inputEnabled =
        a_thread->getNumParams() < 1 || !(numberOr0(a_thread->paramVar(0)) == 0.0f);
    return GM_OK;
}

int gameSystemSetIsLoading(gmThread* a_thread) {
    return setFlag(a_thread, &GameSystemState::loading);
}

int gameSystemIsLoading(gmThread* a_thread) {
    a_thread->pushInt(stateOf(a_thread).loading ? 1 : 0);
    return GM_OK;
}

int gameSystemSetIsBeingNice(gmThread* a_thread) {
    return setFlag(a_thread, &GameSystemState::beingNice);
}

int gameSystemIsBeingNice(gmThread* a_thread) {
    a_thread->pushInt(stateOf(a_thread).beingNice ? 1 : 0);
    return GM_OK;
}

int gameSystemSetAsPauseProcess(gmThread* a_thread) {
    const bool flag = flagArgument(a_thread, 0, false);
    // A missing or non-table second argument is passed on as null rather than refused here.
    gmTableObject* process = a_thread->getNumParams() > 1 ? a_thread->paramVar(1).getTableObject() : nullptr;
    hostOf(a_thread).services().entities->markPauseProcess(a_thread->getMachine(), process, flag);
    return GM_OK;
}

int gameSystemIsPaused(gmThread* a_thread) {
    const int pausing = hostOf(a_thread).services().entities->findPausingProcess(a_thread->getMachine());
    // The lookup yields a position, so 0 is a valid find and only a negative result means that
    // nothing pauses.
    a_thread->pushInt(pausing >= 0 ? 1 : 0);
    return GM_OK;
}

int gameSystemSetIsShouldUpdateEntities(gmThread* a_thread) {
    return setFlag(a_thread, &GameSystemState::shouldUpdateEntities);
}

int gameSystemIsShouldUpdateEntities(gmThread* a_thread) {
    a_thread->pushInt(stateOf(a_thread).shouldUpdateEntities ? 1 : 0);
    return GM_OK;
}

int gameSystemGetMSSincePlayStart(gmThread* a_thread) {
    // Narrowed to a float for the script. Past 16777216 ms, about 4.7 hours, a float can no longer
    // tell every whole millisecond from the next.
    a_thread->pushFloat(static_cast<float>(stateOf(a_thread).playTimerMs));
    return GM_OK;
}

int gameSystemGetUpdateInterval(gmThread* a_thread) {
    a_thread->pushFloat(kFixedStepMs);
    return GM_OK;
}

int gameSystemGetEntityUpdateProcess(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    // The names are in order of preference: __qb_boot is only tried when __qb_active is null.
    for (const char* name : {"__qb_active", "__qb_boot"}) {
        gmVariable process = global(machine, name);
        if (!process.isNull()) {
            a_thread->push(process);
            break;
        }
    }
    return GM_OK;
}

int gameSystemIsAutoLoadLevel(gmThread* a_thread) {
    a_thread->pushInt(hostOf(a_thread).world().autoLoadLevel.empty() ? 0 : 1);
    return GM_OK;
}

int gameSystemGetAutoLoadMode(gmThread* a_thread) {
    const std::string& mode = hostOf(a_thread).world().autoLoadMode;
    if (!mode.empty()) gmPushText(a_thread, mode);
    return GM_OK;
}

int gameSystemGetAutoLoadLevel(gmThread* a_thread) {
    const std::string& level = hostOf(a_thread).world().autoLoadLevel;
    if (!level.empty()) gmPushText(a_thread, level);
    return GM_OK;
}

int gameSystemGetAutoLoadPath(gmThread* a_thread) {
    gmPushText(a_thread, hostOf(a_thread).world().autoLoadLevelPath);
    return GM_OK;
}

int gameSystemRunProcess(gmThread* a_thread) {
    return startByName(a_thread, false);
}

int gameSystemGetProcess(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const gmVariable& argument = a_thread->paramVar(0);
    if (a_thread->getNumParams() == 0 || argument.isString())
        return pushProcessByName(a_thread, a_thread->getNumParams() == 0 ? "" : argument.getCString());

    // A float id is truncated, so 7.8 searches for 7; an argument that is neither a string nor a
    // number searches for -1.
    const int id = argument.isNumber() ? truncatedInt(argument) : -1;
    for (const gmVariable& entry : hostOf(a_thread).processes().stack.entries()) {
        if (matchesObjectId(machine, entry, id)) {
            a_thread->push(entry);
            return GM_OK;
        }
    }
    // Covers a process that one of these globals holds but that is not on the stack.
    for (const char* name : {"__qb_active", "__qb_boot"}) {
        gmVariable process = global(machine, name);
        if (matchesObjectId(machine, process, id)) {
            a_thread->push(process);
            return GM_OK;
        }
    }
    // An id that matched nothing ends in the same lookup as a call without arguments.
    return pushProcessByName(a_thread, "");
}

int gameHackIsPlayerFingers(gmThread* a_thread) {
    a_thread->pushInt(stateOf(a_thread).playerFingers ? 1 : 0);
    return GM_OK;
}

int gameHackSetIsPlayerFingers(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) return GM_EXCEPTION;
    // Takes low32 of the value with no type test, whereas the setters built on setFlag read
    // numbers only.
    stateOf(a_thread).playerFingers = a_thread->paramVar(0).low32() != 0;
    return GM_OK;
}

int gameRegisterFunctionCallbacks(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    machine->getGlobals()->setByString(machine, "__qb_gameCallbacks", gmVariable::makeInt(1));
    return GM_OK;
}

int gameIsEffectOn(gmThread* a_thread) {
    int index = 0;
    if (!effectIndex(a_thread, &index)) return GM_EXCEPTION;
    a_thread->pushInt(stateOf(a_thread).effects[index] ? 1 : 0);
    return GM_OK;
}

int gameSetIsEffectOn(gmThread* a_thread) {
    int index = 0;
    // Both checks run before the write, so a refused call leaves effects as it was.
    if (a_thread->getNumParams() < 2 || !effectIndex(a_thread, &index)) return GM_EXCEPTION;
    stateOf(a_thread).effects[index] = a_thread->paramVar(1).low32() != 0;
    return GM_OK;
}

int gameSetSelectionAlphaPerc(gmThread* a_thread) {
    return setSelectionFloat(a_thread, "__qb_selectionAlpha");
}

int gameSetSelectionPulseRate(gmThread* a_thread) {
    return setSelectionFloat(a_thread, "__qb_selectionPulseRate");
}

int gameSetIsSelectionPulseEnabled(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    // Truncation comes first, so 0.5 turns the pulse off, whereas setFlag would take 0.5 as true.
    const int enabled = truncatedInt(a_thread->paramVar(0)) != 0 ? 1 : 0;
    machine->getGlobals()->setByString(machine, "__qb_selectionPulseEnabled", gmVariable::makeInt(enabled));
    return GM_OK;
}

int gameSetIsUsingSelectionFragmentProgram(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2)) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* behavior = behaviorOf(machine, a_thread->paramVar(1).getTableObject());
    if (!behavior) return GM_OK;
    gmTableObject* entity = behavior->getByString(machine, "Entity").getTableObject();
    // A behavior without an Entity table carries the mark itself, so the flag is stored in either
    // case.
    if (!entity) entity = behavior;
    entity->setByString(machine, "_hostSelection",
                        gmVariable::makeInt(truncatedInt(a_thread->paramVar(0)) != 0 ? 1 : 0));
    return GM_OK;
}
