/*
 * Ties the motion of two joints together by treating their coordinates, an angle or a translation,
 * as one constraint on the second body of each. The constructor fixes the target value,
 * initVelocityConstraints builds the Jacobian and effective mass for the step, and the velocity
 * and position solvers reuse both, so it has to run before them. The ground bodies supply axes but
 * receive no impulse. Coordinates are read from the coupled joints while solving, so those joints
 * must outlive the gear.
 */
#include "physics/engine/gear_joint.h"

#include "physics/engine/joint_support.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/revolute_joint.h"

// The constructor treats whatever is not revolute as prismatic and casts on that basis, so this
// test has to pass for both joints before a gear is built.
bool b2GearJoint::canCouple(const b2Joint* joint) {
    return joint != nullptr && (joint->type == e_revoluteJoint || joint->type == e_prismaticJoint);
}

b2GearJoint::b2GearJoint(const b2GearJointDef* def)
    : b2Joint(def), ground1(def->joint1->bodyA), ground2(def->joint2->bodyA), ratio(def->ratio) {
    bodyA = def->joint1->bodyB;
    bodyB = def->joint2->bodyB;

    if (def->joint1->type == e_revoluteJoint) {
        revolute1 = static_cast<b2RevoluteJoint*>(def->joint1);
        groundAnchor1 = revolute1->localAnchorA;
        localAnchor1 = revolute1->localAnchorB;
    } else {
        prismatic1 = static_cast<b2PrismaticJoint*>(def->joint1);
        groundAnchor1 = prismatic1->localAnchorA;
        localAnchor1 = prismatic1->localAnchorB;
    }
    if (def->joint2->type == e_revoluteJoint) {
        revolute2 = static_cast<b2RevoluteJoint*>(def->joint2);
        groundAnchor2 = revolute2->localAnchorA;
        localAnchor2 = revolute2->localAnchorB;
    } else {
        prismatic2 = static_cast<b2PrismaticJoint*>(def->joint2);
        groundAnchor2 = prismatic2->localAnchorA;
        localAnchor2 = prismatic2->localAnchorB;
    }
    // Comes last because the coordinates are read through the joint pointers set above. It records
    // the pose at creation: coordinates 0.5 and 0.25 with ratio 2 give 1.
    constant = ratio * coordinate2() + coordinate1();
}

float b2GearJoint::coordinate1() const {
    return revolute1 != nullptr ? revolute1->jointAngle() : prismatic1->jointTranslation();
}

float b2GearJoint::coordinate2() const {
    return revolute2 != nullptr ? revolute2->jointAngle() : prismatic2->jointTranslation();
}

b2Vec2 b2GearJoint::anchorA() const {
    return b2XfP(bodyA->xf, localAnchor1);
}
b2Vec2 b2GearJoint::anchorB() const {
    return b2XfP(bodyB->xf, localAnchor2);
}

b2Vec2 b2GearJoint::reactionForce(float invDt) const {
    return b2Vec2((jacobian.linear2.x * impulse) * invDt, (jacobian.linear2.y * impulse) * invDt);
}

// Takes the moment of the linear impulse at the anchor away from the angular impulse about the
// centre of mass. For a revolute second joint linear2 is zero, leaving -ratio * impulse * invDt;
// for a prismatic one the two parts cancel while the body keeps the rotation used to build the
// Jacobian.
float b2GearJoint::reactionTorque(float invDt) const {
    b2Vec2 rB = b2RotP(bodyB->xf.R, localAnchor2 - bodyB->sweep.localCenter);
    const b2Vec2& l2 = jacobian.linear2;
    return (impulse * jacobian.angular2 - (rB.x * (impulse * l2.y) - (impulse * l2.x) * rB.y)) * invDt;
}

