// AIHelper over hand-made entities: PhysicsData tables with body lists, in __qb_entityOrder. The
// physics host's radius is the PhysicsData's own `radius` member here.
#include <cmath>
#include <memory>

#include "app/script_eval.h"
#include "app/services/host_services.h"
#include "app/services/neutral_services.h"
#include "script/table.h"

namespace {

class RadiusPhysics : public NeutralPhysicsHostService {
public:
    float physicsDataBounds(gmMachine* machine, gmTableObject* physicsData) override {
        return physicsData->getByString(machine, "radius").getFloatOrInt();
    }
};

// Owns the regular providers together with the replacement physics host. The services keep a plain
// pointer to physics, so this object has to live as long as they are used.
struct RadiusProviders : ServiceProviders {
    std::unique_ptr<ServiceProviders> game;
    RadiusPhysics physics;
};

std::unique_ptr<ServiceProviders> chooseRadiusPhysics(WorldState& world, const Vfs& vfs, HostServices& services) {
    auto providers = std::make_unique<RadiusProviders>();
    providers->game = chooseHostServices(world, vfs, services);
    // Set after chooseHostServices, so that this host stands whatever that call stored. The
    // pointer survives the return because only the unique_ptr moves, not the object it owns.
    services.physicsHost = &providers->physics;
    return providers;
}

class AIHelperTest : public testing::Test {
protected:
    AIHelperTest() {
        registerHostApi(context, "");
        // mk(x, y, ang[, player[, radius]]): an entity with one body, appended to the entity order.
        exec("global __qb_entityOrder = table(); global n = 0;"
             "global mk = function(x, y, ang, player, radius) {"
             "  local e = table(PhysicsData = table(bodies = table(table(x = x, y = y, ang = ang)), radius = radius));"
             "  if (player) { e._hostPlayer = 1; }"
             "  __qb_entityOrder[n] = e; global n = n + 1; return e; };");
    }
    // Runs code that must not raise. executeString returns 0 even when a script raises, which
    // fails() relies on, so the error count has to be compared too. A failed ASSERT leaves only
    // this function, and the calling test goes on.
    void exec(const std::string& code) {
        const int before = context.scriptErrorCount();
        ASSERT_EQ(machine.executeString(code.c_str(), nullptr, true, "test.gm"), 0) << code;
        ASSERT_EQ(context.scriptErrorCount(), before) << code;
    }
    // Tells whether the code raised, by the change in the error count, and leaves the captured
    // stderr in err for a check of the message.
    bool fails(const std::string& code) {
        const int before = context.scriptErrorCount();
        testing::internal::CaptureStderr();
        EXPECT_EQ(machine.executeString(code.c_str(), nullptr, true, "test.gm"), 0) << code;
        err = testing::internal::GetCapturedStderr();
        return context.scriptErrorCount() != before;
    }
    // Passes the value out through the global r, which also keeps a returned table alive until the
    // next eval overwrites it.
    gmVariable eval(const std::string& expression) {
        exec("global r = " + expression + ";");
        return machine.getGlobals()->getByString(&machine, "r");
    }
    float num(const std::string& expression) { return eval(expression).getFloatOrInt(); }

