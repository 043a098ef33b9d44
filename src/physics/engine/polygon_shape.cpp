/*
 * Builds convex polygons and edges and answers point, ray, bounding box and mass queries about
 * them. The three point arrays share one block, inside the object or on the heap, so each setter
 * first makes room, then writes the vertices, and computes tangents from the finished vertices.
 * Point and ray queries bring world input into the body's frame instead of moving the polygon.
 * Centroid and mass come from the same sums over edges, while two-vertex shapes take a separate
 * path because they enclose no area.
 */
#include "physics/engine/polygon_shape.h"

#include <algorithm>
#include <new>

#include "physics/engine/block_allocator.h"

namespace {

// The signed-area terms shared by the centroid and the mass: one edge (p, q) about the origin.
struct EdgeTerms {
    float area = 0.0f;
    float cx = 0.0f;
    float cy = 0.0f;

    // Adds the triangle (origin, p, q), whose signed area is D / 2. For the unit square with a
    // corner at the origin only two edges count, each with D = 1: area is 1 and cx is 2/6 + 1/6 =
    // 0.5. D is returned so that computeMass can reuse it for the inertia.
    float add(const b2Vec2& p, const b2Vec2& q) {
        const float D = static_cast<float>(b2Fma64(p.x, q.y, -(q.x * p.y)));
        area = static_cast<float>(b2Fma64(D, 0.5, area));
        const float w = D * 0.16666667f;
        cx = static_cast<float>(b2Fma64(q.x + p.x, w, cx));
        cy = static_cast<float>(b2Fma64(p.y + q.y, w, cy));
        return D;
    }
};

}  // namespace

bool b2PolygonPoints::operator==(const b2PolygonPoints& other) const {
    // The sizes are compared first because std::equal reads as many points from other as this
    // array holds.
    return m_size == other.m_size && std::equal(begin(), end(), other.begin());
}

// A memberwise copy would leave the array pointers aimed at the other shape's storage, so the
// points are copied into room of this shape's own.
b2PolygonShape::b2PolygonShape(const b2PolygonShape& other)
    : b2Shape(other), centroid(other.centroid), vertexCount(other.vertexCount) {
    placePoints(other.vertices.size());
    std::copy(other.vertices.begin(), other.vertices.end(), vertices.begin());
    std::copy(other.normals.begin(), other.normals.end(), normals.begin());
    std::copy(other.tangents.begin(), other.tangents.end(), tangents.begin());
}

b2PolygonShape& b2PolygonShape::operator=(const b2PolygonShape& other) {
    if (this == &other) return *this;
    b2Shape::operator=(other);
    centroid = other.centroid;
    vertexCount = other.vertexCount;
    placePoints(other.vertices.size());
    std::copy(other.vertices.begin(), other.vertices.end(), vertices.begin());
    std::copy(other.normals.begin(), other.normals.end(), normals.begin());
    std::copy(other.tangents.begin(), other.tangents.end(), tangents.begin());
    return *this;
}

b2PolygonShape::~b2PolygonShape() {
    releasePoints();
}

void b2PolygonShape::releasePoints() {
    // The vertex pointer stands for the whole block; normals and tangents point into it and must
    // not be freed themselves.
    if (vertices.m_data != m_inline) delete[] vertices.m_data;
    vertices.m_data = nullptr;
}

void b2PolygonShape::placePoints(int32 count) {
    const int32 size = count > 0 ? count : 0;
    // Storage is kept when the size is unchanged. The null test covers a new object, whose size is
    // already 0 but which has no storage yet.
    if (size != vertices.m_size || vertices.m_data == nullptr) {
        releasePoints();
        vertices.m_data = size <= kInlineVertices ? m_inline : new b2Vec2[3 * static_cast<std::size_t>(size)];
    }
    // The arrays are packed by actual size, not capacity: three vertices put the normals at slot 3
    // and the tangents at slot 6.
    normals.m_data = vertices.m_data + size;
    tangents.m_data = normals.m_data + size;
    vertices.m_size = normals.m_size = tangents.m_size = size;
}

