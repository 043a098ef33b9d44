// Calling scripts from the host and reading host objects: call statuses, behaviour lookup, number,
// truth and vector reads, and the entity helpers.

#include "app/script/call_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "app/services/neutral_services.h"
#include "app/script_machine.h"
#include "script/function_object.h"
#include "script/string_object.h"
#include "script/thread.h"

namespace {

// Replaces one service of the set for a scope.
template <typename Service>
class ServiceOverride {
public:
    // m_saved is initialised before the body runs, so it still gets the old pointer. After the
    // assignment the slot no longer holds it.
    ServiceOverride(Service*& slot, Service* replacement) : m_slot(slot), m_saved(slot) {
        slot = replacement;
    }
    // Being a destructor, it also restores the service when a failed ASSERT leaves the test early.
    ~ServiceOverride() { m_slot = m_saved; }
    // A copy would write the saved pointer back a second time, perhaps over a later override.
    ServiceOverride(const ServiceOverride&) = delete;
    ServiceOverride& operator=(const ServiceOverride&) = delete;

private:
    // A reference to the pointer inside the service set; a plain copy of the pointer would leave
    // the set itself unchanged.
    Service*& m_slot;
    Service* m_saved;
};

int pushFortyTwo(gmThread* thread) {
    thread->pushInt(42);
    return GM_OK;
}
// Fails the way a native with bad arguments does: a log entry, then GM_EXCEPTION. The host call
// reports CALL_FAILED for this, while an exception raised in script code gives CALL_EXCEPTION.
int failWithMessage(gmThread* thread) {
    thread->getMachine()->getLog().logEntry("expecting 1 param(s)");
    return GM_EXCEPTION;
}
int goToSleep(gmThread* thread) {
    // The wake-up time has to be set before the sleep code is returned, as the scheduler goes by
    // this stamp. It lies 1000 ahead of the machine's clock.
    thread->setTimeStamp(static_cast<unsigned>(thread->getMachine()->getTime() + 1000));
    return GM_SYS_SLEEP;
}
int yieldNow(gmThread*) {
    return GM_SYS_YIELD;
}
// Runs a script that raises an exception on a thread of its own, then returns normally.
int raiseElsewhere(gmThread* thread) {
    // The result is ignored and the caller gets GM_OK, so the failure can be seen only through
    // what the machine itself recorded.
    thread->getMachine()->executeString("x = 1 % table();");
    return GM_OK;
}
int pushZArgument(gmThread* thread) {
    // Hands over its own thread, so readZArgument sees exactly the arguments the script passed.
    // The answer is pushed as a float even when the script gave an int.
    thread->pushFloat(readZArgument(thread));
    return GM_OK;
}

class CallHelpersTest : public apptest::ScriptMachineTest {
protected:
    // The global is what keeps the function object reachable for the collector; the raw pointers
    // in keep_ don't. The vector only supplies the number, so the first object becomes
    // `__native1`.
    gmFunctionObject* native(gmNativeFunction function) {
        gmFunctionObject* object = machine.allocFunctionObject(function);
        keep_.push_back(object);
        setGlobal(("__native" + std::to_string(keep_.size())).c_str(), gmVariable(object));
        return object;
    }
    gmTableObject* table(const char* name) { return global(name).getTableObject(); }
    gmVariable str(const char* text) { return gmVariable(machine.allocStringObject(text)); }

