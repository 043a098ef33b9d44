// The hinge: body B turns about a point shared with body A, with an optional angle
// limit and motor.
#pragma once

#include "physics/engine/joint.h"

struct b2RevoluteJointDef : b2JointDef {
    b2RevoluteJointDef() { type = e_revoluteJoint; }

    b2Vec2 localAnchorA;  // relative to body A's origin, not its centre of mass
    b2Vec2 localAnchorB;
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    float lowerAngle = 0.0f;
    float upperAngle = 0.0f;
    bool enableMotor = false;
    float motorSpeed = 0.0f;
    float maxMotorTorque = 0.0f;
};

class b2RevoluteJoint : public b2Joint {
public:
    explicit b2RevoluteJoint(const b2RevoluteJointDef* def);

    b2Vec2 anchorA() const override;
    b2Vec2 anchorB() const override;
    b2Vec2 reactionForce(float invDt) const override;
    float reactionTorque(float invDt) const override;
    void initVelocityConstraints(const b2TimeStep& step) override;
    void solveVelocityConstraints(const b2TimeStep& step) override;
    bool solvePositionConstraints(float baumgarte) override;

    // Each setter wakes both bodies; the next step's set-up takes the value in.
    void enableLimit(bool flag);
    void enableMotor(bool flag);
    void setLimits(float lower, float upper);
    void setMaxMotorTorque(float torque);
    void setMotorSpeed(float speed);

    float jointAngle() const;

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    b2Vec3 impulse;  // x, y: the point; z: the limit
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
};
