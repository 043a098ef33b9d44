/*
 * The gap between two shapes is the distance from the origin to the set of differences "point of B
 * minus point of A", and this code walks a simplex of such differences toward the origin.
 * b2Distance rebuilds the simplex from the cache, then repeats: reduce it to the feature nearest
 * the origin, derive a direction from that feature, ask both proxies for support points, and add
 * the new pair. The weights then turn the simplex into one point on each shape, and its indices
 * return to the cache. Radii stay out of the search and only adjust the result at the end.
 */
#include "physics/engine/distance.h"

#include <cmath>

#include "physics/engine/circle_shape.h"
#include "physics/engine/fma_clones.h"
#include "physics/engine/polygon_shape.h"

// The proxy borrows the shape's own storage, so it is valid only while the shape stays alive and
// in place.
void b2DistanceProxy::set(const b2Shape* shape) {
    switch (shape->type) {
        case b2Shape::e_circle: {
            const b2CircleShape* circle = static_cast<const b2CircleShape*>(shape);
            vertices = &circle->p;
            count = 1;
            radius = circle->radius;
            break;
        }
        case b2Shape::e_polygon: {
            const b2PolygonShape* polygon = static_cast<const b2PolygonShape*>(shape);
            vertices = polygon->vertices.data();
            count = polygon->vertexCount;
            radius = polygon->radius;
            break;
        }
        default:
            break;
    }
}

// Vertex 0 is read before count is looked at, so the proxy needs at least one vertex. d must be in
// the shape's local frame and need not be unit length.
int32 b2DistanceProxy::getSupport(const b2Vec2& d) const {
    int32 best = 0;
    float bestValue = vertices[0].x * d.x + vertices[0].y * d.y;
    for (int32 i = 1; i < count; ++i) {
        const float value = vertices[i].x * d.x + vertices[i].y * d.y;
        if (value > bestValue) {
            best = i;
            bestValue = value;
        }
    }
    return best;
}

namespace {

struct b2SimplexVertex {
    b2Vec2 wA;  // support point of A, world
    b2Vec2 wB;  // support point of B, world
    b2Vec2 w;   // wB - wA
    // Weight of this vertex in the closest point, written by solve2 and solve3. It is not read
    // while the simplex is a single point.
    float a = 0.0f;
    int32 indexA = 0;
    int32 indexB = 0;
};

// The indices must be set first. Working from indices lets a cached vertex be placed again after
// the bodies have moved.
void placeVertex(b2SimplexVertex* v, const b2DistanceInput& input) {
    v->wA = b2XfP(input.transformA, input.proxyA.vertices[v->indexA]);
    v->wB = b2XfP(input.transformB, input.proxyB.vertices[v->indexB]);
    v->w = v->wB - v->wA;
}

struct b2Simplex {
    b2SimplexVertex v[3];
    int32 count = 0;

    // A size to compare with the cached one: length for a segment, twice the signed area for a
    // triangle, zero for a point.
    float metric() const {
        switch (count) {
            case 2: {
                const float dx = v[0].w.x - v[1].w.x;
                const float dy = v[0].w.y - v[1].w.y;
                return std::sqrt(dx * dx + dy * dy);
            }
            case 3:
                return b2CrossP(v[1].w - v[0].w, v[2].w - v[0].w);
            default:
                return 0.0f;
        }
    }

    void readCache(const b2SimplexCache& cache, const b2DistanceInput& input) {
        count = cache.count;
        for (int32 i = 0; i < count; ++i) {
            v[i].indexA = cache.indexA[i];
            v[i].indexB = cache.indexB[i];
            placeVertex(&v[i], input);
            v[i].a = 0.0f;
        }
        // A simplex whose size changed a lot since it was cached no longer fits: start over.
        if (count > 1) {
            const float old = cache.metric;
            const float now = metric();
            // With an old metric of 2, a new one from 1 to 4 is kept. The negated last test also
            // rejects NaN and a triangle whose winding has flipped, since its area is then
            // negative.
            if (now < 0.5f * old || now > old + old || !(now >= b2_epsilon)) count = 0;
        }
        // Reached both for an empty cache and for a rejected one, so the search starts with at
        // least one vertex.
        if (count == 0) {
            v[0].indexA = 0;
            v[0].indexB = 0;
            placeVertex(&v[0], input);
            count = 1;
        }
    }

    // Weights are left out because they depend on the transforms. Indices are narrowed to eight
    // bits, so they must stay below 256.
    void writeCache(b2SimplexCache* cache) const {
        cache->metric = metric();
        cache->count = static_cast<uint16>(count);
        for (int32 i = 0; i < count; ++i) {
            cache->indexA[i] = static_cast<uint8>(v[i].indexA);
            cache->indexB[i] = static_cast<uint8>(v[i].indexB);
        }
    }

