// What scripts ask about contacts: which contacts my PhysicsData has with an entity, whether it
// touches anything, and which entities touch it. An answer comes from the first source that has
// one: the running handler's snapshot, the engine world's live contacts, then the host's own
// geometry with ground outlines standing in for an entity's main shape. The wall entity is last.
#pragma once

#include <vector>

#include "physics/host/shape_geometry.h"

class gmMachine;
class gmTableObject;
class gmThread;

// The number of accepted contacts (with no output list, 1 at the first one). Tables appended to
// `out` are contact-info tables whose normal points from the other shape toward mine.
int filterEntityContacts(gmMachine* machine, gmTableObject* myPhysics, gmTableObject* otherEntity,
                         gmTableObject* out, gmTableObject* onlyBody,
                         const std::vector<ShapeRecord>* myRecords, bool skipOtherSensors);
bool isEntityCollidingWith(gmMachine* machine, gmTableObject* myPhysics, gmTableObject* otherEntity);
bool isEntityColliding(gmMachine* machine, gmTableObject* myPhysics);
// The engine world's answer; false when it declines and geometry must answer instead.
bool collidingEntities(gmMachine* machine, gmTableObject* myPhysics, gmTableObject* out, int* count);
int collidingEntitiesByGeometry(gmMachine* machine, gmTableObject* myPhysics, gmTableObject* out);
// The level's wall entity held by the game process, or null.
gmTableObject* wallEntityOf(gmMachine* machine);

// PhysicsData.isColliding([entity]) and PhysicsData.getCollidingEntities().
int physicsDataIsCollidingNative(gmThread* thread);
int physicsDataGetCollidingEntitiesNative(gmThread* thread);
