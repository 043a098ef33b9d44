/*
 * Keeps a rigid body's mass, placement and fixtures consistent with each other. The sweep holds
 * the centre of mass and the angle, while xf holds the origin's placement; setTransform and
 * setLocalCenter derive the centre from xf, and synchronizeTransform goes the other way. Changes
 * to fixtures with mass lead to resetMassData, which moves the centre and reports through
 * dynamicChanged when the body starts or stops being dynamic. createFixture, destroyFixture,
 * setMassData and setTransform do nothing while the world is locked.
 */
#include "physics/engine/body.h"

#include <bit>
#include <new>

#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/joint.h"
#include "physics/engine/world.h"

// A new body has no mass and is not dynamic until a fixture with mass or setMassData changes that.
b2Body::b2Body(const b2BodyDef* def, b2World* owner)
    : linearVelocity(def->linearVelocity),
      angularVelocity(def->angularVelocity),
      flags(0),
      isDynamic(0),
      fixtureCount(0),
      fixtureList(nullptr),
      userData(def->userData),
      islandIndex(0),
      torque(0.0f),
      world(owner),
      prev(nullptr),
      next(nullptr),
      jointList(nullptr),
      contactList(nullptr),
      mass(0.0f),
      invMass(0.0f),
      I(0.0f),
      invI(0.0f),
      linearDamping(def->linearDamping),
      angularDamping(def->angularDamping),
      sleepTime(0.0f) {
    if (def->isBullet) flags |= e_bulletFlag;
    if (def->fixedRotation) flags |= e_fixedRotationFlag;
    if (def->allowSleep) flags |= e_allowSleepFlag;
    if (def->isSleeping) flags |= e_sleepFlag;

    xf.position = def->position;
    xf.R.set(def->angle);
    sweep.localCenter.setZero();
    // With the local centre at zero, the centre of mass is the position. Start and end of the
    // sweep are equal, so the body begins without motion to cover.
    sweep.c0 = sweep.c = def->position;
    sweep.a0 = sweep.a = def->angle;
    sweep.t0 = 0.0f;
}

b2Fixture* b2Body::createFixture(const b2FixtureDef* def) {
    if (world->isLocked()) return nullptr;

    // Comes from the block allocator, so destroyFixture runs the destructor by hand and gives back
    // the same size.
    void* mem = world->blockAllocator.allocate(sizeof(b2Fixture));
    b2Fixture* fixture = new (mem) b2Fixture;
    fixture->create(&world->blockAllocator, &world->contactManager.broadPhase, this, def);

    // Walks to the end so that the list keeps the order of creation.
    b2Fixture** link = &fixtureList;
    while (*link) link = &(*link)->next;
    *link = fixture;
    ++fixtureCount;

    // A fixture without mass leaves the mass data alone. One with mass recomputes it from all
    // fixtures, replacing values given to setMassData.
    if (fixture->massData.mass > 0.0f || fixture->massData.I > 0.0f) resetMassData();

    // The next step looks for the new fixture's contacts before anything else.
    world->flags |= b2World::e_newFixture;
    return fixture;
}

void b2Body::destroyFixture(b2Fixture* fixture) {
    if (world->isLocked()) return;

    b2Fixture** link = &fixtureList;
    while (*link && *link != fixture) link = &(*link)->next;
    // Not ours: nothing to unlink, so nothing may be freed either.
    if (!*link) return;
    *link = fixture->next;

    for (b2ContactEdge* edge = contactList; edge;) {
        b2Contact* contact = edge->contact;
        // Step on first, because destroying the contact takes its edge with it.
        edge = edge->next;
        if (contact->fixtureA == fixture || contact->fixtureB == fixture)
            world->contactManager.destroyContact(contact);
    }

    // Must be read before the fixture is destroyed and its memory given back.
    const bool hadMass = fixture->massData.mass > 0.0f || fixture->massData.I > 0.0f;
    fixture->destroy(&world->blockAllocator, &world->contactManager.broadPhase);
    fixture->~b2Fixture();
    world->blockAllocator.free(fixture, sizeof(b2Fixture));

    --fixtureCount;
    if (hadMass) resetMassData();
}

// Sums mass-weighted centres and then divides by the total: mass 1 at x = 0 and mass 3 at x = 4
// add up to 12, and 12 / 4 puts the centre at x = 3. Without mass the centre returns to the body's
// origin.
void b2Body::resetMassData() {
    mass = invMass = I = invI = 0.0f;
    b2Vec2 c(0.0f, 0.0f);
    for (const b2Fixture* f = fixtureList; f; f = f->next) {
        const float m = f->massData.mass;
        mass = mass + m;
        c.x = b2Fma32(m, f->massData.center.x, c.x);
        c.y = b2Fma32(m, f->massData.center.y, c.y);
        I = I + f->massData.I;
    }

    if (mass > 0.0f) {
        invMass = 1.0f / mass;
        c = b2Vec2(c.x * invMass, c.y * invMass);
    }

    if (I > 0.0f && (flags & e_fixedRotationFlag) == 0) {
        // Shapes report inertia about the origin; move it to the centre with one rounding.
        I = -b2Fma32(mass, b2Dot32(c, c), -I);
        invI = 1.0f / I;
    } else {
        I = 0.0f;
        invI = 0.0f;
    }

    setLocalCenter(c);

    const uint16 wasDynamic = isDynamic;
    isDynamic = (invMass != 0.0f || invI != 0.0f) ? 1 : 0;
    if (isDynamic != wasDynamic) dynamicChanged();
}

