// PhysicsData tables: their method set, making and adopting bodies, shapes over all bodies, the
// methods that are not built yet, and the table side of retirement.
#include <string>

#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

// Checks a PhysicsData table as scripts see it: how bodies come into its list, how shapes are
// added and counted across them, and what retiring leaves behind. Each test starts from one entity
// whose PhysicsData is the global pd and which has no bodies yet. Most checks are script
// expressions put through evalInt(), where a comparison gives 1 or 0; calls that must fail go
// through raises(), which leaves their stderr in err. Retirement is called on the host directly
// and its effects are read back from script.
class PhysicsDataTest : public PhysicsHostTest {
protected:
    PhysicsDataTest() { setGlobal("pd", gmVariable(physicsOf(addEntity()))); }
    // Stores the expression in the global r and reads it back. Anything but an int, floats
    // included, fails the test and returns -99999, so float fields are compared inside the
    // expression.
    int evalInt(const std::string& expression) {
        EXPECT_EQ(run("global r = " + expression + ";"), 0) << expression;
        gmVariable value = global("r");
        EXPECT_TRUE(value.isInt()) << expression;
        return value.isInt() ? value.getInt() : -99999;
    }
    gmTableObject* pd() { return global("pd").getTableObject(); }
};

TEST_F(PhysicsDataTest, CarriesItsMethodsOnceHoweverOftenBound) {
    // _hostOwner and the 51 methods.
    EXPECT_EQ(pd()->count(), 1 + 51);
    const std::uint64_t stamp = pd()->changeStamp();
    host.registerPhysicsBodyMethods(&machine, pd());
    // An unchanged stamp means that the second binding wrote nothing to the table, not even the
    // same values again.
    EXPECT_EQ(pd()->changeStamp(), stamp);
    // PhysicsData and body each have a getMass, and they must be different functions.
    EXPECT_EQ(evalInt("pd.getMass != pd.getBody(0).getMass"), 1);
}

TEST_F(PhysicsDataTest, CreateBodyAdoptsTheMainBodyAndReadsTheDescription) {
    // Leaves pd with a main body but no list, the state in which createBody has to adopt early as
    // index 0 instead of making a new body. The x of 4.0 is there to be overwritten.
    ASSERT_EQ(run("global early = pd.getBody(0); pd.bodies = null; pd.body = early; early.x = 4.0;"), 0);
    EXPECT_EQ(evalInt("pd.createBody(table(y = 2, fixedRotation = 1.5, sleeping = 0.5))"), 0);
    EXPECT_EQ(evalInt("pd.bodies[0] == early && pd.body == early"), 1);
    EXPECT_EQ(evalInt("early.x == 0.0 && early.y == 2.0"), 1);  // the description gives the position
    // A fixedRotation of 1.5 counts as on, which gives a rotation response of 0.
    EXPECT_EQ(evalInt("early.rotationResponse"), 0);
    // The sleeping value 0.5 is cut to 0, so the body is awake.
    EXPECT_EQ(evalInt("early._hostSleeping"), 0);
    EXPECT_EQ(evalInt("early._hostPhysics == pd"), 1);
    EXPECT_EQ(evalInt("pd.createBody()"), 1);
    EXPECT_EQ(evalInt("pd.body == pd.bodies[0] && pd.bodies[1].x == 0.0"), 1);
    EXPECT_EQ(evalInt("tableCount(pd.bodies[1])"), 5 + 82 + 1);  // and its _hostPhysics
}

TEST_F(PhysicsDataTest, GetBodyFillsTheIndexAsked) {
    EXPECT_EQ(evalInt("pd.getBody(3) == pd.bodies[3]"), 1);
    // Asking for index 3 makes that body alone; pd.body follows index 0 and so stays null.
    EXPECT_EQ(evalInt("pd.bodies[0] == null && pd.body == null"), 1);
    // A negative index is taken as 0, and filling 0 also sets the main body.
    EXPECT_EQ(evalInt("pd.getBody(-2) == pd.bodies[0] && pd.body == pd.bodies[0]"), 1);
    EXPECT_EQ(evalInt("pd.getBody(3.9) == pd.bodies[3]"), 1);
    EXPECT_EQ(evalInt("pd.getNumShapes()"), 0);
    // Unlike getBody, which cuts 3.9 to 3, this method refuses a float; an index without a body
    // raises too.
    EXPECT_TRUE(raises("pd.getNumShapes(1.0);"));
    EXPECT_TRUE(raises("pd.getNumShapes(9);"));
    EXPECT_TRUE(raises("pd.getNumShapes(0, 1);"));
}