void b2GearJoint::initVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;

    // Starts from zero because each branch below fills in only its own terms; a revolute side
    // leaves its linear part at zero, so the shared update formulas do not move that body's
    // centre.
    jacobian = b2Jacobian();
    float K = 0.0f;
    if (revolute1 != nullptr) {
        // The Jacobian is the rate of constant minus the coordinates, hence the minus signs on
        // both sides.
        jacobian.angular1 = -1.0f;
        K = K + iA;
    } else {
        b2Vec2 ug = b2RotP(ground1->xf.R, prismatic1->localXAxis);
        b2Vec2 r = b2RotP(bA->xf.R, localAnchor1 - bA->sweep.localCenter);
        // The lever arm of the axis about the centre of mass: a push along the axis at the anchor
        // also turns the body.
        float cr = b2CrossP(r, ug);
        jacobian.linear1 = -ug;
        jacobian.angular1 = -cr;
        K = K + ((cr * iA) * cr + mA);
    }
    if (revolute2 != nullptr) {
        jacobian.angular2 = -ratio;
        // The ratio enters once through the Jacobian and once through the response, so it is
        // squared. Two revolute joints with ratio 2, iA = 1 and iB = 0.5 give K = 1 + 4 * 0.5 = 3.
        K = K + (ratio * ratio) * iB;
    } else {
        b2Vec2 ug = b2RotP(ground2->xf.R, prismatic2->localXAxis);
        b2Vec2 r = b2RotP(bB->xf.R, localAnchor2 - bB->sweep.localCenter);
        float cr = b2CrossP(r, ug);
        jacobian.linear2 = b2Vec2(ug.x * (-ratio), ug.y * (-ratio));
        jacobian.angular2 = (-ratio) * cr;
        K = K + ((cr * iB) * cr + mB) * (ratio * ratio);
    }
    // K is zero when neither body can respond, and a zero mass then makes every correction zero
    // instead of dividing by zero.
    mass = K > 0.0f ? 1.0f / K : 0.0f;

    // The accumulated impulse of the previous solve is rescaled by dtRatio and applied at once, so
    // the iterations start near the answer.
    if (step.warmStarting) {
        impulse = impulse * step.dtRatio;
        const b2Jacobian& J = jacobian;
        bA->linearVelocity.x = bA->linearVelocity.x + (mA * impulse) * J.linear1.x;
        bA->linearVelocity.y = bA->linearVelocity.y + (mA * impulse) * J.linear1.y;
        bA->angularVelocity = bA->angularVelocity + (impulse * iA) * J.angular1;
        bB->linearVelocity.x = bB->linearVelocity.x + (impulse * mB) * J.linear2.x;
        bB->linearVelocity.y = bB->linearVelocity.y + (impulse * mB) * J.linear2.y;
        bB->angularVelocity = bB->angularVelocity + (impulse * iB) * J.angular2;
    } else {
        impulse = 0.0f;
    }
}

void b2GearJoint::solveVelocityConstraints(const b2TimeStep&) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;
    const b2Jacobian& J = jacobian;
    b2Vec2& vA = bA->linearVelocity;
    b2Vec2& vB = bB->linearVelocity;

    float Cdot = (((J.linear1.x * vA.x + J.linear1.y * vA.y) + J.angular1 * bA->angularVelocity) +
                  (J.linear2.x * vB.x + J.linear2.y * vB.y)) +
                 J.angular2 * bB->angularVelocity;
    // Cancels the relative speed in one go. With K = 3 from the example above and both angular
    // velocities 1, Cdot is -1 - 2 = -3 and lambda is 1; the bodies change by -1 and -1, which
    // brings Cdot to zero.
    float lambda = (-Cdot) * mass;
    impulse = impulse + lambda;

    vA.x = vA.x + (mA * lambda) * J.linear1.x;
    vA.y = vA.y + (mA * lambda) * J.linear1.y;
    bA->angularVelocity = bA->angularVelocity + (lambda * iA) * J.angular1;
    vB.x = vB.x + (lambda * mB) * J.linear2.x;
    vB.y = vB.y + (lambda * mB) * J.linear2.y;
    bB->angularVelocity = bB->angularVelocity + (lambda * iB) * J.angular2;
}

bool b2GearJoint::solvePositionConstraints(float) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;
    const b2Jacobian& J = jacobian;

    // The coordinates are measured afresh on each pass, while the Jacobian and mass stay those of
    // initVelocityConstraints.
    float C = constant - (coordinate2() * ratio + coordinate1());
    float lambda = (-C) * mass;

    bA->sweep.c.x = bA->sweep.c.x + J.linear1.x * (lambda * mA);
    bA->sweep.c.y = bA->sweep.c.y + J.linear1.y * (lambda * mA);
    bA->sweep.a = bA->sweep.a + (lambda * iA) * J.angular1;
    bB->sweep.c.x = bB->sweep.c.x + (lambda * mB) * J.linear2.x;
    bB->sweep.c.y = bB->sweep.c.y + (lambda * mB) * J.linear2.y;
    bB->sweep.a = bB->sweep.a + (lambda * iB) * J.angular2;
    // The sweeps were changed directly, so the transforms must follow before another constraint
    // reads them. The return value does not depend on C, so a gear never asks the island for
    // another pass.
    bA->synchronizeTransform();
    bB->synchronizeTransform();
    return true;
}
