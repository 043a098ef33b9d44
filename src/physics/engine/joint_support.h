// Tolerances, arithmetic forms, body access and the limit and slide steps shared by the joint files.
#pragma once

#include <cmath>

#include "physics/engine/body.h"
#include "physics/engine/engine_math.h"
#include "physics/engine/joint.h"
#include "physics/engine/time_step.h"

namespace jointsupport {

// Tolerances the joint solvers share.
constexpr float kLinearSlop = 0.005f;
constexpr float kAngularSlop = 0.0349065885f;
constexpr float kMaxLinearCorrection = 20.0f;
constexpr float kMaxAngularCorrection = 0.139626354f;
constexpr float kSlideEqualRange = 0.01f;
constexpr float kHingeEqualRange = 0.069813177f;
// Anchors this far apart (squared) are first pulled together by a point-only step.
constexpr float kLargeSeparationSquared = 0.00249999971f;
constexpr float kTwoPi = 6.28318548f;

inline float fma64f(double a, double b, double c) {
    return static_cast<float>(b2Fma64(a, b, c));
}

// x - a*b with one rounding.
inline float fmaSub(float x, float a, float b) {
    return -b2Fma32(a, b, -x);
}

inline b2Vec2 rot64(const b2Mat22& R, const b2Vec2& v) {
    return b2Vec2(fma64f(R.col1.x, v.x, v.y * R.col2.x), fma64f(R.col1.y, v.x, v.y * R.col2.y));
}

inline void wakeBody(b2Body* body) {
    body->wakeUp();
}

// The inverse of an effective-mass sum, or 0 where the sum leaves nothing to move.
inline float invertOrZero(float k) {
    return k > 0.0f ? 1.0f / k : 0.0f;
}

// Where a limited coordinate stands. Entering the lower or upper limit from another
// state, or leaving both, clears the limit impulse; a NaN coordinate counts as low.
inline void updateLimitState(int32* state, float* limitImpulse, float coordinate, float lower, float upper,
                             float equalRange) {
    if (std::fabs(upper - lower) < equalRange) {
        *state = equalLimits;
    } else if (!(coordinate > lower)) {
        if (*state != atLowerLimit) *limitImpulse = 0.0f;
        *state = atLowerLimit;
    } else if (coordinate >= upper) {
        if (*state != atUpperLimit) *limitImpulse = 0.0f;
        *state = atUpperLimit;
    } else {
        *state = inactiveLimit;
        *limitImpulse = 0.0f;
    }
}

// The limit state for a new step. A limit that is off, or has nothing to act on, must not
// keep pushing through the warm start.
inline void refreshLimit(bool active, int32* state, float* limitImpulse, float coordinate, float lower,
                         float upper, float equalRange) {
    if (active) {
        updateLimitState(state, limitImpulse, coordinate, lower, upper, equalRange);
    } else {
        *state = inactiveLimit;
        *limitImpulse = 0.0f;
    }
}

// The angular impulse that pushes a hinge angle back inside its active limit, with the
// angular error it saw.
struct AngleCorrection {
    float impulse = 0.0f;
    float error = 0.0f;
};

inline AngleCorrection correctAngle(int32 state, float angle, float lower, float upper, float motorMass) {
    AngleCorrection k;
    if (state == equalLimits) {
        float C = b2Clamp(angle - lower, -kMaxAngularCorrection, kMaxAngularCorrection);
        k.impulse = -(C * motorMass);
        k.error = std::fabs(C);
    } else if (state == atLowerLimit) {
        float C = angle - lower;
        k.error = -C;
        k.impulse = -(b2Clamp(C + kAngularSlop, -kMaxAngularCorrection, 0.0f) * motorMass);
    } else if (state == atUpperLimit) {
        float C = angle - upper;
        k.error = C;
        k.impulse = -(b2Clamp(C - kAngularSlop, 0.0f, kMaxAngularCorrection) * motorMass);
    }
    return k;
}

// A slide's geometry for one placement of its bodies (the line and prismatic joints):
// anchor arms, anchor offset, both axes and their lever arms.
struct Slide {
    b2Vec2 rA, rB, d, axis, perp;
    float a1, a2, s1, s2;
};

template <class SlideJoint>
Slide slideOf(const SlideJoint& j, const b2Mat22& RA, const b2Mat22& RB, const b2Vec2& cA, const b2Vec2& cB) {
    Slide s;
    s.rA = b2RotP(RA, j.localAnchorA - j.localCenterA);
    s.rB = b2RotP(RB, j.localAnchorB - j.localCenterB);
    s.d = b2Vec2(((cB.x + s.rB.x) - cA.x) - s.rA.x, ((cB.y + s.rB.y) - cA.y) - s.rA.y);
    b2Vec2 dA(s.d.x + s.rA.x, s.d.y + s.rA.y);
    s.axis = b2RotP(RA, j.localXAxis);
    s.a1 = b2CrossP(dA, s.axis);
    s.a2 = b2CrossP(s.rB, s.axis);
    s.perp = b2RotP(RA, j.localYAxis);
    s.s1 = b2CrossP(dA, s.perp);
    s.s2 = b2CrossP(s.rB, s.perp);
    return s;
}

// Caches both bodies' centres and inverse masses on a slide joint and takes its axes
// and lever arms for this step; returns the whole geometry for the mass rows.
template <class SlideJoint>
Slide beginSlide(SlideJoint& j) {
    b2Body* bA = j.bodyA;
    b2Body* bB = j.bodyB;
    j.localCenterA = bA->sweep.localCenter;
    j.localCenterB = bB->sweep.localCenter;
    j.invMassA = bA->invMass;
    j.invIA = bA->invI;
    j.invMassB = bB->invMass;
    j.invIB = bB->invI;
    Slide g = slideOf(j, bA->xf.R, bB->xf.R, bA->sweep.c, bB->sweep.c);
    j.axis = g.axis;
    j.perp = g.perp;
    j.a1 = g.a1;
    j.a2 = g.a2;
    j.s1 = g.s1;
    j.s2 = g.s2;
    return g;
}

template <class SlideJoint>
float slideTranslation(const SlideJoint& j) {
    b2Vec2 d = b2XfP(j.bodyB->xf, j.localAnchorB) - b2XfP(j.bodyA->xf, j.localAnchorA);
    return b2DotP(d, b2RotP(j.bodyA->xf.R, j.localXAxis));
}

// Equal and opposite slide impulse P with angular parts L1, L2 applied to the bodies.
inline void pushSlideBodies(b2Body* bA, b2Body* bB, const b2Vec2& P, float L1, float L2, float mA, float mB,
                            float iA, float iB) {
    bA->linearVelocity.x = bA->linearVelocity.x - P.x * mA;
    bA->linearVelocity.y = bA->linearVelocity.y - P.y * mA;
    bA->angularVelocity = bA->angularVelocity - L1 * iA;
    bB->linearVelocity.x = bB->linearVelocity.x + P.x * mB;
    bB->linearVelocity.y = bB->linearVelocity.y + P.y * mB;
    bB->angularVelocity = bB->angularVelocity + L2 * iB;
}

// Moves both bodies by a slide's position impulse and refreshes their transforms.
inline void shiftSlideBodies(b2Body* bA, b2Body* bB, const b2Vec2& P, float L1, float L2, float mA, float mB,
                             float iA, float iB) {
    b2Vec2& cA = bA->sweep.c;
    b2Vec2& cB = bB->sweep.c;
    cA.x = cA.x - P.x * mA;
    cA.y = cA.y - P.y * mA;
    bA->sweep.a = bA->sweep.a - L1 * iA;
    cB.x = cB.x + P.x * mB;
    cB.y = cB.y + P.y * mB;
    bB->sweep.a = bB->sweep.a + L2 * iB;
    bA->synchronizeTransform();
    bB->synchronizeTransform();
}

// Working copies of a slide's body velocities while its rows are solved; store()
// writes them back.
struct SlideVelocities {
    b2Body* bA;
    b2Body* bB;
    b2Vec2 vA;
    float wA;
    b2Vec2 vB;
    float wB;
    float mA, mB, iA, iB;

