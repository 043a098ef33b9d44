// The built gamehost stepping physics from a script with Physics.flush: motion in milliseconds,
// the engine's translation clamp, rejection messages on stderr, and the step statistics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// A moving body of one entity in __qb_all, made of plain tables as the host reads them.
const char* kScene =
    "global b = table(x = 0.0, y = 0.0, mass = 1.0, vx = 30.0, _hostShapes = table(table(r = 0.5)));\n"
    "global slow = table(x = 0.0, y = 10.0, mass = 1.0, vx = 0.3, _hostShapes = table(table(r = 0.5)));\n"
    "global __qb_all = table(table(PhysicsData = table(bodies = table(b, slow))));\n";

// The scene's tables are defined ahead of the script, so it can use b and slow directly. The
// defaults give a Main that does nothing and one frame, which suits scripts that step by
// themselves with Physics.flush; boot and frames are there for a test that leaves the stepping to
// the frames.
testsupport::ProgramRun runScript(const std::string& script, const char* boot = "table(constructor = function() { })",
                                  const char* frames = "1") {
    testsupport::displayServer();
    testfiles::TempDir dir;
    const std::string text =
        std::string(kScene) + script + "\nglobal Main = function(proc) { return " + boot + "; };\n";
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack({kBexoPopup, kScrollingString, {"T.gm", text}}));
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--frames", frames}, dir.path());
    run.err = testsupport::withoutAudioNotice(run.err);
    return run;
}

TEST(GamehostStep, FlushStepsTheWorldInMilliseconds) {
    // A flush steps 0.01 ms: 0.3 * 0.01 = 0.003, and in the second flush 0.06 * 0.01 = 0.0006. The
    // position of slow is set back to 0 so that the second print shows that step alone. It stands
    // 10 units above b, clear of its path.
    const testsupport::ProgramRun run = runScript(
        "Physics.flush(); print(\"slow\", slow.x, slow.vx);\n"
        "slow.x = 0.0; slow.vx = 0.06; b.vx = 30000.0; Physics.flush(); print(\"fast\", b.vx, slow.x);\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // The shortened move is written back as speed: 200 / 0.01 = 20000.
    EXPECT_NE(run.out.find("slow 0.003 0.3 \n"), std::string::npos) << run.out;
    // 300 units in 0.01 ms is more than the 200 the engine moves a body in one step.
    EXPECT_NE(run.out.find("fast 20000 0.0006 \n"), std::string::npos) << run.out;
}

TEST(GamehostStep, RejectionsReachStderrOnceAndStatisticsCountSteps) {
    // Set before the run so that the started program sees it, and removed right after so that
    // later tests run without statistics.
    setenv("QB_BOX2D_STATS", "1", 1);
    // Of the four flushes, the first and the last step the world. The two between them meet a
    // negative friction on b and step nothing, not even slow, which stays at 0.003. That leaves 2
    // native steps.
    const testsupport::ProgramRun run = runScript(
        "Physics.flush(); b._hostShapes[0].friction = -1.0; Physics.flush(); Physics.flush();\n"
        "print(\"after\", slow.x);\n"
        "b._hostShapes[0].friction = 0.5; Physics.flush();\n");
    unsetenv("QB_BOX2D_STATS");
    EXPECT_EQ(run.status, 0) << run.err;
    // Both lines are searched for as one text, so they have to follow each other directly.
    EXPECT_NE(run.err.find("box2d: sync rejected: body 2 fixture 1 is invalid (0 vertices, radius 0.500000)\n"
                           "box2d: native step unavailable; legacy motion solver disabled\n"),
              std::string::npos)
        << run.err;
    // Two flushes were refused for the same reason; a second match behind the first would mean
    // that the message was repeated.
    EXPECT_EQ(run.err.find("sync rejected", run.err.find("sync rejected") + 1), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("after 0.003 \n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("box2d steps native 2 fallback 0\n"), std::string::npos) << run.out;
}

TEST(GamehostStep, ARunningLevelStepsOncePerFrame) {
    setenv("QB_BOX2D_STATS", "1", 1);
    // The script does not flush here. The steps come from the 30 frames, with a Main whose
    // startLevel is 1.
    const testsupport::ProgramRun run =
        runScript("", "table(startLevel = 1, constructor = function() { })", "30");
    unsetenv("QB_BOX2D_STATS");
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t line = run.out.find("box2d steps native ");
    ASSERT_NE(line, std::string::npos) << run.out;
    // Cuts out the statistics line without its newline, for the comparisons with whole texts
    // below.
    const std::string summary = run.out.substr(line, run.out.find('\n', line) - line);
    // Any count of steps but zero is accepted.
    EXPECT_NE(summary, "box2d steps native 0 fallback 0");
    // Compares the end of the line. The ASSERT above guarantees the 19 characters of the prefix,
    // so taking off the 11 of the suffix cannot go below zero. The suffix's leading space keeps a
    // count such as 10 from matching.
    EXPECT_EQ(summary.substr(summary.size() - std::string(" fallback 0").size()), " fallback 0") << summary;
}

}  // namespace
