/*
 * Makes, refreshes and frees contacts. A table indexed by the two shape types names the contact
 * class for a pair and the fixture order it expects, and both creation and destruction look it up.
 * Each update runs the class's evaluate, carries impulses over from the previous manifold, brings
 * the flags up to date and only then reports to the listener.
 */
#include "physics/engine/contact.h"

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/circle_contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_and_circle_contact.h"
#include "physics/engine/polygon_contact.h"
#include "physics/engine/time_of_impact.h"
#include "physics/engine/world_callbacks.h"

namespace {

using CreateFn = b2Contact* (*)(b2Fixture*, b2Fixture*, b2BlockAllocator*);
using DestroyFn = void (*)(b2Contact*, b2BlockAllocator*);

struct RegistryEntry {
    CreateFn create;
    DestroyFn destroy;
    bool primary;  // false: the fixtures are handed over swapped
};

// Indexed by the shape types of fixture A and fixture B.
constexpr RegistryEntry kRegistry[b2Shape::e_typeCount][b2Shape::e_typeCount] = {
    {{&b2CircleContact::create, &b2Contact::release, true},
     {&b2PolygonAndCircleContact::create, &b2Contact::release, false}},
    {{&b2PolygonAndCircleContact::create, &b2Contact::release, true},
     {&b2PolygonContact::create, &b2Contact::release, true}},
};

// One block size serves every contact class.
static_assert(sizeof(b2CircleContact) == sizeof(b2Contact));
static_assert(sizeof(b2PolygonAndCircleContact) == sizeof(b2Contact));
static_assert(sizeof(b2PolygonContact) == sizeof(b2Contact));

// Null for a shape type outside the table; create turns that into no contact, while destroy relies
// on its contact having come through the table.
const RegistryEntry* registryEntry(const b2Fixture* fixtureA, const b2Fixture* fixtureB) {
    const int32 typeA = fixtureA->shape->type;
    const int32 typeB = fixtureB->shape->type;
    if (typeA < 0 || typeA >= b2Shape::e_typeCount || typeB < 0 || typeB >= b2Shape::e_typeCount)
        return nullptr;
    return &kRegistry[typeA][typeB];
}

bool staticOrBullet(const b2Body* body) {
    return body->isStatic() || (body->flags & b2Body::e_bulletFlag) != 0;
}

// Boxes that just touch count as overlapping: with a ending at x = 2 and b starting at 2, the
// difference is 0, not above it.
bool boxesOverlap(const b2AABB& a, const b2AABB& b) {
    if (b.lowerBound.x - a.upperBound.x > 0.0f || b.lowerBound.y - a.upperBound.y > 0.0f) return false;
    if (a.lowerBound.x - b.upperBound.x > 0.0f || a.lowerBound.y - b.upperBound.y > 0.0f) return false;
    return true;
}

}  // namespace

// toi is zero but not a cached result, since e_toiFlag starts clear. The sensor flag is settled
// here; update leaves it alone.
b2Contact::b2Contact(b2Fixture* fA, b2Fixture* fB)
    : flags(0), hostSlot(0), prev(nullptr), next(nullptr), fixtureA(fA), fixtureB(fB), toi(0.0f) {
    if (fA->isSensor || fB->isSensor) flags |= e_sensorFlag;
    if (staticOrBullet(fA->body) || staticOrBullet(fB->body)) flags |= e_continuousFlag;
    manifold.pointCount = 0;
}

b2Contact* b2Contact::create(b2Fixture* fixtureA, b2Fixture* fixtureB, b2BlockAllocator* allocator) {
    const RegistryEntry* entry = registryEntry(fixtureA, fixtureB);
    if (entry == nullptr || entry->create == nullptr) return nullptr;
    if (entry->primary) return entry->create(fixtureA, fixtureB, allocator);
    // A circle and a polygon arrive here in that order and are stored polygon first, so one class
    // serves both orders.
    return entry->create(fixtureB, fixtureA, allocator);
}

// The contact must already be out of every list, as its edges live in the block given back here.
void b2Contact::destroy(b2Contact* contact, b2BlockAllocator* allocator) {
    if (contact->manifold.pointCount > 0) {
        contact->fixtureA->body->wakeUp();
        contact->fixtureB->body->wakeUp();
    }
    registryEntry(contact->fixtureA, contact->fixtureB)->destroy(contact, allocator);
}

void b2Contact::release(b2Contact* contact, b2BlockAllocator* allocator) {
    contact->~b2Contact();
    allocator->free(contact, sizeof(b2Contact));
}

void b2Contact::update(b2ContactListener* listener) {
    // Copied because evaluate overwrites the manifold, while the impulse matching and PreSolve
    // still need the old points.
    const b2Manifold oldManifold = manifold;

    if (boxesOverlap(fixtureA->aabb, fixtureB->aabb)) {
        evaluate();
    } else {
        manifold.pointCount = 0;
    }

    b2Body* bodyA = fixtureA->body;
    b2Body* bodyB = fixtureB->body;
    const int32 oldCount = oldManifold.pointCount;
    const int32 newCount = manifold.pointCount;
    if (newCount == 0 && oldCount > 0) {
        bodyA->wakeUp();
        bodyB->wakeUp();
    }

    if (staticOrBullet(bodyA) || staticOrBullet(bodyB)) {
        flags |= e_continuousFlag;
    } else {
        flags &= ~static_cast<uint32>(e_continuousFlag);
    }

    // Warm starting: a point made by the same features as last step keeps its impulses.
    for (int32 i = 0; i < newCount; ++i) {
        b2ManifoldPoint* mp = manifold.points + i;
        mp->normalImpulse = 0.0f;
        mp->tangentImpulse = 0.0f;
        const uint32 key = mp->id.key();
        // An old point with normal impulse 5 and the same key hands on 5; without a match the new
        // point starts from 0.
        for (int32 j = 0; j < oldCount; ++j) {
            const b2ManifoldPoint& old = oldManifold.points[j];
            if (old.id.key() == key) {
                mp->normalImpulse = old.normalImpulse;
                mp->tangentImpulse = old.tangentImpulse;
                break;
            }
        }
    }

    if (newCount > 0) {
        flags |= e_touchingFlag;
    } else {
        flags &= ~static_cast<uint32>(e_touchingFlag);
    }

    if (listener == nullptr) return;
    if (oldCount == 0 && newCount > 0) listener->BeginContact(this);
    if (oldCount > 0 && newCount == 0) listener->EndContact(this);
    // Called on every update of a non-sensor contact, even with no points in the manifold.
    if ((flags & e_sensorFlag) == 0) listener->PreSolve(this, &oldManifold);
}

// Each sweep must match the fixture of the same letter, which create may have swapped. toi and its
// flag are left to the caller.
float b2Contact::computeTOI(const b2Sweep& sweepA, const b2Sweep& sweepB) const {
    b2TOIInput input;
    input.proxyA.set(fixtureA->shape);
    input.proxyB.set(fixtureB->shape);
    input.sweepA = sweepA;
    input.sweepB = sweepB;
    input.tolerance = b2_linearSlop;
    return b2TimeOfImpact(&input);
}
