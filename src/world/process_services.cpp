/*
 * Manages the stack of running processes: which one pauses the game, how ended ones are torn down
 * and removed, and what scripts see of it. State lives as flags on the process tables, so pausing
 * and terminating only mark, and the purge acts on the marks later. Teardown runs script
 * destructors that may change the stack or call back in here, which is why tables are pinned and
 * positions looked up again afterwards. Scripts get a copy of the native stack through a global,
 * published again after removals. A separate pass links registered behaviours and their entities
 * to the game process.
 */
#include "world/process_services.h"

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/machine.h"
#include "script/pin_guard.h"
#include "script/table.h"
#include "world/entity_records.h"
#include "world/world_model.h"
#include "world/world_names.h"

namespace {

const WorldNames& namesOf(gmMachine* a_machine) {
    return worldModel(a_machine).names(a_machine);
}

ProcessStack& stackOf(gmMachine* a_machine) {
    return hostContext(a_machine).processes().stack;
}

}  // namespace

// Searches from the top of the stack down, so the highest match wins; -1 means nothing pauses. A
// process without an enabled flag counts as enabled.
int findPausingProcess(gmMachine* a_machine) {
    if (!a_machine) return -1;
    const WorldNames& names = namesOf(a_machine);
    const std::vector<gmVariable>& stack = stackOf(a_machine).entries();
    for (int i = static_cast<int>(stack.size()) - 1; i >= 0; --i) {
        gmTableObject* process = stack[static_cast<size_t>(i)].getTableObject();
        if (!process) continue;
        if (flagOf(process, names.hostPauseProcess) && flagOf(process, names.hostEnabled, true) &&
            !flagOf(process, names.hostTerminated))
            return i;
    }
    return -1;
}

void markPauseProcess(gmMachine* a_machine, gmTableObject* a_process, bool a_set) {
    if (!a_process) return;
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* process = behaviorTableOf(names, a_process);
    const ProcessStack& stack = stackOf(a_machine);
    // Setting needs the process to be on the stack, otherwise the present mark stays untouched.
    // Clearing only needs a stack with entries and does not depend on which process was passed.
    if (a_set ? stack.indexOf(process) < 0 : stack.empty()) return;
    // Clearing all entries first keeps at most one pause mark on the stack.
    for (const gmVariable& entry : stack.entries()) setFlag(a_machine, entry.getTableObject(), names.hostPauseProcess, false);
    if (!a_set) return;
    setFlag(a_machine, process, names.hostPauseProcess, true);
    // Not cleared by the loop above, so a process that has since lost the pause mark is still torn
    // down by cleanupPauseProcess().
    setFlag(a_machine, process, names.hostPauseNeedsCleanup, true);
}

void cleanupPauseProcess(gmMachine* a_machine, const gmVariable& a_process) {
    gmTableObject* process = a_process.getTableObject();
    if (!process) return;
    const WorldNames& names = namesOf(a_machine);
    // Only a process that is or was the pause process has its destructor called here.
    if (!flagOf(process, names.hostPauseProcess) && !flagOf(process, names.hostPauseNeedsCleanup)) return;
    if (flagOf(process, names.hostPauseDestroyed)) return;
    // Written first, so a destructor that comes back here finds the teardown done.
    setFlag(a_machine, process, names.hostPauseDestroyed, true);
    // Keeps the process table alive while its destructor runs, even if the script drops the other
    // references.
    ScriptScopePin pin(a_machine, process);
    const int status = callScriptMethod(a_machine, a_process, names.destructor, nullptr, 0);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(a_machine);
    // Cleared even after a failed destructor; hostPauseDestroyed stays set, so there is no second
    // attempt.
    setFlag(a_machine, process, names.hostPauseProcess, false);
    setFlag(a_machine, process, names.hostPauseNeedsCleanup, false);
}

// An entry that is not a table counts as terminated, which lets the purge drop it.
bool isTerminatedProcess(gmMachine* a_machine, gmTableObject*, const gmVariable& a_value) {
    gmTableObject* process = a_value.getTableObject();
    return !process || flagOf(process, namesOf(a_machine).hostTerminated);
}

