/*
 * Tests a circle against another circle or a polygon and writes a manifold of at most one point.
 * Both tests zero pointCount first, so a return before setSinglePoint reports no contact. The
 * polygon test works in the polygon's own frame: it finds the face the centre lies farthest
 * outside of, then uses that face or one of its two corners, depending on where the centre falls
 * along the edge.
 */
#include <cmath>

#include "physics/engine/circle_shape.h"
#include "physics/engine/collision.h"
#include "physics/engine/fma_clones.h"
#include "physics/engine/polygon_shape.h"

namespace {

// The chained fused placement the circle tests use: both rotation terms fold into the
// translation one rounding at a time.
b2Vec2 placeChained(const b2Transform& T, const b2Vec2& v) {
    return b2Vec2(b2Fma32(T.R.col2.x, v.y, b2Fma32(T.R.col1.x, v.x, T.position.x)),
                  b2Fma32(T.R.col2.y, v.y, b2Fma32(T.R.col1.y, v.x, T.position.y)));
}

// A reciprocal square root refined three times, so corner normals come out unit length
// to the last bit regardless of how sqrt rounded.
void normalizeRefined(b2Vec2* v) {
    const float s = static_cast<float>(b2Fma64(v->x, v->x, v->y * v->y));
    const float length = std::sqrt(s);
    // A vector this short is left as it is, which also keeps the division below away from zero.
    if (length < b2_epsilon) return;
    float k = 1.0f / length;
    // Each pass is a Newton step, k + k(1 - k*k*s)/2; once k*k*s is 1 the correction is zero.
    for (int i = 0; i < 3; ++i) k = k + ((-((k * (k * s)) - 1.0f)) * k) * 0.5f;
    v->x = k * v->x;
    v->y = k * v->y;
}

// The normal and localPoint are in shape A's body coordinates, while the point itself is circle
// B's centre in B's own.
void setSinglePoint(b2Manifold* manifold, int32 type, const b2Vec2& localNormal, const b2Vec2& localPoint,
                    const b2Vec2& circleCentre) {
    manifold->type = type;
    manifold->localNormal = localNormal;
    manifold->localPoint = localPoint;
    manifold->pointCount = 1;
    manifold->points[0].localPoint = circleCentre;
    manifold->points[0].id = b2ContactID();
}

}  // namespace

B2_FMA_CLONES void b2CollideCircles(b2Manifold* manifold, const b2CircleShape* circleA,
                                    const b2Transform& xfA, const b2CircleShape* circleB,
                                    const b2Transform& xfB) {
    manifold->pointCount = 0;
    const b2Vec2 pA = placeChained(xfA, circleA->p);
    const b2Vec2 pB = placeChained(xfB, circleB->p);
    const float dx = pB.x - pA.x;
    const float dy = pB.y - pA.y;
    const float d2 = b2Fma32(dx, dx, dy * dy);
    const float r = circleA->radius + circleB->radius;
    // Touching counts as contact: radii 1 and 2 at distance 3 compare 9 with 9 and go on.
    if (d2 > r * r) return;
    // The normal stays zero for this type; the two local centres are what is recorded.
    setSinglePoint(manifold, b2Manifold::e_circles, b2Vec2(), circleA->p, circleB->p);
}

