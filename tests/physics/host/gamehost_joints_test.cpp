// The built gamehost running scripts with joints, grounds, telescopes and entities destroyed by
// the entity model, stepping with Physics.flush.
#include <gtest/gtest.h>

#include <string>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::File;

// Packed into each archive that runScript builds, next to the entity type and the test's own T.gm.
const File kBexoPopup{"Trundel/BexoPopup.gm", "global BexoPopup = table(kind = \"popup\");\n"};
const File kScrollingString{"Trundel/ScrollingString.gm", "global ScrollingString = table();\n"};
// An entity type whose destructor says so.
const File kCrate{
    "Pack/Crate.gm",
    "global Pack_Crate = function(e) { return table(destructor = function() { print(\"gone\"); }); };\n"};

// Helpers of the scripts: a body of a new entity made through the entity model.
const char* kHelpers =
    "global enabledEntity = function() {\n"
    "  e = EntityManager.createEntity(\"Pack_Crate\"); EntityManager.flush();\n"
    "  e._hostEnabled = 1; e._hostBehavior._hostEnabled = 1; return e;\n"
    "};\n"
    "global entityWithBody = function(x, y, mass, r) {\n"
    "  e = enabledEntity();\n"
    "  b = e.getPhysicsData().getBody(0); b.x = x; b.y = y; b.mass = mass;\n"
    "  b._hostShapes = table(table(r = r, _hostBody = b)); return e;\n"
    "};\n"
    "global bodyOf = function(e) { return e.getPhysicsData().getBody(0); };\n"
    "global flushes = function(n) { for (i = 0; i < n; i = i + 1) { Physics.flush(); } };\n";

testsupport::ProgramRun runScript(const std::string& script) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    // The helpers come first because the test's statements call them while the file is still
    // loading.
    const std::string text =
        std::string(kHelpers) + script +
        "\nglobal Main = function(proc) { return table(constructor = function() { }); };\n";
    // Written under the name that is passed with --znarc below, a relative one, so the run has to
    // be given this same directory.
    testfiles::writeBytes(dir / "game.znarc",
                          znarc_test::pack({kBexoPopup, kScrollingString, kCrate, {"T.gm", text}}));
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--frames", "1"}, dir.path());
    // Taken out here so that tests can look through the error text for messages of the physics
    // alone.
    run.err = testsupport::withoutAudioNotice(run.err);
    return run;
}

