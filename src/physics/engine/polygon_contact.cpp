/*
 * Builds a contact between two polygons in block allocator memory and, when evaluated, collides
 * them under their bodies' transforms into its manifold.
 */
#include "physics/engine/polygon_contact.h"

#include <new>

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"

b2Contact* b2PolygonContact::create(b2Fixture* fixtureA, b2Fixture* fixtureB, b2BlockAllocator* allocator) {
    void* mem = allocator->allocate(sizeof(b2PolygonContact));
    return new (mem) b2PolygonContact(fixtureA, fixtureB);
}

void b2PolygonContact::evaluate() {
    // Neither cast is checked, so both fixtures must hold polygons.
    b2CollidePolygons(&manifold, static_cast<const b2PolygonShape*>(fixtureA->shape), fixtureA->body->xf,
                      static_cast<const b2PolygonShape*>(fixtureB->shape), fixtureB->body->xf);
}
