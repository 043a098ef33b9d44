// The script face of bodies and PhysicsData tables: defaults, answers without a table, argument
// errors, and the branches that reach a live engine body in and out of the step.
#include <cmath>
#include <string>
#include <vector>

#include "physics/engine/body.h"
#include "physics/engine/fixture.h"
#include "physics/engine/world.h"
#include "physics/host/body_model.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

// The step length LiveBodyTest hands to host.stepPhysics; its constructor runs exactly one step of
// it.
constexpr float kStep = 16.666666f;

// Both pointers are borrowed, so the text must outlive the expectCases call. Literals do this by
// themselves; ShapeMethodsReadTheShapeList keeps its joined strings in a vector for the same
// reason.
struct Case {
    const char* code;  // script run before the check
    const char* check;  // an expression that is true when the behaviour holds
};

// Table-driven base for both fixtures. Cases of one test share a machine, so script globals such
// as d, o or f carry over from one case to the next; only pd and b are renewed. A case that needs
// another global must set it itself.
class BodyApiTest : public PhysicsHostTest {
protected:
    BodyApiTest() {
        // LiveBodyTest builds its body on this pd. The two expect helpers replace it before each
        // case.
        setGlobal("pd", gmVariable(physicsOf(addEntity())));
        // Non-finite numbers are handed to scripts as globals, so a case can write them by name,
        // as in b.rotate(nan) or live.setPos(nan, 1).
        setGlobal("nan", gmVariable::makeFloat(NAN));
        setGlobal("inf", gmVariable::makeFloat(INFINITY));
    }
    // Runs each case on a fresh entity: `pd` with two bodies, `b` the second.
    void expectCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            setGlobal("pd", gmVariable(physicsOf(addEntity())));
            // createBody returns the key of the new body in pd.bodies, not the body itself, so b
            // holds the key first and is then overwritten with the table found there.
            ASSERT_EQ(run("pd.createBody(); global b = pd.createBody(); b = pd.bodies[b];"), 0);
            // Code and check run as one script, so a global declared by the code, such as a or f,
            // is known to the check. The newline keeps the two apart, and the parentheses let a
            // check hold several comparisons joined with &&.
            const std::string code = std::string(c.code) + "\nglobal r = (" + c.check + ");";
            // GoogleTest allows one stderr capture at a time, so this one has to end before the
            // next case begins. The text is kept only to explain a failure.
            testing::internal::CaptureStderr();
            // The count is compared with its value before the case, so script errors from earlier
            // runs do not matter. It is checked besides the result of run, so an error that shows
            // up in only one of them still fails the case.
            const int before = context.scriptErrorCount();
            const int errors = run(code);
            const std::string stderrText = testing::internal::GetCapturedStderr();
            EXPECT_EQ(errors, 0) << c.code;
            EXPECT_EQ(context.scriptErrorCount(), before) << c.code << "\n" << stderrText;
            gmVariable value = global("r");
            // The check has to give the integer 1, as a comparison does. A bare float 1.0 or a
            // table would fail here even though a script may treat it as true.
            EXPECT_TRUE(value.isInt() && value.getInt() == 1) << c.code << " => " << c.check;
        }
    }
    // Each snippet fails the script call; `logged` is the message it writes first, if any.
    void expectErrors(const std::vector<std::pair<const char*, const char*>>& cases) {
        for (const auto& [code, logged] : cases) {
            setGlobal("pd", gmVariable(physicsOf(addEntity())));
            // Error cases work on body 0 as getBody hands it out, not on a second created body as
            // in expectCases.
            ASSERT_EQ(run("global b = pd.getBody(0);"), 0);
            EXPECT_TRUE(raises(code)) << code;
            if (logged) {
                EXPECT_NE(err.find(logged), std::string::npos) << code << "\n" << err;
            } else {
                // A null message does not ask for empty output. It only demands that the
                // "expecting ..." parameter message is absent; other text may be there.
                EXPECT_EQ(err.find("expecting"), std::string::npos) << code << "\n" << err;
            }
        }
    }
};

