/*
 * Builds a circle contact in memory from the block allocator and refills its manifold from the two
 * bodies' current transforms.
 */
#include "physics/engine/circle_contact.h"

#include <new>

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/fixture.h"

b2Contact* b2CircleContact::create(b2Fixture* fixtureA, b2Fixture* fixtureB, b2BlockAllocator* allocator) {
    void* mem = allocator->allocate(sizeof(b2CircleContact));
    return new (mem) b2CircleContact(fixtureA, fixtureB);
}

// The casts are unchecked: both fixtures must carry circle shapes, which create does not test
// either.
void b2CircleContact::evaluate() {
    b2CollideCircles(&manifold, static_cast<const b2CircleShape*>(fixtureA->shape), fixtureA->body->xf,
                     static_cast<const b2CircleShape*>(fixtureB->shape), fixtureB->body->xf);
}
