/*
 * Keeps an anchor of body B on a line fixed in body A while leaving the bodies free to turn
 * relative to each other; a limit and a motor can act along that line. initVelocityConstraints has
 * to run first in a step, since it caches the axes, lever arms and mass matrix that the velocity
 * passes read unchanged. Those passes accumulate impulses on the joint, and the totals seed the
 * next warm start. The position pass rebuilds the geometry from the bodies' current placement but
 * still uses the inverse masses and local centres cached at the start.
 */
#include "physics/engine/line_joint.h"

#include <cmath>

#include "physics/engine/joint_support.h"

using namespace jointsupport;

namespace {

// Inverse mass felt by a push along perp: both linear shares plus what each body yields by
// turning. With mA = mB = 1, iA = 2, s1 = 0.5 and iB = 0 it is 2 + 0.5 = 2.5.
float perpendicularEntry(const Slide& g, float mA, float mB, float iA, float iB) {
    return (g.s1 * (g.s1 * iA) + (mA + mB)) + g.s2 * (g.s2 * iB);
}
float couplingEntry(const Slide& g, float iA, float iB) {
    return g.a2 * (g.s2 * iB) + g.a1 * (g.s1 * iA);
}
float axialEntry(const Slide& g, float mA, float mB, float iA, float iB) {
    return ((g.a1 * iA) * g.a1 + (mA + mB)) + (g.a2 * iB) * g.a2;
}

}  // namespace

// localYAxis is the axis turned a quarter turn counterclockwise, so (1, 0) gives (0, 1). Nothing
// normalises the axis, and the mass entries add mA + mB unscaled, so it must arrive with unit
// length.
b2LineJoint::b2LineJoint(const b2LineJointDef* def)
    : b2Joint(def),
      localAnchorA(def->localAnchorA),
      localAnchorB(def->localAnchorB),
      localXAxis(def->localAxisA),
      localYAxis(-def->localAxisA.y, def->localAxisA.x),
      lowerTranslation(def->lowerTranslation),
      upperTranslation(def->upperTranslation),
      maxMotorForce(def->maxMotorForce),
      motorSpeed(def->motorSpeed),
      enableLimit(def->enableLimit),
      enableMotor(def->enableMotor) {}

b2Vec2 b2LineJoint::anchorA() const {
    return b2XfP(bodyA->xf, localAnchorA);
}
b2Vec2 b2LineJoint::anchorB() const {
    return b2XfP(bodyB->xf, localAnchorB);
}

b2Vec2 b2LineJoint::reactionForce(float invDt) const {
    float f = motorImpulse + impulse.y;
    return b2Vec2((perp.x * impulse.x + axis.x * f) * invDt, (perp.y * impulse.x + axis.y * f) * invDt);
}

float b2LineJoint::jointTranslation() const {
    return slideTranslation(*this);
}

void b2LineJoint::initVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    Slide g = beginSlide(*this);
    float mA = invMassA, mB = invMassB, iA = invIA, iB = invIB;

    float k = axialEntry(g, mA, mB, iA, iB);
    motorMass = k > b2_epsilon ? 1.0f / k : 0.0f;

    float k12 = couplingEntry(g, iA, iB);
    mass.col1 = b2Vec2(perpendicularEntry(g, mA, mB, iA, iB), k12);
    mass.col2 = b2Vec2(k12, k);

    // Has to come before the warm start, or a limit impulse from a state the joint has left would
    // be applied again.
    refreshLimit(enableLimit, &limitState, &impulse.y, b2DotP(axis, g.d), lowerTranslation, upperTranslation,
                 kSlideEqualRange);

    if (!enableMotor) motorImpulse = 0.0f;

    if (step.warmStarting) {
        impulse.x = impulse.x * step.dtRatio;
        impulse.y = impulse.y * step.dtRatio;
        motorImpulse = motorImpulse * step.dtRatio;
        float f = motorImpulse + impulse.y;
        b2Vec2 P(perp.x * impulse.x + axis.x * f, perp.y * impulse.x + axis.y * f);
        float L1 = impulse.x * s1 + f * a1;
        float L2 = impulse.x * s2 + f * a2;
        pushSlideBodies(bA, bB, P, L1, L2, mA, mB, iA, iB);
    } else {
        impulse.setZero();
        motorImpulse = 0.0f;
    }
}

