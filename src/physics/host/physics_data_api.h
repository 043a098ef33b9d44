// The natives of the PhysicsData methods that treat an entity's bodies as one: every body, the
// first body, or the main body (made on demand by mainBodyOf).
#pragma once

#include "script/value.h"

// The native of a PhysicsData method by its name; null for a name this file does not serve.
gmNativeFunction physicsDataApiNative(const char* name);