    std::vector<gmFunctionObject*> keep_;
};

TEST_F(CallHelpersTest, MethodsAreFoundOnTheObjectThenOnItsBehaviour) {
    // `onlyBeh` returns whether `this` is the behaviour table. The result 1 for obj.onlyBeh thus
    // shows that a method found on the behaviour runs with the behaviour as `this`, while obj.self
    // runs with the object.
    ASSERT_EQ(run("global beh = table(onlyBeh = function() { return this == beh; });"
                  "global obj = table(_hostBehavior = beh, own = function(a, b) { return a + b; },"
                  "                   self = function() { return this == obj; });"
                  "global old = table(__behavior = beh);"
                  "global plain = table(onlyBeh = 7);"),
              0);
    struct Case {
        const char* object;
        const char* method;
        std::vector<gmVariable> args;
        int status;
        gmVariable result;
    };
    // A missing method is no error: the call counts as finished with a null result. A field that
    // isn't a function, such as the 7 in `plain`, is treated the same. Only a target that isn't a
    // table gives an exception status.
    const Case cases[] = {
        {"obj",
         "own",
         {gmVariable::makeInt(2), gmVariable::makeInt(3)},
         CALL_FINISHED,
         gmVariable::makeInt(5)},
        {"obj", "self", {}, CALL_FINISHED, gmVariable::makeInt(1)},
        {"obj", "onlyBeh", {}, CALL_FINISHED, gmVariable::makeInt(1)},
        {"old", "onlyBeh", {}, CALL_FINISHED, gmVariable::makeInt(1)},
        {"obj", "missing", {}, CALL_FINISHED, gmVariable()},
        {"plain", "onlyBeh", {}, CALL_FINISHED, gmVariable()},
        {"notATable", "own", {}, CALL_EXCEPTION, gmVariable()},
    };
    setGlobal("notATable", gmVariable::makeInt(5));
    for (const Case& c : cases) {
        // No row expects -99, so a result left unwritten would be noticed, also in the rows that
        // expect null.
        gmVariable result = gmVariable::makeInt(-99);
        int status = callScriptMethod(&machine, global(c.object), c.method, c.args.data(),
                                      static_cast<int>(c.args.size()), &result);
        EXPECT_EQ(status, c.status) << c.object << "." << c.method;
        EXPECT_TRUE(gmSameKey(result, c.result)) << c.object << "." << c.method;
    }
    // The result pointer may be left out when the caller doesn't need the value.
    EXPECT_EQ(callScriptMethod(&machine, global("obj"), "self", nullptr, 0), CALL_FINISHED);
}

TEST_F(CallHelpersTest, FunctionCallStatuses) {
    ASSERT_EQ(run("global twice = function(a) { return a * 2; };"
                  "global broken = function() { return 1 % table(); };"
                  "global indirect = function() { raise(); return 3; };"),
              0);
    // `indirect` was compiled before this global existed. That works because the name is looked up
    // when the call runs.
    setGlobal("raise", gmVariable(native(raiseElsewhere)));
    gmVariable arg = gmVariable::makeInt(21);
    gmVariable result;

    EXPECT_EQ(
        callScriptFunction(&machine, global("twice").getFunctionObject(), gmVariable(), &arg, 1, &result),
        CALL_FINISHED);
    EXPECT_EQ(result.getInt(), 42);

    // The script call above also gave 42 (21 * 2). Without clearing it, a native result that was
    // never stored would pass unnoticed.
    result.setNull();
    EXPECT_EQ(callScriptFunction(&machine, native(pushFortyTwo), gmVariable(), nullptr, 0, &result),
              CALL_FINISHED);
    EXPECT_EQ(result.getInt(), 42);

    testing::internal::CaptureStderr();
    EXPECT_EQ(callScriptFunction(&machine, global("broken").getFunctionObject(), gmVariable(), nullptr, 0),
              CALL_EXCEPTION);
    // The inner thread's exception makes the outer, finished call a failure too.
    EXPECT_EQ(callScriptFunction(&machine, global("indirect").getFunctionObject(), gmVariable(), nullptr, 0),
              CALL_EXCEPTION);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GM exception in thread"), std::string::npos);

    EXPECT_EQ(callScriptFunction(&machine, native(failWithMessage), gmVariable(), nullptr, 0), CALL_FAILED);
    EXPECT_EQ(callScriptFunction(&machine, nullptr, gmVariable(), nullptr, 0), CALL_FAILED);
    // Drops the message logged by failWithMessage so that it doesn't stay behind in the log.
    machine.getLog().reset();

    // Taken after the finished and failed calls, so the counts below show only what yielding and
    // sleeping leave behind. A yielded call is removed; a sleeping one stays.
    const int threadsBefore = machine.getNumThreads();
    EXPECT_EQ(callScriptFunction(&machine, native(yieldNow), gmVariable(), nullptr, 0), CALL_YIELDED);
    EXPECT_EQ(machine.getNumThreads(), threadsBefore);
    EXPECT_EQ(callScriptFunction(&machine, native(goToSleep), gmVariable(), nullptr, 0), CALL_SLEEPING);
    EXPECT_EQ(machine.getNumThreads(), threadsBefore + 1);  // the sleeper stays with the scheduler
}

// A script function called from the host runs on a thread of its own: a fresh id each call, the
// machine told of its start and end, its arguments padded or cut to the function's parameters, and
// a yield, a sleep, a kill or a collection inside it treated as on any other thread.
TEST_F(CallHelpersTest, ScriptCallsRunOnThreadsOfTheirOwn) {
    // One script for each way a call can end or be disturbed. `churn` makes 200 tables and then
    // forces a full collection while its own thread is still running.
    ASSERT_EQ(run("global id = function() { return threadId(); };"
                  "global args = function(a, b) { local c = 5; return table(a = a, b = b, c = c); };"
                  "global yielding = function() { yield(); return 1; };"
                  "global sleeping = function() { sleep(1); return 1; };"
                  "global suicide = function() { threadKill(threadId()); return 1; };"
                  "global churn = function() { for (i = 0; i < 200; i = i + 1) { table(i); }"
                  "    sysCollectGarbage(true); return i; };"),
              0);
    auto call = [&](const char* name, const gmVariable* callArgs = nullptr, int count = 0,
                    gmVariable* result = nullptr) {
        return callScriptFunction(&machine, global(name).getFunctionObject(), gmVariable(), callArgs, count, result);
    };

    gmVariable first, second;
    ASSERT_EQ(call("id", nullptr, 0, &first), CALL_FINISHED);
    ASSERT_EQ(call("id", nullptr, 0, &second), CALL_FINISHED);
    // The ids differ by exactly one, so the host call uses up a single id and starts no helper
    // thread in between.
    EXPECT_EQ(second.getInt(), first.getInt() + 1) << "each call is a new thread";
    EXPECT_EQ(machine.getThread(first.getInt()), nullptr) << "a finished call leaves no thread behind";

    const gmVariable three[] = {gmVariable::makeInt(1), gmVariable::makeInt(2), gmVariable::makeInt(3)};
    struct ArgCase {
        int count;
        int a, b;  // -1 for null
    };
    // `args` has two parameters. With no arguments both are null, with one only b is, and with
    // three the last is cut: c is 5 and not the 3 that was passed.
    for (const ArgCase& c : {ArgCase{0, -1, -1}, ArgCase{1, 1, -1}, ArgCase{3, 1, 2}}) {
        gmVariable result;
        ASSERT_EQ(call("args", three, c.count, &result), CALL_FINISHED) << c.count;
        gmTableObject* t = result.getTableObject();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getByString(&machine, "a").isNull() ? -1 : t->getByString(&machine, "a").getInt(), c.a);
        EXPECT_EQ(t->getByString(&machine, "b").isNull() ? -1 : t->getByString(&machine, "b").getInt(), c.b);
        EXPECT_EQ(t->getByString(&machine, "c").getInt(), 5) << "locals start null, past the arguments";
    }

