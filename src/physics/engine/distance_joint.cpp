/*
 * Holds two anchor points at a set distance, either rigidly or as a damped spring when frequencyHz
 * is positive. initVelocityConstraints must run first in a step: it fixes the axis u, the
 * effective mass and the spring terms, and reapplies the previous impulse.
 * solveVelocityConstraints then adds corrections to that running impulse, and
 * solvePositionConstraints moves the sweeps directly to remove the length error left in a rigid
 * joint.
 */
#include "physics/engine/distance_joint.h"

#include <cmath>

#include "physics/engine/joint_support.h"

using namespace jointsupport;

b2DistanceJoint::b2DistanceJoint(const b2DistanceJointDef* def)
    : b2Joint(def),
      localAnchorA(def->localAnchorA),
      localAnchorB(def->localAnchorB),
      frequencyHz(def->frequencyHz),
      dampingRatio(def->dampingRatio),
      length(def->length) {}

b2Vec2 b2DistanceJoint::anchorA() const {
    return b2XfP(bodyA->xf, localAnchorA);
}
b2Vec2 b2DistanceJoint::anchorB() const {
    return b2XfP(bodyB->xf, localAnchorB);
}

// An impulse is force times time, so multiplying by the inverse step gives the force along u.
b2Vec2 b2DistanceJoint::reactionForce(float invDt) const {
    return b2Vec2(u.x * (invDt * impulse), u.y * (invDt * impulse));
}

float b2DistanceJoint::reactionTorque(float) const {
    return 0.0f;
}

void b2DistanceJoint::initVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;

    // Arms run from the centre of mass, not the body origin, because sweep.c and the velocities
    // refer to that centre.
    b2Vec2 rA = rot64(bA->xf.R, localAnchorA - bA->sweep.localCenter);
    b2Vec2 rB = rot64(bB->xf.R, localAnchorB - bB->sweep.localCenter);
    const b2Vec2& cA = bA->sweep.c;
    const b2Vec2& cB = bB->sweep.c;
    u = b2Vec2(((rB.x + cB.x) - cA.x) - rA.x, ((rB.y + cB.y) - cA.y) - rA.y);
    float lengthSquared = fma64f(u.x, u.x, u.y * u.y);
    float L = std::sqrt(lengthSquared);
    // Nearly coincident anchors give no reliable direction. A zero axis makes the impulses on both
    // bodies zero.
    if (L > kLinearSlop) {
        float k = b2InvSqrt(lengthSquared);
        u = b2Vec2(u.x * k, u.y * k);
    } else {
        u.setZero();
    }

    float crA = b2Fma32(rA.x, u.y, -(rA.y * u.x));
    float crB = b2Fma32(rB.x, u.y, -(rB.y * u.x));
    // Inverse effective mass along u: both inverse masses plus each body's resistance to turning
    // about its arm. Two unit inverse masses with arms parallel to u give k = 2 and mass = 0.5. If
    // neither body can move, k is zero and so is mass.
    float k = fma64f(crB * iB, crB, fma64f(crA * iA, crA, mA) + mB);
    mass = k != 0.0f ? 1.0f / k : 0.0f;

    if (frequencyHz > 0.0f) {
        float C = L - length;
        float omega = frequencyHz * kTwoPi;
        // Stiffness and damping use the rigid mass, so they must be computed before mass is
        // softened below. With mass 1, omega 2, damping ratio 0.5, step 0.5 and C = 1: kS is 4, g
        // is 2, gamma is 0.5 and bias is 1, and mass then drops to 1 / 1.5.
        float kS = omega * (mass * omega);
        float g = fma64f((mass + mass) * dampingRatio, omega, kS * step.dt) * step.dt;
        gamma = g != 0.0f ? 1.0f / g : 0.0f;
        bias = (kS * (C * step.dt)) * gamma;
        float k2 = gamma + k;
        mass = k2 != 0.0f ? 1.0f / k2 : 0.0f;
    }

    if (step.warmStarting) {
        // The stored impulse belongs to the previous step's length, so it is rescaled before being
        // applied, negatively to A and positively to B.
        impulse = impulse * step.dtRatio;
        b2Vec2 P(impulse * u.x, impulse * u.y);
        bA->linearVelocity.x = fmaSub(bA->linearVelocity.x, P.x, mA);
        bA->linearVelocity.y = fmaSub(bA->linearVelocity.y, P.y, mA);
        bA->angularVelocity = fmaSub(bA->angularVelocity, iA, b2Fma32(P.y, rA.x, -(rA.y * P.x)));
        bB->linearVelocity.x = fma64f(P.x, mB, bB->linearVelocity.x);
        bB->linearVelocity.y = fma64f(P.y, mB, bB->linearVelocity.y);
        bB->angularVelocity = fma64f(iB, b2Fma32(P.y, rB.x, -(rB.y * P.x)), bB->angularVelocity);
    } else {
        // The solver accumulates into impulse and feeds it back through gamma, so a cold start has
        // to clear it.
        impulse = 0.0f;
    }
}

