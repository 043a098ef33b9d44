// Holds one body at a point of the world: a hinge whose second side is a frame
// captured from body A at creation, at rest and without mass.
#pragma once

#include "physics/engine/joint.h"

struct b2PinJointDef : b2JointDef {
    b2PinJointDef() { type = e_pinJoint; }

    b2Vec2 localAnchorA;  // relative to body A's origin
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    float lowerAngle = 0.0f;
    float upperAngle = 0.0f;
    bool enableMotor = false;
    float motorSpeed = 0.0f;
    float maxMotorTorque = 0.0f;
};

class b2PinJoint : public b2Joint {
public:
    explicit b2PinJoint(const b2PinJointDef* def);

    b2Vec2 anchorA() const override;
    b2Vec2 anchorB() const override;
    b2Vec2 reactionForce(float invDt) const override;
    float reactionTorque(float invDt) const override;
    void initVelocityConstraints(const b2TimeStep& step) override;
    void solveVelocityConstraints(const b2TimeStep& step) override;
    bool solvePositionConstraints(float baumgarte) override;

    // Each setter wakes body A only; body B is never read.
    void enableLimit(bool flag);
    void enableMotor(bool flag);
    void setLimits(float lower, float upper);
    void setMaxMotorTorque(float torque);
    void setMotorSpeed(float speed);

    float jointAngle() const;

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    b2Vec3 impulse;
    float motorImpulse = 0.0f;
    b2Mat33 mass;
    float motorMass = 0.0f;
    bool motorEnabled;
    float maxMotorTorque;
    float motorSpeed;
    bool limitEnabled;
    float referenceAngle;
    float lowerAngle;
    float upperAngle;
    int32 limitState = inactiveLimit;

    // Body A as it stood at creation; never changes afterwards.
    float groundAngle;
    b2Transform groundTransform;
    b2Vec2 groundLocalCenter;
    b2Vec2 groundCenter;
};
