// The built gamehost delivering contact handlers to script entities through Physics.flush: two
// entities that meet, touch and part; a player touching scenery; a flush from inside a handler.
#include <gtest/gtest.h>

#include <string>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::File;

// Checks which contact handlers the built gamehost calls, and in what order, when a script calls
// Physics.flush. The entities are plain tables made by the script helper, not by EntityManager,
// and are put in __qb_all before the first flush. Their handlers append to the global LOG, which
// the script prints and empties after a flush, so a printed line holds the events of one flush.
// runScript puts the helper ahead of each test's script, and the tests search the program's output
// for those lines.
const File kBexoPopup{"Trundel/BexoPopup.gm", "global BexoPopup = table(kind = \"popup\");\n"};
const File kScrollingString{"Trundel/ScrollingString.gm", "global ScrollingString = table();\n"};

// Handlers that log "kind receiver>partner|", and a helper making a one-circle entity.
const char* kHandlers =
    "global LOG = \"\";\n"
    "global onPre = function(o) { global LOG = LOG + \"pre \" + .name + \">\" + o.name + \"|\"; };\n"
    "global onCol = function(o) { global LOG = LOG + \"col \" + .name + \">\" + o.name + \"|\"; };\n"
    "global onTouch = function(o) { global LOG = LOG + \"touch \" + .name + \">\" + o.name + \"|\"; };\n"
    "global onSep = function(o) { global LOG = LOG + \"sep \" + .name + \">\" + o.name + \"|\"; };\n"
    "global nextShape = 0;\n"
    "global thing = function(name, x, mass) {\n"
    "  e = table(name = name, onEntityCollidePreSolve = onPre, onEntityCollide = onCol,\n"
    "            onEntityTouch = onTouch, onEntitySeparate = onSep);\n"
    "  b = table(x = x, y = 0.0, mass = mass, vx = 0.0, vy = 0.0, rotateVel = 0.0,\n"
    "            _hostShapes = table(table(r = 0.5, _hostShapeID = nextShape)));\n"
    "  global nextShape = nextShape + 1;\n"
    "  e.PhysicsData = table(bodies = table(b), body = b, _hostOwner = e);\n"
    "  e.mainpb = b;\n"
    "  return e;\n"
    "};\n";

// The handlers and the helper go first because the test scripts call thing at once. It gives each
// entity the next shape id, and stores one body table as mainpb, PhysicsData.body and the entry in
// bodies, so a script that sets mainpb.vx changes the body that is stepped.
testsupport::ProgramRun runScript(const std::string& script) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    const std::string text =
        std::string(kHandlers) + script +
        "\nglobal Main = function(proc) { return table(constructor = function() { }); };\n";
    testfiles::writeBytes(dir / "game.znarc",
                          znarc_test::pack({kBexoPopup, kScrollingString, {"T.gm", text}}));
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--frames", "1"}, dir.path());
    run.err = testsupport::withoutAudioNotice(run.err);
    return run;
}

// The circles have radius 0.5 and so meet at a distance of 1. They start 1.15 apart, leaving a gap
// of 0.15 that the first flush does not report as closed. The velocity is reversed after flush 3,
// yet flush 4 still reports touch and the separation comes in flush 5.
TEST(GamehostContacts, TwoEntitiesMeetTouchAndPart) {
    const testsupport::ProgramRun run = runScript(
        "global a = thing(\"A\", 0.0, 1.0); global b = thing(\"B\", 1.15, 0.0);\n"
        "a.mainpb.vx = 10.0; global __qb_all = table(a, b);\n"
        "for (i = 0; i < 4; i += 1) { Physics.flush(); print(\"flush\", i, LOG); global LOG = \"\"; }\n"
        "a.mainpb.vx = -30.0;\n"
        "for (i = 4; i < 6; i += 1) { Physics.flush(); print(\"flush\", i, LOG); global LOG = \"\"; }\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // Script messages reach the error output as "GM: " lines, so this also catches a handler that
    // failed while the program still ended with status 0.
    EXPECT_EQ(run.err.find("GM"), std::string::npos) << run.err;
    // Pre-solve inside the step, collide right after it, touch while they stay, separate as they part.
    EXPECT_NE(run.out.find("flush 0  \n"
                           "flush 1 pre A>B|pre B>A|col B>A|col A>B| \n"
                           "flush 2 touch B>A|touch A>B| \n"
                           "flush 3 touch B>A|touch A>B| \n"
                           "flush 4 touch B>A|touch A>B| \n"
                           "flush 5 sep A>B|sep B>A| \n"),
              std::string::npos)
        << run.out;
}

// The centres are 0.99 apart and the radii add up to 1, so the two overlap by 0.01 from the start
// and the first flush already reports them. In contrast to the pair with mass, there is no pre
// event, and touch comes ahead of col. The second flush repeats only touch, and moving the rock to
// x = 5 brings the separation.
TEST(GamehostContacts, APlayerTouchingScenery) {
    // Neither has mass, so the engine world holds neither and the player's pass decides.
    const testsupport::ProgramRun run = runScript(
        "global p = thing(\"player\", 0.0, 0.0); p._hostProc = \"Trundel_Player\";\n"
        "global rock = thing(\"rock\", 0.99, 0.0); global __qb_all = table(p, rock);\n"
        "Physics.flush(); print(\"first\", LOG); global LOG = \"\";\n"
        "Physics.flush(); print(\"again\", LOG); global LOG = \"\";\n"
        "rock.mainpb.x = 5.0; Physics.flush(); print(\"apart\", LOG);\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("first touch rock>player|touch player>rock|col rock>player|col player>rock| \n"
                           "again touch rock>player|touch player>rock| \n"
                           "apart sep rock>player|sep player>rock| \n"),
              std::string::npos)
        << run.out;
}

// Only A's collide handler is replaced, and it prints from inside the outer flush. The first 1 is
// the stepping flag, still set at that point; the second says that A's x is the same after the
// nested flush as before it. The layout is that of the first test, where the collision comes in
// the second flush, so four are enough to reach it.
TEST(GamehostContacts, AFlushInsideAHandlerDoesNothing) {
    const testsupport::ProgramRun run = runScript(
        "global a = thing(\"A\", 0.0, 1.0); global b = thing(\"B\", 1.15, 0.0);\n"
        "a.mainpb.vx = 10.0; global __qb_all = table(a, b);\n"
        "global steps = 0;\n"
        "a.onEntityCollide = function(o) { x = .mainpb.x; Physics.flush();\n"
        "  print(\"inner\", __qb_physicsStepping, x == .mainpb.x); };\n"
        "for (i = 0; i < 4; i += 1) { Physics.flush(); }\n"
        "print(\"after\", __qb_physicsStepping);\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("GM"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("inner 1 1 \n"), std::string::npos) << run.out;
    // The flag must be back to 0 once the outer flushes are done, which shows that the nested call
    // did not leave it set.
    EXPECT_NE(run.out.find("after 0 \n"), std::string::npos) << run.out;
}

}  // namespace
