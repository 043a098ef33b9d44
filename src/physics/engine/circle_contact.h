// Two circles.
#pragma once

#include "physics/engine/contact.h"

// Its manifold comes from b2CollideCircles; the private constructor makes create the way to obtain
// one.
class b2CircleContact : public b2Contact {
public:
    static b2Contact* create(b2Fixture* fixtureA, b2Fixture* fixtureB, b2BlockAllocator* allocator);

    void evaluate() override;

private:
    b2CircleContact(b2Fixture* fixtureA, b2Fixture* fixtureB) : b2Contact(fixtureA, fixtureB) {}
};
