// How an entity touches another right now, as script objects: a CollisionInfo over the accepted
// contact-info tables (or a circle contact when the other entity has no bodies), the per-shape
// ShapeCollisionInfo that can disable a contact, and the shape-id iterator. Snapshots: they copy
// numbers but share the contact-info tables, so a disabled flag shows everywhere.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;

int getCollisionInfoNative(gmThread* thread);  // PhysicsData.getCollisionInfo
int isShapeSensorNative(gmThread* thread);     // Physics.isShapeSensor
