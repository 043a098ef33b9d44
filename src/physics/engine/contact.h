// A contact: one pair of fixtures whose fattened boxes overlap, with the manifold the
// narrow phase keeps up to date. Contacts live in the world's list and in both bodies'.
#pragma once

#include "physics/engine/collision.h"

class b2Body;
class b2Contact;
class b2Fixture;
class b2BlockAllocator;
class b2ContactListener;

// One entry of a body's doubly linked contact list.
struct b2ContactEdge {
    b2Body* other = nullptr;
    b2Contact* contact = nullptr;
    b2ContactEdge* prev = nullptr;
    b2ContactEdge* next = nullptr;
};

class b2Contact {
public:
    enum Flags : uint32 {
        e_sensorFlag = 0x01,      // not solved
        e_continuousFlag = 0x02,  // a body is static or a bullet
        e_islandFlag = 0x04,
        e_toiFlag = 0x08,  // toi holds the cached time of impact
        e_touchingFlag = 0x10,
        e_filterFlag = 0x40,  // re-run the filter before the next update
    };

    virtual ~b2Contact() = default;
    virtual void evaluate() = 0;

    // Null when the shape pair has no contact class. The result may hold the two
    // fixtures swapped: read them back from the contact.
    static b2Contact* create(b2Fixture* fixtureA, b2Fixture* fixtureB, b2BlockAllocator* allocator);
    // Wakes both bodies first when the contact was touching.
    static void destroy(b2Contact* contact, b2BlockAllocator* allocator);
    // Runs the destructor and hands the block back.
    static void release(b2Contact* contact, b2BlockAllocator* allocator);

    void update(b2ContactListener* listener);
    float computeTOI(const b2Sweep& sweepA, const b2Sweep& sweepB) const;

    bool isTouching() const { return (flags & e_touchingFlag) != 0; }
    bool isSensor() const { return (flags & e_sensorFlag) != 0; }

    uint32 flags;
    // The host's own number for the contact, zero when it has none; the engine never reads it.
    uint32 hostSlot;
    b2Contact* prev;
    b2Contact* next;
    b2ContactEdge nodeA;  // in body A's list; other is body B
    b2ContactEdge nodeB;  // in body B's list; other is body A
    b2Fixture* fixtureA;
    b2Fixture* fixtureB;
    b2Manifold manifold;
    float toi;

protected:
    b2Contact(b2Fixture* fixtureA, b2Fixture* fixtureB);
    b2Contact(const b2Contact&) = delete;
    b2Contact& operator=(const b2Contact&) = delete;
};
