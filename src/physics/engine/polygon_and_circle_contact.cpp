/*
 * Builds a polygon and circle contact in block allocator memory and, when evaluated, has the
 * collision routine write its manifold from both shapes and their bodies' transforms.
 */
#include "physics/engine/polygon_and_circle_contact.h"

#include <new>

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"

b2Contact* b2PolygonAndCircleContact::create(b2Fixture* fixtureA, b2Fixture* fixtureB,
                                             b2BlockAllocator* allocator) {
    void* mem = allocator->allocate(sizeof(b2PolygonAndCircleContact));
    return new (mem) b2PolygonAndCircleContact(fixtureA, fixtureB);
}

void b2PolygonAndCircleContact::evaluate() {
    // The casts are unchecked, so fixture A must hold the polygon and fixture B the circle.
    b2CollidePolygonAndCircle(&manifold, static_cast<const b2PolygonShape*>(fixtureA->shape),
                              fixtureA->body->xf, static_cast<const b2CircleShape*>(fixtureB->shape),
                              fixtureB->body->xf);
}
