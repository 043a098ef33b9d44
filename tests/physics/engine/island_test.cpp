// The island's iteration counts, observed through a joint that counts its calls.
#include <gtest/gtest.h>

#include "physics/engine/island.h"
#include "physics/engine/joint.h"
#include "physics/engine/stack_allocator.h"

namespace {

// Runs a b2Island that holds one joint and no bodies, and reads from the joint how often the
// island called it. The joint counts its set-up, velocity and position calls, remembers the last
// baumgarte factor, and reports itself solved from a chosen position call on. The test compares
// these counts for a full step through solve and a sub-step through solveTOI, with and without the
// joint asking for high accuracy.
class CountingJoint : public b2Joint {
public:
    explicit CountingJoint(const b2JointDef* def) : b2Joint(def) {}
    b2Vec2 anchorA() const override { return b2Vec2(); }
    b2Vec2 anchorB() const override { return b2Vec2(); }
    b2Vec2 reactionForce(float) const override { return b2Vec2(); }
    float reactionTorque(float) const override { return 0.0f; }
    void initVelocityConstraints(const b2TimeStep&) override { ++inits; }
    void solveVelocityConstraints(const b2TimeStep&) override { ++velocitySteps; }
    bool solvePositionConstraints(float baumgarte) override {
        ++positionSteps;
        lastBaumgarte = baumgarte;
        return positionSteps >= solvedAfter;
    }
    int inits = 0;
    int velocitySteps = 0;
    int positionSteps = 0;
    // Larger than any iteration count in the table, so by default the joint does not end the
    // position loop early.
    int solvedAfter = 1000;
    float lastBaumgarte = 0.0f;
};

TEST(Island, IterationCountsFollowTheStepUnlessAJointNeedsAccuracy) {
    struct Case {
        bool highAccuracy;
        bool subStep;
        int solvedAfter;
        int velocitySteps, positionSteps;
        float baumgarte;
    } cases[] = {
        {false, false, 1000, 8, 3, 0.2f}, {true, false, 1000, 60, 81, 0.2f}, {true, false, 5, 60, 5, 0.2f},
        {false, true, 1000, 8, 3, 0.75f}, {true, true, 1000, 8, 3, 0.75f},   {false, false, 2, 8, 2, 0.2f},
    };
    // A joint that needs high accuracy raises a full step from 8 and 3 iterations to 60 and 81,
    // while a sub-step keeps the step's own counts. Position iterations stop once the joint is
    // satisfied, after 5 of 81 in the third row; velocity iterations run in full.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highAccuracy << c.subStep << c.solvedAfter);
        b2JointDef def;
        def.needsHighAccuracy = c.highAccuracy;
        CountingJoint joint(&def);
        joint.solvedAfter = c.solvedAfter;
        b2StackAllocator stack;
        {
            // The inner block ends the island's life before stack.index() is read, so the 0
            // expected there shows that everything it took from the stack was given back.
            b2Island island(0, 0, 1, &stack, nullptr);
            island.add(&joint);
            b2TimeStep step;
            step.dt = 16.666666f;
            step.invDt = 1.0f / step.dt;
            step.velocityIterations = 8;
            step.positionIterations = 3;
            if (c.subStep) {
                island.solveTOI(step);
            } else {
                island.solve(step, b2Vec2(), true);
            }
        }
        EXPECT_EQ(joint.inits, 1);
        EXPECT_EQ(joint.velocitySteps, c.velocitySteps);
        EXPECT_EQ(joint.positionSteps, c.positionSteps);
        EXPECT_EQ(joint.lastBaumgarte, c.baumgarte);
        EXPECT_EQ(stack.index(), 0);
    }
}

}  // namespace
