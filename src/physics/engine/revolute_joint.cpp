/*
 * Holds an anchor on each of two bodies together, with an optional motor and angle limit between
 * them. initVelocityConstraints builds the effective masses, settles the limit state and applies
 * last step's impulses, and both solvers depend on its results. The velocity solver runs the motor
 * first and the point last; the position solver corrects the angle first, then the point. Impulses
 * are subtracted from body A and added to body B.
 */
#include "physics/engine/revolute_joint.h"

#include <cmath>

#include "physics/engine/joint_support.h"

using namespace jointsupport;

b2RevoluteJoint::b2RevoluteJoint(const b2RevoluteJointDef* def)
    : b2Joint(def),
      localAnchorA(def->localAnchorA),
      localAnchorB(def->localAnchorB),
      motorEnabled(def->enableMotor),
      maxMotorTorque(def->maxMotorTorque),
      motorSpeed(def->motorSpeed),
      limitEnabled(def->enableLimit),
      referenceAngle(def->referenceAngle),
      lowerAngle(def->lowerAngle),
      upperAngle(def->upperAngle) {}

b2Vec2 b2RevoluteJoint::anchorA() const {
    return b2XfP(bodyA->xf, localAnchorA);
}
b2Vec2 b2RevoluteJoint::anchorB() const {
    return b2XfP(bodyB->xf, localAnchorB);
}

b2Vec2 b2RevoluteJoint::reactionForce(float invDt) const {
    return b2Vec2(impulse.x * invDt, impulse.y * invDt);
}

float b2RevoluteJoint::reactionTorque(float invDt) const {
    return invDt * impulse.z;
}

float b2RevoluteJoint::jointAngle() const {
    // Uses the sweep angles, which the position solver edits directly. With A at 0.5, B at 1.5 and
    // referenceAngle 0.25 the result is 0.75.
    return bodyB->sweep.a - bodyA->sweep.a - referenceAngle;
}

void b2RevoluteJoint::enableLimit(bool flag) {
    wakeBody(bodyA);
    wakeBody(bodyB);
    limitEnabled = flag;
}

void b2RevoluteJoint::enableMotor(bool flag) {
    wakeBody(bodyA);
    wakeBody(bodyB);
    // After switching off, motorImpulse keeps its value until the next set-up clears it.
    motorEnabled = flag;
}

void b2RevoluteJoint::setLimits(float lower, float upper) {
    wakeBody(bodyA);
    wakeBody(bodyB);
    lowerAngle = lower;
    upperAngle = upper;
}

void b2RevoluteJoint::setMaxMotorTorque(float torque) {
    wakeBody(bodyA);
    wakeBody(bodyB);
    maxMotorTorque = torque;
}

void b2RevoluteJoint::setMotorSpeed(float speed) {
    wakeBody(bodyA);
    wakeBody(bodyB);
    motorSpeed = speed;
}

void b2RevoluteJoint::initVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;

    b2Vec2 rA = b2RotP(bA->xf.R, localAnchorA - bA->sweep.localCenter);
    b2Vec2 rB = b2RotP(bB->xf.R, localAnchorB - bB->sweep.localCenter);

    float k = mA + mB;
    // This symmetric matrix maps an impulse (x, y, angle) to the change in relative velocity, so
    // solving it gives the impulse that cancels an error. With all inverse masses and inertias 1,
    // rA (1, 0) and rB (-1, 0), its diagonal is 2, 4, 2 and the rest is 0.
    mass.col1.x = (k + (rA.y * rA.y) * iA) + (rB.y * rB.y) * iB;
    mass.col2.x = ((-rA.y) * rA.x) * iA - (rB.x * rB.y) * iB;
    mass.col3.x = (-rA.y) * iA - rB.y * iB;
    mass.col1.y = mass.col2.x;
    mass.col2.y = (k + (rA.x * rA.x) * iA) + (rB.x * rB.x) * iB;
    mass.col3.y = rB.x * iB + rA.x * iA;
    mass.col1.z = mass.col3.x;
    mass.col2.z = mass.col3.y;
    mass.col3.z = iB + iA;
    // Two bodies that cannot turn leave the motor and the limit nothing to act on.
    float angularSum = iA + iB;
    motorMass = invertOrZero(angularSum);

    if (!motorEnabled) motorImpulse = 0.0f;

    // Receives limitState and impulse.z by address, so it has to run before the warm start applies
    // impulse.z.
    refreshLimit(limitEnabled && angularSum > 0.0f, &limitState, &impulse.z, jointAngle(), lowerAngle,
                 upperAngle, kHingeEqualRange);

    // Rescaling by dtRatio fits the stored impulses to a changed step length. The point impulse
    // also turns the bodies through its arms, so it joins the motor and limit terms in the angular
    // update.
    if (step.warmStarting) {
        impulse.x = impulse.x * step.dtRatio;
        impulse.y = impulse.y * step.dtRatio;
        impulse.z = impulse.z * step.dtRatio;
        motorImpulse = motorImpulse * step.dtRatio;
        b2Vec2 P(impulse.x, impulse.y);
        bA->linearVelocity.x = bA->linearVelocity.x - mA * P.x;
        bA->linearVelocity.y = bA->linearVelocity.y - mA * P.y;
        bA->angularVelocity =
            bA->angularVelocity - iA * (((rA.x * P.y - rA.y * P.x) + motorImpulse) + impulse.z);
        bB->linearVelocity.x = mB * P.x + bB->linearVelocity.x;
        bB->linearVelocity.y = mB * P.y + bB->linearVelocity.y;
        bB->angularVelocity =
            (((rB.x * P.y - rB.y * P.x) + motorImpulse) + impulse.z) * iB + bB->angularVelocity;
    } else {
        impulse.setZero();
        motorImpulse = 0.0f;
    }
}

