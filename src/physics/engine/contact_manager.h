// Makes contacts from the broad phase's pairs, updates them every step, destroys the
// ones whose boxes part or that the filter now rejects, and reports to one listener.
#pragma once

#include <vector>

#include "physics/engine/broad_phase.h"
#include "physics/engine/world_callbacks.h"

class b2BlockAllocator;
class b2Contact;
class b2Fixture;

class b2ContactManager {
public:
    b2ContactManager();
    b2ContactManager(const b2ContactManager&) = delete;
    b2ContactManager& operator=(const b2ContactManager&) = delete;

    void findNewContacts();
    // The broad phase's receiver of pairs.
    void addPair(b2Fixture* fixtureA, b2Fixture* fixtureB);
    // Asks for what addPair reads first for a pair it is about to get.
    void prefetchPair(const b2Fixture* fixtureA, const b2Fixture* fixtureB) const;
    void collide();
    void destroyContact(b2Contact* contact);

    b2BroadPhase broadPhase;
    b2Contact* contactList;
    int32 contactCount;
    b2ContactFilter* contactFilter;
    b2ContactListener* contactListener;
    b2BlockAllocator* allocator;  // the world's

    // The continuous contacts collide left, in list order, and the list's head at its end:
    // contacts made later go in front of it. The continuous pass of the same step starts
    // from these instead of walking every contact.
    std::vector<b2Contact*> continuousContacts;
    b2Contact* headAfterCollide = nullptr;
};
