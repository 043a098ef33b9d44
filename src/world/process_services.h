// The rules around the shell's process stack: pause processes, the removal of terminated
// processes, the script-visible copy of the stack and the link from every entity to its game
// process.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;

// Index from the bottom of the topmost enabled, live pause process; -1 for none.
int findPausingProcess(gmMachine* machine);
void markPauseProcess(gmMachine* machine, gmTableObject* process, bool set);
// Tears a pause process down once: destructor, then its pause members cleared.
void cleanupPauseProcess(gmMachine* machine, const gmVariable& process);
// The removal test of purgeTerminatedProcesses: a value that is not a table, or a terminated one.
bool isTerminatedProcess(gmMachine* machine, gmTableObject* procs, const gmVariable& value);
void purgeTerminatedProcesses(gmMachine* machine);
void publishProcessStack(gmMachine* machine);
void updateGameProcessLinks(gmMachine* machine, const gmVariable& fallback);
bool isStartLevelProcess(gmMachine* machine, const gmVariable& value);
