// Keys the host takes before the game: F12 asks for a screenshot, F9 reports the player's position,
// TAB opens the screen browser, which freezes the level and steps the level process from screen to
// screen with the arrows while the playing voices wait. Also the editor's page keys: L1 and R1 page
// the entity menu.
#pragma once

#include <string_view>

#include "script/value.h"

class HostContext;

// True when the key press was consumed.
bool handleDebugKey(HostContext& context, const gmVariable& current, int scancode, bool repeat);
void toggleScreenBrowser(HostContext& context, bool on);
// Moves the browser one screen, when the level's screens hold the target.
void printScreenBrowserPosition(HostContext& context, int dx, int dy);
// The world-frozen check of each step: the browser ends when no level process is left. Answers
// whether the world is frozen.
bool checkWorldFrozen(HostContext& context);
void editorPageKeys(HostContext& context, std::string_view name, bool pressed);
