/*
 * Solves a hinge between one moving body and a fixed world frame, so all masses and velocity
 * changes concern that body alone. Each step, initVelocityConstraints builds the mass matrix,
 * refreshes the limit state and replays last step's impulses; solveVelocityConstraints then
 * corrects velocities with those results, and solvePositionConstraints removes the remaining
 * drift. Impulses are subtracted from the body, and joint angle and speed run opposite to its own
 * rotation. The stored impulses outlive a step so that the next one can start from them.
 */
#include "physics/engine/pin_joint.h"

#include <cmath>

#include "physics/engine/joint_support.h"

using namespace jointsupport;

// The ground frame is a copy of body A's own frame at creation, so the same local anchor serves
// both sides and the two world points coincide at the start.
b2PinJoint::b2PinJoint(const b2PinJointDef* def)
    : b2Joint(def),
      localAnchorA(def->localAnchorA),
      localAnchorB(def->localAnchorA),
      motorEnabled(def->enableMotor),
      maxMotorTorque(def->maxMotorTorque),
      motorSpeed(def->motorSpeed),
      limitEnabled(def->enableLimit),
      referenceAngle(def->referenceAngle),
      lowerAngle(def->lowerAngle),
      upperAngle(def->upperAngle),
      groundAngle(def->bodyA->sweep.a),
      groundTransform(def->bodyA->xf),
      groundLocalCenter(def->bodyA->sweep.localCenter),
      groundCenter(def->bodyA->sweep.c) {}

b2Vec2 b2PinJoint::anchorA() const {
    return b2XfP(bodyA->xf, localAnchorA);
}
b2Vec2 b2PinJoint::anchorB() const {
    return b2XfP(bodyA->xf, localAnchorA);
}

b2Vec2 b2PinJoint::reactionForce(float invDt) const {
    return b2Vec2(impulse.x * invDt, impulse.y * invDt);
}

float b2PinJoint::reactionTorque(float invDt) const {
    return invDt * impulse.z;
}

// Turning body A by +0.5 from a ground angle of 0 with reference 0 gives -0.5, so the limits are
// measured in that opposite sense.
float b2PinJoint::jointAngle() const {
    return groundAngle - bodyA->sweep.a - referenceAngle;
}

void b2PinJoint::enableLimit(bool flag) {
    wakeBody(bodyA);
    limitEnabled = flag;
}

void b2PinJoint::enableMotor(bool flag) {
    wakeBody(bodyA);
    motorEnabled = flag;
}

// The new range reaches limitState at the next initVelocityConstraints.
void b2PinJoint::setLimits(float lower, float upper) {
    wakeBody(bodyA);
    lowerAngle = lower;
    upperAngle = upper;
}

void b2PinJoint::setMaxMotorTorque(float torque) {
    wakeBody(bodyA);
    maxMotorTorque = torque;
}

void b2PinJoint::setMotorSpeed(float speed) {
    wakeBody(bodyA);
    motorSpeed = speed;
}

void b2PinJoint::initVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    float mA = bA->invMass;
    float iA = bA->invI;

    // The lever arm runs from the centre of mass, not the body origin, to the pivot, in world
    // axes.
    b2Vec2 rA = rot64(bA->xf.R, localAnchorA - bA->sweep.localCenter);

    // Rows are pivot x, pivot y and rotation. With rA = (0, 2), inverse mass 1 and inverse inertia
    // 0.5, this entry is 4 * 0.5 + 1 = 3.
    mass.col1.x = fma64f(rA.y * rA.y, iA, mA);
    mass.col2.x = -((rA.x * rA.y) * iA);
    mass.col3.x = -(rA.y * iA);
    mass.col1.y = mass.col2.x;
    mass.col2.y = fma64f(rA.x * rA.x, iA, mA);
    mass.col3.y = rA.x * iA;
    mass.col1.z = mass.col3.x;
    mass.col2.z = mass.col3.y;
    mass.col3.z = iA;
    // A body that cannot turn gives the motor nothing to drive.
    motorMass = invertOrZero(iA);

    if (!motorEnabled) motorImpulse = 0.0f;

    // With zero inverse inertia the third row and column are all zero and the 3x3 system has no
    // solution, so the limit is passed as off.
    refreshLimit(limitEnabled && iA > 0.0f, &limitState, &impulse.z, jointAngle(), lowerAngle, upperAngle,
                 kHingeEqualRange);

    // The impulses were gathered over the previous step length, so they are rescaled before being
    // replayed.
    if (step.warmStarting) {
        impulse.x = impulse.x * step.dtRatio;
        impulse.y = impulse.y * step.dtRatio;
        impulse.z = impulse.z * step.dtRatio;
        motorImpulse = motorImpulse * step.dtRatio;
        bA->linearVelocity.x = fmaSub(bA->linearVelocity.x, impulse.x, mA);
        bA->linearVelocity.y = fmaSub(bA->linearVelocity.y, impulse.y, mA);
        float arm = b2Fma32(impulse.y, rA.x, -(rA.y * impulse.x));
        bA->angularVelocity = fmaSub(bA->angularVelocity, iA, (arm + motorImpulse) + impulse.z);
    } else {
        impulse.setZero();
        motorImpulse = 0.0f;
    }
}