TEST_F(BodyApiTest, GettersGiveTheirDefaults) {
    expectCases({
        {"", "b.getMaxSpeed() == 9999999.0"},
        {"b.maxRotateSpeed = null;", "b.getMaxRotateSpeed() == 1.0"},
        {"", "b.getMaxRotateSpeed() == 9999999.0"},
        {"", "b.getThrustAcc() == 999.0 && b.getBrakeAcc() == 999.0 && b.getRotateAcc() == 999.0"},
        {"b.mass = null;", "b.getMass() == 1.0"},
        {"", "b.getMass() == 0.0"},
        {"", "b.isBullet() == 0.0 && b.isSleeping() == 0.0"},
        {"", "b.doesRotationResponse() == 1 && b.getRotateVel() == 0.0 && b.getAngularVel() == 0.0"},
        {"", "b.getRadius() == 0.5"},
        {"", "b.getCollisionCategory() == 1 && b.getCategoriesToCollideWith() == 65535"},
        {"", "b.isCollidable() == 1 && b.isSensor() == 0"},
        {"", "b.getRestitution() == 0.0 && b.getNumShapes() == 0"},
        {"", "b.getShapeType(0) == null && b.getNumShapeVerts(0) == 0 && b.getShapeRadius(0) == 0.0"},
        {"", "b.getShapeWorldVert(0, 0) == null && b.getShapeObjectID() == -1"},
        {"", "b.isShapeSensor() == 0 && b.getShapeCategoriesToCollideWith(0) == null"},
        {"", "b.isContainsShape() == 0"},
        {"b.x = 2; b.y = 3;", "b.getShapeWorldCenterPos(4).x == 2.0 && b.getShapeWorldCenterPos(4).y == 3.0"},
        {"global a = b.getAABB();", "a.minx == 0.0 && a.miny == 0.0 && a.maxx == 0.0 && a.maxy == 0.0"},
        {"", "b.getMinPos().x == 0.0 && b.getMaxPos().y == 0.0"},
        {"", "b.getPos().x == 0.0 && b.getVel().y == 0.0 && b.getSpeed() == 0.0"},
        {"", "b.getDir().x == 1.0 && b.getDir().y == 0.0"},
        {"b._hostRetired = 1;", "b.isCollidable() == 0"},
        {"b.getPosVec == b.getPos && b.getAngularVel == b.getRotateVel && b.setAngularVel == b.setRotateVel;",
         "b.setIsUsingContinuousPhysics == b.setAllowSleeping && b.setAllowSleeping(1) == null"},
    });
}

// Writing o:f() with o = 5 calls the method with a number as its object. The answers are not
// simply the defaults: getMaxRotateSpeed gives 0.0 here but 1.0 for a null member, and getMass
// gives 0.0 on a body but -1.0 on PhysicsData. A setter such as setPos does nothing and raises no
// error, unlike setThrustAcc in the argument error test.
TEST_F(BodyApiTest, WithoutATableGettersGiveTheirNoTableAnswers) {
    // A method called on something other than a table.
    expectCases({
        {"global f = b.getMass; global o = 5;", "o:f() == 0.0"},
        {"global f = b.getMaxRotateSpeed; global o = 5;", "o:f() == 0.0"},
        {"global f = b.getMaxSpeed; global o = 5;", "o:f() == 9999999.0"},
        {"global f = b.getThrustAcc; global o = 5;", "o:f() == 999.0"},
        {"global f = b.doesRotationResponse; global o = 5;", "o:f() == 0"},
        {"global f = b.getCollisionCategory; global o = 5;", "o:f() == 1"},
        {"global f = b.isCollidable; global o = 5;", "o:f() == 0"},
        {"global f = b.getRadius; global o = 5;", "o:f() == 0.5"},
        {"global f = b.getPos; global o = 5;", "o:f().x == 0.0"},
        {"global f = b.getEntity; global o = 5;", "o:f() == null"},
        {"global f = b.setPos; global o = 5; o:f(3, 4);", "b.x == 0.0"},
        {"global f = pd.getMass; global o = 5;", "o:f() == -1.0"},
        {"global f = pd.getNumBodies; global o = 5;", "o:f() == 0"},
        {"global f = pd.getPos; global o = 5;", "o:f().x == 0.0"},
        {"global f = pd.getDir; global o = 5;", "o:f() == null"},
        {"global f = pd.isSensor; global o = 5;", "o:f() == 1"},
    });
}

