// The geometry of a fixture in body coordinates: a circle or a convex polygon. Shapes
// answer four questions: box under a placement, mass for a density, point test, ray cast.
#pragma once

#include "physics/engine/engine_math.h"

class b2BlockAllocator;

struct b2MassData {
    float mass = 0.0f;
    b2Vec2 center;   // in body coordinates
    float I = 0.0f;  // about the body origin
};

struct b2RayCastInput {
    b2Vec2 p1, p2;
    float maxFraction = 1.0f;
};

struct b2RayCastOutput {
    b2Vec2 normal;
    float fraction = 0.0f;
    bool hit = false;
};

class b2Shape {
public:
    enum Type : int32 { e_circle = 0, e_polygon = 1, e_typeCount = 2 };

    virtual ~b2Shape() = default;
    // A copy living in a block of this shape's size from the allocator.
    virtual b2Shape* clone(b2BlockAllocator* allocator) const = 0;
    virtual bool testPoint(const b2Transform& xf, const b2Vec2& p) const = 0;
    virtual void rayCast(b2RayCastOutput* output, const b2RayCastInput& input,
                         const b2Transform& xf) const = 0;
    virtual void computeAABB(b2AABB* aabb, const b2Transform& xf) const = 0;
    virtual void computeMass(b2MassData* massData, float density) const = 0;

    int32 type = e_circle;
    float radius = 0.0f;

protected:
    b2Shape() = default;
    b2Shape(const b2Shape&) = default;
    b2Shape& operator=(const b2Shape&) = default;
};

// Runs the shape's destructor and hands its block back.
void b2DestroyShape(b2Shape* shape, b2BlockAllocator* allocator);
