// Whole-world scenes for every joint type, stepped as the host steps them. Each scene
// checks what its joint must hold at every step, and its trajectory's bits must match
// between two runs and the checksum in joint_scenes.golden, which the unoptimised twin
// build checks as well.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "physics/engine/body.h"
#include "physics/engine/distance_joint.h"
#include "physics/engine/gear_joint.h"
#include "physics/engine/line_joint.h"
#include "physics/engine/mouse_joint.h"
#include "physics/engine/pin_joint.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_joint.h"
#include "physics/engine/relative_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/world.h"

namespace {

// Builds a small world for each joint type, runs it for 2000 steps and checks both the joint's
// physical promise and the exact bits of the motion. Each builder returns a Scene holding the
// world, a beforeStep hook that may change the motion and a check hook for the joint's property.
// runScene calls the two hooks around the world's step and hashes every body's state in between.
// The parameterised test runs each scene twice from scratch, compares the hashes with each other
// and then with the stored one.
constexpr float kDt = 16.666666f;
constexpr int kSteps = 2000;
constexpr float kGravity = -1e-5f;  // per millisecond squared
// Two degrees in radians, the angular error the solver is allowed to leave. The angle checks add a
// further margin on top where the joint is moving.
constexpr float kAngularSlop = 0.0349065885f;

float distance(b2Vec2 a, b2Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// One scene: a world with its bodies and joints, and the property checked after every step.
struct Scene {
    // Held on the heap so that the world keeps its address when the Scene is returned by value.
    // The hooks capture raw pointers to bodies and joints that live in this world.
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0.0f, kGravity), false);
    // Both hooks default to doing nothing, so runScene can call them without testing for an empty
    // function.
    std::function<void(int step)> beforeStep = [](int) {};
    std::function<void(int step)> check = [](int) {};

    b2Body* body(b2Vec2 position, float mass, float inertia, float angle = 0.0f) {
        b2BodyDef def;
        def.position = position;
        def.angle = angle;
        b2Body* b = world->createBody(&def);
        // With both values 0 no mass is set and the body stays static, which is how the scenes
        // make their grounds, rails and ceilings.
        if (mass > 0.0f || inertia > 0.0f) {
            b2MassData md;
            md.mass = mass;
            md.I = inertia;
            b->setMassData(&md);
        }
        return b;
    }
    template <class J, class Def>
    J* joint(const Def& def) {
        // The cast is unchecked: J has to be the class that belongs to the definition's type.
        return static_cast<J*>(world->createJoint(&def));
    }
};

Scene revolutePendulum() {
    Scene s;
    b2Body* ground = s.body(b2Vec2(0.0f, 10.0f), 0.0f, 0.0f);
    b2Body* arm = s.body(b2Vec2(1.5f, 10.0f), 1.0f, 0.2f);
    b2RevoluteJointDef def;
    def.bodyA = ground;
    def.bodyB = arm;
    def.localAnchorB = b2Vec2(-1.5f, 0.0f);
    def.enableLimit = true;
    def.lowerAngle = -1.2f;
    def.upperAngle = 0.3f;
    def.enableMotor = true;
    def.maxMotorTorque = 2e-5f;
    def.motorSpeed = 0.004f;  // upwards, but too weak to hold the arm up for long
    auto* j = s.joint<b2RevoluteJoint>(def);
    // The motor is reversed at step 1000 and made strong at step 1500. Driven downwards with ample
    // torque, the arm has to end the run resting on its lower limit.
    s.beforeStep = [j](int step) {
        if (step == 1000) j->setMotorSpeed(-0.004f);
        if (step == 1500) j->setMaxMotorTorque(1.0f);
    };
    s.check = [j, arm](int step) {
        EXPECT_GT(j->jointAngle(), -1.2f - kAngularSlop - 0.02f) << step;
        EXPECT_LT(j->jointAngle(), 0.3f + kAngularSlop + 0.02f) << step;
        EXPECT_LT(distance(j->anchorA(), j->anchorB()), 0.02f) << step;
        // Strong enough from step 1500, the motor sets the arm's speed until the limit stops it.
        if (step > 1510 && j->limitState == inactiveLimit) {
            EXPECT_NEAR(arm->angularVelocity, -0.004f, 1e-4f) << step;
        }
        if (step == kSteps - 1) {
            EXPECT_EQ(j->limitState, atLowerLimit);
        }
    };
    return s;
}

