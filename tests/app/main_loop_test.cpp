// The main loop driven by a fake clock and a seam that records every call: pacing, the order of a
// step, init polling, the end of the loop and the view it renders.
#include "app/main_loop.h"

#include "app/services/neutral_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/script_machine.h"

namespace {

// Time moves only when the loop waits or a test adds to it, so the pacing tests give the same
// result on any machine and take no real time.
class FakeClock : public LoopClock {
public:
    uint64_t nowNs() override { return now; }
    void delayNs(uint64_t ns) override { now += ns; }
    uint64_t now = 1000000000;
};

struct RenderCall {
    float left, right, bottom, top;
};

class FakeGraphics : public NeutralGraphicsService {
public:
    explicit FakeGraphics(const Vfs& vfs) : NeutralGraphicsService(vfs) {}
    // The screenshot tests must get their picture through renderFrame, so this other way of
    // capturing always declines.
    bool captureFrame(CapturedFrame&) override { return false; }
    bool rendererReady() override { return ready; }
    // Keeps the edges of the view and leaves a letter in frames. The capture pointer is set only
    // when a picture is wanted.
    void renderFrame(int, int, float left, float right, float bottom, float top, CapturedFrame* capture,
                     bool) override {
        renders.push_back({left, right, bottom, top});
        frames += "R";
        if (capture) {
            // The renderer reports the size it read, which need not be the drawable's.
            capture->width = 16;
            capture->height = 9;
            capture->rgba.assign(16 * 9 * 4, 7);
        }
    }
    void discardCommands() override { frames += "d"; }
    // Taking the frame by move hands its pixels to the list, where the test can examine them after
    // the loop has ended.
    void captureScreenshot(gmMachine*, CapturedFrame&& frame) override { shots.push_back(std::move(frame)); }

    bool ready = true;
    std::vector<CapturedFrame> shots;

    std::vector<RenderCall> renders;
    std::string frames;  // one letter per step: R rendered, d discarded
};

// Records the calls of the step that the order test looks at; `onCall` lets a test act mid-step.
class FakeSeam : public LoopSeam {
public:
    // Doubles as the iteration counter, as the loop fits the viewport once in each iteration. The
    // two stop conditions below compare against it.
    void fitViewport() override { ++iterations; }
    // An already set quit flag is kept. The default quitAfter of -1 never matches a count that
    // starts at 0.
    void pumpEvents(const gmVariable&, bool& quit) override { quit = quit || quitAfter == iterations; }
    void controllerUpkeep() override {}
    bool acceptPressed() override { return false; }
    // Zero means no stop. From the given iteration on the answer remains true, so the loop cannot
    // miss it.
    bool quitRequested() override { return stopAfter > 0 && iterations >= stopAfter; }
    bool textEntryActive() override { return false; }
    void drawTextEntryOverlay() override {}
    void drawableSize(int* w, int* h) override { *w = 1280, *h = 720; }
    bool loadingFlag() override { return loading; }
    float simulationSpeed() override { return speed; }
    void setUpdateInterval(float) override {}
    void advanceTick() override { note("tick"); }
    void advanceGameClock(double) override {}
    bool checkWorldFrozen() override { return false; }
    void browserCell(int* x, int* y) override { *x = *y = 0; }
    int findPausingProcess() override { return -1; }
    bool pausedFor(const gmVariable&) override { return false; }
    gmVariable processStackBottom() override { return gmVariable(); }
    int processStackSize() override { return 0; }
    int processDrawLayer() override { return 0; }
    void setProcessDrawLayer(int) override {}
    void runProcessPhase(const char* phase, gmTableObject*, const gmVariable*, int) override {
        note(std::string("phase ") + phase);
    }
    void updateEntities(const gmVariable&, const char* phase, float) override {
        note(std::string("entities ") + phase);
    }
    void purgeTerminatedProcesses() override { note("purge"); }
    void flushEntities() override { note("flush"); }
    void callGameCallback(const char* name, const gmVariable*, int) override { note(name); }
    void prepareLoadingScreen(gmTableObject*) override {}
    void updateLoadingAccept(const gmVariable&) override {}
    void logLevelEntities(const gmVariable&) override {}
    void updateGameProcessLinks(const gmVariable&) override {}
    void updatePlayerSpawnReveal() override {}
    void pumpOnlineResponses() override { note("online"); }
    void stepPhysics(float) override { note("physics"); }
    // Leaves no note, like several other calls here, so its place in the step is not covered by
    // the order test.
    void sendEntitySeparateEvents() override {}
    void sendEntityCollideEvents() override {}
    void box2dStepCounters(unsigned long long* a, unsigned long long* b) override { *a = *b = 0; }
    void updateCameraFollow(float) override { note("camera"); }
    void updateSelectionPulse(float) override { note("pulse"); }
    void refreshEntityDrawLists(const gmVariable&) override { note("entity draw"); }
    void runLevelHooks(const gmVariable&) override { note("level hooks"); }
    void drawStartupScreen(int) override { note("startup screen"); }
    bool screenshotRequested() override { return shotRequested; }
    void clearScreenshotRequest() override { shotRequested = false; }