// Rules for odd input: a missing or non-numeric speed limit is stored as 0.0, decay rates of 0 and
// -5 both become 1.0, and negative friction becomes 0.0. Categories keep their low 16 bits, so -1
// reads back as 65535, while a collision group keeps its sign and loses its fraction, 2.7 becoming
// 2.
TEST_F(BodyApiTest, SettersWriteTheTableAsTheirRowsSay) {
    // rotate uses only the sign of its argument: with an acceleration of 2, rotate(5) queues 2.0,
    // and NaN falls on the negative side and queues -2.0. Repeated thrust does not add up, two
    // calls giving 999.0 and not 1998.0, but a reverse thrust cancels it. Setting a zero velocity
    // leaves a sleeping body asleep, while a non-zero one wakes it. setSpeed keeps the direction
    // of travel, so (0, -2) at speed 3 becomes (0, -3).
    expectCases({
        {"b.setMaxSpeed(\"x\");", "b.maxSpeed == 0.0"},
        {"b.setMaxRotateSpeed();", "b.maxRotateSpeed == 0.0"},
        {"b.setThrustAcc(4);", "b._hostThrustAcc == 4.0"},
        {"b.setVelocityDecayRate(0);", "b._hostVelocityDecay == 1.0"},
        {"b.setRotationDecayRate(-5);", "b._hostRotationDecay == 1.0"},
        {"b._hostRotateAcc = 2; b.rotate(5);",
         "b._hostPendingRotate == 2.0 && b._hostRotateLeft == 1 && b._hostRotateRight == 1"},
        {"b._hostRotateAcc = 2; b.rotate(5); b.rotate(-1); b.rotateLeft();", "b._hostPendingRotate == 2.0"},
        {"b._hostRotateAcc = 2; b.rotate(nan);", "b._hostPendingRotate == -2.0"},
        {"b.thrust(); b.thrust();", "b._hostPendingThrust == 999.0"},
        {"b.thrust(); b.reverseThrust();", "b._hostPendingThrust == 0.0"},
        {"b.brake();", "b._hostBrake == 1"},
        {"b.setDoesRotationResponse();", "b.rotationResponse == 0"},
        {"b.setIsBullet(0.5);", "b._hostBullet == 1 && b.isBullet() == 1.0"},
        {"b.setIsBullet(0);", "b._hostBullet == 0"},
        {"b.setCollisionCategory(-1);", "b.category == 65535"},
        {"b.setCategoriesToCollideWith();", "b.collideWith == 65535"},
        {"b.setCollisionGroup(-2);", "b.collisionGroup == -2"},
        {"b.setCollisionGroup(2.7);", "b.collisionGroup == 2"},
        {"b.setIsCollidable(0);", "b.collidable == 0 && b.isCollidable() == 0"},
        {"b.setFriction(-3);", "b.friction == 0.0"},
        {"b.setPos(3, 4);", "b.x == 3.0 && b.y == 4.0"},
        {"b.setPos(table(x = 1, y = 2));", "b.x == 1.0 && b.y == 2.0"},
        {"b.setPos();", "b.x == 0.0 && b.y == 0.0"},
        {"b.setDir(0, 1);", "b.ang > 1.5707 && b.ang < 1.5708"},
        {"b.setDir(table(x = 0, y = -1));", "b.ang < -1.5707 && b.ang > -1.5708"},
        {"b.rotationResponse = 0; b.setDir(2.0);", "b.ang == 2.0"},
        {"b._hostSleeping = 1; b.setVel(0, 0);", "b._hostSleeping == 1 && b.vx == 0.0"},
        {"b._hostSleeping = 1; b.setVel(1, 0);", "b._hostSleeping == 0 && b._hostSleepTime == 0.0"},
        {"b.setSpeed(3);", "b.vx == 3.0 && b.vy == 0.0"},
        {"b.vx = 0.0; b.vy = -2.0; b.setSpeed(3);", "b.vx == 0.0 && b.vy == -3.0"},
        {"b._hostSleeping = 1; b.setRotateVel(0);", "b._hostSleeping == 1 && b.rotateVel == 0.0"},
        {"b.setRotateVel(2);", "b.rotateVel == 2.0 && b.getRotateVel() == 2.0"},
        {"b.setMass(2);", "b.mass == 2.0 && b._hostMassInertia == 2.0"},
        {"b.mass = 1.0; b._hostMassInertia = 7.0; b.setMass();", "b._hostMassInertia == 7.0"},
        {"b.mass = 3.0; b.vx = 1.0; b._hostCarrierBody = table(); b._hostForceX = 2.0; b.setMass(0);",
         "b.vx == 0.0 && b._hostForceX == 0.0 && b._hostCarrierBody == null && b._hostCarrierVX == 0.0"},
        {"b.x = 1; b.ang = 0.0;", "b.getWorldPos(2, 3).x == 3.0 && b.getWorldPos(table(x = 2, y = 3)).y == 3.0"},
        {"b.ang = 3.14159265 / 2.0;", "b.getWorldDir(1, 0).y > 0.999"},
    });
}

// A force call wakes the body whatever its mass, but only a body with mass is marked as force
// driven. Calls add up: (1, 2) and then (1, 0) leave (2, 2). Torque needs the point given as a
// table; with four plain numbers _hostTorque stays null.
TEST_F(BodyApiTest, ForcesQueueOnTheTableOutsideTheStep) {
    expectCases({
        {"b.mass = 2.0; b._hostSleeping = 1; b.applyForce();",
         "b._hostSleeping == 0 && b._hostForceDriven == 1 && __qb_hasForces == 1 && b._hostForceX == 0.0"},
        {"b.mass = 0.0; b._hostSleeping = 1; b.applyForce(1, 2);", "b._hostSleeping == 0 && b._hostForceDriven == null"},
        {"b.mass = 1.0; b.applyForce(1, 2); b.applyForce(table(x = 1, y = 0));",
         "b._hostForceX == 2.0 && b._hostForceY == 2.0 && b._hostTorque == null"},
        // About the world centre of mass (1, 0): r = (0, 2), f = (1, 0) gives -2.
        {"b.mass = 1.0; b.x = 1.0; b.applyForce(table(x = 1, y = 0), table(x = 1, y = 2));", "b._hostTorque == -2.0"},
        {"b.mass = 1.0; b.applyForce(1, 0, 5, 5);", "b._hostTorque == null"},
    });
}