Scene pinHoldsItsPoint() {
    Scene s;
    b2Body* plank = s.body(b2Vec2(3.0f, 2.0f), 2.0f, 0.6f, 0.4f);
    b2PinJointDef def;
    // The pin acts on body A and a fixed point of the world, so the plank is named as both bodies.
    def.bodyA = def.bodyB = plank;
    def.localAnchorA = b2Vec2(-1.0f, 0.0f);
    def.referenceAngle = plank->sweep.a;
    def.enableLimit = true;
    def.lowerAngle = -0.9f;
    def.upperAngle = 0.5f;
    auto* j = s.joint<b2PinJoint>(def);
    // Taken before the first step, while the plank is still in its starting pose. Later calls to
    // anchorA follow the plank, so comparing the two shows how far it has drifted from its point.
    b2Vec2 captured = j->anchorA();
    s.check = [j, captured](int step) {
        EXPECT_LT(distance(j->anchorA(), captured), 0.02f) << step;
        EXPECT_GT(j->jointAngle(), -0.9f - kAngularSlop - 0.02f) << step;
        EXPECT_LT(j->jointAngle(), 0.5f + kAngularSlop + 0.02f) << step;
    };
    return s;
}

Scene relativeCarriesItsRider() {
    Scene s;
    // Without gravity, the joint is the sole thing that can change the rider's velocity after
    // beforeStep, which is what makes the comparison in check valid.
    s.world->gravity = b2Vec2(0.0f, 0.0f);
    b2Body* carrier = s.body(b2Vec2(0.0f, 0.0f), 4.0f, 1.0f);
    b2Body* rider = s.body(b2Vec2(0.0f, 1.0f), 1.0f, 0.5f);
    b2RelativeJointDef def;
    def.bodyA = carrier;
    def.bodyB = rider;
    def.collideConnected = true;
    s.joint<b2RelativeJoint>(def);
    // Both hooks need this value, and they outlive the builder, so they share it through a
    // shared_ptr.
    auto riderBefore = std::make_shared<b2Vec2>();
    // At multiples of 100 the remainder by 700 runs 0, 100, up to 600 and then back to 0. The
    // carrier's x speed therefore climbs in steps of 0.1 to 0.6 and then drops by 0.6 at once, so
    // changes of both signs are covered. The rider's velocity is recorded last, after its own
    // drift is set, so the drift does not count as a gain.
    s.beforeStep = [carrier, rider, riderBefore](int step) {
        // The carrier changes pace every 100 steps; the rider keeps a drift of its own.
        if (step % 100 == 0)
            carrier->linearVelocity = b2Vec2(0.001f * static_cast<float>(step % 700), 0.0005f);
        if (step == 0) rider->linearVelocity = b2Vec2(0.0f, -0.0001f);
        *riderBefore = rider->linearVelocity;
    };
    // Starts from the carrier's velocity when the joint was made. The pace set before step 0 is
    // then a change that the rider has to receive too.
    auto last = std::make_shared<b2Vec2>(carrier->linearVelocity);
    s.check = [carrier, rider, riderBefore, last](int step) {
        b2Vec2 gained = rider->linearVelocity - *riderBefore;
        b2Vec2 change = carrier->linearVelocity - *last;
        EXPECT_NEAR(gained.x, change.x, 1e-6f) << step;
        EXPECT_NEAR(gained.y, change.y, 1e-6f) << step;
        *last = carrier->linearVelocity;
    };
    return s;
}

Scene distanceChain() {
    Scene s;
    b2Body* ceiling = s.body(b2Vec2(0.0f, 10.0f), 0.0f, 0.0f);
    b2Body* prev = ceiling;
    auto joints = std::make_shared<std::vector<b2DistanceJoint*>>();
    // Each link hangs from the one before it by a rod of length 1. The links start in a level row
    // and fall from there, so the rods carry the full swing of a triple pendulum.
    for (int i = 1; i <= 3; ++i) {
        b2Body* link = s.body(b2Vec2(1.0f * static_cast<float>(i), 10.0f), 1.0f, 0.1f);
        b2DistanceJointDef def;
        def.bodyA = prev;
        def.bodyB = link;
        def.length = 1.0f;
        joints->push_back(s.joint<b2DistanceJoint>(def));
        prev = link;
    }
    s.check = [joints](int step) {
        for (b2DistanceJoint* j : *joints)
            EXPECT_NEAR(distance(j->anchorA(), j->anchorB()), 1.0f, 0.02f) << step;
    };
    return s;
}