b2Shape* b2PolygonShape::clone(b2BlockAllocator* allocator) const {
    // The clone's memory comes from the allocator, so it must go back there and not through
    // delete.
    void* mem = allocator->allocate(sizeof(b2PolygonShape));
    return new (mem) b2PolygonShape(*this);
}

void b2PolygonShape::computeTangents() {
    const int32 count = vertices.size();
    for (int32 i = 0; i < count; ++i) {
        // The last edge wraps round to vertex 0.
        tangents[i] = vertices[i + 1 < count ? i + 1 : 0] - vertices[i];
        tangents[i].normalize();
    }
}

void b2PolygonShape::set(const b2Vec2* points, int32 count) {
    vertexCount = count;
    placePoints(count);
    std::copy(points, points + vertices.size(), vertices.begin());

    for (int32 i = 0; i < count; ++i) {
        const int32 i2 = i + 1 < count ? i + 1 : 0;
        const b2Vec2 e = vertices[i2] - vertices[i];
        // The edge turned clockwise by a right angle points outwards when the vertices run
        // counter-clockwise: edge (1, 0) gives (0, -1).
        normals[i] = b2Vec2(e.y, e.x * (-1.0f));
        normals[i].normalize();
    }
    computeTangents();

    // Two vertices enclose no area, so the centroid is their midpoint.
    if (count == 2) {
        centroid = b2Vec2((vertices[1].x + vertices[0].x) * 0.5f, (vertices[1].y + vertices[0].y) * 0.5f);
        return;
    }

    EdgeTerms terms;
    for (int32 i = 0; i < count; ++i) terms.add(vertices[i], vertices[i + 1 < count ? i + 1 : 0]);
    // A sliver at or below 2^-23 would blow up 1/area; it gets a fixed scale instead.
    const float k = b2_epsilon - terms.area >= 0.0f ? 4194304.0f : 1.0f / terms.area;
    centroid = b2Vec2(terms.cx * k, terms.cy * k);
}

void b2PolygonShape::setAsOrientedBox(float hx, float hy, const b2Vec2& center, float angle) {
    vertexCount = 4;
    placePoints(4);
    vertices[0] = b2Vec2(-hx, -hy);
    vertices[1] = b2Vec2(hx, -hy);
    vertices[2] = b2Vec2(hx, hy);
    vertices[3] = b2Vec2(-hx, hy);
    normals[0] = b2Vec2(0.0f, -1.0f);
    normals[1] = b2Vec2(1.0f, 0.0f);
    normals[2] = b2Vec2(0.0f, 1.0f);
    normals[3] = b2Vec2(-1.0f, 0.0f);
    centroid = center;

    const float cs = b2SinCos(angle, 1);
    const float sn = b2SinCos(angle, 0);
    for (int32 i = 0; i < 4; ++i) {
        // Copies are taken because y is overwritten before x is computed from the old y. For a
        // quarter turn, corner (2, -1) becomes (1, 2) plus the centre.
        const b2Vec2 v = vertices[i];
        const b2Vec2 n = normals[i];
        vertices[i].y = static_cast<float>(b2Fma64(v.y, cs, static_cast<float>(b2Fma64(v.x, sn, center.y))));
        vertices[i].x = static_cast<float>(b2Fma64(v.x, cs, center.x)) - v.y * sn;
        // Normals are directions, so they are rotated but not shifted by the centre.
        normals[i].y = static_cast<float>(b2Fma64(n.x, sn, n.y * cs));
        normals[i].x = static_cast<float>(b2Fma64(n.x, cs, -(n.y * sn)));
    }
    computeTangents();
}

void b2PolygonShape::setAsEdge(const b2Vec2& a, const b2Vec2& b) {
    vertexCount = 2;
    placePoints(2);
    vertices[0] = a;
    vertices[1] = b;
    centroid = b2Vec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    // The two normals are opposite, one for each side: from (0, 0) to (2, 0) they are (0, -1) and
    // (0, 1).
    b2Vec2 n(b.y - a.y, (b.x - a.x) * (-1.0f));
    n.normalize();
    normals[0] = n;
    normals[1] = -n;
    computeTangents();
}