    // The call is stored before the hook runs, so a test that acts in the middle of a step already
    // finds it in the list.
    void note(const std::string& call) {
        calls.push_back(call);
        if (onCall) onCall(call);
    }

    int iterations = 0;
    int stopAfter = 0;
    int quitAfter = -1;
    bool loading = false;
    bool shotRequested = false;
    float speed = 1.0f;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> onCall;
};

class MainLoopTest : public apptest::ScriptMachineTest {
protected:
    // Works on a copy of the services, so the fake graphics replace the real pointer for the loop
    // alone. The temporary file takes the summary line that the loop would otherwise print.
    MainLoopTest() {
        services = context.services();
        services.graphics = &graphics;
        std::FILE* sink = std::tmpfile();
        summaryFile = sink;
    }
    ~MainLoopTest() override { std::fclose(summaryFile); }

    // A boot table whose methods print into the global log `seen`.
    void boot(const std::string& members) {
        // The members are script text pasted into a table literal, hence the commas between them.
        // The log is emptied on each call.
        ASSERT_EQ(run("global seen = \"\"; global __qb_boot = table(" + members + ");"), 0);
    }

    // Each call builds a new MainLoop, while the clock, the seam and the graphics are shared, so
    // time, recorded calls and pending requests carry over from one run to the next. The results
    // are copied out because the loop object ends with this function.
    int loop(int frameLimit, int screenIndex = kNoStartupScreen) {
        MainLoopSetup setup;
        setup.current = global("__qb_boot");
        setup.frameLimit = frameLimit;
        setup.screenIndex = screenIndex;
        setup.out = summaryFile;
        MainLoop mainLoop(&machine, services, seam, clock, setup);
        const int status = mainLoop.run();
        frames = mainLoop.frameCount();
        accumulator = mainLoop.accumulator();
        return status;
    }

    // Reads the first line only and gives an empty string when nothing was written, which is how a
    // test sees that there was no summary.
    std::string summary() {
        std::rewind(summaryFile);
        char line[256] = {};
        return std::fgets(line, sizeof line, summaryFile) ? line : "";
    }
    std::string seen() { return global("seen").getStringObject()->getString(); }
    double elapsedMs(uint64_t since) const { return static_cast<double>(clock.now - since) / 1e6; }

