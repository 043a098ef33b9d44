// Drags a point of body B towards a world target with a soft spring of bounded force.
#pragma once

#include "physics/engine/joint.h"

struct b2MouseJointDef : b2JointDef {
    b2MouseJointDef() { type = e_mouseJoint; }

    b2Vec2 target;
    float maxForce = 0.0f;
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
};

class b2MouseJoint : public b2Joint {
public:
    explicit b2MouseJoint(const b2MouseJointDef* def);

    b2Vec2 anchorA() const override { return target; }
    b2Vec2 anchorB() const override;
    b2Vec2 reactionForce(float invDt) const override;
    float reactionTorque(float invDt) const override { return invDt * 0.0f; }
    void initVelocityConstraints(const b2TimeStep& step) override;
    void solveVelocityConstraints(const b2TimeStep& step) override;
    bool solvePositionConstraints(float) override { return true; }

    b2Vec2 localAnchor;  // in body B's frame
    b2Vec2 target;
    b2Vec2 impulse;
    b2Mat22 mass;
    b2Vec2 C;
    float maxForce;
    float frequencyHz;
    float dampingRatio;
    float beta = 0.0f;
    float gamma = 0.0f;
};