TEST_F(BodyApiTest, ShapeMethodsReadTheShapeList) {
    // Shape 0 is a circle of radius 0.5 centred at (1, 0), shape 1 a box 2 wide and 4 high centred
    // on the body. The circle reaches x = 1.5 and the box covers -1 to 1 by -2 to 2, so the joint
    // bounds are (-1, -2) to (1.5, 2).
    const char* shapes = "global d = PHYSICSSHAPECOLLECTIONDEF(); d.addCircle(0.5, 1, 0); d.addBox(2, 4, 0, 0);"
                         "b.appendShapes(d);";
    // Once shapes exist, category, restitution and sensor live on them too: getCollisionCategory
    // follows shape 0, and setRestitution writes the shapes and leaves b.restitution null. Index
    // types matter, since getShapeType takes 1.0 for 1 but getShapeWidth(1.0) gives 0.0. On a body
    // marked _hostTelescopeBody, setIsCollidable rewrites the shape filters: 0 clears both masks,
    // and 1 restores the stored category with a collideWith of 65535.
    std::vector<Case> cases = {
        {"", "b.getNumShapes() == 2 && b.getShapeType(0) == 0 && b.getShapeType(1.0) == 1"},
        {"", "b.getNumShapeVerts(1) == 4 && b.getNumShapeVerts(0) == 0"},
        {"", "b.getShapeWidth(1) == 2.0 && b.getShapeHeight(1) == 4.0 && b.getShapeWidth(1.0) == 0.0"},
        {"", "b.getShapeRadius(0) > 0.0 && b.getShapeRadius(1.0) == 0.0"},
        {"b.x = 10;", "b.getShapeWorldCenterPos().x == 11.0 && b.getShapeWorldCenterPos(1).x == 10.0"},
        {"b.x = 10;", "b.getShapeWorldVert(1, 0).x == 9.0 && b.getShapeWorldVert(1, 9) == null"},
        {"global a = b.getAABB();", "a.minx == -1.0 && a.miny == -2.0 && a.maxx == 1.5 && a.maxy == 2.0"},
        {"", "b.getMinPos().x == -1.0 && b.getMaxPos().x == 1.5"},
        {"b.setShapeCategoriesToCollideWith(1, 65536 + 7);",
         "b.getShapeCategoriesToCollideWith(1) == 7 && b.getShapeCategoriesToCollideWith(0) == 65535"},
        {"b.setCollisionCategory(8);", "b._hostShapes[0].category == 8 && b.getCollisionCategory() == 8"},
        {"b._hostShapes[0].category = 16;", "b.getCollisionCategory() == 16"},
        {"b.setRestitution(0.5);", "b.getRestitution() == 0.5 && b._hostShapes[1].restitution == 0.5 && b.restitution == null"},
        {"b.disableRestitutionThisFrame();", "b._hostShapes[1]._hostDisableRestitution == 1"},
        {"b.setIsShapeSensor(1, 1);", "b.isShapeSensor(1) == 1 && b.isShapeSensor(0) == 0 && b.sensor == 0"},
        {"b.setIsSensor(1);", "b.sensor == 1 && b.isShapeSensor(0) == 1 && b.isSensor() == 1"},
        {"global id = b.getShapeObjectID(1);", "id >= 0 && b.isContainsShape(id) == 1 && b.isContainsShape() == 0"},
        {"b._hostShapes[0]._hostShapeID = 1.5;", "b.isContainsShape() == 1"},
        {"b.setShapeDensity(0, 2);", "b._hostShapes[0]._hostDensity == 2.0 && b.mass > 0.0"},
        {"b.setShapeDensity(7, 2);", "b._hostShapes[0]._hostDensity == null"},
        {"b._hostTelescopeBody = 1; b._hostShapes[0]._hostTelescopeCategory = 4; b.setIsCollidable(1);",
         "b._hostShapes[0].category == 4 && b._hostShapes[0].collideWith == 65535 && b.isCollidable() == 1"},
        {"b._hostTelescopeBody = 1; b.setIsCollidable(0);",
         "b._hostShapes[1].category == 0 && b._hostShapes[1].collideWith == 0 && b.isCollidable() == 0"},
    };
    // Owns the joined scripts until expectCases has returned, because a Case stores only pointers.
    std::vector<std::string> codes;
    for (const Case& c : cases) codes.push_back(std::string(shapes) + c.code);
    std::vector<Case> prefixed;
    // Pointers are taken in a second loop, after codes has stopped growing. Taken in the first
    // loop they could dangle, since a growing vector moves its strings and a short string keeps
    // its characters inside the object.
    for (size_t i = 0; i < cases.size(); ++i) prefixed.push_back({codes[i].c_str(), cases[i].check});
    expectCases(prefixed);
}

