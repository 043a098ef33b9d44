// The built gamehost building bodies through entities: EntityManager.createEntity, the PhysicsData
// of Entity.getPhysicsData with its method set, bodies from createBody, shapes appended from
// definitions and read back through Physics.getShapeByID, and the messages as "GM: " lines.
#include <gtest/gtest.h>

#include <string>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::File;

// Drives the built gamehost with scripts that make an entity, give it bodies and shapes, and print
// what they read back. runScript packs a script with the crate type into an archive, runs it for
// one frame and returns the output. The first test compares the whole script output and the whole
// error output, so an extra line fails it as much as a wrong one. The second gives each bad call a
// program run of its own and looks for the message and for the script stopping there.
const File kBexoPopup{"Trundel/BexoPopup.gm", "global BexoPopup = table(kind = \"popup\");\n"};
const File kScrollingString{"Trundel/ScrollingString.gm", "global ScrollingString = table();\n"};
// The entity type the scripts create, loaded from Pack/Crate.gm on first use.
const File kCrate{"Pack/Crate.gm", "global Pack_Crate = function(e) { return table(kind = \"crate\"); };\n"};

// The script runs ahead of the Main appended to it, so its prints come before the loop's summary.
// Main's constructor is empty and adds no output of its own.
testsupport::ProgramRun runScript(const std::string& script) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    const std::string boot =
        script + "\nglobal Main = function(proc) { return table(constructor = function() { }); };\n";
    testfiles::writeBytes(dir / "game.znarc",
                          znarc_test::pack({kBexoPopup, kScrollingString, kCrate, {"T.gm", boot}}));
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--frames", "1"}, dir.path());
    // The first test compares the error text for equality, so the audio notice has to be gone
    // before the run is returned.
    run.err = testsupport::withoutAudioNotice(run.err);
    return run;
}

// The script's lines up to the loop's summary.
std::string scriptLines(const testsupport::ProgramRun& run) {
    // The cut is at the first "frames " anywhere, so a script must not print that text itself.
    // With no summary in the output, find gives npos and substr returns all of it.
    return run.out.substr(0, run.out.find("frames "));
}

// Several prints change state and read it in the same call, so they rely on arguments being
// evaluated left to right: both appends come before the count of 4 shapes. Shape ids run on across
// bodies, 0 and 1 on the first, 2 and 3 on the second, which makes id 4 the first unknown one. The
// circle's centre is body (3, 4) plus offset (1, 2), so (4, 6). The 2 by 1 box on the body at the
// origin has a corner at (1, 0.5).
TEST(GamehostBodies, EntitiesBuildBodiesFromDefinitionsAndReadTheirShapesBack) {
    const testsupport::ProgramRun run = runScript(R"(
global crate = EntityManager.createEntity("Pack_Crate");
EntityManager.flush();
global pd = crate.getPhysicsData();
print("data", pd._hostOwner == crate._hostBehavior, pd == crate.getPhysicsData(), tableCount(pd));
print("bodies", pd.createBody(table(x = 3, y = 4, fixedRotation = 1)), pd.createBody(), tableCount(pd.bodies),
      pd.body == pd.bodies[0], tableCount(pd));
global body = pd.getBody(0);
global second = pd.getBody(1);
print("body", tableCount(body), tableCount(second), body.x, body.y, body.rotationResponse, body._hostPhysics == pd,
      body.getMass != pd.getMass);
global d = PHYSICSSHAPECOLLECTIONDEF();
d.addBox(2, 1); d.addCircle(0.5, 1, 2);
print("append", pd.appendShapes(0, d), pd.appendShapes(1, d), pd.getNumShapes(), pd.getNumShapes(1), body.getNumShapes());
print("ids", body.getShapeObjectID(0), body.getShapeObjectID(1), second.getShapeObjectID(0), second.getShapeObjectID(1));
global circle = Physics.getShapeByID(body.getShapeObjectID(1));
global centre = circle.getVertexWorldPos(0);
print("circle", circle.getType(), circle.getVertexCount(), centre.x, centre.y, circle._hostBody == body,
      circle == body._hostShapes[1]);
global box = Physics.getShapeByID(second.getShapeObjectID(0));
global corner = box.getVertexWorldPos(2);
print("box", box.getType(), box.getVertexCount(), corner.x, corner.y, box._hostBody == second, pd.getShapeByID(3) == second._hostShapes[1],
      Physics.getShapeByID(4));
global odd = PHYSICSSHAPECOLLECTIONDEF(); odd.items = 3;
print("bad", pd.appendShapes(0, 5), pd.appendShapes(7, d), pd.appendShapes(-1, d), pd.appendShapes(0, odd),
      pd.getNumShapes(), tableCount(__qb_shapesByID));
)");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, testsupport::kJoystickReport);
    // The totals 52, 54, 90 and 88 count the table entries of the PhysicsData and the bodies, so
    // adding or removing an entry there means updating them.
    EXPECT_EQ(scriptLines(run),
              "data 1 1 52 \n"
              "bodies 0 1 2 1 54 \n"
              "body 90 88 3 4 0 1 1 \n"
              "append 1 1 4 2 2 \n"
              "ids 0 1 2 3 \n"
              "circle circle 1 4 6 1 1 \n"
              "box polygon 4 1 0.5 1 1 null \n"
              // A list that is not a table, a missing body, a negative index: nothing added; items
              // that are not a table add no shape.
              "bad -1 -1 -1 1 4 4 \n");
}

// A failing call ends the script, so two bad calls in one script would never both be reached. That
// is why each case starts the program afresh.
TEST(GamehostBodies, BadCallsFailWithTheirMessages) {
    struct Case {
        const char* call;
        const char* line;
    };
    // The first call passes one argument where two are needed. In the second, vertex 0 exists and
    // index 1 is the first one missing, hence the number in the message.
    const Case cases[] = {
        {"pd.appendShapes(0);", "GM: expecting 2 param(s)\n"},
        // A count far beyond the list stops at the first missing vertex.
        {"d.addPolygon(table(table(x = 0, y = 0)), 2000000000);",
         "GM: ShapeDef.addPolygon vertex 1 is not a vector\n"},
    };
    for (const Case& c : cases) {
        const testsupport::ProgramRun run = runScript(
            std::string("global crate = EntityManager.createEntity(\"Pack_Crate\"); EntityManager.flush();\n"
                        "global pd = crate.getPhysicsData(); pd.createBody(); global d = "
                        "PHYSICSSHAPECOLLECTIONDEF();\n"
                        "print(\"before\");\n") +
            c.call + "\nprint(\"after\");\n");
        EXPECT_NE(run.err.find(c.line), std::string::npos) << c.call << "\n" << run.err;
        // Shows that the entity, body and definition were set up without trouble, so the error
        // comes from the call under test and not from the lines ahead of it.
        EXPECT_NE(run.out.find("before \n"), std::string::npos) << c.call;
        EXPECT_EQ(run.out.find("after"), std::string::npos) << c.call;
    }
}

}  // namespace
