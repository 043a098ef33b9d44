// An island: awake bodies joined by touching contacts and joints, solved together and
// put to sleep together. Its arrays live on the world's stack allocator for one pass.
#pragma once

#include "physics/engine/engine_math.h"
#include "physics/engine/time_step.h"

class b2Body;
class b2Contact;
class b2ContactListener;
class b2Joint;
class b2StackAllocator;
struct b2ContactConstraint;

class b2Island {
public:
    b2Island(int32 bodyCapacity, int32 contactCapacity, int32 jointCapacity, b2StackAllocator* allocator,
             b2ContactListener* listener);
    ~b2Island();
    b2Island(const b2Island&) = delete;
    b2Island& operator=(const b2Island&) = delete;

    void clear() {
        bodyCount = 0;
        contactCount = 0;
        jointCount = 0;
    }

    void solve(const b2TimeStep& step, const b2Vec2& gravity, bool allowSleep);
    // A time-of-impact sub-step: no warm start, no gravity, no sleeping.
    void solveTOI(const b2TimeStep& subStep);

    void add(b2Body* body);
    void add(b2Contact* contact) { contacts[contactCount++] = contact; }
    void add(b2Joint* joint) { joints[jointCount++] = joint; }

    // Hands each contact's impulses to the listener's PostSolve.
    void report(const b2ContactConstraint* constraints);

    b2StackAllocator* allocator;
    b2ContactListener* listener;
    b2Body** bodies;
    b2Contact** contacts;
    b2Joint** joints;
    int32 bodyCount;
    int32 jointCount;
    int32 contactCount;
    int32 bodyCapacity;
    int32 contactCapacity;
    int32 jointCapacity;
};