    const int threadsBefore = machine.getNumThreads();
    // A script that calls yield() gives CALL_RUNNING, unlike the native yieldNow above, which
    // gives CALL_YIELDED. In both cases the thread is gone afterwards.
    EXPECT_EQ(call("yielding"), CALL_RUNNING) << "a script that yields answers the state it yielded in";
    EXPECT_EQ(machine.getNumThreads(), threadsBefore) << "and its call is ended";
    // A thread that kills itself is reported as finished, not as failed, and leaves the thread
    // count as it was.
    EXPECT_EQ(call("suicide"), CALL_FINISHED);
    EXPECT_EQ(machine.getNumThreads(), threadsBefore);
    gmVariable counted;
    EXPECT_EQ(call("churn", nullptr, 0, &counted), CALL_FINISHED);
    // The counter is intact after the collection, so the running call's locals survive it.
    EXPECT_EQ(counted.getInt(), 200);
    EXPECT_EQ(call("sleeping"), CALL_SLEEPING);
    EXPECT_EQ(machine.getNumThreads(), threadsBefore + 1) << "the sleeper stays with the scheduler";
    // sleep(1) is one second, and this moves the machine on by 1000 milliseconds. The sleeper
    // wakes, runs to its end and leaves the scheduler.
    machine.execute(1000);
    EXPECT_EQ(machine.getNumThreads(), threadsBefore);
}

