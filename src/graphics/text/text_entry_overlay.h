// The modal text-entry dialog the host draws over the game frame while a field is open: the screen
// dimmed, a panel with the title, the text typed so far with a blinking caret, and a help line.
#pragma once

#include "services/text_entry.h"

class gmMachine;
struct ScriptGraphics;

// Refills the list held by __qb_imeDrawList (made on first use); the shell renders it in screen view.
void drawTextEntryOverlay(gmMachine* machine, ScriptGraphics& graphics, const TextEntryState& entry,
                          bool caretShown);