void b2PinJoint::solveVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    b2Vec2 vA = bA->linearVelocity;
    float wA = bA->angularVelocity;
    float mA = bA->invMass;
    float iA = bA->invI;

    // Equal limits already lock the angle, which leaves the motor nothing to turn.
    if (motorEnabled && limitState != equalLimits) {
        // The joint's speed is -wA, so a positive motorSpeed drives the body's angular velocity
        // negative.
        float Cdot = (-wA) - motorSpeed;
        float lambda = -(Cdot * motorMass);
        float old = motorImpulse;
        float maxImpulse = maxMotorTorque * step.dt;
        // The clamp bounds the step's total, not this increment: with a bound of 1, old 0.8 and
        // lambda 0.5 give 1, and only 0.2 is applied.
        motorImpulse = b2Clamp(old + lambda, -maxImpulse, maxImpulse);
        float d = motorImpulse - old;
        wA = fmaSub(wA, iA, d);
    }

    b2Vec2 rA = rot64(bA->xf.R, localAnchorA - bA->sweep.localCenter);
    // This is the pivot's velocity on the body. The ground is at rest, so solving for it and
    // subtracting the impulse brings it to zero.
    b2Vec2 c(vA.x - rA.y * wA, fma64f(rA.x, wA, vA.y));

    if (limitEnabled && limitState != inactiveLimit) {
        b2Vec3 J = mass.solve33(b2Vec3(c.x, c.y, wA));
        if (limitState == equalLimits) {
            impulse += J;
        } else if (limitState == atLowerLimit || limitState == atUpperLimit) {
            float total = impulse.z + J.z;
            bool flips = limitState == atLowerLimit ? total < 0.0f : total > 0.0f;
            if (flips) {
                b2Vec2 R = mass.solve22(b2Vec2(c.x, c.y));
                J = b2Vec3(R.x, R.y, -impulse.z);
                impulse.x = impulse.x + R.x;
                impulse.y = impulse.y + R.y;
                impulse.z = 0.0f;
            }
        }
        wA = fmaSub(wA, iA, b2Fma32(J.y, rA.x, -(rA.y * J.x)) + J.z);
        vA.x = fmaSub(vA.x, J.x, mA);
        vA.y = fmaSub(vA.y, J.y, mA);
    } else {
        b2Vec2 J = mass.solve22(c);
        impulse.x = impulse.x + J.x;
        impulse.y = impulse.y + J.y;
        wA = fmaSub(wA, iA, b2Fma32(rA.x, J.y, -(rA.y * J.x)));
        vA.x = fmaSub(vA.x, mA, J.x);
        vA.y = fmaSub(vA.y, mA, J.y);
    }

    bA->linearVelocity = vA;
    bA->angularVelocity = wA;
}

bool b2PinJoint::solvePositionConstraints(float) {
    b2Body* bA = bodyA;
    float mA = bA->invMass;
    float iA = bA->invI;

    float angularError = 0.0f;
    // The angle is corrected first and the transform synchronised, because the arm computed below
    // reads the rotation from it.
    if (limitEnabled && limitState != inactiveLimit) {
        AngleCorrection k = correctAngle(limitState, jointAngle(), lowerAngle, upperAngle, motorMass);
        angularError = k.error;
        float L = k.impulse;
        bA->sweep.a = fmaSub(bA->sweep.a, iA, L);
        bA->synchronizeTransform();
    }

    b2Vec2 rA = rot64(bA->xf.R, localAnchorA - bA->sweep.localCenter);
    b2Vec2 rG = rot64(groundTransform.R, localAnchorB - groundLocalCenter);
    b2Vec2 p(rG.x + groundCenter.x, rG.y + groundCenter.y);
    b2Vec2& cA = bA->sweep.c;
    b2Vec2 C((p.x - cA.x) - rA.x, (p.y - cA.y) - rA.y);
    float s = fma64f(C.x, C.x, C.y * C.y);
    // Measured before the pivot is corrected, so the return value judges the pose as it was found.
    float positionError = std::sqrt(s);

    // A large gap is first halved by moving the centre alone: with C.x = 4 and mA = 0.5, the shift
    // is 0.25 * (4 * 2) = 2. The error is then taken again for the solve below.
    if (s > kLargeSeparationSquared) {
        float m = 1.0f / (mA >= b2_epsilon ? mA : b2_epsilon);
        float share = 0.5f * mA;
        cA.x = cA.x + share * (C.x * m);
        cA.y = cA.y + share * (C.y * m);
        C = b2Vec2((p.x - cA.x) - rA.x, (p.y - cA.y) - rA.y);
    }

    float K11 = fma64f(rA.y * iA, rA.y, mA);
    float K22 = fma64f(rA.x * iA, rA.x, mA);
    float q = (rA.x * iA) * rA.y;
    float det = b2Fma32(K11, K22, -(q * q));
    // A singular matrix keeps a determinant of zero, which makes J zero and leaves the body where
    // it is.
    if (det != 0.0f) det = 1.0f / det;
    b2Vec2 J(((-(K22 * C.x)) - q * C.y) * det, ((-(K11 * C.y)) - q * C.x) * det);

    cA.y = fmaSub(cA.y, J.y, mA);
    cA.x = fmaSub(cA.x, J.x, mA);
    bA->sweep.a = fmaSub(bA->sweep.a, iA, b2Fma32(J.y, rA.x, -(rA.y * J.x)));
    bA->synchronizeTransform();

    return positionError <= kLinearSlop && angularError <= kAngularSlop;
}
