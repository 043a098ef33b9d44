/*
 * Pulls an anchor on body B towards a target point through a damped spring, with the force capped;
 * body A is never moved. initVelocityConstraints turns frequency and damping into gamma and beta,
 * and fixes the offset C for the step. Each velocity pass then reads these and refines the
 * accumulated impulse.
 */
#include "physics/engine/mouse_joint.h"

#include <cmath>

#include "physics/engine/joint_support.h"

using jointsupport::kTwoPi;

// The anchor is the target seen from body B's frame, so the joint starts with no offset. Body B is
// dereferenced here and must not be null.
b2MouseJoint::b2MouseJoint(const b2MouseJointDef* def)
    : b2Joint(def),
      localAnchor(b2InvRotP(def->bodyB->xf.R, def->target - def->bodyB->xf.position)),
      target(def->target),
      maxForce(def->maxForce),
      frequencyHz(def->frequencyHz),
      dampingRatio(def->dampingRatio) {}

b2Vec2 b2MouseJoint::anchorB() const {
    return b2XfP(bodyB->xf, localAnchor);
}

b2Vec2 b2MouseJoint::reactionForce(float invDt) const {
    return b2Vec2(impulse.x * invDt, impulse.y * invDt);
}

void b2MouseJoint::initVelocityConstraints(const b2TimeStep& step) {
    b2Body* b = bodyB;
    float mB = b->invMass;
    float iB = b->invI;
    float dt = step.dt;

    float omega = frequencyHz * kTwoPi;
    float M = b->mass;
    float k = (omega * omega) * M;
    float d = ((M + M) * dampingRatio) * omega;
    float g = (d + dt * k) * dt;
    // gamma softens the constraint and beta feeds back the offset. With mass 1, 1 Hz, damping
    // ratio 0.5 and dt 0.1, k is about 39.5, d 6.28 and g 1.02, giving gamma 0.98 and beta 3.86. A
    // frequency of 0 leaves both at 0, so only the anchor's velocity is resisted.
    gamma = g != 0.0f ? 1.0f / g : 0.0f;
    beta = (k * dt) * gamma;

    b2Vec2 r = b2RotP(b->xf.R, localAnchor - b->sweep.localCenter);
    float K11 = gamma + ((r.y * iB) * r.y + mB);
    float K22 = gamma + ((r.x * iB) * r.x + mB);
    float K12 = ((-iB) * r.x) * r.y + 0.0f;
    float det = K22 * K11 - K12 * K12;
    if (det != 0.0f) det = 1.0f / det;
    mass.col1 = b2Vec2(K22 * det, (-det) * K12);
    mass.col2 = b2Vec2((-det) * K12, K11 * det);

    C = b2Vec2((b->sweep.c.x + r.x) - target.x, (b->sweep.c.y + r.y) - target.y);

    b->angularVelocity = b->angularVelocity * 0.98f;

    // The mouse always carries its impulse over, warm starting or not.
    impulse = b2Vec2(impulse.x * step.dtRatio, impulse.y * step.dtRatio);
    b->linearVelocity.x = b->linearVelocity.x + impulse.x * mB;
    b->linearVelocity.y = b->linearVelocity.y + impulse.y * mB;
    b->angularVelocity = (r.x * impulse.y - r.y * impulse.x) * iB + b->angularVelocity;
}

void b2MouseJoint::solveVelocityConstraints(const b2TimeStep& step) {
    b2Body* b = bodyB;
    float mB = b->invMass;
    float iB = b->invI;
    b2Vec2 vB = b->linearVelocity;
    float wB = b->angularVelocity;

    b2Vec2 r = b2RotP(b->xf.R, localAnchor - b->sweep.localCenter);
    float bx = -((((-wB) * r.y + vB.x) + beta * C.x) + impulse.x * gamma);
    float by = -((((r.x * wB) + vB.y) + beta * C.y) + impulse.y * gamma);

    b2Vec2 old = impulse;
    b2Vec2 fresh((mass.col1.x * bx + mass.col2.x * by) + old.x,
                 (mass.col1.y * bx + mass.col2.y * by) + old.y);
    float maxImpulse = maxForce * step.dt;
    float lengthSquared = fresh.x * fresh.x + fresh.y * fresh.y;
    // Caps the length of the total impulse and keeps its direction: with a maximum of 5, (6, 8)
    // has length 10 and becomes (3, 4). The bodies then receive only the difference from the old
    // total.
    if (lengthSquared > maxImpulse * maxImpulse) {
        float scale = maxImpulse / std::sqrt(lengthSquared);
        fresh = b2Vec2(fresh.x * scale, fresh.y * scale);
    }
    impulse = fresh;
    b2Vec2 delta(fresh.x - old.x, fresh.y - old.y);

    vB.x = vB.x + delta.x * mB;
    vB.y = vB.y + delta.y * mB;
    wB = (delta.y * r.x - delta.x * r.y) * iB + wB;
    b->linearVelocity = vB;
    b->angularVelocity = wB;
}