// _hostBehavior is tried first, then __behavior, and a value that isn't a table is passed over. So
// `a` ignores its __behavior, `c` skips the 1 and falls back to b, and `d`, with neither, is its
// own behaviour.
TEST_F(CallHelpersTest, BehaviourLookup) {
    ASSERT_EQ(run("global b = table(); global a = table(_hostBehavior = b, __behavior = 3);"
                  "global c = table(_hostBehavior = 1, __behavior = b); global d = table();"),
              0);
    EXPECT_EQ(behaviorOf(&machine, nullptr), nullptr);
    EXPECT_EQ(behaviorOf(&machine, table("a")), table("b"));
    EXPECT_EQ(behaviorOf(&machine, table("c")), table("b"));
    EXPECT_EQ(behaviorOf(&machine, table("d")), table("d"));
}

TEST_F(CallHelpersTest, GlobalTableIsMadeOnce) {
    // Starts with a number under that name to show that a value of the wrong type is replaced by a
    // table, not returned or treated as an error.
    setGlobal("__qb_pendingEntityQueue", gmVariable::makeInt(3));
    gmTableObject* first = globalTable(&machine, "__qb_pendingEntityQueue");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(globalTable(&machine, "__qb_pendingEntityQueue"), first);
    // The table must also be stored in the global, or scripts and host would work on different
    // ones.
    EXPECT_EQ(table("__qb_pendingEntityQueue"), first);
}

TEST_F(CallHelpersTest, NumberFields) {
    ASSERT_EQ(run("global t = table(i = 5, f = 2.5, s = \"7\");"), 0);
    EXPECT_EQ(getNumberField(table("t"), &machine, "i", -1.0f), 5.0f);
    EXPECT_EQ(getNumberField(table("t"), &machine, "f", -1.0f), 2.5f);
    // Strings are not converted: "7" gives the fallback, just as a missing field or a null table
    // does.
    EXPECT_EQ(getNumberField(table("t"), &machine, "s", -1.0f), -1.0f);
    EXPECT_EQ(getNumberField(table("t"), &machine, "none", -1.0f), -1.0f);
    EXPECT_EQ(getNumberField(nullptr, &machine, "i", 9.0f), 9.0f);
}

TEST_F(CallHelpersTest, Truth) {
    struct Case {
        gmVariable value;
        bool expected;
    };
    // Numbers are false only when equal to zero. Negative zero equals zero and is false; NaN
    // equals nothing, so it is true. Null is false, while a table is true even with no entries.
    const Case cases[] = {
        {gmVariable::makeInt(0), false},
        {gmVariable::makeInt(-3), true},
        {gmVariable::makeFloat(0.0f), false},
        {gmVariable::makeFloat(-0.0f), false},
        {gmVariable::makeFloat(NAN), true},
        {gmVariable::makeFloat(0.5f), true},
        {str(""), true},
        {gmVariable(), false},
        {gmVariable(machine.allocTableObject()), true},
    };
    for (const Case& c : cases) EXPECT_EQ(scriptValueIsTrue(c.value), c.expected) << c.value.m_type;
}