Scene gearOfTwoWheels() {
    Scene s;
    b2Body* ground = s.body(b2Vec2(0.0f, 0.0f), 0.0f, 0.0f);
    b2Body* wheel1 = s.body(b2Vec2(0.0f, 0.0f), 1.0f, 0.5f);
    b2Body* wheel2 = s.body(b2Vec2(2.0f, 0.0f), 1.0f, 0.125f);
    b2RevoluteJointDef h1, h2;
    h1.bodyA = h2.bodyA = ground;
    h1.bodyB = wheel1;
    h2.bodyB = wheel2;
    // The ground anchor lies under the second wheel's centre, so the hinge starts closed. The
    // first hinge needs no anchor, since both of its bodies sit at the origin.
    h2.localAnchorA = b2Vec2(2.0f, 0.0f);
    // One hinge alone has a motor, so whatever the second wheel does comes through the gear.
    h1.enableMotor = true;
    h1.maxMotorTorque = 1e-4f;
    h1.motorSpeed = 0.002f;
    auto* r1 = s.joint<b2RevoluteJoint>(h1);
    auto* r2 = s.joint<b2RevoluteJoint>(h2);
    b2GearJointDef def;
    def.joint1 = r1;
    def.joint2 = r2;
    def.ratio = 2.0f;
    s.joint<b2GearJoint>(def);
    s.check = [r1, r2](int step) {
        // With ratio 2 the two angles satisfy angle1 + 2 * angle2 = 0: when the first wheel has
        // turned by 1, the second stands at -0.5.
        EXPECT_NEAR(r1->jointAngle() + 2.0f * r2->jointAngle(), 0.0f, 1e-3f) << step;
        if (step == kSteps - 1) {
            EXPECT_GT(r1->jointAngle(), 1.0f);
        }
    };
    return s;
}

Scene prismaticSlide() {
    Scene s;
    b2Body* rail = s.body(b2Vec2(0.0f, 5.0f), 0.0f, 0.0f);
    b2Body* car = s.body(b2Vec2(0.0f, 5.0f), 1.0f, 0.3f);
    b2PrismaticJointDef def;
    def.bodyA = rail;
    def.bodyB = car;
    def.localAxisA = b2Vec2(0.8f, -0.6f);  // downhill to the right
    def.enableLimit = true;
    def.lowerTranslation = -0.5f;
    def.upperTranslation = 2.0f;
    def.enableMotor = true;
    // Gravity pulls the car along the slope with 0.6 * 1e-5 = 6e-6, six times what the brake can
    // hold. The car therefore still slides down to its upper limit.
    def.maxMotorForce = 1e-6f;
    def.motorSpeed = -0.001f;  // a weak brake uphill
    auto* j = s.joint<b2PrismaticJoint>(def);
    s.check = [j, car](int step) {
        b2Vec2 d = car->sweep.c - b2Vec2(0.0f, 5.0f);
        // The vector (0.6, 0.8) is perpendicular to the rail's axis, so the sum is the distance
        // from the axis. A car at offset (1.6, -1.2) gives 0.96 - 0.96 = 0.
        EXPECT_NEAR(0.6f * d.x + 0.8f * d.y, 0.0f, 0.01f) << step;  // on the axis
        EXPECT_NEAR(car->sweep.a, 0.0f, kAngularSlop) << step;
        EXPECT_LT(j->jointTranslation(), 2.0f + 0.02f) << step;
        EXPECT_GT(j->jointTranslation(), -0.5f - 0.02f) << step;
        if (step == kSteps - 1) {
            EXPECT_EQ(j->limitState, atUpperLimit);
        }
    };
    return s;
}

Scene lineSlide() {
    Scene s;
    b2Body* rail = s.body(b2Vec2(0.0f, 5.0f), 0.0f, 0.0f);
    b2Body* wheel = s.body(b2Vec2(0.0f, 5.0f), 1.0f, 0.3f);
    // A line joint leaves rotation free. The spin given here has to survive the whole run,
    // including the stop at the lower limit.
    wheel->angularVelocity = 0.003f;
    b2LineJointDef def;
    def.bodyA = rail;
    def.bodyB = wheel;
    def.localAxisA = b2Vec2(0.0f, 1.0f);  // a vertical suspension
    def.enableLimit = true;
    def.lowerTranslation = -1.0f;
    def.upperTranslation = 0.5f;
    auto* j = s.joint<b2LineJoint>(def);
    s.check = [j, wheel](int step) {
        EXPECT_NEAR(wheel->sweep.c.x, 0.0f, 0.01f) << step;
        EXPECT_GT(j->jointTranslation(), -1.0f - 0.02f) << step;
        EXPECT_LT(j->jointTranslation(), 0.5f + 0.02f) << step;
        EXPECT_NEAR(wheel->angularVelocity, 0.003f, 1e-5f) << step;  // free to spin
    };
    return s;
}

