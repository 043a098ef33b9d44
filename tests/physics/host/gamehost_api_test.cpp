// The built gamehost running scripts over real entities: body and PhysicsData methods with the
// entity model's points and angles, ray casts and queries through Physics, collision info against
// a note entity, body references and reference vectors.
#include <gtest/gtest.h>

#include <string>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::File;

// Runs one long script in the built gamehost and checks what it prints. The scene script sets up
// two entities with one body each, the test's short scripts are joined behind it, and runScript
// packs the lot into an archive and starts the program on it for one frame. The printed text is
// the only way back from the script, so each case pairs a print call with the line it must
// produce. Since the cases share a single run, they also share the scene's globals and whatever
// earlier cases did to them.
const File kBexoPopup{"Trundel/BexoPopup.gm", "global BexoPopup = table(kind = \"popup\");\n"};
const File kScrollingString{"Trundel/ScrollingString.gm", "global ScrollingString = table();\n"};
// The path, the global defined here and the string the scene gives createEntity all spell the same
// name, Pack/Plain.gm against Pack_Plain, so change them together.
const File kPlain{"Pack/Plain.gm", "global Pack_Plain = function(e) { return table(kind = 1); };\n"};

// Two entities, switched on as on the current screen: `pd` with a circle of radius 1 at (5, 0), `qd` with a 2 x 2 box at (10, 0).
const char* kScene =
    "global a = EntityManager.createEntity(\"Pack_Plain\"); global c = EntityManager.createEntity(\"Pack_Plain\");\n"
    "EntityManager.flush(); a._hostBehavior._hostEnabled = 1; c._hostBehavior._hostEnabled = 1;\n"
    "global pd = a.getPhysicsData(); global qd = c.getPhysicsData();\n"
    "global b = pd.getBody(0); b.setPos(vector2D(5, 0));\n"
    "global d = PHYSICSSHAPECOLLECTIONDEF(); d.addCircle(1); b.appendShapes(d);\n"
    "global q = qd.getBody(0); q.setPos(10, 0);\n"
    "global box = PHYSICSSHAPECOLLECTIONDEF(); box.addBox(2, 2); q.appendShapes(box);\n";

// The scene goes first because the cases use its globals a, c, b, q, pd and qd. The archive is
// named relative to dir, which is passed to the run too, so dir has to live until the program has
// ended.
testsupport::ProgramRun runScript(const std::string& script) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    const std::string text = std::string(kScene) + script +
                             "\nglobal Main = function(proc) { return table(constructor = function() { }); };\n";
    testfiles::writeBytes(dir / "game.znarc",
                          znarc_test::pack({kBexoPopup, kScrollingString, kPlain, {"T.gm", text}}));
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--frames", "1"}, dir.path());
    run.err = testsupport::withoutAudioNotice(run.err);
    return run;
}

TEST(GamehostApi, ScriptsReachBodiesRaysAndReferences) {
    struct Case {
        const char* script;
        // Looked for anywhere in the output. The space before the newline belongs to it, as print
        // puts one after each value, and the newline keeps a longer last value from matching.
        const char* line;
    };
    // Order matters. The first case needs b unturned at (5, 0), giving 5 + 1 = 6 for the local
    // point (1, 0), and the second turns it. The ray from 0 to 20 meets the circle at 5 - 1 = 4,
    // and 4 / 20 = 0.2, while the one at y = 5 passes over both shapes. The reference case moves b
    // to x = 7, so it must follow the ray and point cases: a circle there would no longer cover
    // 5.5. The box spans 9 to 11, its corner (11, 1) counting as within.
    const Case cases[] = {
        {"print(\"pos\", b.getPos().x, b.getPos().length != null, b.getWorldPos(vector2D(1, 0)).x);", "pos 5 1 6 \n"},
        {"b.setDir(vector2D(0, 1)); print(\"dir\", b.ang > 1.5707, b.getDir().y > 0.999);", "dir 1 1 \n"},
        {"b.setVel(3, 4); print(\"speed\", b.getSpeed(), pd.getVel().x);", "speed 5 3 \n"},
        {"print(\"ray\", Physics.raycastSimple(vector2D(0, 0), vector2D(20, 0)),"
         " Physics.raycastOne(vector2D(0, 5), vector2D(20, 5)));",
         "ray 0.2 0 \n"},
        {"global it = Physics.raycast(vector2D(0, 0), vector2D(20, 0)); global n = 0;"
         "while (it.isValid()) { n += 1; it.goToNext(); } print(\"entities\", n);",
         "entities 2 \n"},
        {"global id = q.getShapeObjectID(0); print(\"shape\", Physics.getBodyFromShapeID(id) == q,"
         " Physics.getEntityFromShapeID(id) == c._hostBehavior, Physics.isShapeSensor(id),"
         " Physics.getShapesWithin(10, 0, 0.5, 0.5).get() == id);",
         "shape 1 1 0 1 \n"},
        {"print(\"within\", pd.isPointWithin(vector2D(5.5, 0)), qd.isPointWithin(11, 1), qd.isPointWithin(12, 0));",
         "within 1 1 0 \n"},
        {"global p = b.getPosRef(); p.x = 7.0; print(\"ref\", b.x, b.getPosRef() == p);", "ref 7 1 \n"},
        {"print(\"aabb\", qd.getAABB().minx, qd.getMaxPos().y, pd.getMass(), pd.getNumBodies());", "aabb 9 1 0 1 \n"},
        {"print(\"info\", pd.getCollisionInfo(c) == null);", "info 1 \n"},
    };
    std::string script;
    for (const Case& c : cases) script += std::string(c.script) + "\n";
    const testsupport::ProgramRun run = runScript(script);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const Case& c : cases) EXPECT_NE(run.out.find(c.line), std::string::npos) << c.script << "\n" << run.out;
    // A call that is reported as not built would leave this text in the error output, even if each
    // expected line was printed.
    EXPECT_EQ(run.err.find("is not built yet"), std::string::npos) << run.err;
}

}  // namespace
