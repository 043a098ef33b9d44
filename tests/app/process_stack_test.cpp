// Starting processes by name, one phase over the stack (snapshot, live-stack and termination rules,
// init retried, the draw layer restored) and the entity update pass with its skip rules.

#include "app/process_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/script/call_helpers.h"
#include "app/script/host_api.h"
#include "app/script_eval.h"
#include "app/services/neutral_services.h"
#include "support/test_files.h"

namespace {

// Lets a test choose the pausing stack position through a field, with no pausing script needed.
// The default of -1 means nobody pauses, so tests that leave it alone see every phase run over the
// whole stack.
class FixedPause : public NeutralEntityService {
public:
    using NeutralEntityService::NeutralEntityService;
    int findPausingProcess(gmMachine*) override { return pausing; }
    int pausing = -1;
};

// Gives each of the first three entity indexes its own state: 0 disabled, 1 enabled, 2 unknown.
// The entity table is ignored, so a state belongs to a position in the list and not to a
// particular entity.
class FixedStates : public NeutralPhysicsHostService {
public:
    // Indexes from 3 up answer unknown without touching the array, so a list of twelve entities
    // still needs only three slots.
    int entityStateAt(int index, gmTableObject*) override {
        return index < 3 ? states[index] : ENTITY_STATE_UNKNOWN;
    }
    int states[3] = {ENTITY_STATE_DISABLED, ENTITY_STATE_ENABLED, ENTITY_STATE_UNKNOWN};
};

// Every phase method appends "<name>.<phase> " to the global `calls`.
constexpr const char* kRecorder =
    "global calls = \"\";"
    "global proc = function(name, extra) {"
    "  p = table(name = name, _hostInited = 1);"
    "  p.update = function() { global calls; calls = calls + .name + \".update \"; };"
    "  p.postUpdate = function() { global calls; calls = calls + .name + \".postUpdate \"; };"
    "  p.draw = function() { global calls; calls = calls + .name + \".draw \"; };"
    "  p.postDraw = function() { global calls; calls = calls + .name + \".postDraw\" + __qb_layer() + \" \"; "
    "};"
    "  return p;"
    "};";

// Builds processes in script and stacks them from the host. Script methods write to the global
// `calls`, which the host reads back after each phase, so one string shows both which methods ran
// and in what order.
class ProcessStackTest : public apptest::ScriptEvalTest {
protected:
    ProcessStackTest() : pause(context.world()) {
        context.services().entities = &pause;
        // The lambda captures nothing, which is what lets the unary plus below turn it into a
        // plain native function pointer. It therefore finds the draw layer through the calling
        // thread's machine and not through the fixture.
        static auto layer = [](gmThread* a_thread) {
            a_thread->pushInt(hostContext(a_thread->getMachine()).processes().processDrawLayer);
            return 0;
        };
        gmFunctionEntry row{"__qb_layer", +layer, nullptr};
        machine.registerLibrary(&row, 1);
        EXPECT_EQ(run(kRecorder), 0);
    }

