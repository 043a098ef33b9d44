// Per-step routines around the process phases: the camera follows the player screen by screen,
// and the selection pulse drives the triangle wave the selection tint reads.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;
struct GraphicsViewState;

inline constexpr float kScreenWidth = 39.0365f;
inline constexpr float kScreenHeight = 21.95803f;

// The bottom of the process stack when it is a table, else __qb_active; null when neither is.
gmTableObject* levelProcess(gmMachine* machine, const gmVariable& stackBottom);
// `paused`: a process pauses and the level process does not stand at or above it.
void updateCameraFollow(gmMachine* machine, gmTableObject* level, bool paused, GraphicsViewState& view,
                        float stepMs);
void updateSelectionPulse(gmMachine* machine, float stepMs);
// The entity draw pass of a level process: every active entity of the current screen (or without a
// primary body) draws, configured first when it was not yet.
void refreshEntityDrawLists(gmMachine* machine, const gmVariable& process, gmTableObject* level);