void b2LineJoint::solveVelocityConstraints(const b2TimeStep& step) {
    SlideVelocities v = slideVelocities(*this);
    slideMotorStep(*this, v, step);

    float cdot1 = (b2DotP(perp, v.vB - v.vA) + s2 * v.wB) - s1 * v.wA;
    float K11 = mass.col1.x, K21 = mass.col1.y, K12 = mass.col2.x, K22 = mass.col2.y;

    float dx, dy;
    if (enableLimit && limitState != inactiveLimit) {
        float cdot2 = axialSpeed(*this, v);
        b2Vec2 f1 = impulse;
        float det = K11 * K22 - K21 * K12;
        if (det != 0.0f) det = 1.0f / det;
        // Solves both rows together, then clamps the accumulated limit impulse rather than this
        // pass's change, so a pass can take back earlier push. At the lower limit, an old total of
        // 3 and a change of -5 give -2, clamped to 0, and dy becomes -3.
        float limitImpulse = ((-cdot2) * K11 - (-cdot1) * K21) * det + f1.y;
        if (limitState == atLowerLimit) {
            limitImpulse = limitImpulse > 0.0f ? limitImpulse : 0.0f;
        } else if (limitState == atUpperLimit) {
            limitImpulse = limitImpulse < 0.0f ? limitImpulse : 0.0f;
        }
        dy = limitImpulse - f1.y;
        // The clamp may have altered dy, so the perpendicular row is solved again with the dy
        // really applied.
        if (K11 != 0.0f) impulse.x = ((-cdot1) - dy * K12) / K11 + f1.x;
        impulse.y = limitImpulse;
        dx = impulse.x - f1.x;
    } else {
        dx = K11 != 0.0f ? (-cdot1) / K11 : 0.0f;
        dy = 0.0f;
        impulse.x = impulse.x + dx;
    }
    b2Vec2 P(perp.x * dx + axis.x * dy, perp.y * dx + axis.y * dy);
    v.apply(P, dx * s1 + dy * a1, dx * s2 + dy * a2);

    v.store();
}

bool b2LineJoint::solvePositionConstraints(float) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = invMassA, mB = invMassB, iA = invIA, iB = invIB;
    float aA = bA->sweep.a;
    float aB = bB->sweep.a;

    Slide g = slideOf(*this, b2Mat22(aA), b2Mat22(aB), bA->sweep.c, bB->sweep.c);

    float linearError = 0.0f;
    bool active = false;
    float C2 = 0.0f;
    if (enableLimit) {
        SlideLimit limit = slideLimit(b2DotP(g.axis, g.d), lowerTranslation, upperTranslation);
        C2 = limit.C2;
        linearError = limit.error;
        active = limit.active;
    }

    float C1 = b2DotP(g.perp, g.d);
    float perpError = std::fabs(C1);
    linearError = perpError > linearError ? perpError : linearError;

    float K11 = perpendicularEntry(g, mA, mB, iA, iB);
    float x, y;
    if (active) {
        float K12 = couplingEntry(g, iA, iB);
        float K21 = K12;
        float K22 = axialEntry(g, mA, mB, iA, iB);
        float det = K11 * K22 - K21 * K12;
        if (det != 0.0f) det = 1.0f / det;
        x = (K22 * (-C1) - K12 * (-C2)) * det;
        y = (K11 * (-C2) - K21 * (-C1)) * det;
    } else {
        x = K11 != 0.0f ? (-C1) / K11 : 0.0f;
        y = 0.0f;
    }

    b2Vec2 P(g.perp.x * x + g.axis.x * y, g.perp.y * x + g.axis.y * y);
    shiftSlideBodies(bA, bB, P, y * g.a1 + g.s1 * x, y * g.a2 + g.s2 * x, mA, mB, iA, iB);

    // The error was measured before the shift, so a pass that has just corrected a large error
    // still returns false.
    return linearError <= kLinearSlop;
}
