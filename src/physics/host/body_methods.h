// The methods of body tables, bound by newScriptBody in their fixed order, and the natives that
// shape definitions and shapes share with them.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;

void bindBodyMethods(gmMachine* machine, gmTableObject* body);
// The native newScriptBody binds under the name; null for a name no body carries.
gmNativeFunction bodyMethodNative(const char* name);

// Shared with shape definitions and shapes.
int bodySetFriction(gmThread* thread);
int bodySetCategoriesToCollideWith(gmThread* thread);
int bodyGetCategoriesToCollideWith(gmThread* thread);
int bodyIsSensor(gmThread* thread);
// setIsUsingContinuousPhysics and setAllowSleeping: takes anything, gives nothing.
int bodyDoNothing(gmThread* thread);

// The filter helper of the body methods: member "category" or "collideWith" on the body and each
// of its shapes, as the low 16 bits of `bits`.
void setBodyFilterBits(gmMachine* machine, gmTableObject* body, const char* name, int bits);
