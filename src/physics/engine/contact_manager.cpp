/*
 * Keeps the world's contacts in step with the broad phase. findNewContacts has it report pairs to
 * addPair, which drops unwanted ones and links a new contact into the world's list and both
 * bodies' lists. collide walks the world's list, destroys contacts that no longer apply, updates
 * the awake rest and gathers the continuous ones. New contacts go in at the front, so a walk under
 * way never meets them.
 */
#include "physics/engine/contact_manager.h"

#include "physics/engine/body.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"

namespace {

// The edge's own pointers stay as they were; its contact is about to be freed.
void unlinkEdge(b2ContactEdge* edge, b2Body* body) {
    if (edge->prev) edge->prev->next = edge->next;
    if (edge->next) edge->next->prev = edge->prev;
    if (edge == body->contactList) body->contactList = edge->next;
}

void prependEdge(b2ContactEdge* edge, b2Contact* contact, b2Body* owner, b2Body* other) {
    edge->contact = contact;
    edge->other = other;
    edge->prev = nullptr;
    edge->next = owner->contactList;
    if (owner->contactList != nullptr) owner->contactList->prev = edge;
    owner->contactList = edge;
}

}  // namespace

b2ContactManager::b2ContactManager()
    : contactList(nullptr),
      contactCount(0),
      contactFilter(b2DefaultContactFilter()),
      contactListener(b2DefaultContactListener()),
      allocator(nullptr) {}

void b2ContactManager::findNewContacts() {
    broadPhase.updatePairs(this);
}

// Body B's list head is included because addPair searches that list for an existing contact.
void b2ContactManager::prefetchPair(const b2Fixture* fixtureA, const b2Fixture* fixtureB) const {
    b2Prefetch(fixtureA->body);
    const b2Body* bodyB = fixtureB->body;
    b2Prefetch(bodyB);
    b2Prefetch(&bodyB->contactList);
}

void b2ContactManager::addPair(b2Fixture* fixtureA, b2Fixture* fixtureB) {
    b2Body* bodyA = fixtureA->body;
    b2Body* bodyB = fixtureB->body;
    if (bodyA == bodyB) return;
    if (bodyA->isStatic() && bodyB->isStatic()) return;

    // Each contact sits in the lists of both bodies, so searching one is enough. Both orders are
    // compared because create may have swapped the fixtures.
    for (b2ContactEdge* edge = bodyB->contactList; edge != nullptr; edge = edge->next) {
        if (edge->other != bodyA) continue;
        const b2Fixture* fA = edge->contact->fixtureA;
        const b2Fixture* fB = edge->contact->fixtureB;
        if ((fA == fixtureA && fB == fixtureB) || (fA == fixtureB && fB == fixtureA)) return;
    }

    if (bodyB->jointBlocksCollision(bodyA)) return;
    // The filter comes last, so it is asked only about pairs that have no contact yet; a null
    // filter accepts them all.
    if (contactFilter != nullptr && !contactFilter->shouldCollide(fixtureA, fixtureB)) return;

    b2Contact* c = b2Contact::create(fixtureA, fixtureB, allocator);
    if (c == nullptr) return;

    // The contact may hold the fixtures swapped.
    bodyA = c->fixtureA->body;
    bodyB = c->fixtureB->body;

    c->prev = nullptr;
    c->next = contactList;
    if (contactList != nullptr) contactList->prev = c;
    contactList = c;

    // nodeA has to go with the body of the contact's own fixtureA, since destroyContact unlinks it
    // from there.
    prependEdge(&c->nodeA, c, bodyA, bodyB);
    prependEdge(&c->nodeB, c, bodyB, bodyA);
    ++contactCount;
}

// The listener hears first, while the contact is still linked and whole; the unlinking comes
// before b2Contact::destroy, which frees the memory the edges lie in.
void b2ContactManager::destroyContact(b2Contact* c) {
    if (c->manifold.pointCount > 0 && contactListener != nullptr) contactListener->EndContact(c);

    if (c->prev) c->prev->next = c->next;
    if (c->next) c->next->prev = c->prev;
    if (c == contactList) contactList = c->next;

    unlinkEdge(&c->nodeA, c->fixtureA->body);
    unlinkEdge(&c->nodeB, c->fixtureB->body);

    b2Contact::destroy(c, allocator);
    --contactCount;
}

void b2ContactManager::collide() {
    continuousContacts.clear();
    auto keep = [this](b2Contact* c) {
        if ((c->flags & b2Contact::e_continuousFlag) != 0) continuousContacts.push_back(c);
    };
    // Each contact waits on its own lines, then on its fixtures', then on their bodies' and shapes':
    // three walkers go ahead of the walk asking for each in turn. The world is locked, so only the
    // contact at hand can go meanwhile and the contacts the walkers stand on stay.
    constexpr int32 kAhead = 8;
    auto stepOn = [](b2Contact* from, int32 count) {
        for (int32 k = 0; k < count && from != nullptr; ++k) from = from->next;
        return from;
    };
    // Counting from 0 in a long list, far asks for contact 9 on turn 0, mid uses it on turn 5,
    // near on turn 7 and the walk on turn 9. A walker past the end is null and stays so.
    b2Contact* far = stepOn(contactList, kAhead);
    b2Contact* mid = stepOn(contactList, kAhead / 2);
    b2Contact* near = stepOn(contactList, kAhead / 4);
    b2Contact* c = contactList;
    while (c != nullptr) {
        // Stepping on reads the line asked for a turn ago.
        if (far != nullptr) far = far->next;
        if (far != nullptr) {
            b2Prefetch(&far->next);
            b2Prefetch(&far->fixtureA);
        }
        if (mid != nullptr) {
            b2Prefetch(&mid->fixtureA->body);
            b2Prefetch(&mid->fixtureA->proxyId);
            b2Prefetch(&mid->fixtureB->body);
            b2Prefetch(&mid->fixtureB->proxyId);
            mid = mid->next;
        }
        if (near != nullptr) {
            b2Prefetch(near->fixtureA->body);
            b2Prefetch(near->fixtureA->shape);
            b2Prefetch(near->fixtureB->body);
            b2Prefetch(near->fixtureB->shape);
            near = near->next;
        }
        // Taken now because destroyContact may free c.
        b2Contact* const next = c->next;
        b2Fixture* fixtureA = c->fixtureA;
        b2Fixture* fixtureB = c->fixtureB;
        b2Body* bodyA = fixtureA->body;
        b2Body* bodyB = fixtureB->body;

        // Skipped, but a body woken later in the step brings it back to the continuous pass.
        if (bodyA->isSleeping() && bodyB->isSleeping()) {
            keep(c);
            c = next;
            continue;
        }

        // Repeats addPair's checks on a contact already made, then clears the flag so that the
        // filter is asked once per request.
        if ((c->flags & b2Contact::e_filterFlag) != 0) {
            if ((bodyA->isStatic() && bodyB->isStatic()) || bodyB->jointBlocksCollision(bodyA) ||
                (contactFilter != nullptr && !contactFilter->shouldCollide(fixtureA, fixtureB))) {
                destroyContact(c);
                c = next;
                continue;
            }
            c->flags &= ~static_cast<uint32>(b2Contact::e_filterFlag);
        }

        if (!broadPhase.testOverlap(fixtureA->proxyId, fixtureB->proxyId)) {
            destroyContact(c);
        } else {
            c->update(contactListener);
            // Comes after update, which may have changed the continuous flag.
            keep(c);
        }
        c = next;
    }
    // Read only after the walk, since destroying the first contact moves the head.
    headAfterCollide = contactList;
}