B2_FMA_CLONES void b2CollidePolygonAndCircle(b2Manifold* manifold, const b2PolygonShape* polygonA,
                                             const b2Transform& xfA, const b2CircleShape* circleB,
                                             const b2Transform& xfB) {
    manifold->pointCount = 0;
    // A polygon without vertices has no face to report against.
    if (polygonA->vertexCount < 1) return;

    const b2Vec2 c = placeChained(xfB, circleB->p);
    const b2Vec2 d = c - xfA.position;
    const b2Mat22& RA = xfA.R;
    // Dotting with the columns of A's rotation applies its inverse, so the centre moves into A's
    // frame and the vertices and normals can be used as stored.
    const b2Vec2 cLocal(static_cast<float>(b2Fma64(d.y, RA.col1.y, d.x * RA.col1.x)),
                        static_cast<float>(b2Fma64(d.y, RA.col2.y, d.x * RA.col2.x)));
    const float r = polygonA->radius + circleB->radius;
    const int32 count = polygonA->vertexCount;
    const b2Vec2* vertices = polygonA->vertices.data();
    const b2Vec2* normals = polygonA->normals.data();

    auto faceSeparation = [&](int32 i) {
        const b2Vec2& q = vertices[i];
        const b2Vec2& m = normals[i];
        return static_cast<float>(b2Fma64(m.y, cLocal.y - q.y, (cLocal.x - q.x) * m.x));
    };
    float best = -3.4028235e38f;
    int32 normalIndex = 0;
    auto consider = [&](int32 i, float s) {
        if (s > best) {
            best = s;
            normalIndex = i;
        }
        // One face farther away than the radius sum separates the shapes, so the caller can stop
        // at once.
        return s > r;
    };
    if (count == 4) {
        // A box's four faces are measured side by side before the scan: the values are the
        // same, and a face found clear still ends the search with nothing reported.
        float s[4];
        for (int32 i = 0; i < 4; ++i) s[i] = faceSeparation(i);
        for (int32 i = 0; i < 4; ++i) {
            if (consider(i, s[i])) return;
        }
    } else {
        for (int32 i = 0; i < count; ++i) {
            if (consider(i, faceSeparation(i))) return;
        }
    }

    const b2Vec2 p1 = vertices[normalIndex];
    const b2Vec2 p2 = vertices[normalIndex + 1 < count ? normalIndex + 1 : 0];

    // The centre is inside the polygon or practically on its boundary. A corner-to-centre
    // direction could point inwards or have no length here, so the face normal is used without
    // looking at corners.
    if (best < b2_epsilon) {
        setSinglePoint(manifold, b2Manifold::e_faceA, normals[normalIndex],
                       b2Vec2((p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f), circleB->p);
        return;
    }

    const b2Vec2 e1 = cLocal - p1;
    const b2Vec2 e2 = cLocal - p2;
    // u1 and u2 measure how far the centre lies along the edge from p1 and from p2, scaled by the
    // edge length. With p1 = (0, 0), p2 = (2, 0) and the centre at (-1, -1), u1 is -2, so corner
    // p1 is nearest. The squared distance is 2: a radius sum of 1 gives no contact, 1.5 does.
    const float u1 = static_cast<float>(b2Fma64(e1.y, p2.y - p1.y, e1.x * (p2.x - p1.x)));
    const float u2 = static_cast<float>(b2Fma64(e2.y, p1.y - p2.y, e2.x * (p1.x - p2.x)));
    if (u1 <= 0.0f) {
        if (r * r < static_cast<float>(b2Fma64(e1.x, e1.x, e1.y * e1.y))) return;
        // Beside a corner the normal runs from the corner to the centre instead of along the face
        // normal.
        b2Vec2 n = e1;
        normalizeRefined(&n);
        setSinglePoint(manifold, b2Manifold::e_faceA, n, p1, circleB->p);
    } else if (u2 <= 0.0f) {
        if (r * r < static_cast<float>(b2Fma64(e2.x, e2.x, e2.y * e2.y))) return;
        b2Vec2 n = e2;
        normalizeRefined(&n);
        setSinglePoint(manifold, b2Manifold::e_faceA, n, p2, circleB->p);
    } else {
        const b2Vec2 f((p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f);
        const b2Vec2& n = normals[normalIndex];
        // Between the corners the distance to the face line decides, and any point on that line,
        // here the midpoint, gives the same value.
        const float s = static_cast<float>(b2Fma64(n.y, cLocal.y - f.y, (cLocal.x - f.x) * n.x));
        if (r < s) return;
        setSinglePoint(manifold, b2Manifold::e_faceA, n, f, circleB->p);
    }
}
