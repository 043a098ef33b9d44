// How a body leaves the physics world: its joints are retired, its engine body goes at once when
// no step runs (the entities touching it hear the separation right then), and its table is
// flagged retired for good, stripped of its shapes and its object id. Also the object-id registry
// through which scripts find a body by id; a registered body is held alive until it retires.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

class Box2DWorldBridge;
class PhysicsWorldState;
class b2ContactListener;
class gmMachine;
class gmTableObject;
class gmThread;
struct HostContactEvents;

// Makes the listener that hears the contacts one immediate removal ends, over that removal's own
// event record and the owners by identity; without one the step's own contact listener hears them.
using RemovalListenerFactory = std::unique_ptr<b2ContactListener> (*)(gmMachine* machine,
                                                                      HostContactEvents& events,
                                                                      Box2DWorldBridge& bridge,
                                                                      gmTableObject* owners);

struct BodyRegistry {
    std::unordered_map<std::int32_t, gmTableObject*> bodiesByObjectID;
    std::int32_t nextObjectID = 1;
};

// Retires body `index` of the physics data, or every body for -1; any other index does nothing.
void retireBodies(PhysicsWorldState& state, gmMachine* machine, gmTableObject* physicsData, int index);
// Retires the joints of __qb_joints naming the body, the given joint, or (all) every joint.
void retireJoints(PhysicsWorldState& state, gmMachine* machine, gmTableObject* body, gmTableObject* joint,
                  bool all);
void removeBodyFromWorldNow(PhysicsWorldState& state, gmMachine* machine, gmTableObject* body);
void retireBodyTable(PhysicsWorldState& state, gmMachine* machine, gmTableObject* body);
// The table's object id, given from the counter when it has no int one; registered unless retired.
std::int32_t registerBodyObjectID(PhysicsWorldState& state, gmMachine* machine, gmTableObject* table);

// PhysicsData.removeBody, PhysicsBody.getObjectID and PHYSICSBODY_GetBodyByID.
int physicsDataRemoveBodyNative(gmThread* thread);
int bodyGetObjectIDNative(gmThread* thread);
int physicsBodyGetBodyByIDNative(gmThread* thread);
