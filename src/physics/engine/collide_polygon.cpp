/*
 * Collides two polygons by separating axes and clipping, giving a manifold of up to two points.
 * Each polygon is searched for the edge that the other lies farthest outside of, and a separation
 * above the radius sum ends the test. The polygon with the larger separation, subject to a bias,
 * supplies the reference edge; the most opposed edge of the other is cut to the reference edge's
 * width, and the ends close enough to the face become contact points. Clipping is done in world
 * space, while the manifold stores body coordinates.
 */
#include <emmintrin.h>

#include <cmath>

#include "physics/engine/collision.h"
#include "physics/engine/polygon_shape.h"

namespace {

// A world-space point together with the id of the features it came from, so that the id follows
// the point through both clips.
struct b2ClipVertex {
    b2Vec2 v;
    b2ContactID id;
};

// Steps round the polygon with wrap-around: with four vertices 3 goes to 0. The index must already
// be in range.
int32 nextIndex(int32 i, int32 count) {
    return i + 1 < count ? i + 1 : 0;
}
int32 prevIndex(int32 i, int32 count) {
    return i - 1 >= 0 ? i - 1 : count - 1;
}

// How far poly2 lies outside poly1's edge, measured at poly2's deepest vertex.
float b2EdgeSeparation(const b2PolygonShape* poly1, const b2Transform& xf1, int32 edge,
                       const b2PolygonShape* poly2, const b2Transform& xf2) {
    // The normal is taken to world space for the final measurement and on into poly2's frame for
    // the search, so each vertex costs one dot product instead of a transform.
    const b2Vec2 nw = b2RotP(xf1.R, poly1->normals[edge]);
    const b2Vec2 nl = b2InvRotP(xf2.R, nw);
    const b2Vec2* vertices2 = poly2->vertices.data();
    int32 index = 0;
    float minDot = 3.4028235e38f;
    for (int32 i = 0; i < poly2->vertexCount; ++i) {
        const float dot = vertices2[i].x * nl.x + vertices2[i].y * nl.y;
        if (dot < minDot) {
            minDot = dot;
            index = i;
        }
    }
    const b2Vec2 w1 = b2XfP(xf1, poly1->vertices[edge]);
    const b2Vec2 w2 = b2XfP(xf2, vertices2[index]);
    // Negative when the deepest vertex is behind the edge, so overlap shows as a negative
    // separation.
    return (w2.x - w1.x) * nw.x + (w2.y - w1.y) * nw.y;
}

// b2EdgeSeparation of all four edges of a four-sided poly1 at once, edge e in lane e. Each
// lane takes the very steps of the scalar function (products and sums in its order, the
// first deepest vertex kept, NaN never deeper), so every value has its bits; measuring all
// four side by side costs about what measuring one does.
void b2EdgeSeparations4(float separations[4], const b2PolygonShape* poly1, const b2Transform& xf1,
                        const b2PolygonShape* poly2, const b2Transform& xf2) {
    // Four normals and four vertices are read without a check, so poly1 must have exactly four of
    // them in use.
    const b2Vec2* n1 = poly1->normals.data();
    const b2Vec2* v1 = poly1->vertices.data();
    const b2Mat22& R1 = xf1.R;
    const b2Mat22& R2 = xf2.R;
    auto all = [](float f) { return _mm_set1_ps(f); };
    auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
    auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };

    const __m128 nx = _mm_setr_ps(n1[0].x, n1[1].x, n1[2].x, n1[3].x);
    const __m128 ny = _mm_setr_ps(n1[0].y, n1[1].y, n1[2].y, n1[3].y);
    const __m128 nwx = add(mul(all(R1.col1.x), nx), mul(all(R1.col2.x), ny));
    const __m128 nwy = add(mul(all(R1.col1.y), nx), mul(all(R1.col2.y), ny));
    // Multiplying by the columns of R2 applies its inverse, which brings the four normals into
    // poly2's frame.
    const __m128 nlx = add(mul(nwx, all(R2.col1.x)), mul(nwy, all(R2.col1.y)));
    const __m128 nly = add(mul(nwx, all(R2.col2.x)), mul(nwy, all(R2.col2.y)));

