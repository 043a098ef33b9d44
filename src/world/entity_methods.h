// The Entity method set (its names and where each native comes from), the forwarders through
// which an Entity table passes lifecycle calls to its behaviour, and entity creation, the body of
// EntityManager.createEntity and createEntityAsPlayer.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;
struct HostServices;

// The names the forwarders are bound under, in binding order.
extern const char* const kEntityForwarderNames[14];

// Calls the behaviour's method named by the function's user data with the call's arguments; null
// when there is none. Never fails.
int forwardToBehavior(gmThread* thread);

// The 65 names of the Entity method set, in binding order, with the native of each; the four
// cell-bound getters come as one row (cellBoundGetter) in their place.
struct EntityMethodEntry {
    const char* name;
    gmNativeFunction native;
    bool cellBoundGetter;
};
int entityMethodSet(const HostServices& services, EntityMethodEntry* rows, int capacity);

// _hostEntType (unless the name is empty) and the Entity method set, each name only where the
// table holds no function.
void bindEntityMethods(gmMachine* machine, gmTableObject* table, const char* typeName);

// createEntity: argument 0 is the type name; pushes the Entity table, or null when the factory
// fails, or nothing without a usable name. Never raises an error of its own.
int createEntity(gmThread* thread, bool asPlayer);
int createEntityNative(gmThread* thread);
int createEntityAsPlayerNative(gmThread* thread);