    void apply(const b2Vec2& P, float L1, float L2) {
        vA.x = vA.x - P.x * mA;
        vA.y = vA.y - P.y * mA;
        wA = wA - L1 * iA;
        vB.x = vB.x + P.x * mB;
        vB.y = vB.y + P.y * mB;
        wB = wB + L2 * iB;
    }
    void store() const {
        bA->linearVelocity = vA;
        bA->angularVelocity = wA;
        bB->linearVelocity = vB;
        bB->angularVelocity = wB;
    }
};

template <class SlideJoint>
SlideVelocities slideVelocities(const SlideJoint& j) {
    b2Body* bA = j.bodyA;
    b2Body* bB = j.bodyB;
    return {bA,
            bB,
            bA->linearVelocity,
            bA->angularVelocity,
            bB->linearVelocity,
            bB->angularVelocity,
            j.invMassA,
            j.invMassB,
            j.invIA,
            j.invIB};
}

template <class SlideJoint>
float axialSpeed(const SlideJoint& j, const SlideVelocities& v) {
    return (b2DotP(j.axis, v.vB - v.vA) + j.a2 * v.wB) - j.a1 * v.wA;
}

// The slide motor's velocity step; a motor has nothing to drive once the limits meet.
template <class SlideJoint>
void slideMotorStep(SlideJoint& j, SlideVelocities& v, const b2TimeStep& step) {
    if (!j.enableMotor || j.limitState == equalLimits) return;
    float Cdot = axialSpeed(j, v);
    float old = j.motorImpulse;
    float maxImpulse = j.maxMotorForce * step.dt;
    j.motorImpulse = b2Clamp((j.motorSpeed - Cdot) * j.motorMass + old, -maxImpulse, maxImpulse);
    float d = j.motorImpulse - old;
    v.apply(b2Vec2(j.axis.x * d, j.axis.y * d), j.a1 * d, j.a2 * d);
}

// The slide's translation limit as a position error: the row's target C2, the linear
// error and whether the row takes part.
struct SlideLimit {
    float C2 = 0.0f;
    float error = 0.0f;
    bool active = false;
};

inline SlideLimit slideLimit(float t, float lower, float upper) {
    SlideLimit k;
    if (std::fabs(upper - lower) < kSlideEqualRange) {
        k = {b2Clamp(t, -kMaxLinearCorrection, kMaxLinearCorrection), std::fabs(t), true};
    } else if (t <= lower) {
        k = {b2Clamp((t - lower) + kLinearSlop, -kMaxLinearCorrection, 0.0f), lower - t, true};
    } else if (t >= upper) {
        k = {b2Clamp((t - upper) - kLinearSlop, 0.0f, kMaxLinearCorrection), t - upper, true};
    }
    return k;
}

}  // namespace jointsupport