TEST_F(CallHelpersTest, Vectors) {
    ASSERT_EQ(run("global good = table(x = 1, y = 2.5); global bad = table(x = 1, y = \"a\");"
                  "global nox = table(y = 2);"),
              0);
    float x = -1, y = -1;
    EXPECT_TRUE(readVector2D(&machine, global("good"), &x, &y));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.5f);
    x = y = -1;
    EXPECT_FALSE(readVector2D(&machine, global("bad"), &x, &y));
    // x is written before y is checked, so a failed read can leave one coordinate changed. With
    // `nox` the check of x fails first and x keeps its old value. Callers must not rely on either
    // output after false.
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, -1.0f);
    x = -1;
    EXPECT_FALSE(readVector2D(&machine, global("nox"), &x, &y));
    EXPECT_EQ(x, -1.0f);
    EXPECT_FALSE(readVector2D(&machine, gmVariable::makeInt(1), &x, &y));

    ASSERT_EQ(run("global holder = table(pos = table(), other = 3);"), 0);
    // Coordinates go only into a table that is already there. The number in `other` is not
    // overwritten and `missing` is not created, as the checks below show.
    setTableXY(&machine, table("holder"), "pos", 3.5f, -4.0f);
    setTableXY(&machine, table("holder"), "other", 1.0f, 1.0f);
    setTableXY(&machine, table("holder"), "missing", 1.0f, 1.0f);
    gmTableObject* pos = table("holder")->getByString(&machine, "pos").getTableObject();
    EXPECT_EQ(pos->getByString(&machine, "x").getFloat(), 3.5f);
    EXPECT_EQ(pos->getByString(&machine, "y").getFloat(), -4.0f);
    EXPECT_EQ(table("holder")->getByString(&machine, "other").getInt(), 3);
    EXPECT_TRUE(table("holder")->getByString(&machine, "missing").isNull());
}

TEST_F(CallHelpersTest, ZArgument) {
    // Must be set before the script runs, since the script calls z() at once to build its table.
    setGlobal("z", gmVariable(native(pushZArgument)));
    ASSERT_EQ(run("global r = table(z(), z(table(z = 4)), z(table(), 7), z(table(z = 4), \"s\"), z(1, 2),"
                  "                 z(1, 2, 3), z(1, 2, \"s\"), z(table(z = \"q\")));"),
              0);
    // After a vector table, a numeric second argument is z; otherwise the table's own z field is
    // used. After plain x and y numbers, the third argument is z: z(1, 2, 3) gives 3 and z(1, 2)
    // gives 0. Anything that isn't a number counts as 0.
    const float expected[] = {0.0f, 4.0f, 7.0f, 4.0f, 0.0f, 3.0f, 0.0f, 0.0f};
    gmTableObject* results = table("r");
    ASSERT_NE(results, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results->get(i).getFloat(), expected[i]) << i;
}

TEST_F(CallHelpersTest, CellBoundsAndSharedConfig) {
    ASSERT_EQ(run("global cell = table();"
                  "global ent = table(); global beh = table(Entity = ent, configureData = table(a = 1),"
                  "                                        PhysicsData = 5);"
                  "global lonely = table(configureData = table());"),
              0);
    // The order is minCX, maxCX, minCY, maxCY, pair by pair for each axis. Four different values
    // make a swapped pair show up.
    setCellBounds(&machine, table("cell"), 1, 2, -3, 4);
    // A null table is accepted and ignored, so callers need no check of their own.
    setCellBounds(&machine, nullptr, 1, 2, 3, 4);
    EXPECT_EQ(table("cell")->getByString(&machine, "minCX").getInt(), 1);
    EXPECT_EQ(table("cell")->getByString(&machine, "maxCX").getInt(), 2);
    EXPECT_EQ(table("cell")->getByString(&machine, "minCY").getInt(), -3);
    EXPECT_EQ(table("cell")->getByString(&machine, "maxCY").getInt(), 4);

    shareConfigWithEntity(&machine, table("beh"));
    // `lonely` has no Entity to share with. This call and the null one below must simply do
    // nothing.
    shareConfigWithEntity(&machine, table("lonely"));
    shareConfigWithEntity(&machine, nullptr);
    // Compares identity, not contents: the entity gets the same table, so a later change through
    // one side is seen through the other.
    EXPECT_EQ(table("ent")->getByString(&machine, "configureData").getTableObject(),
              table("beh")->getByString(&machine, "configureData").getTableObject());
    // PhysicsData is the number 5 on the behaviour. Only tables are handed on, so the entity's
    // field stays unset.
    EXPECT_TRUE(table("ent")->getByString(&machine, "PhysicsData").isNull());
}

