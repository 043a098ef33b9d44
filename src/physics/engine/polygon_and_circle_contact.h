// A polygon (always fixture A) and a circle.
#pragma once

#include "physics/engine/contact.h"

class b2PolygonAndCircleContact : public b2Contact {
public:
    static b2Contact* create(b2Fixture* fixtureA, b2Fixture* fixtureB, b2BlockAllocator* allocator);

    void evaluate() override;

private:
    b2PolygonAndCircleContact(b2Fixture* fixtureA, b2Fixture* fixtureB) : b2Contact(fixtureA, fixtureB) {}
};
