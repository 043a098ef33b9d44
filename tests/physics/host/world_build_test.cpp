// The world build over a bridge of its own: what each build keeps of the one before (its identity
// index and the records it found) must never answer for a list it was not built from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/engine/body.h"
#include "physics/engine/fixture.h"
#include "physics/host/world_bridge.h"

namespace {

BodyDescription circleBody(std::uint64_t identity, std::uint64_t owner, float x) {
    BodyDescription body;
    body.identity = identity;
    body.ownerIdentity = owner;
    body.x = x;
    FixtureDescription fixture;
    fixture.fixtureId = 1;
    fixture.radius = 0.5f;
    body.fixtures.push_back(fixture);
    return body;
}

JointDescription revolute(std::uint64_t identity, std::uint64_t bodyA, std::uint64_t bodyB) {
    JointDescription joint;
    joint.identity = identity;
    joint.bodyA = bodyA;
    joint.bodyB = bodyB;
    return joint;
}

TEST(WorldBuild, EachBuildAnswersForItsOwnListOnly) {
    Box2DWorldBridge bridge(1);
    ASSERT_TRUE(buildBox2DWorld(bridge, {circleBody(10, 1, 0.0f), circleBody(11, 1, 2.0f)}, {revolute(20, 10, 11)}));
    b2Body* kept = bridge.engineBody(10);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(bridge.joints.size(), 1u);

    // As many bodies as records, one of them new: the one left out is stale all the same.
    ASSERT_TRUE(buildBox2DWorld(bridge, {circleBody(10, 1, 0.0f), circleBody(12, 1, 4.0f)}));
    EXPECT_EQ(bridge.engineBody(10), kept);
    EXPECT_EQ(bridge.engineBody(11), nullptr);
    EXPECT_NE(bridge.engineBody(12), nullptr);
    EXPECT_TRUE(bridge.joints.empty());
    EXPECT_EQ(bridge.bodies.size(), 2u);

    // Every body listed with a record, one with another owner: that one is made anew.
    ASSERT_TRUE(buildBox2DWorld(bridge, {circleBody(10, 1, 0.0f), circleBody(12, 2, 4.0f)}));
    EXPECT_EQ(bridge.engineBody(10), kept);
    EXPECT_NE(bridge.engineBody(12), nullptr);
    EXPECT_EQ(bridge.bodies.at(12).ownerIdentity, 2u);
    EXPECT_EQ(bridge.fixtureOwners.size(), 2u);

    // A joint naming a body of an earlier list only is refused, and the world stays.
    EXPECT_FALSE(buildBox2DWorld(bridge, {circleBody(10, 1, 0.0f)}, {revolute(21, 10, 11)}));
    EXPECT_EQ(bridge.lastError, "joint 21 is invalid");
    EXPECT_EQ(bridge.bodies.size(), 2u);

    // A duplicate is found in a list shorter than the one before, build after build.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(buildBox2DWorld(bridge, {circleBody(12, 2, 4.0f), circleBody(12, 2, 4.0f)}));
        EXPECT_EQ(bridge.lastError, "body 12 has invalid mass/state or a duplicate id");
    }
    // A longer list than any before grows the index and still finds every body.
    std::vector<BodyDescription> many;
    for (std::uint64_t id = 100; id < 200; ++id) many.push_back(circleBody(id, 3, static_cast<float>(id)));
    std::vector<JointDescription> joints;
    for (std::uint64_t id = 100; id < 198; id += 2) joints.push_back(revolute(1000 + id, id, id + 1));
    ASSERT_TRUE(buildBox2DWorld(bridge, many, joints)) << bridge.lastError;
    EXPECT_EQ(bridge.bodies.size(), 100u);
    EXPECT_EQ(bridge.joints.size(), 49u);
    EXPECT_EQ(bridge.engineBody(10), nullptr);
    ASSERT_TRUE(buildBox2DWorld(bridge, {}, {}));
    EXPECT_TRUE(bridge.bodies.empty());
    EXPECT_TRUE(bridge.fixtureOwners.empty());
}

// Hears of each listed body the build got through, with the record it left the body with.
class RecordingVisitor final : public ListedBodyVisitor {
public:
    void listed(size_t index, const BodyRecord& record, const ListedRecord& copy) override {
        heard.push_back({index, &record});
        copies.push_back(copy);
    }
    std::vector<std::pair<size_t, const BodyRecord*>> heard;
    std::vector<ListedRecord> copies;
};