// The type name may come from _hostProc, as in `a`, or from configureData.entType, as in `b`.
// Other names, an entType that isn't a string, a configureData that isn't a table and a null
// entity all end with "mainpb".
TEST_F(CallHelpersTest, PrimaryBodyName) {
    ASSERT_EQ(
        run("global a = table(_hostProc = \"Trundel_EntityPacks_MarshmallowTree\");"
            "global b = table(configureData = table(entType = \"Trundel_EntityPacks_SwayingTree\"));"
            "global c = table(_hostProc = \"Trundel_EntityPacks_Other\", configureData = table(entType = 3));"
            "global d = table(configureData = 4);"),
        0);
    EXPECT_STREQ(primaryBodyName(nullptr, &machine), "mainpb");
    EXPECT_STREQ(primaryBodyName(table("a"), &machine), "headpb");
    EXPECT_STREQ(primaryBodyName(table("b"), &machine), "headpb");
    EXPECT_STREQ(primaryBodyName(table("c"), &machine), "mainpb");
    EXPECT_STREQ(primaryBodyName(table("d"), &machine), "mainpb");
}

// Bytes of the form 10xxxxxx continue a character and aren't counted. In the third string c3 and x
// count but a9 does not, which gives 2; two stray continuation bytes give 0. The text is not
// checked for being valid UTF-8.
TEST(Utf8Length, CountsLeadBytes) {
    EXPECT_EQ(utf8Length(""), 0);
    EXPECT_EQ(utf8Length("abc"), 3);
    EXPECT_EQ(utf8Length("\xc3\xa9x"), 2);
    EXPECT_EQ(utf8Length("\xe2\x82\xac"), 1);
    EXPECT_EQ(utf8Length("\x80\x80"), 0);
}

// Plays one contact normal, or none at all. Without a contact the outputs are left unwritten, so
// the code under test can't take values from them.
class FixedContacts : public NeutralPhysicsHostService {
public:
    FixedContacts(bool any, float nx, float ny) : any_(any), nx_(nx), ny_(ny) {}
    bool firstPlayerContactNormal(float* nx, float* ny) override {
        if (!any_) return false;
        *nx = nx_;
        *ny = ny_;
        return true;
    }

private:
    bool any_;
    float nx_, ny_;
};

TEST_F(CallHelpersTest, ContactTangentTurnsTheFirstNormal) {
    struct Case {
        bool any;
        float nx, ny;
        float x, y;
    };
    // The normal is scaled to length 1 and turned to (-ny, nx): for (3, 4) the length is 5, giving
    // (-4/5, 3/5) = (-0.8, 0.6). No contact gives the same answer as a normal along positive y.
    // The last normal is too short to scale: it is turned but keeps its length, which avoids
    // dividing by almost zero.
    const Case cases[] = {
        {false, 0, 0, -1.0f, 0.0f},
        {true, 0, 2, -1.0f, 0.0f},
        {true, 3, 4, -0.8f, 0.6f},
        {true, 0.000001f, 0.000002f, -0.000002f, 0.000001f},
    };
    for (const Case& c : cases) {
        // Declared before the override, so it is destroyed after it: the service set never points
        // at a dead object.
        FixedContacts contacts(c.any, c.nx, c.ny);
        ServiceOverride<PhysicsHostService> use(context.services().physicsHost, &contacts);
        gmTableObject* vector = newContactTangentVector(&machine).getTableObject();
        ASSERT_NE(vector, nullptr);
        EXPECT_FLOAT_EQ(vector->getByString(&machine, "x").getFloat(), c.x);
        EXPECT_FLOAT_EQ(vector->getByString(&machine, "y").getFloat(), c.y);
    }
}

