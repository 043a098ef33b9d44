/*
 * Keeps the world's linked lists of bodies and joints consistent while objects are created in and
 * returned to blocks of its allocator. A joint sits in the world's list and also, through one edge
 * per body, in the lists of the bodies it connects, so linking and release have to update all of
 * them together. Destroying a body first takes down its joints, contacts and fixtures.
 */
#include "physics/engine/world.h"

#include <new>

#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/joint.h"

namespace {

void linkEdge(b2JointEdge* edge, b2Joint* joint, b2Body* owner, b2Body* other) {
    edge->joint = joint;
    edge->other = other;
    edge->prev = nullptr;
    edge->next = owner->jointList;
    if (owner->jointList) owner->jointList->prev = edge;
    owner->jointList = edge;
}

void unlinkEdge(b2JointEdge* edge, b2Body* owner) {
    if (edge->prev) edge->prev->next = edge->next;
    if (edge->next) edge->next->prev = edge->prev;
    if (edge == owner->jointList) owner->jointList = edge->next;
    edge->prev = nullptr;
    edge->next = nullptr;
}

// A joint that forbids collision asks the pair's contacts to be filtered again.
void refilterContactsWith(b2Body* search, const b2Body* other) {
    for (b2ContactEdge* edge = search->contactList; edge; edge = edge->next) {
        if (edge->other == other) edge->contact->flags |= b2Contact::e_filterFlag;
    }
}

// destroyJoint without the lock check, shared with destroyBody.
void releaseJoint(b2World* world, b2Joint* joint) {
    // Read now, because the joint's block has been given back by the time the flag is needed.
    const bool collideConnected = joint->collideConnected;

    if (joint->prev) joint->prev->next = joint->next;
    if (joint->next) joint->next->prev = joint->prev;
    if (joint == world->jointList) world->jointList = joint->next;

    b2Body* bodyA = joint->bodyA;
    b2Body* bodyB = joint->bodyB;
    bodyA->wakeUp();
    if (bodyB) bodyB->wakeUp();

    unlinkEdge(&joint->edgeA, bodyA);
    if (bodyB) unlinkEdge(&joint->edgeB, bodyB);

    b2Joint::destroy(joint, &world->blockAllocator);
    --world->jointCount;

    // The joint no longer keeps the pair apart, so contacts between them are marked for another
    // filtering; nothing is filtered here.
    if (bodyB && !collideConnected) refilterContactsWith(bodyB, bodyA);
}

}  // namespace

b2World::b2World(const b2Vec2& gravity_, bool allowSleep_)
    : flags(0),
      bodyList(nullptr),
      bodyTail(nullptr),
      jointList(nullptr),
      bodyCount(0),
      jointCount(0),
      gravity(gravity_),
      allowSleep(allowSleep_),
      invDt0(0.0f),
      warmStarting(true),
      continuousPhysics(true) {
    contactManager.allocator = &blockAllocator;
}

b2World::~b2World() {
    // The block allocator frees every object's memory at once; only the polygons' vertex and
    // normal arrays live outside it, and they would leak without their shapes' destructors.
    for (b2Body* b = bodyList; b; b = b->next) {
        for (b2Fixture* f = b->fixtureList; f; f = f->next) {
            if (f->shape) f->shape->~b2Shape();
            f->shape = nullptr;
        }
    }
}

b2Body* b2World::createBody(const b2BodyDef* def) {
    if (isLocked()) return nullptr;

    void* mem = blockAllocator.allocate(sizeof(b2Body));
    b2Body* body = new (mem) b2Body(def, this);

    // A new body enters at the head, the static end of the list; refileBody moves it once it turns
    // dynamic.
    body->prev = nullptr;
    body->next = bodyList;
    if (bodyList) {
        bodyList->prev = body;
    } else {
        bodyTail = body;
    }
    bodyList = body;
    ++bodyCount;
    return body;
}

// Unlinks the body, then files it at the tail if dynamic and at the head if not, because solve
// walks from the tail and stops at a static body. When S1 turns dynamic, S1 S2 D1 becomes S2 D1
// S1.
void b2World::refileBody(b2Body* body) {
    if (body->prev) body->prev->next = body->next;
    if (body->next) body->next->prev = body->prev;
    if (body == bodyList) bodyList = body->next;
    if (body == bodyTail) bodyTail = body->prev;

    if (body->isDynamic) {
        body->prev = bodyTail;
        body->next = nullptr;
        if (bodyTail) bodyTail->next = body;
        bodyTail = body;
    } else {
        body->prev = nullptr;
        body->next = bodyList;
        if (bodyList) bodyList->prev = body;
        bodyList = body;
    }
    // Unlinking the only body left both ends null, and the branch above set just one of them.
    if (!bodyList) bodyList = body;
    if (!bodyTail) bodyTail = body;
}

// Joints go first, while the body's contact list is still whole, because releaseJoint may walk it.
// Each release unlinks the edge at the head of jointList, which is what ends the loop. Contacts go
// before the fixtures they point to.
void b2World::destroyBody(b2Body* body) {
    if (isLocked()) return;

    while (body->jointList) releaseJoint(this, body->jointList->joint);
    body->jointList = nullptr;

    for (b2ContactEdge* edge = body->contactList; edge;) {
        b2Contact* contact = edge->contact;
        edge = edge->next;
        contactManager.destroyContact(contact);
    }
    body->contactList = nullptr;

    for (b2Fixture* f = body->fixtureList; f;) {
        b2Fixture* next = f->next;
        f->destroy(&blockAllocator, &contactManager.broadPhase);
        f->~b2Fixture();
        blockAllocator.free(f, sizeof(b2Fixture));
        f = next;
    }
    body->fixtureList = nullptr;
    body->fixtureCount = 0;

    if (body->prev) body->prev->next = body->next;
    if (body->next) body->next->prev = body->prev;
    if (body == bodyList) bodyList = body->next;
    if (body == bodyTail) bodyTail = body->prev;
    --bodyCount;

    body->~b2Body();
    blockAllocator.free(body, sizeof(b2Body));
}

b2Joint* b2World::createJoint(const b2JointDef* def) {
    if (isLocked()) return nullptr;

    b2Joint* joint = b2Joint::create(def, &blockAllocator);
    if (!joint) return nullptr;

    joint->prev = nullptr;
    joint->next = jointList;
    if (jointList) jointList->prev = joint;
    jointList = joint;
    ++jointCount;

    b2Body* bodyA = joint->bodyA;
    b2Body* bodyB = joint->bodyB;
    // A joint may have no second body. The other of edgeA is then null, and code walking the edges
    // must check for it.
    linkEdge(&joint->edgeA, joint, bodyA, bodyB);
    if (bodyB) linkEdge(&joint->edgeB, joint, bodyB, bodyA);

    // Contacts the pair already has are marked for filtering. Only one list is walked: B's if B is
    // dynamic, otherwise A's if A is.
    if (!def->collideConnected) {
        if (bodyB && bodyB->isDynamic) {
            refilterContactsWith(bodyB, bodyA);
        } else if (bodyA->isDynamic) {
            refilterContactsWith(bodyA, bodyB);
        }
    }
    return joint;
}

void b2World::destroyJoint(b2Joint* joint) {
    if (isLocked()) return;
    releaseJoint(this, joint);
}

// This also works while locked. Both solving passes hand the pointer to their island as they
// start, so a listener must outlive a running step.
void b2World::setContactListener(b2ContactListener* listener) {
    contactManager.contactListener = listener;
}
