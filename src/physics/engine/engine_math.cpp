/*
 * Turns angles into rotations and placements, solves small linear systems and moves the start of a
 * sweep forward in time. Angles go through b2SinAndCos, which is inlined so that a cloned caller
 * runs it with its own fused steps. Both solvers use Cramer's rule on fused products, so
 * regrouping a formula can change the bits of its result.
 */
#include "physics/engine/engine_math.h"

#include <bit>
#include <cstdint>

#include "physics/engine/fma_clones.h"

B2_FMA_CLONES float b2SinCos(float x, int32 selector) {
    float sine, cosine;
    b2SinAndCos(x, &sine, &cosine);
    return selector == 1 ? cosine : sine;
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

// Uses just the upper-left 2x2 block of the matrix. With columns (2, 0) and (0, 4) and b = (2, 4),
// det is 8 before inversion and the result is (1, 1).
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

B2_FMA_CLONES void b2Sweep::advance(float t) {
    // The second test keeps the divisor below away from zero. Going from t0 = 0.5 to t = 0.75
    // gives alpha 0.5, so c0 and a0 land halfway to c and a, which stay put.
    if (t0 >= t || 1.0f - t0 <= b2_epsilon) return;
    const float alpha = (t - t0) / (1.0f - t0);
    const float beta = 1.0f - alpha;
    c0.x = static_cast<float>(b2Fma64(beta, c0.x, alpha * c.x));
    c0.y = static_cast<float>(b2Fma64(beta, c0.y, alpha * c.y));
    a0 = static_cast<float>(b2Fma64(beta, a0, alpha * a));
    t0 = t;
}
