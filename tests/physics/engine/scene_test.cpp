// Whole scenes stepped at the host's fixed step: resting, sleeping, continuous
// collision, a settled pyramid, and repeatable results.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/engine/contact.h"
#include "scene_rig.h"

namespace {

using scene::Scene;

TEST(Scene, BoxDroppedOnABoxComesToRestAndSleeps) {
    Scene s;
    s.staticBox(b2Vec2(0.0f, -1.0f), 10.0f, 1.0f);
    b2Body* box = s.dynamicBox(b2Vec2(0.0f, 2.0f), 0.5f, 0.5f);
    int steps = 0;
    while (!box->isSleeping() && steps < 600) {
        s.step();
        ++steps;
    }
    ASSERT_TRUE(box->isSleeping());
    // Resting within the two skins, less the slop the position pass leaves.
    EXPECT_NEAR(box->sweep.c.y, 0.5f + 0.02f - 0.005f, 0.002f);
    EXPECT_NEAR(box->sweep.a, 0.0f, 1.0e-4f);
    EXPECT_EQ(box->linearVelocity, b2Vec2());
    // Asleep it stays put.
    const b2Vec2 rest = box->sweep.c;
    s.step(60);
    EXPECT_TRUE(box->isSleeping());
    EXPECT_EQ(box->sweep.c, rest);
}

TEST(Scene, ABodyThatMayNotSleepKeepsItsIslandAwake) {
    Scene s;
    s.staticBox(b2Vec2(0.0f, -1.0f), 10.0f, 1.0f);
    b2Body* lower = s.dynamicBox(b2Vec2(0.0f, 0.5f), 0.5f, 0.5f);
    b2Body* upper = s.dynamicBox(b2Vec2(0.0f, 1.5f), 0.5f, 0.5f);
    upper->flags &= static_cast<uint16>(~b2Body::e_allowSleepFlag);
    s.step(300);
    EXPECT_FALSE(lower->isSleeping());
    EXPECT_FALSE(upper->isSleeping());
    // The lower box itself has rested long enough; its island has not.
    EXPECT_GE(lower->sleepTime, 100.0f);
}

TEST(Scene, FastSmallCircleDoesNotTunnelThroughAThinBox) {
    Scene s;
    s.staticBox(b2Vec2(0.0f, 0.0f), 5.0f, 0.05f);
    b2Body* ball = s.dynamicCircle(b2Vec2(0.0f, 3.0f), 0.1f);
    // Twelve units per step, far more than the wall is thick.
    ball->linearVelocity.set(0.0f, -0.72f);
    for (int i = 0; i < 30; ++i) {
        s.step();
        ASSERT_GT(ball->sweep.c.y, 0.05f) << "step " << i;
    }
    EXPECT_LT(ball->sweep.c.y, 0.3f);
}

// Flags every contact as a sensor when it is presolved, as the host does to ignore one.
class SensorSwitch : public b2ContactListener {
public:
    void PreSolve(b2Contact* contact, const b2Manifold*) override {
        contact->flags |= b2Contact::e_sensorFlag;
    }
};

TEST(Scene, ContactSwitchedOffAtTheImpactLetsTheBodyThrough) {
    Scene s(b2Vec2(0.0f, 0.0f));
    SensorSwitch sensorSwitch;
    s.world->setContactListener(&sensorSwitch);
    s.staticBox(b2Vec2(0.0f, 0.0f), 5.0f, 0.05f);
    b2Body* ball = s.dynamicCircle(b2Vec2(0.0f, 3.0f), 0.1f);
    ball->linearVelocity.set(0.0f, -0.72f);
    s.step(2);
    // Uncaught, the ball keeps its full speed and its straight path.
    EXPECT_FLOAT_EQ(ball->linearVelocity.y, -0.72f);
    EXPECT_LT(ball->sweep.c.y, -10.0f);
}

TEST(Scene, TwentyRowPyramidSettlesAndStays) {
    Scene s;
    const std::vector<b2Body*> boxes = scene::buildPyramid(s, 20);
    std::vector<b2Vec2> built;
    for (const b2Body* b : boxes) built.push_back(b->sweep.c);
    auto allAsleep = [&] {
        for (const b2Body* b : boxes) {
            if (!b->isSleeping()) return false;
        }
        return true;
    };
    int steps = 0;
    while (!allAsleep() && steps < 400) {
        s.step();
        ++steps;
    }
    ASSERT_TRUE(allAsleep()) << "after " << steps << " steps";

    std::vector<b2Vec2> settled;
    for (const b2Body* b : boxes) settled.push_back(b->sweep.c);
    s.step(600);
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(boxes[i]->isSleeping());
        EXPECT_EQ(boxes[i]->sweep.c, settled[i]);
        EXPECT_NEAR(boxes[i]->sweep.c.x, built[i].x, 0.05f);
        EXPECT_NEAR(boxes[i]->sweep.c.y, built[i].y, 0.05f);
        EXPECT_NEAR(boxes[i]->sweep.a, 0.0f, 0.01f);
    }
}

