// The prismatic slide with body B free to rotate: its anchor stays on an axis fixed in
// body A, with an optional translation limit and motor.
#pragma once

#include "physics/engine/joint.h"

struct b2LineJointDef : b2JointDef {
    b2LineJointDef() { type = e_lineJoint; }

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    b2Vec2 localAxisA{1.0f, 0.0f};
    bool enableLimit = false;
    float lowerTranslation = 0.0f;
    float upperTranslation = 0.0f;
    bool enableMotor = false;
    float maxMotorForce = 0.0f;
    float motorSpeed = 0.0f;
};

class b2LineJoint : public b2Joint {
public:
    explicit b2LineJoint(const b2LineJointDef* def);

    b2Vec2 anchorA() const override;
    b2Vec2 anchorB() const override;
    b2Vec2 reactionForce(float invDt) const override;
    float reactionTorque(float) const override { return 0.0f; }
    void initVelocityConstraints(const b2TimeStep& step) override;
    void solveVelocityConstraints(const b2TimeStep& step) override;
    bool solvePositionConstraints(float baumgarte) override;

    float jointTranslation() const;

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    b2Vec2 localXAxis;
    b2Vec2 localYAxis;
    b2Vec2 axis;
    b2Vec2 perp;
    float s1 = 0.0f, s2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f;
    b2Mat22 mass;
    b2Vec2 impulse;  // x: perpendicular, y: limit
    float motorMass = 0.0f;
    float motorImpulse = 0.0f;
    float lowerTranslation;
    float upperTranslation;
    float maxMotorForce;
    float motorSpeed;
    bool enableLimit;
    bool enableMotor;
    int32 limitState = inactiveLimit;
};
