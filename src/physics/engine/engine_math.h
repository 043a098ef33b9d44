// The engine's value types and the shared arithmetic forms. Every form fixes which
// multiply-adds are fused (single or double precision) and which are plain; callers
// pick the form their formula names and never regroup it.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "physics/engine/fma_clones.h"
#include "physics/engine/settings.h"

// a*b+c rounded once to float.
inline float b2Fma32(float a, float b, float c) {
    return std::fmaf(a, b, c);
}
// a*b+c on doubles rounded once to double; callers round to float where they store one.
inline double b2Fma64(double a, double b, double c) {
    return std::fma(a, b, c);
}

// Leading 20 fraction bits of 1/sqrt(m): entries 0-7 for odd biased exponents, 8-15 for even.
inline constexpr uint32 b2_invSqrtTable[16] = {
    0xF1000, 0xD8000, 0xC0000, 0xA8000, 0x98000, 0x88000, 0x80000, 0x70000,
    0x60000, 0x4C000, 0x3C000, 0x30000, 0x20000, 0x18000, 0x10000, 0x8000,
};

// Inline, like the sine and cosine, so that it takes its caller's fused steps.
B2_ALWAYS_INLINE float b2InvSqrt(float x) {
    const double a = x;
    const uint32 hi = static_cast<uint32>(std::bit_cast<uint64_t>(a) >> 32);
    const uint32 e = (hi >> 20) & 0x7FFu;
    const uint32 f3 = (hi >> 17) & 0x7u;
    if ((hi & 0x80000000u) != 0 || e == 0 || e == 2047) {
        // Negative, subnormal or special: the start is not a float, so the steps stay in double.
        double y = 1.0 / std::sqrt(a);
        for (int step = 0; step < 3; ++step) {
            const float h = static_cast<float>(y * 0.5);
            const float t = static_cast<float>(a * y);
            const double r = b2Fma64(t, y, -1.0);
            const float n = static_cast<float>(-r);
            y = static_cast<double>(static_cast<float>(b2Fma64(n, h, y)));
        }
        return static_cast<float>(y);
    }
    // The table start has 20 fraction bits, so every step can run in single precision: t*y - 1
    // is exact in double, and the last fused step rounded from double to float was checked
    // over every float input to give the bits of the single-precision step.
    const uint32 i = 8 * ((e & 1u) ^ 1u) + f3;
    const uint32 top = (0x3FE00000u - (((e << 19) - 0x1FF00001u) & 0xFFF00000u)) | b2_invSqrtTable[i];
    float y = static_cast<float>(std::bit_cast<double>(static_cast<uint64_t>(top) << 32));
    for (int step = 0; step < 3; ++step) {
        const float h = y * 0.5f;
        const float t = x * y;
        const float n = b2Fma32(-t, y, 1.0f);
        y = b2Fma32(n, h, y);
    }
    return y;
}

// Sine for selector 0, cosine for selector 1.
float b2SinCos(float x, int32 selector);

struct b2Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    b2Vec2() = default;
    b2Vec2(float x_, float y_) : x(x_), y(y_) {}

    void setZero() { x = y = 0.0f; }
    void set(float x_, float y_) {
        x = x_;
        y = y_;
    }
    b2Vec2 operator-() const { return b2Vec2(-x, -y); }
    void operator+=(const b2Vec2& v) {
        x = x + v.x;
        y = y + v.y;
    }
    void operator-=(const b2Vec2& v) {
        x = x - v.x;
        y = y - v.y;
    }
    // Returns the old length, or 0 and leaves the vector alone when it is shorter than 2^-23.
    float normalize();
};

inline b2Vec2 operator+(const b2Vec2& a, const b2Vec2& b) {
    return b2Vec2(a.x + b.x, a.y + b.y);
}
inline b2Vec2 operator-(const b2Vec2& a, const b2Vec2& b) {
    return b2Vec2(a.x - b.x, a.y - b.y);
}
inline b2Vec2 operator*(float s, const b2Vec2& v) {
    return b2Vec2(s * v.x, s * v.y);
}
inline bool operator==(const b2Vec2& a, const b2Vec2& b) {
    return a.x == b.x && a.y == b.y;
}

