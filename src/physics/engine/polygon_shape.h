// A convex polygon of any number of counter-clockwise vertices (two make an edge), with
// one outward unit normal per edge and the polygon skin as its radius. Convexity and
// winding are the caller's to guarantee.
#pragma once

#include <vector>

#include "physics/engine/shape.h"

class b2PolygonShape : public b2Shape {
public:
    b2PolygonShape() {
        type = e_polygon;
        radius = b2_polygonRadius;
    }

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
    std::vector<b2Vec2> vertices;
    std::vector<b2Vec2> normals;  // normal i belongs to the edge from vertex i to vertex i+1
    // Edge i's direction, normalised: what polygon collision takes as a reference face's
    // tangent, worked out once per shape instead of once per contact and step.
    std::vector<b2Vec2> tangents;
    int32 vertexCount = 0;

private:
    void computeTangents();
};