// The message is part of the contract: setMaxSpeed and setIsBullet name the expected parameter
// count, while setBrakeAcc and rotate fail the call without it. Some rules differ between the two
// faces: pd.setDir(1) is an error, though a body accepts a single angle. getWorldPos takes one
// table or exactly two numbers, so one number or three fail.
TEST_F(BodyApiTest, ArgumentErrorsFailTheCallAndLogOnlyWhereTheyShould) {
    expectErrors({
        {"b.setMaxSpeed();", "expecting 1 param(s)"},
        {"b.setIsBullet();", "expecting 1 param(s)"},
        {"b.setShapeCategoriesToCollideWith(0);", "expecting 2 param(s)"},
        {"b.getShapeCategoriesToCollideWith();", "expecting 1 param(s)"},
        {"global o = 5; global f = b.setThrustAcc; o:f();", nullptr},
        {"b.setBrakeAcc();", nullptr},
        {"b.setVelocityDecayRate();", nullptr},
        {"b.rotate();", nullptr},
        {"b.setRestitution();", nullptr},
        {"b.setShapeDensity(0);", nullptr},
        {"b.getWorldPos(1);", nullptr},
        {"b.getWorldPos(1, 2, 3);", nullptr},
        {"global o = 5; global f = b.getWorldPos; o:f(1, 2);", nullptr},
        {"b.isPointWithin();", nullptr},
        {"pd.setRotateVel();", nullptr},
        {"pd.setRotateAcc();", nullptr},
        {"pd.setAllowSleeping();", nullptr},
        {"pd.setDir(1);", nullptr},
        {"pd.setDir(1, \"a\");", nullptr},
        {"pd.isPointWithin();", nullptr},
        {"Physics.setNumFramesToIgnoreCollisions(\"a\");", nullptr},
    });
}

// Masses are not summed: 2 and 5 give 5.0, a first body left at 0 gives 0.0, and an empty list
// gives -1.0. Filters, direction and sleep settings reach the second body as well, while thrust,
// brake and the rotate speed limit act on the first; the brake case checks that b stays untouched.
TEST_F(BodyApiTest, PhysicsDataTreatsItsBodiesAsOne) {
    // Position and velocity go through pd.body, which is separate from the pd.bodies list. With
    // pd.body null, setPos makes a new body and leaves bodies[0] alone. If the list is null too, a
    // later createBody() adopts that same body as bodies[0], but createBody(table(x = 1)) gives
    // 1.0 there instead of 5.0. A body at rest takes its setSpeed direction from its angle, so
    // half a turn at speed 2 gives vx near -2.
    expectCases({
        {"pd.bodies[0].mass = 2.0; pd.bodies[1].mass = 5.0;", "pd.getMass() == 5.0"},
        {"pd.bodies[1].mass = 5.0;", "pd.getMass() == 0.0"},
        {"pd.bodies = table();", "pd.getMass() == -1.0"},
        {"pd.setIsCollidable(2);", "pd.bodies[0].collidable == 2 && b.collidable == 2"},
        {"pd.setCollisionCategory();", "b.category == 65535"},
        {"pd.setCategoriesToCollideWith(3);", "pd.bodies[0].collideWith == 3"},
        {"pd.setCollisionGroup(4);", "b.collisionGroup == 4"},
        {"pd.setDir(0, 0);", "b.ang == 0.0"},
        {"pd.setDir(table(x = 0, y = 1));", "b.ang > 1.5707 && pd.bodies[0].ang > 1.5707"},
        {"b.vx = 1.0; b._hostTorque = 3.0; pd.putToSleep();", "b._hostSleeping == 1 && b.vx == 0.0 && b._hostTorque == 0.0"},
        {"b._hostSleeping = 1; pd.setAllowSleeping(0);", "b._hostAllowSleeping == 0 && b._hostSleeping == 0"},
        {"pd.setAllowSleeping(0.5);", "b._hostAllowSleeping == 1"},
        {"", "pd.isSensor() == 1 && pd.getNumBodies() == tableCount(pd.bodies)"},
        {"pd.bodies[0].rotateVel = 2.0;", "pd.getRotateVel() == 2.0 && pd.doesRotationResponse() == 1"},
        {"pd.setRotateVel(3); pd.setRotateAcc(\"q\");", "pd.bodies[0].rotateVel == 3.0 && pd.getRotateAcc() == 0.0"},
        {"pd.setMaxRotateSpeed(4);", "pd.getMaxRotateSpeed() == 4.0 && b.maxRotateSpeed == 9999999.0"},
        {"pd.thrust(); pd.thrust(); pd.rotateRight();",
         "pd.bodies[0]._hostPendingThrust == 999.0 && pd.bodies[0]._hostPendingRotate == -999.0"},
        {"pd.brake();", "pd.bodies[0]._hostBrake == 1 && b._hostBrake == null"},
        {"pd.bodies[0].ang = 0.0;", "pd.getDir().x == 1.0"},
        {"pd.body.ang = 3.14159265; pd.setSpeed(2);", "pd.body.vx < -1.99 && pd.body.vy < 0.001"},
        {"pd.setVel(1, 2); pd.setPos(3, 4);", "pd.getVel().y == 2.0 && pd.getPos().x == 3.0 && pd.body.x == 3.0"},
        {"pd.body = null;", "pd.getPos().x == 0.0 && pd.body == null"},
        {"pd.body = null; pd.setPos(5, 6);", "pd.body.x == 5.0 && pd.bodies[0].x != 5.0"},
        {"pd.bodies = null; pd.body = null; pd.setPos(5, 6); pd.createBody();", "pd.bodies[0].x == 5.0"},
        {"pd.bodies = null; pd.body = null; pd.setPos(5, 6); pd.createBody(table(x = 1));", "pd.bodies[0].x == 1.0"},
        {"pd.bodies = null; pd.body = null; pd.setPos(5, 6); global kept = pd.body; pd.createBody();",
         "pd.bodies[0] == kept"},
        {"pd.bodies = table(); pd.body = table();", "pd.getNumBodies() == 0"},
        {"pd.bodies = 5; pd.body = table();", "pd.getNumBodies() == 1"},
    });
}

