/*
 * Advances a group of bodies, with the contacts and joints between them, through one step. Forces
 * and damping change the velocities first, the constraints then correct them over several
 * iterations, and only the corrected velocities move the bodies; position passes afterwards remove
 * remaining error. Impulses are reported to the listener, and a full step may finally put the
 * whole group to sleep. The sub-step variant runs the same velocity, movement and position stages
 * without forces, damping or sleep. The pointer arrays come from a stack allocator that the
 * contact solver also uses, so lifetimes must nest.
 */
#include "physics/engine/island.h"

#include "physics/engine/body.h"
#include "physics/engine/contact.h"
#include "physics/engine/contact_solver.h"
#include "physics/engine/fma_clones.h"
#include "physics/engine/joint.h"
#include "physics/engine/stack_allocator.h"
#include "physics/engine/world_callbacks.h"

namespace {

// 1 - dt * damping, kept within [0, 1]; a NaN damping stops the body.
B2_ALWAYS_INLINE float dampingFactor(float dt, float damping) {
    // A step of 0.5 with damping 3 gives -0.5, which becomes 0, so strong damping stops a body
    // rather than reversing it; negative damping is held at 1 and adds no speed. The negated
    // second test is what catches NaN, since comparisons with NaN are false.
    float k = b2Fma32(-dt, damping, 1.0f);
    if (static_cast<double>(k) - 1.0 >= 0.0) k = 1.0f;
    if (!(static_cast<double>(k) - 0.0 >= 0.0)) k = 0.0f;
    return k;
}

// Moves the dynamic bodies along their velocities, first clamping the step's translation
// and rotation so that no body can leap arbitrarily far.
B2_FMA_CLONES void integratePositions(b2Body** bodies, int32 count, const b2TimeStep& step) {
    const float dt = step.dt;
    for (int32 i = 0; i < count; ++i) {
        b2Body* b = bodies[i];
        if (b->isStatic()) continue;

        b2Vec2 translation(dt * b->linearVelocity.x, dt * b->linearVelocity.y);
        const float t2 =
            static_cast<float>(b2Fma64(translation.x, translation.x, translation.y * translation.y));
        // The velocity itself is cut, not just this step's movement, so the limit carries over.
        // After normalize the translation is a unit direction; with dt 0.5 and invDt 2 the speed
        // becomes twice b2_maxTranslation, which covers exactly that limit in the step.
        if (!(t2 <= b2_maxTranslationSquared)) {
            translation.normalize();
            const float speed = step.invDt * b2_maxTranslation;
            b->linearVelocity.set(speed * translation.x, speed * translation.y);
        }

        const float rotation = b->angularVelocity * dt;
        if (!(rotation * rotation <= b2_maxRotationSquared)) {
            b->angularVelocity = (rotation >= 0.0f ? b2_maxRotation : -b2_maxRotation) * step.invDt;
        }

        b2Sweep& sweep = b->sweep;
        // The old end becomes the new start. This has to happen before c and a move, because
        // b2Sweep::advance interpolates between the two pairs.
        sweep.c0 = sweep.c;
        sweep.a0 = sweep.a;
        b->startRotation = b->lastRotation;
        sweep.c.x = b2Fma32(dt, b->linearVelocity.x, sweep.c.x);
        sweep.c.y = b2Fma32(dt, b->linearVelocity.y, sweep.c.y);
        sweep.a = b2Fma32(dt, b->angularVelocity, sweep.a);
        b->placeFromSweep();
    }
}

}  // namespace

b2Island::b2Island(int32 bodyCapacityIn, int32 contactCapacityIn, int32 jointCapacityIn,
                   b2StackAllocator* allocatorIn, b2ContactListener* listenerIn)
    : allocator(allocatorIn),
      listener(listenerIn),
      bodyCount(0),
      jointCount(0),
      contactCount(0),
      bodyCapacity(bodyCapacityIn),
      contactCapacity(contactCapacityIn),
      jointCapacity(jointCapacityIn) {
    bodies = static_cast<b2Body**>(allocator->allocate(bodyCapacity * static_cast<int32>(sizeof(b2Body*))));
    contacts = static_cast<b2Contact**>(
        allocator->allocate(contactCapacity * static_cast<int32>(sizeof(b2Contact*))));
    joints =
        static_cast<b2Joint**>(allocator->allocate(jointCapacity * static_cast<int32>(sizeof(b2Joint*))));
}