TEST(Scene, FastBodyIsClampedToTheMaximumTranslation) {
    Scene s(b2Vec2(0.0f, 0.0f));
    b2Body* box = s.dynamicBox(b2Vec2(0.0f, 0.0f), 0.5f, 0.5f);
    box->linearVelocity.set(1000.0f, 0.0f);
    box->angularVelocity = 1.0f;
    s.step();
    const float invDt = 1.0f / scene::kDt;
    EXPECT_EQ(box->linearVelocity.x, invDt * 200.0f);
    EXPECT_EQ(box->linearVelocity.y, 0.0f);
    EXPECT_EQ(box->angularVelocity, 1.5707964f * invDt);
    EXPECT_EQ(box->sweep.c.x, b2Fma32(scene::kDt, invDt * 200.0f, 0.0f));
}

TEST(Scene, StepWithoutTimeSolvesNothing) {
    Scene s;
    s.staticBox(b2Vec2(0.0f, -1.0f), 10.0f, 1.0f);
    b2Body* box = s.dynamicBox(b2Vec2(0.0f, 0.5f), 0.5f, 0.5f);
    s.world->step(0.0f, 8, 3);
    EXPECT_EQ(s.world->contactManager.contactCount, 1);
    EXPECT_TRUE(s.world->getContactList()->isTouching());
    EXPECT_EQ(box->sweep.c, b2Vec2(0.0f, 0.5f));
    EXPECT_EQ(s.world->invDt0, 0.0f);
    EXPECT_FALSE(s.world->isLocked());
}

TEST(Scene, SameSceneTwiceGivesTheSameBits) {
    uint64_t sums[2];
    for (uint64_t& sum : sums) {
        Scene s;
        scene::buildPile(s, 150);
        s.step(240);
        sum = s.checksum();
    }
    EXPECT_EQ(sums[0], sums[1]);
}

TEST(Scene, DegenerateContactsLeaveNoNaN) {
    Scene s;
    s.staticBox(b2Vec2(0.0f, -1.0f), 10.0f, 1.0f);
    // Spins but cannot be pushed: all its response is rotational, and none through its centre.
    b2Body* spinner = s.body(b2Vec2(0.0f, 0.4f));
    s.circle(spinner, 0.5f, scene::Material{0.0f});
    b2MassData md;
    md.mass = 0.0f;
    md.I = 1.0f;
    spinner->setMassData(&md);
    // Frictions of opposite sign.
    b2Body* odd = s.dynamicBox(b2Vec2(3.0f, 0.45f), 0.5f, 0.5f);
    odd->fixtureList->friction = -0.5f;
    s.world->bodyList->fixtureList->friction = 0.5f;
    s.step(30);
    for (const b2Body* b : {spinner, odd}) {
        EXPECT_TRUE(std::isfinite(b->sweep.c.x) && std::isfinite(b->sweep.c.y) && std::isfinite(b->sweep.a));
        EXPECT_TRUE(std::isfinite(b->linearVelocity.x) && std::isfinite(b->linearVelocity.y));
        EXPECT_TRUE(std::isfinite(b->angularVelocity));
    }
}

}  // namespace