TEST_F(PhysicsDataTest, AppendShapesNamesTheBodyByIndex) {
    ASSERT_EQ(run("global d = PHYSICSSHAPECOLLECTIONDEF(); d.addCircle(1); d.addBox(1, 1);"
                  "pd.createBody(); pd.createBody();"),
              0);
    EXPECT_EQ(evalInt("pd.appendShapes(1, d, 3)"), 1);
    // The group reaches the second shape as well, not just the first of the collection.
    EXPECT_EQ(evalInt("pd.bodies[1]._hostShapes[1].collisionGroup"), 3);
    EXPECT_EQ(evalInt("pd.appendShapes(0, d)"), 1);
    // An index without a body is answered with -1, while a missing argument raises.
    EXPECT_EQ(evalInt("pd.appendShapes(5, d)"), -1);
    EXPECT_EQ(evalInt("pd.appendShapes(-1, d)"), -1);
    // Two shapes on each of two bodies.
    EXPECT_EQ(evalInt("pd.getNumShapes()"), 4);
    EXPECT_EQ(evalInt("pd.getNumShapes(1)"), 2);
    EXPECT_TRUE(raises("pd.appendShapes(0);"));
    EXPECT_NE(err.find("GM: expecting 2 param(s)\n"), std::string::npos) << err;
}

TEST_F(PhysicsDataTest, ContactAndRegistryMethodsAnswerWithoutAPlaceholder) {
    // Silence is the whole check: a method still standing in as a placeholder would write to
    // stderr.
    testing::internal::CaptureStderr();
    ASSERT_EQ(run("pd.isColliding(); pd.isColliding(); pd.getBody(0).getObjectID(); "
                  "pd.getBody(0).setIsUsingContinuousPhysics(1);"),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PhysicsDataTest, RetiringStripsTheBodiesAndRebuildsTheList) {
    ASSERT_EQ(run("global d = PHYSICSSHAPECOLLECTIONDEF(); d.addCircle(1);"
                  "pd.createBody(); pd.createBody(); pd.appendShapes(0, d); pd.appendShapes(1, d);"
                  "global first = pd.bodies[0]; global second = pd.bodies[1];"),
              0);
    // Read before retiring, which takes the shapes off the body. The shape of second was made
    // right after, so its id is id + 1.
    const int id = evalInt("first.getShapeObjectID(0)");
    host.retireBodies(&machine, pd(), 5);  // out of range: nothing
    EXPECT_EQ(evalInt("tableCount(pd.bodies)"), 2);
    host.retireBodies(&machine, pd(), 0);
    // The list closes up: second moves from index 1 to 0 and becomes the main body.
    EXPECT_EQ(evalInt("pd.bodies[0] == second && pd.body == second && tableCount(pd.bodies) == 1"), 1);
    EXPECT_EQ(evalInt("first._hostRetired + first.collidable"), 1);
    EXPECT_EQ(evalInt("first._hostShapes == null && __qb_shapesByID[" + std::to_string(id) + "] == null"), 1);
    EXPECT_EQ(evalInt("Physics.getShapeByID(" + std::to_string(id + 1) + ") == second._hostShapes[0]"), 1);
    // An index of -1 retires all bodies; the list stays as an empty table and does not become
    // null.
    host.retireBodies(&machine, pd(), -1);
    EXPECT_EQ(evalInt("tableCount(pd.bodies) == 0 && pd.body == null && second._hostRetired == 1"), 1);
}

}  // namespace
}  // namespace physhosttest
