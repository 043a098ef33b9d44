// A world of bodies and joints without shapes, stepped by a contact-free island in the
// engine's order: velocities, joint set-up, velocity iterations, positions, position
// iterations. Lets the joint tests drive the joints the way the island does.
#pragma once

#include <vector>

#include "physics/engine/body.h"
#include "physics/engine/joint.h"
#include "physics/engine/world.h"

// Steps a b2World's bodies and joints without the world's own step, so that tests can reach joints
// with no shapes or contacts involved. body and joint fill the world; step then integrates
// velocities, runs the joints and moves the bodies, working on the world's own lists. invDt0
// carries the previous step length from one step to the next so that joints can rescale their
// stored impulses. Tests may change gravity or any body between steps.
struct JointRig {
    b2World world{b2Vec2(0.0f, 0.0f), false};
    b2Vec2 gravity;

    // mass 0 and inertia 0 leave the body static; inertia is about the centre of mass.
    b2Body* body(b2Vec2 position, float mass, float inertia, float angle = 0.0f,
                 b2Vec2 localCenter = b2Vec2()) {
        b2BodyDef def;
        def.position = position;
        def.angle = angle;
        b2Body* b = world.createBody(&def);
        if (mass > 0.0f || inertia > 0.0f) {
            b2MassData md;
            md.mass = mass;
            md.center = localCenter;
            // setMassData expects the inertia about the body's origin, so the parallel-axis term
            // is added. With inertia 1, mass 2 and the centre at (3, 0), it is given 1 + 2 * 9 =
            // 19.
            md.I = inertia + mass * (localCenter.x * localCenter.x + localCenter.y * localCenter.y);
            b->setMassData(&md);
        }
        return b;
    }

    template <class Def>
    auto* joint(const Def& def) {
        return world.createJoint(&def);
    }

    std::vector<b2Joint*> joints() const {
        std::vector<b2Joint*> all;
        for (b2Joint* j = world.jointList; j != nullptr; j = j->next) all.push_back(j);
        return all;
    }

    b2TimeStep stepData(float dt, int32 velocityIterations, int32 positionIterations) {
        b2TimeStep step;
        step.dt = dt;
        // A zero time step gives an inverse of 0 instead of infinity.
        step.invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
        // The ratio of this step to the last one: 1 for equal steps, 0.5 after the step is halved.
        // On the first step invDt0 is 0, so the ratio is 0 and no old impulse is carried in.
        step.dtRatio = dt * invDt0;
        step.velocityIterations = velocityIterations;
        step.positionIterations = positionIterations;
        step.warmStarting = true;
        return step;
    }

    // Returns whether the position iterations ended with every joint satisfied.
    bool step(float dt = 16.666666f, int32 velocityIterations = 8, int32 positionIterations = 3) {
        b2TimeStep s = stepData(dt, velocityIterations, positionIterations);
        std::vector<b2Joint*> js = joints();
        for (b2Body* b = world.bodyList; b != nullptr; b = b->next) {
            if (!b->isDynamic) continue;
            // Adds dt * (gravity + invMass * force) to the velocity. Gravity is an acceleration
            // here, so it is not scaled by the mass.
            b->linearVelocity.x =
                b2Fma32(b2Fma32(b->invMass, b->force.x, gravity.x), dt, b->linearVelocity.x);
            b->linearVelocity.y =
                b2Fma32(b2Fma32(b->invMass, b->force.y, gravity.y), dt, b->linearVelocity.y);
            b->angularVelocity = b2Fma32(b->invI * dt, b->torque, b->angularVelocity);
            // Forces act for one step; left in place they would be applied again in the next.
            b->force = b2Vec2();
            b->torque = 0.0f;
        }
        // Set-up comes after gravity and forces, so the joints' first impulses act on the
        // velocities that the iterations go on to correct.
        for (b2Joint* j : js) j->initVelocityConstraints(s);
        for (int32 i = 0; i < velocityIterations; ++i) {
            for (b2Joint* j : js) j->solveVelocityConstraints(s);
        }
        for (b2Body* b = world.bodyList; b != nullptr; b = b->next) {
            if (!b->isDynamic) continue;
            b->sweep.c0 = b->sweep.c;
            b->sweep.a0 = b->sweep.a;
            b->sweep.c.x = b2Fma32(dt, b->linearVelocity.x, b->sweep.c.x);
            b->sweep.c.y = b2Fma32(dt, b->linearVelocity.y, b->sweep.c.y);
            b->sweep.a = b2Fma32(dt, b->angularVelocity, b->sweep.a);
            // The position iterations and the anchor queries that follow need the transform to
            // match the moved sweep.
            b->synchronizeTransform();
        }
        bool solved = false;
        for (int32 i = 0; i < positionIterations && !solved; ++i) {
            solved = true;
            // The call stands to the left of && on purpose: the other way round, one unsatisfied
            // joint would keep the joints after it from being solved in that pass.
            for (b2Joint* j : js) solved = j->solvePositionConstraints(0.2f) && solved;
        }
        invDt0 = s.invDt;
        return solved;
    }

    float invDt0 = 0.0f;
};
