// Arithmetic forms, body access and the limit and slide steps shared by the joint files.
#pragma once

#include <cmath>

#include "physics/engine/body.h"
#include "physics/engine/engine_math.h"
#include "physics/engine/joint.h"
#include "physics/engine/time_step.h"

namespace jointsupport {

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

// The angular impulse that pushes a hinge angle back inside its active limit, with the
// angular error it saw.
struct AngleCorrection {
    float impulse = 0.0f;
    float error = 0.0f;
};

inline AngleCorrection correctAngle(int32 state, float angle, float lower, float upper, float motorMass) {
    constexpr float kAngularSlop = 0.0349065885f;
    constexpr float kMaxAngularCorrection = 0.139626354f;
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

// The slide's translation limit as a position error: the row's target C2, the linear
// error and whether the row takes part.
struct SlideLimit {
    float C2 = 0.0f;
    float error = 0.0f;
    bool active = false;
};

inline SlideLimit slideLimit(float t, float lower, float upper) {
    constexpr float kLinearSlop = 0.005f;
    constexpr float kEqualLimitRange = 0.01f;
    constexpr float kMaxLinearCorrection = 20.0f;
    SlideLimit k;
    if (std::fabs(upper - lower) < kEqualLimitRange) {
        k = {b2Clamp(t, -kMaxLinearCorrection, kMaxLinearCorrection), std::fabs(t), true};
    } else if (t <= lower) {
        k = {b2Clamp((t - lower) + kLinearSlop, -kMaxLinearCorrection, 0.0f), lower - t, true};
    } else if (t >= upper) {
        k = {b2Clamp((t - upper) - kLinearSlop, 0.0f, kMaxLinearCorrection), t - upper, true};
    }
    return k;
}

}  // namespace jointsupport
