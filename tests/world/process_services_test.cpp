// The pause rules over the process stack, the teardown of pause processes, the purge of terminated
// processes and the links from entities to their game process.
#include "world/world_fixture.h"

#include "world/process_services.h"

namespace {

using worldtest::WorldTest;

class ProcessServicesTest : public WorldTest {
protected:
    // Three processes stacked bottom to top as p0, p1, p2; each counts its destructor calls.
    void stackThree() {
        // torn has one counter for each index from 0 to 2. The destructor finds its counter
        // through .index, so it counts correctly only when called with its own process as this.
        exec("global torn = table(0, 0, 0); global p = table();"
             "for (i = 0; i < 3; i = i + 1) { p[i] = table(index = i, destructor = function() {"
             " torn[.index] = torn[.index] + 1; }); }");
        // The processes go straight onto the host's stack, so the list that scripts see as
        // __qb_processStack has to be published afterwards.
        for (int i = 0; i < 3; ++i) context.processes().stack.push(eval("p[" + std::to_string(i) + "]"));
        publishProcessStack(&machine);
    }
    int torn(int i) { return evalInt("torn[" + std::to_string(i) + "]"); }
};

TEST_F(ProcessServicesTest, PauseRulesOverAThreeDeepStack) {
    stackThree();
    EXPECT_EQ(evalInt("GameSystem.isPaused()"), 0);
    exec("GameSystem.setAsPauseProcess(1, p[1]);");
    // The result is a position in the stack counted from the bottom, with -1 when nothing pauses.
    EXPECT_EQ(findPausingProcess(&machine), 1);
    EXPECT_EQ(evalInt("GameSystem.isPaused()"), 1);
    EXPECT_EQ(evalInt("p[1]._hostPauseNeedsCleanup"), 1);
    // Setting another clears the first; a process off the stack changes nothing at all.
    exec("GameSystem.setAsPauseProcess(1, p[2]);");
    EXPECT_EQ(findPausingProcess(&machine), 2);
    EXPECT_EQ(evalInt("p[1]._hostPauseProcess"), 0);
    // The fresh table is not on the stack. The call must not clear the old flag either, so p[2]
    // goes on pausing.
    exec("GameSystem.setAsPauseProcess(1, table());");
    EXPECT_EQ(findPausingProcess(&machine), 2);
    // Two flagged: the upper wins; a disabled or terminated one pauses nothing.
    exec("p[0]._hostPauseProcess = 1; p[2]._hostEnabled = 0;");
    EXPECT_EQ(findPausingProcess(&machine), 0);
    // p[2] is enabled again first, so that only the terminated flag can rule it out.
    exec("p[2]._hostEnabled = 1; p[2]._hostTerminated = 1;");
    EXPECT_EQ(findPausingProcess(&machine), 0);
    // Clearing clears every process's flag but leaves the teardown due.
    exec("GameSystem.setAsPauseProcess(0, p[0]);");
    EXPECT_EQ(findPausingProcess(&machine), -1);
    EXPECT_EQ(evalInt("p[2]._hostPauseNeedsCleanup"), 1);
}

TEST_F(ProcessServicesTest, TerminatedProcessesArePurgedAndPauseProcessesTornDownOnce) {
    stackThree();
    // The registry has p[1] under its own name, but a different table under "third", the name p[2]
    // carries. before keeps the published stack, to show later whether a purge built a new one.
    exec("global __qb_procs = table(first = p[0], second = p[1], third = table());"
         "p[1]._hostProc = \"second\"; p[2]._hostProc = \"third\";"
         "GameSystem.setAsPauseProcess(1, p[1]); global before = __qb_processStack;");
    purgeTerminatedProcesses(&machine);
    EXPECT_EQ(context.processes().stack.size(), 3);
    // With nothing to purge the published table is left alone, so it is still the same object.
    EXPECT_EQ(eval("__qb_processStack").getTableObject(), global("before").getTableObject()) << "nothing left";

    exec("p[1]._hostTerminated = 1; p[2]._hostTerminated = 1;");
    purgeTerminatedProcesses(&machine);
    // The second purge is there to show that the destructor does not run twice.
    purgeTerminatedProcesses(&machine);
    EXPECT_EQ(context.processes().stack.size(), 1);
    // p[1] was set as pause process above and p[2] never was; that alone decides whether a
    // destructor runs.
    EXPECT_EQ(torn(1), 1) << "the pause process's destructor, once";
    EXPECT_EQ(torn(2), 0) << "an ordinary process is simply dropped";
    EXPECT_EQ(evalInt("p[1]._hostPauseDestroyed"), 1);
    EXPECT_EQ(evalInt("p[1]._hostPauseProcess"), 0);
    EXPECT_EQ(findPausingProcess(&machine), -1);
    // A purge that removes something publishes a new table instead of changing the old one, so a
    // script holding the old list keeps what it had.
    EXPECT_NE(eval("__qb_processStack").getTableObject(), global("before").getTableObject());
    EXPECT_EQ(evalInt("tableCount(__qb_processStack)"), 1);
    EXPECT_TRUE(eval("__qb_procs.second").isNull());
    EXPECT_TRUE(eval("__qb_procs.third").isTable()) << "a newer process of that name keeps its entry";
}

TEST_F(ProcessServicesTest, AReplacingStartTearsDownPastPauseProcesses) {
    stackThree();
    // The three processes cover three cases: p[0] never paused, p[1] paused once and is still due
    // for teardown, and p[2] pauses but is already marked as destroyed.
    exec("global Next = function(p) { return p; }; p[1]._hostPauseNeedsCleanup = 1;"
         "p[2]._hostPauseProcess = 1; p[2]._hostPauseDestroyed = 1;");
    exec("GameSystem.startNewProcessList(\"Next\");");
    EXPECT_EQ(torn(1), 1);
    EXPECT_EQ(torn(0), 0);
    EXPECT_EQ(torn(2), 0) << "already torn down";
    // The start replaces all three processes with the single one it creates.
    EXPECT_EQ(context.processes().stack.size(), 1);
    EXPECT_EQ(evalInt("tableCount(__qb_processStack)"), 1);
}

TEST_F(ProcessServicesTest, GameProcessLinksAreIncremental) {
    exec("global game = table(); global __qb_active = game; global __qb_all = table(table(), table());"
         "global other = table(gameProcess = 5); __qb_all[1].gameProcess = other;");
    // The null second argument names no process, so the link is taken from __qb_active. An entry
    // that already has a gameProcess keeps it.
    updateGameProcessLinks(&machine, gmVariable());
    EXPECT_EQ(eval("__qb_all[0].gameProcess").getTableObject(), global("game").getTableObject());
    EXPECT_EQ(eval("__qb_all[1].gameProcess").getTableObject(), global("other").getTableObject());
    EXPECT_EQ(evalInt("__qb_gameProcessLinks.count"), 2);
    // Only entries appended since are visited.
    exec("__qb_all[0].gameProcess = null; __qb_all[2] = table(Entity = table());");
    updateGameProcessLinks(&machine, gmVariable());
    EXPECT_EQ(eval("__qb_all[2].Entity.gameProcess").getTableObject(), global("game").getTableObject());
    EXPECT_EQ(evalInt("__qb_all[0].gameProcess == game"), 1) << "the getter answers the game process";
    // A registry shrunk below the count starts again from 0.
    exec("__qb_gameProcessLinks.count = 9;");
    updateGameProcessLinks(&machine, gmVariable());
    EXPECT_EQ(evalInt("__qb_gameProcessLinks.count"), 3);
    // A float startLevel counts as well as an int, but a string does not, even if it spells a
    // number.
    EXPECT_TRUE(isStartLevelProcess(&machine, eval("table(startLevel = 1.0)")));
    EXPECT_FALSE(isStartLevelProcess(&machine, eval("table(startLevel = \"1\")")));
}

}  // namespace
