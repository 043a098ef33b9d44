// The script face of body tables: the natives behind the body methods, and the two helpers that
// move or re-mass a live engine body at once. Getters read the engine body only inside the step;
// setters leave a locked world alone where moving it would corrupt the step, and never hand the
// engine a number that is not finite (the table keeps it and the next synchronisation reports it).
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;

void placeLiveBody(gmMachine* machine, gmTableObject* body, float x, float y);
void applyMassToLiveBody(gmMachine* machine, gmTableObject* body);

// The native of a body method by its name, as newScriptBody binds it; null for another name.
gmNativeFunction bodyApiNative(const char* name);