// Bounds join the bodies: a 2 by 2 box at x = 0 covers -1 to 1 and one at x = 10 covers 9 to 11,
// so the whole runs from -1 to 11. Shape ids and points are also found when only the second body
// has the shape; with b at x = 5 the box covers 4 to 6, which holds (5, 0.5) but not (0, 0).
TEST_F(BodyApiTest, PhysicsDataShapesAndBounds) {
    expectCases({
        {"global d = PHYSICSSHAPECOLLECTIONDEF(); d.addBox(2, 2); d.addBox(4, 6); pd.bodies[1].appendShapes(d);"
         "pd.bodies[0].appendShapes(d);",
         "pd.getShapeWidth(1) == 4.0 && pd.getShapeHeight(1) == 6.0 && pd.getShapeWidth(0) == 2.0"},
        {"global d = PHYSICSSHAPECOLLECTIONDEF(); d.addBox(2, 2); pd.bodies[0].appendShapes(d);",
         "pd.getShapeWidth(1) == 0.0 && pd.getShapeWidth(1.0) == 0.0 && pd.getShapeRadius(5) == 0.0"},
        {"global d = PHYSICSSHAPECOLLECTIONDEF(); d.addBox(2, 2); pd.bodies[0].appendShapes(d); b.x = 10;"
         "b.appendShapes(d);",
         "pd.getAABB().minx == -1.0 && pd.getAABB().maxx == 11.0 && pd.getMaxPos().y == 1.0"},
        {"global d = PHYSICSSHAPECOLLECTIONDEF(); d.addBox(2, 2); b.appendShapes(d); global id = b.getShapeObjectID(0);",
         "pd.isContainsShape(id) == 1 && pd.isContainsShape(-1) == 0 && pd.isContainsShape(id + 1) == 0"},
        {"global d = PHYSICSSHAPECOLLECTIONDEF(); d.addBox(2, 2); b.appendShapes(d); pd.setIsSensor(1);",
         "b.sensor == 1 && pd.isSensor() == 1 && b._hostShapes[0].sensor == 1"},
        {"global d = PHYSICSSHAPECOLLECTIONDEF(); d.addBox(2, 2); b.appendShapes(d); b.x = 5;",
         "pd.isPointWithin(5, 0.5) == 1 && pd.isPointWithin(0, 0) == 0"},
    });
}

// The setter cuts 2.9 down to the integer 2. The getter does no such rounding: a float placed in
// the global by hand reads as 0, not as 2.
TEST_F(BodyApiTest, IgnoreFramesReadAndWrite) {
    expectCases({
        {"Physics.setNumFramesToIgnoreCollisions(2.9);",
         "__qb_physicsIgnoreFrames == 2 && Physics.getNumFramesToIgnoreCollisions() == 2"},
        {"global __qb_physicsIgnoreFrames = 2.5;", "Physics.getNumFramesToIgnoreCollisions() == 0"},
    });
}

