// The contact solver driven directly on contacts the world made: material mixing,
// restitution bias, the block solver's cases, warm starting and position correction.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "physics/engine/contact.h"
#include "physics/engine/contact_solver.h"
#include "physics/engine/stack_allocator.h"
#include "scene_rig.h"

namespace {

using scene::Scene;

// The iteration counts match those passed to step() below, but tests that drive the solver
// directly choose their own number of passes. dtRatio scales the impulses kept from the last step
// when warm starting is on.
b2TimeStep stepOf(bool warmStarting, float dtRatio = 1.0f) {
    b2TimeStep s;
    s.dt = scene::kDt;
    s.invDt = 1.0f / scene::kDt;
    s.dtRatio = dtRatio;
    s.velocityIterations = 8;
    s.positionIterations = 3;
    s.warmStarting = warmStarting;
    return s;
}

// A box resting on a static slab, its contact found and updated but nothing solved.
struct Resting {
    // Without gravity, the only motion is what a test sets on the box or a stored impulse gives
    // it.
    Scene s{b2Vec2(0.0f, 0.0f)};
    b2Body* ground;
    b2Body* box;
    b2Contact* contact;
    // Solvers borrow this stack by pointer, so they must be destroyed before the Resting they work
    // on. Declaring them after it in the same scope ensures that.
    b2StackAllocator stack;

    explicit Resting(float hx = 0.5f) {
        ground = s.staticBox(b2Vec2(0.0f, -1.0f), 5.0f, 1.0f);
        // The slab's top is at -1 + 1 = 0 and the box's bottom at 0.49 - 0.5 = -0.01, so the two
        // overlap by 0.01 and the contact is touching.
        box = s.dynamicBox(b2Vec2(0.0f, 0.49f), hx, 0.5f);
        // A step of zero length runs the pair search and the contact update without moving
        // anything.
        s.world->step(0.0f, 8, 3);
        contact = s.world->getContactList();
    }