    const b2Vec2* vertices2 = poly2->vertices.data();
    __m128 minDot = all(3.4028235e38f);
    __m128i index = _mm_setzero_si128();
    for (int32 i = 0; i < poly2->vertexCount; ++i) {
        const __m128 dot = add(mul(all(vertices2[i].x), nlx), mul(all(vertices2[i].y), nly));
        // The comparison gives all ones or all zeros per lane, and the and/andnot pairs use it to
        // choose between new and old values, since SSE2 has no blend instruction. The same mask
        // selects the vertex index, keeping it in step with minDot.
        const __m128 deeper = _mm_cmplt_ps(dot, minDot);
        minDot = _mm_or_ps(_mm_and_ps(deeper, dot), _mm_andnot_ps(deeper, minDot));
        const __m128i take = _mm_castps_si128(deeper);
        index = _mm_or_si128(_mm_and_si128(take, _mm_set1_epi32(i)), _mm_andnot_si128(take, index));
    }
    // Each lane may have a different deepest vertex, so the indices go through memory to look the
    // vertices up; the aligned store needs the 16-byte alignment.
    alignas(16) int32 deepest[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(deepest), index);

    const __m128 v1x = _mm_setr_ps(v1[0].x, v1[1].x, v1[2].x, v1[3].x);
    const __m128 v1y = _mm_setr_ps(v1[0].y, v1[1].y, v1[2].y, v1[3].y);
    // Position first, then the two products: floating-point sums depend on their grouping, so
    // rearranging them could change the last bits.
    const __m128 w1x = add(add(all(xf1.position.x), mul(all(R1.col1.x), v1x)), mul(all(R1.col2.x), v1y));
    const __m128 w1y = add(add(all(xf1.position.y), mul(all(R1.col1.y), v1x)), mul(all(R1.col2.y), v1y));
    const __m128 v2x = _mm_setr_ps(vertices2[deepest[0]].x, vertices2[deepest[1]].x, vertices2[deepest[2]].x,
                                   vertices2[deepest[3]].x);
    const __m128 v2y = _mm_setr_ps(vertices2[deepest[0]].y, vertices2[deepest[1]].y, vertices2[deepest[2]].y,
                                   vertices2[deepest[3]].y);
    const __m128 w2x = add(add(all(xf2.position.x), mul(all(R2.col1.x), v2x)), mul(all(R2.col2.x), v2y));
    const __m128 w2y = add(add(all(xf2.position.y), mul(all(R2.col1.y), v2x)), mul(all(R2.col2.y), v2y));
    _mm_storeu_ps(separations, add(mul(_mm_sub_ps(w2x, w1x), nwx), mul(_mm_sub_ps(w2y, w1y), nwy)));
}

// Starts at the edge facing poly2's centroid and walks towards larger separations, so
// only a few edges are ever measured.
float b2FindMaxSeparation(int32* edgeIndex, const b2PolygonShape* poly1, const b2Transform& xf1,
                          const b2PolygonShape* poly2, const b2Transform& xf2) {
    const int32 count1 = poly1->vertexCount;
    // Boxes, the common case, have every edge measured at once.
    float all4[4];
    const bool four = count1 == 4;
    if (four) b2EdgeSeparations4(all4, poly1, xf1, poly2, xf2);
    auto separation = [&](int32 edge) {
        return four ? all4[edge] : b2EdgeSeparation(poly1, xf1, edge, poly2, xf2);
    };
    // The direction between the centroids, in poly1's frame, picks the starting edge as the one
    // whose normal agrees with it best.
    const b2Vec2 d = b2XfP(xf2, poly2->centroid) - b2XfP(xf1, poly1->centroid);
    const b2Vec2 dl = b2InvRotP(xf1.R, d);

    int32 edge = 0;
    float maxDot = -3.4028235e38f;
    for (int32 i = 0; i < count1; ++i) {
        const b2Vec2& n = poly1->normals[i];
        const float dot = n.x * dl.x + n.y * dl.y;
        if (dot > maxDot) {
            maxDot = dot;
            edge = i;
        }
    }

    const float s = separation(edge);
    const int32 prevEdge = prevIndex(edge, count1);
    const float sPrev = separation(prevEdge);
    const int32 nextEdge = nextIndex(edge, count1);
    const float sNext = separation(nextEdge);

    int32 bestEdge;
    float bestSeparation;
    bool forwards;
    // Chooses the walking direction from the two neighbours. With s = -0.5, sPrev = -0.2 and sNext
    // = -0.6 it goes backwards from the previous edge. If both neighbours beat s equally, it goes
    // forwards.
    if (sPrev > s && sPrev > sNext) {
        forwards = false;
        bestEdge = prevEdge;
        bestSeparation = sPrev;
    } else if (s >= sNext) {
        *edgeIndex = edge;
        // Neither neighbour is better, so the starting edge is the answer and no walk is needed.
        return s;
    } else {
        forwards = true;
        bestEdge = nextEdge;
        bestSeparation = sNext;
    }

    // Every edge moved to is strictly better, so the walk ends within one lap; written as
    // "not better" so that a NaN placement ends it too.
    for (;;) {
        const int32 candidate = forwards ? nextIndex(bestEdge, count1) : prevIndex(bestEdge, count1);
        const float sCandidate = separation(candidate);
        if (!(sCandidate > bestSeparation)) break;
        // A gain this small is treated as rounding noise, and the edge already held is kept.
        if (static_cast<double>(std::fabs(sCandidate - bestSeparation)) <= 1e-7) break;
        bestEdge = candidate;
        bestSeparation = sCandidate;
    }
    *edgeIndex = bestEdge;
    return bestSeparation;
}