    // For one or two vertices only. The result is not normalized: for a segment it is as long as
    // the segment itself.
    b2Vec2 searchDirection() const {
        if (count == 1) return -v[0].w;
        const b2Vec2& w1 = v[0].w;
        const b2Vec2 e = v[1].w - w1;
        // The sign tells which side of the segment the origin is on. For w1 = (1, -1) and w2 = (1,
        // 1), e is (0, 2), the test gives 2, and the result (-2, 0) points back to the origin.
        if (e.y * w1.x - e.x * w1.y > 0.0f) return b2Vec2(-e.y, e.x);
        return b2Vec2(e.y, -e.x);
    }

    // The weights that combine the differences into the point nearest the origin also combine the
    // vertices of A and of B, which gives the matching point on each shape.
    void witnessPoints(b2Vec2* pA, b2Vec2* pB) const {
        const b2SimplexVertex& v1 = v[0];
        const b2SimplexVertex& v2 = v[1];
        const b2SimplexVertex& v3 = v[2];
        switch (count) {
            case 1:
                *pA = v1.wA;
                *pB = v1.wB;
                break;
            case 2:
                pA->set(b2Fma32(v1.a, v1.wA.x, v2.wA.x * v2.a), b2Fma32(v1.a, v1.wA.y, v2.wA.y * v2.a));
                pB->set(b2Fma32(v2.a, v2.wB.x, v1.wB.x * v1.a), b2Fma32(v2.a, v2.wB.y, v1.wB.y * v1.a));
                break;
            case 3:
                // The origin is inside the triangle, so both points coincide; copying A's makes
                // the distance exactly zero, free of rounding.
                pA->set(b2Fma32(v3.a, v3.wA.x, b2Fma32(v1.a, v1.wA.x, v2.wA.x * v2.a)),
                        b2Fma32(v3.a, v3.wA.y, b2Fma32(v1.a, v1.wA.y, v2.wA.y * v2.a)));
                *pB = *pA;
                break;
            default:
                break;
        }
    }

    // The closest feature of the segment w1-w2 to the origin.
    void solve2() {
        const b2Vec2& w1 = v[0].w;
        const b2Vec2& w2 = v[1].w;
        const b2Vec2 e12 = w2 - w1;
        const float d12_2 = -(w1.x * e12.x + w1.y * e12.y);
        // The origin lies behind w1. Two equal vertices also end here, as e12 is then zero, so the
        // division below never sees that case.
        if (d12_2 <= 0.0f) {
            v[0].a = 1.0f;
            count = 1;
            return;
        }
        const float d12_1 = w2.x * e12.x + w2.y * e12.y;
        if (d12_1 <= 0.0f) {
            v[1].a = 1.0f;
            count = 1;
            v[0] = v[1];
            return;
        }
        // The two terms sum to the squared segment length. For w1 = (1, -1) and w2 = (1, 3) they
        // are 12 and 4, giving weights 0.75 and 0.25 and the nearest point (1, 0).
        const float inv = 1.0f / (d12_1 + d12_2);
        v[0].a = d12_1 * inv;
        v[1].a = d12_2 * inv;
        count = 2;
    }

    // The closest feature of the triangle, by its Voronoi regions.
    void solve3() {
        const b2Vec2& w1 = v[0].w;
        const b2Vec2& w2 = v[1].w;
        const b2Vec2& w3 = v[2].w;

        const b2Vec2 e12 = w2 - w1;
        const float d12_1 = b2DotP(w2, e12);
        const float d12_2 = -b2DotP(w1, e12);
        const b2Vec2 e13 = w3 - w1;
        const float d13_1 = b2DotP(w3, e13);
        const float d13_2 = -b2DotP(w1, e13);
        const b2Vec2 e23 = w3 - w2;
        const float d23_1 = b2DotP(w3, e23);
        const float d23_2 = -b2DotP(w2, e23);

        // Multiplying by n123 makes the three area terms independent of winding: each is positive
        // when the origin is on the inner side of the edge opposite that vertex. In a flat
        // triangle all three are zero, which satisfies the area test of each edge region.
        const float n123 = b2CrossP(e12, e13);
        const float d123_1 = n123 * b2CrossP(w2, w3);
        const float d123_2 = n123 * b2CrossP(w3, w1);
        const float d123_3 = n123 * b2CrossP(w1, w2);

        if (d12_2 <= 0.0f && d13_2 <= 0.0f) {
            v[0].a = 1.0f;
            count = 1;
            return;
        }
        if (d12_1 > 0.0f && d12_2 > 0.0f && d123_3 <= 0.0f) {
            const float inv = 1.0f / (d12_1 + d12_2);
            v[0].a = d12_1 * inv;
            v[1].a = d12_2 * inv;
            count = 2;
            return;
        }
        if (d13_1 > 0.0f && d13_2 > 0.0f && d123_2 <= 0.0f) {
            const float inv = 1.0f / (d13_1 + d13_2);
            v[0].a = d13_1 * inv;
            v[2].a = d13_2 * inv;
            count = 2;
            // Survivors must fill the front slots. The weight is stored before the copy so that it
            // travels with the vertex.
            v[1] = v[2];
            return;
        }
        if (d12_1 <= 0.0f && d23_2 <= 0.0f) {
            v[1].a = 1.0f;
            count = 1;
            v[0] = v[1];
            return;
        }
        if (d13_1 <= 0.0f && d23_1 <= 0.0f) {
            v[2].a = 1.0f;
            count = 1;
            v[0] = v[2];
            return;
        }
        if (d23_1 > 0.0f && d23_2 > 0.0f && d123_1 <= 0.0f) {
            const float inv = 1.0f / (d23_1 + d23_2);
            v[1].a = d23_1 * inv;
            v[2].a = d23_2 * inv;
            count = 2;
            // This leaves the edge in reversed order, which is harmless because searchDirection
            // tests the side itself.
            v[0] = v[2];
            return;
        }
        // The terms sum to n123 squared. For (-1, -1), (1, -1) and (0, 1) they are 4, 4 and 8, so
        // the weights are 0.25, 0.25 and 0.5.
        const float inv = 1.0f / ((d123_1 + d123_2) + d123_3);
        v[0].a = d123_1 * inv;
        v[1].a = d123_2 * inv;
        v[2].a = d123_3 * inv;
        count = 3;
    }
};

// Bounds the support queries per call, so the loop ends even if rounding stops it from converging.
constexpr int32 kMaxIterations = 20;

}  // namespace

