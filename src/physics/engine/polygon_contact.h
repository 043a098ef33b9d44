// Two polygons.
#pragma once

#include "physics/engine/contact.h"

class b2PolygonContact : public b2Contact {
public:
    static b2Contact* create(b2Fixture* fixtureA, b2Fixture* fixtureB, b2BlockAllocator* allocator);

    void evaluate() override;

private:
    // Private, so outside code obtains contacts through create, which places them in the block
    // allocator's memory.
    b2PolygonContact(b2Fixture* fixtureA, b2Fixture* fixtureB) : b2Contact(fixtureA, fixtureB) {}
};
