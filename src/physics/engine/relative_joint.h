// Carries body B along with every change of body A's linear velocity, so that a body
// riding on another moves with it. It corrects no position and reports no reaction.
#pragma once

#include "physics/engine/joint.h"

struct b2RelativeJointDef : b2JointDef {
    b2RelativeJointDef() { type = e_relativeJoint; }

    bool usePreviousVelocity = false;  // clear: start from body A's velocity at creation
    b2Vec2 previousVelocity;
};

class b2RelativeJoint : public b2Joint {
public:
    explicit b2RelativeJoint(const b2RelativeJointDef* def);

    b2Vec2 anchorA() const override { return b2Vec2(); }
    b2Vec2 anchorB() const override { return b2Vec2(); }
    b2Vec2 reactionForce(float) const override { return b2Vec2(); }
    float reactionTorque(float) const override { return 0.0f; }
    void initVelocityConstraints(const b2TimeStep&) override {}
    void solveVelocityConstraints(const b2TimeStep& step) override;
    bool solvePositionConstraints(float) override { return true; }

    // Held for the owner; wakes nobody and moves nothing.
    void setRelativeVelocity(const b2Vec2& v) { relativeVelocity = v; }

    b2Vec2 relativeVelocity;
    b2Vec2 previousVelocityA;
};