// A body live in the engine world: an entity with a dynamic circle, stepped once.
class LiveBodyTest : public BodyApiTest {
protected:
    // Mass and shape are set before the step, and the engine body is looked up only after it.
    LiveBodyTest() {
        EXPECT_EQ(run("global live = pd.createBody(table(x = 1, y = 2)); live = pd.bodies[live]; live.mass = 1.0;"
                      "global d = PHYSICSSHAPECOLLECTIONDEF(); d.addCircle(0.5); live.appendShapes(d);"),
                  0);
        // A raw pointer into the script heap. The script global live keeps the table reachable, so
        // a test must not reassign live while it still uses body.
        body = global("live").getTableObject();
        // The output of the step is kept in err so that each test can print it when its first
        // assertion finds no engine body.
        testing::internal::CaptureStderr();
        host.stepPhysics(&machine, kStep, false);
        err = testing::internal::GetCapturedStderr();
        engine = liveEngineBody(&machine, body);
    }
    // Publishes the step's fixtures and locks the world, as inside a contact handler.
    struct InStep {
        // Needs a non-null engine, so tests assert that before creating one. world[0] is just the
        // world behind the pointer, passed as a reference for the lock.
        InStep(LiveBodyTest& a_test) : test(a_test), lock(a_test.engine->world[0]) {
            index.machine = &a_test.machine;
            index.world = a_test.engine->world;
            gmTableObject* shape = a_test.get(a_test.body, "_hostShapes").getTableObject()->get(0).getTableObject();
            // The body has a single shape, so the head of its fixture list is the fixture of shape
            // 0. With a second shape this pairing would no longer be certain.
            index.fixturesByShape.emplace(shape, a_test.engine->fixtureList);
            a_test.host.world().currentStepFixtures = &index;
        }
        // The host holds a pointer to index, which is a member, so it must be cleared before index
        // is destroyed. The destructor body runs first, then the lock is released, then index
        // goes.
        ~InStep() { test.host.world().currentStepFixtures = nullptr; }
        LiveBodyTest& test;
        StepFixtureIndex index;
        b2WorldLock lock;
    };
    gmTableObject* body = nullptr;
    // Null when the step produced no engine body, hence the ASSERT_NE at the top of each test.
    b2Body* engine = nullptr;
};

TEST_F(LiveBodyTest, SettersReachTheEngineBodyAtOnce) {
    ASSERT_NE(engine, nullptr) << err;
    // No step follows these calls, so the engine values checked below can only come from the
    // setters themselves.
    ASSERT_EQ(run("live.setPos(5, 6); live.setVel(1, 0); live.setRotateVel(0.5); live.setIsBullet(1);"), 0);
    EXPECT_EQ(engine->getPosition().x, 5.0f);
    EXPECT_EQ(engine->linearVelocity.x, 1.0f);
    EXPECT_EQ(engine->angularVelocity, 0.5f);
    EXPECT_TRUE(engine->flags & b2Body::e_bulletFlag);
    // The body still moves along (1, 0) after being turned to angle 1.0. A speed of 2 therefore
    // gives x = 2.0; following the angle would give about 1.08.
    ASSERT_EQ(run("live.setDir(1.0); live.setSpeed(2);"), 0);
    EXPECT_EQ(engine->getAngle(), 1.0f);
    EXPECT_EQ(engine->linearVelocity.x, 2.0f);
    ASSERT_EQ(run("live.setMass(4);"), 0);
    EXPECT_EQ(engine->mass, 4.0f);
}

TEST_F(LiveBodyTest, NonFiniteValuesStayInTheTable) {
    ASSERT_NE(engine, nullptr) << err;
    // A copy, not a reference, so it still holds the old position after the script has run.
    const b2Vec2 position = engine->getPosition();
    // Covers both ways in: the setters, and assignments to the reference vectors, which copy into
    // the body on write. The table may take the bad number, as the NaN in x shows, but the engine
    // must stay finite.
    ASSERT_EQ(run("live.setPos(nan, 1); live.setVel(inf, 0); live.setRotateVel(nan); live.setDir(inf);"
                  "live.setSpeed(inf); live.getPosRef().x = nan; live.getVelRef().y = inf;"),
              0);
    EXPECT_EQ(engine->getPosition().x, position.x);
    EXPECT_TRUE(std::isfinite(engine->linearVelocity.x) && std::isfinite(engine->linearVelocity.y));
    EXPECT_TRUE(std::isfinite(engine->angularVelocity) && std::isfinite(engine->getAngle()));
    EXPECT_TRUE(std::isnan(num(body, "x")));
    {
        // Outside the step a force would only be queued on the table. Inside it applyForce reaches
        // the engine body directly, so the non-finite check on that route needs the lock and the
        // index.
        InStep step(*this);
        ASSERT_EQ(run("live.applyForce(inf, 0);"), 0);
    }
    EXPECT_TRUE(std::isfinite(engine->force.x));
}