bool b2PolygonShape::testPoint(const b2Transform& xf, const b2Vec2& q) const {
    const b2Vec2 local = b2InvXfP(xf, q);
    for (int32 i = 0; i < vertexCount; ++i) {
        // One edge with the point in front of it is enough to reject. A point exactly on an edge
        // line passes, and the skin radius is not counted.
        if (b2DotP(normals[i], local - vertices[i]) > 0.0f) return false;
    }
    return true;
}

void b2PolygonShape::rayCast(b2RayCastOutput* output, const b2RayCastInput& input,
                             const b2Transform& xf) const {
    output->hit = false;
    const b2Vec2 p1 = b2InvXfP(xf, input.p1);
    const b2Vec2 p2 = b2InvXfP(xf, input.p2);
    const b2Vec2 d = p2 - p1;
    // The ray is clipped to the range [lower, upper] by each edge in turn, and whatever remains
    // lies inside the polygon.
    float lower = 0.0f;
    float upper = input.maxFraction;
    int32 index = -1;

    for (int32 i = 0; i < vertexCount; ++i) {
        const float numerator = b2DotP(normals[i], vertices[i] - p1);
        const float denominator = b2DotP(normals[i], d);
        if (denominator == 0.0f) {
            // Parallel to this edge: outside its half-plane the ray can never enter.
            if (numerator < 0.0f) return;
        } else if (denominator < 0.0f && numerator < lower * denominator) {
            lower = numerator / denominator;
            index = i;
        } else if (denominator > 0.0f && numerator < upper * denominator) {
            upper = numerator / denominator;
        }
        if (upper < lower) return;
    }

    // No entering edge was recorded if the ray starts inside, so that case reports no hit.
    if (index >= 0) {
        output->fraction = lower;
        output->hit = true;
        output->normal = b2RotP(xf.R, normals[index]);
    }
}

void b2PolygonShape::computeAABB(b2AABB* aabb, const b2Transform& xf) const {
    // An empty polygon has no vertex 0 to start from; it boxes the body origin.
    b2Vec2 lower = vertexCount > 0 ? b2XfP(xf, vertices[0]) : xf.position;
    b2Vec2 upper = lower;
    for (int32 i = 1; i < vertexCount; ++i) {
        const b2Vec2 v = b2XfP(xf, vertices[i]);
        lower = b2Vec2(lower.x < v.x ? lower.x : v.x, lower.y < v.y ? lower.y : v.y);
        upper = b2Vec2(upper.x > v.x ? upper.x : v.x, upper.y > v.y ? upper.y : v.y);
    }
    // The skin widens the box on all sides.
    aabb->lowerBound = b2Vec2(lower.x - radius, lower.y - radius);
    aabb->upperBound = b2Vec2(upper.x + radius, upper.y + radius);
}

void b2PolygonShape::computeMass(b2MassData* massData, float density) const {
    if (vertexCount == 2) {
        massData->mass = 0.0f;
        massData->I = 0.0f;
        massData->center =
            b2Vec2((vertices[0].x + vertices[1].x) * 0.5f, (vertices[0].y + vertices[1].y) * 0.5f);
        return;
    }

    EdgeTerms terms;
    float I = 0.0f;
    for (int32 i = 0; i < vertexCount; ++i) {
        const b2Vec2& p = vertices[i];
        const b2Vec2& q = vertices[i + 1 < vertexCount ? i + 1 : 0];
        const float D = terms.add(p, q);
        const float ix =
            static_cast<float>(b2Fma64(q.x, q.x, static_cast<float>(b2Fma64(p.x, p.x, q.x * p.x))));
        const float iy =
            static_cast<float>(b2Fma64(q.y, q.y, static_cast<float>(b2Fma64(p.y, p.y, p.y * q.y))));
        // Each edge adds D * (ix + iy) / 12, the inertia about the body origin and not the
        // centroid. The unit square with a corner at the origin gives 4/12 + 4/12 = 2/3.
        I = static_cast<float>(b2Fma64(
            D, static_cast<float>(b2Fma64(ix, static_cast<double>(0.083333336f), iy * 0.083333336f)), I));
    }

    massData->mass = terms.area * density;
    massData->center = b2Vec2((1.0f / terms.area) * terms.cx, (1.0f / terms.area) * terms.cy);
    massData->I = I * density;
}
