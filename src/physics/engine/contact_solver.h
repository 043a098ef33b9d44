// Sequential impulses over an island's touching contacts: friction and normal impulses
// with accumulated clamping, a two-point block solve, warm starting, and a position pass
// that moves the sweeps directly. Lives for one island solve.
#pragma once

#include "physics/engine/collision.h"
#include "physics/engine/time_step.h"

class b2Body;
class b2Contact;
class b2StackAllocator;

struct b2ContactConstraintPoint {
    b2Vec2 localPoint;
    b2Vec2 rA;  // from A's centre of mass to the world point
    b2Vec2 rB;
    float normalImpulse;
    float tangentImpulse;
    float normalMass;
    float tangentMass;
    float equalizedMass;
    float velocityBias;
};

struct b2ContactConstraint {
    b2ContactConstraintPoint points[b2_maxManifoldPoints];
    b2Vec2 localNormal;
    b2Vec2 localPoint;
    b2Vec2 normal;
    b2Mat22 normalMass;  // the inverse of K
    b2Mat22 K;
    b2Body* bodyA;
    b2Body* bodyB;
    int32 type;
    float radius;
    float friction;
    float restitution;
    int32 pointCount;
    b2Manifold* manifold;
};

class b2ContactSolver {
public:
    b2ContactSolver(const b2TimeStep& step, b2Contact** contacts, int32 contactCount,
                    b2StackAllocator* allocator);
    ~b2ContactSolver();
    b2ContactSolver(const b2ContactSolver&) = delete;
    b2ContactSolver& operator=(const b2ContactSolver&) = delete;

    void initVelocityConstraints(const b2TimeStep& step);
    void solveVelocityConstraints();
    void finalizeVelocityConstraints();
    // True when no point is deeper than 1.5 linear slops.
    bool solvePositionConstraints(float baumgarte);

    b2TimeStep step;
    b2StackAllocator* allocator;
    b2ContactConstraint* constraints;
    int32 constraintCount;
    // The order the solver passes visit the constraints in: grouped in waves of constraints
    // that share no body, each body still meeting its constraints in their own order.
    int32* order;
};
