// The main sequencer's clock, argument forms, firing rules and pauses, the independent sequencers
// with their trigger lists and collection, and the music-registration pass, driven through scripts
// on a host whose audio is the game's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/sequencer.h"
#include "sequencer_clock.h"
#include "sequencer_host.h"

namespace {

using audiotest::SequencerHost;

// Records the call number of every step into `fired`, through one shared looped action per step.
constexpr const char* kRecorder =
    "global fired = table(); global n = 0;"
    "global rec = table(execute = function() { fired[n] = call; global n = n + 1; });"
    "for (s = 0; s < 32; s = s + 1) { MainSequencer.setTrigger(0, s, rec); }";

// Checks sequencer timing and trigger firing by running scripts on a host and stepping it one
// fixed call at a time. A script schedules actions on MainSequencer or on a sequencer made by
// SEQUENCER(), frame() advances the host by 16.67 ms, and the actions leave traces in script
// globals that the tests read back. The calls on which kRecorder's action ran come from fired(),
// and eval() turns one expression into text for the case tables. Call numbers go on counting
// through a whole test, paused calls included.
class MainSequencerTest : public SequencerHost {
protected:
    // Needs kRecorder to have run, as it creates both globals. Entries 0 to n-1 have no gaps,
    // because the recorder stores at n before raising it. The local calls hides the fixture's
    // counter of the same name.
    std::vector<int> fired() {
        std::vector<int> calls;
        gmTableObject* table = global("fired").getTableObject();
        for (int i = 0; i < globalInt("n"); ++i) calls.push_back(table->get(i).getInt());
        return calls;
    }

