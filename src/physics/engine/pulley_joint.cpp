/*
 * Lets length1 + ratio * length2 shrink but not exceed a constant, and holds each rope to its own
 * maximum, by pulling on the bodies without pushing them. initVelocityConstraints has to run first
 * in a step: it decides which of the three constraints are taut and computes the effective masses
 * that both solvers reuse. The velocity solver then corrects speeds through accumulated impulses
 * kept at or above zero, and the position solver shortens ropes that are still too long.
 */
#include "physics/engine/pulley_joint.h"

#include <cmath>

#include "physics/engine/joint_support.h"

using namespace jointsupport;

namespace {

// Length left to the other rope when one rope reaches the cap derived in the constructor.
constexpr float kMinPulleyLength = 2.0f;

float maxZero(float x) {
    return x > 0.0f ? x : 0.0f;
}
float minOf(float a, float b) {
    return a < b ? a : b;
}

// Velocity of the point at arm r of a body moving at v, w.
b2Vec2 pointVelocity(const b2Vec2& v, float w, const b2Vec2& r) {
    return b2Vec2(v.x + (-w) * r.y, v.y + w * r.x);
}

// One rope: the arm from the body's centre to its anchor, and the unit direction from
// the ground point to the anchor with the rope's length.
struct Rope {
    b2Vec2 r;
    b2Vec2 u;
    float length;
};

Rope ropeOf(const b2Body* body, const b2Vec2& localAnchor, const b2Vec2& groundAnchor) {
    Rope rope;
    // Anchors are relative to the body's origin, so localCenter is subtracted to get an arm from
    // the centre of mass.
    rope.r = b2RotP(body->xf.R, localAnchor - body->sweep.localCenter);
    rope.u =
        b2Vec2((body->sweep.c.x + rope.r.x) - groundAnchor.x, (body->sweep.c.y + rope.r.y) - groundAnchor.y);
    rope.length = std::sqrt(rope.u.y * rope.u.y + rope.u.x * rope.u.x);
    // Dividing by a tiny length would give an unreliable direction; a zero u makes impulses along
    // this rope vanish instead.
    if (rope.length > kLinearSlop) {
        float inv = 1.0f / rope.length;
        rope.u = b2Vec2(rope.u.x * inv, rope.u.y * inv);
    } else {
        rope.u.setZero();
    }
    return rope;
}

void moveBy(b2Body* body, const b2Vec2& r, const b2Vec2& P) {
    body->sweep.c.x = body->sweep.c.x + P.x * body->invMass;
    body->sweep.c.y = body->sweep.c.y + P.y * body->invMass;
    body->sweep.a = body->sweep.a + b2CrossP(r, P) * body->invI;
    // The next ropeOf reads xf.R, so the transform has to follow the new angle at once.
    body->synchronizeTransform();
}

}  // namespace

// Each maximum is capped so that the other rope keeps kMinPulleyLength. With lengths 5 and 4 and
// ratio 2, constant is 13 and the caps are 13 - 4 = 9 and (13 - 2) / 2 = 5.5.
b2PulleyJoint::b2PulleyJoint(const b2PulleyJointDef* def)
    : b2Joint(def),
      groundAnchor1(def->groundAnchorA),
      groundAnchor2(def->groundAnchorB),
      localAnchor1(def->localAnchorA),
      localAnchor2(def->localAnchorB),
      constant(def->ratio * def->lengthB + def->lengthA),
      ratio(def->ratio),
      maxLength1(minOf(def->maxLengthA, constant - def->ratio * kMinPulleyLength)),
      maxLength2(minOf(def->maxLengthB, (constant - kMinPulleyLength) / def->ratio)) {}

b2Vec2 b2PulleyJoint::anchorA() const {
    return b2XfP(bodyA->xf, localAnchor1);
}
b2Vec2 b2PulleyJoint::anchorB() const {
    return b2XfP(bodyB->xf, localAnchor2);
}

b2Vec2 b2PulleyJoint::reactionForce(float invDt) const {
    return b2Vec2((u2.x * impulse) * invDt, (u2.y * impulse) * invDt);
}

