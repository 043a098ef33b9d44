// The PCHost script functions of the display and of quitting. Their rows are offered as a table
// for the host API registration; bindPcHostFunctions puts them on a PCHost library table.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "script/value.h"

class gmMachine;

int pcHostGetResolutionLabel(gmThread* thread);
int pcHostCycleResolution(gmThread* thread);
int pcHostIsFullscreen(gmThread* thread);
int pcHostSetFullscreen(gmThread* thread);
int pcHostQuit(gmThread* thread);
// The online settings, through the online service.
int pcHostGetOnlineSetting(gmThread* thread);
int pcHostGetOnlineSettingLabel(gmThread* thread);
int pcHostSetOnlineSetting(gmThread* thread);

std::span<const gmFunctionEntry> pcHostDisplayFunctions();
// Registers the rows into the global PCHost table (made when missing).
void bindPcHostFunctions(gmMachine* machine);

// The size cycleResolution moves to: after the current one in the list (wrapping), else the first
// narrower than it, else the first.
std::pair<int, int> nextResolution(const std::vector<std::pair<int, int>>& sizes,
                                   std::pair<int, int> current);
