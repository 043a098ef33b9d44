/*
 * Checks how a world keeps its bodies, fixtures, joints, contacts and broad-phase proxies
 * consistent as they are created, changed and destroyed. No test steps the world: they call the
 * structural methods directly, then read list links, counts and flags. Contacts therefore appear
 * when a test calls findNewContacts itself. Bodies made by the helper start without mass and
 * become dynamic once a fixture's density or setMassData gives them some, which also changes their
 * place in the body list. The contact filter test at the end needs no world and compares two bare
 * fixtures.
 */
#include <gtest/gtest.h>

#include <vector>

#include "physics/engine/circle_shape.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/joint.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"

namespace {

// GoogleTest builds a new fixture object for each test, so counts and lists start from an empty
// world and no test sees another's bodies.
class WorldFixture : public ::testing::Test {
protected:
    WorldFixture() : world(std::make_unique<b2World>(b2Vec2(0.0f, 0.0f), true)) {}

    // The body has no fixture yet, hence no mass, and is static until it gains some. The result is
    // null while the world is locked.
    b2Body* body(float x = 0.0f, float y = 0.0f) {
        b2BodyDef def;
        def.position = b2Vec2(x, y);
        return world->createBody(&def);
    }

    // The shape may be a local because createFixture clones it. Mass is density times area, so
    // radius 1 and density 1 give pi, while density 0 leaves a static body static.
    b2Fixture* circleOn(b2Body* b, float radius, float density, b2Vec2 p = b2Vec2()) {
        b2CircleShape shape;
        shape.radius = radius;
        shape.p = p;
        b2FixtureDef def;
        def.shape = &shape;
        def.density = density;
        return b->createFixture(&def);
    }

    b2Fixture* boxOn(b2Body* b, float h, float density) {
        b2PolygonShape shape;
        shape.setAsOrientedBox(h, h, b2Vec2(), 0.0f);
        b2FixtureDef def;
        def.shape = &shape;
        def.density = density;
        return b->createFixture(&def);
    }

    std::vector<b2Body*> bodies() const {
        std::vector<b2Body*> out;
        for (b2Body* b = world->bodyList; b; b = b->next) out.push_back(b);
        return out;
    }

    // Walks the list backwards too, so prev links and the tail are checked with next links.
    void expectBodies(const std::vector<b2Body*>& expected) const {
        EXPECT_EQ(bodies(), expected);
        std::vector<b2Body*> backwards;
        // Inserting at the front turns the tail-first walk back into head-first order, so both
        // walks can be compared with the same list.
        for (b2Body* b = world->bodyTail; b; b = b->prev) backwards.insert(backwards.begin(), b);
        EXPECT_EQ(backwards, expected);
        EXPECT_EQ(world->bodyCount, static_cast<int32>(expected.size()));
    }

    // Passing null for b attaches the joint to a alone. With collideConnected left false, the
    // joint stops its two bodies from colliding with each other.
    b2Joint* join(b2Body* a, b2Body* b, bool collideConnected = false) {
        b2JointDef def;
        def.type = e_unknownJoint;
        def.bodyA = a;
        def.bodyB = b;
        def.collideConnected = collideConnected;
        return world->createJoint(&def);
    }

    // Searches a's contact edges, where other is the body at the far end. If several fixture pairs
    // of the two bodies have contacts, the first in the list is returned; null means there is
    // none.
    static b2Contact* contactBetween(b2Body* a, b2Body* b) {
        for (b2ContactEdge* e = a->contactList; e; e = e->next) {
            if (e->other == b) return e->contact;
        }
        return nullptr;
    }

