// The GameSystem library's own members and the GAME_* globals: the process queries and starts, the
// clocks, and the switches the main loop and the dispatch obey. Their state is the host context's
// GameSystemState; the random members and trace belong to others.
#pragma once

#include "script/value.h"

class gmThread;

// One native per name, except the two pairs that share one.
int gameSystemGetSimulationSpeed(gmThread* thread);
int gameSystemSetSimulationSpeed(gmThread* thread);
int gameSystemGetAllProcesses(gmThread* thread);
int gameSystemGetCurrentTick(gmThread* thread);
int gameSystemResetSimulationTimer(gmThread* thread);  // also resetPlayTimer
int gameSystemGetProcessCount(gmThread* thread);
int gameSystemGetProcessByIndex(gmThread* thread);
int gameSystemStartNewProcessList(gmThread* thread);
int gameSystemIsProcessRunning(gmThread* thread);
int gameSystemSetIsInputEnabled(gmThread* thread);
int gameSystemSetIsLoading(gmThread* thread);
int gameSystemIsLoading(gmThread* thread);
int gameSystemSetIsBeingNice(gmThread* thread);
int gameSystemIsBeingNice(gmThread* thread);
int gameSystemSetAsPauseProcess(gmThread* thread);
int gameSystemIsPaused(gmThread* thread);
int gameSystemSetIsShouldUpdateEntities(gmThread* thread);
int gameSystemIsShouldUpdateEntities(gmThread* thread);
int gameSystemGetMSSincePlayStart(gmThread* thread);  // also getMSAlive
int gameSystemGetUpdateInterval(gmThread* thread);
int gameSystemGetEntityUpdateProcess(gmThread* thread);
int gameSystemIsAutoLoadLevel(gmThread* thread);
int gameSystemGetAutoLoadMode(gmThread* thread);
int gameSystemGetAutoLoadLevel(gmThread* thread);
int gameSystemGetAutoLoadPath(gmThread* thread);
int gameSystemRunProcess(gmThread* thread);
int gameSystemGetProcess(gmThread* thread);

int gameHackIsPlayerFingers(gmThread* thread);
int gameHackSetIsPlayerFingers(gmThread* thread);
int gameRegisterFunctionCallbacks(gmThread* thread);
int gameIsEffectOn(gmThread* thread);
int gameSetIsEffectOn(gmThread* thread);
int gameSetSelectionAlphaPerc(gmThread* thread);
int gameSetSelectionPulseRate(gmThread* thread);
int gameSetIsSelectionPulseEnabled(gmThread* thread);
int gameSetIsUsingSelectionFragmentProgram(gmThread* thread);
