#include "physics/engine/relative_joint.h"

#include "physics/engine/joint_support.h"

b2RelativeJoint::b2RelativeJoint(const b2RelativeJointDef* def)
    : b2Joint(def),
      previousVelocityA(def->usePreviousVelocity ? def->previousVelocity : def->bodyA->linearVelocity) {}

void b2RelativeJoint::solveVelocityConstraints(const b2TimeStep&) {
    // Body B takes every change of A's velocity since the last look, whether it came
    // between steps or from constraints solved earlier in this iteration.
    b2Vec2 u = bodyA->linearVelocity;
    b2Vec2& vB = bodyB->linearVelocity;
    vB.x = vB.x + (u.x - previousVelocityA.x);
    vB.y = vB.y + (u.y - previousVelocityA.y);
    previousVelocityA = u;
}