// A plain substring search. print puts a space behind each value, so expected lines end in a space
// and a newline: "on a 1 \n" is not found in "on a 12 \n".
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Physics.flush steps 0.01 ms, so bodies here start touching what should stop them.
TEST(GamehostJoints, AMovingBodyIsStoppedByAGroundItCanReach) {
    // The floor's radius 1 and the ball's 0.5 make 1.5, while the centres are 1.45 apart, so the
    // two overlap by 0.05 from the first step. That is needed: at 0.1 units a millisecond, three
    // flushes move a body by just 0.003. The third body has the same speed but stands 40 units to
    // the side, and by keeping it shows that the floor did the stopping.
    const testsupport::ProgramRun run = runScript(
        "global floor = entityWithBody(0.0, 0.0, 0.0, 1.0);\n"
        "global ball = entityWithBody(0.0, 1.45, 1.0, 0.5); bodyOf(ball).vy = -0.1;\n"
        "global free = entityWithBody(40.0, 1.45, 1.0, 0.5); bodyOf(free).vy = -0.1;\n"
        "flushes(3);\n"
        "print(\"stopped\", bodyOf(ball).vy > -0.01, bodyOf(free).vy < -0.09);\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "stopped 1 1 \n")) << run.out << run.err;
}

TEST(GamehostJoints, JointsOfTheFourTypesHoldTheirBodies) {
    // Each joint type gets bodies of its own, far from the others, and one body of each is pushed
    // at 0.01. The partner starts at rest, so b.y and d.y above 0 mean that the joint passed the
    // motion on. The gap is squared: bodies 2 units apart give 4, and 3.9 to 4.1 is accepted. In
    // five flushes a free body would move by 0.0005.
    const testsupport::ProgramRun run = runScript(
        "global a = entityWithBody(0.0, 0.0, 1.0, 0.25); global b = entityWithBody(2.0, 0.0, 1.0, 0.25);\n"
        "global c = entityWithBody(10.0, 0.0, 1.0, 0.25); global d = entityWithBody(12.0, 0.0, 1.0, 0.25);\n"
        "global p = entityWithBody(20.0, 0.0, 1.0, 0.25); global s = entityWithBody(30.0, 0.0, 1.0, 0.25);\n"
        "global t = entityWithBody(32.0, 0.0, 1.0, 0.25);\n"
        "global r = Physics.createJoint(PHYSICSJOINTTYPE_REVOLUTE); r.setRevoluteAngularConstraint(1, -0.2, "
        "0.2);\n"
        "r.setPinMotor(1, 0.001, 10.0); r.setupJoint(bodyOf(a), bodyOf(b), table(x = 1.0, y = 0.0));\n"
        "global k = Physics.createJoint(PHYSICSJOINTTYPE_DISTANCE);\n"
        "k.setupDistanceJoint(bodyOf(c), bodyOf(d), table(x = 10.0, y = 0.0), table(x = 12.0, y = 0.0));\n"
        "global n = Physics.createJoint(PHYSICSJOINTTYPE_PIN); n.setupPinJoint(bodyOf(p), table(x = 20.0, y "
        "= 0.0));\n"
        "global v = Physics.createJoint(PHYSICSJOINTTYPE_RELATIVE); v.setupRelativeJoint(bodyOf(s), "
        "bodyOf(t));\n"
        "bodyOf(a).vy = 0.01; bodyOf(c).vy = 0.01; bodyOf(p).vx = 0.01; bodyOf(s).vy = 0.01;\n"
        "flushes(5);\n"
        "global gap = function(e, f) { x = bodyOf(f).x - bodyOf(e).x; y = bodyOf(f).y - bodyOf(e).y; return "
        "x * x + y * y; };\n"
        "print(\"revolute\", gap(a, b) > 3.9 && gap(a, b) < 4.1, bodyOf(b).y > 0.0);\n"
        "print(\"distance\", gap(c, d) > 3.9 && gap(c, d) < 4.1, bodyOf(d).y > 0.0);\n"
        "print(\"pin\", bodyOf(p).x, bodyOf(p).y);\n"
        "print(\"relative\", bodyOf(t).vy > 0.009);\n"
        "n = 0; for (it = a.getPhysicsData().getJointsOnMe(); it.isValid(); it.goToNext()) { n = n + 1; }\n"
        "print(\"on a\", n);\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "revolute 1 1 \n")) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "distance 1 1 \n")) << run.out;
    // The pin holds its body to a point of the world, so despite its vx of 0.01 the position has
    // to print as exactly where it began.
    EXPECT_TRUE(has(run.out, "pin 20 0 \n")) << run.out;
    // The second body was never pushed; it has to take over more than nine tenths of the first
    // one's 0.01.
    EXPECT_TRUE(has(run.out, "relative 1 \n")) << run.out;
    // Counted by walking the iterator of a's physics data: the revolute joint is there, and the
    // joints between other bodies are not.
    EXPECT_TRUE(has(run.out, "on a 1 \n")) << run.out;
}

TEST(GamehostJoints, UnsupportedAndRejectedJointsAreToldOnceEach) {
    // Two bad joints in turn. While the first exists the world does not step, so b stays at 2
    // through three flushes although its vx is 0.1. It is deleted before the second is made, so
    // each message has its own cause. Once all joints are gone a single flush moves b by 0.1 *
    // 0.01 = 0.001, enough for the last print.
    const testsupport::ProgramRun run = runScript(
        "global a = entityWithBody(0.0, 0.0, 1.0, 0.25); global b = entityWithBody(2.0, 0.0, 1.0, 0.25);\n"
        "bodyOf(b).vx = 0.1;\n"
        "global w = Physics.createJoint(PHYSICSJOINTTYPE_REVOLUTE); w.setupPinJoint(bodyOf(a), bodyOf(a));\n"
        "flushes(3); print(\"held\", bodyOf(b).x); Physics.deleteJoint(w);\n"
        "global d = Physics.createJoint(PHYSICSJOINTTYPE_DISTANCE); d.setupJoint(bodyOf(a), bodyOf(b), "
        "bodyOf(a));\n"
        "flushes(3); Physics.deleteAllJoints(); flushes(1); print(\"free\", bodyOf(b).x > 2.0);\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string unsupported = "box2d: world unsupported: unsupported joint type 1 (world-anchored)\n";
    const std::string rejected = "box2d: sync rejected: joint ";
    ASSERT_TRUE(has(run.err, unsupported)) << run.err;
    // Searches again from just behind the first match, since three flushes met the same joint and
    // must report it once. The ASSERT above is needed: without a first match, npos + 1 wraps to 0
    // and this check would pass on empty output.
    EXPECT_EQ(run.err.find(unsupported, run.err.find(unsupported) + 1), std::string::npos) << run.err;
    ASSERT_TRUE(has(run.err, rejected)) << run.err;
    // The text stops before the joint's number, so a second rejection naming another joint would
    // also fail here.
    EXPECT_EQ(run.err.find(rejected, run.err.find(rejected) + 1), std::string::npos) << run.err;
    EXPECT_TRUE(has(run.out, "held 2 \n")) << run.out;
    EXPECT_TRUE(has(run.out, "free 1 \n")) << run.out;
}

TEST(GamehostJoints, ATelescopeExtends) {
    // Ten segments at half extension give five solid ones, indices 0 to 4. So s[4] is the last to
    // carry the category 2 and s[5] the first still at 0. The shape list s is fetched once, before
    // the extension, so the later values show up only if the segments change inside that same
    // list.
    const testsupport::ProgramRun run = runScript(
        "global arm = enabledEntity();\n"
        "global t = arm.addTelescope(); t.setNumSegments(10); t.setCollisionCategory(2);\n"
        "t.setupPhysics(table(x = 0.0, y = 0.0), table(x = 1.0, y = 0.0));\n"
        "global ball = entityWithBody(1.5, 3.0, 1.0, 0.25);\n"
        "global s = t.getBody()._hostShapes;\n"
        "flushes(2); print(\"retracted\", t.getNumberOfSolidSegments(), s[2].category, s[2].collideWith);\n"
        "t.setExtensionPerc(0.5); flushes(2);\n"
        "print(\"extended\", t.getNumberOfSolidSegments(), s[4].category, s[4].collideWith, s[5].category);\n"
        "print(\"owned\", tableCount(arm.telescopes), t.getBody()._hostPhysics == arm.getPhysicsData());\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // Neither a rejection nor an unsupported world may be reported, as both begin with this word.
    EXPECT_TRUE(run.err.find("box2d") == std::string::npos) << run.err;
    EXPECT_TRUE(has(run.out, "retracted 0 0 0 \n")) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "extended 5 2 65535 0 \n")) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "owned 1 1 \n")) << run.out << run.err;
}

