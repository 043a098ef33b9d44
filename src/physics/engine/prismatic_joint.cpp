/*
 * Solves a slider joint: two bodies may move relative to each other along one axis, while sideways
 * motion and relative rotation are held. The impulse vector stores sideways, angular and limit
 * parts in that order, and the motor has its own total along the axis. Each step,
 * initVelocityConstraints prepares the matrix, limit state and starting impulses on which
 * solveVelocityConstraints depends. Position solving rebuilds its geometry and matrix from the
 * current pose.
 */
#include "physics/engine/prismatic_joint.h"

#include <cmath>

#include "physics/engine/joint_support.h"

using namespace jointsupport;

namespace {

// Bodies that cannot turn would leave the angular row empty and the whole 2x2 block
// singular; a unit entry keeps the other rows solvable and moves nothing.
float angularEntry(float iA, float iB) {
    float k22 = iB + iA;
    return k22 == 0.0f ? 1.0f : k22;
}

}  // namespace

// The second axis is the first turned a quarter counter-clockwise, (1, 0) giving (0, 1). It has
// the length of the given axis, as nothing is normalised here.
b2PrismaticJoint::b2PrismaticJoint(const b2PrismaticJointDef* def)
    : b2Joint(def),
      localAnchorA(def->localAnchorA),
      localAnchorB(def->localAnchorB),
      localXAxis(def->localAxisA),
      localYAxis(-def->localAxisA.y, def->localAxisA.x),
      referenceAngle(def->referenceAngle),
      lowerTranslation(def->lowerTranslation),
      upperTranslation(def->upperTranslation),
      maxMotorForce(def->maxMotorForce),
      motorSpeed(def->motorSpeed),
      enableLimit(def->enableLimit),
      enableMotor(def->enableMotor) {}

b2Vec2 b2PrismaticJoint::anchorA() const {
    return b2XfP(bodyA->xf, localAnchorA);
}
b2Vec2 b2PrismaticJoint::anchorB() const {
    return b2XfP(bodyB->xf, localAnchorB);
}

b2Vec2 b2PrismaticJoint::reactionForce(float invDt) const {
    // Motor and limit both push along the axis, so their impulses add up; the inverse time step
    // turns impulse into force.
    float f = motorImpulse + impulse.z;
    return b2Vec2((perp.x * impulse.x + axis.x * f) * invDt, (perp.y * impulse.x + axis.y * f) * invDt);
}

float b2PrismaticJoint::reactionTorque(float invDt) const {
    return invDt * impulse.y;
}

float b2PrismaticJoint::jointTranslation() const {
    return slideTranslation(*this);
}

void b2PrismaticJoint::initVelocityConstraints(const b2TimeStep& step) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    Slide g = beginSlide(*this);
    float mA = invMassA, mB = invMassB, iA = invIA, iB = invIB;

    float k = ((a1 * iA) * a1 + (mA + mB)) + (a2 * iB) * a2;
    // A value too small to divide by is kept as it is, so two immovable bodies give a motor mass
    // of 0 instead of infinity.
    motorMass = k > b2_epsilon ? 1.0f / k : k;

    // The matrix is symmetric, with rows for sideways motion, rotation and the axis. The last row
    // matters only while a limit is active.
    mass.col1.x = (s1 * (s1 * iA) + (mA + mB)) + s2 * (s2 * iB);
    mass.col2.x = s2 * iB + s1 * iA;
    mass.col3.x = a2 * (s2 * iB) + a1 * (s1 * iA);
    mass.col1.y = mass.col2.x;
    mass.col2.y = angularEntry(iA, iB);
    mass.col3.y = a2 * iB + a1 * iA;
    mass.col1.z = mass.col3.x;
    mass.col2.z = mass.col3.y;
    mass.col3.z = k;

    // This receives the address of impulse.z, so it has to run before warm starting applies that
    // value.
    refreshLimit(enableLimit, &limitState, &impulse.z, b2DotP(axis, g.d), lowerTranslation, upperTranslation,
                 kSlideEqualRange);

    // Cleared before warm starting, or a motor that was switched off would push once more.
    if (!enableMotor) motorImpulse = 0.0f;

    if (step.warmStarting) {
        // Scaled to the new step length: an impulse of 4 with a ratio of 0.5 is replayed as 2.
        impulse.x = impulse.x * step.dtRatio;
        impulse.y = impulse.y * step.dtRatio;
        impulse.z = impulse.z * step.dtRatio;
        motorImpulse = motorImpulse * step.dtRatio;
        float f = motorImpulse + impulse.z;
        b2Vec2 P(perp.x * impulse.x + axis.x * f, perp.y * impulse.x + axis.y * f);
        float L1 = (impulse.x * s1 + impulse.y) + f * a1;
        float L2 = (impulse.x * s2 + impulse.y) + f * a2;
        pushSlideBodies(bA, bB, P, L1, L2, mA, mB, iA, iB);
    } else {
        impulse.setZero();
        motorImpulse = 0.0f;
    }
}