// The cache is both input and output, and its indices must belong to these same two shapes. A zero
// count gives a cold start.
B2_FMA_CLONES void b2Distance(b2DistanceOutput* output, b2SimplexCache* cache, const b2DistanceInput* input) {
    const b2DistanceProxy& proxyA = input->proxyA;
    const b2DistanceProxy& proxyB = input->proxyB;
    const b2Transform& xfA = input->transformA;
    const b2Transform& xfB = input->transformB;

    b2Simplex simplex;
    simplex.readCache(*cache, *input);

    int32 saveA[3];
    int32 saveB[3];
    int32 iterations = 0;
    while (iterations < kMaxIterations) {
        // Indices are saved before the solve drops or reorders vertices. A discarded vertex that
        // comes back is then still recognized, which prevents cycling.
        const int32 saveCount = simplex.count;
        for (int32 i = 0; i < saveCount; ++i) {
            saveA[i] = simplex.v[i].indexA;
            saveB[i] = simplex.v[i].indexB;
        }

        if (simplex.count == 2) {
            simplex.solve2();
        } else if (simplex.count == 3) {
            simplex.solve3();
        }
        // The origin lies inside the triangle: the shapes overlap.
        if (simplex.count == 3) break;

        const b2Vec2 d = simplex.searchDirection();
        // Too short to give a usable direction: the single vertex is practically at the origin, or
        // the segment has almost no length.
        if (d.x * d.x + d.y * d.y < 1.4210855e-14f) break;

        b2SimplexVertex* vertex = simplex.v + simplex.count;
        // The difference is B minus A, so its farthest point along d takes B's along d and A's
        // along -d. Each direction is rotated into the local frame where the vertices are stored.
        vertex->indexA = proxyA.getSupport(b2InvRotP(xfA.R, -d));
        vertex->indexB = proxyB.getSupport(b2InvRotP(xfB.R, d));
        placeVertex(vertex, *input);
        ++iterations;

        // A support point seen before means no further progress.
        bool duplicate = false;
        for (int32 i = 0; i < saveCount; ++i) {
            if (vertex->indexA == saveA[i] && vertex->indexB == saveB[i]) {
                duplicate = true;
                break;
            }
        }
        if (duplicate) break;
        // Only now does the new vertex join the simplex; a duplicate has left the loop with its
        // slot uncounted.
        ++simplex.count;
    }

    simplex.witnessPoints(&output->pointA, &output->pointB);
    const float dx = output->pointA.x - output->pointB.x;
    const float dy = output->pointA.y - output->pointB.y;
    output->distance = std::sqrt(dx * dx + dy * dy);
    output->iterations = iterations;
    simplex.writeCache(cache);

    if (input->useRadii) {
        const float rA = proxyA.radius;
        const float rB = proxyB.radius;
        // With core points 5 apart and radii 1 and 2, the distance becomes 2 and the points move 1
        // and 2 toward each other. The epsilon test keeps n from being built out of coincident
        // points when both radii are zero.
        if (output->distance > rA + rB && output->distance > b2_epsilon) {
            output->distance = output->distance - (rA + rB);
            b2Vec2 n = output->pointB - output->pointA;
            n.normalize();
            output->pointA.x = output->pointA.x + rA * n.x;
            output->pointA.y = output->pointA.y + rA * n.y;
            output->pointB.x = output->pointB.x - rB * n.x;
            output->pointB.y = output->pointB.y - rB * n.y;
        } else {
            // The rounded shapes touch or overlap. Both points become the midpoint of the core
            // points, and no depth is reported.
            const b2Vec2 p((output->pointA.x + output->pointB.x) * 0.5f,
                           (output->pointA.y + output->pointB.y) * 0.5f);
            output->pointA = p;
            output->pointB = p;
            output->distance = 0.0f;
        }
    }
}