// Finds the edge of poly2 that faces the reference edge most directly, by the smallest dot product
// of normals, and returns its two ends in world space.
void b2FindIncidentEdge(b2ClipVertex c[2], const b2PolygonShape* poly1, const b2Transform& xf1, int32 edge1,
                        const b2PolygonShape* poly2, const b2Transform& xf2) {
    const b2Vec2 n = b2InvRotP(xf2.R, b2RotP(xf1.R, poly1->normals[edge1]));
    const int32 count2 = poly2->vertexCount;
    int32 index = 0;
    float minDot = 3.4028235e38f;
    for (int32 i = 0; i < count2; ++i) {
        const b2Vec2& m = poly2->normals[i];
        const float dot = m.x * n.x + m.y * n.y;
        if (dot < minDot) {
            minDot = dot;
            index = i;
        }
    }
    const int32 i1 = index;
    const int32 i2 = nextIndex(i1, count2);

    c[0].v = b2XfP(xf2, poly2->vertices[i1]);
    // The ids are built from indices and not from positions, so the same pair of features gets the
    // same id while the bodies move. Each index is stored in eight bits and must stay below 256.
    c[0].id.referenceEdge = static_cast<uint8>(edge1);
    c[0].id.incidentEdge = static_cast<uint8>(i1);
    c[0].id.incidentVertex = 0;
    // A placeholder: b2CollidePolygons sets the real flip on the points it keeps.
    c[0].id.flip = 0;

    c[1].v = b2XfP(xf2, poly2->vertices[i2]);
    c[1].id.referenceEdge = static_cast<uint8>(edge1);
    c[1].id.incidentEdge = static_cast<uint8>(i2);
    c[1].id.incidentVertex = 1;
    c[1].id.flip = 0;
}

// Keeps the part of the segment behind the line n.v = offset.
int32 b2ClipSegmentToLine(b2ClipVertex out[2], const b2ClipVertex in[2], const b2Vec2& n, float offset) {
    int32 count = 0;
    const float d0 = (n.x * in[0].v.x + n.y * in[0].v.y) - offset;
    const float d1 = (n.x * in[1].v.x + n.y * in[1].v.y) - offset;
    // An end exactly on the line is kept here and makes the product below zero, so it is not added
    // twice.
    if (d0 <= 0.0f) out[count++] = in[0];
    if (d1 <= 0.0f) out[count++] = in[1];
    // Opposite signs mean exactly one end was kept, so the crossing point fills the second slot
    // and out never overflows.
    if (d0 * d1 < 0.0f) {
        // With d0 = 1 and d1 = -3 this is 0.25, a quarter of the way from in[0] to in[1]. The new
        // point inherits the id of the end that was cut off.
        const float interp = d0 / (d0 - d1);
        out[count].v.x = (in[1].v.x - in[0].v.x) * interp + in[0].v.x;
        out[count].v.y = (in[1].v.y - in[0].v.y) * interp + in[0].v.y;
        out[count].id = d0 > 0.0f ? in[0].id : in[1].id;
        ++count;
    }
    return count;
}

}  // namespace