TEST(GamehostJoints, ADestroyedEntityLeavesTheWorldAtOnce) {
    // The wall's edge is at 2 - 1 = 1 and the ball's at 0.6 + 0.5 = 1.1, so they touch at once and
    // the ball loses its speed. The wall's body is kept in a global because the entity's bodies
    // list is empty after the destruction. The ball then gets its speed back at the same spot,
    // with no step in between, and keeps it only if the wall has left the world.
    const testsupport::ProgramRun run = runScript(
        "global wall = entityWithBody(2.0, 0.0, 0.0, 1.0);\n"
        "global ball = entityWithBody(0.6, 0.0, 1.0, 0.5); bodyOf(ball).vx = 0.05;\n"
        "global wallBody = bodyOf(wall);\n"
        "flushes(2); print(\"blocked\", bodyOf(ball).vx < 0.01);\n"
        "wall._hostDelete = 1; EntityManager.flush();\n"
        "print(\"retired\", wallBody._hostRetired, tableCount(wall.getPhysicsData().bodies));\n"
        "bodyOf(ball).vx = 0.05; flushes(2); print(\"through\", bodyOf(ball).vx > 0.04);\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "blocked 1 \n")) << run.out << run.err;
    // Printed by the destructor of the entity type packed above, so the entity model really
    // destroyed the entity.
    EXPECT_TRUE(has(run.out, "gone \n")) << run.out;
    EXPECT_TRUE(has(run.out, "retired 1 0 \n")) << run.out;
    EXPECT_TRUE(has(run.out, "through 1 \n")) << run.out;
}

}  // namespace
