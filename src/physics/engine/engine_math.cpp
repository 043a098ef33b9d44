#include "physics/engine/engine_math.h"

#include <bit>
#include <cstdint>

#include "physics/engine/fma_clones.h"

namespace {

// Leading 20 fraction bits of 1/sqrt(m): entries 0-7 for odd biased exponents, 8-15 for even.
constexpr uint32 kInvSqrtTable[16] = {
    0xF1000, 0xD8000, 0xC0000, 0xA8000, 0x98000, 0x88000, 0x80000, 0x70000,
    0x60000, 0x4C000, 0x3C000, 0x30000, 0x20000, 0x18000, 0x10000, 0x8000,
};

}  // namespace

B2_FMA_CLONES float b2InvSqrt(float x) {
    const double a = x;
    const uint32 hi = static_cast<uint32>(std::bit_cast<std::uint64_t>(a) >> 32);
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
    const uint32 top = (0x3FE00000u - (((e << 19) - 0x1FF00001u) & 0xFFF00000u)) | kInvSqrtTable[i];
    float y = static_cast<float>(std::bit_cast<double>(static_cast<std::uint64_t>(top) << 32));
    for (int step = 0; step < 3; ++step) {
        const float h = y * 0.5f;
        const float t = x * y;
        const float n = b2Fma32(-t, y, 1.0f);
        y = b2Fma32(n, h, y);
    }
    return y;
}

B2_FMA_CLONES float b2SinCos(float x, int32 selector) {
    float sine, cosine;
    b2SinAndCos(x, &sine, &cosine);
    return selector == 1 ? cosine : sine;
}

float b2Vec2::normalize() {
    const float l2 = b2Len2_64(*this);
    const float length = std::sqrt(l2);
    if (length < b2_epsilon) return 0.0f;
    const float k = b2InvSqrt(l2);
    x = x * k;
    y = y * k;
    return length;
}

B2_FMA_CLONES void b2Mat22::set(float angle) {
    float s, c;
    b2SinAndCos(angle, &s, &c);
    col1.set(c, s);
    col2.set(-s, c);
}

namespace {

b2Vec3 cross3(const b2Vec3& u, const b2Vec3& v) {
    return b2Vec3(b2Fma32(u.y, v.z, -(v.y * u.z)), b2Fma32(u.z, v.x, -(v.z * u.x)),
                  b2Fma32(u.x, v.y, -(v.x * u.y)));
}

float dot3(const b2Vec3& u, const b2Vec3& v) {
    return static_cast<float>(b2Fma64(u.y, v.y, static_cast<float>(b2Fma64(u.x, v.x, u.z * v.z))));
}

}  // namespace

b2Vec2 b2Mat33::solve22(const b2Vec2& b) const {
    const float a11 = col1.x, a12 = col2.x, a21 = col1.y, a22 = col2.y;
    float det = b2Fma32(a11, a22, -(a21 * a12));
    if (det != 0.0f) det = 1.0f / det;
    return b2Vec2(det * b2Fma32(a22, b.x, -(a12 * b.y)), det * b2Fma32(a11, b.y, -(b.x * a21)));
}

b2Vec3 b2Mat33::solve33(const b2Vec3& b) const {
    float det = dot3(col1, cross3(col2, col3));
    if (det != 0.0f) det = 1.0f / det;
    return b2Vec3(det * dot3(b, cross3(col2, col3)), det * dot3(col1, cross3(b, col3)),
                  det * dot3(col1, cross3(col2, b)));
}

B2_FMA_CLONES void b2TransformFromCentre(b2Transform* xf, const b2Vec2& centre, float angle,
                                         const b2Vec2& localCenter) {
    float sn, cs;
    b2SinAndCos(angle, &sn, &cs);
    b2PlaceFromCentre(xf, centre, cs, sn, localCenter);
}

void b2Sweep::startTransform(b2Transform* xf) const {
    b2TransformFromCentre(xf, c0, a0, localCenter);
}

void b2Sweep::advance(float t) {
    if (t0 >= t || 1.0f - t0 <= b2_epsilon) return;
    const float alpha = (t - t0) / (1.0f - t0);
    const float beta = 1.0f - alpha;
    c0.x = static_cast<float>(b2Fma64(beta, c0.x, alpha * c.x));
    c0.y = static_cast<float>(b2Fma64(beta, c0.y, alpha * c.y));
    a0 = static_cast<float>(b2Fma64(beta, a0, alpha * a));
    t0 = t;
}