void b2CollidePolygons(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                       const b2PolygonShape* polygonB, const b2Transform& xfB) {
    manifold->pointCount = 0;
    // Without vertices there is no edge to measure from.
    if (polygonA->vertexCount < 1 || polygonB->vertexCount < 1) return;
    const float totalRadius = polygonA->radius + polygonB->radius;

    int32 edgeA = 0;
    const float separationA = b2FindMaxSeparation(&edgeA, polygonA, xfA, polygonB, xfB);
    // The first separation can settle the matter and saves the second search.
    if (separationA > totalRadius) return;
    int32 edgeB = 0;
    const float separationB = b2FindMaxSeparation(&edgeB, polygonB, xfB, polygonA, xfA);
    if (separationB > totalRadius) return;

    const b2PolygonShape* poly1;
    const b2PolygonShape* poly2;
    const b2Transform* xf1;
    const b2Transform* xf2;
    int32 edge1;
    uint8 flip;
    // A small bias keeps the reference face from flickering between near-equal choices.
    if (separationB > separationA * 0.98f + 0.001f) {
        poly1 = polygonB;
        poly2 = polygonA;
        xf1 = &xfB;
        xf2 = &xfA;
        edge1 = edgeB;
        manifold->type = b2Manifold::e_faceB;
        flip = 1;
    } else {
        poly1 = polygonA;
        poly2 = polygonB;
        xf1 = &xfA;
        xf2 = &xfB;
        edge1 = edgeA;
        manifold->type = b2Manifold::e_faceA;
        flip = 0;
    }

    b2ClipVertex incidentEdge[2];
    b2FindIncidentEdge(incidentEdge, poly1, *xf1, edge1, poly2, *xf2);

    const b2Vec2 k1 = poly1->vertices[edge1];
    const b2Vec2 k2 = poly1->vertices[nextIndex(edge1, poly1->vertexCount)];
    const b2Vec2 t = poly1->tangents[edge1];
    // The tangent turned a quarter clockwise: (1, 0) becomes (0, -1).
    const b2Vec2 localNormal(t.y, -t.x);
    const b2Vec2 planePoint((k1.x + k2.x) * 0.5f, (k1.y + k2.y) * 0.5f);

    const b2Vec2 T = b2RotP(xf1->R, t);
    const b2Vec2 g1 = b2XfP(*xf1, k1);
    const b2Vec2 g2 = b2XfP(*xf1, k2);
    // The side planes run through the ends of the reference edge, moved outwards by the radius
    // sum. For an edge from x = 0 to x = 2 along the x axis and a sum of 0.02, points from -0.02
    // to 2.02 survive.
    const float sideOffset1 = totalRadius - (g1.x * T.x + g1.y * T.y);
    const float sideOffset2 = ((g2.x * T.x) + totalRadius) + g2.y * T.y;

    b2ClipVertex clipPoints1[2];
    b2ClipVertex clipPoints2[2];
    // Fewer than two points means the incident edge lies beyond the side plane. pointCount is
    // still zero then, although the type has already been set.
    if (b2ClipSegmentToLine(clipPoints1, incidentEdge, -T, sideOffset1) < 2) return;
    if (b2ClipSegmentToLine(clipPoints2, clipPoints1, T, sideOffset2) < 2) return;

    manifold->localNormal = localNormal;
    manifold->localPoint = planePoint;

    // The world normal is (T.y, -T.x), and this is its dot product with a point on the reference
    // face.
    const float frontOffset = g1.y * (-T.x) + g1.x * T.y;
    int32 pointCount = 0;
    // clipPoints2 holds two entries, so b2_maxManifoldPoints must not be larger than two.
    for (int32 i = 0; i < b2_maxManifoldPoints; ++i) {
        const b2ClipVertex& cv = clipPoints2[i];
        const float separation = (cv.v.y * (-T.x) + cv.v.x * T.y) - frontOffset;
        // A clipped end may still stand too far off the face, so the manifold can end up with two
        // points, one or none.
        if (separation <= totalRadius) {
            b2ManifoldPoint* mp = manifold->points + pointCount;
            // The point is stored in the incident polygon's body coordinates, while the normal and
            // plane point belong to the reference polygon.
            mp->localPoint = b2InvRotP(xf2->R, cv.v - xf2->position);
            mp->id = cv.id;
            // Tells which polygon was the reference, so equal edge numbers with the roles
            // exchanged give different ids.
            mp->id.flip = flip;
            ++pointCount;
        }
    }
    manifold->pointCount = pointCount;
}
