// The built gamehost running scripts that describe shapes: definitions made by
// PHYSICSSHAPECOLLECTIONDEF, the definition messages as "GM: " lines on stderr, and shape ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::File;

// Packed into the archive of each run beside the test's script.
const File kBexoPopup{"Trundel/BexoPopup.gm", "global BexoPopup = table(kind = \"popup\");\n"};
const File kScrollingString{"Trundel/ScrollingString.gm", "global ScrollingString = table();\n"};

// Runs the script as the top level of T.gm for one frame. Unlike the script, Main's constructor
// prints a line of its own, which tells a test that the program went on after the script had
// loaded.
testsupport::ProgramRun runScript(const std::string& script) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    const std::string boot = script +
                             "\nglobal Main = function(proc) { return table(constructor = function() { "
                             "print(\"constructed\"); }); };\n";
    testfiles::writeBytes(dir / "game.znarc",
                          znarc_test::pack({kBexoPopup, kScrollingString, {"T.gm", boot}}));
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--frames", "1"}, dir.path());
    run.err = testsupport::withoutAudioNotice(run.err);
    return run;
}

TEST(GamehostShapes, DefinitionsCollectTheirItems) {
    // The box, the circle and the polygon give one item each and the edges of two points give two,
    // hence 5 items, with an edge at index 4. A category of -1 comes back as 65535, its low 16
    // bits. The categories to collide with were not set and read 65535 as well. The mass of 3 is
    // read back as _hostDensity.
    const testsupport::ProgramRun run = runScript(
        "d = PHYSICSSHAPECOLLECTIONDEF();\n"
        "d.addBox(2, 1); d.addCircle(0.5, 1, 2);\n"
        "d.addPolygon(table(table(x = 0, y = 0), table(x = 1, y = 0), table(x = 0, y = 1)));\n"
        "d.addEdges(table(table(x = 0, y = 0), table(x = 4, y = 0)));\n"
        "d.setCollisionCategory(-1); d.setMass(3);\n"
        "print(tableCount(d.items), d.items[0].box, d.items[1].r, d.items[2].count, d.items[4].edge, "
        "d.category,\n"
        "      d._hostDensity, d.getCategoriesToCollideWith(), Physics.getShapeByID(0));\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // Compares the whole first line, newline included, so nothing may be printed ahead of it. With
    // no newline at all, npos + 1 is 0 and the empty string fails the comparison.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "5 1 0.5 3 1 65535 3 65535 null \n") << run.out;
    EXPECT_NE(run.out.find("constructed \n"), std::string::npos) << run.out;
}

TEST(GamehostShapes, DefinitionMessagesReachStderr) {
    struct Case {
        const char* call;
        const char* line;
    };
    // Vertices are counted from 0. The polygon with one point and a count of 9 passes the check of
    // the count and fails at vertex 1, the first that is absent; the edge list fails at vertex 0,
    // which has an x but no y.
    const Case cases[] = {
        {"d.addCircle(1, 2);", "GM: ShapeDef.addCircle expects 1 or 3 parameters, got 2\n"},
        {"d.addPolygon(table(), -1);", "GM: ShapeDef.addPolygon needs a positive vertex count\n"},
        {"d.addPolygon(table(table(x = 0, y = 0)), 9);",
         "GM: ShapeDef.addPolygon vertex 1 is not a vector\n"},
        {"d.addEdges(table(table(x = 0, y = 0)));", "GM: ShapeDef.addEdges needs at least two vertices\n"},
        {"d.addEdges(table(table(x = 0), table(x = 1, y = 1)));",
         "GM: ShapeDef.addEdges vertex 0 is not a vector\n"},
    };
    // Each call needs a run of its own, because a refused definition ends the script.
    for (const Case& c : cases) {
        const testsupport::ProgramRun run =
            runScript(std::string("d = PHYSICSSHAPECOLLECTIONDEF();\nprint(\"before\");\n") + c.call +
                      "\nprint(\"after\");\n");
        EXPECT_NE(run.err.find(c.line), std::string::npos) << c.call << "\n" << run.err;
        EXPECT_NE(run.out.find("before \n"), std::string::npos) << c.call;
        // The call sits between the two prints: "before" proves that the script got as far as the
        // call, and the absence of "after" that it stopped there.
        EXPECT_EQ(run.out.find("after"), std::string::npos) << c.call;
    }
}

}  // namespace