void b2RevoluteJoint::solveVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    b2Vec2 vA = bA->linearVelocity;
    float wA = bA->angularVelocity;
    b2Vec2 vB = bB->linearVelocity;
    float wB = bB->angularVelocity;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;

    // Equal limits hold the angle fixed, which leaves the motor nothing to drive. Otherwise the
    // accumulated impulse is bounded by torque times dt: from rest with motorSpeed 2, motorMass
    // 0.5 and a bound of 0.6, lambda is 1 but 0.6 is applied.
    if (motorEnabled && limitState != equalLimits) {
        float Cdot = (wB - wA) - motorSpeed;
        float lambda = (-Cdot) * motorMass;
        float old = motorImpulse;
        float maxImpulse = maxMotorTorque * step.dt;
        motorImpulse = b2Clamp(old + lambda, -maxImpulse, maxImpulse);
        float d = motorImpulse - old;
        wA = wA - d * iA;
        wB = d * iB + wB;
    }

    b2Vec2 rA = b2RotP(bA->xf.R, localAnchorA - bA->sweep.localCenter);
    b2Vec2 rB = b2RotP(bB->xf.R, localAnchorB - bB->sweep.localCenter);
    // Velocity of B's anchor relative to A's, taken after the motor so that the point constraint
    // corrects whatever the motor disturbed.
    float cdot1x = ((vB.x + (-wB) * rB.y) - vA.x) - (-wA) * rA.y;
    float cdot1y = ((vB.y + rB.x * wB) - vA.y) - rA.x * wA;

    if (limitEnabled && limitState != inactiveLimit) {
        float cdot2 = wB - wA;
        b2Vec3 J = mass.solve33(b2Vec3(-cdot1x, -cdot1y, -cdot2));
        if (limitState == equalLimits) {
            impulse += J;
        } else if (limitState == atLowerLimit || limitState == atUpperLimit) {
            // A lower limit may push the angle up and an upper limit may push it down, not the
            // reverse. If the total would change sign, the point is solved alone and the stored
            // limit impulse is handed back: with impulse.z 0.3 and J.z -0.5 at the lower limit,
            // J.z becomes -0.3 and the total 0.
            float total = impulse.z + J.z;
            bool flips = limitState == atLowerLimit ? total < 0.0f : total > 0.0f;
            // An iteration that keeps the limit impulse's sign is applied but not accumulated.
            if (flips) {
                b2Vec2 R = mass.solve22(b2Vec2(-cdot1x, -cdot1y));
                J = b2Vec3(R.x, R.y, -impulse.z);
                impulse.x = impulse.x + R.x;
                impulse.y = impulse.y + R.y;
                impulse.z = 0.0f;
            }
        }
        b2Vec2 P(J.x, J.y);
        vA.x = vA.x - P.x * mA;
        vA.y = vA.y - P.y * mA;
        wA = wA - ((rA.x * P.y - rA.y * P.x) + J.z) * iA;
        vB.x = P.x * mB + vB.x;
        vB.y = P.y * mB + vB.y;
        wB = ((rB.x * P.y - rB.y * P.x) + J.z) * iB + wB;
    } else {
        // With no active limit the angle is free, so the two point equations are solved alone.
        b2Vec2 P = mass.solve22(b2Vec2(-cdot1x, -cdot1y));
        impulse.x = impulse.x + P.x;
        impulse.y = impulse.y + P.y;
        vA.x = vA.x - P.x * mA;
        vA.y = vA.y - P.y * mA;
        wA = wA - (rA.x * P.y - rA.y * P.x) * iA;
        vB.x = P.x * mB + vB.x;
        vB.y = P.y * mB + vB.y;
        wB = (rB.x * P.y - rB.y * P.x) * iB + wB;
    }

    bA->linearVelocity = vA;
    bA->angularVelocity = wA;
    bB->linearVelocity = vB;
    bB->angularVelocity = wB;
}