Scene pulleyAndMouse() {
    Scene s;
    b2Body* left = s.body(b2Vec2(-1.0f, 5.0f), 1.5f, 0.0f);
    b2Body* right = s.body(b2Vec2(1.0f, 5.0f), 1.0f, 0.2f);
    b2PulleyJointDef def;
    def.bodyA = left;
    def.bodyB = right;
    def.groundAnchorA = b2Vec2(-1.0f, 10.0f);
    def.groundAnchorB = b2Vec2(1.0f, 10.0f);
    // The ropes start at their full lengths, from height 5 up to the anchors at 10, so their sum
    // begins at 10, the value that check watches.
    def.lengthA = def.lengthB = 5.0f;
    def.maxLengthA = def.maxLengthB = 7.0f;
    auto* pulley = s.joint<b2PulleyJoint>(def);
    b2MouseJointDef drag;
    drag.bodyA = left;
    drag.bodyB = right;
    // The target at creation fixes where the mouse joint grips the body, here its centre. The pull
    // starts when the target moves at step 800.
    drag.target = right->sweep.c;
    drag.maxForce = 5e-6f;
    drag.frequencyHz = 0.001f;
    drag.dampingRatio = 0.7f;
    auto* mouse = s.joint<b2MouseJoint>(drag);
    s.beforeStep = [mouse](int step) {
        if (step == 800) mouse->target = b2Vec2(1.5f, 8.0f);
    };
    // The definition is captured by value because it is a local of the builder and check runs
    // after the builder has returned.
    s.check = [pulley, mouse, def](int step) {
        float l1 = distance(pulley->anchorA(), def.groundAnchorA);
        float l2 = distance(pulley->anchorB(), def.groundAnchorB);
        EXPECT_LT(l1 + l2, 10.0f + 0.05f) << step;
        // The largest impulse of one step is the maximum force times the step, and the factor
        // 1.0001 leaves room for rounding.
        EXPECT_LT(std::hypot(mouse->impulse.x, mouse->impulse.y), 5e-6f * kDt * 1.0001f) << step;
    };
    return s;
}

// Holds the builder rather than a finished scene, so that every run starts from a new world with
// nothing left over from the run before.
struct SceneCase {
    const char* name;
    Scene (*make)();
};

// The name is both the key in joint_scenes.golden and the suffix of the test's name, so it has to
// be unique and keep to letters, digits and underscores. A new scene fails until its checksum is
// added to the golden file.
constexpr SceneCase kScenes[] = {
    {"revolute_pendulum", revolutePendulum},
    {"pin", pinHoldsItsPoint},
    {"relative", relativeCarriesItsRider},
    {"distance_chain", distanceChain},
    {"gear", gearOfTwoWheels},
    {"prismatic", prismaticSlide},
    {"line", lineSlide},
    {"pulley_mouse", pulleyAndMouse},
};

// FNV-1a over the bits of every body's placement and motion after every step.
uint64_t runScene(const SceneCase& c) {
    Scene s = c.make();
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](float f) {
        uint32_t bits = std::bit_cast<uint32_t>(f);
        // Takes the bytes by shifting, lowest first, so the hash does not depend on the machine's
        // byte order. Working on bits also tells 0.0 from -0.0.
        for (int i = 0; i < 4; ++i) {
            hash ^= (bits >> (8 * i)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    };
    for (int step = 0; step < kSteps; ++step) {
        s.beforeStep(step);
        s.world->step(kDt, 2, 2);
        // Bodies are hashed in list order, so a change in the order of bodies changes the checksum
        // even if each one moves as before.
        for (const b2Body* b = s.world->bodyList; b != nullptr; b = b->next) {
            for (float f : {b->sweep.c.x, b->sweep.c.y, b->sweep.a, b->linearVelocity.x, b->linearVelocity.y,
                            b->angularVelocity}) {
                mix(f);
            }
        }
        s.check(step);
        // A broken scene would report a failure at nearly every further step. The hash returned
        // after this break covers part of the run and must not be compared.
        if (::testing::Test::HasFailure()) break;
    }
    return hash;
}

std::map<std::string, uint64_t> readGolden() {
    std::map<std::string, uint64_t> golden;
    // The path is relative to the working directory. If the file cannot be opened the map stays
    // empty, and each scene then fails with its missing-checksum message.
    std::ifstream in("joint_scenes.golden");
    std::string name, hex;
    while (in >> name >> hex) golden[name] = std::stoull(hex, nullptr, 16);
    return golden;
}

// GoogleTest finds this overload by name and prints the scene's name for a parameter, instead of
// the raw bytes of its two pointers.
void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.name;
}

class JointScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(JointScene, HoldsItsConstraintAndRepeatsBitForBit) {
    const SceneCase& c = GetParam();
    uint64_t first = runScene(c);
    // The hash of a failed run is incomplete, so neither comparison below would mean anything.
    if (HasFailure()) return;
    EXPECT_EQ(runScene(c), first);

    char line[64];
    // Formats the result as a golden-file line, name and sixteen hex digits, so that a failure
    // message shows exactly what this build would store.
    std::snprintf(line, sizeof line, "%s %016llx", c.name, static_cast<unsigned long long>(first));
    std::map<std::string, uint64_t> golden = readGolden();
    auto it = golden.find(c.name);
    if (it == golden.end()) {
        ADD_FAILURE() << "no checksum in joint_scenes.golden; this build gives: " << line;
    } else {
        EXPECT_EQ(it->second, first) << "this build gives: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryJoint, JointScene, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