    // The context must be declared before machine, which refers to an object made by it.
    HostContext context{chooseRadiusPhysics};
    gmMachine& machine = context.createMachine();
    std::string err;
};

TEST_F(AIHelperTest, FaceSnapsEveryBodyWhenOneStepReachesTheTurn) {
    exec("global e = mk(0, 0, 0); e.PhysicsData.bodies[1] = table(x = 5, y = 5, ang = 2);"
         "AIHelper.face(table(x = 0, y = 1), e);");
    // Both bodies get the one angle atan2(1, 0), about 1.5708, although the second starts at (5,
    // 5) with angle 2.
    EXPECT_EQ(num("e.PhysicsData.bodies[0].ang"), std::atan2(1.0f, 0.0f));
    EXPECT_EQ(num("e.PhysicsData.bodies[1].ang"), std::atan2(1.0f, 0.0f));
}

TEST_F(AIHelperTest, SlowBodiesGetOneSteeredTurnPerStep) {
    // A rotation limit of 0.00001 cannot cover a quarter turn in one step. The angle therefore
    // stays at 0, and the step is left in _hostPendingRotate for the motion step to apply.
    exec("global e = mk(0, 0, 0); global b = e.PhysicsData.bodies[0]; b._hostRotateAcc = 0.00001;"
         "AIHelper.face(table(x = 0, y = 1), e);");
    EXPECT_EQ(num("b._hostPendingRotate"), 0.00001f);
    EXPECT_EQ(num("b._hostRotateLeft"), 1.0f);
    EXPECT_EQ(num("b._hostRotateRight"), 1.0f);
    EXPECT_EQ(num("b.ang"), 0.0f);
    // A second request before the motion step consumed the first changes nothing.
    exec("b._hostPendingRotate = 7; AIHelper.face(table(x = -1, y = 0), e);");
    // The 7 is a mark that face would not write here, so finding it again shows that the pending
    // request was left alone.
    EXPECT_EQ(num("b._hostPendingRotate"), 7.0f);
    // The target lies on the body itself; the zero offset gives angle 0, and the body turns there
    // from 1.
    exec("global f = mk(0, 0, 1); AIHelper.facePos(table(x = 0, y = 0), f);");
    EXPECT_EQ(num("f.PhysicsData.bodies[0].ang"), 0.0f);
}

TEST_F(AIHelperTest, ClosestEntitiesAndPlayers) {
    // A player argument of 0 is false in script, so only b and far become players. The centres of
    // a and b are both 5 away from me, and they differ in radius, 1 against 3.
    exec("global me = mk(0, 0, 0, 0, 1); global a = mk(5, 0, 0, 0, 1); global b = mk(-5, 0, 0, 1, 3);"
         "global far = mk(100, 0, 0, 1, 90);");
    // Ties go to the earlier entry; the asking entity finds itself.
    EXPECT_EQ(eval("AIHelper.findClosestEntity(me)").getTableObject(), eval("me").getTableObject());
    // With me moved to the end it is still found, by its distance of 0 and not by its place. The
    // old order is kept for later.
    exec("global order = __qb_entityOrder; global __qb_entityOrder = table(a, b, me);");
    EXPECT_EQ(eval("AIHelper.findClosestEntity(me)").getTableObject(), eval("me").getTableObject());
    // Without me, a and b tie at 5, and a comes first.
    exec("global __qb_entityOrder = table(a, b);");
    EXPECT_EQ(eval("AIHelper.findClosestEntity(me)").getTableObject(), eval("a").getTableObject());
    // Subtracting radii brings the larger entity closer; a float or another int than 1 for players.
    EXPECT_EQ(eval("AIHelper.findClosestEntity(me, 2)").getTableObject(), eval("b").getTableObject());
    exec("global __qb_entityOrder = order;");
    // From x = 60 far wins by centres alone, 40 against 65 for b, so the mode makes no difference
    // here.
    EXPECT_EQ(eval("AIHelper.findClosestPlayer(table(x = 60, y = 0))").getTableObject(), eval("far").getTableObject());
    EXPECT_EQ(eval("AIHelper.findClosestPlayer(table(x = 60, y = 0), 2)").getTableObject(),
              eval("far").getTableObject());
    EXPECT_EQ(eval("AIHelper.findClosestPlayer(table(x = 60, y = 0), 1)").getTableObject(),
              eval("far").getTableObject());
    // From x = 40 the mode decides. By centres b wins with 45 against 60; with radii taken off,
    // far drops to 60 - 90 = -30 and beats b at 42.
    EXPECT_EQ(eval("AIHelper.findClosestPlayer(table(x = 40, y = 0), 1)").getTableObject(),
              eval("far").getTableObject());
    EXPECT_EQ(eval("AIHelper.findClosestPlayer(table(x = 40, y = 0))").getTableObject(), eval("b").getTableObject());
    // A first argument that is neither a table nor a string gives null without raising, since eval
    // would report an error.
    EXPECT_TRUE(eval("AIHelper.findClosestEntity(0, me)").isNull());
    // A string as first argument limits the search to entities whose _hostProc equals it. Once b
    // is marked deleted, no match is left.
    exec("b._hostProc = \"Mole\";");
    EXPECT_EQ(eval("AIHelper.findClosestEntity(\"Mole\", me)").getTableObject(), eval("b").getTableObject());
    exec("b._hostDeleted = 1;");
    EXPECT_TRUE(eval("AIHelper.findClosestEntity(\"Mole\", me)").isNull());
}

TEST_F(AIHelperTest, LeadSideAndFront) {
    exec("global me = mk(0, 0, 0); global t = mk(10, 0, 0); global behind = mk(-3, 0, 0);"
         "global above = mk(0, 4, 0); global twin = mk(0, 0, 0);");
    // The target has no velocity yet, so the aim is simply the unit vector towards it.
    exec("global aim = AIHelper.leadTarget(me, t, 5);");
    EXPECT_EQ(num("aim.x"), 1.0f);
    EXPECT_EQ(num("aim.y"), 0.0f);
    // Covering 10 units at speed 5 takes 2, in which the target moves 5 * 2 = 10 up. The aim is
    // (10, 10) scaled to length 1, or about 0.7071 on each axis.
    exec("t.PhysicsData.bodies[0].vx = 0; t.PhysicsData.bodies[0].vy = 5; global aim = AIHelper.leadTarget(me, t, 5);");
    EXPECT_NEAR(num("aim.x"), std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(num("aim.y"), std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(num("me.PhysicsData.bodies[0].ang"), std::atan2(num("aim.y"), num("aim.x")));
    // leadTarget has also turned me towards the aim, so the angle must go back to 0 before the
    // tests of what lies in front.
    exec("me.PhysicsData.bodies[0].ang = 0;");
    EXPECT_EQ(num("AIHelper.isInFront(me, behind, 1000, 1000)"), 0.0f);
    // The third argument is the range and the fourth the width: t is 10 away and straight ahead,
    // within 20 and 1.
    EXPECT_EQ(num("AIHelper.isInFront(me, t, 20, 1)"), 1.0f);
    EXPECT_EQ(num("AIHelper.isInFront(me, t, 5, 1)"), 0.0f);   // beyond the range
    EXPECT_EQ(num("AIHelper.isInFront(me, t, 20, 0)"), 0.0f);  // no width at all
    EXPECT_EQ(num("AIHelper.getWhichSide(me, above)"), 1.0f);
    exec("me.PhysicsData.bodies[0].ang = -1;");
    // Both stand on the same spot, so there is no offset to judge a side by, and the answer is
    // still 1.
    EXPECT_EQ(num("AIHelper.getWhichSide(me, twin)"), 1.0f);

    // A null message means that any error will do. Parameters are counted from 0 in the messages,
    // so "param 2" is the third argument. The rows share one me, and the last marks its body as
    // retired, so it has to stay last.
    const struct {
        const char* code;
        const char* message;
    } failures[] = {
        {"AIHelper.leadTarget(me, t, 0);", nullptr},
        {"AIHelper.leadTarget(me, t, \"fast\");", "expecting param 2 as float or int"},
        {"AIHelper.isInFront(me, t, 1, \"wide\");", "expecting param 3 as float or int"},
        {"AIHelper.isInFront(me, t, 1);", nullptr},
        {"AIHelper.face(table(x = 1), me);", nullptr},
        {"AIHelper.face(table(x = 1, y = 0), table());", nullptr},
        {"AIHelper.findClosestEntity(\"Mole\");", nullptr},
        {"AIHelper.findClosestPlayer(5);", nullptr},
        {"me.PhysicsData.bodies[0]._hostRetired = 1; AIHelper.getWhichSide(me, t);", nullptr},
    };
    for (const auto& f : failures) {
        EXPECT_TRUE(fails(f.code)) << f.code;
        if (f.message) {
            EXPECT_NE(err.find(f.message), std::string::npos) << f.code << ": " << err;
        }
    }
}

// The searches keep what they read of each entity between calls: every write below changes the
// answer of the next search, which must see it.
TEST_F(AIHelperTest, ClosestEntitySeesEveryWriteBetweenSearches) {
    // The starting distances are 5, 6 and 7. me is built without mk, which keeps it out of the
    // entity order, where it would find itself.
    exec("global a = mk(5, 0, 0); global b = mk(-6, 0, 0, 1); global c = mk(0, 7, 0);"
         "global me = table(PhysicsData = table(bodies = table(table(x = 0, y = 0))));");
    // The rows build on one another, so moving or dropping one changes the answers after it.
    // Moving a to 10 leaves b closest at 6; b.y = 9 puts b at about 10.8, behind c at 7. Retiring
    // c's body brings back a at 10, and clearing the mark brings back c. The new tables then put c
    // at 20 and a at 30, so b wins until it is deleted.
    const struct {
        const char* write;
        const char* closest;  // an expression, or null for no answer
    } steps[] = {
        {"", "a"},
        {"a.PhysicsData.bodies[0].x = 10;", "b"},
        {"b.PhysicsData.bodies[0].y = 9;", "c"},
        {"c.PhysicsData.bodies[0]._hostRetired = 1;", "a"},
        {"c.PhysicsData.bodies[0]._hostRetired = 0;", "c"},
        {"c.PhysicsData.bodies[0] = table(x = 0, y = 20);", "a"},
        {"a.PhysicsData = table(bodies = table(table(x = 30, y = 0)));", "b"},
        {"b._hostDeleted = 1;", "c"},
        {"global __qb_entityOrder = table(a);", "a"},
        {"__qb_entityOrder[1] = b; b._hostDeleted = 0;", "b"},
        {"a._hostBehavior = table(PhysicsData = table(bodies = table(table(x = 0, y = 1))));", "a._hostBehavior"},
        {"a._hostBehavior.PhysicsData.bodies = table();", "b"},
        {"b.Entity = table(_hostDeleted = 1); a._hostBehavior.PhysicsData.bodies[0] = table(x = 0, y = 40);",
         "a._hostBehavior"},
        {"b.Entity._hostDeleted = 0;", "b"},
        {"__qb_entityOrder[0] = null; __qb_entityOrder[1] = null; __qb_entityOrder[5] = c;", nullptr},
    };
    // In the later rows a usable _hostBehavior stands in for its entity and is itself the table
    // returned. Emptying its body list takes it out, and a deleted mark on b.Entity hides b. In
    // the last row c sits alone in slot 5 behind empty slots and is not found.
    for (const auto& step : steps) {
        if (*step.write) exec(step.write);
        const gmVariable closest = eval("AIHelper.findClosestEntity(me)");
        if (!step.closest) {
            EXPECT_TRUE(closest.isNull()) << step.write;
            continue;
        }
        EXPECT_EQ(closest.getTableObject(), eval(step.closest).getTableObject()) << step.write;
    }
    // Players only, through the same records: b is the one player.
    exec("global __qb_entityOrder = table(a, b, c); b.Entity = null;");
    EXPECT_EQ(eval("AIHelper.findClosestPlayer(table(x = 0, y = 0))").getTableObject(), eval("b").getTableObject());
    exec("b._hostPlayer = 0;");
    EXPECT_TRUE(eval("AIHelper.findClosestPlayer(table(x = 0, y = 0))").isNull());
}

// An entity table freed and a new one made where it was: the search answers for the new one.
TEST_F(AIHelperTest, ClosestEntityAfterATableWasCollected) {
    exec("global me = table(PhysicsData = table(bodies = table(table(x = 0, y = 0))));"
         "global far = mk(50, 0, 0); mk(1, 0, 0); global spare = table();");
    // A bare pointer does not keep the table alive. After the collection only its address may be
    // compared.
    const gmTableObject* near = eval("__qb_entityOrder[1]").getTableObject();
    EXPECT_EQ(eval("AIHelper.findClosestEntity(me)").getTableObject(), near);
    // The last eval left the same table in r, so both references have to go before it can be
    // collected.
    exec("__qb_entityOrder[1] = null; global r = null;");
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    gmTableObject* spare = eval("spare").getTableObject();
    gmTableObject* reused = nullptr;
    for (int i = 0; i < 256 && !reused; ++i) {
        gmTableObject* table = machine.allocTableObject();
        // Storing each new table in spare keeps it alive, so every round must get a different
        // address until the old one turns up.
        spare->set(&machine, i, gmVariable(table));
        if (table == near) reused = table;
    }
    // Without a table at the old address, the last check would prove nothing about reuse.
    ASSERT_NE(reused, nullptr) << "no table was made where the collected one was";
    machine.getGlobals()->setByString(&machine, "deleted", gmVariable(reused));
    // The new table is marked deleted at distance 1. A record kept from the old table under this
    // address would still answer with it instead of far at 50.
    exec("deleted._hostDeleted = 1; deleted.PhysicsData = table(bodies = table(table(x = 1, y = 0)));"
         "__qb_entityOrder[1] = deleted;");
    EXPECT_EQ(eval("AIHelper.findClosestEntity(me)").getTableObject(), eval("far").getTableObject());
}

}  // namespace