    b2Fixture* dynamicFixture() const {
        return contact->fixtureA->body == box ? contact->fixtureA : contact->fixtureB;
    }
};

// A fixture that meets a player uses its own frictionForPlayer in place of friction; the player's
// fixture keeps its normal value. With B as the player, A contributes 0.3 instead of 0.2. When
// both are players only A's value is replaced, giving 0.8 * 0.4. A negative product yields 0,
// where a square root would give NaN.
TEST(ContactSolver, FrictionIsTheGeometricMeanWithThePlayerSubstitution) {
    struct Case {
        const char* name;
        float frictionA, playerFrictionA;
        bool playerA;
        float frictionB, playerFrictionB;
        bool playerB;
        float expected;
    } cases[] = {
        {"plain", 0.2f, 0.9f, false, 0.8f, 0.9f, false, std::sqrt(0.8f * 0.2f)},
        {"B is the player", 0.2f, 0.3f, false, 0.8f, 0.9f, true, std::sqrt(0.8f * 0.3f)},
        {"A is the player", 0.2f, 0.9f, true, 0.8f, 0.3f, false, std::sqrt(0.3f * 0.2f)},
        {"both players", 0.2f, 0.4f, true, 0.8f, 0.3f, true, std::sqrt(0.8f * 0.4f)},
        {"opposite signs", -0.2f, 0.4f, false, 0.8f, 0.3f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resting r;
        ASSERT_NE(r.contact, nullptr);
        b2Fixture* a = r.contact->fixtureA;
        b2Fixture* b = r.contact->fixtureB;
        a->friction = c.frictionA;
        a->frictionForPlayer = c.playerFrictionA;
        a->isPlayer = c.playerA;
        b->friction = c.frictionB;
        b->frictionForPlayer = c.playerFrictionB;
        b->isPlayer = c.playerB;
        // Friction is mixed in the constructor, so values changed on the fixtures after the
        // contact was made still count.
        b2ContactSolver solver(stepOf(true), &r.contact, 1, &r.stack);
        EXPECT_EQ(solver.constraints[0].friction, c.expected);
    }
}

TEST(ContactSolver, RestitutionTakesTheLargerUnlessSwitchedOff) {
    Resting r;
    r.contact->fixtureA->restitution = 0.3f;
    r.contact->fixtureB->restitution = 0.5f;
    {
        // The inner scopes end each solver before the next one borrows the same stack.
        b2ContactSolver solver(stepOf(true), &r.contact, 1, &r.stack);
        EXPECT_EQ(solver.constraints[0].restitution, 0.5f);
    }
    // The switch on either fixture is enough to turn the bounce off, even though the other still
    // has restitution 0.5.
    r.contact->fixtureA->restitutionDisabled = true;
    {
        b2ContactSolver solver(stepOf(true), &r.contact, 1, &r.stack);
        EXPECT_EQ(solver.constraints[0].restitution, 0.0f);
    }
    // The switch lasts for one solver only. The next one mixes max(0.3, 0.5) = 0.5 again.
    EXPECT_FALSE(r.contact->fixtureA->restitutionDisabled);
    b2ContactSolver solver(stepOf(true), &r.contact, 1, &r.stack);
    EXPECT_EQ(solver.constraints[0].restitution, 0.5f);
}

TEST(ContactSolver, RestitutionSwitchHoldsForEveryContactOfTheFixture) {
    Scene s(b2Vec2(0.0f, 0.0f));
    b2Body* ground = s.staticBox(b2Vec2(0.0f, -1.0f), 5.0f, 1.0f);
    s.dynamicBox(b2Vec2(-2.0f, 0.49f), 0.5f, 0.5f);
    s.dynamicBox(b2Vec2(2.0f, 0.49f), 0.5f, 0.5f);
    s.world->step(0.0f, 8, 3);
    // Both boxes overlap the same ground fixture, so the list holds two contacts that share it.
    b2Contact* contacts[2] = {s.world->getContactList(), s.world->getContactList()->next};
    ASSERT_NE(contacts[1], nullptr);
    for (b2Contact* c : contacts) {
        c->fixtureA->restitution = 0.7f;
        c->fixtureB->restitution = 0.7f;
    }
    ground->fixtureList->restitutionDisabled = true;
    b2StackAllocator stack;
    b2ContactSolver solver(stepOf(true), contacts, 2, &stack);
    EXPECT_EQ(solver.constraints[0].restitution, 0.0f);
    EXPECT_EQ(solver.constraints[1].restitution, 0.0f);
    // The solver is still alive here, so it is the constructor that clears the switch. It may do
    // so only after every contact is mixed: clearing it at the first would leave the second with
    // restitution 0.7.
    EXPECT_FALSE(ground->fixtureList->restitutionDisabled);
}

TEST(ContactSolver, BouncesOnlyAboveTheThresholdSpeed) {
    struct Case {
        float speed;
        bool bounces;
    } cases[] = {{0.0005f, false}, {0.0006f, true}, {0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Resting r;
        r.contact->fixtureA->restitution = 0.5f;
        r.contact->fixtureB->restitution = 0.5f;
        // The box moves straight down without spin, so each contact point closes at exactly this
        // speed.
        r.box->linearVelocity.set(0.0f, -c.speed);
        b2ContactSolver solver(stepOf(true), &r.contact, 1, &r.stack);
        const b2ContactConstraint& cc = solver.constraints[0];
        for (int32 j = 0; j < cc.pointCount; ++j) {
            // The bias is the rebound speed to aim for: closing at 0.0006 with restitution 0.5
            // gives 0.0003. At 0.0005 the closing speed is still treated as rest, which keeps slow
            // contacts from jittering.
            EXPECT_EQ(cc.points[j].velocityBias, c.bounces ? c.speed * 0.5f : 0.0f);
        }
    }
}

TEST(ContactSolver, BlockSolverPicksTheActivePoints) {
    struct Case {
        const char* name;
        b2Vec2 v;
        float w;
        int active;         // 0 neither, 1 one of them, 2 both
        float pushingSide;  // for one: the sign of the pushing point's x offset from the box
    } cases[] = {
        {"falling flat", b2Vec2(0.0f, -0.01f), 0.0f, 2, 0.0f},
        {"rising", b2Vec2(0.0f, 0.01f), 0.0f, 0, 0.0f},
        {"tipping clockwise", b2Vec2(), -0.01f, 1, 1.0f},
        {"tipping anticlockwise", b2Vec2(), 0.01f, 1, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resting r;
        r.box->linearVelocity = c.v;
        r.box->angularVelocity = c.w;
        // Warm starting is off, so the impulses start at zero and whatever is found afterwards
        // comes from the single solve pass.
        b2ContactSolver solver(stepOf(false), &r.contact, 1, &r.stack);
        solver.initVelocityConstraints(stepOf(false));
        ASSERT_EQ(solver.constraints[0].pointCount, 2);
        solver.solveVelocityConstraints();
        const b2ContactConstraint& cc = solver.constraints[0];
        // A point pushes only when its impulse is above zero. Contacts cannot pull, so a negative
        // impulse would be wrong for either point.
        const int pushing = (cc.points[0].normalImpulse > 0.0f) + (cc.points[1].normalImpulse > 0.0f);
        EXPECT_EQ(pushing, c.active);
        EXPECT_GE(cc.points[0].normalImpulse, 0.0f);
        EXPECT_GE(cc.points[1].normalImpulse, 0.0f);
        if (c.active == 2) {
            // Both points stopped: the whole box stops.
            EXPECT_NEAR(r.box->linearVelocity.y, 0.0f, 1.0e-7f);
            EXPECT_NEAR(r.box->angularVelocity, 0.0f, 1.0e-7f);
        }
        if (c.active == 1) {
            const int j = cc.points[0].normalImpulse > 0.0f ? 0 : 1;
            // The box may be either body of the contact, so its arm has to be picked by comparing
            // bodies. Turning clockwise at -0.01, the point 0.5 to the right sinks at 0.005 while
            // the left one rises, so the right one has to push.
            const b2Vec2 arm = cc.bodyA == r.box ? cc.points[j].rA : cc.points[j].rB;
            EXPECT_GT(arm.x * c.pushingSide, 0.0f);
        }
        if (c.active == 0) {
            // Exact equality holds because no impulse at all is applied when both points are
            // already separating.
            EXPECT_EQ(r.box->linearVelocity, c.v);
        }
    }
}

TEST(ContactSolver, IllConditionedPairSolvesOnePointAndKeepsTheOther) {
    // With a half width of 0.001 the two points are only about 0.002 apart. Their equations are
    // then nearly the same, and solving them as a pair would mean inverting an almost singular
    // matrix.
    Resting r(0.001f);
    ASSERT_EQ(r.contact->manifold.pointCount, 2);
    // Recognisable values for the point that the solver is going to drop.
    r.contact->manifold.points[1].normalImpulse = 3.0f;
    r.contact->manifold.points[1].tangentImpulse = 4.0f;
    r.box->linearVelocity.set(0.0f, -0.01f);
    b2ContactSolver solver(stepOf(true), &r.contact, 1, &r.stack);
    // Only the constraint shrinks to one point; the contact's manifold still has two.
    EXPECT_EQ(solver.constraints[0].pointCount, 1);
    solver.initVelocityConstraints(stepOf(true));
    solver.solveVelocityConstraints();
    solver.finalizeVelocityConstraints();
    EXPECT_GT(r.contact->manifold.points[0].normalImpulse, 0.0f);
    // Finalizing writes back just the points the constraint kept, so the dropped one carries its
    // old impulses on.
    EXPECT_EQ(r.contact->manifold.points[1].normalImpulse, 3.0f);
    EXPECT_EQ(r.contact->manifold.points[1].tangentImpulse, 4.0f);
}

TEST(ContactSolver, WarmStartScalesStoredImpulsesOrClearsThem) {
    struct Case {
        bool warm;
        float dtRatio;
        float expected;
    } cases[] = {{true, 1.0f, 0.25f}, {true, 0.5f, 0.125f}, {false, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dtRatio);
        Resting r;
        // A power of two, so the scaled values are exact: 0.25 * 0.5 = 0.125.
        for (b2ManifoldPoint& mp : r.contact->manifold.points) mp.normalImpulse = 0.25f;
        b2ContactSolver solver(stepOf(c.warm, c.dtRatio), &r.contact, 1, &r.stack);
        // Warm starting applies the stored impulses right here. No solve pass follows, so the
        // velocity checked below comes from them alone.
        solver.initVelocityConstraints(stepOf(c.warm, c.dtRatio));
        EXPECT_EQ(solver.constraints[0].points[0].normalImpulse, c.expected);
        EXPECT_EQ(solver.constraints[0].points[1].normalImpulse, c.expected);
        // The stored push lifts the box; no push leaves it still.
        if (c.expected > 0.0f) {
            EXPECT_GT(r.box->linearVelocity.y, 0.0f);
        } else {
            EXPECT_EQ(r.box->linearVelocity.y, 0.0f);
        }
    }
}

TEST(ContactSolver, PositionCorrectionIsClampedAndIgnoresTheSlop) {
    struct Case {
        const char* name;
        float radius;
        float separation;
        float moved;  // expected movement of the dynamic circle
        bool solved;
    } cases[] = {
        {"within the slop", 1.0f, -0.004f, 0.0f, true},
        {"just past the slop", 1.0f, -0.007f, 0.0004f, true},
        {"deeper than allowed", 1.0f, -0.008f, 0.0006f, false},
        {"far too deep", 100.0f, -190.0f, 20.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(b2Vec2(0.0f, 0.0f));
        b2Body* anchor = s.body(b2Vec2(0.0f, 0.0f));
        s.circle(anchor, c.radius, scene::Material{0.0f});
        // The separation is negative for an overlap: radius 1 and -0.007 put the centres 1.993
        // apart.
        b2Body* ball = s.dynamicCircle(b2Vec2(0.0f, 2.0f * c.radius + c.separation), c.radius);
        s.world->step(0.0f, 8, 3);
        b2Contact* contact = s.world->getContactList();
        ASSERT_NE(contact, nullptr);
        b2StackAllocator stack;
        b2ContactSolver solver(stepOf(true), &contact, 1, &stack);
        const b2Vec2 before = ball->sweep.c;
        // One pass corrects 0.2 of the depth beyond the slop of 0.005: (0.007 - 0.005) * 0.2 =
        // 0.0004. At depth 190 that would be about 38, but the movement is capped at 20. The
        // return value says whether the overlap is small enough to stop iterating, which it can be
        // while some correction is still made.
        EXPECT_EQ(solver.solvePositionConstraints(0.2f), c.solved);
        EXPECT_NEAR(ball->sweep.c.y - before.y, c.moved, 2.0e-5f);
        EXPECT_EQ(ball->sweep.c.x, before.x);
        // The pass must refresh the transform along with the sweep, or the next pass would measure
        // from the old position. The two agree because the circle's centre of mass is its body
        // origin.
        EXPECT_EQ(ball->xf.position, ball->sweep.c);
    }
}

// The solver scales a static body's share of every impulse by its zero masses; it does not
// write the body at all, so even the sign of a zero velocity survives every pass.
TEST(ContactSolver, StaticBodyKeepsItsStateToTheBit) {
    Resting r;
    // Adding +0.0 to -0.0 gives +0.0, so even a write that adds a zero share can show up in the
    // sign bit.
    r.ground->linearVelocity.set(-0.0f, -0.0f);
    r.ground->angularVelocity = -0.0f;
    auto bitsOf = [](const b2Body* b) {
        std::vector<uint32_t> bits;
        for (float f :
             {b->linearVelocity.x, b->linearVelocity.y, b->angularVelocity, b->sweep.c.x, b->sweep.c.y,
              b->sweep.a, b->xf.position.x, b->xf.position.y, b->xf.R.col1.x, b->xf.R.col1.y}) {
            // Compares bit patterns because == treats -0.0 and 0.0 as equal.
            bits.push_back(std::bit_cast<uint32_t>(f));
        }
        return bits;
    };
    const std::vector<uint32_t> before = bitsOf(r.ground);
    for (b2ManifoldPoint& mp : r.contact->manifold.points) mp.normalImpulse = 0.25f;
    // Moving sideways and down gives both friction and the normal impulses something to do.
    r.box->linearVelocity.set(0.3f, -0.2f);
    b2ContactSolver solver(stepOf(true), &r.contact, 1, &r.stack);
    solver.initVelocityConstraints(stepOf(true));
    for (int i = 0; i < 8; ++i) solver.solveVelocityConstraints();
    for (int i = 0; i < 3; ++i) solver.solvePositionConstraints(0.2f);
    EXPECT_EQ(bitsOf(r.ground), before);
    EXPECT_NE(r.box->linearVelocity.x, 0.3f);  // the box did take impulses
}

}  // namespace