void b2PulleyJoint::initVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;

    Rope rope1 = ropeOf(bA, localAnchor1, groundAnchor1);
    Rope rope2 = ropeOf(bB, localAnchor2, groundAnchor2);
    u1 = rope1.u;
    u2 = rope2.u;

    // C is the slack left. While it is positive the stored impulse is dropped, so that warm
    // starting cannot pull on a loose rope; zero already counts as taut.
    float C = (constant - rope1.length) - ratio * rope2.length;
    if (C > 0.0f) {
        state = inactiveLimit;
        impulse = 0.0f;
    } else {
        state = atUpperLimit;
    }
    if (rope1.length < maxLength1) {
        limitState1 = inactiveLimit;
        limitImpulse1 = 0.0f;
    } else {
        limitState1 = atUpperLimit;
    }
    if (rope2.length < maxLength2) {
        limitState2 = inactiveLimit;
        limitImpulse2 = 0.0f;
    } else {
        limitState2 = atUpperLimit;
    }

    // Rope 2 enters pulleyMass with ratio squared, once for its speed and once for the impulse it
    // receives. With both invMass 1, no lever arm and ratio 2, the sum is 1 + 4 = 5 and pulleyMass
    // is 0.2.
    float cr1 = b2CrossP(rope1.r, u1);
    float cr2 = b2CrossP(rope2.r, u2);
    float K1 = (cr1 * iA) * cr1 + mA;
    float K2 = (cr2 * iB) * cr2 + mB;
    // A rope end on a body that cannot move gets no effective mass, not an infinite one.
    limitMass1 = invertOrZero(K1);
    limitMass2 = invertOrZero(K2);
    pulleyMass = invertOrZero((ratio * ratio) * K2 + K1);

    // Last step's impulses, rescaled for a changed step length, give the iterations a start near
    // the answer. The minus signs pull the anchors towards their ground points.
    if (step.warmStarting) {
        impulse = impulse * step.dtRatio;
        limitImpulse1 = limitImpulse1 * step.dtRatio;
        limitImpulse2 = limitImpulse2 * step.dtRatio;
        float f1 = -(impulse + limitImpulse1);
        float f2 = impulse * (-ratio) - limitImpulse2;
        b2Vec2 P1(u1.x * f1, u1.y * f1);
        b2Vec2 P2(u2.x * f2, u2.y * f2);
        bA->linearVelocity.x = bA->linearVelocity.x + P1.x * mA;
        bA->linearVelocity.y = bA->linearVelocity.y + P1.y * mA;
        bA->angularVelocity = bA->angularVelocity + b2CrossP(rope1.r, P1) * iA;
        bB->linearVelocity.x = bB->linearVelocity.x + P2.x * mB;
        bB->linearVelocity.y = bB->linearVelocity.y + P2.y * mB;
        bB->angularVelocity = bB->angularVelocity + b2CrossP(rope2.r, P2) * iB;
    } else {
        impulse = 0.0f;
        limitImpulse1 = 0.0f;
        limitImpulse2 = 0.0f;
    }
}

