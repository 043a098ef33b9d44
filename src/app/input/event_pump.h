// The event pump: every SDL event of the queue goes to text entry, the quit confirmation, the debug
// keys, the keyboard, the mouse or the controller that owns it; then the upkeep of the one open
// controller (reconnecting, falling back to a raw joystick, polling its buttons and axes).
#pragma once

#include "script/value.h"

class HostContext;

void pumpEvents(HostContext& context, const gmVariable& current, bool& quitEvent);
void controllerUpkeep(HostContext& context);