b2Island::~b2Island() {
    // Freed in the reverse of the order they were allocated in, as a stack allocator needs.
    allocator->free(joints);
    allocator->free(contacts);
    allocator->free(bodies);
}

void b2Island::add(b2Body* body) {
    // The index is the body's slot in this island's array. The array does not grow, so
    // bodyCapacity must cover every body added.
    body->islandIndex = bodyCount;
    bodies[bodyCount++] = body;
}

B2_FMA_CLONES void b2Island::solve(const b2TimeStep& step, const b2Vec2& gravity, bool allowSleep) {
    const float dt = step.dt;

    for (int32 i = 0; i < bodyCount; ++i) {
        b2Body* b = bodies[i];
        if (b->isStatic()) continue;
        // Gravity is an acceleration and is not scaled by mass. With invMass 0.5, force 4, gravity
        // -10 and dt 0.1 the velocity changes by (2 - 10) * 0.1 = -0.8.
        b->linearVelocity.x = b2Fma32(b2Fma32(b->invMass, b->force.x, gravity.x), dt, b->linearVelocity.x);
        b->linearVelocity.y = b2Fma32(b2Fma32(b->invMass, b->force.y, gravity.y), dt, b->linearVelocity.y);
        b->angularVelocity = b2Fma32(b->invI * dt, b->torque, b->angularVelocity);
        // Forces and torques last for one step, so a lasting push has to be applied again before
        // each one.
        b->force.setZero();
        b->torque = 0.0f;

        const float k = dampingFactor(dt, b->linearDamping);
        b->linearVelocity.set(b->linearVelocity.x * k, b->linearVelocity.y * k);
        b->angularVelocity = dampingFactor(dt, b->angularDamping) * b->angularVelocity;
    }

    b2ContactSolver contactSolver(step, contacts, contactCount, allocator);
    // Preparing constraints can already change velocities, as the gear joint's warm start does, so
    // this comes after the forces and before the first iteration.
    contactSolver.initVelocityConstraints(step);
    for (int32 i = 0; i < jointCount; ++i) joints[i]->initVelocityConstraints(step);

    int32 velocityIterations = step.velocityIterations;
    int32 positionIterations = step.positionIterations;
    for (int32 i = 0; i < jointCount; ++i) {
        // A single such joint sets the counts for the whole island, contacts included. The values
        // replace those of the step, even if the step asked for more.
        if (joints[i]->needsHighAccuracy) {
            velocityIterations = 60;
            positionIterations = 81;
            break;
        }
    }

    for (int32 iteration = 0; iteration < velocityIterations; ++iteration) {
        // Contacts come second, so within each pass they have the last word over the joints;
        // solveTOI uses the opposite order.
        for (int32 i = 0; i < jointCount; ++i) joints[i]->solveVelocityConstraints(step);
        contactSolver.solveVelocityConstraints();
    }
    contactSolver.finalizeVelocityConstraints();

    integratePositions(bodies, bodyCount, step);

    for (int32 iteration = 0; iteration < positionIterations; ++iteration) {
        const bool contactsOkay = contactSolver.solvePositionConstraints(b2_contactBaumgarte);
        bool jointsOkay = true;
        for (int32 i = 0; i < jointCount; ++i) {
            // The call stands apart from the && on purpose: folded into it, short-circuiting would
            // skip the remaining joints after the first one that is not yet satisfied.
            const bool jointOkay = joints[i]->solvePositionConstraints(b2_contactBaumgarte);
            jointsOkay = jointsOkay && jointOkay;
        }
        if (contactsOkay && jointsOkay) break;
    }

    // The impulses live in the solver's constraints, so they are reported while the solver still
    // exists, and before the early return for islands that may not sleep.
    report(contactSolver.constraints);

    if (!allowSleep) return;

    // The island sleeps as a whole once its most restless body has rested long enough.
    float minSleepTime = 3.4028235e38f;
    for (int32 i = 0; i < bodyCount; ++i) {
        b2Body* b = bodies[i];
        // Bodies without a finite mass neither keep the island awake nor count their rest. If
        // there are no others, minSleepTime keeps its huge start value and passes the test below.
        if (b->invMass == 0.0f) continue;
        const b2Vec2& v = b->linearVelocity;
        const float w = b->angularVelocity;
        if ((b->flags & b2Body::e_allowSleepFlag) == 0 || w * w > b2_angularSleepToleranceSquared ||
            static_cast<float>(b2Fma64(v.x, v.x, v.y * v.y)) > b2_linearSleepToleranceSquared) {
            // One moving body, or one not allowed to sleep, holds the minimum at zero and so keeps
            // all the others awake.
            b->sleepTime = 0.0f;
            minSleepTime = 0.0f;
        } else {
            b->sleepTime = b->sleepTime + dt;
            // Keeps the smallest rest time: bodies rested for 0.3 and 0.8 give 0.3.
            if (static_cast<double>(minSleepTime) - static_cast<double>(b->sleepTime) >= 0.0)
                minSleepTime = b->sleepTime;
        }
    }

    if (minSleepTime >= b2_timeToSleep) {
        for (int32 i = 0; i < bodyCount; ++i) {
            // This covers the bodies skipped above too. Clearing the velocities keeps leftover
            // drift from returning when the body wakes.
            b2Body* b = bodies[i];
            b->flags |= b2Body::e_sleepFlag;
            b->linearVelocity.setZero();
            b->angularVelocity = 0.0f;
        }
    }
}