void b2PulleyJoint::solveVelocityConstraints(const b2TimeStep&) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = bA->invMass, mB = bB->invMass;
    float iA = bA->invI, iB = bB->invI;
    b2Vec2 vA = bA->linearVelocity;
    float wA = bA->angularVelocity;
    b2Vec2 vB = bB->linearVelocity;
    float wB = bB->angularVelocity;
    b2Vec2 rA = b2RotP(bA->xf.R, localAnchor1 - bA->sweep.localCenter);
    b2Vec2 rB = b2RotP(bB->xf.R, localAnchor2 - bB->sweep.localCenter);

    auto pushA = [&](const b2Vec2& P) {
        vA.x = vA.x + P.x * mA;
        vA.y = vA.y + P.y * mA;
        wA = wA + b2CrossP(rA, P) * iA;
    };
    auto pushB = [&](const b2Vec2& P) {
        vB.x = vB.x + P.x * mB;
        vB.y = vB.y + P.y * mB;
        wB = wB + b2CrossP(rB, P) * iB;
    };

    if (state == atUpperLimit) {
        // Cdot is the rate of change of the slack, negative while the ropes lengthen. Clamping the
        // running total, not the increment, lets a later iteration give back pull. With ratio 1,
        // pulleyMass 0.5 and rope 1 lengthening at 2, impulse goes from 0 to 1; if both invMass
        // are 1 and nothing turns, the ropes then change at 1 and -1, which cancel.
        float Cdot = (-b2DotP(u1, pointVelocity(vA, wA, rA))) - b2DotP(u2, pointVelocity(vB, wB, rB)) * ratio;
        float old = impulse;
        impulse = maxZero((-Cdot) * pulleyMass + old);
        float d = impulse - old;
        pushA(b2Vec2(u1.x * (-d), u1.y * (-d)));
        float f2 = (-ratio) * d;
        pushB(b2Vec2(u2.x * f2, u2.y * f2));
    }
    // The limits work on the velocities the pulley has just changed, so each correction sees the
    // one before it.
    if (limitState1 == atUpperLimit) {
        float old = limitImpulse1;
        limitImpulse1 = maxZero(limitMass1 * b2DotP(u1, pointVelocity(vA, wA, rA)) + old);
        float d = -(limitImpulse1 - old);
        pushA(b2Vec2(u1.x * d, u1.y * d));
    }
    if (limitState2 == atUpperLimit) {
        float old = limitImpulse2;
        limitImpulse2 = maxZero(limitMass2 * b2DotP(u2, pointVelocity(vB, wB, rB)) + old);
        float d = -(limitImpulse2 - old);
        pushB(b2Vec2(u2.x * d, u2.y * d));
    }

    bA->linearVelocity = vA;
    bA->angularVelocity = wA;
    bB->linearVelocity = vB;
    bB->angularVelocity = wB;
}

bool b2PulleyJoint::solvePositionConstraints(float) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float linearError = 0.0f;

    if (state == atUpperLimit) {
        // The bodies have moved since set-up, so the ropes are measured again, while the taut
        // state and pulleyMass stay as set-up left them.
        Rope rope1 = ropeOf(bA, localAnchor1, groundAnchor1);
        Rope rope2 = ropeOf(bB, localAnchor2, groundAnchor2);
        float C = (constant - rope1.length) - ratio * rope2.length;
        linearError = maxZero(-C);
        // Adding the slop leaves that much excess length uncorrected, and the lower bound caps one
        // correction. For clamped = -0.4, pulleyMass 0.5 and ratio 1, lambda is 0.2 and each rope
        // gets -0.2.
        float clamped = b2Clamp(C + kLinearSlop, -kMaxLinearCorrection, 0.0f);
        float lambda = (-pulleyMass) * clamped;
        float f1 = -lambda;
        float f2 = (-ratio) * lambda;
        moveBy(bA, rope1.r, b2Vec2(rope1.u.x * f1, rope1.u.y * f1));
        moveBy(bB, rope2.r, b2Vec2(rope2.u.x * f2, rope2.u.y * f2));
    }
    if (limitState1 == atUpperLimit) {
        Rope rope = ropeOf(bA, localAnchor1, groundAnchor1);
        float C = maxLength1 - rope.length;
        float error = maxZero(-C);
        linearError = error > linearError ? error : linearError;
        float clamped = b2Clamp(C + kLinearSlop, -kMaxLinearCorrection, 0.0f);
        float f = -((-limitMass1) * clamped);
        moveBy(bA, rope.r, b2Vec2(rope.u.x * f, rope.u.y * f));
    }
    if (limitState2 == atUpperLimit) {
        Rope rope = ropeOf(bB, localAnchor2, groundAnchor2);
        float C = maxLength2 - rope.length;
        float error = maxZero(-C);
        linearError = error > linearError ? error : linearError;
        float clamped = b2Clamp(C + kLinearSlop, -kMaxLinearCorrection, 0.0f);
        float f = -((-limitMass2) * clamped);
        moveBy(bB, rope.r, b2Vec2(rope.u.x * f, rope.u.y * f));
    }
    // Each error was taken before its own correction, so true means the ropes were already within
    // the slop when measured.
    return linearError < kLinearSlop;
}