// The visitor hears every listed body once, in list order, with the record that now stands for it
// and a copy of what the record holds (a body passed over by its revision too, its copy kept from
// the build before); a refused list is heard of not at all.
TEST(WorldBuild, TheVisitorHearsEachListedBodyOnceWithItsRecord) {
    BodyDescription ground = circleBody(30, 2, 1.0f);
    ground.revision = 4;
    // The same body with a fixture of another number before its first, at the same place.
    BodyDescription refixtured = circleBody(10, 3, 0.0f);
    refixtured.fixtures.insert(refixtured.fixtures.begin(), refixtured.fixtures[0]);
    refixtured.fixtures[0].fixtureId = 7;
    BodyDescription groundMoved = ground;
    groundMoved.revision = 5;
    groundMoved.x = 1.5f;
    const std::vector<std::vector<BodyDescription>> lists = {
        {circleBody(10, 1, 0.0f), ground, circleBody(11, 1, 2.0f)},
        {circleBody(10, 1, 0.0f), ground, circleBody(11, 1, 2.0f)},
        {circleBody(11, 1, 2.0f), circleBody(12, 1, 4.0f), ground, circleBody(10, 3, 0.0f)},
        {circleBody(11, 1, 2.0f), circleBody(12, 1, 4.0f), groundMoved, refixtured},
        {circleBody(11, 1, 2.0f), circleBody(12, 1, 4.0f), groundMoved, circleBody(10, 3, 0.0f)},
    };
    Box2DWorldBridge bridge(1);
    for (size_t n = 0; n < lists.size(); ++n) {
        SCOPED_TRACE(n);
        RecordingVisitor visitor;
        ASSERT_TRUE(buildBox2DWorld(bridge, lists[n], {}, &visitor)) << bridge.lastError;
        ASSERT_EQ(visitor.heard.size(), lists[n].size());
        for (size_t i = 0; i < lists[n].size(); ++i) {
            EXPECT_EQ(visitor.heard[i].first, i);
            const BodyRecord& record = bridge.bodies.at(lists[n][i].identity);
            EXPECT_EQ(visitor.heard[i].second, &record);
            EXPECT_EQ(record.ownerIdentity, lists[n][i].ownerIdentity);
            const ListedRecord& copy = visitor.copies[i];
            EXPECT_EQ(copy.body, record.body);
            EXPECT_EQ(copy.revision, record.revision);
            EXPECT_EQ(copy.touches, record.touches);
            EXPECT_EQ(copy.follows, record.follows);
            EXPECT_EQ(copy.flags, record.flags);
            ASSERT_FALSE(record.fixtures.empty());
            EXPECT_EQ(copy.firstFixture, record.fixtures.begin()->second.fixture);
            EXPECT_EQ(copy.firstFixtureId, record.fixtures.begin()->first);
        }
    }
    // The repeated list's ground came from its copy.
    EXPECT_GT(bridge.listedFromCopies, 0u);
    RecordingVisitor refused;
    EXPECT_FALSE(buildBox2DWorld(bridge, {circleBody(10, 1, 0.0f), circleBody(10, 1, 0.0f)}, {}, &refused));
    EXPECT_TRUE(refused.heard.empty());
}