    // Pushes the named processes made by `proc`.
    void stackOf(std::initializer_list<const char*> names) {
        // List order is push order, so the first name ends up at the bottom of the stack. For "a"
        // the script is `global a = proc("a");`, and the new global is then pushed.
        for (const char* name : names) {
            ASSERT_EQ(run(std::string("global ") + name + " = proc(\"" + name + "\");"), 0);
            stack().push(global(name));
        }
    }
    ProcessStack& stack() { return context.processes().stack; }
    std::string calls() { return global("calls").getCString(); }
    // Empties `calls` first, so an expected string covers this phase alone. The null variable is
    // the excluded process: no process is left out.
    void phase(const char* name) {
        setGlobal("calls", gmVariable(machine.allocStringObject("")));
        runProcessPhase(&machine, gmVariable(), name, nullptr, 0);
    }
    // The pending log entries without their line breaks; the log is emptied.
    static std::string logText(gmMachine& m) {
        // Joins all entries, so a comparison with one message also proves that nothing else was
        // logged. Only line breaks at the very end are dropped; those between entries stay.
        std::string text;
        bool first = true;
        for (const char* entry = m.getLog().getEntry(&first); entry; entry = m.getLog().getEntry(&first))
            text += entry;
        // Without the reset, the next check would read these entries again along with its own.
        m.getLog().reset();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string logText() { return logText(machine); }

    FixedPause pause;
};

TEST_F(ProcessStackTest, PhasesRunBottomUpOverTheSnapshot) {
    stackOf({"a", "b", "c"});
    // While b runs, c above it is still to come and d is not stacked yet. The pass must therefore
    // notice c's termination when its turn arrives, yet must not pick up d, which was added after
    // the snapshot was taken.
    ASSERT_EQ(
        run("b.update = function() { global calls; calls = calls + \"b.update \"; c._hostTerminated = 1;"
            "  GameSystem_push(); };"),
        0);
    static auto pushD = [](gmThread* a_thread) {
        gmMachine* m = a_thread->getMachine();
        gmVariable d = m->getGlobals()->getByString(m, "d");
        ProcessStack& live = hostContext(m).processes().stack;
        // b updates in both passes below, so this check keeps d from being pushed a second time.
        if (live.indexOf(d.getTableObject()) < 0) live.push(d);
        return 0;
    };
    gmFunctionEntry row{"GameSystem_push", +pushD, nullptr};
    machine.registerLibrary(&row, 1);
    ASSERT_EQ(run("global d = proc(\"d\");"), 0);
    phase("update");
    EXPECT_EQ(calls(), "a.update b.update ") << "c terminated inside the pass, d pushed inside it";
    // Now d was stacked before the pass began and is part of the snapshot, while c keeps its
    // termination flag and stays skipped.
    phase("update");
    EXPECT_EQ(calls(), "a.update b.update d.update ");

    // Called directly and not through phase(), so `calls` is not emptied and the new entries
    // follow those of the last update. Process a is excluded by value and c is still terminated,
    // which leaves b and d.
    runProcessPhase(&machine, global("a"), "postUpdate", nullptr, 0);
    EXPECT_EQ(calls(), "a.update b.update d.update b.postUpdate d.postUpdate ") << "the excluded process";
}

TEST_F(ProcessStackTest, DeepStacksRunEveryEntryOfTheirSnapshot) {
    // Small stacks are copied inline and larger ones spill: both sizes keep the snapshot rule.
    for (int depth : {8, 11}) {
        // The second depth must start from an empty stack, or the processes of the first round
        // would run ahead of its own.
        stack().clear();
        std::string expected;
        for (int i = 0; i < depth; ++i) {
            const std::string name = "deep" + std::to_string(i);
            ASSERT_EQ(run("global " + name + " = proc(\"" + name + "\");"), 0);
            stack().push(global(name.c_str()));
            expected += name + ".update ";
        }
        // The bottom process does the pushing, so the stack grows at the earliest moment, with the
        // rest of the snapshot still to run. A loop over the live stack would reach `late` in this
        // same pass.
        ASSERT_EQ(run("global late = proc(\"late\"); deep0.update = function() { global calls;"
                      " calls = calls + \"deep0.update \"; GameSystem_pushLate(); };"),
                  0);
        // Needs no check for an earlier push: the second pass pushes `late` again, but an entry
        // added then is outside that pass's snapshot too, so late.update still shows up once.
        static auto pushLate = [](gmThread* a_thread) {
            gmMachine* m = a_thread->getMachine();
            hostContext(m).processes().stack.push(m->getGlobals()->getByString(m, "late"));
            return 0;
        };
        gmFunctionEntry row{"GameSystem_pushLate", +pushLate, nullptr};
        machine.registerLibrary(&row, 1);
        phase("update");
        EXPECT_EQ(calls(), expected) << depth << " deep: the process pushed inside the pass waits";
        phase("update");
        EXPECT_EQ(calls(), expected + "late.update ") << depth << " deep";
    }
}

// The four calls of p.init return 0, return 0.0, raise an exception, and finally fall off the end
// with no value. The first three leave the process uninited and are tried again; the null of the
// fourth counts as done.
TEST_F(ProcessStackTest, InitRunsUntilItReturnsSomethingButZero) {
    ASSERT_EQ(
        run("global n = 0; global p = table(Process = table());"
            "p.init = function() { global n; n = n + 1; if (n == 1) { return 0; } if (n == 2) { return 0.0; }"
            "  if (n == 3) { return 1 % table(); } };"
            "global q = table(_hostEnabled = 0, update = function() { global calls; calls = \"q\"; });"),
        0);
    stack().push(global("p"));
    stack().push(global("q"));
    for (int i = 0; i < 3; ++i) {
        // The third init raises and the error goes to stderr. The text is captured and dropped to
        // keep the test output readable.
        testing::internal::CaptureStderr();
        phase("init");
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(eval("p._hostInited").isNull()) << "after call " << i + 1;
    }
    phase("init");
    EXPECT_EQ(evalInt("n"), 4);
    EXPECT_EQ(evalInt("p._hostInited"), 1);
    // The flag is also written to the table in the process's `Process` field, not just to the
    // process itself.
    EXPECT_EQ(evalInt("p.Process._hostInited"), 1);
    phase("init");
    EXPECT_EQ(evalInt("n"), 4) << "an inited process gets no init";
    EXPECT_EQ(evalInt("q._hostInited"), 1) << "no init method: inited at once";
    // phase() has emptied `calls`, and p has no update method, so any text here could come only
    // from the disabled q.
    phase("update");
    EXPECT_EQ(calls(), "") << "a disabled process gets init only";
}

TEST_F(ProcessStackTest, APausingProcessHoldsTheOnesBelowForUpdatesOnly) {
    stackOf({"a", "b", "c", "d"});
    // Index 2 is c. The pausing process itself and those above it keep updating; a and b, below
    // it, are held.
    pause.pausing = 2;
    phase("update");
    EXPECT_EQ(calls(), "c.update d.update ");
    phase("postUpdate");
    EXPECT_EQ(calls(), "c.postUpdate d.postUpdate ");
    phase("draw");
    EXPECT_EQ(calls(), "a.draw b.draw c.draw d.draw ");
    // The top process d has index 3, so no entry reaches 4 and all of them count as below the
    // pause.
    pause.pausing = 4;
    phase("update");
    EXPECT_EQ(calls(), "") << "a pause index beyond the stack stops every update";
}

TEST_F(ProcessStackTest, TheDrawLayerIsRestoredAfterEveryCall) {
    stackOf({"a", "b"});
    // a records its layer before it raises, so the expected string can show the layer of the
    // failing call as well.
    ASSERT_EQ(run("a.postDraw = function() { global calls; calls = calls + \"a\" + __qb_layer() + \" \"; x = "
                  "1 % table(); };"),
              0);
    // Neither call runs on layer 7, so finding 7 at the end tells a real restore from a leftover
    // of the last call.
    context.processes().processDrawLayer = 7;
    testing::internal::CaptureStderr();
    phase("postDraw");
    const std::string errors = testing::internal::GetCapturedStderr();
    // Each process draws on its stack index plus one: a at index 0 sees layer 1, b at index 1 sees
    // layer 2. That b ran at all shows that the exception in a does not end the phase.
    EXPECT_EQ(calls(), "a1 b.postDraw2 ");
    // Proves that a really raised; otherwise the restore after a failing call would not have been
    // exercised.
    EXPECT_NE(errors.find("operator mod undefined"), std::string::npos) << errors;
    EXPECT_EQ(context.processes().processDrawLayer, 7);
}

// Each underscore in a process name becomes a slash, so Foo_Bar is read from Foo/Bar.gm. That
// script defines a global function of the same name, which receives a prepared table and may add a
// constructor to it.
TEST_F(ProcessStackTest, StartingAProcessByName) {
    testfiles::TempDir dir;
    testfiles::writeBytes(
        dir / "Foo/Bar.gm",
        "global Foo_Bar = function(p) { p.constructor = function() { global built; built = .name; };"
        "  return 5; };");
    // The file is really on disk, so the failure expected for this name below is not simply due to
    // an absent file.
    testfiles::writeBytes(dir / "secret.gm", "global a_.._secret = function(p) { return p; };");
    ASSERT_TRUE(context.vfs().addAssetDirectory(dir.path()));

    gmVariable process = startProcess(&machine, "Foo_Bar", true);
    ASSERT_TRUE(process.isTable()) << logText();
    EXPECT_EQ(stack().size(), 1);
    EXPECT_EQ(global("__qb_active").getTableObject(), process.getTableObject());
    EXPECT_STREQ(eval("__qb_procs[\"Foo_Bar\"]._hostProc").getCString(), "Foo_Bar");
    // `built` comes from .name inside the constructor, and the script never sets a name, so
    // startProcess must have filled it in before the constructor ran.
    EXPECT_EQ(evalText("built"), "Foo_Bar") << "a number result: the table passed in is the process";
    EXPECT_EQ(evalText("__qb_active._hostEntType"), "Foo_Bar");
    // The script defines none of these methods; they are supplied by the host when the process
    // starts.
    for (const char* method : {"getPhysicsData", "terminate", "getMinCX", "setupDrawList"})
        EXPECT_TRUE(eval(std::string("__qb_active.") + method).isFunction()) << method;
    EXPECT_EQ(eval("__qb_processStack[0]").getTableObject(), process.getTableObject());

    struct Failure {
        const char* name;
        const char* message;
    };
    const Failure failures[] = {
        {"Foo_Missing", "ERROR: Could not load script Foo/Missing.gm"},
        {"a_.._secret", "ERROR: Could not load script a/../secret.gm"},
        {"__community_levels_x", "ERROR: Could not load script //community/levels/x.gm"},
    };
    // logText() empties the log each time, so each name must produce exactly its own message. The
    // stack size shows that nothing is pushed when loading fails.
    for (const Failure& failure : failures) {
        EXPECT_TRUE(startProcess(&machine, failure.name, false).isNull()) << failure.name;
        EXPECT_EQ(logText(), failure.message);
        EXPECT_EQ(stack().size(), 1);
    }
    // A second host with no asset directory. `Plain` exists there but is a number, so it can't be
    // called to make a process.
    HostContext bare;
    gmMachine& other = bare.createMachine();
    registerHostApi(bare, "");
    ASSERT_EQ(other.executeString("global Plain = 3;"), 0);
    EXPECT_TRUE(startProcess(&other, "Plain", false).isNull());
    EXPECT_EQ(logText(other), "unimplemented process Plain") << "no file system: nothing is read";

    // `Broken` is already a global, so the start succeeds without a Broken.gm in the directory and
    // gets as far as the constructor.
    ASSERT_EQ(
        run("global Broken = function(p) { p.constructor = function() { x = 1 % table(); }; return p; };"),
        0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(startProcess(&machine, "Broken", false).isNull());
    testing::internal::GetCapturedStderr();
    // A null result therefore doesn't mean that the stack is unchanged.
    EXPECT_EQ(stack().size(), 2) << "a failing constructor leaves its process stacked";
    EXPECT_EQ(global("__qb_active").getTableObject(), process.getTableObject());
}

TEST_F(ProcessStackTest, RunProcessFromAScriptReadsItsFile) {
    testfiles::TempDir dir;
    // This function returns a table of its own and ignores p. The returned table then becomes the
    // process, which is why `kind` can be read from the result.
    testfiles::writeBytes(dir / "Foo/Bar.gm",
                          "global Foo_Bar = function(p) { return table(kind = \"bar\"); };");
    ASSERT_TRUE(context.vfs().addAssetDirectory(dir.path()));
    EXPECT_EQ(evalText("GameSystem.runProcess(\"Foo_Bar\").kind"), "bar");
    // A missing file gives the script null and a log entry, not an exception.
    EXPECT_TRUE(eval("GameSystem.runProcess(\"Foo_Gone\")").isNull());
    EXPECT_EQ(logText(), "ERROR: Could not load script Foo/Gone.gm");
    EXPECT_EQ(evalText("GameSystem.startNewProcessList(\"Foo_Bar\").kind"), "bar");
    // Two processes were started by now, yet the count is 1: the new list holds only its own
    // process.
    EXPECT_EQ(evalInt("GameSystem.getProcessCount()"), 1);
}

// Runs the entity pass over the global `__qb_all`, where a key is the entity's index and so also
// picks its answer from FixedStates. The entities made by `ent` append their _hostProc to `calls`.
class EntityPassTest : public ProcessStackTest {
protected:
    EntityPassTest() {
        context.services().physicsHost = &states;
        EXPECT_EQ(run("global level = table(startLevel = 1);"
                      "global ent = function(name) { e = table(_hostProc = name, _hostCtorRan = 1);"
                      "  e.update = function() { global calls; calls = calls + ._hostProc + \" \"; };"
                      "  return e; };"
                      "global __qb_all = table();"),
                  0);
    }
    std::string pass(const char* phaseName = "update") {
        setGlobal("calls", gmVariable(machine.allocStringObject("")));
        updateEntities(&machine, global("level"), phaseName, nullptr, 0);
        return calls();
    }

    FixedStates states;
};

// Each entry of the list breaks one rule, apart from 1, 2 and 8, which run. Entry 2 has an unknown
// state, so only the disabled state holds an entity back. Entry 7 has its update on __behavior
// alone, which this pass does not search.
TEST_F(EntityPassTest, SkipRules) {
    ASSERT_EQ(
        run("__qb_all[0] = ent(\"zero\"); __qb_all[1] = ent(\"one\"); __qb_all[2] = ent(\"two\");"
            "__qb_all[3] = ent(\"MyProcess\"); __qb_all[4] = ent(\"quiet\"); __qb_all[4]._hostNoUpdate = 1;"
            "__qb_all[5] = table(update = __qb_all[1].update); __qb_all[6] = ent(\"off\"); "
            "__qb_all[6]._hostEnabled = 0;"
            "__qb_all[7] = ent(\"behaved\"); __qb_all[7].update = null; __qb_all[7].__behavior = "
            "table(update = __qb_all[1].update);"
            "__qb_all[8] = ent(\"phys\"); __qb_all[8].PhysicsData = table(); __qb_all[8].mainpb = table();"),
        0);
    EXPECT_EQ(pass(), "one two phys ") << "state 0, processes, no-update, no _hostProc, disabled and "
                                          "behaviour-only methods are skipped";
    // PhysicsData started as an empty table, so both links were made by the pass: _hostOwner leads
    // back to the entity, and body is the very table held in mainpb.
    EXPECT_EQ(eval("__qb_all[8].PhysicsData._hostOwner").getTableObject(),
              eval("__qb_all[8]").getTableObject());
    EXPECT_EQ(eval("__qb_all[8].PhysicsData.body").getTableObject(),
              eval("__qb_all[8].mainpb").getTableObject());
    EXPECT_EQ(pass("postUpdate"), "");

    // From here one condition at a time is broken and then put back, so each empty result has a
    // single cause.
    ASSERT_EQ(run("level.startLevel = 0;"), 0);
    EXPECT_EQ(pass(), "");
    ASSERT_EQ(run("level.startLevel = 1;"), 0);
    // For the process stack, index 0 would hold nothing back, as nothing lies below it. For
    // entities, any pausing process stops the whole pass.
    pause.pausing = 0;
    EXPECT_EQ(pass(), "");
    pause.pausing = -1;
    context.gameSystem().shouldUpdateEntities = false;
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(pass("postUpdate"), "") << "no entity has postUpdate";
    context.gameSystem().shouldUpdateEntities = true;
    // Entity 0 is disabled, so entity 1 is the first to run. Since "two" and "phys" don't follow,
    // the flag must be read between entities and not just once at the start.
    ASSERT_EQ(run("__qb_all[1].update = function() { global calls; calls = calls + \"one \";"
                  "  GameSystem.setIsShouldUpdateEntities(0); };"),
              0);
    EXPECT_EQ(pass(), "one ") << "turning updates off stops the pass";
}

TEST_F(EntityPassTest, ProfileLinesEvery120UpdatePasses) {
    ::setenv("QB_PROFILE_DETAIL", "", 1);
    std::string script;
    // Twelve different owner names, two more than the ten lines expected, so the limit on the
    // report is reached.
    for (int i = 0; i < 12; ++i)
        script += "__qb_all[" + std::to_string(i) + "] = ent(\"kind" + std::to_string(i) + "\");";
    ASSERT_EQ(run(script), 0);
    // Index 0 is disabled by default, which would keep kind0 out of the pass.
    states.states[0] = ENTITY_STATE_UNKNOWN;
    testing::internal::CaptureStderr();
    // One pass short of the report. The 120th gets a capture of its own, so a report that comes
    // early shows up in `early`.
    for (int i = 0; i < 119; ++i) pass();
    std::string early = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    pass();
    std::string report = testing::internal::GetCapturedStderr();
    ::unsetenv("QB_PROFILE_DETAIL");
    EXPECT_EQ(early, "");
    int lines = 0;
    // The search resumes one character past the last match, so each line is counted once.
    for (size_t at = report.find("PROFILE_ENTITY owner=kind"); at != std::string::npos;
         at = report.find("PROFILE_ENTITY owner=kind", at + 1))
        ++lines;
    EXPECT_EQ(lines, 10) << report;
    // Each entity is updated once a pass, so 120 passes give 120 calls per owner.
    EXPECT_NE(report.find(" calls=120 call_ms="), std::string::npos) << report;
}

}  // namespace
