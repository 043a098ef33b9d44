// Joints: the Joint script type and its failures, which ready joints take part and whose bodies
// they tie, their descriptions, and engine joints holding their bodies through steps.
#include <cmath>
#include <string>

#include "physics/engine/joint.h"
#include "physics/host/joint_gathering.h"
#include "physics_scene_fixture.h"

namespace physhosttest {
namespace {

// Drives script-made joints through the host at three depths: the fields that setters and setups
// write, the entries and descriptions gathered from ready joints, and the engine joints that hold
// bodies through steps. A test usually calls twoBodies(), then runs script that creates joints and
// sets them up on the globals a and b. From there it either calls gather() and reads gathering(),
// or calls step() and reads bridge() and the body tables. gather() leaves its success in gatherOk
// and its stderr in err, so a later call overwrites both.
class JointTest : public PhysicsSceneTest {
protected:
    // Two bodies of two entities, published to scripts as a and b.
    void twoBodies(float massA = 1.0f, float massB = 1.0f) {
        // The bodies start 2.0 apart on the x axis, which puts the anchor x = 1.0, used by many
        // tests, midway between them.
        a = body(0.0f, 0.0f, massA);
        circle(a, 0.5f);
        b = body(2.0f, 0.0f, massB);
        circle(b, 0.5f);
        setGlobal("a", gmVariable(a));
        setGlobal("b", gmVariable(b));
    }
    gmTableObject* joint(const char* name) { return global(name).getTableObject(); }
    JointGathering& gathering() { return host.world().joints; }
    std::vector<JointEntry> gather() {
        DescriptionContext context{&machine, host.world(), host.cache(), nullptr, host.world().lists};
        // The body lists belong to the world and outlive this call; emptied first, they hold only
        // what this gather finds.
        host.world().lists.clear();
        testing::internal::CaptureStderr();
        gatherOk = gatherJointEntries(context, all(), gathering());
        err = testing::internal::GetCapturedStderr();
        // Returned by value, so the caller's copy stays as it is when a later gather refills the
        // world's own list.
        return gathering().entries;
    }
    gmTableObject* a = nullptr;
    gmTableObject* b = nullptr;
    bool gatherOk = false;
};

TEST_F(JointTest, CreateSetupAndTheMethodsOfAJoint) {
    twoBodies();
    // b has to be turned before setupJoint runs, because setup works out the local anchors and the
    // reference angle from where the bodies are at that moment.
    setNum(b, "ang", 0.5f);
    ASSERT_EQ(run("global j = Physics.createJoint(PHYSICSJOINTTYPE_REVOLUTE);"
                  "global k = Physics.createJoint(2.7);"
                  "j.setIsBodiesCollidable(1);"
                  "j.setRevoluteAngularConstraint(1.9, -0.5, 0.25);"
                  "j.setPinMotor(1, 2.0, 3);"
                  "j.setupJoint(a, b, table(x = 1.0, y = 1.0));"),
              0);
    gmTableObject* j = joint("j");
    // Ids run upwards one by one, so k, created right after j, has the next one.
    EXPECT_EQ(eval("j.getObjectID() + 1").getInt(), eval("k.getObjectID()").getInt());
    // The type 2.7 is cut to 2, not rounded to 3.
    EXPECT_EQ(get(joint("k"), "type").getInt(), 2);
    EXPECT_EQ(eval("Physics.getJoint(k.getObjectID())").getTableObject(), joint("k"));
    EXPECT_TRUE(eval("Physics.getJoint(-5)").isNull());
    EXPECT_EQ(get(j, "_ready").getInt(), 1);
    EXPECT_EQ(get(j, "_a").getTableObject(), a);
    // The anchor in each body's frame: b is turned by 0.5.
    EXPECT_FLOAT_EQ(num(j, "_ax"), 1.0f);
    EXPECT_FLOAT_EQ(num(j, "_ay"), 1.0f);
    // From b at (2, 0) the anchor (1, 1) lies at (-1, 1); turned back by 0.5 that is x = -0.878 +
    // 0.479 = -0.398 and y = 0.878 + 0.479 = 1.357.
    EXPECT_FLOAT_EQ(num(j, "_bx"), std::cos(0.5f) * -1.0f + std::sin(0.5f) * 1.0f);
    EXPECT_FLOAT_EQ(num(j, "_by"), std::cos(0.5f) * 1.0f - std::sin(0.5f) * -1.0f);
    // The angle of b relative to a at setup: 0.5 - 0.
    EXPECT_FLOAT_EQ(num(j, "_reference"), 0.5f);
    // The flag 1.9 is stored as the int 1.
    EXPECT_EQ(get(j, "angularConstraint").getInt(), 1);
    EXPECT_FLOAT_EQ(num(j, "_hostLiveLower"), -0.5f);
    EXPECT_FLOAT_EQ(num(j, "_hostLivePinMotorTorque"), 3.0f);
    // Chosen before setup, the collidability survives it.
    EXPECT_EQ(eval("j.isBodiesCollidable()").getInt(), 1);
    // A pin joint drops _b; the world anchor stays as it is.
    ASSERT_EQ(run("j.setupPinJoint(a, table(x = 4.0, y = 5.0));"), 0);
    EXPECT_TRUE(get(j, "_b").isNull());
    EXPECT_FLOAT_EQ(num(j, "_bx"), 4.0f);
    // The float 1.0 switches the motor off; the int 1 on.
    ASSERT_EQ(run("j.setPinMotor(1.0);"), 0);
    EXPECT_EQ(get(j, "_hostPinMotorEnabled").getInt(), 0);
    ASSERT_EQ(run("j.setPinMotor(1);"), 0);
    EXPECT_EQ(get(j, "_hostPinMotorEnabled").getInt(), 1);
}

TEST_F(JointTest, SetupFailuresRaiseWithoutAMessage) {
    twoBodies();
    setGlobal("gone", gmVariable(body(0.0f, 0.0f, 1.0f)));
    // Only the flag is set and the body's table stays whole, so the refusal of setupJoint(a, gone,
    // p) rests on _hostRetired alone.
    setInt(global("gone").getTableObject(), "_hostRetired", 1);
    ASSERT_EQ(run("global j = Physics.createJoint(1); global r = Physics.createJoint(10);"
                  "global p = table(x = 1.0, y = 2.0); global nanPoint = table(x = nan, y = 1.0);"),
              0);
    // These cover missing arguments, values that are no table, a retired body, one body given
    // twice to a relative joint, and setups on the wrong type. setPinMotor takes one argument or
    // three, so two are refused. setupDistanceJoint with three arguments raises for the missing
    // one; with all four, further down, the wrong type no longer raises.
    const char* failing[] = {
        "j.setupJoint(a, b);",       "j.setupJoint(a, 3, p);",      "j.setupJoint(a, b, 7);",
        "j.setupJoint(a, gone, p);", "j.setupPinJoint(a);",         "j.setPinMotor(1, 2.0);",
        "j.setRelativeVel(p);",      "r.setRelativeVel(3);",        "r.setupRelativeJoint(a, a);",
        "r.setupRelativeJoint(a);",  "j.setupRelativeJoint(a, b);", "j.setupDistanceJoint(a, b, p);",
    };
    for (const char* code : failing) {
        EXPECT_TRUE(raises(code)) << code;
        EXPECT_EQ(err.find("box2d"), std::string::npos) << code;
        // A refused setup must leave _ready unset, since a ready joint is one that gathering takes
        // up.
        EXPECT_TRUE(get(joint("j"), "_ready").isNull()) << code;
    }
    // The same body twice and a NaN anchor are accepted here; the world refuses to build them.
    EXPECT_FALSE(raises("j.setupJoint(a, a, nanPoint);"));
    EXPECT_EQ(get(joint("j"), "_ready").getInt(), 1);
    // A distance setup on another type only writes its line.
    EXPECT_FALSE(raises("j.setupDistanceJoint(a, b, p, p);"));
    // raises() has just put the stderr of that script into err, so the whole text can be compared.
    EXPECT_EQ(err, "ERROR: setupDistanceJoint failed because this joint is not a distance joint\n");
    // A retired joint refuses every setup.
    ASSERT_EQ(run("Physics.deleteJoint(j);"), 0);
    EXPECT_TRUE(raises("j.setupJoint(a, b, p);"));
    // Not on a table: the answers of no joint.
    ASSERT_EQ(run("global f = j.getObjectID; global g = j.isBodiesCollidable;"), 0);
    // Called without a joint as its object, getObjectID answers -1 and isBodiesCollidable 0;
    // neither raises.
    EXPECT_EQ(eval("f()").getInt(), -1);
    EXPECT_EQ(eval("g()").getInt(), 0);
}

TEST_F(JointTest, OwnersByTheCacheAndByTheFullScanAgree) {
    twoBodies();
    // A second body of b's entity, so k ties two bodies that share one owner, and the owner map
    // must hold both bodies with the same entity.
    gmTableObject* third = body(5.0f, 0.0f, 0.0f, entityOf(b));
    setGlobal("c", gmVariable(third));
    ASSERT_EQ(run("global j = Physics.createJoint(1); j.setupJoint(a, b, table(x = 1.0, y = 0.0));"
                  "global k = Physics.createJoint(3); k.setupDistanceJoint(b, c, b, c);"
                  "global idle = Physics.createJoint(1);"),
              0);
    gather();
    ASSERT_TRUE(gathering().ownersByFastPath);
    // A copy, not a reference: the next resolve rewrites jointOwners, and the comparison would
    // then be of the map with itself.
    const auto fast = gathering().jointOwners;
    // The last argument forces the full scan even though the fast path would have served.
    resolveJointOwners(&machine, host.cache(), all(), gathering(), true);
    EXPECT_FALSE(gathering().ownersByFastPath);
    EXPECT_EQ(gathering().jointOwners, fast);
    EXPECT_EQ(fast.at(a), entityOf(a));
    EXPECT_EQ(fast.at(third), entityOf(b));
    // The idle joint was never set up and has no bodies; its empty ends must not become a key in
    // the map.
    EXPECT_FALSE(fast.count(nullptr));
    // A body the owner's PhysicsData does not list sends the owners through the scan.
    setRef(a, "_hostPhysics", physicsOf(entityOf(b)));
    gather();
    EXPECT_FALSE(gathering().ownersByFastPath);
    // a now points at the PhysicsData of b's entity, yet its owner is still its own entity,
    // because the scan does not take _hostPhysics at its word.
    EXPECT_EQ(gathering().jointOwners, fast);
}

TEST_F(JointTest, EntriesPinsAndTypeChecks) {
    twoBodies();
    ASSERT_EQ(run("global j = Physics.createJoint(1); j.setupJoint(a, b, table(x = 1.0, y = 0.0));"
                  "global k = Physics.createJoint(3); k.setupDistanceJoint(a, b, a, b);"),
              0);
    std::vector<JointEntry> entries = gather();
    ASSERT_TRUE(gatherOk);
    ASSERT_EQ(entries.size(), 2u);
    // Two joints on the same bodies: one entry each.
    EXPECT_EQ(host.world().lists.entries.size(), 2u);
    EXPECT_EQ(entries[0].bodyA, entries[1].bodyA);
    EXPECT_EQ(entries[0].bodyB, entries[1].bodyB);

    // A switched-off owner takes its joints out.
    setNum(entityOf(b), "_hostEnabled", 0.0f);
    // Both joints have b as one end, so switching off that one entity leaves no entry at all.
    EXPECT_TRUE(gather().empty());
    setNum(entityOf(b), "_hostEnabled", 1.0f);

    // A pin at the centre of mass stops the body before the step; one with a rest length does not.
    ASSERT_EQ(run("global p = Physics.createJoint(9); p.setupPinJoint(a, table(x = 0.0, y = 0.0));"), 0);
    setNum(a, "vx", 3.0f);
    gather();
    // No step has run: gathering itself writes the zero into a's table.
    EXPECT_EQ(num(a, "vx"), 0.0f);
    setNum(a, "vx", 3.0f);
    // A rest length of 0.0 already counts as having one, so this gather leaves vx at 3.0.
    setNum(joint("p"), "_distance", 0.0f);
    gather();
    EXPECT_EQ(num(a, "vx"), 3.0f);

    struct Case {
        const char* setup;
        const char* text;
    };
    // The type is overwritten after each setup, so the script runs through and only gathering
    // meets the bad type. Type 9 passed above as a pin on one body and fails here because p now
    // has two; type 1 fails the other way round, with a single body. 2.7 is reported as 2, and a
    // type that is no number as -1.
    const Case cases[] = {
        {"p.setupPinJoint(a, a); p.type = 1;", "unsupported joint type 1 (world-anchored)"},
        {"p.setupJoint(a, b, a); p.type = 2.7;", "unsupported joint type 2"},
        {"p.setupJoint(a, b, a); p.type = 9;", "unsupported joint type 9"},
        {"p.setupJoint(a, b, a); p.type = \"x\";", "unsupported joint type -1"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.setup), 0) << c.setup;
        gather();
        EXPECT_FALSE(gatherOk) << c.setup;
        EXPECT_EQ(err, std::string("box2d: world unsupported: ") + c.text + "\n");
        // An unsupported world is reported once and then stays quiet while the message is the
        // same. Each case has a text of its own, so its first gather prints again.
        gather();
        EXPECT_TRUE(err.empty()) << "printed twice: " << c.text;
    }
}

TEST_F(JointTest, DescriptionsOfTheFourKinds) {
    twoBodies();
    // The order of the statements matters. r.lower changes after setup has made its copy, so -1.0
    // must still come out, and a.vx is set before setupRelativeJoint, which records a's velocity
    // as the previous one.
    ASSERT_EQ(run("global r = Physics.createJoint(1);"
                  "r.setRevoluteAngularConstraint(1, -1.0, 1.0); r.setupJoint(a, b, table(x = 1.0, y = 0.0));"
                  "r.lower = -0.25; r._hostLiveUpper = \"text\"; r._hostLivePinMotorSpeed = 4;"
                  "global d = Physics.createJoint(3); d.setupDistanceJoint(a, b, a, table(x = 2.0, y = 3.0));"
                  "global p = Physics.createJoint(9); p.setIsNeedsHighAccuracy(); p.setupPinJoint(a, b);"
                  "global v = Physics.createJoint(10); a.vx = 0.5; v.setupRelativeJoint(a, b);"
                  "v.setRelativeVel(table(x = 1.0, y = 2));"),
              0);
    ASSERT_EQ(gather().size(), 4u);
    ASSERT_TRUE(gatherOk);
    DescriptionContext context{&machine, host.world(), host.cache(), nullptr, host.world().lists};
    // The bodies are described before the joints that refer to them.
    for (BodyEntry& entry : host.world().lists.entries) describeMovingBody(context, entry);
    // Entries come in the order the joints were created, so 0 to 3 are r, d, p and v.
    const std::vector<JointEntry> entries = gathering().entries;
    const JointDescription revolute = describeJoint(context, entries[0]);
    const JointDescription distance = describeJoint(context, entries[1]);
    const JointDescription pin = describeJoint(context, entries[2]);
    const JointDescription relative = describeJoint(context, entries[3]);
    EXPECT_EQ(revolute.kind, HOST_JOINT_REVOLUTE);
    EXPECT_NE(revolute.bodyA, 0u);
    EXPECT_NE(revolute.bodyB, 0u);
    EXPECT_EQ(revolute.identity, static_cast<std::uint64_t>(get(joint("r"), "_hostBox2DIdentity").getInt()));
    EXPECT_EQ(revolute.limitEnabled, 1);
    // Settings reach the world through their copies made at setup; a copy that is no number is ignored.
    EXPECT_EQ(revolute.lowerAngle, -1.0f);
    EXPECT_EQ(revolute.upperAngle, 1.0f);
    EXPECT_EQ(revolute.motorSpeed, 4.0f);
    // A field that belongs to another kind of joint stays zero.
    EXPECT_EQ(revolute.length, 0.0f);
    EXPECT_EQ(distance.kind, HOST_JOINT_DISTANCE);
    // The anchors are a's position (0, 0) and the point (2, 3), so the length is the square root
    // of 13, about 3.606, not the 2.0 between the bodies.
    EXPECT_FLOAT_EQ(distance.length, std::hypot(2.0f, 3.0f));
    EXPECT_EQ(pin.kind, HOST_JOINT_PIN);
    // 0 stands for no second body: a pin holds its body to a point of the world.
    EXPECT_EQ(pin.bodyB, 0u);
    EXPECT_EQ(pin.highAccuracy, 1);
    EXPECT_EQ(relative.kind, HOST_JOINT_RELATIVE);
    EXPECT_EQ(relative.usePreviousVelocity, 1);
    EXPECT_EQ(relative.previousVX, 0.5f);
    EXPECT_EQ(relative.relativeVX, 1.0f);
    EXPECT_EQ(relative.relativeVY, 2.0f);
}

TEST_F(JointTest, EngineJointsHoldTheirBodies) {
    struct Case {
        const char* name;
        const char* setup;
        float massB;
    };
    const Case cases[] = {
        {"revolute", "j = Physics.createJoint(1); j.setupJoint(a, b, table(x = 1.0, y = 0.0));", 1.0f},
        {"distance", "j = Physics.createJoint(3); j.setupDistanceJoint(a, b, a, b);", 1.0f},
        {"pin", "j = Physics.createJoint(9); j.setupPinJoint(a, table(x = 0.0, y = 0.0));", 1.0f},
        {"relative", "j = Physics.createJoint(10); j.setupRelativeJoint(a, b);", 1.0f},
    };
    for (const Case& c : cases) {
        // Dropping both lists gives each case a fresh world; the joint of the case before would
        // otherwise still be there, and the count of one engine joint would fail.
        setGlobal("__qb_all", gmVariable());
        setGlobal("__qb_joints", gmVariable());
        twoBodies(1.0f, c.massB);
        ASSERT_EQ(run(std::string("global j = null; ") + c.setup), 0) << c.name;
        // Only a is pushed, so any movement of b has come through the joint.
        setNum(a, "vy", 0.01f);
        step(30);
        EXPECT_TRUE(err.empty()) << c.name << ": " << err;
        ASSERT_NE(bridge(), nullptr) << c.name;
        EXPECT_EQ(bridge()->joints.size(), 1u) << c.name;
        const float apart = std::hypot(num(b, "x") - num(a, "x"), num(b, "y") - num(a, "y"));
        if (std::string(c.name) == "pin") {
            // The pin sits at a's centre of mass, so the push must come to nothing.
            EXPECT_NEAR(num(a, "x"), 0.0f, 1e-3f) << c.name;
            EXPECT_NEAR(num(a, "y"), 0.0f, 1e-3f) << c.name;
        } else if (std::string(c.name) == "relative") {
            // Body B takes on the change of body A's velocity since setup.
            EXPECT_NEAR(num(b, "vy"), 0.01f, 1e-4f) << c.name;
        } else {
            // The distance joint keeps 2.0 by its length. The revolute only keeps the anchor 1.0
            // from each centre, so here 2.0 also means that the hinge has not folded.
            EXPECT_NEAR(apart, 2.0f, 0.05f) << c.name;
            EXPECT_GT(num(b, "y"), 0.5f) << c.name << ": body B follows body A";
        }
    }
}

TEST_F(JointTest, ALimitedRevoluteBetweenBodiesThatDoNotTurnStaysFinite) {
    twoBodies();
    // With no rotation response on either side, limit and motor have no turning mass to act on. A
    // solver that divided by the combined inverse inertia, here zero, would spread infinities or
    // NaN into positions and velocities.
    setNum(a, "rotationResponse", 0.0f);
    setNum(b, "rotationResponse", 0.0f);
    setNum(a, "vy", 0.02f);
    ASSERT_EQ(run("global j = Physics.createJoint(1); j.setRevoluteAngularConstraint(1, -0.1, 0.1);"
                  "j.setPinMotor(1, 1.0, 5.0); j.setupJoint(a, b, table(x = 1.0, y = 0.0));"),
              0);
    step(20);
    for (gmTableObject* body : {a, b}) {
        for (const char* key : {"x", "y", "ang", "vx", "vy"})
            EXPECT_TRUE(std::isfinite(num(body, key))) << key;
    }
}

TEST_F(JointTest, OneBadJointStopsTheNativeStepWithItsMessageOnce) {
    struct Case {
        const char* setup;
        const char* message;
    };
    // All four pass their setup in script and are refused only when the world is built: a distance
    // joint made ready through setupJoint, a joint from a body to itself, a revolute with one
    // body, and a NaN limit. The third is stopped as unsupported, the others when the world is
    // synced.
    const Case cases[] = {
        {"j = Physics.createJoint(3); j.setupJoint(a, b, a);", "box2d: sync rejected: joint "},
        {"j = Physics.createJoint(1); j.setupJoint(a, a, a);", "box2d: sync rejected: joint "},
        {"j = Physics.createJoint(1); j.setupPinJoint(a, a);",
         "box2d: world unsupported: unsupported joint type 1"},
        {"j = Physics.createJoint(1); j.setRevoluteAngularConstraint(1, nan, 1.0); j.setupJoint(a, b, a);",
         "box2d: sync rejected: joint "},
    };
    for (const Case& c : cases) {
        setGlobal("__qb_all", gmVariable());
        setGlobal("__qb_joints", gmVariable());
        // The world holds back a message equal to its last one, so both are forgotten here to let
        // every case print its own.
        host.world().lastRejectedMessage.clear();
        host.world().lastUnsupportedMessage.clear();
        twoBodies();
        setNum(b, "vx", 0.1f);
        // Declaring j global makes the assignment in the setup write the global; as a local it
        // would be gone when deleteJoint(j) runs in a later script.
        ASSERT_EQ(run(std::string("global j = null; ") + c.setup), 0) << c.setup;
        step(3);
        // b has a velocity of its own, so standing still at 2.0 shows that the whole step was
        // refused, not just the joint.
        EXPECT_EQ(num(b, "x"), 2.0f) << c.setup << ": no body moves";
        const size_t first = err.find(c.message);
        EXPECT_NE(first, std::string::npos) << c.setup << "\n" << err;
        // If the message is missing, first + 1 wraps to 0 and this search finds nothing either, so
        // only the check above fails.
        EXPECT_EQ(err.find(c.message, first + 1), std::string::npos) << c.setup << "\n" << err;
        ASSERT_EQ(run("Physics.deleteJoint(j);"), 0);
        step();
        EXPECT_GT(num(b, "x"), 2.0f) << c.setup << ": without the joint the world steps again";
    }
}

TEST_F(JointTest, DeletingJointsInsideAStepRetiresTheTablesAtOnce) {
    twoBodies();
    // The 5 is an entry that is no joint: the step must still build the two real ones, and
    // deleteAllJoints must clear it with them.
    ASSERT_EQ(run("global j = Physics.createJoint(1); j.setupJoint(a, b, table(x = 1.0, y = 0.0));"
                  "global k = Physics.createJoint(3); k.setupDistanceJoint(a, b, a, b);"
                  "__qb_joints[2] = 5;"),
              0);
    step();
    ASSERT_EQ(bridge()->joints.size(), 2u);
    // Put to sleep by hand, so that the 0 read further down shows that deleting a joint wakes its
    // bodies.
    setInt(a, "_hostSleeping", 1);
    // The flag makes the script calls behave as if made from a handler during a step, without
    // running one.
    setInt(machine.getGlobals(), "__qb_physicsStepping", 1);
    ASSERT_EQ(run("Physics.deleteAllJoints();"), 0);
    setInt(machine.getGlobals(), "__qb_physicsStepping", 0);
    EXPECT_EQ(count("__qb_joints"), 0);
    EXPECT_EQ(get(joint("j"), "_retired").getInt(), 1);
    EXPECT_TRUE(get(joint("k"), "_a").isNull());
    EXPECT_EQ(get(a, "_hostSleeping").getInt(), 0);
    // The engine side waits for the next build.
    EXPECT_EQ(bridge()->joints.size(), 2u);
    step();
    EXPECT_TRUE(bridge()->joints.empty());
}

TEST_F(JointTest, JointsOnAPhysicsData) {
    twoBodies();
    setGlobal("pa", gmVariable(physicsOf(entityOf(a))));
    // j ties a to b and k pins b alone, so only j touches a body of pa and the loop counts one. f
    // is the same method called without its object; it gives an iterator that is not valid from
    // the start instead of raising.
    ASSERT_EQ(
        run("global j = Physics.createJoint(1); j.setupJoint(a, b, a);"
            "global k = Physics.createJoint(9); k.setupPinJoint(b, b);"
            "global n = 0; global first = null;"
            "for (it = pa.getJointsOnMe(); it.isValid(); it.goToNext()) { n = n + 1; first = it.get(); }"
            "global f = pa.getJointsOnMe; global empty = f();"),
        0);
    EXPECT_EQ(global("n").getInt(), 1);
    EXPECT_EQ(global("first").getTableObject(), joint("j"));
    EXPECT_EQ(eval("empty.isValid()").getInt(), 0);
}

}  // namespace
}  // namespace physhosttest