struct b2Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    b2Vec3() = default;
    b2Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void setZero() { x = y = z = 0.0f; }
    b2Vec3 operator-() const { return b2Vec3(-x, -y, -z); }
    void operator+=(const b2Vec3& v) {
        x = x + v.x;
        y = y + v.y;
        z = z + v.z;
    }
    void operator-=(const b2Vec3& v) {
        x = x - v.x;
        y = y - v.y;
        z = z - v.z;
    }
};

inline b2Vec3 operator+(const b2Vec3& a, const b2Vec3& b) {
    return b2Vec3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline b2Vec3 operator-(const b2Vec3& a, const b2Vec3& b) {
    return b2Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline b2Vec3 operator*(float s, const b2Vec3& v) {
    return b2Vec3(s * v.x, s * v.y, s * v.z);
}

struct b2Mat22 {
    b2Vec2 col1;
    b2Vec2 col2;

    b2Mat22() = default;
    b2Mat22(const b2Vec2& c1, const b2Vec2& c2) : col1(c1), col2(c2) {}
    explicit b2Mat22(float angle) { set(angle); }

    // The rotation by angle, through the engine's own sine and cosine.
    void set(float angle);
    void setIdentity() {
        col1.set(1.0f, 0.0f);
        col2.set(0.0f, 1.0f);
    }
    void setZero() {
        col1.setZero();
        col2.setZero();
    }
    b2Mat22 getInverse() const {
        float det = col1.x * col2.y - col2.x * col1.y;
        if (det != 0.0f) det = 1.0f / det;
        return b2Mat22(b2Vec2(det * col2.y, -det * col1.y), b2Vec2(-det * col2.x, det * col1.x));
    }
};

struct b2Mat33 {
    b2Vec3 col1;
    b2Vec3 col2;
    b2Vec3 col3;

    b2Mat33() = default;
    b2Mat33(const b2Vec3& c1, const b2Vec3& c2, const b2Vec3& c3) : col1(c1), col2(c2), col3(c3) {}

    void setZero() {
        col1.setZero();
        col2.setZero();
        col3.setZero();
    }
    // Singular systems give the zero vector: a zero determinant is never inverted.
    b2Vec2 solve22(const b2Vec2& b) const;
    b2Vec3 solve33(const b2Vec3& b) const;
};

struct b2Transform {
    b2Vec2 position;
    b2Mat22 R;

    b2Transform() = default;
    b2Transform(const b2Vec2& p, const b2Mat22& r) : position(p), R(r) {}

    void setIdentity() {
        position.setZero();
        R.setIdentity();
    }
    void set(const b2Vec2& p, float angle) {
        position = p;
        R.set(angle);
    }
};

struct b2Sweep {
    b2Vec2 localCenter;
    b2Vec2 c0, c;
    float a0 = 0.0f, a = 0.0f;
    float t0 = 0.0f;

    // The placement at the start of the sweep (c0, a0).
    void startTransform(b2Transform* xf) const;
    void advance(float t);
};

struct b2AABB {
    b2Vec2 lowerBound;
    b2Vec2 upperBound;
};

// Below this the sine is its argument and the cosine 1.
inline constexpr float b2_sinCosSmall = 0.000244140625f;  // 2^-12

// b2SinCos for both selectors from one range reduction: the cosine of x is the sine
// polynomial's partner one quadrant on, so both come out with the very bits of two calls.
// Inline, so that a caller built with fused multiply-add keeps the steps in its own clone.
B2_ALWAYS_INLINE void b2SinAndCos(float x, float* sine, float* cosine) {
    if (std::isinf(x)) {
        *sine = *cosine = std::bit_cast<float>(0x7FC00000u);
        return;
    }
    if (std::isnan(x)) {
        *sine = *cosine = x;
        return;
    }
    if (x == 0.0f) {
        *sine = x;
        *cosine = 1.0f;
        return;
    }
    if (static_cast<double>(x) < -40.7 || static_cast<double>(x) > 40.7) x = std::fmod(x, 6.2831855f);

    int32 n = 0;
    float r = x;
    // Below pi/4 the quadrant is 0 and the reduction gives x back: skipping it takes the
    // conversions off the path from an angle to its placement.
    if (!(std::fabs(x) < 0.78f)) {
        float q = x * 0.63661975f;
        if (q > 0.0f) {
            q = q + 0.5f;
        } else {
            q = q - 0.5f;
        }
        n = static_cast<int32>(q);
        const float fn = static_cast<float>(n);
        const float r1 = b2Fma32(fn, -1.570796251296997f, x);
        r = b2Fma32(fn, -7.549790126404332e-8f, r1);
    }

    float even, odd;  // the values for an even and an odd quadrant selector
    if (-b2_sinCosSmall < r && r < b2_sinCosSmall) {
        even = r;
        odd = 1.0f;
    } else {
        const float s = r * r;
        float p = b2Fma32(s, -0.0013602249091491103f, 0.041656695306301117f);
        p = b2Fma32(s, p, -0.4999990165233612f);
        odd = b2Fma32(s, p, 1.0f);
        float e = b2Fma32(s, -0.0001950727018993348f, 0.00833207555115223f);
        e = b2Fma32(s, e, -0.16666652262210846f);
        even = b2Fma32(r * s, e, r);
    }
    float sn = (n & 1) != 0 ? odd : even;
    float cs = (n & 1) != 0 ? even : odd;
    if ((n & 2) != 0) sn = -sn;
    if (((n + 1) & 2) != 0) cs = -cs;
    *sine = sn;
    *cosine = cs;
}

// The placement whose centre of mass, at localCenter in body coordinates, lies at centre.
void b2TransformFromCentre(b2Transform* xf, const b2Vec2& centre, float angle, const b2Vec2& localCenter);
// The same placement from the angle's cosine and sine.
inline void b2PlaceFromCentre(b2Transform* xf, const b2Vec2& centre, float cs, float sn,
                              const b2Vec2& localCenter) {
    xf->R.col1.set(cs, sn);
    xf->R.col2.set(-sn, cs);
    xf->position.x = centre.x - b2Fma32(cs, localCenter.x, -(sn * localCenter.y));
    xf->position.y = centre.y - b2Fma32(sn, localCenter.x, cs * localCenter.y);
}

inline float b2Dot32(const b2Vec2& a, const b2Vec2& b) {
    return b2Fma32(a.x, b.x, a.y * b.y);
}
inline float b2DotP(const b2Vec2& a, const b2Vec2& b) {
    return a.x * b.x + a.y * b.y;
}
inline float b2Cross32(const b2Vec2& a, const b2Vec2& b) {
    return b2Fma32(a.x, b.y, -(a.y * b.x));
}
inline float b2CrossP(const b2Vec2& a, const b2Vec2& b) {
    return a.x * b.y - a.y * b.x;
}

inline b2Vec2 b2Rot32(const b2Mat22& R, const b2Vec2& v) {
    return b2Vec2(b2Fma32(R.col1.x, v.x, R.col2.x * v.y), b2Fma32(R.col1.y, v.x, R.col2.y * v.y));
}
inline b2Vec2 b2RotP(const b2Mat22& R, const b2Vec2& v) {
    return b2Vec2(R.col1.x * v.x + R.col2.x * v.y, R.col1.y * v.x + R.col2.y * v.y);
}
inline b2Vec2 b2InvRotP(const b2Mat22& R, const b2Vec2& v) {
    return b2Vec2(v.x * R.col1.x + v.y * R.col1.y, v.x * R.col2.x + v.y * R.col2.y);
}
inline b2Vec2 b2Xf32(const b2Transform& T, const b2Vec2& v) {
    return b2Rot32(T.R, v) + T.position;
}
inline b2Vec2 b2XfP(const b2Transform& T, const b2Vec2& v) {
    return b2Vec2((T.position.x + T.R.col1.x * v.x) + T.R.col2.x * v.y,
                  (T.position.y + T.R.col1.y * v.x) + T.R.col2.y * v.y);
}
inline b2Vec2 b2InvXfP(const b2Transform& T, const b2Vec2& v) {
    return b2InvRotP(T.R, v - T.position);
}
inline float b2Len2_64(const b2Vec2& v) {
    return static_cast<float>(b2Fma64(v.x, v.x, v.y * v.y));
}

B2_ALWAYS_INLINE float b2Vec2::normalize() {
    const float l2 = b2Len2_64(*this);
    const float length = std::sqrt(l2);
    if (length < b2_epsilon) return 0.0f;
    const float k = b2InvSqrt(l2);
    x = x * k;
    y = y * k;
    return length;
}