TEST_F(CallHelpersTest, ClearTableEmptiesOnlyTables) {
    // Mixes 100 integer keys with 100 string keys, as both kinds must go. A number or no argument
    // at all is ignored without an exception, so the script gets as far as setting `done`, and
    // nothing is logged.
    ASSERT_EQ(run("global t = table(); for (i = 0; i < 100; i += 1) { t[i] = i; t[\"k\" + i] = i; }"
                  "ClearTable(t); ClearTable(5); ClearTable(); global done = 1;"),
              0);
    EXPECT_EQ(table("t")->count(), 0);
    EXPECT_EQ(global("done").getInt(), 1);
    EXPECT_TRUE(machine.getLog().isEmpty());
}

// A global, because the hook is a plain function with no place for test state. The pointers may
// only be compared: the tables behind them are already gone.
std::vector<gmTableObject*> g_destroyed;
// The hook is also called for events other than destruction; those come with a false flag and are
// passed over.
void recordDestroyed(gmMachine*, gmTableObject* table, bool destroyed) {
    if (destroyed) g_destroyed.push_back(table);
}

// Answers with the same table whichever sequencer object is asked about, so the test needs no real
// audio sequencer behind its user object.
class OneSequencerTable : public NeutralAudioService {
public:
    gmTableObject* independentSequencerTable(const gmUserObject*) override { return table; }
    gmTableObject* table = nullptr;
};

// The table is known only to the audio service, where the collector can't see it. It survives
// solely because the trace callback of the sequencer object marks it, and it must go once that
// object does.
TEST_F(CallHelpersTest, SequencerObjectsKeepTheirTableAlive) {
    OneSequencerTable audio;
    ServiceOverride<AudioService> use(context.services().audio, &audio);
    const int type = machine.createUserType("__qb_independent_sequencer");
    machine.setUserTypeCallbacks(type, traceIndependentSequencer, nullptr, nullptr);
    machine.setTableWatchHook(recordDestroyed);
    // The list is global and could still hold entries from an earlier run of this test.
    g_destroyed.clear();

    audio.table = machine.allocTableObject();
    // Only watched tables are reported to the hook, so without this the list would stay empty
    // whatever happened.
    audio.table->setWatched(true);
    gmVariable object;
    object.setUser(machine.allocUserObject(nullptr, type));
    // This global is the object's only root; the C++ variable `object` means nothing to the
    // collector.
    setGlobal("seq", object);
    // A full collect frees what the one before it condemned.
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_TRUE(g_destroyed.empty());

    // The callbacks add to the counter and don't reset it: the sequencer trace adds 2, then
    // traceRandom adds 1 and brings it to 3.
    int work = 0;
    EXPECT_TRUE(traceIndependentSequencer(&machine, object.getUserObject(), &machine.getGC(), 0, &work));
    EXPECT_EQ(work, 2);
    EXPECT_TRUE(traceRandom(&machine, object.getUserObject(), &machine.getGC(), 0, &work));
    EXPECT_EQ(work, 3);

    // With the global gone the object can't be reached, so its trace no longer marks the table.
    // Two collections are needed again before the table is really freed.
    setGlobal("seq", gmVariable());
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    // Compares the whole list, so the table must have been destroyed exactly once and no other
    // watched table with it.
    EXPECT_EQ(g_destroyed, std::vector<gmTableObject*>{audio.table});
}

}  // namespace