TEST_F(LiveBodyTest, InTheStepGettersReadTheEngineAndLockedSettersHoldBack) {
    ASSERT_NE(engine, nullptr) << err;
    // The engine is given values the table does not have, so the getters show which side they
    // read. A velocity of (3, 4) must come back as speed 5.
    engine->linearVelocity = b2Vec2(3.0f, 4.0f);
    engine->angularVelocity = 0.25f;
    engine->flags |= b2Body::e_sleepFlag;
    const float x = num(body, "x");
    {
        InStep step(*this);
        // The getters come first because setVel overwrites the engine velocity later in the same
        // script. With the world locked, setPos, setMass and setDir hold back, while velocity,
        // friction, restitution and force still go through.
        ASSERT_EQ(run("global v = live.getVel(); global s = live.getSpeed(); global w = live.getRotateVel();"
                      "live.setPos(50, 50); live.setMass(9); live.setDir(2.0); live.setVel(1, 1);"
                      "live.setFriction(0.7); live.setRestitution(0.3); live.disableRestitutionThisFrame();"
                      "live.applyForce(table(x = 2, y = 0));"),
                  0);
        EXPECT_FALSE(engine->flags & b2Body::e_sleepFlag);  // setPos only woke it
        // Disabling restitution also records the shape in the step's index, besides setting the
        // flag on the fixture that is checked below.
        EXPECT_EQ(step.index.noBounceShapes.size(), 1u);
    }
    EXPECT_EQ(num(global("v").getTableObject(), "x"), 3.0f);
    EXPECT_EQ(global("s").getFloat(), 5.0f);
    EXPECT_EQ(global("w").getFloat(), 0.25f);
    // The held-back setters leave the table alone too, so table and engine do not drift apart: x
    // is unchanged and mass is not 9.
    EXPECT_EQ(num(body, "x"), x);
    EXPECT_NE(num(body, "mass"), 9.0f);
    EXPECT_NE(engine->getAngle(), 2.0f);
    EXPECT_EQ(engine->linearVelocity.x, 1.0f);
    EXPECT_EQ(num(body, "vx"), 1.0f);
    b2Fixture* fixture = engine->fixtureList;
    EXPECT_FLOAT_EQ(fixture->friction, 0.7f);
    EXPECT_FLOAT_EQ(fixture->restitution, 0.3f);
    EXPECT_TRUE(fixture->restitutionDisabled);
    EXPECT_EQ(engine->force.x, 2.0f);
    EXPECT_TRUE(std::isnan(num(body, "_hostForceX")));  // went to the engine, not the table
}

TEST_F(LiveBodyTest, ReferenceVectorsMoveTheBody) {
    ASSERT_NE(engine, nullptr) << err;
    // Turns only the engine body, leaving the table's angle behind. The angle check below then
    // proves that a write to p.x moves the body without pushing the table's angle into the engine.
    engine->setTransform(engine->getPosition(), 0.5f);
    ASSERT_EQ(run("global p = live.getPosRef(); global same = live.getPosRef() == p; p.x = 5.0;"), 0);
    EXPECT_EQ(global("same").getInt(), 1);
    EXPECT_EQ(num(body, "x"), 5.0f);
    EXPECT_EQ(engine->getPosition().x, 5.0f);
    EXPECT_EQ(engine->getAngle(), 0.5f);
    // The flag is set by hand to show the difference from setVel: a write through the velocity
    // reference changes the speed but leaves the body asleep.
    engine->flags |= b2Body::e_sleepFlag;
    ASSERT_EQ(run("global v = live.getVelRef(); v.y = 2.0;"), 0);
    EXPECT_EQ(engine->linearVelocity.y, 2.0f);
    EXPECT_TRUE(engine->flags & b2Body::e_sleepFlag);  // not woken
    EXPECT_EQ(num(body, "vy"), 2.0f);
    {
        // While the world is locked the engine body cannot be moved. The write still lands in the
        // table, and _hostPendingPositionRef marks that the engine has yet to receive it.
        InStep step(*this);
        ASSERT_EQ(run("p.y = 9.0;"), 0);
    }
    EXPECT_EQ(get(body, "_hostPendingPositionRef").getInt(), 1);
    EXPECT_NE(engine->getPosition().y, 9.0f);
    EXPECT_EQ(num(body, "y"), 9.0f);
    // A replaced vector is not a reference: a new one is made.
    ASSERT_EQ(run("live._hostPosRef = table(x = 1, y = 1); global q = live.getPosRef(); q.x = 7.0;"), 0);
    EXPECT_NE(global("q").getTableObject(), global("p").getTableObject());
    EXPECT_EQ(num(body, "x"), 7.0f);
    // Non-numbers copy as 0; another member re-copies both.
    ASSERT_EQ(run("q.x = \"a\";"), 0);
    EXPECT_EQ(num(body, "x"), 0.0f);
    // x goes to 3, is overwritten on the body with 1, and returns to 3 when an unrelated member of
    // q is written. Any write to the vector can therefore undo a direct change to live.x.
    ASSERT_EQ(run("q.x = 3.0; live.x = 1.0; q.other = 1;"), 0);
    EXPECT_EQ(num(body, "x"), 3.0f);
}

}  // namespace
}  // namespace physhosttest
