// The joint factory and the joints' own steps, driven directly or through the
// contact-free rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/engine/block_allocator.h"
#include "physics/engine/distance_joint.h"
#include "physics/engine/gear_joint.h"
#include "physics/engine/joint_rig.h"
#include "physics/engine/line_joint.h"
#include "physics/engine/mouse_joint.h"
#include "physics/engine/pin_joint.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_joint.h"
#include "physics/engine/relative_joint.h"
#include "physics/engine/revolute_joint.h"

namespace {

// Tests b2Joint::create and destroy, then each joint type's set-up, velocity and position steps
// against values that can be worked out by hand. Some tests call one solver step directly with a
// b2TimeStep from stepOf, to see its effect alone; others let a JointRig run many steps and watch
// a property throughout. The fixtures hold the bodies and a helper that builds the joint under
// test. Joints made through the rig belong to its world, while the factory tests use an allocator
// of their own and hand their joints back to it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDt = 16.666666f;

// The default dtRatio of 1 leaves stored impulses at full size when warm starting is on. dt must
// not be 0, since it is inverted without a check.
b2TimeStep stepOf(float dt, bool warmStarting, float dtRatio = 1.0f) {
    b2TimeStep s;
    s.dt = dt;
    s.invDt = 1.0f / dt;
    s.dtRatio = dtRatio;
    s.velocityIterations = 8;
    s.positionIterations = 3;
    s.warmStarting = warmStarting;
    return s;
}

// Looks at the sweep and velocities and at samples of the transform. A NaN or infinity in the
// position or angle would reach the transform at the next synchronisation.
bool finite(const b2Body* b) {
    return std::isfinite(b->sweep.c.x) && std::isfinite(b->sweep.c.y) && std::isfinite(b->sweep.a) &&
           std::isfinite(b->linearVelocity.x) && std::isfinite(b->linearVelocity.y) &&
           std::isfinite(b->angularVelocity) && std::isfinite(b->xf.position.x) &&
           std::isfinite(b->xf.R.col1.x);
}

float distance(b2Vec2 a, b2Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A NaN compares false with everything, so the order of the comparisons inside the clamp decides
// what comes out. The fourth row pins that down: NaN between -1 and 1 gives -1, a finite value.
TEST(JointClamp, TakesHighFirstThenLowAndNaNGivesLow) {
    struct Case {
        float a, low, high, expected;
    } cases[] = {
        {0.5f, 0.0f, 1.0f, 0.5f},   {-2.0f, -1.0f, 1.0f, -1.0f}, {3.0f, -1.0f, 1.0f, 1.0f},
        {kNaN, -1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(b2Clamp(c.a, c.low, c.high), c.expected) << c.a;
}

// ---------------------------------------------------------------------------------------
// The factory

struct FactoryFixture : ::testing::Test {
    JointRig rig;
    // Separate from the allocator of the rig's world. A joint built with it has to be destroyed
    // with it, and this world does not list such joints.
    b2BlockAllocator allocator;
    b2Body* ground = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    b2Body* a = rig.body(b2Vec2(1.0f, 0.0f), 1.0f, 0.5f);
    b2Body* b = rig.body(b2Vec2(2.0f, 1.0f), 2.0f, 0.25f);
};

TEST_F(FactoryFixture, BuildsEveryKnownTypeInABlockOfItsClassSize) {
    // A plain b2JointDef keeps its default type, for which the factory builds the b2UnknownJoint
    // placeholder.
    b2JointDef unknown;
    b2RevoluteJointDef revolute;
    b2PrismaticJointDef prismatic;
    b2DistanceJointDef distance;
    b2PulleyJointDef pulley;
    b2MouseJointDef mouse;
    b2LineJointDef line;
    b2PinJointDef pin;
    b2RelativeJointDef relative;
    b2JointDef* twoBody[] = {&unknown, &revolute, &prismatic, &distance, &pulley,
                             &mouse,   &line,     &pin,       &relative};
    for (b2JointDef* d : twoBody) {
        d->bodyA = a;
        d->bodyB = b;
    }
    // A pulley needs rope lengths as well as bodies.
    pulley.lengthA = pulley.lengthB = pulley.maxLengthA = pulley.maxLengthB = 5.0f;

    b2RevoluteJointDef hinge1, hinge2;
    hinge1.bodyA = hinge2.bodyA = ground;
    hinge1.bodyB = a;
    hinge2.bodyB = b;
    // A gear reads two existing joints, so these hinges are real joints from the same allocator.
    // They stay alive until the loop has built and destroyed the gear.
    b2Joint* j1 = b2Joint::create(&hinge1, &allocator);
    b2Joint* j2 = b2Joint::create(&hinge2, &allocator);
    b2GearJointDef gear;
    gear.joint1 = j1;
    gear.joint2 = j2;

    struct Case {
        const b2JointDef* def;
        int32 size;
    } cases[] = {
        {&unknown, sizeof(b2UnknownJoint)},
        {&revolute, sizeof(b2RevoluteJoint)},
        {&prismatic, sizeof(b2PrismaticJoint)},
        {&distance, sizeof(b2DistanceJoint)},
        {&pulley, sizeof(b2PulleyJoint)},
        {&mouse, sizeof(b2MouseJoint)},
        {&gear, sizeof(b2GearJoint)},
        {&line, sizeof(b2LineJoint)},
        {&pin, sizeof(b2PinJoint)},
        {&relative, sizeof(b2RelativeJoint)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def->type);
        // The reuse check below relies on the allocator's free lists, which serve blocks up to
        // this size.
        EXPECT_LE(c.size, b2_maxBlockSize);
        b2Joint* j = b2Joint::create(c.def, &allocator);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->type, c.def->type);
        b2Joint::destroy(j, &allocator);
        // The block went back to the free list of the class's size.
        void* again = allocator.allocate(c.size);
        // Getting the same address back shows that destroy freed the block under the size of the
        // joint's real class. Had it used another size class, the block would sit in a different
        // list and this request would be given another one.
        EXPECT_EQ(again, static_cast<void*>(j));
        allocator.free(again, c.size);
    }
    // Destroyed after the gear that was built on these two hinges.
    b2Joint::destroy(j2, &allocator);
    b2Joint::destroy(j1, &allocator);
}

TEST_F(FactoryFixture, RefusesIdsThatBuildNothingWithoutAllocating) {
    for (int32 type : {8, 11, -1, 1000}) {
        b2JointDef def;
        def.type = type;
        def.bodyA = a;
        def.bodyB = b;
        // The chunk count is taken just before the call, so a refusal that first reserved a new
        // chunk would show up as a difference.
        int32 chunks = allocator.chunkCount();
        EXPECT_EQ(b2Joint::create(&def, &allocator), nullptr) << type;
        EXPECT_EQ(allocator.chunkCount(), chunks) << type;
    }
}

TEST_F(FactoryFixture, WorldLinksWhatTheFactoryBuildsAndNothingElse) {
    b2JointDef none;
    none.type = e_noJoint;
    none.bodyA = a;
    none.bodyB = b;
    // The world passes the factory's null on to the caller and leaves its count and the bodies'
    // joint lists as they were.
    EXPECT_EQ(rig.world.createJoint(&none), nullptr);
    EXPECT_EQ(rig.world.jointCount, 0);
    EXPECT_EQ(a->jointList, nullptr);

    b2RevoluteJointDef hinge;
    hinge.bodyA = a;
    hinge.bodyB = b;
    b2Joint* j = rig.world.createJoint(&hinge);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(rig.world.jointCount, 1);
    // Each joint carries two edges. edgeA sits in body A's list and names body B as the other end;
    // edgeB does the reverse. Walking a body's list therefore leads straight to its neighbours.
    EXPECT_EQ(a->jointList, &j->edgeA);
    EXPECT_EQ(j->edgeA.other, b);
    EXPECT_EQ(j->edgeB.other, a);
    rig.world.destroyJoint(j);
    EXPECT_EQ(rig.world.jointCount, 0);
    EXPECT_EQ(b->jointList, nullptr);
}

TEST_F(FactoryFixture, RefusesDefinitionsMissingWhatTheirTypeReads) {
    b2RevoluteJointDef noB;
    noB.bodyA = a;
    b2PinJointDef noA;
    b2RelativeJointDef relativeNoB;
    relativeNoB.bodyA = a;
    b2PulleyJointDef zeroRatio;
    zeroRatio.bodyA = a;
    zeroRatio.bodyB = b;
    // Both bodies are present here, so the ratio of 0 is the sole ground for the refusal.
    zeroRatio.ratio = 0.0f;

    b2DistanceJointDef rod;
    rod.bodyA = ground;
    rod.bodyB = a;
    // A rod has neither a joint angle nor a translation, so a gear has no coordinate to couple it
    // by. The hinge made below does have one, which leaves the rod as the reason why gearOfRod is
    // refused.
    b2Joint* notCoupleable = b2Joint::create(&rod, &allocator);
    b2RevoluteJointDef hinge;
    hinge.bodyA = ground;
    hinge.bodyB = b;
    b2Joint* coupleable = b2Joint::create(&hinge, &allocator);
    b2GearJointDef gearOfRod;
    gearOfRod.joint1 = notCoupleable;
    gearOfRod.joint2 = coupleable;
    b2GearJointDef gearOfNothing;
    // Its joint2 stays null.
    gearOfNothing.joint1 = coupleable;

    const b2JointDef* refused[] = {&noB, &noA, &relativeNoB, &zeroRatio, &gearOfRod, &gearOfNothing};
    for (const b2JointDef* d : refused) EXPECT_EQ(b2Joint::create(d, &allocator), nullptr) << d->type;

    b2PinJointDef pinAlone;  // a pin reads body A only
    pinAlone.bodyA = a;
    b2Joint* pin = b2Joint::create(&pinAlone, &allocator);
    EXPECT_NE(pin, nullptr);
    b2Joint::destroy(pin, &allocator);
    b2Joint::destroy(coupleable, &allocator);
    b2Joint::destroy(notCoupleable, &allocator);
}

TEST_F(FactoryFixture, BaseCopiesTheHeadAndStartsUnlinked) {
    int tag = 0;
    // A distance joint stands in for every type here: the fields checked are those of the common
    // base, copied from the common part of the definition.
    b2DistanceJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    def.userData = &tag;
    def.collideConnected = true;
    def.needsHighAccuracy = true;
    b2Joint* j = b2Joint::create(&def, &allocator);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->bodyA, a);
    EXPECT_EQ(j->bodyB, b);
    EXPECT_EQ(j->userData, &tag);
    EXPECT_TRUE(j->collideConnected);
    EXPECT_TRUE(j->needsHighAccuracy);
    // Links and flags start clear because the factory does not insert the joint anywhere. That is
    // left to the world's createJoint.
    EXPECT_FALSE(j->islandFlag);
    EXPECT_EQ(j->prev, nullptr);
    EXPECT_EQ(j->next, nullptr);
    EXPECT_EQ(j->edgeA.other, nullptr);
    EXPECT_EQ(j->edgeB.joint, nullptr);
    b2Joint::destroy(j, &allocator);
}

TEST_F(FactoryFixture, PlaceholderReportsNothingAndMovesNothing) {
    b2JointDef def;
    def.bodyA = a;
    def.bodyB = b;
    b2Joint* j = b2Joint::create(&def, &allocator);
    a->linearVelocity = b2Vec2(1.0f, 2.0f);
    b2TimeStep s = stepOf(kDt, true);
    j->initVelocityConstraints(s);
    j->solveVelocityConstraints(s);
    // It has to report success: a false here would keep the position iterations running for a
    // joint that can never improve.
    EXPECT_TRUE(j->solvePositionConstraints(0.2f));
    EXPECT_EQ(j->anchorA(), b2Vec2());
    EXPECT_EQ(j->anchorB(), b2Vec2());
    EXPECT_EQ(j->reactionForce(2.0f), b2Vec2());
    EXPECT_EQ(j->reactionTorque(2.0f), 0.0f);
    EXPECT_EQ(a->linearVelocity, b2Vec2(1.0f, 2.0f));
    b2Joint::destroy(j, &allocator);
}

// ---------------------------------------------------------------------------------------
// Revolute

struct RevoluteFixture : ::testing::Test {
    JointRig rig;
    // The ground's hinge point is the origin and the bob's centre lies 1 to the right of it. At
    // angle 0 the arm is level, and negative angles hang below.
    b2Body* ground = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    b2Body* bob = rig.body(b2Vec2(1.0f, 0.0f), 1.0f, 0.1f);

    // Builds a hinge at the origin. Motor speed and torque stay at their defaults, so a test that
    // wants drive sets them through the joint's setters.
    b2RevoluteJoint* hinge(float lower, float upper, bool limit, bool motor = false) {
        b2RevoluteJointDef def;
        def.bodyA = ground;
        def.bodyB = bob;
        def.localAnchorA = b2Vec2(0.0f, 0.0f);
        def.localAnchorB = b2Vec2(-1.0f, 0.0f);
        def.enableLimit = limit;
        def.lowerAngle = lower;
        def.upperAngle = upper;
        def.enableMotor = motor;
        return static_cast<b2RevoluteJoint*>(rig.joint(def));
    }
};

TEST_F(RevoluteFixture, LimitStateFollowsTheJointAngle) {
    // An angle exactly on the lower limit already counts as at the limit. Limits closer than twice
    // the angular slop of 0.0349 are treated as one: 0.069 is just under 0.0698 and gives
    // equalLimits whatever the angle is. A NaN angle ends in atLowerLimit.
    struct Case {
        float lower, upper, angle;
        int32 expected;
    } cases[] = {
        {-0.5f, 0.5f, 0.0f, inactiveLimit}, {-0.5f, 0.5f, -0.6f, atLowerLimit},
        {-0.5f, 0.5f, -0.5f, atLowerLimit}, {-0.5f, 0.5f, 0.7f, atUpperLimit},
        {0.2f, 0.2f, 0.9f, equalLimits},    {0.0f, 0.069f, 0.5f, equalLimits},
        {-0.5f, 0.5f, kNaN, atLowerLimit},
    };
    b2RevoluteJoint* j = hinge(0.0f, 0.0f, true);
    for (const Case& c : cases) {
        j->setLimits(c.lower, c.upper);
        // Reset for each row, so that no result depends on the state the row before left behind.
        j->limitState = inactiveLimit;
        // The set-up reads the angle from the sweep, so there is no need to update the transform.
        bob->sweep.a = c.angle;
        j->initVelocityConstraints(stepOf(kDt, false));
        EXPECT_EQ(j->limitState, c.expected) << c.lower << " " << c.upper << " " << c.angle;
    }
}

TEST_F(RevoluteFixture, ReachingALimitZeroesTheLimitImpulseOnceAndStayingKeepsIt) {
    b2RevoluteJoint* j = hinge(-0.5f, 0.5f, true);
    bob->sweep.a = -0.7f;
    // The impulse of 3 is there while the limit state is still inactive, so it does not belong to
    // the lower limit. Reaching the limit has to discard it, or warm starting would push the bob
    // with a force from another situation.
    j->impulse = b2Vec3(0.0f, 0.0f, 3.0f);
    j->initVelocityConstraints(stepOf(kDt, true));
    EXPECT_EQ(j->limitState, atLowerLimit);
    EXPECT_EQ(j->impulse.z, 0.0f);

    j->impulse.z = 3.0f;
    // The state is atLowerLimit before and after, so the impulse survives. The ratio of 0.5 turns
    // 3 into 1.5.
    j->initVelocityConstraints(stepOf(kDt, true, 0.5f));
    EXPECT_EQ(j->impulse.z, 1.5f);  // kept, then scaled by dtRatio

    bob->sweep.a = 0.0f;
    j->initVelocityConstraints(stepOf(kDt, true));
    EXPECT_EQ(j->limitState, inactiveLimit);
    EXPECT_EQ(j->impulse.z, 0.0f);
}

TEST_F(RevoluteFixture, WithoutWarmStartingEveryStepStartsFromZero) {
    b2RevoluteJoint* j = hinge(-0.5f, 0.5f, false, true);
    j->impulse = b2Vec3(1.0f, 2.0f, 3.0f);
    j->motorImpulse = 4.0f;
    // A non-zero velocity shows that the set-up applied nothing: had it used the old impulses
    // before clearing them, this value would have changed.
    bob->linearVelocity = b2Vec2(0.5f, 0.5f);
    j->initVelocityConstraints(stepOf(kDt, false));
    EXPECT_EQ(j->impulse.x, 0.0f);
    EXPECT_EQ(j->impulse.y, 0.0f);
    EXPECT_EQ(j->impulse.z, 0.0f);
    EXPECT_EQ(j->motorImpulse, 0.0f);
    EXPECT_EQ(bob->linearVelocity, b2Vec2(0.5f, 0.5f));
}

TEST_F(RevoluteFixture, SettersWakeBothBodiesAndKeepImpulses) {
    b2RevoluteJoint* j = hinge(-0.5f, 0.5f, false);
    j->impulse = b2Vec3(1.0f, 1.0f, 1.0f);
    // Both bodies are put back to sleep before each setter, so a setter that wakes nothing cannot
    // pass because of the one before it.
    for (int which = 0; which < 5; ++which) {
        ground->flags |= b2Body::e_sleepFlag;
        bob->flags |= b2Body::e_sleepFlag;
        ground->sleepTime = bob->sleepTime = 50.0f;
        switch (which) {
            case 0:
                j->enableLimit(true);
                break;
            case 1:
                j->enableMotor(true);
                break;
            case 2:
                j->setLimits(-1.0f, 1.0f);
                break;
            case 3:
                j->setMaxMotorTorque(2.0f);
                break;
            default:
                j->setMotorSpeed(0.25f);
                break;
        }
        EXPECT_FALSE(ground->isSleeping()) << which;
        EXPECT_FALSE(bob->isSleeping()) << which;
        // The timer has to restart as well, or the body could fall asleep again soon after.
        EXPECT_EQ(bob->sleepTime, 0.0f) << which;
    }
    EXPECT_TRUE(j->limitEnabled);
    EXPECT_TRUE(j->motorEnabled);
    EXPECT_EQ(j->lowerAngle, -1.0f);
    EXPECT_EQ(j->upperAngle, 1.0f);
    EXPECT_EQ(j->maxMotorTorque, 2.0f);
    EXPECT_EQ(j->motorSpeed, 0.25f);
    // Changing a parameter keeps the stored impulses, so the joint carries on warm-started instead
    // of beginning again from zero.
    EXPECT_EQ(j->impulse.z, 1.0f);
}

TEST_F(RevoluteFixture, PendulumStaysWithinItsLimits) {
    rig.gravity = b2Vec2(0.0f, -1e-5f);
    b2RevoluteJoint* j = hinge(-0.6f, 0.4f, true);
    float lowest = 0.0f, highest = 0.0f;
    for (int i = 0; i < 400; ++i) {
        rig.step();
        lowest = std::min(lowest, j->jointAngle());
        highest = std::max(highest, j->jointAngle());
        EXPECT_LT(distance(j->anchorA(), j->anchorB()), 0.01f) << i;
    }
    // Released horizontally, the bob swings down to its lower limit and rests there.
    EXPECT_GT(lowest, -0.6f - 0.0349065885f - 0.01f);
    EXPECT_LT(highest, 0.4f + 0.01f);
    EXPECT_NEAR(j->jointAngle(), -0.6f, 0.05f);
    EXPECT_EQ(j->limitState, atLowerLimit);
    // Resting on the limit, each iteration's limit impulse keeps its sign: it is applied
    // but never accumulated, so the limit reports no torque.
    EXPECT_EQ(j->impulse.z, 0.0f);
    EXPECT_EQ(j->reactionTorque(1.0f / kDt), 0.0f);
}

TEST_F(RevoluteFixture, MotorDrivesTheRelativeSpeedWithinItsTorque) {
    b2RevoluteJoint* j = hinge(0.0f, 0.0f, false, true);
    j->setMotorSpeed(0.002f);
    j->setMaxMotorTorque(1.0f);
    for (int i = 0; i < 20; ++i) rig.step();
    EXPECT_NEAR(bob->angularVelocity - ground->angularVelocity, 0.002f, 1e-5f);
    EXPECT_GT(j->jointAngle(), 0.0f);

    j->setMaxMotorTorque(1e-9f);  // too weak to stop it at once
    j->setMotorSpeed(0.0f);
    rig.step();
    // The motor's impulse in one step is bounded by torque times time, here 1e-9 * 16.67 or about
    // 1.7e-8. Even against the bob's own inertia of 0.1 that changes the speed by no more than
    // 1.7e-7, so nearly all of 0.002 remains.
    EXPECT_LE(std::fabs(j->motorImpulse), 1e-9f * kDt * 1.0001f);
    EXPECT_GT(bob->angularVelocity, 0.0019f);
}

// Far-apart hinge points are first pulled half together by translation alone, so the
// solve that follows turns the body only for the rest of the gap.
TEST(RevoluteSeparation, LargeGapsAreHalvedByTranslationBeforeTheSolve) {
    // Opens the hinge by the given gap at right angles to the arm, runs one position pass and
    // returns the turn per unit of gap. That quotient would be the same for both gaps if they were
    // treated alike.
    auto turnPerGap = [](float gap) {
        JointRig rig;
        b2Body* ground = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
        b2Body* bob = rig.body(b2Vec2(1.0f, gap), 1.0f, 0.1f);
        b2RevoluteJointDef def;
        def.bodyA = ground;
        def.bodyB = bob;
        def.localAnchorB = b2Vec2(-1.0f, 0.0f);
        b2Joint* j = rig.joint(def);
        j->initVelocityConstraints(stepOf(kDt, false));
        j->solvePositionConstraints(0.2f);
        return bob->sweep.a / gap;
    };
    float small = turnPerGap(0.04f);
    float large = turnPerGap(0.06f);
    EXPECT_NE(small, 0.0f);
    // With mass 1, inertia 0.1 and arm 1, the solve sums 1 for moving and 10 for turning, so the
    // turn is 10/11 of the gap it is given. If half the gap has been removed beforehand, the turn
    // per original gap drops from about 0.91 to 0.45, which is the ratio expected here.
    EXPECT_NEAR(large / small, 0.5f, 0.05f);
}

TEST(RevoluteEqualLimits, CorrectTheAngleByAtMostTheLargestCorrection) {
    JointRig rig;
    b2Body* ground = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    b2Body* wheel = rig.body(b2Vec2(0.0f, 0.0f), 1.0f, 0.5f, 1.0f);
    b2RevoluteJointDef def;
    def.bodyA = ground;
    def.bodyB = wheel;
    def.enableLimit = true;
    // Equal limits weld the angle at 0, while the wheel starts at 1.
    def.lowerAngle = def.upperAngle = 0.0f;
    auto* j = static_cast<b2RevoluteJoint*>(rig.joint(def));
    j->initVelocityConstraints(stepOf(kDt, false));
    ASSERT_EQ(j->limitState, equalLimits);
    // One pass removes no more than 0.1396, so the angle goes from 1 to about 0.8604. The error is
    // still far above the slop, hence false.
    EXPECT_FALSE(j->solvePositionConstraints(0.2f));
    EXPECT_NEAR(j->jointAngle(), 1.0f - 0.139626354f, 1e-6f);

    wheel->angularVelocity = 0.01f;
    b2TimeStep s = stepOf(kDt, false);
    j->solveVelocityConstraints(s);
    EXPECT_NEAR(wheel->angularVelocity, 0.0f, 1e-7f);
    // The anchors lie at the wheel's centre, so the angle row is independent of the two point
    // rows. Stopping a spin of 0.01 at inertia 0.5 takes an impulse of -0.005.
    EXPECT_NEAR(j->impulse.z, -0.01f / 2.0f, 1e-7f);  // all three rows accumulate
}

TEST(RevoluteEqualLimits, ReleasedLimitLeavesNoTorqueBehind) {
    JointRig rig;
    rig.gravity = b2Vec2(0.0f, -1e-5f);
    b2Body* ground = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    b2Body* arm = rig.body(b2Vec2(1.0f, 0.0f), 1.0f, 0.1f);
    b2RevoluteJointDef def;
    def.bodyA = ground;
    def.bodyB = arm;
    def.localAnchorB = b2Vec2(-1.0f, 0.0f);
    def.enableLimit = true;  // welded level
    auto* j = static_cast<b2RevoluteJoint*>(rig.joint(def));
    for (int i = 0; i < 20; ++i) rig.step();
    ASSERT_EQ(j->limitState, equalLimits);
    EXPECT_NEAR(j->jointAngle(), 0.0f, 0.01f);
    EXPECT_GT(j->impulse.z, 0.0f);  // holding the arm up

    // While the limit is off, nothing solves the angle row any more. The impulse that held the arm
    // has to be cleared, or warm starting would go on applying it and the arm would hang in the
    // air.
    j->enableLimit(false);
    for (int i = 0; i < 20; ++i) rig.step();
    EXPECT_EQ(j->impulse.z, 0.0f);
    EXPECT_LT(arm->angularVelocity, 0.0f);  // it swings down under its weight
    EXPECT_LT(j->jointAngle(), -0.01f);
}

// Two bodies that cannot turn, or that cannot move, give the joint zero sums.
TEST(RevoluteDegenerate, ZeroSumsProduceNoInfinityOrNaN) {
    // The first row makes the sum of inverse inertias 0, the second the sum of inverse masses.
    // Both sums are divided by in a joint between ordinary bodies.
    struct Case {
        const char* name;
        float massA, inertiaA, massB, inertiaB;
    } cases[] = {
        {"neither turns", 1.0f, 0.0f, 2.0f, 0.0f},
        {"neither moves", 0.0f, 0.5f, 0.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointRig rig;
        b2Body* a = rig.body(b2Vec2(0.0f, 0.0f), c.massA, c.inertiaA);
        b2Body* b = rig.body(b2Vec2(1.1f, 0.0f), c.massB, c.inertiaB);  // 0.1 from the hinge
        b2RevoluteJointDef def;
        def.bodyA = a;
        def.bodyB = b;
        def.localAnchorA = b2Vec2(0.5f, 0.0f);
        def.localAnchorB = b2Vec2(-0.5f, 0.0f);
        def.enableLimit = true;
        // With limit and motor both switched on, each row of the joint that involves rotation gets
        // used.
        def.lowerAngle = 0.1f;  // the joint starts below it
        def.upperAngle = 0.5f;
        def.enableMotor = true;
        def.motorSpeed = 0.01f;
        def.maxMotorTorque = 1.0f;
        auto* j = static_cast<b2RevoluteJoint*>(rig.joint(def));
        // Starting velocities make sure that the velocity solve has something to correct.
        a->linearVelocity = b2Vec2(0.0f, 0.01f);
        a->angularVelocity = 0.001f;
        for (int i = 0; i < 10; ++i) rig.step();
        EXPECT_TRUE(finite(a));
        EXPECT_TRUE(finite(b));
        EXPECT_TRUE(std::isfinite(j->motorMass));
        EXPECT_TRUE(std::isfinite(j->impulse.x) && std::isfinite(j->impulse.y) &&
                    std::isfinite(j->impulse.z));
        EXPECT_TRUE(std::isfinite(j->motorImpulse));
        // True for the row whose bodies cannot turn. They can still move, so the 0.1 gap at the
        // hinge has to close by translation alone.
        if (c.massA > 0.0f) {
            EXPECT_EQ(j->limitState,
                      inactiveLimit);  // a limit on bodies that cannot turn has nothing to hold
            EXPECT_LT(distance(j->anchorA(), j->anchorB()), 0.01f);  // and the hinge point still holds
        }
    }
}

// ---------------------------------------------------------------------------------------
// Pin

struct PinFixture : ::testing::Test {
    JointRig rig;
    // Its starting angle of 0.3 differs from the reference angle of 0.25, so a test can tell which
    // of them an angle came from.
    b2Body* body = rig.body(b2Vec2(2.0f, 3.0f), 1.0f, 0.2f, 0.3f);
    b2Body* other = rig.body(b2Vec2(5.0f, 5.0f), 1.0f, 0.2f);

    // Body B is a parameter so that a test can show that the pin ignores it.
    b2PinJoint* pin(b2Body* bodyB, bool limit = false, float lower = 0.0f, float upper = 0.0f) {
        b2PinJointDef def;
        def.bodyA = body;
        def.bodyB = bodyB;
        def.localAnchorA = b2Vec2(0.5f, 0.0f);
        def.referenceAngle = 0.25f;
        def.enableLimit = limit;
        def.lowerAngle = lower;
        def.upperAngle = upper;
        return static_cast<b2PinJoint*>(rig.joint(def));
    }
};

TEST_F(PinFixture, HoldsTheCapturedPointWhereverBodyAIsMoved) {
    rig.gravity = b2Vec2(0.0f, -1e-5f);
    b2PinJoint* j = pin(body);
    b2Vec2 captured = j->anchorA();
    // The joint angle compares the pose stored at creation with body A's present pose. At the
    // start these are equal, so what remains is minus the reference angle. If the body's 0.3 were
    // counted, the result would be 0.05 in size.
    EXPECT_EQ(j->jointAngle(), -0.25f);
    EXPECT_EQ(j->anchorB(), j->anchorA());

    for (int i = 0; i < 200; ++i) rig.step();
    EXPECT_LT(distance(j->anchorA(), captured), 0.01f);

    // Moving the body does not move the pin. The point captured at creation stays the target, and
    // the joint draws the body back to it within the 30 steps below.
    body->setTransform(b2Vec2(4.0f, 1.0f), 1.0f);
    for (int i = 0; i < 30; ++i) rig.step();
    EXPECT_LT(distance(j->anchorA(), captured), 0.01f);
    EXPECT_EQ(j->groundCenter, b2Vec2(2.0f, 3.0f));
}

TEST_F(PinFixture, LimitHoldsTheAngleAndEngagesOnlyWhenBodyACanTurn) {
    // The joint angle starts at -0.25, so it is 0.1 away from either limit. A spin of 0.002 covers
    // about 0.033 per step and gets to the lower limit within a few steps.
    b2PinJoint* j = pin(body, true, -0.35f, -0.15f);
    body->angularVelocity = 0.002f;  // turns the pin angle down towards its lower limit
    for (int i = 0; i < 200; ++i) {
        rig.step();
        EXPECT_GT(j->jointAngle(), -0.35f - 0.0349065885f - 0.01f) << i;
    }
    EXPECT_NE(j->limitState, inactiveLimit);

    JointRig fixed;
    // A body without inertia cannot turn, so a limit far outside its angle and a motor at full
    // torque must both be left out instead of dividing by an inverse inertia of 0.
    b2Body* stiff = fixed.body(b2Vec2(0.0f, 0.0f), 1.0f, 0.0f);
    b2PinJointDef def;
    def.bodyA = def.bodyB = stiff;
    def.enableLimit = true;
    def.lowerAngle = 0.5f;  // far outside: the angle is 0
    def.upperAngle = 1.0f;
    def.enableMotor = true;
    def.maxMotorTorque = 1.0f;
    def.motorSpeed = 1.0f;
    auto* p = static_cast<b2PinJoint*>(fixed.joint(def));
    for (int i = 0; i < 5; ++i) {
        fixed.step();
        EXPECT_EQ(p->limitState, inactiveLimit);
    }
    EXPECT_TRUE(finite(stiff));
    EXPECT_EQ(stiff->angularVelocity, 0.0f);
}

TEST_F(PinFixture, SettersWakeBodyAOnly) {
    // The other body is sleeping and is named as body B. The pin applies nothing to it, so a
    // setter has no reason to wake it.
    b2PinJoint* j = pin(other);
    for (int which = 0; which < 5; ++which) {
        body->flags |= b2Body::e_sleepFlag;
        other->flags |= b2Body::e_sleepFlag;
        switch (which) {
            case 0:
                j->enableLimit(true);
                break;
            case 1:
                j->enableMotor(true);
                break;
            case 2:
                j->setLimits(-1.0f, 1.0f);
                break;
            case 3:
                j->setMaxMotorTorque(2.0f);
                break;
            default:
                j->setMotorSpeed(0.25f);
                break;
        }
        EXPECT_FALSE(body->isSleeping()) << which;
        EXPECT_TRUE(other->isSleeping()) << which;
    }
}

TEST_F(PinFixture, FarFromItsPointOnABodyWithoutInverseMassStaysFinite) {
    JointRig r;
    b2Body* spinner = r.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.5f);  // turns, cannot move
    b2PinJointDef def;
    def.bodyA = def.bodyB = spinner;
    def.localAnchorA = b2Vec2(1.0f, 0.0f);
    auto* p = static_cast<b2PinJoint*>(r.joint(def));
    spinner->sweep.a = 0.5f;  // its anchor is now about 0.5 from the pinned point
    // The angle was written directly into the sweep, so the transform is brought up to date before
    // the joint uses the pose.
    spinner->synchronizeTransform();
    p->initVelocityConstraints(stepOf(kDt, true));
    p->solvePositionConstraints(0.2f);
    EXPECT_TRUE(finite(spinner));
    // The anchor has moved by 2 * sin(0.25), about 0.49, but with an inverse mass of 0 no
    // translation is possible. The correction must not divide by that 0, and the centre has to
    // stay exactly where it was.
    EXPECT_EQ(spinner->sweep.c, b2Vec2(0.0f, 0.0f));
}

// ---------------------------------------------------------------------------------------
// Relative

struct RelativeFixture : ::testing::Test {
    JointRig rig;
    b2Body* carrier = rig.body(b2Vec2(0.0f, 0.0f), 1.0f, 1.0f);
    b2Body* rider = rig.body(b2Vec2(0.0f, 1.0f), 1.0f, 1.0f);

    // By default the joint remembers body A's velocity at the time of creation. With usePrevious
    // it starts from the given velocity instead.
    b2RelativeJoint* relative(bool usePrevious = false, b2Vec2 previous = b2Vec2()) {
        b2RelativeJointDef def;
        def.bodyA = carrier;
        def.bodyB = rider;
        def.usePreviousVelocity = usePrevious;
        def.previousVelocity = previous;
        return static_cast<b2RelativeJoint*>(rig.joint(def));
    }
};

TEST_F(RelativeFixture, CarriesBodyBWithEachChangeOfBodyAVelocityOnce) {
    // Set before the joint is made, so 0.5 is the remembered velocity and does not count as a
    // change.
    carrier->linearVelocity = b2Vec2(0.5f, 0.0f);
    b2RelativeJoint* j = relative();
    b2TimeStep s = stepOf(kDt, true);
    j->solveVelocityConstraints(s);
    EXPECT_EQ(rider->linearVelocity, b2Vec2(0.0f, 0.0f));  // constant velocity: nothing

    carrier->linearVelocity = b2Vec2(1.5f, 0.0f);
    j->initVelocityConstraints(s);
    j->solveVelocityConstraints(s);
    // The carrier went from 0.5 to 1.5, so the rider gains exactly 1.
    EXPECT_EQ(rider->linearVelocity, b2Vec2(1.0f, 0.0f));
    // The first solve uses up the change. Without that, each velocity iteration would add it
    // again, and a step with 8 iterations would hand on eight times the change.
    j->solveVelocityConstraints(s);
    j->solveVelocityConstraints(s);
    EXPECT_EQ(rider->linearVelocity, b2Vec2(1.0f, 0.0f));
    EXPECT_EQ(rider->angularVelocity, 0.0f);
    // The coupling goes one way: the carrier is not slowed by what the rider gains.
    EXPECT_EQ(carrier->linearVelocity, b2Vec2(1.5f, 0.0f));
    EXPECT_TRUE(j->solvePositionConstraints(0.2f));
}

TEST_F(RelativeFixture, StartsFromTheGivenPreviousVelocity) {
    carrier->linearVelocity = b2Vec2(2.0f, 0.0f);
    b2RelativeJoint* j = relative(true, b2Vec2(0.0f, 0.0f));
    j->solveVelocityConstraints(stepOf(kDt, true));
    // The remembered velocity is 0 and the carrier already moves at 2, so the first solve hands
    // over the full 2.
    EXPECT_EQ(rider->linearVelocity, b2Vec2(2.0f, 0.0f));
}

TEST_F(RelativeFixture, RelativeVelocityIsHeldAndMovesNothing) {
    b2RelativeJoint* j = relative();
    rider->flags |= b2Body::e_sleepFlag;
    j->setRelativeVelocity(b2Vec2(3.0f, 4.0f));
    EXPECT_EQ(j->relativeVelocity, b2Vec2(3.0f, 4.0f));
    // Storing a relative velocity has no effect on the motion, so unlike the revolute setters it
    // leaves the bodies asleep.
    EXPECT_TRUE(rider->isSleeping());
    for (int i = 0; i < 3; ++i) rig.step();
    EXPECT_EQ(rider->linearVelocity, b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(j->anchorA(), b2Vec2());
    EXPECT_EQ(j->reactionForce(1.0f), b2Vec2());
}

// ---------------------------------------------------------------------------------------
// Distance

struct DistanceFixture : ::testing::Test {
    JointRig rig;
    b2Body* anchor = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    // At (3, 4) the weight is exactly 5 from the anchor, which keeps the expected lengths simple.
    b2Body* weight = rig.body(b2Vec2(3.0f, 4.0f), 1.0f, 0.0f);

    // A frequency of 0 makes a rigid rod; a positive one makes a damped spring.
    b2DistanceJoint* rod(float length, float frequencyHz = 0.0f) {
        b2DistanceJointDef def;
        def.bodyA = anchor;
        def.bodyB = weight;
        def.length = length;
        def.frequencyHz = frequencyHz;
        def.dampingRatio = 0.5f;
        return static_cast<b2DistanceJoint*>(rig.joint(def));
    }
};

TEST_F(DistanceFixture, KeepsItsLengthUnderGravity) {
    rig.gravity = b2Vec2(0.0f, -1e-5f);
    b2DistanceJoint* j = rod(5.0f);
    for (int i = 0; i < 300; ++i) {
        rig.step();
        EXPECT_NEAR(distance(j->anchorA(), j->anchorB()), 5.0f, 0.01f) << i;
    }
    EXPECT_LT(weight->sweep.c.y, 0.0f);  // it swung down
}

TEST_F(DistanceFixture, CorrectsAtMostTwentyPerIterationAndSucceedsOnlyBelowSlop) {
    // The free end starts at 5 times the scale. In the first row that is 100 for a length of 5, so
    // the error is 95 and one pass moves 20, down to 80. In the second row the pass removes the
    // whole error of 0.1 and still returns false, because it judges the error it found and not the
    // one it left. In the last row the error of 0.004 is below the slop.
    struct Case {
        float scale;  // the free end starts at (3, 4) times this
        float length;
        float after;
        bool solved;
    } cases[] = {
        {20.0f, 5.0f, 80.0f, false},  // stretched by 95: moves 20
        {1.0f, 4.9f, 4.9f, false},    // moves all of 0.1, but reports the error it saw
        {1.0f, 4.996f, 4.996f, true},
    };
    for (const Case& c : cases) {
        JointRig r;
        b2Body* fixedEnd = r.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
        b2Body* freeEnd = r.body(b2Vec2(3.0f * c.scale, 4.0f * c.scale), 1.0f, 0.0f);
        b2DistanceJointDef def;
        def.bodyA = fixedEnd;
        def.bodyB = freeEnd;
        def.length = c.length;
        b2Joint* j = r.joint(def);
        j->initVelocityConstraints(stepOf(kDt, false));
        EXPECT_EQ(j->solvePositionConstraints(0.2f), c.solved) << c.length;
        EXPECT_NEAR(distance(freeEnd->sweep.c, fixedEnd->sweep.c), c.after, 1e-4f) << c.length;
    }
}

TEST_F(DistanceFixture, AnchorsCloserThanSlopHaveNoDirectionAndNoEffect) {
    // At 0.003 the anchors are closer than the slop, too close for a reliable direction. The joint
    // sets the direction to zero instead of dividing by such a length.
    weight->sweep.c = b2Vec2(0.003f, 0.0f);
    weight->synchronizeTransform();
    weight->linearVelocity = b2Vec2(0.1f, 0.2f);
    b2DistanceJoint* j = rod(1.0f);
    b2TimeStep s = stepOf(kDt, true);
    j->initVelocityConstraints(s);
    EXPECT_EQ(j->u, b2Vec2(0.0f, 0.0f));
    j->solveVelocityConstraints(s);
    // With a zero direction every impulse along it is zero, so the velocity stays untouched
    // although the rod is far from its length of 1.
    EXPECT_EQ(weight->linearVelocity, b2Vec2(0.1f, 0.2f));
}

TEST_F(DistanceFixture, SpringNeverCorrectsPositions) {
    b2DistanceJoint* j = rod(2.0f, 1e-3f);
    j->initVelocityConstraints(stepOf(kDt, false));
    // gamma softens the constraint and bias pulls towards the rest length; together they make the
    // spring act through velocities alone.
    EXPECT_NE(j->gamma, 0.0f);
    EXPECT_NE(j->bias, 0.0f);
    b2Vec2 before = weight->sweep.c;
    // Success is reported at once even though the rod is 3 too long. Correcting the position would
    // turn the spring into a rigid rod, and returning false would spend position iterations on it.
    EXPECT_TRUE(j->solvePositionConstraints(0.2f));
    EXPECT_EQ(weight->sweep.c, before);
    j->solveVelocityConstraints(stepOf(kDt, false));
    // Stretched by 3, the spring pulls the weight back towards the anchor.
    EXPECT_LT(weight->linearVelocity.x, 0.0f);
    EXPECT_LT(weight->linearVelocity.y, 0.0f);
}

// ---------------------------------------------------------------------------------------
// Mouse and pulley

TEST(MouseJoint, ImpulseStaysWithinMaxForceAndSpinIsDamped) {
    JointRig rig;
    b2Body* ground = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    b2Body* box = rig.body(b2Vec2(0.0f, 0.0f), 1.0f, 0.5f);
    b2MouseJointDef def;
    def.bodyA = ground;
    def.bodyB = box;
    def.target = b2Vec2(0.5f, 0.0f);
    def.maxForce = 1e-4f;
    def.frequencyHz = 0.002f;
    def.dampingRatio = 0.7f;
    auto* j = static_cast<b2MouseJoint*>(rig.joint(def));
    // The grip point is the first target in the box's own frame. The box is at the origin with
    // angle 0, so the numbers are the same.
    EXPECT_EQ(j->localAnchor, b2Vec2(0.5f, 0.0f));
    // Pulling the target far away makes the spring ask for more than maxForce allows, so the clamp
    // really comes into play.
    j->target = b2Vec2(10.0f, 0.0f);
    box->angularVelocity = 1.0f;
    j->initVelocityConstraints(stepOf(kDt, true));
    // The set-up itself takes two percent off the spin, before any solving, so that a dragged body
    // does not keep turning.
    EXPECT_EQ(box->angularVelocity, 0.98f);
    for (int i = 0; i < 50; ++i) {
        rig.step();
        float len = std::hypot(j->impulse.x, j->impulse.y);
        // The bound is 1e-4 * 16.67, about 1.67e-3, and applies to the length of the whole
        // impulse, not to x and y separately.
        EXPECT_LE(len, def.maxForce * kDt * 1.0001f) << i;
    }
    EXPECT_GT(box->sweep.c.x, 0.0f);
}

TEST(PulleyJoint, KeepsTheRopeSumAndARopeAtItsMaximumOnlyPulls) {
    JointRig rig;
    rig.gravity = b2Vec2(0.0f, -1e-5f);
    b2Body* ground = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    b2Body* left = rig.body(b2Vec2(-1.0f, 5.0f), 2.0f, 0.0f);
    b2Body* right = rig.body(b2Vec2(1.0f, 5.0f), 1.0f, 0.0f);
    (void)ground;
    b2PulleyJointDef def;
    def.bodyA = left;
    def.bodyB = right;
    def.groundAnchorA = b2Vec2(-1.0f, 10.0f);
    def.groundAnchorB = b2Vec2(1.0f, 10.0f);
    def.lengthA = 5.0f;
    def.lengthB = 5.0f;
    // The ropes share a length of 10. When the left one reaches its maximum of 6 the right one is
    // at 4, far from its own maximum of 8, so the left limit is the one that stops the motion.
    def.maxLengthA = 6.0f;
    def.maxLengthB = 8.0f;
    def.ratio = 1.0f;
    auto* j = static_cast<b2PulleyJoint*>(rig.joint(def));
    for (int i = 0; i < 300; ++i) {
        rig.step();
        float l1 = distance(j->anchorA(), def.groundAnchorA);
        float l2 = distance(j->anchorB(), def.groundAnchorB);
        EXPECT_LT(l1 + l2, 10.0f + 0.05f) << i;
        EXPECT_LT(l1, 6.0f + 0.01f) << i;
    }
    // The heavier side went down until its rope reached its maximum, and hangs there.
    EXPECT_EQ(j->limitState1, atUpperLimit);
    // A rope can pull but not push, so its limit impulse may not become negative.
    EXPECT_GE(j->limitImpulse1, 0.0f);
    EXPECT_NEAR(distance(j->anchorA(), def.groundAnchorA), 6.0f, 0.01f);
}

// ---------------------------------------------------------------------------------------
// Gear, prismatic and line

TEST(GearJoint, KeepsTheRatioOfHingesAndSlides) {
    struct Case {
        const char* name;
        bool slide2;
        float ratio;
    } cases[] = {{"two hinges", false, 2.0f}, {"hinge and rack", true, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointRig rig;
        b2Body* ground = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
        b2Body* wheel = rig.body(b2Vec2(0.0f, 0.0f), 1.0f, 0.5f);
        b2Body* other = rig.body(b2Vec2(3.0f, 0.0f), 1.0f, 0.5f);
        b2RevoluteJointDef hinge;
        hinge.bodyA = ground;
        hinge.bodyB = wheel;
        b2Joint* j1 = rig.joint(hinge);
        b2Joint* j2;
        if (c.slide2) {
            b2PrismaticJointDef rack;
            rack.bodyA = ground;
            rack.bodyB = other;
            // Puts the rail's anchor at the rack's starting place, so the slide begins at
            // translation 0.
            rack.localAnchorA = b2Vec2(3.0f, 0.0f);
            j2 = rig.joint(rack);
        } else {
            b2RevoluteJointDef h2;
            h2.bodyA = ground;
            h2.bodyB = other;
            h2.localAnchorA = b2Vec2(3.0f, 0.0f);
            j2 = rig.joint(h2);
        }
        b2GearJointDef def;
        def.joint1 = j1;
        def.joint2 = j2;
        def.ratio = c.ratio;
        auto* g = static_cast<b2GearJoint*>(rig.joint(def));
        ASSERT_NE(g, nullptr);
        // The gear takes its bodies from the two joints: the moving body B of each, not the ground
        // they share.
        EXPECT_EQ(g->bodyA, wheel);
        EXPECT_EQ(g->bodyB, other);
        EXPECT_EQ(g->prismatic2 != nullptr, c.slide2);
        // One wheel gets the spin, so the other body can move only through the gear.
        wheel->angularVelocity = 0.003f;
        for (int i = 0; i < 100; ++i) {
            rig.step();
            // The constant is the combined coordinate at the moment the gear was made, and the
            // joint holds the sum to it from then on.
            EXPECT_NEAR(g->coordinate1() + c.ratio * g->coordinate2(), g->constant, 1e-3f) << i;
        }
        // Rules out a gear that passes by standing still. The rack is the tighter row: sharing the
        // spin with it slows the wheel from 0.003 to 0.003 * 0.25 / 2.25, about 0.00033, which
        // makes 0.56 after 100 steps.
        EXPECT_GT(std::fabs(g->coordinate1()), 0.5f);
    }
}

// A slider on a static rail along the unit axis (0.6, 0.8), used for both prismatic and line
// joints because their definitions share these field names. offAxis and along split the slider's
// position into the parts across and along the axis; at (0.6, 0.8) they give 0 and 1. They read
// the body directly, so the checks do not rest on the joint's own jointTranslation.
struct SlideFixture : ::testing::Test {
    JointRig rig;
    b2Body* rail = rig.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    b2Body* slider = rig.body(b2Vec2(0.0f, 0.0f), 1.0f, 0.5f);

    template <class Def>
    Def slideDef(float lower, float upper) {
        Def def;
        def.bodyA = rail;
        def.bodyB = slider;
        def.localAxisA = b2Vec2(0.6f, 0.8f);
        def.enableLimit = true;
        def.lowerTranslation = lower;
        def.upperTranslation = upper;
        return def;
    }
    float offAxis() const { return -0.8f * slider->sweep.c.x + 0.6f * slider->sweep.c.y; }
    float along() const { return 0.6f * slider->sweep.c.x + 0.8f * slider->sweep.c.y; }
};

TEST_F(SlideFixture, PrismaticKeepsItsAxisItsAngleAndItsLimits) {
    auto* j = static_cast<b2PrismaticJoint*>(rig.joint(slideDef<b2PrismaticJointDef>(-1.0f, 1.0f)));
    // The part along the axis is 0.6 * 0.01 - 0.8 * 0.002 = 0.0044. That is all the joint lets
    // through, and it still covers the distance of 1 to the upper limit in about 14 steps.
    slider->linearVelocity = b2Vec2(0.01f, -0.002f);  // mostly along, partly across
    slider->angularVelocity = 0.01f;
    for (int i = 0; i < 200; ++i) {
        rig.step();
        EXPECT_NEAR(offAxis(), 0.0f, 0.01f) << i;
        EXPECT_NEAR(slider->sweep.a, 0.0f, 0.0349065885f) << i;
        EXPECT_LT(along(), 1.0f + 0.01f) << i;
    }
    EXPECT_EQ(j->limitState, atUpperLimit);
    EXPECT_NEAR(j->jointTranslation(), 1.0f, 0.01f);
}

TEST_F(SlideFixture, PrismaticWithEqualLimitsHoldsTheTranslation) {
    // The limits are 0.005 apart, close enough for the joint to treat them as one and hold the
    // slider still in both directions.
    auto* j = static_cast<b2PrismaticJoint*>(rig.joint(slideDef<b2PrismaticJointDef>(0.0f, 0.005f)));
    // Points straight along the axis, so nothing but the limit can stop it.
    slider->linearVelocity = b2Vec2(0.03f, 0.04f);
    for (int i = 0; i < 50; ++i) rig.step();
    EXPECT_EQ(j->limitState, equalLimits);
    EXPECT_NEAR(j->jointTranslation(), 0.0f, 0.01f);

    // Far off, one position iteration moves by at most the largest correction.
    slider->sweep.c = b2Vec2(0.6f * 50.0f, 0.8f * 50.0f);
    slider->synchronizeTransform();
    j->initVelocityConstraints(stepOf(kDt, false));
    EXPECT_FALSE(j->solvePositionConstraints(0.2f));
    // The slider stands 50 along the axis and one pass takes off at most 20, which leaves 30.
    EXPECT_NEAR(along(), 30.0f, 1e-3f);
}

TEST_F(SlideFixture, ReleasedLimitLeavesNoForceBehind) {
    rig.gravity = b2Vec2(-0.6e-5f, -0.8e-5f);  // straight down the axis
    auto* j = static_cast<b2PrismaticJoint*>(rig.joint(slideDef<b2PrismaticJointDef>(0.0f, 0.0f)));
    for (int i = 0; i < 20; ++i) rig.step();
    ASSERT_EQ(j->limitState, equalLimits);
    EXPECT_GT(j->impulse.z, 0.0f);  // holding it up the axis

    // This field is written directly, so nothing but the next set-up can clear the impulse that
    // held the slider. If it stayed, warm starting would keep pushing the slider up the axis.
    j->enableLimit = false;
    for (int i = 0; i < 20; ++i) rig.step();
    EXPECT_EQ(j->impulse.z, 0.0f);
    EXPECT_LT(along(), -0.01f);  // it slides down
}

TEST_F(SlideFixture, LineJointLetsBodyBTurnAndBoundsItsMotor) {
    // The same definition as for the prismatic joint, plus a motor limited to an impulse of 1e-5 *
    // 16.67, about 1.67e-4, per step.
    b2LineJointDef def = slideDef<b2LineJointDef>(-1.0f, 1.0f);
    def.enableMotor = true;
    def.maxMotorForce = 1e-5f;
    def.motorSpeed = 0.01f;
    auto* j = static_cast<b2LineJoint*>(rig.joint(def));
    slider->angularVelocity = 0.005f;
    // Has a part across the axis, 0.6 * 0.001, which the joint must remove while it leaves the
    // spin alone.
    slider->linearVelocity = b2Vec2(0.0f, 0.001f);
    for (int i = 0; i < 200; ++i) {
        rig.step();
        EXPECT_NEAR(offAxis(), 0.0f, 0.01f) << i;
        EXPECT_LE(std::fabs(j->motorImpulse), def.maxMotorForce * kDt * 1.0001f) << i;
        EXPECT_LT(along(), 1.0f + 0.01f) << i;
    }
    EXPECT_NEAR(slider->angularVelocity, 0.005f, 1e-4f);
    // 150 steps' worth of turning out of the 200 that were run, so a joint that braked the spin
    // for a while would be noticed.
    EXPECT_GT(slider->sweep.a, 0.005f * kDt * 150.0f);
    EXPECT_GT(along(), 0.5f);  // the motor pushed it along the axis
}

TEST(SlideDegenerate, BodiesThatCannotTurnStillKeepTheAxis) {
    JointRig rig;
    // Neither body has inertia, so the terms for rotation in the joint's equations are all 0. The
    // axis has to be kept by translation alone, without dividing by them.
    b2Body* a = rig.body(b2Vec2(0.0f, 0.0f), 1.0f, 0.0f);
    b2Body* b = rig.body(b2Vec2(1.0f, 0.0f), 1.0f, 0.0f);
    b2PrismaticJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    rig.joint(def);
    b->linearVelocity = b2Vec2(0.01f, 0.01f);
    for (int i = 0; i < 20; ++i) rig.step();
    EXPECT_TRUE(finite(a));
    EXPECT_TRUE(finite(b));
    EXPECT_NEAR(b->sweep.c.y - a->sweep.c.y, 0.0f, 0.01f);
    // Motion along the axis stays free: 20 steps at 0.01 add about 3.3 to the starting separation
    // of 1, so 1.5 is passed easily unless the joint blocks the slide.
    EXPECT_GT(b->sweep.c.x - a->sweep.c.x, 1.5f);
}

}  // namespace
