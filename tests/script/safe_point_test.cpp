/*
 * Checks when the script machine collects garbage and that what is still in use survives it. One
 * part runs a script that yields in every pass and compares a trace of the collection counters
 * with a stored text. The other uses a fixture with a small fixed memory limit, whose natives
 * reach the current test through a static pointer set in SetUp. Its scripts make garbage in long
 * loops that do not yield, while destruct callbacks, a collection guard, state changes and thread
 * kills get in the way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/machine.h"
#include "script/thread.h"

namespace {

// A file that cannot be opened gives an empty string, which the caller has to check. Binary mode
// keeps line ends as stored, so they compare byte for byte with the '\n' of the trace.
std::string readFile(const char* a_path) {
    std::ifstream file(a_path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string logText(gmMachine& a_machine) {
    std::string all;
    bool first = true;
    while (const char* entry = a_machine.getLog().getEntry(&first)) all += entry;
    return all;
}

int yieldNative(gmThread*) {
    return GM_SYS_YIELD;
}

// A game-like loop: one small table and one new string per step, and a yield after each.
constexpr const char* kYieldingLoop =
    "local ring = table();\n"
    "local i = 0;\n"
    "local s = \"\";\n"
    "while (i < 6000) {\n"
    "    ring[i % 1000] = table(x = i, y = i);\n"
    "    s = \"k\" + i;\n"
    "    i = i + 1;\n"
    "    yield();\n"
    "}\n";

// The name also picks the file with the expected trace, and a limit of 0 keeps the one the machine
// starts with.
struct TraceCase {
    const char* m_name;
    bool m_auto;
    int m_hard, m_soft;
};

// Every step at which a collection counter moved: step, usage above the start, full and incremental
// collections, warnings, and the limits.
std::string collectionTrace(const TraceCase& a_case) {
    gmMachine machine;
    static const gmFunctionEntry natives[] = {{"yield", yieldNative, nullptr}};
    machine.registerLibrary(natives, 1);
    machine.setDesiredMemoryUsageAuto(a_case.m_auto);
    if (a_case.m_hard) machine.setDesiredMemoryUsageHard(a_case.m_hard);
    if (a_case.m_soft) machine.setDesiredMemoryUsageSoft(a_case.m_soft);
    // A full collection first, so that the starting usage does not include garbage left by the
    // setup.
    machine.collectGarbage(true);
    const int start = machine.getCurrentMemoryUsage();
    std::ostringstream trace;
    EXPECT_EQ(machine.executeString(kYieldingLoop, nullptr, true), 0) << logText(machine);
    // No counter can be -1, so the first step always writes a line and the trace begins with the
    // initial state.
    int full = -1, inc = -1, warnings = -1;
    // The script needs about 6,000 steps; the cap only stops a run that would not end.
    for (int step = 0; machine.getNumThreads() > 0 && step < 100000; ++step) {
        machine.execute(16);
        if (machine.getStatsGCNumFullCollects() == full && machine.getStatsGCNumIncCollects() == inc &&
            machine.getStatsGCNumWarnings() == warnings) {
            continue;
        }
        full = machine.getStatsGCNumFullCollects();
        inc = machine.getStatsGCNumIncCollects();
        warnings = machine.getStatsGCNumWarnings();
        // Usage is written as an exact difference from the start, so a change in the size of a
        // table or string alters the trace just as a moved collection does.
        trace << step << ' ' << machine.getCurrentMemoryUsage() - start << ' ' << full << ' ' << inc << ' '
              << warnings << ' ' << machine.getDesiredMemoryUsageHard() << ' '
              << machine.getDesiredMemoryUsageSoft() << '\n';
    }
    return trace.str();
}

const TraceCase kTraceCases[] = {
    {"defaults", true, 0, 0},
    {"host", false, 400000, 300000},
};

TEST(SafePoints, ScriptsThatYieldEveryStepCollectAtTheSamePoints) {
    for (const TraceCase& c : kTraceCases) {
        std::string expected = readFile((std::string("golden/yield_collections_") + c.m_name + ".txt").c_str());
        // A missing file stops the test here instead of showing up as a long mismatch.
        ASSERT_FALSE(expected.empty()) << c.m_name;
        EXPECT_EQ(collectionTrace(c), expected) << c.m_name;
    }
}

// A machine with a small hard limit and no automatic adjustment, as a host keeps it, with natives
// that record, measure, make user objects and run scripts with collection held off.
class SafePointTest : public ::testing::Test {
protected:
    static constexpr int kHard = 256 * 1024;
    // Natives and callbacks are static functions without access to the fixture, so they go through
    // this pointer.
    static inline SafePointTest* self = nullptr;
    gmMachine machine;
    std::vector<std::string> recorded;
    int peakUsage = 0;
    int userType = 0;
    int destructs = 0;
    int killOnDestruct = 0;  // a thread id the destruct callback kills, once

    // Keeps only the first argument. The buffer is scratch space for the text of the value, which
    // is copied into the vector before the buffer goes away.
    static int record(gmThread* a_thread) {
        char buffer[64];
        self->recorded.push_back(a_thread->param(0).asString(a_thread->getMachine(), buffer, sizeof buffer));
        return GM_OK;
    }
    // Usage is sampled only where a script calls this, so the peak stays 0 for a script that never
    // does.
    static int probe(gmThread* a_thread) {
        self->peakUsage = std::max(self->peakUsage, a_thread->getMachine()->getCurrentMemoryUsage());
        return GM_OK;
    }
    // The user object carries a heap int that destructUser deletes, so each one collected raises
    // destructs by one.
    static int makeUser(gmThread* a_thread) {
        a_thread->pushUser(a_thread->getMachine()->allocUserObject(new int(7), self->userType));
        return GM_OK;
    }
    static void destructUser(gmMachine* a_machine, gmUserObject* a_object) {
        delete static_cast<int*>(a_object->m_user);
        ++self->destructs;
        if (self->killOnDestruct) {
            // The id is looked up at the time of the call, since the thread may already be gone.
            // Clearing it afterwards limits the kill to one.
            if (gmThread* thread = a_machine->getThread(self->killOnDestruct)) a_machine->killThread(thread);
            self->killOnDestruct = 0;
        }
    }
    // Runs the function in param 0 to its end on a thread of its own, with collection held off,
    // while a table that nothing else references is held in a local.
    static int runHeld(gmThread* a_thread) {
        gmMachine* m = a_thread->getMachine();
        // The guard lasts until this native returns, so it covers the whole inner run and the
        // checks after it.
        gmCollectionGuard hold(m);
        // Only this C++ local refers to the table, so a collection during the inner run would find
        // nothing that keeps it alive.
        gmTableObject* unrooted = m->allocTableObject();
        unrooted->set(m, 1, gmVariable::makeInt(99));
        int fullBefore = m->getStatsGCNumFullCollects();
        // The function runs to its end inside this call, nested in the calling thread.
        if (gmThread* thread = m->startThread(gmVariable(), a_thread->param(0))) thread->execute();
        EXPECT_EQ(m->getStatsGCNumFullCollects(), fullBefore);
        // The collector must still know the object; this is asked before the table is read again
        // below.
        EXPECT_EQ(m->getGC().getColorSet().contains(unrooted), unrooted);
        a_thread->pushInt(unrooted->get(1).getInt());
        return GM_OK;
    }

    void SetUp() override {
        self = this;
        static const gmFunctionEntry natives[] = {
            {"record", record, nullptr},     {"probe", probe, nullptr},     {"yield", yieldNative, nullptr},
            {"makeUser", makeUser, nullptr}, {"runHeld", runHeld, nullptr},
        };
        machine.registerLibrary(natives, sizeof natives / sizeof natives[0]);
        userType = machine.createUserType("Probe");
        machine.setUserTypeCallbacks(userType, nullptr, destructUser, nullptr);
        machine.setDebugMode(true);
        // Automatic adjustment is off so that the limits set next stay put: 262,144 bytes hard
        // and, an eighth lower, 229,376 soft.
        machine.setDesiredMemoryUsageAuto(false);
        machine.setDesiredMemoryUsageHard(kHard);
        machine.setDesiredMemoryUsageSoft(kHard - kHard / 8);
    }
    // Starts the text at once, so a script that does not yield has finished when this returns.
    int run(const char* a_text) {
        int id = 0;
        EXPECT_EQ(machine.executeString(a_text, &id, true, "safe.gm"), 0) << logText(machine);
        return id;
    }
};

// 200,000 tables of which 1,000 live: about 66 MB without a collection.
constexpr const char* kChurn =
    "global churn = function(n, probing) {\n"
    "    local ring = table();\n"
    "    local i = 0;\n"
    "    while (i < n) {\n"
    "        ring[i % 1000] = table(x = i, y = i);\n"
    "        i = i + 1;\n"
    "        if (probing && (i & 255) == 0) { probe(); }\n"
    "    }\n"
    "    return ring[(n - 1) % 1000].x;\n"
    "};\n"
    "global churnDo = function(n) {\n"
    "    local ring = table();\n"
    "    local i = 0;\n"
    "    dowhile (i < n) {\n"
    "        ring[i % 1000] = table(x = i, y = i);\n"
    "        i = i + 1;\n"
    "    }\n"
    "    return ring[(n - 1) % 1000].x;\n"
    "};\n";

TEST_F(SafePointTest, NonYieldingTableLoopStaysWithinABound) {
    struct Case {
        const char* m_call;
        const char* m_expected;
    };
    // Back edges alone, back edges with calls, and a back edge that is a comparison's branch.
    const Case cases[] = {{"record(churn(200000, false));", "199999"},
                          {"record(churn(200000, true));", "199999"},
                          {"record(churnDo(200000));", "199999"}};
    for (const Case& c : cases) {
        recorded.clear();
        peakUsage = 0;
        // The fixture's machine serves all three calls, so full collections are counted from here
        // for each of them.
        int fullBefore = machine.getStatsGCNumFullCollects();
        run((std::string(kChurn) + c.m_call).c_str());
        // The last table made has x = 199999 and lies in slot 999 of the ring. Reading it back
        // shows that the tables still referenced came through the collections.
        EXPECT_EQ(recorded, std::vector<std::string>{c.m_expected}) << logText(machine);
        EXPECT_GT(machine.getStatsGCNumFullCollects(), fullBefore) << c.m_call;
        EXPECT_GT(machine.getStatsGCNumSafePointCollects(), 0) << c.m_call;
        // Only the call with probing on fills the peak, sampled every 256 passes. For the other
        // two the usage after the run, checked next, carries the bound.
        EXPECT_LT(peakUsage, 2 * 1024 * 1024) << c.m_call;
        EXPECT_LT(machine.getCurrentMemoryUsage(), 2 * 1024 * 1024) << c.m_call;
    }
}

TEST_F(SafePointTest, DestructCallbacksMayKillTheCollectingThread) {
    // Every user object but the last is garbage; one destruct callback kills the running thread.
    int id = 0;
    // Compiled without being run, because the thread's id has to be known before the destruct
    // callback can be told to kill it.
    ASSERT_EQ(machine.executeString("local i = 0;\n"
                                    "while (i < 100000) { local u = makeUser(); local t = table(a = u); i = i + 1; }\n"
                                    "record(\"not reached\");\n",
                                    &id, false, "kill.gm"),
              0);
    killOnDestruct = id;
    // One step is enough: the loop never yields, so it runs on until a collection calls the
    // callback and the thread is killed.
    machine.execute(16);
    EXPECT_GT(destructs, 0);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(machine.getThread(id), nullptr);
    EXPECT_EQ(machine.getNumThreads(), 0);
    // Another full collection after the kill must also pass without an error in the log.
    machine.collectGarbage(true);
    EXPECT_EQ(logText(machine), "");
}

TEST_F(SafePointTest, NativesThatHoldCollectionOffKeepTheirObjects) {
    run((std::string(kChurn) + "record(runHeld(function() { churn(100000, false); }));\n"
                               "record(churn(100000, false));\n")
            .c_str());
    // The 99 comes from the table held only in C++ while 100,000 others were made with collection
    // off. The 99999 comes from an ordinary run after the guard is gone.
    EXPECT_EQ(recorded, (std::vector<std::string>{"99", "99999"})) << logText(machine);
}

TEST_F(SafePointTest, StatesAndKillsInFlightSurviveCollections) {
    // States switch with exit functions that churn, threads kill each other mid-churn, and a
    // sleeping thread's table must outlive every collection in between.
    run((std::string(kChurn) +
         "global sleeper = function() { local keep = table(v = 42); sleep(1); record(keep.v); };\n"
         "global victim = function() { while (1) { churn(20000, false); yield(); } };\n"
         "global second = function() { churn(50000, true); record(\"second\"); threadKill(victimId); churn(50000, false); threadKill(); record(\"after kill\"); };\n"
         "global first = function() {\n"
         "    stateSetExitFunction(function() { churn(50000, false); record(\"exit\"); });\n"
         "    churn(50000, false);\n"
         "    stateSet(second);\n"
         "};\n"
         "thread(sleeper);\n"
         "global victimId = thread(victim);\n"
         "thread(function() { stateSet(first); });\n")
            .c_str());
    // The victim loops for ever unless it is killed, so the cap keeps a failed kill from hanging
    // the test; the thread count below then shows it.
    for (int step = 0; step < 200 && machine.getNumThreads() > 0; ++step) machine.execute(16);
    EXPECT_EQ(machine.getNumThreads(), 0);
    // The exit function runs as the first state is left, so "exit" comes before "second", and the
    // sleeper wakes last with its 42. The text "after kill" must be absent, because the thread has
    // just ended itself.
    EXPECT_EQ(recorded, (std::vector<std::string>{"exit", "second", "42"})) << logText(machine);
    EXPECT_GT(machine.getStatsGCNumFullCollects(), 1);
}

}  // namespace