void b2PrismaticJoint::solveVelocityConstraints(const b2TimeStep& step) {
    SlideVelocities v = slideVelocities(*this);
    // The motor goes first, so the constraint solve below sees the velocities it leaves and has
    // the last word.
    slideMotorStep(*this, v, step);

    b2Vec2 cdot1((b2DotP(perp, v.vB - v.vA) + s2 * v.wB) - s1 * v.wA, v.wB - v.wA);

    b2Vec3 delta;
    if (enableLimit && limitState != inactiveLimit) {
        float cdot2 = axialSpeed(*this, v);
        b2Vec3 f1 = impulse;
        impulse += mass.solve33(b2Vec3(-cdot1.x, -cdot1.y, -cdot2));
        if (limitState == atLowerLimit) {
            // A lower limit may only push towards larger translation and an upper one only towards
            // smaller. It is the total that is clamped, so a single pass may still take back
            // earlier impulse.
            impulse.z = impulse.z > 0.0f ? impulse.z : 0.0f;
        } else if (limitState == atUpperLimit) {
            impulse.z = impulse.z < 0.0f ? impulse.z : 0.0f;
        }
        float dz = impulse.z - f1.z;
        // Clamping changed the axial part, so the other two rows are solved again with the axial
        // change actually made. If the total goes from 1 to a clamped 0, dz is -1 and the third
        // column is added to the right-hand side.
        b2Vec2 b((-cdot1.x) - dz * mass.col3.x, (-cdot1.y) - dz * mass.col3.y);
        b2Vec2 f2r = mass.solve22(b);
        impulse.x = f2r.x + f1.x;
        impulse.y = f2r.y + f1.y;
        // The bodies already carry the old total, so just the difference is applied.
        delta = impulse - f1;
    } else {
        b2Vec2 d = mass.solve22(b2Vec2(-cdot1.x, -cdot1.y));
        impulse.x = impulse.x + d.x;
        impulse.y = impulse.y + d.y;
        delta = b2Vec3(d.x, d.y, 0.0f);
    }
    b2Vec2 P(perp.x * delta.x + axis.x * delta.z, perp.y * delta.x + axis.y * delta.z);
    float L1 = (delta.x * s1 + delta.y) + delta.z * a1;
    float L2 = (delta.x * s2 + delta.y) + delta.z * a2;
    v.apply(P, L1, L2);

    v.store();
}

bool b2PrismaticJoint::solvePositionConstraints(float) {
    b2Body* bA = bodyA;
    b2Body* bB = bodyB;
    float mA = invMassA, mB = invMassB, iA = invIA, iB = invIB;
    float aA = bA->sweep.a;
    float aB = bB->sweep.a;

    // Earlier corrections have moved the bodies, so the axes and arms are computed from the
    // present angles and centres.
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

    b2Vec2 C1(b2DotP(g.perp, g.d), (aB - aA) - referenceAngle);
    float perpError = std::fabs(C1.x);
    // The linear error is the worse of limit violation and sideways drift.
    linearError = perpError > linearError ? perpError : linearError;
    float angularError = std::fabs(C1.y);

    float k11 = (g.s1 * (g.s1 * iA) + (mA + mB)) + g.s2 * (g.s2 * iB);
    float k12 = g.s2 * iB + g.s1 * iA;
    float k22 = angularEntry(iA, iB);
    b2Vec3 J;
    if (active) {
        float k13 = g.a2 * (g.s2 * iB) + g.a1 * (g.s1 * iA);
        float k23 = g.a2 * iB + g.a1 * iA;
        float k33 = ((g.a1 * iA) * g.a1 + (mA + mB)) + (g.a2 * iB) * g.a2;
        b2Mat33 K(b2Vec3(k11, k12, k13), b2Vec3(k12, k22, k23), b2Vec3(k13, k23, k33));
        J = K.solve33(b2Vec3(-C1.x, -C1.y, -C2));
    } else {
        // With no active limit the third row is a mere filler, since solve22 needs just the upper
        // 2x2 block.
        b2Mat33 K(b2Vec3(k11, k12, 0.0f), b2Vec3(k12, k22, 0.0f), b2Vec3(0.0f, 0.0f, 1.0f));
        b2Vec2 J2 = K.solve22(b2Vec2(-C1.x, -C1.y));
        J = b2Vec3(J2.x, J2.y, 0.0f);
    }

    b2Vec2 P(g.perp.x * J.x + g.axis.x * J.z, g.perp.y * J.x + g.axis.y * J.z);
    float L1 = (J.x * g.s1 + J.y) + J.z * g.a1;
    float L2 = (J.x * g.s2 + J.y) + J.z * g.a2;
    shiftSlideBodies(bA, bB, P, L1, L2, mA, mB, iA, iB);

    // The errors were taken before the shift, so true means the pose was already within tolerance
    // on entry.
    return linearError <= kLinearSlop && angularError <= kAngularSlop;
}