    // Held by pointer so that a test can destroy the world early with reset().
    std::unique_ptr<b2World> world;
};

TEST_F(WorldFixture, NewBodiesArePrependedAndMassMovesThemToTheTail) {
    b2Body* a = body();
    b2Body* b = body();
    b2Body* c = body();
    expectBodies({c, b, a});

    // A massless fixture keeps the body static and in place.
    circleOn(b, 1.0f, 0.0f);
    EXPECT_EQ(b->isDynamic, 0);
    expectBodies({c, b, a});

    circleOn(b, 1.0f, 1.0f);
    EXPECT_EQ(b->isDynamic, 1);
    // Gaining mass unlinks b from between c and a and appends it at the tail. As new bodies go in
    // at the head, static bodies stay in front of dynamic ones here.
    expectBodies({c, a, b});

    // Losing its mass sends it back to the head.
    b2MassData none;
    b->setMassData(&none);
    expectBodies({b, c, a});
}

TEST_F(WorldFixture, DestroyingBodiesKeepsHeadAndTailRight) {
    b2Body* a = body();
    b2Body* b = body();
    b2Body* c = body();
    world->destroyBody(a);  // the tail
    expectBodies({c, b});
    world->destroyBody(c);  // the head
    expectBodies({b});
    // The last body is head and tail at once, so removing it has to clear both pointers.
    world->destroyBody(b);
    expectBodies({});
    EXPECT_EQ(world->bodyList, nullptr);
    EXPECT_EQ(world->bodyTail, nullptr);
}

TEST_F(WorldFixture, FixturesStayInCreationOrderAndCarryTheirMaterial) {
    b2Body* b = body();
    b2CircleShape shape;
    shape.radius = 0.5f;
    std::vector<b2Fixture*> made;
    for (int i = 0; i < 4; ++i) {
        b2FixtureDef def;
        def.shape = &shape;
        def.friction = 0.1f * i;
        def.frictionForPlayer = 0.3f;
        def.restitution = 0.25f;
        def.isPlayer = i == 2;
        def.filter.groupIndex = -i;
        made.push_back(b->createFixture(&def));
    }
    std::vector<b2Fixture*> listed;
    for (b2Fixture* f = b->fixtureList; f; f = f->next) listed.push_back(f);
    // Fixtures are appended, unlike bodies and joints, which go in at the head.
    EXPECT_EQ(listed, made);
    EXPECT_EQ(b->fixtureCount, 4);
    EXPECT_EQ(made[3]->friction, 0.1f * 3);
    EXPECT_EQ(made[2]->isPlayer, true);
    EXPECT_EQ(made[1]->filter.groupIndex, -1);
    EXPECT_NE(made[0]->shape, &shape);  // a clone
    EXPECT_NE(made[0]->proxyId, b2_nullNode);
    EXPECT_EQ(world->contactManager.broadPhase.proxyCount, 4);
    EXPECT_NE(world->flags & b2World::e_newFixture, 0u);

    // Taking one from the middle has to link its neighbours to each other and give back its proxy.
    b->destroyFixture(made[1]);
    listed.clear();
    for (b2Fixture* f = b->fixtureList; f; f = f->next) listed.push_back(f);
    EXPECT_EQ(listed, (std::vector<b2Fixture*>{made[0], made[2], made[3]}));
    EXPECT_EQ(b->fixtureCount, 3);
    EXPECT_EQ(world->contactManager.broadPhase.proxyCount, 3);
}

TEST_F(WorldFixture, ResetMassDataMovesInertiaToTheCentre) {
    b2Body* b = body(1.0f, 2.0f);
    circleOn(b, 1.0f, 1.0f, b2Vec2(1.0f, 0.0f));
    circleOn(b, 1.0f, 1.0f, b2Vec2(-1.0f, 0.0f));
    const float m = 3.1415927f;
    EXPECT_FLOAT_EQ(b->mass, 2.0f * m);
    EXPECT_FLOAT_EQ(b->invMass, 1.0f / (2.0f * m));
    // The discs sit at +1 and -1 with equal mass, so their centres cancel out and the centre of
    // mass is the body's origin.
    EXPECT_EQ(b->sweep.localCenter, b2Vec2(0.0f, 0.0f));
    // Each disc: m/2 about its centre plus m at distance 1.
    EXPECT_FLOAT_EQ(b->I, 2.0f * (0.5f * m + m));
    EXPECT_EQ(b->sweep.c, b2Vec2(1.0f, 2.0f));

    // Removing one disc shifts the centre of mass onto the other.
    b->destroyFixture(b->fixtureList);
    EXPECT_FLOAT_EQ(b->mass, m);
    EXPECT_FLOAT_EQ(b->sweep.localCenter.x, -1.0f);
    EXPECT_FLOAT_EQ(b->sweep.c.x, 0.0f);
    EXPECT_FLOAT_EQ(b->I, 0.5f * m);
}

TEST_F(WorldFixture, SetMassDataDecidesWhetherABodyMoves) {
    struct Case {
        const char* what;
        bool startDynamic;
        bool fixedRotation;
        b2MassData md;
        uint16 isDynamic;
        float I;
        b2Vec2 linearVelocity;
    };
    b2MassData none;
    b2MassData heavy;
    heavy.mass = 2.0f;
    heavy.I = 3.0f;
    const Case cases[] = {
        {"moving body loses its mass", true, false, none, 0, 0.0f, b2Vec2(0.0f, 0.0f)},
        {"static body stays static", false, false, none, 0, 0.0f, b2Vec2(0.0f, 0.0f)},
        {"inertia on a fixed-rotation body is dropped", false, true, heavy, 1, 0.0f, b2Vec2(4.0f, 5.0f)},
        {"mass and inertia", false, false, heavy, 1, 3.0f, b2Vec2(4.0f, 5.0f)},
    };
    for (const Case& c : cases) {
        b2BodyDef def;
        def.fixedRotation = c.fixedRotation;
        b2Body* b = world->createBody(&def);
        if (c.startDynamic) circleOn(b, 1.0f, 1.0f);
        // Set after any fixture and just before setMassData, so a velocity that ends at zero was
        // cleared by that call. The rows show this happening when the body ends up without mass.
        b->linearVelocity = b2Vec2(4.0f, 5.0f);
        b->angularVelocity = 0.0f;
        b->setMassData(&c.md);
        EXPECT_EQ(b->isDynamic, c.isDynamic) << c.what;
        EXPECT_EQ(b->I, c.I) << c.what;
        // A body with no rotational inertia stores an inverse of 0, which avoids dividing by zero
        // and makes it immune to torque.
        EXPECT_EQ(b->invI, c.I > 0.0f ? 1.0f / c.I : 0.0f) << c.what;
        EXPECT_EQ(b->linearVelocity, c.linearVelocity) << c.what;
    }

    // The angular velocity survives losing the mass.
    b2Body* spinning = body();
    circleOn(spinning, 1.0f, 1.0f);
    spinning->angularVelocity = 0.75f;
    spinning->setMassData(&none);
    EXPECT_EQ(spinning->angularVelocity, 0.75f);
}

// linearVelocity is that of the centre of mass, so when setMassData moves the centre, the velocity
// has to become that of the new point or the body's motion would jump.
TEST_F(WorldFixture, MovingTheCentreOfASpinningBodyKeepsItsPointVelocities) {
    b2Body* b = body();
    b->angularVelocity = 2.0f;
    b->linearVelocity = b2Vec2(0.0f, 0.0f);
    b2MassData md;
    md.mass = 1.0f;
    md.center = b2Vec2(1.0f, 0.5f);
    b->setMassData(&md);
    EXPECT_EQ(b->sweep.c, b2Vec2(1.0f, 0.5f));
    // v += w x (c - old)
    EXPECT_EQ(b->linearVelocity, b2Vec2(-1.0f, 2.0f));
}

TEST_F(WorldFixture, StructuralChangesAreRefusedWhileLocked) {
    b2Body* a = body();
    b2Fixture* fa = circleOn(a, 1.0f, 1.0f);
    b2Body* b = body(5.0f, 0.0f);
    b2Joint* joint = join(a, b);
    ASSERT_NE(joint, nullptr);
    const b2Vec2 where = a->xf.position;
    {
        // The lock lasts as long as this object, so the closing brace unlocks the world again.
        // Under it the create calls return null and the others return without changing anything.
        b2WorldLock lock(*world);
        EXPECT_EQ(body(), nullptr);
        b2CircleShape shape;
        shape.radius = 1.0f;
        b2FixtureDef def;
        def.shape = &shape;
        EXPECT_EQ(a->createFixture(&def), nullptr);
        // These calls report nothing, so the counts, pointers and position checked after the block
        // are what show that they were ignored.
        a->destroyFixture(fa);
        b2MassData none;
        a->setMassData(&none);
        a->setTransform(b2Vec2(9.0f, 9.0f), 1.0f);
        world->destroyJoint(joint);
        world->destroyBody(b);
        EXPECT_EQ(join(a, b), nullptr);
    }
    EXPECT_FALSE(world->isLocked());
    EXPECT_EQ(world->bodyCount, 2);
    EXPECT_EQ(world->jointCount, 1);
    EXPECT_EQ(a->fixtureCount, 1);
    EXPECT_EQ(a->fixtureList, fa);
    EXPECT_EQ(a->isDynamic, 1);
    EXPECT_EQ(a->xf.position, where);
    EXPECT_EQ(world->contactManager.broadPhase.proxyCount, 1);
}

TEST_F(WorldFixture, SetTransformMovesProxiesButDoesNotWake) {
    b2Body* b = body();
    b2Fixture* f = boxOn(b, 0.5f, 1.0f);
    b->flags |= b2Body::e_sleepFlag;
    b->sleepTime = 50.0f;
    b->linearVelocity = b2Vec2(1.0f, 0.0f);
    b->setTransform(b2Vec2(10.0f, -3.0f), 0.0f);
    EXPECT_TRUE(b->isSleeping());
    EXPECT_EQ(b->sleepTime, 50.0f);
    EXPECT_EQ(b->linearVelocity, b2Vec2(1.0f, 0.0f));
    EXPECT_EQ(b->sweep.c, b2Vec2(10.0f, -3.0f));
    // Start and end of the sweep are both put at the new centre, so the jump does not count as
    // motion from the old place.
    EXPECT_EQ(b->sweep.c0, b->sweep.c);
    EXPECT_FLOAT_EQ(f->aabb.lowerBound.x, 9.5f - b2_polygonRadius);
    const b2AABB& fat = world->contactManager.broadPhase.getFatAABB(f->proxyId);
    // The broad phase keeps a larger box than the fixture's own, and after the move it must still
    // contain that box.
    EXPECT_LE(fat.lowerBound.x, f->aabb.lowerBound.x);
    EXPECT_GE(fat.upperBound.y, f->aabb.upperBound.y);
}

TEST_F(WorldFixture, ApplyForceWakesAndAccumulatesTorque) {
    b2Body* b = body();
    circleOn(b, 1.0f, 1.0f);
    b->flags |= b2Body::e_sleepFlag;
    b->sleepTime = 10.0f;
    b->applyForce(b2Vec2(0.0f, 2.0f), b2Vec2(3.0f, 0.0f));
    b->applyForce(b2Vec2(1.0f, 0.0f), b2Vec2(0.0f, 1.0f));
    EXPECT_FALSE(b->isSleeping());
    EXPECT_EQ(b->sleepTime, 0.0f);
    EXPECT_EQ(b->force, b2Vec2(1.0f, 2.0f));
    // Torque is (point - centre) x force: 3 * 2 = 6 for the first call and -(1 * 1) = -1 for the
    // second, so they add up to 5.
    EXPECT_EQ(b->torque, 6.0f - 1.0f);
}

TEST_F(WorldFixture, GainingMassRefiltersContactsAndJointsBlockCollision) {
    b2Body* mover = body();
    circleOn(mover, 1.0f, 1.0f);
    b2Body* other = body(1.0f, 0.0f);
    circleOn(other, 1.0f, 0.0f);  // static for now
    world->contactManager.findNewContacts();
    b2Contact* contact = contactBetween(other, mover);
    ASSERT_NE(contact, nullptr);
    // Clearing the flag before each action ensures that finding it set afterwards is the work of
    // that action and not left over.
    contact->flags &= ~static_cast<uint32>(b2Contact::e_filterFlag);

    // This second circle gets no contact yet, as findNewContacts is not called again; the existing
    // contact is the one that must be flagged.
    circleOn(other, 0.5f, 1.0f);
    EXPECT_EQ(other->isDynamic, 1);
    EXPECT_NE(contact->flags & b2Contact::e_filterFlag, 0u);

    contact->flags &= ~static_cast<uint32>(b2Contact::e_filterFlag);
    EXPECT_FALSE(mover->jointBlocksCollision(other));
    b2Joint* joint = join(mover, other);
    // The block holds whichever of the two bodies is asked.
    EXPECT_TRUE(mover->jointBlocksCollision(other));
    EXPECT_TRUE(other->jointBlocksCollision(mover));
    EXPECT_NE(contact->flags & b2Contact::e_filterFlag, 0u);

    // A joint that lets its bodies collide flags nothing.
    contact->flags &= ~static_cast<uint32>(b2Contact::e_filterFlag);
    world->destroyJoint(joint);
    EXPECT_NE(contact->flags & b2Contact::e_filterFlag, 0u);  // destroying a blocking joint refilters
    contact->flags &= ~static_cast<uint32>(b2Contact::e_filterFlag);
    join(mover, other, true);
    EXPECT_FALSE(mover->jointBlocksCollision(other));
    EXPECT_EQ(contact->flags & b2Contact::e_filterFlag, 0u);
}

TEST_F(WorldFixture, FilterAndSensorChangesReachTheirContacts) {
    b2Body* a = body();
    b2Fixture* fa = circleOn(a, 1.0f, 1.0f);
    b2Body* b = body(1.0f, 0.0f);
    b2Fixture* fb = circleOn(b, 1.0f, 1.0f);
    world->contactManager.findNewContacts();
    b2Contact* contact = contactBetween(a, b);
    ASSERT_NE(contact, nullptr);
    contact->flags = 0;

    b2FilterData filter;
    filter.groupIndex = 3;
    fa->setFilterData(filter);
    EXPECT_EQ(fa->filter.groupIndex, 3);
    // All flags were cleared above, so comparing the whole value also shows that setFilterData
    // sets no other flag.
    EXPECT_EQ(contact->flags, static_cast<uint32>(b2Contact::e_filterFlag));

    a->flags |= b2Body::e_sleepFlag;
    fa->setSensor(true);
    EXPECT_FALSE(a->isSleeping());
    EXPECT_NE(contact->flags & b2Contact::e_sensorFlag, 0u);
    fb->setSensor(true);
    fa->setSensor(false);
    // A contact is a sensor while either of its fixtures is one, so clearing one side has to look
    // at the other before dropping the flag.
    EXPECT_NE(contact->flags & b2Contact::e_sensorFlag, 0u);  // b is still a sensor
    fb->setSensor(false);
    EXPECT_EQ(contact->flags & b2Contact::e_sensorFlag, 0u);
}

TEST_F(WorldFixture, DestroyingABodyTakesItsJointsContactsAndFixtures) {
    b2Body* ground = body();
    boxOn(ground, 5.0f, 0.0f);
    b2Body* a = body(0.0f, 1.0f);
    boxOn(a, 1.0f, 1.0f);
    b2Body* b = body(1.5f, 1.0f);
    boxOn(b, 1.0f, 1.0f);
    // Both joints allow collision, since otherwise they would suppress the contacts this test
    // needs between the joined bodies.
    join(a, b, true);
    join(ground, a, true);
    world->contactManager.findNewContacts();
    ASSERT_GT(world->contactManager.contactCount, 0);
    // Put to sleep after the joints are made, so that being awake later is due to destroyBody.
    b->flags |= b2Body::e_sleepFlag;
    ground->flags |= b2Body::e_sleepFlag;

    world->destroyBody(a);
    EXPECT_EQ(world->jointCount, 0);
    EXPECT_EQ(world->jointList, nullptr);
    EXPECT_EQ(b->jointList, nullptr);
    EXPECT_EQ(ground->jointList, nullptr);
    EXPECT_FALSE(b->isSleeping());  // destroying a joint wakes its bodies
    EXPECT_FALSE(ground->isSleeping());
    // The list need not be empty, as ground and b also overlap; it just must not mention a.
    for (b2Contact* c = world->getContactList(); c; c = c->next) {
        EXPECT_NE(c->fixtureA->body, a);
        EXPECT_NE(c->fixtureB->body, a);
    }
    EXPECT_EQ(world->contactManager.broadPhase.proxyCount, 2);
    expectBodies({ground, b});
    // The world goes with polygons still in it; their arrays must not leak (the leak checker watches).
    world.reset();
}

TEST_F(WorldFixture, JointsAreListedNewestFirst) {
    b2Body* a = body();
    b2Body* b = body();
    b2Joint* j1 = join(a, b);
    b2Joint* j2 = join(b, a);
    b2Joint* j3 = join(a, nullptr);
    EXPECT_EQ(world->jointList, j3);
    EXPECT_EQ(j3->next, j2);
    EXPECT_EQ(j2->next, j1);
    EXPECT_EQ(world->jointCount, 3);
    // The edge lists of the bodies run newest first too: a has j3, j2, j1, and b has j2, j1.
    EXPECT_EQ(a->jointList->joint, j3);
    // edgeA is the link in the list of a, and its other field names the far body, which this joint
    // does not have.
    EXPECT_EQ(j3->edgeA.other, nullptr);
    world->destroyJoint(j2);
    EXPECT_EQ(j3->next, j1);
    EXPECT_EQ(j1->prev, j3);
    EXPECT_EQ(a->jointList->joint, j3);
    EXPECT_EQ(a->jointList->next->joint, j1);
    EXPECT_EQ(b->jointList->joint, j1);

    b2JointDef none;
    none.type = e_noJoint;
    none.bodyA = a;
    // A definition of type e_noJoint yields null and leaves the count at the two joints still
    // alive.
    EXPECT_EQ(world->createJoint(&none), nullptr);
    EXPECT_EQ(world->jointCount, 2);
}

TEST_F(WorldFixture, SynchronizeCoversTheWholeSweep) {
    b2Body* b = body();
    b2Fixture* f = boxOn(b, 0.5f, 1.0f);
    b2MassData md;
    md.mass = 1.0f;
    md.I = 1.0f;
    md.center = b2Vec2(0.25f, 0.0f);
    b->setMassData(&md);

    // The solver has moved the centre from (0.25, 0) to (3.25, 1) and turned the body a quarter.
    b->sweep.c0 = b2Vec2(0.25f, 0.0f);
    b->sweep.a0 = 0.0f;
    b->sweep.c = b2Vec2(3.25f, 1.0f);
    b->sweep.a = 1.5707964f;
    b->synchronizeTransform();
    // The turn carries the local centre (0.25, 0) to (0, 0.25), so the origin is (3.25, 1) - (0,
    // 0.25) = (3.25, 0.75).
    EXPECT_NEAR(b->xf.position.x, 3.25f, 1e-6f);  // the centre sits a quarter turn off the origin
    EXPECT_NEAR(b->xf.position.y, 0.75f, 1e-6f);

    b->synchronizeFixtures();
    const float skin = b2_polygonRadius;
    // The box covers start and end together: half-size 0.5 about (0, 0) and about (3.25, 0.75)
    // gives x from -0.5 to 3.75 and y from -0.5 to 1.25, plus the skin.
    EXPECT_FLOAT_EQ(f->aabb.lowerBound.x, -0.5f - skin);
    EXPECT_FLOAT_EQ(f->aabb.lowerBound.y, -0.5f - skin);
    EXPECT_NEAR(f->aabb.upperBound.x, 3.75f + skin, 1e-5f);
    EXPECT_NEAR(f->aabb.upperBound.y, 1.25f + skin, 1e-5f);
    // The fat box reaches twice the displacement ahead of the motion.
    const b2AABB& fat = world->contactManager.broadPhase.getFatAABB(f->proxyId);
    const b2Vec2 d = b->xf.position - b2Vec2(0.0f, 0.0f);
    // With d.x = 3.25 this is 6.5 + 3.76 + 0.1 = 10.36. Behind the motion there is just the margin
    // of 0.1.
    EXPECT_FLOAT_EQ(fat.upperBound.x, 2.0f * d.x + (f->aabb.upperBound.x + 0.1f));
    EXPECT_FLOAT_EQ(fat.lowerBound.x, f->aabb.lowerBound.x - 0.1f);
}

TEST(ContactFilter, GroupsDecideBeforeMasks) {
    struct Case {
        const char* what;
        b2FilterData a, b;
        bool collide;
    };
    // The fields are category, mask and group. Both masks have to accept the other's category: in
    // the second row a's mask 0x0002 misses b's category 0x0001, so the pair is refused although b
    // would accept a. Groups decide when they are equal and not zero; -1 and -2 differ, so the
    // last row goes by its masks.
    const Case cases[] = {
        {"defaults", {0x0001, 0xFFFF, 0}, {0x0001, 0xFFFF, 0}, true},
        {"masks exclude", {0x0001, 0x0002, 0}, {0x0001, 0xFFFF, 0}, false},
        {"same positive group beats masks", {0x0001, 0x0000, 4}, {0x0001, 0x0000, 4}, true},
        {"same negative group never collides", {0x0001, 0xFFFF, -4}, {0x0001, 0xFFFF, -4}, false},
        {"different groups fall back to masks", {0x0002, 0x0001, -1}, {0x0001, 0x0002, -2}, true},
    };
    b2Fixture fa, fb;
    for (const Case& c : cases) {
        fa.filter = c.a;
        fb.filter = c.b;
        EXPECT_EQ(b2DefaultContactFilter()->shouldCollide(&fa, &fb), c.collide) << c.what;
        EXPECT_EQ(b2DefaultContactFilter()->rayCollide(&fa, &fb), c.collide) << c.what;
        // A ray cast with no fixture of its own is not filtered, whatever the other fixture's
        // group or mask.
        EXPECT_TRUE(b2DefaultContactFilter()->rayCollide(nullptr, &fb)) << c.what;
    }
}

}  // namespace
