// Two ropes over fixed ground points: length1 + ratio * length2 stays constant, and
// each rope has a maximum length.
#pragma once

#include "physics/engine/joint.h"

// The lengths are taken as given, not measured from the anchors. A maximum left at 0 keeps that
// rope's limit active, and ratio must not be zero because the constructor divides by it.
struct b2PulleyJointDef : b2JointDef {
    b2PulleyJointDef() { type = e_pulleyJoint; }

    b2Vec2 groundAnchorA;
    b2Vec2 groundAnchorB;
    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    float lengthA = 0.0f;
    float maxLengthA = 0.0f;
    float lengthB = 0.0f;
    float maxLengthB = 0.0f;
    float ratio = 1.0f;
};

class b2PulleyJoint : public b2Joint {
public:
    explicit b2PulleyJoint(const b2PulleyJointDef* def);

    b2Vec2 anchorA() const override;
    b2Vec2 anchorB() const override;
    b2Vec2 reactionForce(float invDt) const override;
    float reactionTorque(float) const override { return 0.0f; }
    void initVelocityConstraints(const b2TimeStep& step) override;
    void solveVelocityConstraints(const b2TimeStep& step) override;
    bool solvePositionConstraints(float baumgarte) override;

    b2Vec2 groundAnchor1;
    b2Vec2 groundAnchor2;
    b2Vec2 localAnchor1;
    b2Vec2 localAnchor2;
    // Unit directions from ground point to anchor, set in initVelocityConstraints and reused by
    // the velocity solver; zero for a rope too short to have one.
    b2Vec2 u1;
    b2Vec2 u2;
    // Must stay declared ahead of the maxima, whose initialisers read it.
    float constant;
    float ratio;
    float maxLength1;
    float maxLength2;
    float pulleyMass = 0.0f;
    float limitMass1 = 0.0f;
    float limitMass2 = 0.0f;
    float impulse = 0.0f;
    float limitImpulse1 = 0.0f;
    float limitImpulse2 = 0.0f;
    int32 state = inactiveLimit;
    int32 limitState1 = inactiveLimit;
    int32 limitState2 = inactiveLimit;
};