void b2Body::setMassData(const b2MassData* md) {
    if (world->isLocked()) return;

    invMass = 0.0f;
    I = 0.0f;
    invI = 0.0f;
    mass = md->mass;
    if (mass > 0.0f) invMass = 1.0f / mass;

    if (md->I > 0.0f && (flags & e_fixedRotationFlag) == 0) {
        const float e = b2Fma32(mass, b2Dot32(md->center, md->center), -md->I);
        I = -e;
        invI = 1.0f / (-e);
    }

    setLocalCenter(md->center);

    const uint16 wasDynamic = isDynamic;
    isDynamic = (invMass != 0.0f || invI != 0.0f) ? 1 : 0;
    // Comes after setLocalCenter, which may have changed the velocity, so a body that cannot move
    // ends with exactly zero.
    if (isDynamic == 0) linearVelocity.setZero();
    if (isDynamic != wasDynamic) dynamicChanged();
}

// Expects isDynamic to hold its new value already. Contacts are only marked for filtering here,
// not destroyed.
void b2Body::dynamicChanged() {
    world->refileBody(this);
    for (b2ContactEdge* edge = contactList; edge; edge = edge->next)
        edge->contact->flags |= b2Contact::e_filterFlag;
}

// Turns the local centre into a world point using xf, which must be current. With angular velocity
// 2, a centre moving by (1, 0) adds 2 to the y velocity.
void b2Body::setLocalCenter(const b2Vec2& lc) {
    const b2Vec2 old = sweep.c;
    sweep.localCenter = lc;
    b2Vec2 c;
    c.x = b2Fma32(xf.R.col2.x, lc.y, b2Fma32(xf.R.col1.x, lc.x, xf.position.x));
    c.y = b2Fma32(xf.R.col2.y, lc.y, b2Fma32(xf.R.col1.y, lc.x, xf.position.y));
    sweep.c0 = sweep.c = c;
    // Keep the velocity of the points of the body as they were: the centre moved on a spinning body.
    linearVelocity.y = b2Fma32(c.x - old.x, angularVelocity, linearVelocity.y);
    linearVelocity.x = linearVelocity.x - (c.y - old.y) * angularVelocity;
}

void b2Body::setTransform(const b2Vec2& position, float angle) {
    if (world->isLocked()) return;

    xf.R.set(angle);
    xf.position = position;
    const float cs = xf.R.col1.x;
    const float sn = xf.R.col1.y;
    const b2Vec2& lc = sweep.localCenter;
    b2Vec2 c;
    c.x = b2Fma32(-sn, lc.y, b2Fma32(cs, lc.x, position.x));
    c.y = b2Fma32(cs, lc.y, b2Fma32(sn, lc.x, position.y));
    sweep.c0 = sweep.c = c;
    sweep.a0 = sweep.a = angle;

    b2BroadPhase& broadPhase = world->contactManager.broadPhase;
    for (b2Fixture* f = fixtureList; f; f = f->next) {
        // A fixture without a proxy is not in the broad phase, so there is no box to move.
        if (f->proxyId == b2_nullNode) continue;
        f->shape->computeAABB(&f->aabb, xf);
        broadPhase.moveProxy(f->proxyId, f->aabb, b2Vec2(0.0f, 0.0f));
    }
    // Runs after all proxies have moved, so that pairs are sought with the new boxes.
    world->contactManager.findNewContacts();
}

void b2Body::synchronizeTransform() {
    b2TransformFromCentre(&xf, sweep.c, sweep.a, sweep.localCenter);
    // Keeps the sine and cosine together with the exact bits of their angle, so that a later user
    // can tell whether they still apply.
    lastRotation.angleBits = std::bit_cast<uint32>(sweep.a);
    lastRotation.cs = xf.R.col1.x;
    lastRotation.sn = xf.R.col1.y;
}

// Gives each fixture the placement at the start of the sweep and the current one, so xf must have
// been brought up to date first.
B2_FMA_CLONES void b2Body::synchronizeFixtures() {
    b2Transform xf1;
    // Compares bits rather than values: the stored sine and cosine are reused only for the
    // identical angle, and are otherwise computed again.
    if (std::bit_cast<uint32>(sweep.a0) == startRotation.angleBits) {
        b2PlaceFromCentre(&xf1, sweep.c0, startRotation.cs, startRotation.sn, sweep.localCenter);
    } else {
        sweep.startTransform(&xf1);
    }
    b2BroadPhase* broadPhase = &world->contactManager.broadPhase;
    for (b2Fixture* f = fixtureList; f; f = f->next) f->synchronize(broadPhase, xf1, xf);
}

// Forces add up over several calls. The torque is the cross product of the arm from the centre of
// mass and the force: (0, 10) applied 2 to the right of the centre adds 20.
void b2Body::applyForce(const b2Vec2& f, const b2Vec2& point) {
    if (isSleeping()) wakeUp();
    force.x = f.x + force.x;
    force.y = force.y + f.y;
    const b2Vec2& c = sweep.c;
    torque = ((point.x - c.x) * f.y - (point.y - c.y) * f.x) + torque;
}

bool b2Body::jointBlocksCollision(const b2Body* other) const {
    for (const b2JointEdge* edge = jointList; edge; edge = edge->next) {
        // The first joint found to the other body decides, even when further joints connect the
        // two.
        if (edge->other == other) return !edge->joint->collideConnected;
    }
    return false;
}
