// The one entry through which game time reaches the physics host: a step protects the contact
// snapshot, raises the re-entry flag, applies thrust-driven motion, synchronises and steps the
// world, counts the contact-ignore frames down, and puts back everything it changed on every exit.
#pragma once

#include "physics/host/world_sync.h"
#include "script/value.h"

class EntityService;
class PhysicsEntityCache;
class gmMachine;
class gmTableObject;

// What one step works with: the world state, the entity cache and the entity model's answers.
struct StepHost {
    PhysicsWorldState& state;
    PhysicsEntityCache& cache;
    EntityService* entities;
    bool loading;
};

void stepPhysics(StepHost& host, gmMachine* machine, float dt, bool force);
void stepHostMotionStep(StepHost& host, gmMachine* machine, float dt, HostContactEvents& events);
void resetStepContactState(gmMachine* machine, HostContactEvents& events);
bool skipsHostMotion(StepHost& host, gmMachine* machine, gmTableObject* entity, int index);
bool isSensorOnlyBody(gmMachine* machine, gmTableObject* body);

// Physics.flush, Physics.setNumFramesToIgnoreCollisions, Physics.getNumFramesToIgnoreCollisions.
int physicsFlushNative(gmThread* thread);
int physicsSetIgnoreFramesNative(gmThread* thread);
int physicsGetIgnoreFramesNative(gmThread* thread);
