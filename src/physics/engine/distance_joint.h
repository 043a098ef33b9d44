// A rod between two anchors that keeps their distance, rigid or, with a frequency,
// a damped spring.
#pragma once

#include "physics/engine/joint.h"

struct b2DistanceJointDef : b2JointDef {
    b2DistanceJointDef() { type = e_distanceJoint; }

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    float length = 1.0f;
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
};

class b2DistanceJoint : public b2Joint {
public:
    explicit b2DistanceJoint(const b2DistanceJointDef* def);

    b2Vec2 anchorA() const override;
    b2Vec2 anchorB() const override;
    b2Vec2 reactionForce(float invDt) const override;
    float reactionTorque(float invDt) const override;
    void initVelocityConstraints(const b2TimeStep& step) override;
    void solveVelocityConstraints(const b2TimeStep& step) override;
    bool solvePositionConstraints(float baumgarte) override;

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    b2Vec2 u;  // unit direction from anchor A to anchor B in this step
    float frequencyHz;
    float dampingRatio;
    float gamma = 0.0f;
    float bias = 0.0f;
    float impulse = 0.0f;
    float mass = 0.0f;
    float length;
};
