// Couples the coordinates of two revolute or prismatic joints:
// coordinate1 + ratio * coordinate2 stays constant.
#pragma once

#include "physics/engine/joint.h"

class b2PrismaticJoint;
class b2RevoluteJoint;

struct b2GearJointDef : b2JointDef {
    b2GearJointDef() { type = e_gearJoint; }

    // The gear's own bodies are joint1's and joint2's body B; bodyA and bodyB are ignored.
    b2Joint* joint1 = nullptr;
    b2Joint* joint2 = nullptr;
    float ratio = 1.0f;
};

struct b2Jacobian {
    b2Vec2 linear1;
    float angular1 = 0.0f;
    b2Vec2 linear2;
    float angular2 = 0.0f;
};

class b2GearJoint : public b2Joint {
public:
    explicit b2GearJoint(const b2GearJointDef* def);

    // Only revolute and prismatic joints have a coordinate to couple.
    static bool canCouple(const b2Joint* joint);

    b2Vec2 anchorA() const override;
    b2Vec2 anchorB() const override;
    b2Vec2 reactionForce(float invDt) const override;
    float reactionTorque(float invDt) const override;
    void initVelocityConstraints(const b2TimeStep& step) override;
    void solveVelocityConstraints(const b2TimeStep& step) override;
    bool solvePositionConstraints(float baumgarte) override;

    float coordinate1() const;
    float coordinate2() const;

    b2Body* ground1;
    b2Body* ground2;
    b2RevoluteJoint* revolute1 = nullptr;
    b2PrismaticJoint* prismatic1 = nullptr;
    b2RevoluteJoint* revolute2 = nullptr;
    b2PrismaticJoint* prismatic2 = nullptr;
    b2Vec2 groundAnchor1;
    b2Vec2 groundAnchor2;
    b2Vec2 localAnchor1;
    b2Vec2 localAnchor2;
    b2Jacobian jacobian;
    float constant;
    float ratio;
    float mass = 0.0f;
    float impulse = 0.0f;
};