void b2Island::solveTOI(const b2TimeStep& subStep) {
    // The constraint points keep the impulses read from the manifolds, unapplied.
    b2ContactSolver contactSolver(subStep, contacts, contactCount, allocator);
    // Joints are prepared anew for the sub-step, whose own warmStarting flag decides whether old
    // impulses are applied; the gear joint drops its stored impulse when the flag is off.
    for (int32 i = 0; i < jointCount; ++i) joints[i]->initVelocityConstraints(subStep);

    for (int32 iteration = 0; iteration < subStep.velocityIterations; ++iteration) {
        contactSolver.solveVelocityConstraints();
        for (int32 i = 0; i < jointCount; ++i) joints[i]->solveVelocityConstraints(subStep);
    }

    // Uses the same movement as a full step, so the start of each sweep is also reset to where the
    // body stood before the sub-step.
    integratePositions(bodies, bodyCount, subStep);

    for (int32 iteration = 0; iteration < subStep.positionIterations; ++iteration) {
        const bool contactsOkay = contactSolver.solvePositionConstraints(b2_toiBaumgarte);
        bool jointsOkay = true;
        for (int32 i = 0; i < jointCount; ++i) {
            const bool jointOkay = joints[i]->solvePositionConstraints(b2_toiBaumgarte);
            jointsOkay = jointsOkay && jointOkay;
        }
        if (contactsOkay && jointsOkay) break;
    }

    report(contactSolver.constraints);
}

// Pairs contacts and constraints by index, so the solver has to keep its constraints in the order
// of the contact array.
void b2Island::report(const b2ContactConstraint* constraints) {
    if (listener == nullptr) return;
    for (int32 i = 0; i < contactCount; ++i) {
        b2Contact* c = contacts[i];
        const b2ContactConstraint& cc = constraints[i];
        b2ContactImpulse impulse;
        // Limits the copy to b2_maxManifoldPoints whatever the manifold says, so the loop below
        // stays within that many entries.
        const int32 count =
            c->manifold.pointCount < b2_maxManifoldPoints ? c->manifold.pointCount : b2_maxManifoldPoints;
        for (int32 j = 0; j < count; ++j) {
            impulse.normalImpulses[j] = cc.points[j].normalImpulse;
            impulse.tangentImpulses[j] = cc.points[j].tangentImpulse;
        }
        listener->PostSolve(c, &impulse);
    }
}
