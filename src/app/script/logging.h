// How text leaves the host: the script-visible log ring __qb_logger (512 lines of at most 63
// characters), script print output, and the report of script errors, counted by the host context.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;

inline constexpr int kLoggerLines = 512;
inline constexpr int kLoggerLineLength = 63;

// The __qb_logger table; a fresh one when the global is not a well-formed logger.
gmTableObject* loggerTable(gmMachine* machine);
void loggerAppend(gmMachine* machine, const char* text);
void appendConsoleLine(gmTableObject* lines, gmMachine* machine, int* cursor, const char* text, int length);

// Logger.logText and GameSystem.trace share this native.
int loggerLogText(gmThread* thread);
int loggerGetOutput(gmThread* thread);
int loggerGetChangeID(gmThread* thread);
int loggerReset(gmThread* thread);
// The Logger library and GameSystem.trace.
void registerLoggerLibrary(gmMachine* machine);

// The machine's print and exception callbacks, installed by HostContext::createMachine; the
// exception callback counts the error in the machine's host context.
void scriptPrintCallback(gmMachine* machine, const char* text);
bool scriptExceptionCallback(gmMachine* machine, int event, gmThread* thread);

// Prints and clears the machine's pending log on stderr; true when it held an entry.
bool printScriptErrors(gmMachine* machine);

// Prints the player's position on stderr, for the debug keys.
void reportPlayerPosition(gmMachine* machine);
