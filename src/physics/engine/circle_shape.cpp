/*
 * Answers the shape queries for a circle: copying, point test, ray cast, bounding box and mass.
 * The placed queries first move the centre p to world space and then work with the radius alone,
 * as a circle looks the same at any rotation.
 */
#include "physics/engine/circle_shape.h"

#include <new>

#include "physics/engine/block_allocator.h"

b2Shape* b2CircleShape::clone(b2BlockAllocator* allocator) const {
    void* mem = allocator->allocate(sizeof(b2CircleShape));
    b2CircleShape* copy = new (mem) b2CircleShape;
    copy->type = type;
    copy->radius = radius;
    copy->p = p;
    return copy;
}

bool b2CircleShape::testPoint(const b2Transform& xf, const b2Vec2& q) const {
    const b2Vec2 c = b2Xf32(xf, p);
    const b2Vec2 d = q - c;
    // Squared lengths avoid a root, and a point exactly on the rim counts as inside.
    return b2Dot32(d, d) <= radius * radius;
}

void b2CircleShape::rayCast(b2RayCastOutput* output, const b2RayCastInput& input,
                            const b2Transform& xf) const {
    const b2Vec2 c = b2Xf32(xf, p);
    const b2Vec2 s = input.p1 - c;
    // Squared distance from the centre to the start, less the squared radius.
    const float b = -b2Fma32(radius, radius, -b2Dot32(s, s));
    if (b < 0.0f) {
        // The segment starts inside the circle.
        output->normal.setZero();
        output->fraction = 0.0f;
        output->hit = true;
        return;
    }

    const b2Vec2 r = input.p2 - input.p1;
    const float c1 = b2Fma32(r.x, s.x, s.y * r.y);
    const float rr = b2Dot32(r, r);
    const float sigma = b2Fma32(c1, c1, -(b * rr));
    // A negative sigma means the line misses the circle; a tiny rr means the segment has no usable
    // direction and would spoil the division below.
    if (sigma < 0.0f || rr < b2_epsilon) {
        output->hit = false;
        return;
    }

    // The nearer root, still scaled by rr. For a unit circle at the origin and a ray from (-3, 0)
    // to (1, 0), c1 = -12, rr = 16 and sigma = 16, so a = 8 and the fraction is 0.5.
    float a = -(c1 + std::sqrt(sigma));
    if (a < 0.0f || a > rr * input.maxFraction) {
        output->hit = false;
        return;
    }

    output->hit = true;
    a = a / rr;
    output->normal = b2Vec2(b2Fma32(a, r.x, s.x), b2Fma32(a, r.y, s.y));
    output->fraction = a;
    output->normal.normalize();
}

void b2CircleShape::computeAABB(b2AABB* aabb, const b2Transform& xf) const {
    const b2Vec2 c = b2Xf32(xf, p);
    aabb->lowerBound = b2Vec2(c.x - radius, c.y - radius);
    aabb->upperBound = b2Vec2(c.x + radius, c.y + radius);
}

void b2CircleShape::computeMass(b2MassData* massData, float density) const {
    massData->mass = ((density * 3.1415927f) * radius) * radius;
    massData->center = p;
    // Half the squared radius is the disc about its own centre; adding p.p shifts the inertia to
    // the body origin.
    massData->I = b2Fma32(radius * 0.5f, radius, b2Dot32(p, p)) * massData->mass;
}
