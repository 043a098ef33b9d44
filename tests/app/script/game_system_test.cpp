// GameSystem's switches, clocks and process queries, and the GAME_* globals, with their argument
// errors: some name their place in the log, others fail silently.

#include "app/script/game_system_api.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/script_eval.h"
#include "script/string_object.h"

namespace {

// Runs GameSystem and GAME_* calls as script text, then checks both the value the script gets back
// and the native state or global behind it. Tests reach that state through state(),
// context.processes() and the __qb_* globals, and often prepare it before the script reads it. A
// call that should fail goes through raises, which tells whether the script raised an error and
// leaves the logged text in err. Steps within a test build on each other, since a value left by
// one call is what the next check relies on.
class GameSystemTest : public apptest::ScriptEvalTest {
protected:
    GameSystemState& state() { return context.gameSystem(); }
};

TEST_F(GameSystemTest, FlagSettersTakeNumbersAndNeedAnArgument) {
    struct Case {
        const char* setter;
        // A pointer to member lets one loop read whichever flag the row's setter is meant to
        // write.
        bool GameSystemState::*flag;
        const char* getter;
    };
    const Case cases[] = {
        {"setIsLoading", &GameSystemState::loading, "isLoading"},
        {"setIsBeingNice", &GameSystemState::beingNice, "isBeingNice"},
        {"setIsShouldUpdateEntities", &GameSystemState::shouldUpdateEntities, "isShouldUpdateEntities"},
    };
    for (const Case& c : cases) {
        const std::string call = std::string("GameSystem.") + c.setter;
        ASSERT_FALSE(raises(call + "(1);")) << err;
        EXPECT_TRUE(state().*c.flag);
        EXPECT_EQ(evalInt(std::string("GameSystem.") + c.getter + "()"), 1);
        // The flag is still on from the call with 1, so the check after this failure can tell an
        // untouched flag from a cleared one.
        EXPECT_TRUE(raises(call + "();")) << c.setter;
        EXPECT_NE(err.find("expecting 1 param(s)"), std::string::npos) << err;
        EXPECT_TRUE(state().*c.flag) << "a missing argument leaves the flag";
        ASSERT_FALSE(raises(call + "(0.0);"));
        EXPECT_FALSE(state().*c.flag);
        // Sets the flag again first, because the 0.0 call has just cleared it and the string has
        // to do the clearing itself.
        ASSERT_FALSE(raises(call + "(1); " + call + "(\"yes\");"));
        EXPECT_FALSE(state().*c.flag) << "a string counts as 0";
        // NaN is built in C++ and handed to the script as a global. The flag is off at this point,
        // so the call has to switch it on, which fits a test for "not equal to 0": NaN equals
        // nothing.
        setGlobal("nan", gmVariable::makeFloat(std::nanf("")));
        ASSERT_FALSE(raises(call + "(nan);"));
        EXPECT_TRUE(state().*c.flag) << "NaN counts as set";
    }
}

// Zero and a negative speed both come back exactly as given, so code that divides by the speed or
// steps by it must cope with them.
TEST_F(GameSystemTest, SimulationSpeedIsStoredUnclamped) {
    ASSERT_FALSE(raises("GameSystem.setSimulationSpeed(0);"));
    EXPECT_EQ(state().simulationSpeed, 0.0f);
    ASSERT_FALSE(raises("GameSystem.setSimulationSpeed(-2.5);"));
    EXPECT_EQ(eval("GameSystem.getSimulationSpeed()").getFloat(), -2.5f);
    // Unlike the flag setters, this setter rejects a string instead of counting it as 0, and it
    // logs no "expecting" line when it does.
    EXPECT_TRUE(raises("GameSystem.setSimulationSpeed(\"fast\");"));
    EXPECT_EQ(err.find("expecting"), std::string::npos) << "no log line: " << err;
    EXPECT_TRUE(raises("GameSystem.setSimulationSpeed();"));
    // Both failed calls above leave the last good value, -2.5, in place.
    EXPECT_EQ(state().simulationSpeed, -2.5f);
}

TEST_F(GameSystemTest, ClocksAndAutoLoadQueries) {
    // The clocks are written straight into the state, so the expected results don't depend on real
    // time. 1000.5 fits a float exactly, which makes the comparison after narrowing from the timer
    // exact.
    state().tick = 42;
    state().playTimerMs = 1000.5;
    EXPECT_EQ(evalInt("GameSystem.getCurrentTick()"), 42);
    EXPECT_EQ(eval("GameSystem.getMSAlive()").getFloat(), 1000.5f);
    // One sixtieth of a second in milliseconds, 1000 / 60, rounded to a float.
    EXPECT_EQ(eval("GameSystem.getUpdateInterval()").getFloat(), 16.666666f);
    ASSERT_FALSE(raises("GameSystem.resetPlayTimer();"));
    EXPECT_EQ(eval("GameSystem.getMSSincePlayStart()").getFloat(), 0.0f);

    // The defaults are read before setAutoLoadLevel, which replaces the mode and the path along
    // with the level.
    EXPECT_EQ(evalInt("GameSystem.isAutoLoadLevel()"), 0);
    EXPECT_TRUE(eval("GameSystem.getAutoLoadLevel()").isNull());
    EXPECT_EQ(evalText("GameSystem.getAutoLoadMode()"), "play");
    EXPECT_EQ(evalText("GameSystem.getAutoLoadPath()"), "Trundel/levels");
    context.services().entities->setAutoLoadLevel("L1", "", "");
    EXPECT_EQ(evalInt("GameSystem.isAutoLoadLevel()"), 1);
    EXPECT_EQ(evalText("GameSystem.getAutoLoadLevel()"), "L1");
    EXPECT_TRUE(eval("GameSystem.getAutoLoadMode()").isNull()) << "an empty mode is null";
    EXPECT_EQ(evalText("GameSystem.getAutoLoadPath()"), "") << "an empty path stays a string";
    EXPECT_EQ(evalInt("GameSystem.getAutoLoadArea()"), 1);
    EXPECT_EQ(evalInt("GameSystem.isConsoleOpen()"), 0);
}

TEST_F(GameSystemTest, ProcessQueriesReadTheStack) {
    // The three tables keep their ids in different places: a has 3 directly, b has 5 inside its
    // Process table, and c has 9 but never goes on the stack.
    ASSERT_EQ(run("global a = table(objectID = 3); global b = table(Process = table(objectID = 5));"
                  "global c = table(objectID = 9);"),
              0);
    ProcessStack& stack = context.processes().stack;
    // Push order fixes the indexes used below: a is 0 and b is 1.
    stack.push(global("a"));
    stack.push(global("b"));
    // c is reachable only as the active process, so it counts neither towards getProcessCount nor
    // towards the indexes.
    setGlobal("__qb_active", global("c"));
    // procs and __qb_procs are the same table, so the entry added through procs further down shows
    // up in lookups by name.
    ASSERT_EQ(run("global procs = table(named = a); global __qb_procs = procs;"), 0);

    EXPECT_EQ(evalInt("GameSystem.getProcessCount()"), 2);
    struct Case {
        const char* expression;
        const char* expected;  // the global the result must be, or null
    };
    // A missing index means 0, and fractions are cut off: 1.9 picks index 1 and 5.9 matches id 5.
    // Indexes outside 0 to 1 give null rather than an error. The id search covers the active
    // process too, which is how 9 finds c.
    const Case cases[] = {
        {"GameSystem.getProcessByIndex()", "a"},
        {"GameSystem.getProcessByIndex(1.9)", "b"},
        {"GameSystem.getProcessByIndex(-1)", nullptr},
        {"GameSystem.getProcessByIndex(2)", nullptr},
        {"GameSystem.getProcess(5)", "b"},
        {"GameSystem.getProcess(5.9)", "b"},
        {"GameSystem.getProcess(3)", "a"},
        {"GameSystem.getProcess(9)", "c"},
        {"GameSystem.getProcess(\"named\")", "a"},
        {"GameSystem.getProcess(\"other\")", nullptr},
        {"GameSystem.getProcess(77)", nullptr},
        {"GameSystem.getEntityUpdateProcess()", "c"},
    };
    for (const Case& c : cases) {
        // Tables are compared by address, so an equal copy of the process would not pass.
        gmVariable result = eval(c.expression);
        if (c.expected)
            EXPECT_EQ(result.getTableObject(), global(c.expected).getTableObject()) << c.expression;
        else
            EXPECT_TRUE(result.isNull()) << c.expression;
    }
    // Added only after the table of cases, because getProcess(77) must give null there and a
    // below.
    ASSERT_EQ(run("procs[\"\"] = a;"), 0);
    EXPECT_EQ(evalInt("GameSystem.isProcessRunning(\"named\")"), 1);
    EXPECT_EQ(evalInt("GameSystem.isProcessRunning(\"\")"), 0) << "the empty name never runs";
    // a has objectID 3, yet the answer is 0: this query goes by name and not by id.
    EXPECT_EQ(evalInt("GameSystem.isProcessRunning(3)"), 0);
    EXPECT_EQ(eval("GameSystem.getProcess(77)").getTableObject(), global("a").getTableObject())
        << "an unknown id falls back to the empty name";

    // The loop files each process under a running number, so the count of 2 proves that it ended
    // after the last one and the two entries prove the order, bottom of the stack first. it2 is
    // taken here, before the stack is cleared, for the last check.
    ASSERT_EQ(run("global seen = table(); n = 0; it = GameSystem.getAllProcesses(); it.reset();"
                  "while (it.isValid()) { seen[n] = it.get(); n = n + 1; it.goToNext(); }"
                  "global it2 = GameSystem.getAllProcesses();"),
              0);
    gmTableObject* seen = global("seen").getTableObject();
    ASSERT_EQ(seen->count(), 2);
    EXPECT_EQ(seen->get(0).getTableObject(), global("a").getTableObject());
    EXPECT_EQ(seen->get(1).getTableObject(), global("b").getTableObject());
    stack.clear();
    EXPECT_EQ(evalInt("it2.isValid()"), 1) << "the list is a copy of the stack";
}

// Pausing depends on three things together: the table is on the process stack, it is marked, and
// it is enabled. Each step below changes one of them.
TEST_F(GameSystemTest, PauseProcessMarksOnlyStackedTables) {
    ASSERT_EQ(run("global p = table(); global q = table(); global loose = table();"), 0);
    context.processes().stack.push(global("p"));
    context.processes().stack.push(global("q"));
    EXPECT_EQ(evalInt("GameSystem.isPaused()"), 0);
    // Marking a table that isn't on the stack is no error, but it has no effect on isPaused
    // either.
    ASSERT_FALSE(raises("GameSystem.setAsPauseProcess(1, loose);"));
    EXPECT_EQ(evalInt("GameSystem.isPaused()"), 0);
    ASSERT_FALSE(raises("GameSystem.setAsPauseProcess(1, p);"));
    EXPECT_EQ(evalInt("GameSystem.isPaused()"), 1);
    EXPECT_EQ(evalInt("p._hostPauseNeedsCleanup"), 1);
    EXPECT_EQ(evalInt("q._hostPauseProcess"), 0);
    ASSERT_FALSE(raises("p._hostEnabled = 0;"));
    EXPECT_EQ(evalInt("GameSystem.isPaused()"), 0) << "a disabled process pauses nothing";
    // p is enabled again first, otherwise isPaused would be 0 for that reason and not because the
    // string counts as 0 and takes the mark away.
    ASSERT_FALSE(raises("p._hostEnabled = 1; GameSystem.setAsPauseProcess(\"no\", p);"));
    EXPECT_EQ(evalInt("GameSystem.isPaused()"), 0);
}

TEST_F(GameSystemTest, GameFunctionsAndTheirErrors) {
    ASSERT_FALSE(raises("GAME_RegisterFunctionCallbacks(); GAME_SetIsEffectOn(1, 1);"));
    EXPECT_EQ(global("__qb_gameCallbacks").getInt(), 1);
    EXPECT_EQ(evalInt("GAME_IsEffectOn(1)"), 1);
    EXPECT_EQ(evalInt("GAME_IsEffectOn(0)"), 0);
    // The effect is already on, so this shows that -0.0 doesn't switch it off. Its sign bit makes
    // the raw bits non-zero, while setIsLoading and the other flag setters compare the number and
    // take 0.0 as off.
    ASSERT_FALSE(raises("GAME_SetIsEffectOn(1, -0.0);"));
    EXPECT_EQ(evalInt("GAME_IsEffectOn(1)"), 1) << "-0.0 has bits set";
    ASSERT_FALSE(raises("GAME_SetIsEffectOn(1, null);"));
    EXPECT_EQ(evalInt("GAME_IsEffectOn(1)"), 0);
    // The index must be an int, so 1.0 fails although it equals 1, and 2 fails because it names no
    // effect.
    for (const char* silent : {"GAME_IsEffectOn(2);", "GAME_IsEffectOn(1.0);", "GAME_IsEffectOn();",
                               "GAME_SetIsEffectOn(0);", "GAME_hack_setIsPlayerFingers();"}) {
        EXPECT_TRUE(raises(silent)) << silent;
        EXPECT_EQ(err.find("expecting"), std::string::npos) << silent << err;
    }
    // Still at its starting value of 1, since the setter call without an argument in the loop
    // failed before changing it.
    EXPECT_EQ(evalInt("GAME_hack_isPlayerFingers()"), 1);
    ASSERT_FALSE(raises("GAME_hack_setIsPlayerFingers(0);"));
    EXPECT_EQ(evalInt("GAME_hack_isPlayerFingers()"), 0);

    // The alpha of 2 is kept unclamped and stored as a float, while the enabled switch is cut to
    // an int, so 0.9 ends up as 0.
    ASSERT_FALSE(
        raises("GAME_SetSelectionAlphaPerc(2); GAME_SetSelectionPulseRate(0.5);"
               "GAME_SetIsSelectionPulseEnabled(0.9);"));
    EXPECT_EQ(global("__qb_selectionAlpha").getFloat(), 2.0f);
    EXPECT_EQ(global("__qb_selectionPulseRate").getFloat(), 0.5f);
    EXPECT_EQ(global("__qb_selectionPulseEnabled").getInt(), 0);
    struct Logged {
        const char* code;
        const char* message;
    };
    const Logged logged[] = {
        {"GAME_SetSelectionAlphaPerc();", "expecting 1 param(s)"},
        {"GAME_SetSelectionPulseRate(\"x\");", "expecting param 0 as float or int"},
        {"GAME_SetIsSelectionPulseEnabled();", "expecting 1 param(s)"},
        {"GAME_SetIsUsingSelectionFragmentProgram(1);", "expecting 2 param(s)"},
    };
    for (const Logged& c : logged) {
        EXPECT_TRUE(raises(c.code)) << c.code;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.code << err;
    }
    // The mark lands on the table under b's Entity, and a 2 is recorded there as 1. The second
    // call passes a number where a table belongs, which must neither raise an error nor disturb
    // that mark.
    ASSERT_FALSE(raises(
        "global e = table(); global b = table(Entity = e); GAME_SetIsUsingSelectionFragmentProgram(2, b);"
        "GAME_SetIsUsingSelectionFragmentProgram(1, 7);"));
    EXPECT_EQ(evalInt("e._hostSelection"), 1);
}

}  // namespace
