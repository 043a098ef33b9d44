// The entity model's stateless script natives by id: maths (MATH_*, MATHUTIL_*), random numbers
// (RANDOM_*, GameSystem.getRandom*, RANDOM objects), ALARM and AIHelper. Each answers null for an id that is
// not its own, so a service can ask them in turn.
#pragma once

#include "services/entity_service.h"

gmNativeFunction mathsNative(EntityNative which);
gmNativeFunction randomNative(EntityNative which);
gmNativeFunction alarmNative(EntityNative which);
gmNativeFunction aiHelperNative(EntityNative which);
// EntityManager and the type-id globals; the Entity and EntityBehavior methods; the Process methods.
gmNativeFunction entityManagerNative(EntityNative which);
gmNativeFunction entityScriptNative(EntityNative which);
gmNativeFunction processNative(EntityNative which);