void b2DistanceJoint::solveVelocityConstraints(const b2TimeStep&) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;
    b2Vec2 vA = bA->linearVelocity;
    float wA = bA->angularVelocity;
    b2Vec2 vB = bB->linearVelocity;
    float wB = bB->angularVelocity;

    b2Vec2 rA = rot64(bA->xf.R, localAnchorA - bA->sweep.localCenter);
    b2Vec2 rB = rot64(bB->xf.R, localAnchorB - bB->sweep.localCenter);
    b2Vec2 pA((-(rA.y * wA)) + vA.x, fma64f(rA.x, wA, vA.y));
    b2Vec2 pB((-(rB.y * wB)) + vB.x, fma64f(rB.x, wB, vB.y));

    // Positive when the anchors are separating. With u = (1, 0), Cdot = 2, mass 0.5 and no spring
    // terms, lambda is 1; with unit inverse masses and no rotation, A gains 1 and B loses 1, which
    // cancels the separation. Nothing is clamped, so the joint can push as well as pull.
    float Cdot = fma64f(u.x, pB.x - pA.x, (pB.y - pA.y) * u.y);
    float lambda = fma64f(gamma, impulse, Cdot + bias) * mass;
    impulse = impulse - lambda;

    // Q has the opposite sign to the warm-starting impulse, hence it is added to A and subtracted
    // from B.
    b2Vec2 Q(u.x * lambda, lambda * u.y);
    vA.x = vA.x - (-(Q.x * mA));
    vA.y = vA.y - (-(Q.y * mA));
    wA = fmaSub(wA, iA, rA.y * Q.x - rA.x * Q.y);
    vB.x = (-(Q.x * mB)) + vB.x;
    vB.y = (-(Q.y * mB)) + vB.y;
    wB = fma64f(iB, rB.y * Q.x - rB.x * Q.y, wB);

    bA->linearVelocity = vA;
    bA->angularVelocity = wA;
    bB->linearVelocity = vB;
    bB->angularVelocity = wB;
}

bool b2DistanceJoint::solvePositionConstraints(float) {
    // A spring has no position correction.
    if (frequencyHz > 0.0f) return true;

    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;

    b2Vec2 rA = rot64(bA->xf.R, localAnchorA - bA->sweep.localCenter);
    b2Vec2 rB = rot64(bB->xf.R, localAnchorB - bB->sweep.localCenter);
    b2Vec2& cA = bA->sweep.c;
    b2Vec2& cB = bB->sweep.c;
    b2Vec2 d(((rB.x + cB.x) - cA.x) - rA.x, ((rB.y + cB.y) - cA.y) - rA.y);
    float L = d.normalize();
    // Limiting the error handled per pass keeps a badly stretched joint from jumping. A positive C
    // means too long, which draws the bodies together.
    float C = b2Clamp(L - length, -kMaxLinearCorrection, kMaxLinearCorrection);
    u = d;

    float s = C * mass;
    b2Vec2 Q(d.x * s, s * d.y);
    cA.x = cA.x - (-(Q.x * mA));
    cA.y = cA.y - (-(Q.y * mA));
    bA->sweep.a = fmaSub(bA->sweep.a, iA, rA.y * Q.x - rA.x * Q.y);
    bB->sweep.a = fma64f(iB, rB.y * Q.x - rB.x * Q.y, bB->sweep.a);
    cB.x = (-(Q.x * mB)) + cB.x;
    cB.y = (-(Q.y * mB)) + cB.y;
    // The arms above are taken from xf, so the transforms must follow the sweeps before another
    // pass or joint reads them.
    bA->synchronizeTransform();
    bB->synchronizeTransform();

    // C is the error measured before this correction, so a pass that has just repaired a large
    // error still returns false.
    return std::fabs(C) < kLinearSlop;
}