    // The value of a script expression as text: ints, floats, null, triggers as "p s looped",
    // "fail" when the expression raised a script error; messages left in the log follow a "|".
    std::string eval(const std::string& expression) {
        machine.getGlobals()->setByString(&machine, "r", gmVariable());
        takeLog();
        const bool ok = run("global r = " + expression + ";");
        std::string text = ok ? describe(global("r")) : "fail";
        // The first line is the native's own message; the machine's report follows it.
        const std::string log = takeLog();
        // A bare fail means that takeLog found the machine's report first and no message from the
        // native. A message is added after a successful result too, so a native that logs without
        // failing shows up as a mismatch.
        if (!log.empty()) text += " | " + log;
        return text;
    }
    // Floats print with six significant digits, so 76.530609 reads as 76.5306 and a float zero
    // looks like the integer 0.
    std::string describe(const gmVariable& value) {
        char buffer[64];
        if (value.isInt()) return std::to_string(value.getInt());
        if (value.isFloat()) {
            std::snprintf(buffer, sizeof buffer, "%g", value.getFloat());
            return buffer;
        }
        // Any table is read as a trigger through its three fields, so other tables are better
        // compared inside the expression, as in get() == t2.
        if (gmTableObject* trigger = value.getTableObject()) {
            std::snprintf(buffer, sizeof buffer, "trigger %d %d %d",
                          trigger->getByString(&machine, "_hostPattern").getInt(),
                          trigger->getByString(&machine, "_hostStep").getInt(),
                          trigger->getByString(&machine, "_hostLooped").getInt());
            return buffer;
        }
        return value.isNull() ? "null" : "other";
    }
};

// At 120 BPM a step lasts 62.5 ms, or 3.75 calls, which puts steps on calls 4, 8 and 12. Fifteen
// calls of 16.666666 ms fall just short of 250 ms, so the fourth step waits for call 16.
TEST_F(MainSequencerTest, StepsFallOnTheCallsOfTheClockArithmetic) {
    ASSERT_TRUE(run(kRecorder));
    ASSERT_TRUE(run("MainSequencer.start();"));
    frames(300);
    const std::vector<int> atDefault = fired();
    ASSERT_GE(atDefault.size(), 9u);
    EXPECT_EQ(std::vector<int>(atDefault.begin(), atDefault.begin() + 9),
              (std::vector<int>{4, 8, 12, 16, 19, 23, 27, 31, 34}));
    EXPECT_EQ(atDefault, audiotest::stepCalls(120, false, 300));
    EXPECT_EQ(globalInt("n"), static_cast<int>(atDefault.size()));
}

TEST_F(MainSequencerTest, ASetTempoStepsOnTheNextCallAndKeepsItsOwnRhythm) {
    ASSERT_TRUE(run(kRecorder));
    ASSERT_TRUE(run("MainSequencer.setBPM(98); MainSequencer.start();"));
    frames(300);
    const std::vector<int> expected = audiotest::stepCalls(98, true, 300);
    EXPECT_EQ(expected.front(), 1);
    EXPECT_EQ(fired(), expected);
    // No call takes two steps, even where a step is shorter than a call.
    ASSERT_TRUE(run("MainSequencer.setBPM(600);"));
    // A step at 600 BPM lasts 12.5 ms, so 50 calls span the time of 66 steps and still give 50.
    const int before = globalInt("n");
    frames(50);
    EXPECT_EQ(globalInt("n") - before, 50);
}

// The current step stays at -1 while stopped. Starting leaves the clock's phase alone: a clock
// begun afresh after call 6 would step on call 10, not 8.
TEST_F(MainSequencerTest, TheClockRunsWhileStoppedAndTheFirstStepIsStepZero) {
    ASSERT_TRUE(run(kRecorder));
    frames(6);
    EXPECT_EQ(eval("MainSequencer.getCurrentStep()"), "-1");
    ASSERT_TRUE(run("MainSequencer.start();"));
    frames(2);  // the boundary after call 4 passed while stopped; the next is on call 8
    EXPECT_EQ(fired(), std::vector<int>{8});
    EXPECT_EQ(eval("MainSequencer.getCurrentStep()"), "0");
    EXPECT_EQ(sequencers().mainState().beatPulse, 1.0f);
}

// The rows run in order on one machine and lean on state left by earlier ones: the 76.5306 ms per
// step comes from the setBPM(98.5) just before it. Moving or inserting a row can change later
// results.
TEST_F(MainSequencerTest, ArgumentFormsResultsAndMessages) {
    machine.getGlobals()->setByString(&machine, "nan", gmVariable::makeFloat(std::nanf("")));
    machine.getGlobals()->setByString(&machine, "inf", gmVariable::makeFloat(INFINITY));
    ASSERT_TRUE(run("global a = table(); global M = MainSequencer;"));
    struct Case {
        const char* setup;
        const char* expression;
        const char* expected;
    };
    // With no pattern given, the pattern is 0 and the step wraps: over 32 steps 40 gives 8 and -1
    // gives 31. After an explicit pattern, 40 stays 40. The 16 forms double the step first, so 20
    // becomes 40 and then 8. A trigger is looped unless a 0 follows the action. From step 30 the
    // next multiple of 8 is 32, which is step 0 of pattern 1. Note 2 spans four steps, so at 62.5
    // ms a step it takes 250 ms.
    const Case cases[] = {
        {"", "M.setTrigger(40, a)", "trigger 0 8 1"},
        {"", "M.setTrigger(0, 40, a)", "trigger 0 40 1"},
        {"", "M.setTrigger(-1, a, 0)", "trigger 0 31 0"},
        {"", "M.setTrigger(\"x\", a)", "trigger 0 31 1"},
        {"", "M.setTrigger(1.7, a, 0)", "trigger 0 1 0"},
        {"", "M.setTrigger(2, 3, a, 0)", "trigger 2 3 0"},
        {"", "M.addTrigger(2.9, 3, a)", "trigger 2 3 1"},
        {"", "M.setTrigger16(3, a)", "trigger 0 6 1"},
        {"", "M.setTrigger16(20, a)", "trigger 0 8 1"},
        {"", "M.setTrigger16(1, 20, a)", "trigger 1 40 1"},
        {"", "M.setTrigger(a)", "fail | expecting 2 param(s)"},
        {"", "M.setTrigger(1, 2, a, 1, 5)", "fail"},
        {"", "M.setTrigger(1, 2.5, a, 1)", "fail"},
        {"", "M.setTrigger(5, 7)", "null"},
        {"", "M.setTrigger(3000000000.0, a)", "fail"},
        {"", "M.setTrigger(nan, a)", "fail"},
        {"", "M.setTrigger16(0, 1500000000, a)", "fail"},
        {"M.setNumStepsPerPattern(0);", "M.setTrigger(-5, a)", "trigger 0 0 1"},
        {"M.setNumStepsPerPattern(32); M.setLoopLen(2); M.setCurrentStep(30);",
         "M.setTriggerOnNext(QUARTER_NOTE, a)", "trigger 1 0 1"},
        {"M.gotoStep(30); M.setCurrentStep(30);", "M.getNextNotePattern(QUARTER_NOTE)", "1"},
        {"", "M.setTriggerOnNext(EIGHTH_NOTE, a, 0)", "trigger 1 0 0"},
        {"", "M.setTriggerOnNext(3)", "fail | expecting 2 param(s)"},
        {"", "M.setTriggerOnNext(6, a)", "fail"},
        {"", "M.setTriggerOnNext(inf, a)", "fail"},
        {"M.setCurrentStep(-1);", "M.getNextNoteStep(3)", "8"},
        {"", "M.getNextNoteStep()", "fail | expecting 1 param(s)"},
        {"", "M.getNextNoteStep(7)", "fail"},
        {"M.setCurrentStep(-20);", "M.getNextNoteStep(0)", "fail"},
        {"", "M.getNextNotePattern(0)", "0"},
        {"", "M.getNumStepsPerNote(5)", "32"},
        {"", "M.getNumStepsPerNote(6)", "0"},
        {"", "M.getNumStepsPerNote(nan)", "fail"},
        {"", "M.getMSTillNextNoteStep(2)", "0"},
        {"", "M.getNoteTime(2)", "250"},
        {"M.setBPM(0);", "M.getBPM()", "120"},
        {"M.setBPM(-5);", "M.getBPM()", "120"},
        {"M.setBPM(98.5);", "M.getBPM()", "98"},
        {"", "M.getMSPerStep()", "76.5306"},
        {"", "M.setBPM()", "fail"},
        {"", "M.setBPM(1, 1, 1)", "fail"},
        {"", "M.setBPM(nan)", "fail"},
        {"", "M.setBPM(1e30)", "fail"},
        {"M.setBPM(120);", "M.getMSTillNextStep()", "0"},
        {"M.setNumStepsPerPattern(0);", "M.gotoStep(-4)", "null"},
        {"", "M.getCurrentStep()", "0"},
        {"M.setNumStepsPerPattern(32); M.setLoopLen(3); M.setCurrentStep(1);", "M.gotoStep(40)", "null"},
        {"", "M.getCurrentStep()", "8"},
        {"M.gotoStep(40, 0);", "M.getCurrentStep()", "40"},
        {"", "M.gotoStep()", "fail | expecting 1 param(s)"},
        {"M.gotoStep(\"x\", 0);", "M.getCurrentStep()", "-1"},
        {"", "M.gotoStep(inf)", "fail"},
        {"M.setCurrentStep(7);", "M.getCurrentStep16()", "3"},
        {"", "M.setCurrentStep()", "fail | expecting 1 param(s)"},
        {"M.setNumStepsPerPattern(\"x\");", "M.getNumStepsPerPattern()", "32"},
        {"", "M.setNumStepsPerPattern()", "fail | expecting 1 param(s)"},
        {"M.setLoopLen(\"x\");", "M.setLoopLen(nan)", "fail"},
        {"", "M.setLoopLen()", "fail | expecting 1 param(s)"},
        {"", "M.getWrappedStep(-1)", "31"},
        {"", "M.getWrappedStep(1.5)", "fail | expecting param 0 as int"},
        {"", "M.getWrappedStep()", "fail | expecting 1 param(s)"},
        {"", "M.moveTriggerToFront()", "fail | expecting 1 param(s)"},
        {"", "M.moveTriggerToFront(3)", "fail"},
        {"", "SEQUENCER_SetMasterPulse(1.5)", "null"},
        {"", "__qb_masterPulse", "1"},
        {"SEQUENCER_SetMasterPulse(-2);", "__qb_masterPulse", "0"},
        {"SEQUENCER_SetMasterPulse(0.25);", "__qb_masterPulse", "0.25"},
        {"", "SEQUENCER_SetMasterPulse(nan)", "fail | master pulse must be finite"},
        {"", "SEQUENCER_SetMasterPulse(inf)", "fail | master pulse must be finite"},
        {"", "SEQUENCER_SetMasterPulse(\"x\")", "fail | expecting param 0 as float or int"},
        {"", "SEQUENCER_SetMasterPulse()", "fail | expecting 1 param(s)"},
    };
    for (const Case& c : cases) {
        // Empty setups pass, as run() takes empty text as success. A failing setup ends the test,
        // because later rows would start from the wrong state.
        ASSERT_TRUE(run(c.setup)) << c.setup << takeLog();
        EXPECT_EQ(eval(c.expression), c.expected) << c.setup << " " << c.expression;
    }
    // Refused actions take no trigger id; everything accepted above is scheduled.
    EXPECT_EQ(eval("M.getNumTriggers()"), "13");
}

// Setting 140 BPM makes a step due at once, so call 3 takes it, ahead of call 4, where 120 BPM
// would have put it.
TEST_F(MainSequencerTest, TempoAndStepCountChangesMoveTheNextBoundary) {
    ASSERT_TRUE(run(kRecorder));
    ASSERT_TRUE(run("MainSequencer.start();"));
    frames(2);
    ASSERT_TRUE(run("MainSequencer.setBPM(140);"));
    frame();
    EXPECT_EQ(fired(), std::vector<int>{3});
    // With the phase kept the time left survives, even beyond one step of the new tempo.
    frame();
    // About 20.2 ms are left here: a step of 53.57 ms less two calls.
    const float left = std::stof(eval("MainSequencer.getMSTillNextStep()"));
    ASSERT_TRUE(run("MainSequencer.setBPM(30, 1);"));
    EXPECT_FLOAT_EQ(std::stof(eval("MainSequencer.getMSTillNextStep()")), left);
    ASSERT_TRUE(run("MainSequencer.setBPM(240, 1);"));
    EXPECT_FLOAT_EQ(std::stof(eval("MainSequencer.getMSTillNextStep()")), left);
    // With 20.2 ms left, call 5 would not reach the boundary by itself. The step on it shows that
    // a new step count makes a step due at once, as a tempo set without the second argument does.
    ASSERT_TRUE(run("MainSequencer.setNumStepsPerPattern(32);"));
    frame();
    EXPECT_EQ(fired(), (std::vector<int>{3, 5}));
    // A negative step counts up silently: two boundaries without a step, then step 0 fires.
    ASSERT_TRUE(run("MainSequencer.setCurrentStep(-3); MainSequencer.setBPM(120);"));
    frames(8);
    EXPECT_EQ(fired(), (std::vector<int>{3, 5, 13}));
    EXPECT_EQ(eval("MainSequencer.getCurrentStep()"), "0");
}

// Four steps to a pattern and two patterns make a loop of 8 steps. The actions carry their own p
// and s and append them, so seen shows which triggers ran and in what order.
TEST_F(MainSequencerTest, PatternsWrapAndAStepCountOfZeroGrowsForEver) {
    ASSERT_TRUE(
        run("MainSequencer.setNumStepsPerPattern(4); MainSequencer.setLoopLen(2); MainSequencer.start();"
            "global seen = \"\";"
            "global at = function(p, s) { MainSequencer.setTrigger(p, s, table(p = p, s = s,"
            " execute = function() { global seen = seen + .p + \".\" + .s + \" \"; })); };"
            "at(0, 0); at(1, 0); at(1, 3);"));
    // Sixteen steps, the first on call 1 after the step count changed: two loops of two patterns.
    frames(audiotest::stepCalls(120, true, 100)[15]);
    // Index 15 of stepCalls is the sixteenth step's call number and, as calls count from 1, also
    // how many calls to run.
    EXPECT_STREQ(global("seen").getCString(), "0.0 1.0 1.3 0.0 1.0 1.3 ");
    EXPECT_EQ(eval("MainSequencer.getCurrentPattern()"), "1");
    ASSERT_TRUE(run("MainSequencer.setNumStepsPerPattern(0);"));
    // At 62.5 ms a step, 200 calls make about 53 steps, so a step past 40 shows that the count no
    // longer wraps, while the pattern stays where it was.
    frames(200);
    EXPECT_GT(std::stoi(eval("MainSequencer.getCurrentStep()")), 40);
    EXPECT_EQ(eval("MainSequencer.getCurrentPattern()"), "1");
}

// A firing works from the triggers present when it begins. The unlooped one has left both counts
// by the time its action runs, hence 4 and 4 out of 5. The victim still runs after being tagged,
// late waits for the next pass of step 0, and the error in broken does not keep last from running.
TEST_F(MainSequencerTest, FiringFollowsTheSnapshotRules) {
    ASSERT_TRUE(run(
        "global log = \"\"; global M = MainSequencer; M.setNumStepsPerPattern(2); M.start();"
        "global once = table(execute = function() { global log = log + \"once(\" + M.getNumTriggers() + \",\""
        " + tableCount(__qb_seq.triggers) + \") \"; });"
        "global tagger = table(execute = function() { global log = log + \"tagger \"; victim.tagForRemoval();"
        " M.setTrigger(0, 0, late); });"
        "global victim = table(execute = function() { global log = log + \"victim \"; });"
        "global late = table(execute = function() { global log = log + \"late \"; });"
        "global broken = table(execute = function() { global log = log + \"broken \"; x = null; x.y = 1; });"
        "global last = table(execute = function() { global log = log + \"last \"; });"
        "M.setTrigger(0, 0, once, 0); M.setTrigger(0, 0, tagger); M.setTrigger(0, 0, victim);"
        "M.setTrigger(0, 0, broken); global lastTrigger = M.setTrigger(0, 0, last);"));
    EXPECT_EQ(eval("tableCount(__qb_seq.triggers)"), "5");
    frames(4);  // the step on call 4 is step 0
    EXPECT_STREQ(global("log").getCString(), "once(4,4) tagger victim broken last ");
    EXPECT_EQ(sequencers().mainState().errorReports, 1);
    // With two steps to a pattern, eight calls bring step 0 round once. The tagger's second run
    // adds another late that this pass does not reach, so late appears once.
    ASSERT_TRUE(run("global log = \"\"; M.moveTriggerToFront(lastTrigger);"));
    frames(8);  // the victim left at the next purge; late was added during the first firing
    EXPECT_STREQ(global("log").getCString(), "last tagger broken late ");
    EXPECT_EQ(eval("victim.isTaggedForRemoval()"), "1");
    ASSERT_TRUE(run("M.clearTriggers();"));
    EXPECT_EQ(eval("M.getNumTriggers()"), "0");
    EXPECT_EQ(eval("tableCount(__qb_seq.triggers)"), "0");
}

// The first action empties the schedule and forces a collection while the second is still to run.
// A sum of 11 means that both ran once, so the firing has to keep its remaining actions alive by
// itself.
TEST_F(MainSequencerTest, ActionsThatClearAndCollectDuringAFiring) {
    ASSERT_TRUE(
        run("global hits = 0; MainSequencer.setNumStepsPerPattern(1); MainSequencer.start();"
            "MainSequencer.setTrigger(0, 0, table(execute = function() { MainSequencer.clearTriggers();"
            " sysCollectGarbage(1); global hits = hits + 1; }), 0);"
            "MainSequencer.setTrigger(0, 0, table(execute = function() { sysCollectGarbage(1);"
            " global hits = hits + 10; }));"));
    frame();
    EXPECT_EQ(globalInt("hits"), 11);
    machine.collectGarbage(true);
    frames(8);
    EXPECT_EQ(globalInt("hits"), 11);
    EXPECT_EQ(eval("MainSequencer.getNumTriggers()"), "0");
}

// An action without its own execute borrows the one on its _hostBehavior, which runs with the
// action as its object, so .name reads action. The trigger whose action has no execute fires
// nothing and stays scheduled.
TEST_F(MainSequencerTest, ExecuteFoundOnTheBehaviourRunsOnTheAction) {
    ASSERT_TRUE(run(
        "global act = table(name = \"action\", _hostBehavior = table(name = \"behaviour\","
        " execute = function() { global who = .name; }));"
        "MainSequencer.setNumStepsPerPattern(1); MainSequencer.start(); MainSequencer.setTrigger(0, 0, act);"
        "MainSequencer.setTrigger(0, 0, table(name = \"none\"));"));
    frame();
    EXPECT_STREQ(global("who").getCString(), "action");
    EXPECT_EQ(eval("MainSequencer.getNumTriggers()"), "2");
}

// Six triggers on three steps give 18. A hit is counted before the error, so a walk cut short by
// an exception would show as a smaller number.
TEST_F(MainSequencerTest, ErrorsNeverStopTheWalk) {
    ASSERT_TRUE(
        run("global hits = 0; global M = MainSequencer; M.setNumStepsPerPattern(1); M.start();"
            "for (i = 0; i < 6; i = i + 1) {"
            " M.setTrigger(0, 0, table(execute = function() { global hits = hits + 1; x = null; x.y = 1; "
            "})); }"));
    frames(8);  // the new step count makes call 1 step, then calls 4 and 8
    EXPECT_EQ(globalInt("hits"), 18);
    EXPECT_EQ(sequencers().mainState().errorReports, 18);
}

TEST_F(MainSequencerTest, PausesFreezeEveryClockAndAllFiring) {
    ASSERT_TRUE(run(kRecorder));
    ASSERT_TRUE(
        run("MainSequencer.start(); global ind = SEQUENCER(); ind.start(); global indHits = 0;"
            "ind.setTrigger(0, 0, table(execute = function() { indHits = indHits + 1; }));"
            "ind.setNumStepsPerPattern(1);"));
    frames(3);
    const std::string till = eval("MainSequencer.getMSTillNextStep()");
    const float pulse = sequencers().mainState().beatPulse;
    // The independent sequencer steps on call 1 and then has 59.9 ms left. Calls 2, 3 and 24 bring
    // that down to 9.9 ms, so this count still holds during the second pause.
    const int indBefore = globalInt("indHits");
    ASSERT_TRUE(run("SEQUENCER_PauseAllSequencers();"));
    frames(20);
    EXPECT_EQ(globalInt("n"), 0);
    EXPECT_EQ(globalInt("indHits"), indBefore);
    EXPECT_EQ(eval("MainSequencer.getMSTillNextStep()"), till);
    EXPECT_EQ(sequencers().mainState().beatPulse, pulse);
    ASSERT_TRUE(run("SEQUENCER_UnpauseAllSequencers();"));
    frame();
    EXPECT_EQ(fired(), std::vector<int>{24});

    // A process on the stack with _hostPauseProcess set stops the clocks just as the script call
    // does. Call 24 left 58.3 ms, which calls 45 to 48 use up once the flag is cleared.
    ASSERT_TRUE(run("global pauser = table(_hostPauseProcess = 1);"));
    context.processes().stack.push(global("pauser"));
    frames(20);
    EXPECT_EQ(fired(), std::vector<int>{24});
    EXPECT_EQ(globalInt("indHits"), indBefore);
    ASSERT_TRUE(run("pauser._hostPauseProcess = 0;"));
    frames(4);
    EXPECT_EQ(fired(), (std::vector<int>{24, 48}));
}

// An action's own tagForRemoval wins over the host's, which is why keep returns 7 and is not
// marked as tagged.
TEST_F(MainSequencerTest, TriggerAndActionMethods) {
    ASSERT_TRUE(
        run("global keep = table(tagForRemoval = function() { return 7; });"
            "global t = MainSequencer.setTrigger(1, 5, keep, 0);"));
    EXPECT_EQ(eval("t.getPattern()"), "1");
    EXPECT_EQ(eval("t.getStep()"), "5");
    EXPECT_EQ(eval("t.getLooped()"), "0");
    EXPECT_EQ(eval("t.getAction() == keep"), "1");
    EXPECT_EQ(eval("keep.tagForRemoval()"), "7");
    EXPECT_EQ(eval("keep.isTaggedForRemoval()"), "0");
    // Scripts can overwrite a trigger's fields, so the getters convert what they find: a step
    // beyond the int range reads as the largest int, and a non-zero fraction counts as looped.
    ASSERT_TRUE(run("t._hostStep = 1e20; t._hostLooped = 0.5;"));
    EXPECT_EQ(eval("t.getStep()"), "2147483647");
    EXPECT_EQ(eval("t.getLooped()"), "1");
    EXPECT_EQ(eval("callOn(t.getPattern, table())"), "0");
    // The schedule keeps the action whatever scripts do to the trigger and the globals.
    ASSERT_TRUE(
        run("global hit = 0; MainSequencer.setNumStepsPerPattern(1); MainSequencer.start();"
            "global u = MainSequencer.setTrigger(0, 0, table(execute = function() { global hit = 1; }));"
            "u._hostAction = null; global __qb_seq = null; global u = null;"));
    // With the script's references gone, this collection would take the action if the schedule did
    // not hold on to it.
    machine.collectGarbage(true);
    frames(4);
    EXPECT_EQ(globalInt("hit"), 1);
}

// Gives these tests a suite name of their own while they keep eval() and the other helpers.
class IndependentSequencerTest : public MainSequencerTest {};

// Triggers are set on the main first, then B, then A, so the result does not follow the order of
// scheduling. A new independent sequencer has a step due at once, and setBPM(120) does the same
// for the main, so one call steps all three.
TEST_F(IndependentSequencerTest, SequencersStepInCreationOrderBeforeTheMain) {
    ASSERT_TRUE(
        run("global order = \"\"; global M = MainSequencer; M.setNumStepsPerPattern(1); M.start();"
            "M.setBPM(120);"
            "M.setTrigger(0, 0, table(execute = function() { global order = order + \"main \"; }));"
            "global A = SEQUENCER(); global B = SEQUENCER();"
            "B.setTrigger(0, 0, table(execute = function() { global order = order + \"B \"; }));"
            "A.setTrigger(0, 0, table(execute = function() { global order = order + \"A \"; }));"
            "A.start(); B.start();"));
    frame();
    EXPECT_STREQ(global("order").getCString(), "A B main ");
    EXPECT_EQ(eval("A.getCurrentStep()"), "0");
    EXPECT_EQ(eval("A.getBPM()"), "98");
    EXPECT_EQ(eval("A.getMSPerStep()"), "76.5306");
}

// The rules differ from the main's in places: a negative tempo is kept, setNumStepsPerPattern
// refuses a string, and wrong argument counts fail with no message of their own.
TEST_F(IndependentSequencerTest, MethodRules) {
    machine.getGlobals()->setByString(&machine, "nan", gmVariable::makeFloat(std::nanf("")));
    ASSERT_TRUE(run("global S = SEQUENCER(); global a = table();"));
    struct Case {
        const char* setup;
        const char* expression;
        const char* expected;
    };
    // Over 32 steps gotoStep(-33) wraps to 31. From there the next multiple of 8 is 32, which
    // wraps to step 0, and setTriggerOnNext lands on that step too. Note 1 spans two steps, so its
    // time is twice 76.5306 ms. The methods need a real handle: getBPM fails on a plain table and
    // on one whose handle field is the number 3.
    const Case cases[] = {
        {"S.setBPM(98.5);", "S.getBPM()", "98"},
        {"S.setBPM(-5);", "S.getBPM()", "-5"},
        {"", "S.setBPM()", "fail"},
        {"", "S.setBPM(nan)", "fail"},
        {"S.setBPM(98);", "S.getMSPerStep()", "76.5306"},
        {"", "S.getNoteTime(1)", "153.061"},
        {"", "S.setCurrentStep(\"x\")", "fail"},
        {"", "S.gotoStep()", "fail"},
        {"S.gotoStep(-33);", "S.getCurrentStep()", "31"},
        {"", "S.getWrappedStep(2.0)", "fail"},
        {"", "S.getWrappedStep(33)", "1"},
        {"", "S.getNextNoteStep(3)", "0"},
        {"", "S.getNextNoteStep(6)", "fail"},
        {"", "S.setNumStepsPerPattern(\"x\")", "fail"},
        {"", "S.setLoopLen(1, 2)", "fail"},
        {"", "S.setTrigger(a)", "fail"},
        {"", "S.setTrigger(1, 2, a, 1, 1)", "fail"},
        {"", "S.setTrigger16(1, a)", "trigger 0 2 1"},
        {"", "S.setTriggerOnNext(3, a, 0, 1)", "fail"},
        {"", "S.setTriggerOnNext(3, a, 0)", "trigger 0 0 0"},
        {"", "S.getNumTriggers()", "2"},
        {"", "S.moveTriggerToFront()", "fail"},
        {"", "S.restart(1, 2)", "fail"},
        {"", "callOn(S.getBPM, table())", "fail"},
        {"", "callOn(S.getBPM, table(_hostIndependentSequencer = 3))", "fail"},
        {"S.setCurrentStep(3);", "S.getMSTillNextStep16()", "0"},
        {"", "S.getMSTillNextStepAccurate()", "0"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(c.setup)) << c.setup << takeLog();
        EXPECT_EQ(eval(c.expression), c.expected) << c.setup << " " << c.expression;
    }
    EXPECT_EQ(takeLog(), "");
}

TEST_F(IndependentSequencerTest, CountdownTempoZeroAndRestart) {
    ASSERT_TRUE(
        run("global S = SEQUENCER(); global steps = \"\";"
            "global rec = table(execute = function() { global steps = steps + S.getCurrentStep() + \" \"; });"
            "for (i = 0; i < 32; i = i + 1) { S.setTrigger(0, i, rec); }"
            "S.start();"));
    frames(5);  // 98 BPM: a step on call 1, then every 76.53 ms of 16.67 ms calls
    EXPECT_STREQ(global("steps").getCString(), "0 1 ");
    // Even a tempo of 0 makes one step due at once; the other nine calls then take none.
    ASSERT_TRUE(run("S.setBPM(0); global steps = \"\";"));
    frames(10);
    EXPECT_STREQ(global("steps").getCString(), "2 ");
    // A negative tempo steps on each call, which later tests use to get one firing per call.
    ASSERT_TRUE(run("S.setBPM(-1); global steps = \"\";"));
    frames(3);
    EXPECT_STREQ(global("steps").getCString(), "3 4 5 ");

    // The call restart(16) adds a 33rd trigger at step 16. It fires there once, after rec has
    // noted 16, makes 0 the next step, and is then gone, leaving 32.
    ASSERT_TRUE(run("S.setBPM(-1); S.gotoStep(14); S.restart(16); global steps = \"\";"));
    EXPECT_EQ(eval("S.getNumTriggers()"), "33");
    frames(5);
    EXPECT_STREQ(global("steps").getCString(), "15 16 0 1 2 ");
    EXPECT_EQ(eval("S.getNumTriggers()"), "32");
    ASSERT_TRUE(run("S.restart(); global steps = \"\";"));
    frame();
    EXPECT_STREQ(global("steps").getCString(), "0 ");
}

// Lists run by pattern, then step, then order of scheduling, so t2 comes before t2b although t4
// was set before both.
TEST_F(IndependentSequencerTest, TriggerListsWalkTheScheduleInOrder) {
    ASSERT_TRUE(
        run("global S = SEQUENCER(); global a = table(); global b = table();"
            "global t4 = S.setTrigger(0, 4, a); global t2 = S.setTrigger(0, 2, b);"
            "global t2b = S.setTrigger(0, 2, a); global tp = S.setTrigger(1, 0, a);"
            "global walk = function(list) { out = \"\"; for (list.reset(); list.isValid(); list.goToNext()) {"
            " t = list.get(); out = out + t.getPattern() + \".\" + t.getStep() + \" \"; } return out; };"
            "global L = S.getAllTriggers();"));
    ASSERT_TRUE(run("global w = walk(L);"));
    EXPECT_STREQ(global("w").getCString(), "0.2 0.2 0.4 1.0 ");
    EXPECT_EQ(eval("L.size()"), "4");
    EXPECT_EQ(eval("S.getAllTriggers().get() == t2"), "1");
    // The current trigger leaves at the purge after its action is tagged: the list goes invalid.
    ASSERT_TRUE(run("L.reset(); L.goToNext(); L.goToNext(); b.tagForRemoval();"));
    EXPECT_EQ(eval("L.get() == t4"), "1");
    // Puts the list back on t2, whose action b is tagged. The purge runs in the next call even
    // though S was never started.
    ASSERT_TRUE(run("L.reset();"));
    frame();
    EXPECT_EQ(eval("L.isValid()"), "0");
    EXPECT_EQ(eval("L.get()"), "null");
    // Moving on does not revive an invalid list. A reset does, and finds the new first trigger,
    // t2b; the size follows the schedule down from 4 to 3.
    ASSERT_TRUE(run("L.goToNext();"));
    EXPECT_EQ(eval("L.isValid()"), "0");
    ASSERT_TRUE(run("L.reset();"));
    EXPECT_EQ(eval("L.get() == t2b"), "1");
    EXPECT_EQ(eval("L.size()"), "3");
    EXPECT_EQ(eval("callOn(L.size, table())"), "fail");
    EXPECT_EQ(eval("callOn(L.isValid, table())"), "0");

    ASSERT_TRUE(
        run("MainSequencer.setTrigger(0, 3, a); MainSequencer.setTrigger(2, 1, a);"
            "global ML = MainSequencer.getAllTriggers(); global mw = walk(ML);"));
    EXPECT_STREQ(global("mw").getCString(), "0.3 2.1 ");
    EXPECT_EQ(eval("ML.size()"), "2");
}

// At tempo -1 both triggers fire on each call, so three calls give 6 and two more give 10. The
// list keeps the sequencer alive after S is cleared; once L goes as well, a collection ends it.
TEST_F(IndependentSequencerTest, ADroppedSequencerNeverFiresAgain) {
    ASSERT_TRUE(
        run("global hits = 0; global act = table(execute = function() { global hits = hits + 1; });"
            "global S = SEQUENCER(); S.setNumStepsPerPattern(1); S.setBPM(-1); S.start();"
            "S.setTrigger(0, 0, act); S.setTrigger(0, 0, table(execute = function() { global hits = hits + "
            "1; }));"
            "global L = S.getAllTriggers();"));
    frames(3);
    EXPECT_EQ(globalInt("hits"), 6);
    // The list still holds the handle; the sequencer lives on with it.
    ASSERT_TRUE(run("global S = null;"));
    machine.collectGarbage(true);
    frames(2);
    EXPECT_EQ(globalInt("hits"), 10);
    ASSERT_TRUE(run("global L = null;"));
    machine.collectGarbage(true);
    frames(3);
    EXPECT_EQ(globalInt("hits"), 10);
    // Its action table lives on elsewhere and still fires nothing; the machine stays sound.
    ASSERT_TRUE(run("act.execute();"));
    EXPECT_EQ(globalInt("hits"), 11);
    machine.collectGarbage(true);
    frames(2);
    EXPECT_EQ(globalInt("hits"), 11);
}

TEST_F(IndependentSequencerTest, ADroppedSequencerIsFoundOutWithoutAForcedCollection) {
    ASSERT_TRUE(
        run("global hits = 0; global S = SEQUENCER(); S.setNumStepsPerPattern(1); S.setBPM(-1);"
            "S.start(); S.setTrigger(0, 0, table(execute = function() { global hits = hits + 1; }));"));
    frames(2);
    ASSERT_TRUE(run("global S = null;"));
    // Let the incremental collector run as the loop does; the sequencer stops once it is garbage.
    machine.setDesiredMemoryUsageAuto(false);
    machine.setDesiredMemoryUsageSoft(1);
    machine.setDesiredMemoryUsageHard(1 << 30);
    for (int i = 0; i < 50; ++i) {
        machine.execute(16);
        frame();
    }
    // A sequencer that never stopped would have 52 hits by now, 2 from before the loop and 50 from
    // it. Fewer than 40 means that it stopped within the loop.
    const int after = globalInt("hits");
    frames(10);
    EXPECT_EQ(globalInt("hits"), after);
    EXPECT_LT(after, 40);
}

// S steps first, and its first action drops both handles and collects. S still finishes its own
// firing, giving 1 + 10, but T, due on the same call, is gone before its turn, so its 100 is
// missing.
TEST_F(IndependentSequencerTest, ActionsThatDropAndCollectDuringAFiring) {
    ASSERT_TRUE(run(
        "global hits = 0; global S = SEQUENCER(); S.setNumStepsPerPattern(1); S.setBPM(-1); S.start();"
        "global T = SEQUENCER(); T.setNumStepsPerPattern(1); T.setBPM(-1); T.start();"
        "S.setTrigger(0, 0, table(execute = function() { global hits = hits + 1; global T = null; global S = "
        "null;"
        " sysCollectGarbage(1); }));"
        "S.setTrigger(0, 0, table(execute = function() { global hits = hits + 10; sysCollectGarbage(1); }));"
        "T.setTrigger(0, 0, table(execute = function() { global hits = hits + 100; }));"));
    frame();
    EXPECT_EQ(globalInt("hits"), 11);
    machine.collectGarbage(true);
    frames(3);
    EXPECT_EQ(globalInt("hits"), 11);
}

// Rows 0 and 2 are marked dirty and row 1 is not, so id 1 is not passed on. The function notes the
// id before it fails, which makes each try visible. The calls string is a script global, apart
// from the fixture's counter.
TEST_F(MainSequencerTest, MusicRegistrationWaitsForTheGameProcessAndRetriesFailures) {
    ASSERT_TRUE(
        run("global calls = \"\"; global __qb_all = table();"
            "for (i = 0; i < 3; i = i + 1) { __qb_all[i] = table(Entity = table(id = i),"
            " _hostMusicRegistrationDirty = 1); }"
            "__qb_all[1]._hostMusicRegistrationDirty = 0;"
            "global __qb_active = table(registerEntityIntoMusicTriggerList = function(e) {"
            " global calls = calls + e.id + \" \"; if (e.id == 2 && failing) { x = null; x.y = 1; } });"
            "global failing = 1;"));
    // Raised once; the rows still dirty keep the request pending from call to call with no second
    // raise.
    sequencers().raiseMusicRegistration();
    frame();  // no screenData yet: nothing is called, all stays pending
    EXPECT_STREQ(global("calls").getCString(), "");
    ASSERT_TRUE(run("__qb_active.screenData = table();"));
    frame();
    // Both dirty rows are tried. The error on 2 leaves that row marked while row 0 is done, so the
    // next call tries 2 alone.
    EXPECT_STREQ(global("calls").getCString(), "0 2 ");
    frame();
    EXPECT_STREQ(global("calls").getCString(), "0 2 2 ");
    ASSERT_TRUE(run("global failing = 0;"));
    // The first of these calls succeeds with row 2 and clears its mark, so the other two add
    // nothing.
    frames(3);
    EXPECT_STREQ(global("calls").getCString(), "0 2 2 2 ");
    EXPECT_EQ(eval("__qb_all[2]._hostMusicRegistrationDirty"), "0");
    EXPECT_FALSE(sequencers().musicRegistrationPending());
}

}  // namespace