void purgeTerminatedProcesses(gmMachine* a_machine) {
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* procs = a_machine->getGlobals()->get(names.gProcs).getTableObject();
    // The destructors below may replace the global; the table read here stays the one used.
    ScriptScopePin pinProcs(a_machine, procs);
    ProcessStack& stack = stackOf(a_machine);
    bool removed = false;
    int i = 0;
    while (i < stack.size()) {
        // Copied, since erasing or a destructor can shift the stack's storage under a reference.
        const gmVariable entry = stack.entries()[static_cast<size_t>(i)];
        if (!isTerminatedProcess(a_machine, procs, entry)) {
            ++i;
            continue;
        }
        gmTableObject* process = entry.getTableObject();
        if (!process) {
            stack.erase(i);
            removed = true;
            continue;
        }
        ScriptScopePin pin(a_machine, process);
        cleanupPauseProcess(a_machine, entry);
        // The destructor may have moved the stack; the process is removed where it now stands.
        const int at = stack.indexOf(process);
        if (at >= 0) {
            stack.erase(at);
            removed = true;
            // If the destructor removed an entry below, a process met at 3 now stands at 2; after
            // the erase, index 2 holds its successor, so the scan resumes there.
            i = at;
        }
        if (procs) {
            const gmVariable name = process->get(names.hostProc);
            // The name may meanwhile belong to another process, whose registration must stay.
            if (name.isString() && procs->get(name).getTableObject() == process)
                procs->set(a_machine, name, gmVariable());
        }
        if (at < 0) ++i;
    }
    if (removed) publishProcessStack(a_machine);
}

void publishProcessStack(gmMachine* a_machine) {
    const WorldNames& names = namesOf(a_machine);
    // Each publication builds a new table, so a script holding an earlier one keeps an unchanged
    // snapshot.
    gmTableObject* published = a_machine->allocTableObject();
    const std::vector<gmVariable>& stack = stackOf(a_machine).entries();
    for (size_t i = 0; i < stack.size(); ++i) published->set(a_machine, static_cast<int>(i), stack[i]);
    a_machine->getGlobals()->set(a_machine, names.gProcessStack, gmVariable(published));
}

// Works incrementally: the links table remembers the registry, the owner and how many entries were
// handled. After 10 entries, a registry grown to 12 has only 10 and 11 visited; another registry
// or owner starts again at 0.
void updateGameProcessLinks(gmMachine* a_machine, const gmVariable& a_fallback) {
    const WorldNames& names = namesOf(a_machine);
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* game = gameProcessOf(a_machine, names);
    if (!game) game = a_fallback.getTableObject();
    if (!game) return;
    gmTableObject* all = globals->get(names.gAll).getTableObject();
    if (!all) return;
    const int n = all->count();
    gmTableObject* links = globals->get(names.gGameProcessLinks).getTableObject();
    if (!links) {
        links = a_machine->allocTableObject();
        globals->set(a_machine, names.gGameProcessLinks, gmVariable(links));
    }
    int start = 0;
    if (links->get(names.registry).getTableObject() == all && links->get(names.owner).getTableObject() == game) {
        const gmVariable count = links->get(names.count);
        if (count.isInt()) start = count.getInt();
        else if (count.isFloat()) start = gmFloatToInt(count.getFloat());
    }
    // A registry that has shrunk below the remembered count is walked again from the start.
    if (start > n || start < 0) start = 0;
    const gmVariable owner(game);
    for (int i = start; i < n; ++i) {
        gmTableObject* behavior = all->get(i).getTableObject();
        if (!behavior) continue;
        // A link that already holds a table is left alone, even when the owner has changed.
        if (!behavior->get(names.gameProcess).isTable()) behavior->set(a_machine, names.gameProcess, owner);
        gmTableObject* entity = behavior->get(names.entity).getTableObject();
        if (entity && !entity->get(names.gameProcess).isTable()) entity->set(a_machine, names.gameProcess, owner);
    }
    links->set(a_machine, names.registry, gmVariable(all));
    links->set(a_machine, names.owner, owner);
    links->set(a_machine, names.count, gmVariable::makeInt(n));
}

bool isStartLevelProcess(gmMachine* a_machine, const gmVariable& a_value) {
    gmTableObject* process = a_value.getTableObject();
    return process && flagOf(process, namesOf(a_machine).startLevel);
}
