/*
 * Manages a fixture's life on its body. Creation copies the definition, clones the shape and
 * enters its box in the broad phase; synchronize refreshes that box as the body moves, and destroy
 * gives up both proxy and shape. The two setters change a live fixture and pass the change on by
 * setting flags on its contacts, found through the body's contact list.
 */
#include "physics/engine/fixture.h"

#include "physics/engine/body.h"
#include "physics/engine/broad_phase.h"
#include "physics/engine/contact.h"

void b2Fixture::create(b2BlockAllocator* allocator, b2BroadPhase* broadPhase, b2Body* owner,
                       const b2FixtureDef* def) {
    userData = def->userData;
    friction = def->friction;
    frictionForPlayer = def->frictionForPlayer;
    restitution = def->restitution;
    isPlayer = def->isPlayer;
    filter = def->filter;
    isSensor = def->isSensor;
    restitutionDisabled = false;
    body = owner;
    shape = def->shape->clone(allocator);
    shape->computeMass(&massData, def->density);
    // The box comes from the owner's current transform, so the body must be placed before this
    // call, and the proxy in turn needs the finished box.
    shape->computeAABB(&aabb, owner->xf);
    proxyId = broadPhase->createProxy(aabb, this);
}

void b2Fixture::destroy(b2BlockAllocator* allocator, b2BroadPhase* broadPhase) {
    if (proxyId != b2_nullNode) {
        broadPhase->destroyProxy(proxyId);
        proxyId = b2_nullNode;
    }
    b2DestroyShape(shape, allocator);
    shape = nullptr;
    body = nullptr;
    next = nullptr;
}

void b2Fixture::synchronize(b2BroadPhase* broadPhase, const b2Transform& xf1, const b2Transform& xf2) {
    if (proxyId == b2_nullNode) return;
    b2AABB a1, a2;
    shape->computeAABB(&a1, xf1);
    shape->computeAABB(&a2, xf2);
    // Each side takes the outer of the two boxes, so the result covers both ends of the motion: x
    // ranges 1 to 2 and 3 to 4 give 1 to 4.
    aabb.lowerBound.x = a1.lowerBound.x - a2.lowerBound.x >= 0.0f ? a2.lowerBound.x : a1.lowerBound.x;
    aabb.lowerBound.y = a1.lowerBound.y - a2.lowerBound.y >= 0.0f ? a2.lowerBound.y : a1.lowerBound.y;
    aabb.upperBound.x = a2.upperBound.x - a1.upperBound.x >= 0.0f ? a2.upperBound.x : a1.upperBound.x;
    aabb.upperBound.y = a2.upperBound.y - a1.upperBound.y >= 0.0f ? a2.upperBound.y : a1.upperBound.y;
    broadPhase->moveProxy(proxyId, aabb, xf2.position - xf1.position);
}

void b2Fixture::setFilterData(const b2FilterData& data) {
    filter = data;
    if (!body) return;
    for (b2ContactEdge* edge = body->contactList; edge; edge = edge->next) {
        b2Contact* contact = edge->contact;
        // The new filter is not evaluated here; the contact is only marked.
        if (contact->fixtureA == this || contact->fixtureB == this) contact->flags |= b2Contact::e_filterFlag;
    }
}

void b2Fixture::setSensor(bool flag) {
    if (flag == isSensor) return;
    isSensor = flag;
    if (!body) return;
    body->wakeUp();
    for (b2ContactEdge* edge = body->contactList; edge; edge = edge->next) {
        b2Contact* contact = edge->contact;
        if (contact->fixtureA != this && contact->fixtureB != this) continue;
        // The other fixture may be a sensor as well, so clearing this one's flag does not by
        // itself make the contact solid again.
        if (contact->fixtureA->isSensor || contact->fixtureB->isSensor) {
            contact->flags |= b2Contact::e_sensorFlag;
        } else {
            contact->flags &= ~static_cast<uint32>(b2Contact::e_sensorFlag);
        }
    }
}
