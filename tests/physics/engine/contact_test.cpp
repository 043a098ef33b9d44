// Contacts through the world: creation by filter and groups, the listener's events in
// order, sleeping and separating pairs, warm starting by feature id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/engine/contact.h"
#include "physics/engine/joint.h"
#include "scene_rig.h"

namespace {

using scene::Scene;

// Records every event as one letter: B(egin), E(nd), P(reSolve), S (PostSolve).
class Recorder : public b2ContactListener {
public:
    void BeginContact(b2Contact*) override { log += 'B'; }
    void EndContact(b2Contact*) override { log += 'E'; }
    void PreSolve(b2Contact*, const b2Manifold*) override { log += 'P'; }
    void PostSolve(b2Contact*, const b2ContactImpulse*) override { log += 'S'; }
    // Letters are appended in call order, so a comparison with a string checks order and number of
    // events at once.
    std::string log;
};

// Counts the contacts that exist, including those whose shapes have come apart but whose fattened
// boxes still overlap.
int contactCount(const Scene& s) {
    return s.world->contactManager.contactCount;
}

// Two fixtures in the same nonzero group collide if it is positive and never if it is negative.
// Otherwise each one's mask must accept the other's category: in the second case A's mask 0x0002
// misses B's category 0x0001, and that alone is enough to exclude the pair.
TEST(ContactFilter, GroupsDecideBeforeMasks) {
    struct Case {
        const char* name;
        b2FilterData a, b;
        bool collide;
    } cases[] = {
        {"defaults", {0x0001, 0xFFFF, 0}, {0x0001, 0xFFFF, 0}, true},
        {"masks exclude", {0x0001, 0x0002, 0}, {0x0001, 0xFFFF, 0}, false},
        {"same positive group beats masks", {0x0001, 0x0000, 3}, {0x0001, 0x0000, 3}, true},
        {"same negative group never", {0x0001, 0xFFFF, -3}, {0x0001, 0xFFFF, -3}, false},
        {"different groups use masks", {0x0001, 0xFFFF, -3}, {0x0001, 0xFFFF, -4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(b2Vec2(0.0f, 0.0f));
        b2Body* a = s.dynamicBox(b2Vec2(0.0f, 0.0f), 0.5f, 0.5f);
        b2Body* b = s.dynamicBox(b2Vec2(0.5f, 0.0f), 0.5f, 0.5f);
        // Filters are set before the first step, because that step searches for pairs and creates
        // the contacts.
        a->fixtureList->setFilterData(c.a);
        b->fixtureList->setFilterData(c.b);
        s.step();
        EXPECT_EQ(contactCount(s), c.collide ? 1 : 0);
    }
}

TEST(ContactManager, NoContactWithinABodyOrBetweenStaticBodies) {
    Scene s;
    b2Body* ground = s.staticBox(b2Vec2(0.0f, 0.0f), 2.0f, 0.5f);
    // Overlaps the first fixture of the same body, and the next static body overlaps both. The
    // dynamic body stands far off, so that only its own two fixtures could pair.
    s.box(ground, 0.5f, 0.5f, scene::Material{0.0f}, b2Vec2(0.5f, 0.0f));
    s.staticBox(b2Vec2(1.0f, 0.0f), 2.0f, 0.5f);
    b2Body* b = s.dynamicBox(b2Vec2(10.0f, 0.0f), 0.5f, 0.5f);
    s.box(b, 0.5f, 0.5f, scene::Material{}, b2Vec2(0.25f, 0.0f));
    s.step();
    EXPECT_EQ(contactCount(s), 0);
}

TEST(ContactListener, EventsArriveInStepOrder) {
    Scene s;
    Recorder recorder;
    s.world->setContactListener(&recorder);
    s.staticBox(b2Vec2(0.0f, -1.0f), 5.0f, 1.0f);
    b2Body* box = s.dynamicBox(b2Vec2(0.0f, 0.5f), 0.5f, 0.5f);

    // A new fixture makes the step look for pairs first: begin, presolve, then postsolve.
    s.step();
    EXPECT_EQ(recorder.log, "BPS");
    s.step();
    EXPECT_EQ(recorder.log, "BPSPS");

    // Lifted clear of the ground but still within the fattened boxes: the touch ends, the
    // contact stays and keeps being presolved.
    recorder.log.clear();
    // The box's bottom is now at 0.06: too far to touch, but less than the fattening margins, so
    // the pair is kept.
    box->setTransform(b2Vec2(0.0f, 0.56f), 0.0f);
    box->linearVelocity.setZero();
    // Without this the box would be pulled back towards the ground.
    s.world->gravity.setZero();
    s.step();
    EXPECT_EQ(recorder.log, "EP");
    EXPECT_EQ(contactCount(s), 1);
    EXPECT_FALSE(s.world->getContactList()->isTouching());

    // Far away: the contact is destroyed without a second end.
    recorder.log.clear();
    box->setTransform(b2Vec2(0.0f, 10.0f), 0.0f);
    s.step();
    // The end was reported when the touch ended, so destroying a contact that no longer touches
    // reports nothing.
    EXPECT_EQ(recorder.log, "");
    EXPECT_EQ(contactCount(s), 0);
}

TEST(ContactListener, SensorsBeginAndEndButAreNeverSolved) {
    Scene s;
    Recorder recorder;
    s.world->setContactListener(&recorder);
    s.staticBox(b2Vec2(0.0f, -1.0f), 5.0f, 1.0f);
    b2Body* box = s.dynamicBox(b2Vec2(0.0f, 0.4f), 0.5f, 0.5f);
    // Being unsolved, the sensor sinks through the slab, yet it stays in touch for all three steps
    // and begins only once.
    box->fixtureList->setSensor(true);
    s.step(3);
    EXPECT_EQ(recorder.log, "B");
    box->setTransform(b2Vec2(0.0f, 1.3f), 0.0f);
    box->linearVelocity.setZero();
    s.world->gravity.setZero();
    s.step();
    EXPECT_EQ(recorder.log, "BE");
}

TEST(ContactListener, DestroyingATouchingContactEndsItAndWakesBothBodies) {
    Scene s;
    Recorder recorder;
    s.world->setContactListener(&recorder);
    b2Body* ground = s.staticBox(b2Vec2(0.0f, -1.0f), 5.0f, 1.0f);
    b2Body* box = s.dynamicBox(b2Vec2(0.0f, 0.5f), 0.5f, 0.5f);
    // Sleep sets in after some time at rest; the limit of 200 steps keeps a failure from looping
    // for good.
    for (int i = 0; i < 200 && !box->isSleeping(); ++i) s.step();
    ASSERT_TRUE(box->isSleeping());
    recorder.log.clear();
    // The end event comes straight from this call, without a step. The box has to wake because its
    // support is gone.
    ground->destroyFixture(ground->fixtureList);
    EXPECT_EQ(recorder.log, "E");
    EXPECT_FALSE(box->isSleeping());
    EXPECT_EQ(contactCount(s), 0);
}

TEST(ContactManager, SleepingPairIsNeitherUpdatedNorDestroyed) {
    Scene s(b2Vec2(0.0f, 0.0f));
    b2Body* a = s.dynamicBox(b2Vec2(0.0f, 0.0f), 0.5f, 0.5f);
    b2Body* b = s.dynamicBox(b2Vec2(0.99f, 0.0f), 0.5f, 0.5f);
    s.step(2);
    ASSERT_EQ(contactCount(s), 1);
    b2Contact* c = s.world->getContactList();
    ASSERT_TRUE(c->isTouching());

    // Sets the flags directly, so the pair sleeps at once without having to come to rest.
    a->flags |= b2Body::e_sleepFlag;
    b->flags |= b2Body::e_sleepFlag;
    b->setTransform(b2Vec2(20.0f, 0.0f), 0.0f);
    s.step();
    EXPECT_EQ(contactCount(s), 1);
    // The boxes are far apart by now, so this is the stale result of the last update: a pair with
    // both bodies asleep is skipped.
    EXPECT_TRUE(c->isTouching());

    // One awake body is enough for the pair to be checked again and dropped.
    b->wakeUp();
    s.step();
    EXPECT_EQ(contactCount(s), 0);
}

TEST(ContactUpdate, ImpulsesFollowMatchingFeatureIds) {
    Scene s;
    s.staticBox(b2Vec2(0.0f, -1.0f), 5.0f, 1.0f);
    s.dynamicBox(b2Vec2(0.0f, 0.49f), 0.5f, 0.5f);
    s.step(3);
    b2Contact* c = s.world->getContactList();
    ASSERT_EQ(c->manifold.pointCount, 2);
    EXPECT_GT(c->manifold.points[0].normalImpulse, 0.0f);

    // Pretend last step's second point came from other features.
    c->manifold.points[0].normalImpulse = 7.0f;
    c->manifold.points[0].tangentImpulse = 0.5f;
    c->manifold.points[1].normalImpulse = 9.0f;
    // A box has four edges, so no new point can carry this number.
    c->manifold.points[1].id.referenceEdge = 99;
    // Nothing has moved, so the same two points are found again. The first matches its old key and
    // keeps its impulses; the second finds no match and starts from zero.
    c->update(nullptr);
    ASSERT_EQ(c->manifold.pointCount, 2);
    EXPECT_EQ(c->manifold.points[0].normalImpulse, 7.0f);
    EXPECT_EQ(c->manifold.points[0].tangentImpulse, 0.5f);
    EXPECT_EQ(c->manifold.points[1].normalImpulse, 0.0f);
    EXPECT_EQ(c->manifold.points[1].tangentImpulse, 0.0f);
}

TEST(ContactManager, JointWithoutCollideConnectedRemovesTheContact) {
    Scene s(b2Vec2(0.0f, 0.0f));
    b2Body* a = s.dynamicBox(b2Vec2(0.0f, 0.0f), 0.5f, 0.5f);
    b2Body* b = s.dynamicBox(b2Vec2(0.99f, 0.0f), 0.5f, 0.5f);
    s.step(2);
    ASSERT_EQ(contactCount(s), 1);
    b2JointDef def;
    // The type does not matter here; it is the link between the two bodies that stops them from
    // colliding.
    def.type = e_unknownJoint;
    def.bodyA = a;
    def.bodyB = b;
    ASSERT_NE(s.world->createJoint(&def), nullptr);
    // The contact is removed during this step, although the boxes still overlap.
    s.step();
    EXPECT_EQ(contactCount(s), 0);
}

}  // namespace
