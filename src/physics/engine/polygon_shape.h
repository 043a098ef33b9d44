// A convex polygon of any number of counter-clockwise vertices (two make an edge), with
// one outward unit normal per edge and the polygon skin as its radius. Convexity and
// winding are the caller's to guarantee.
#pragma once

#include "physics/engine/shape.h"

// One of a polygon's arrays of points (vertices, normals or tangents), in storage the shape owns.
class b2PolygonPoints {
public:
    using iterator = b2Vec2*;
    using const_iterator = const b2Vec2*;

    b2Vec2* data() { return m_data; }
    const b2Vec2* data() const { return m_data; }
    int32 size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    b2Vec2& operator[](int32 index) { return m_data[index]; }
    const b2Vec2& operator[](int32 index) const { return m_data[index]; }
    b2Vec2* begin() { return m_data; }
    b2Vec2* end() { return m_data + m_size; }
    const b2Vec2* begin() const { return m_data; }
    const b2Vec2* end() const { return m_data + m_size; }
    bool operator==(const b2PolygonPoints& other) const;

private:
    friend class b2PolygonShape;
    b2Vec2* m_data = nullptr;
    int32 m_size = 0;
};

class b2PolygonShape : public b2Shape {
public:
    b2PolygonShape() {
        type = e_polygon;
        radius = b2_polygonRadius;
        placePoints(0);
    }
    b2PolygonShape(const b2PolygonShape& other);
    b2PolygonShape& operator=(const b2PolygonShape& other);
    ~b2PolygonShape() override;

    b2Shape* clone(b2BlockAllocator* allocator) const override;
    bool testPoint(const b2Transform& xf, const b2Vec2& p) const override;
    void rayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf) const override;
    void computeAABB(b2AABB* aabb, const b2Transform& xf) const override;
    void computeMass(b2MassData* massData, float density) const override;

    void set(const b2Vec2* points, int32 count);
    void setAsOrientedBox(float hx, float hy, const b2Vec2& center, float angle);
    void setAsEdge(const b2Vec2& a, const b2Vec2& b);

    const b2Vec2& getVertex(int32 index) const { return vertices[index]; }

    b2Vec2 centroid;
    b2PolygonPoints vertices;
    b2PolygonPoints normals;  // normal i belongs to the edge from vertex i to vertex i+1
    // Edge i's direction, normalised: what polygon collision takes as a reference face's
    // tangent, worked out once per shape instead of once per contact and step.
    b2PolygonPoints tangents;
    int32 vertexCount = 0;

private:
    // A shape's points live in the shape itself up to this many vertices, one array after the
    // other: collision and boxing then find a box's corners on the lines of the shape it just
    // read, wherever the shape was made, instead of in three blocks of the heap.
    static constexpr int32 kInlineVertices = 4;

    // Gives the three arrays room for count points each; what they held is lost.
    void placePoints(int32 count);
    void releasePoints();
    void computeTangents();

    b2Vec2 m_inline[3 * kInlineVertices];
};