// A build takes the records of the one before for the bodies listed at the same places, but only
// those still standing, for the same identity, owner and rotation.
TEST(WorldBuild, ARecordOfTheLastListStandsOnlyForWhatItWasMadeFor) {
    auto list = [](std::uint64_t owner, std::uint8_t rotation) {
        std::vector<BodyDescription> bodies = {circleBody(10, 1, 0.0f), circleBody(11, owner, 2.0f),
                                               circleBody(12, 1, 4.0f)};
        bodies[1].fixedRotation = rotation;
        return bodies;
    };
    struct Case {
        const char* name;
        void (*between)(Box2DWorldBridge& bridge);
        std::vector<BodyDescription> next;
        bool remade;  // body 11 has a new engine body
    };
    const Case cases[] = {
        {"unchanged", [](Box2DWorldBridge&) {}, list(1, 0), false},
        {"destroyed between builds", [](Box2DWorldBridge& bridge) { destroyBox2DBodyByIdentity(bridge, 11); },
         list(1, 0), true},
        {"another owner", [](Box2DWorldBridge&) {}, list(2, 0), true},
        {"another rotation", [](Box2DWorldBridge&) {}, list(1, 1), true},
        {"listed in another order",
         [](Box2DWorldBridge&) {},
         {circleBody(12, 1, 4.0f), circleBody(11, 1, 2.0f), circleBody(10, 1, 0.0f)},
         false},
        {"another body at its place",
         [](Box2DWorldBridge&) {},
         {circleBody(10, 1, 0.0f), circleBody(13, 1, 2.0f), circleBody(12, 1, 4.0f), circleBody(11, 1, 2.0f)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box2DWorldBridge bridge(1);
        ASSERT_TRUE(buildBox2DWorld(bridge, list(1, 0)));
        ASSERT_TRUE(buildBox2DWorld(bridge, list(1, 0)));
        b2Body* before = bridge.engineBody(11);
        c.between(bridge);
        RecordingVisitor visitor;
        ASSERT_TRUE(buildBox2DWorld(bridge, c.next, {}, &visitor)) << bridge.lastError;
        EXPECT_EQ(bridge.bodies.size(), c.next.size());
        ASSERT_EQ(visitor.heard.size(), c.next.size());
        for (size_t i = 0; i < c.next.size(); ++i) {
            const BodyRecord& record = bridge.bodies.at(c.next[i].identity);
            EXPECT_EQ(visitor.heard[i].second, &record);
            EXPECT_EQ(record.ownerIdentity, c.next[i].ownerIdentity);
            EXPECT_EQ(record.fixedRotation, c.next[i].fixedRotation);
            EXPECT_EQ(record.body->getPosition().x, c.next[i].x);
        }
        // A body remade may land where the old one was: what tells is that it was made again.
        if (!c.remade) {
            EXPECT_EQ(bridge.engineBody(11), before);
        }
        EXPECT_EQ(bridge.fixtureOwners.size(), c.next.size());
    }
}

// A body built from a stored revision may be passed over by the builds after, but only while
// nothing can have changed it: once it was handed to the host, a fixture of the step was looked up
// or the engine changed its flags, the same revision again sets it as described.
TEST(WorldBuild, ARevisionBuiltBeforeIsSetAgainOnceTheBodyMayHaveChanged) {
    struct Case {
        const char* name;
        void (*disturb)(Box2DWorldBridge& bridge, b2Body* body);
    };
    const Case cases[] = {
        {"handed out",
         [](Box2DWorldBridge& bridge, b2Body* body) {
             ++bridge.engineHandouts;
             body->setTransform(b2Vec2(5.0f, 6.0f), 0.5f);
         }},
        {"fixture looked up",
         [](Box2DWorldBridge& bridge, b2Body* body) {
             ++bridge.fixtureLookups;
             body->fixtureList->friction = 0.9f;
         }},
        {"flags changed by the engine",
         [](Box2DWorldBridge&, b2Body* body) { body->flags |= b2Body::e_sleepFlag; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box2DWorldBridge bridge(1);
        BodyDescription ground = circleBody(10, 1, 3.0f);
        ground.revision = 7;
        ground.fixtures[0].friction = 0.25f;
        ASSERT_TRUE(buildBox2DWorld(bridge, {ground}));
        // Built once more unchanged: nothing to set, nothing set.
        ASSERT_TRUE(buildBox2DWorld(bridge, {ground}));
        b2Body* body = bridge.engineBody(10);
        ASSERT_NE(body, nullptr);
        c.disturb(bridge, body);
        ASSERT_TRUE(buildBox2DWorld(bridge, {ground}));
        EXPECT_EQ(bridge.engineBody(10), body);
        EXPECT_EQ(body->getPosition().x, 3.0f);
        EXPECT_EQ(body->getPosition().y, 0.0f);
        EXPECT_EQ(body->getAngle(), 0.0f);
        EXPECT_FALSE(body->isSleeping());
        EXPECT_EQ(body->fixtureList->friction, 0.25f);
    }
}

// A fixture whose settings change keeps its engine fixture and takes the new settings; one whose
// geometry changes is made again, and so is one whose geometry goes back to what it was before,
// however many builds changed only its settings in between. A zero of the other sign is the same.
TEST(WorldBuild, AFixtureIsMadeAgainExactlyWhenItsGeometryDiffersFromTheLastMade) {
    auto box = [](float halfWidth, float friction, std::uint16_t category) {
        BodyDescription body = circleBody(10, 1, 0.0f);
        FixtureDescription& fixture = body.fixtures[0];
        fixture.kind = FIXTURE_BOX;
        fixture.radius = 0.0f;
        fixture.halfWidth = halfWidth;
        fixture.halfHeight = 0.5f;
        fixture.friction = friction;
        fixture.category = category;
        return body;
    };
    struct Build {
        BodyDescription body;
        bool madeAgain;
    };
    BodyDescription negativeZero = box(1.0f, 0.4f, 2);
    negativeZero.fixtures[0].boxAngle = -0.0f;
    const Build builds[] = {
        {box(1.0f, 0.2f, 1), true},   {box(1.0f, 0.3f, 1), false}, {box(1.0f, 0.4f, 2), false},
        {negativeZero, false},        {box(2.0f, 0.4f, 2), true},  {box(2.0f, 0.5f, 2), false},
        {box(1.0f, 0.5f, 2), true},   {box(1.0f, 0.5f, 2), false},
    };
    // Each build's fixture is marked after it: a kept one still carries the mark, a new one none.
    int mark = 0;
    Box2DWorldBridge bridge(1);
    for (size_t i = 0; i < std::size(builds); ++i) {
        SCOPED_TRACE(i);
        const Build& build = builds[i];
        ASSERT_TRUE(buildBox2DWorld(bridge, {build.body})) << bridge.lastError;
        b2Body* body = bridge.engineBody(10);
        ASSERT_NE(body, nullptr);
        b2Fixture* fixture = body->fixtureList;
        ASSERT_NE(fixture, nullptr);
        EXPECT_EQ(fixture->next, nullptr);
        EXPECT_EQ(fixture->userData, build.madeAgain ? nullptr : &mark);
        EXPECT_EQ(bridge.fixtureOwners.size(), 1u);
        EXPECT_EQ(fixture->friction, build.body.fixtures[0].friction);
        EXPECT_EQ(fixture->filter.categoryBits, build.body.fixtures[0].category);
        fixture->userData = &mark;
    }
}

}  // namespace