    HostServices services;
    FakeGraphics graphics{context.vfs()};
    FakeSeam seam;
    FakeClock clock;
    std::FILE* summaryFile;
    int frames = 0;
    float accumulator = 0;
};

TEST_F(MainLoopTest, AStepRunsItsPartsInOrder) {
    boot(
        "startLevel = 1, player = table(), init = function() { global seen = seen + \"init \"; return 1; },"
        "preDraw = function() { global seen = seen + \"preDraw \"; }, draw = function() { global seen = seen "
        "+ \"draw \"; },"
        "postDraw = function() { global seen = seen + \"postDraw \"; }, update = function(ms) { global seen "
        "= seen + \"update \"; }");
    ASSERT_EQ(loop(1), 0);
    EXPECT_EQ(seen(), "init preDraw draw postDraw update ");
    // One step draws first and updates afterwards, so the picture shows the state before this
    // step's update. Physics follows all the update phases, and the camera comes last so that it
    // can follow positions that have already moved.
    const std::vector<std::string> expected = {
        "tick",         "online",           "GAME_Update",   "pulse",           "purge",
        "phase init",   "GAME_PreDraw",     "phase preDraw", "level hooks",     "phase draw",
        "entity draw",  "phase postDraw",   "GAME_PostDraw", "entities update", "entities postUpdate",
        "phase update", "phase postUpdate", "physics",       "camera"};
    EXPECT_EQ(seam.calls, expected);
    EXPECT_EQ(summary(), "frames 1 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
    gmTableObject* bootTable = global("__qb_boot").getTableObject();
    // The mark is left on the table itself once init has returned a non-zero value; it keeps init
    // from being called again.
    EXPECT_EQ(bootTable->getByString(&machine, "_hostInited").getInt(), 1);
}

TEST_F(MainLoopTest, ARequestedScreenshotIsTakenFromTheNextRenderedFrameOnce) {
    boot("init = function() { return 1; }");
    // Without a renderer nothing is rendered, so the request waits.
    graphics.ready = false;
    seam.shotRequested = true;
    loop(2);
    EXPECT_TRUE(graphics.shots.empty());
    // The request survives two frames without a renderer. Clearing it early would lose the
    // screenshot without a word.
    EXPECT_TRUE(seam.shotRequested);

    graphics.ready = true;
    loop(3);
    // Three frames were rendered after the renderer became ready, but the first one used up the
    // request.
    ASSERT_EQ(graphics.shots.size(), 1u);
    // The size is the one the fake renderer wrote, 16 by 9, and not the drawable's 1280 by 720, so
    // the buffer has 16 * 9 * 4 = 576 bytes.
    EXPECT_EQ(graphics.shots[0].width, 16);
    EXPECT_EQ(graphics.shots[0].height, 9);
    EXPECT_EQ(graphics.shots[0].rgba.size(), 16u * 9u * 4u);
    EXPECT_FALSE(seam.shotRequested);
}

TEST_F(MainLoopTest, InitReturningZeroIsCalledAndDrawnAgain) {
    // init counts its calls in the table and succeeds on the third, which gives two refusals
    // before the normal running begins.
    boot(
        "calls = 0, init = function() { .calls += 1; global seen = seen + \"init \"; return .calls >= 3; },"
        "draw = function() { global seen = seen + \"draw \"; }");
    const uint64_t start = clock.now;
    // Steps one to three call init and then draw; the fourth only draws. There are three waits
    // between the four steps, about 50 ms together.
    loop(4);
    EXPECT_EQ(seen(), "init draw init draw init draw draw ");
    // Sleep pacing while init polls: one step per 16.666666 ms of wall time.
    EXPECT_GE(elapsedMs(start), 3 * 16.666);
    // Polling does not hide the picture: each of the first three steps is rendered, none is
    // discarded.
    EXPECT_EQ(graphics.frames.substr(0, 3), "RRR");
}

TEST_F(MainLoopTest, TheCurrentProcessOutlivesTheScriptsLettingGoOfIt) {
    // The first init call clears the only script global that refers to the table. From then on the
    // loop's own hold on it has to keep it alive.
    boot("calls = 0, init = function() { .calls += 1; global seen = seen + \"init \"; global __qb_boot = null;"
         "return .calls > 1; }");
    seam.loading = true;
    // Forces a full collection in the middle of each step. If the loop did not protect its current
    // process, the second init would run on a table that had been collected.
    seam.onCall = [&](const std::string& call) {
        if (call == "purge") machine.collectGarbage(true);
    };
    loop(2);
    EXPECT_EQ(seen(), "init init ");
}

TEST_F(MainLoopTest, NoProcessTableEndsAfterTheFirstStepWithFramesZero) {
    // No boot table was made, so the current process is null. That counts as a normal end with
    // status 0, far short of the limit of 5, and the summary is still written.
    ASSERT_EQ(loop(5), 0);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(summary(), "frames 0 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
}

TEST_F(MainLoopTest, AQuitEventEndsWithoutASummary) {
    boot("init = function() { return 1; }");
    seam.loading = true;  // a step on every iteration
    seam.quitAfter = 3;
    loop(100);
    // The event arrives in the third iteration before its step has run, so two frames are counted.
    // This way out skips the summary, unlike a quit request.
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(summary(), "");
}

TEST_F(MainLoopTest, AQuitRequestEndsWithTheSummary) {
    boot("init = function() { return 1; }");
    seam.loading = true;
    seam.stopAfter = 3;  // PCHost.quit during the third step, seen at the next iteration's start
    loop(100);
    // A request lets the running step finish, so the third frame counts and the summary follows.
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(summary(), "frames 3 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
}

// Stops the loop at its next iteration once the fake time passes `end`.
class BoundedClock : public LoopClock {
public:
    // Passes on the inner clock's time and does not keep its own, so the shared clock has moved on
    // when the run is over.
    BoundedClock(FakeClock& inner, uint64_t end, FakeSeam& seam) : m_inner(inner), m_end(end), m_seam(seam) {}
    uint64_t nowNs() override { return m_inner.now; }
    void delayNs(uint64_t ns) override {
        m_inner.now += ns;
        // At least one iteration has run by the time the loop waits, so a stop value of 1 is
        // already met and takes effect at the next check.
        if (m_inner.now >= m_end) m_seam.stopAfter = 1;
    }

private:
    FakeClock& m_inner;
    uint64_t m_end;
    FakeSeam& m_seam;
};

TEST_F(MainLoopTest, AccumulatorPacingFollowsTheSimulationSpeed) {
    struct Case {
        // One second of waits adds 1000 ms times the speed to the accumulator, and each step takes
        // 16.666666 ms from it: 1000 / 16.666666 is about 60, and at 0.5 about 30. NaN and
        // infinity must add nothing, as either would spoil the accumulator for good.
        float speed;
        int stepsInOneSecond;
    };
    // After the init step, one second of 1 ms waits: 60 steps at 1.0, 120 at 2.0, none at 0 or NaN.
    const Case cases[] = {{1.0f, 60},
                          {2.0f, 120},
                          {0.5f, 30},
                          {0.0f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), 0}};
    boot("init = function() { return 1; }");
    for (const Case& c : cases) {
        // All cases share the seam, so its counters start over for each one; a stopAfter left from
        // the case before would end the run at once.
        seam.speed = c.speed;
        seam.iterations = 0;
        seam.stopAfter = 0;
        // The init step brings this to 0, and the steps after it are then counted from there.
        int steps = -1;  // the init step is not counted
        seam.onCall = [&](const std::string& call) { steps += call == "tick"; };
        MainLoopSetup setup;
        setup.current = global("__qb_boot");
        setup.out = summaryFile;
        BoundedClock bounded(clock, clock.now + 1000000000ull, seam);
        MainLoop(&machine, services, seam, bounded, setup).run();
        // One step of tolerance covers where the end of the second falls between two steps.
        EXPECT_NEAR(steps, c.stepsInOneSecond, 1) << c.speed;
    }
}

TEST_F(MainLoopTest, AStallGivesOneBatchOfThreeStepsThatDrawsOnce) {
    boot("init = function() { return 1; }");
    // Counts ticks to find the step that is to stall. Moving the clock inside a step looks to the
    // loop like a step that took that long.
    int steps = 0;
    seam.onCall = [&](const std::string& call) {
        if (call != "tick") return;
        // The fourth step stalls for 200 ms.
        if (++steps == 4) clock.now += 200000000;
    };
    // Uncapped, 200 ms would owe about 12 steps. The cap leaves 50 ms, which makes three, and
    // drawing only the last of them lets a slow machine catch up without rendering frames that
    // nobody would see.
    loop(10);
    // Init step drawn; single-step batches drawn; the stall's batch: two discarded, the last drawn.
    EXPECT_EQ(graphics.frames.substr(0, 7), "RRRRddR");
    // The 50 ms cap: three steps took 49.999998 ms, next to nothing is left.
    EXPECT_LT(accumulator, 16.666666f);
}

TEST_F(MainLoopTest, ANegativeSpeedDrainsTheAccumulatorWithoutAFloor) {
    boot("init = function() { return 1; }");
    seam.speed = -1.0f;
    // The first iteration runs the init step. The other hundred each wait 1 ms, which at speed -1
    // takes 1 ms off the accumulator, so it ends near -100 and never reaches a further step.
    seam.stopAfter = 101;
    // A limit of 0 sets no limit, so stopAfter is what ends this run.
    loop(0);
    EXPECT_EQ(frames, 1);                     // the init step only
    EXPECT_NEAR(accumulator, -100.0f, 1.5f);  // 1 ms waits, each taking 1 ms off
}

TEST_F(MainLoopTest, TheLoadingFlagSleepPacesAndKeepsPhysicsStill) {
    boot("startLevel = 1, init = function() { return 1; }");
    seam.loading = true;
    const uint64_t start = clock.now;
    loop(10);
    EXPECT_EQ(graphics.frames, "RRRRRRRRRR");
    // Ten steps have nine waits between them: 9 * 16.666666 is about 150 ms, with no wait after
    // the last step.
    EXPECT_NEAR(elapsedMs(start), 9 * 16.666666, 0.01);
    // The process has startLevel set and init has succeeded, the same as in the order test, where
    // physics does run. The loading flag is thus what holds it back.
    for (const std::string& call : seam.calls) EXPECT_NE(call, "physics");
}

TEST_F(MainLoopTest, TheViewFollowsZoomAndCameraDepth) {
    boot("init = function() { return 1; }");
    GraphicsViewState& view = graphics.view();
    view.zoom = 0.01f;  // below 0.05: taken as 1.0
    loop(1);
    ASSERT_EQ(graphics.renders.size(), 1u);
    // At zoom 1.0 the view spans 16 units from bottom to top, evenly around the camera's height of
    // 0.
    EXPECT_FLOAT_EQ(graphics.renders[0].bottom, -8.0f);
    EXPECT_FLOAT_EQ(graphics.renders[0].top, 8.0f);
    view.zoom = 1.0f;
    view.cameraZ = 10.0f;
    loop(1);
    ASSERT_EQ(graphics.renders.size(), 2u);
    // The view state belongs to the graphics service, so the new loop picks up the changed depth.
    // Comparing the width instead of both edges keeps the check independent of where the camera
    // stands.
    EXPECT_NEAR(graphics.renders[1].right - graphics.renders[1].left, 17.888544f, 1e-4f);
}

TEST_F(MainLoopTest, StartupScreensCountAsFramesAndTimeThemselves) {
    boot("init = function() { return 1; }");
    // Screen index 0 begins with the startup screens, which the default argument skips. Sixty
    // frames last about one second, well within the first screen's time.
    loop(60, 0);
    // 60 frames of the first screen (it shows for 5 s), no step yet.
    EXPECT_EQ(frames, 60);
    int screens = 0;
    for (const std::string& call : seam.calls) screens += call == "startup screen";
    // Each counted frame drew exactly one startup screen, so the frame limit applies to them just
    // as it does to steps.
    EXPECT_EQ(screens, 60);
    EXPECT_EQ(summary().substr(0, 10), "frames 60 ");
}

TEST_F(MainLoopTest, TheProfileReportsEveryHundredAndTwentyFramesWithTheMixersFigures) {
    boot("init = function() { return 1; }");
    seam.loading = true;
    // The loop gets only a pointer to the profile, so this object has to outlive the run.
    FrameProfile profile;
    profile.enabled = true;
    MainLoopSetup setup;
    setup.current = global("__qb_boot");
    // Frames are numbered from 0, so the report for 120 frames carries the number 119. One frame
    // more than that lets the run pass the point where it is due.
    setup.frameLimit = 121;
    setup.profile = &profile;
    setup.out = summaryFile;
    testing::internal::CaptureStderr();
    MainLoop(&machine, services, seam, clock, setup).run();
    const std::string err = testing::internal::GetCapturedStderr();
    // Position 0 means that nothing was printed before the report, so the frames leading up to it
    // stay silent.
    EXPECT_EQ(err.find("PROFILE frame=119 "), 0u) << err;
    // The mixer's line follows on a line of its own. The neutral audio service mixes nothing, so
    // all its figures are zero.
    EXPECT_NE(err.find("\nAUDIO_PROFILE callbacks=0 callback_max_us=0.000 mix_max_us=0.000 commands_max=0 "
                       "budget_overruns=0 peak_voices=0 skipped=0\n"),
              std::string::npos)
        << err;
}

}  // namespace