bool b2RevoluteJoint::solvePositionConstraints(float) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;

    float angularError = 0.0f;
    // The angle goes first because turning the bodies moves the anchors; the transforms are
    // refreshed before the arms below are computed from them.
    if (limitEnabled && limitState != inactiveLimit) {
        AngleCorrection k = correctAngle(limitState, jointAngle(), lowerAngle, upperAngle, motorMass);
        angularError = k.error;
        float L = k.impulse;
        bA->sweep.a = fmaSub(bA->sweep.a, iA, L);
        bB->sweep.a = fma64f(iB, L, bB->sweep.a);
        bA->synchronizeTransform();
        bB->synchronizeTransform();
    }

    b2Vec2 rA = rot64(bA->xf.R, localAnchorA - bA->sweep.localCenter);
    b2Vec2 rB = rot64(bB->xf.R, localAnchorB - bB->sweep.localCenter);
    b2Vec2& cA = bA->sweep.c;
    b2Vec2& cB = bB->sweep.c;
    b2Vec2 C(((rB.x + cB.x) - cA.x) - rA.x, ((rB.y + cB.y) - cA.y) - rA.y);
    float s = fma64f(C.x, C.x, C.y * C.y);
    float positionError = std::sqrt(s);

    // Pull far-apart anchors together by their masses first; bodies that cannot move skip it.
    float linearSum = mA + mB;
    if (s > kLargeSeparationSquared && linearSum > 0.0f) {
        // This closes half the gap, shared by inverse mass. With mA and mB 1 and C.x 4, A moves by
        // 1 and B by -1, leaving 2. C is then measured again for the solve below; the arms still
        // hold because nothing turned.
        float m = 1.0f / linearSum;
        float shareA = 0.5f * mA, shareB = 0.5f * mB;
        cA.x = cA.x + shareA * (m * C.x);
        cA.y = cA.y + shareA * (m * C.y);
        cB.x = cB.x - shareB * (m * C.x);
        cB.y = cB.y - shareB * (m * C.y);
        C = b2Vec2(((rB.x + cB.x) - cA.x) - rA.x, ((rB.y + cB.y) - cA.y) - rA.y);
    }

    float k = mA + mB;
    float K11 = fma64f(rB.y * iB, rB.y, fma64f(rA.y * iA, rA.y, k));
    float K22 = fma64f(rB.x * iB, rB.x, fma64f(rA.x * iA, rA.x, k));
    float K12 = (-((rA.x * iA) * rA.y)) + (-((rB.x * iB) * rB.y));
    // Solves the 2x2 system for the impulse that cancels C. A zero determinant, as with two
    // immovable bodies, is left as it is to avoid a division by zero. With no turning, K11 and K22
    // 2 and C (2, 0), J.x is -1, so A moves by mA and B by -mB.
    float det = b2Fma32(K11, K22, -(K12 * K12));
    if (det != 0.0f) det = 1.0f / det;
    b2Vec2 J((K12 * C.y - K22 * C.x) * det, (K12 * C.x - K11 * C.y) * det);

    cA.x = fmaSub(cA.x, J.x, mA);
    cA.y = fmaSub(cA.y, J.y, mA);
    bA->sweep.a = fmaSub(bA->sweep.a, iA, b2Fma32(J.y, rA.x, -(rA.y * J.x)));
    cB.x = fma64f(J.x, mB, cB.x);
    cB.y = fma64f(J.y, mB, cB.y);
    bB->sweep.a = fma64f(iB, b2Fma32(J.y, rB.x, -(rB.y * J.x)), bB->sweep.a);
    bA->synchronizeTransform();
    bB->synchronizeTransform();

    // positionError dates from before the point correction, so a pass that had to close a larger
    // gap still returns false.
    return positionError <= kLinearSlop && angularError <= kAngularSlop;
}
