// A circle of `radius` about `p` in body coordinates.
#pragma once

#include "physics/engine/shape.h"

// The constructor sets the type tag but not the radius, which is inherited. clone copies field by
// field, so a field added here must be added there too.
class b2CircleShape : public b2Shape {
public:
    b2CircleShape() { type = e_circle; }

    b2Shape* clone(b2BlockAllocator* allocator) const override;
    bool testPoint(const b2Transform& xf, const b2Vec2& p) const override;
    void rayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf) const override;
    void computeAABB(b2AABB* aabb, const b2Transform& xf) const override;
    void computeMass(b2MassData* massData, float density) const override;

    b2Vec2 p;
};
