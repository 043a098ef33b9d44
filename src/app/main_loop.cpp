/*
 * Runs the game in fixed steps around one current process. A pass of run() pumps events, then
 * either sleeps to a deadline (start-up screens, unfinished init, loading) or turns elapsed time
 * into batches of steps through an accumulator. step() then runs scripts, init, draw, update,
 * physics, audio and rendering in that order, with m_drawStep and m_frozen deciding which parts
 * take place. The current process follows the script global __qb_active and is pinned against
 * collection while the loop uses it. Only a failed init makes step() end the loop.
 */
#include "app/main_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "app/startup_screens.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "services/host_services.h"

namespace {

// Cuts the backlog after a long stall, so that at most 50 ms of game time are made up.
constexpr float kAccumulatorCapMs = 50.0f;
constexpr int kMaxBatchSteps = 3;
constexpr uint64_t kRetryNs = 1000000;
constexpr float kAspect = 1.7777778f;
constexpr float kClearColour[4] = {0.04f, 0.045f, 0.07f, 1.0f};
// Size in world units of one browser cell, with its halves to reach the cell's centre. The four
// values belong together: 39.0365 / 2 = 19.51825 and 21.95803 / 2 = 10.979015.
constexpr float kScreenCellWidth = 39.0365f, kScreenCellHeight = 21.95803f;
constexpr float kScreenCellHalfWidth = 19.51825f, kScreenCellHalfHeight = 10.979015f;

gmTableObject* tableMember(gmMachine* machine, gmTableObject* table, const char* name) {
    return table ? table->getByString(machine, name).getTableObject() : nullptr;
}

bool startsLevel(gmMachine* machine, const gmVariable& current) {
    gmTableObject* table = current.getTableObject();
    return table && numberIsTrue(table->getByString(machine, "startLevel"));
}

bool isNumber(const gmVariable& value) {
    return value.isInt() || value.isFloat();
}

// An int 0 or a float 0.0: init has not finished yet.
bool notFinished(const gmVariable& result) {
    return (result.isInt() && result.getInt() == 0) || (result.isFloat() && result.getFloat() == 0.0f);
}

}  // namespace

MainLoop::MainLoop(gmMachine* a_machine, HostServices& a_services, LoopSeam& a_seam, LoopClock& a_clock,
                   MainLoopSetup a_setup)
    : m_machine(a_machine),
      m_services(a_services),
      m_seam(a_seam),
      m_clock(a_clock),
      m_setup(a_setup),
      m_screenIndex(a_setup.screenIndex) {
    setCurrent(a_setup.current);
}

// Setting null releases the pin, so the machine must still be alive here.
MainLoop::~MainLoop() {
    setCurrent(gmVariable());
}

// Registers the table as host-owned so that the collector keeps it while only the loop refers to
// it. m_pinned is set only when this call did the registering; a table that was already host-owned
// is left to its other owner and not removed later.
void MainLoop::setCurrent(const gmVariable& a_current) {
    if (m_pinned) m_machine->removeHostOwnedObject(m_pinned);
    m_pinned = nullptr;
    m_current = a_current;
    gmTableObject* table = a_current.getTableObject();
    if (table && !m_machine->isHostOwnedObject(table)) {
        m_machine->addHostOwnedObject(table);
        m_pinned = table;
    }
}

gmTableObject* MainLoop::activeTable() {
    return m_machine->getGlobals()->getByString(m_machine, "__qb_active").getTableObject();
}

// Charges the time since the last mark to one bucket and moves the mark, so consecutive calls
// split a step without gaps. A mark at 5,000,000 ns read at 7,500,000 adds 2.5 ms.
void MainLoop::profileMark(double FrameProfile::*a_bucket) {
    FrameProfile* profile = m_setup.profile;
    if (!profile || !profile->enabled) return;
    const uint64_t now = m_clock.nowNs();
    profile->*a_bucket += static_cast<double>(now - profile->mark) / 1000000.0;
    profile->mark = now;
}

int MainLoop::run() {
    m_deadline = m_lastTime = m_clock.nowNs();
    for (;;) {
        if (m_setup.frameLimit > 0 && m_frameCount >= m_setup.frameLimit) break;
        m_services.graphics->shapeHousekeeping();
        if (m_seam.quitRequested()) break;
        m_seam.fitViewport();
        m_seam.pumpEvents(m_current, m_quitEvent);
        m_seam.controllerUpkeep();
        // A quit event returns without the summary, while a quit request or the frame limit breaks
        // out to it.
        if (m_quitEvent) return 0;

        const bool sleeping =
            m_screenIndex < kNoStartupScreen || m_acceptHeld || !m_initDone || m_seam.loadingFlag();
        if (sleeping) {
            if (!sleepPacing()) continue;
        } else {
            const float speed = m_seam.simulationSpeed();
            const uint64_t now = m_clock.nowNs();
            // Time is added only when the last batch is used up. While steps are left, each pass
            // runs one of them, so events are still pumped between the steps of a batch, and the
            // time the batch took is measured after it.
            if (m_stepsLeft == 0) {
                const float elapsed =
                    now < m_lastTime ? 0.0f : static_cast<float>(now - m_lastTime) / 1000000.0f;
                m_lastTime = now;
                // A negative speed drains the accumulator without a floor, as the game always has.
                if (std::isfinite(speed))
                    m_accumulator = std::min(kAccumulatorCapMs, std::fma(elapsed, speed, m_accumulator));
                // An accumulator worth 2.5 steps gives two steps and carries the half over. What
                // exceeds the batch limit also stays for the next batch.
                while (m_accumulator >= kFixedStepMs && m_stepsLeft < kMaxBatchSteps) {
                    m_accumulator -= kFixedStepMs;
                    ++m_stepsLeft;
                }
                // Going back to the top keeps events and window handling alive while waiting; at
                // speed 0 the loop stays in this branch.
                if (m_stepsLeft == 0) {
                    m_clock.delayNs(kRetryNs);
                    continue;
                }
            }
            // Only the last step of a batch is drawn: of three steps, two just update and the
            // third draws and updates. step() may still switch drawing on.
            m_drawStep = m_stepsLeft == 1;
            --m_stepsLeft;
            m_seam.setUpdateInterval(kFixedStepMs);
        }
        if (step() == StepEnd::leave) break;
    }
    summary();
    return 0;
}

// False when a start-up screen frame took the place of the step.
bool MainLoop::sleepPacing() {
    uint64_t now = m_clock.nowNs();
    if (now < m_deadline) m_clock.delayNs(m_deadline - now);
    now = m_clock.nowNs();
    // Moved along so that time slept here is not later taken as elapsed game time.
    m_lastTime = now;
    // A late deadline restarts from now; missed steps are not made up.
    m_deadline = std::max(m_deadline, now) + kFixedStepNs;
    m_seam.setUpdateInterval(kFixedStepMs);
    // m_acceptHeld keeps the screen phase going after the last screen until the button is let go,
    // so the game does not start stepping under a held accept button.
    if (m_screenIndex < kNoStartupScreen || m_acceptHeld) {
        startupScreenFrame();
        return false;
    }
    m_accumulator = 0.0f;
    m_stepsLeft = 0;
    m_drawStep = true;
    return true;
}

void MainLoop::startupScreenFrame() {
    GraphicsService& graphics = *m_services.graphics;
    m_seam.drawStartupScreen(m_screenIndex);
    graphics.compileDrawLists();
    int width = 0, height = 0;
    m_seam.drawableSize(&width, &height);
    // The view is one unit high and 16:9 wide: 0.888889 is half of 1.7777778.
    graphics.renderFrame(width, height, -0.888889f, 0.888889f, -0.5f, 0.5f, nullptr, true);

    const bool accept = m_seam.acceptPressed();
    const bool freshPress = accept && !m_acceptHeld;
    m_acceptHeld = accept;
    if (m_screenIndex < kNoStartupScreen) {
        m_screenElapsed += kFixedStepMsWide;
        const StartupScreen& screen = kStartupScreens[m_screenIndex];
        // A press counts only as it goes down. If a screen could be skipped after 1000 ms,
        // pressing at 400 ms and holding would do nothing; the button has to come up and go down
        // again later. One long press thus skips at most one screen.
        if (m_screenElapsed >= screen.showMs || (freshPress && m_screenElapsed >= screen.skippableAfterMs)) {
            ++m_screenIndex;
            m_screenElapsed = 0.0;
        }
    }
    // Reached on the last frame of the screen phase, when both conditions that keep it running are
    // gone; the game's own view then takes over from screen space.
    if (m_screenIndex >= kNoStartupScreen && !accept) graphics.view().screenSpace = false;
    ++m_frameCount;
    m_accumulator = 0.0f;
    m_stepsLeft = 0;
}

void MainLoop::memoryLimits() {
    // The limits move only after a full collection, when usage is nearest to the data still in
    // use.
    if (m_machine->getStatsGCNumFullCollects() != m_lastFullCollects) {
        m_lastFullCollects = m_machine->getStatsGCNumFullCollects();
        const int usage = m_machine->getCurrentMemoryUsage();
        // A usage of 40,000,000 bytes gives a soft limit of 50,000,000 and a hard one of
        // 117,108,864. For small heaps the minimums of 16 MiB and 64 MiB apply instead.
        const int soft = std::max(16777216, usage + usage / 4);
        m_machine->setDesiredMemoryUsageSoft(soft);
        m_machine->setDesiredMemoryUsageHard(soft + std::max(67108864, usage));
    }
    // The collector works harder only in the last quarter below the hard limit.
    const double soft = m_machine->getDesiredMemoryUsageSoft();
    const double hard = m_machine->getDesiredMemoryUsageHard();
    const double quarter = (hard - soft) * 0.25;
    const double usage = m_machine->getCurrentMemoryUsage();
    // Runs from 0 to 1 across that last quarter, and the budget with it from 65536 to 524288. With
    // the limits 50,000,000 and 117,108,864 the rise starts at 100,331,648. The test on `quarter`
    // avoids dividing by zero when both limits are equal.
    const double t = quarter > 0 ? std::clamp((usage - (hard - quarter)) / quarter, 0.0, 1.0) : 0.0;
    m_machine->getGC().setMarkBudget(65536 + static_cast<int>(t * 458752.0));
}

void MainLoop::callProcess(const char* a_method, const gmVariable* a_args, int a_argCount) {
    const int status = callScriptMethod(m_machine, m_current, a_method, a_args, a_argCount);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(m_machine);
}

MainLoop::StepEnd MainLoop::step() {
    gmMachine* machine = m_machine;
    gmTableObject* globals = machine->getGlobals();
    GraphicsService& graphics = *m_services.graphics;
    AudioService& audio = *m_services.audio;
    FrameProfile* profile = m_setup.profile && m_setup.profile->enabled ? m_setup.profile : nullptr;
    const gmVariable stepArg = gmVariable::makeFloat(kFixedStepMs);

    // 1-6: clocks.
    m_seam.advanceTick();
    if (profile) profile->frameStart = profile->mark = m_clock.nowNs();
    m_frozen = m_seam.checkWorldFrozen();
    // Pausing and freezing differ: a pause stops the game clock and animations while the sequencer
    // and script threads go on; freezing stops those two as well.
    const bool pausing = m_seam.findPausingProcess() >= 0;
    if (!pausing && !m_frozen) m_seam.advanceGameClock(kFixedStepMsWide);
    graphics.uploadPendingAnimationFrames();
    if (!m_frozen) {
        if (!pausing) graphics.advanceAnimations(kFixedStepMsWide);
        audio.runSequencerFrame(machine, kFixedStepMs);
    }
    profileMark(&FrameProfile::clock);

    // 7-9: scripts.
    graphics.registerVideoLibrary(machine);
    if (!m_frozen) {
        m_seam.pumpOnlineResponses();
        memoryLimits();
        machine->execute(16);
        const gmVariable dirty = globals->getByString(machine, "__qb_entityManagerDirty");
        if (numberIsTrue(dirty)) m_seam.flushEntities();
        m_seam.callGameCallback("GAME_Update", &stepArg, 1);
        m_seam.updateSelectionPulse(kFixedStepMs);
    } else {
        m_seam.callGameCallback("GAME_Update", &stepArg, 1);
    }
    m_seam.purgeTerminatedProcesses();
    profileMark(&FrameProfile::vm);

    // 10-20: the current process and its set-up.
    if (gmTableObject* active = activeTable()) {
        // A script switches process by changing __qb_active. The new one must go through init
        // again, and a null global leaves the old process current.
        if (m_current.getTableObject() != active) {
            m_initDone = false;
            setCurrent(gmVariable(active));
        }
    }
    gmTableObject* current = m_current.getTableObject();
    // Called before init and again after it, since init may have created the screen or changed the
    // active process; hence the fresh lookup on each call.
    auto loadingScreen = [&] {
        gmTableObject* owner = activeTable();
        if (!owner) owner = current;
        if (gmTableObject* screen = tableMember(machine, owner, "loadingScreen"))
            m_seam.prepareLoadingScreen(screen);
    };
    loadingScreen();
    m_seam.updateLoadingAccept(m_current);

    float clear[4] = {kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]};
    if (graphics.currentColourScheme() != 0) graphics.lookupSchemeColour("clear", clear);
    graphics.clear(clear[0], clear[1], clear[2], clear[3], kClearAll);
    if (tableMember(machine, current, "loadingScreen")) m_drawStep = true;

    bool initFailed = false;
    if (!m_initDone) {
        m_drawStep = true;
        gmVariable result;
        // A result of 0 means init wants to be called again on the next step. Until it finishes,
        // m_initDone stays false, which also keeps run() on the deadline pace.
        const int status = callScriptMethod(machine, m_current, "init", nullptr, 0, &result);
        printScriptErrors(machine);
        if (status == CALL_EXCEPTION || status == CALL_FAILED) {
            initFailed = true;
        } else if (!notFinished(result)) {
            // A sleeping init answers null and so counts as finished, as the game always had it.
            m_initDone = true;
            current->setByString(machine, "_hostInited", gmVariable::makeInt(1));
            m_seam.runProcessPhase("init", current, nullptr, 0);
        }
    } else {
        // The other processes still pass through the init phase on each step; while the current
        // one is unfinished they wait.
        m_seam.runProcessPhase("init", current, nullptr, 0);
    }

    if (!initFailed) {
        m_seam.logLevelEntities(m_current);
        gmTableObject* ground = m_seam.processStackBottom().getTableObject();
        if (!ground) ground = activeTable();
        if (!ground) ground = current;
        if (ground && !ground->getByString(machine, "groundProcess").isTable()) {
            gmCollectionGuard hold(machine);
            // A table with three natives that give no result, so calls on groundProcess find a
            // method. A groundProcess that is already a table is kept.
            gmTableObject* stub = machine->allocTableObject();
            for (const char* name : {"registerEntity", "setupDrawLists", "setIsRefreshDrawListOnChange"})
                registerNativeMethod(machine, stub, name, gmNativeNoResult);
            ground->setByString(machine, "groundProcess", gmVariable(stub));
        }
        m_seam.updateGameProcessLinks(m_current);
        if (startsLevel(machine, m_current)) m_seam.updatePlayerSpawnReveal();
        if (gmTableObject* cdList =
                tableMember(machine, tableMember(machine, current, "setupData"), "cdList")) {
            const int count = cdList->count();
            for (int i = 0; i < count; ++i) {
                gmTableObject* entry = cdList->get(i).getTableObject();
                // Fills in uid from UID only where uid is not a number: UID 7 alone gives uid 7,
                // while an entry with uid 3 and UID 7 keeps 3.
                if (!entry || isNumber(entry->getByString(machine, "uid"))) continue;
                const gmVariable uid = entry->getByString(machine, "UID");
                if (isNumber(uid)) entry->setByString(machine, "uid", uid);
            }
        }
        loadingScreen();
        profileMark(&FrameProfile::setup);

        // 21-22: the draw phase.
        if (m_frozen) {
            int cellX = 0, cellY = 0;
            m_seam.browserCell(&cellX, &cellY);
            // Centres the camera on the cell: cell (2, 1) gives x = 2 * 39.0365 + 19.51825 =
            // 97.59125 and y = 21.95803 + 10.979015 = 32.937045.
            graphics.view().cameraX = static_cast<float>(cellX) * kScreenCellWidth + kScreenCellHalfWidth;
            graphics.view().cameraY = static_cast<float>(cellY) * kScreenCellHeight + kScreenCellHalfHeight;
        }
        if (m_drawStep) {
            m_seam.callGameCallback("GAME_PreDraw", nullptr, 0);
            callProcess("preDraw", nullptr, 0);
            m_seam.runProcessPhase("preDraw", current, nullptr, 0);
            m_seam.runLevelHooks(m_current);
            callProcess("draw", nullptr, 0);
            m_seam.runProcessPhase("draw", current, nullptr, 0);
            if (startsLevel(machine, m_current)) graphics.drawGroundSurface(machine);
            m_seam.refreshEntityDrawLists(m_current);
            callProcess("postDraw", nullptr, 0);
            m_seam.runProcessPhase("postDraw", current, nullptr, 0);
            const int layer = m_seam.processDrawLayer();
            // One past the stack size, so with three processes GAME_PostDraw uses layer 4; the old
            // layer is put back afterwards.
            m_seam.setProcessDrawLayer(m_seam.processStackSize() + 1);
            m_seam.callGameCallback("GAME_PostDraw", nullptr, 0);
            m_seam.setProcessDrawLayer(layer);
        }
        profileMark(&FrameProfile::draw);

        if (!m_frozen) {
            // 23: the update phase.
            if (!m_seam.pausedFor(m_current)) {
                if (current) audio.applyEntityVoiceVolumes(machine, current);
                callProcess("update", &stepArg, 1);
            }
            float nx = 0.0f, ny = 0.0f;
            // An upward contact normal is offered as lastJumpNormal to the first entity whose
            // _hostProc contains Trundel_Player. A table already there is kept, so a value set
            // earlier wins.
            if (m_services.physicsHost->firstPlayerContactNormal(&nx, &ny) && ny > 0.0f) {
                if (gmTableObject* all = globals->getByString(machine, "__qb_all").getTableObject()) {
                    const int count = all->count();
                    for (int i = 0; i < count; ++i) {
                        gmTableObject* entity = all->get(i).getTableObject();
                        if (!entity) continue;
                        gmStringObject* proc = entity->getByString(machine, "_hostProc").getStringObject();
                        if (!proc || !std::strstr(proc->getString(), "Trundel_Player")) continue;
                        if (!entity->getByString(machine, "lastJumpNormal").isTable())
                            entity->setByString(machine, "lastJumpNormal",
                                                m_services.entities->newScriptVector(machine, nx, ny));
                        break;
                    }
                }
            }
            // The clock is read only with detailed profiling. These buckets lie inside the span
            // that the scripts bucket measures, so they must not be added to it.
            auto timed = [&](double FrameProfile::*bucket, auto&& work) {
                const bool detail = profile && profile->detail;
                const uint64_t start = detail ? m_clock.nowNs() : 0;
                work();
                if (detail) profile->*bucket += static_cast<double>(m_clock.nowNs() - start) / 1000000.0;
            };
            timed(&FrameProfile::entityUpdate,
                  [&] { m_seam.updateEntities(m_current, "update", kFixedStepMs); });
            timed(&FrameProfile::entityPost,
                  [&] { m_seam.updateEntities(m_current, "postUpdate", kFixedStepMs); });
            timed(&FrameProfile::processUpdate,
                  [&] { m_seam.runProcessPhase("update", current, &stepArg, 1); });
            timed(&FrameProfile::processPost,
                  [&] { m_seam.runProcessPhase("postUpdate", current, &stepArg, 1); });
            profileMark(&FrameProfile::scripts);

            // 24-25: physics and the camera.
            if (startsLevel(machine, m_current) && m_seam.findPausingProcess() < 0 && !m_seam.loadingFlag()) {
                // Pausing is asked for again because the update calls above may have started a
                // pausing process.
                m_seam.stepPhysics(kFixedStepMs);
                m_seam.sendEntitySeparateEvents();
                if (globals->getByString(machine, "Trundel_EntityPacks_DravoCat").isFunction())
                    m_seam.sendEntityCollideEvents();
                // Follows the physics so that the camera sees the positions of this step.
                m_seam.updateCameraFollow(kFixedStepMs);
            }
            if (startsLevel(machine, m_current)) {
                if (gmTableObject* player = tableMember(machine, current, "player"))
                    player->setByString(machine, "_hostTestFn", gmVariable());
            }
            profileMark(&FrameProfile::physics);
        }
    }

    // 26-29: mixer upkeep, rendering, profile.
    audio.updateGlidesAndReleases(kFixedStepMs);
    audio.updateFades(kFixedStepMs);
    graphics.compileDrawLists();
    viewAndRender();
    profileMark(&FrameProfile::present);
    if (profile && printFrameProfile(*profile, m_frameCount)) {
        const AudioStats stats = audio.takeStats();
        std::fprintf(stderr,
                     "AUDIO_PROFILE callbacks=%llu callback_max_us=%.3f mix_max_us=%.3f commands_max=%llu "
                     "budget_overruns=%llu peak_voices=%llu skipped=%llu\n",
                     static_cast<unsigned long long>(stats.callbacks),
                     static_cast<double>(stats.callbackMaxNs) / 1000.0,
                     static_cast<double>(stats.mixMaxNs) / 1000.0,
                     static_cast<unsigned long long>(stats.commandsMax),
                     static_cast<unsigned long long>(stats.budgetOverruns),
                     static_cast<unsigned long long>(stats.peakVoices),
                     static_cast<unsigned long long>(stats.skipped));
    }
    if (initFailed) return StepEnd::leave;
    ++m_frameCount;
    return StepEnd::next;
}

void MainLoop::viewAndRender() {
    GraphicsService& graphics = *m_services.graphics;
    GraphicsViewState& view = graphics.view();
    float zoom = view.zoom;
    // Covers zero and negative values too, which would otherwise divide by zero or turn the view
    // over.
    if (zoom < 0.05f) zoom = 1.0f;  // a NaN zoom stays
    float width, height, centreX = view.cameraX, centreY = view.cameraY;
    // At zoom 1, screen space is 1 high around the origin, the plain world view is 16 high and
    // 28.44 wide, and a cameraZ of 10 gives a width of 10 * 4 * 0.4472136 = 17.89. A zoom of 2
    // halves each of these sizes.
    if (view.screenSpace) {
        height = 1.0f / zoom;
        width = height * kAspect;
        centreX = centreY = 0.0f;
    } else if (std::fabs(view.cameraZ) > 0.0001f) {
        width = std::fabs(view.cameraZ) * 4.0f * 0.4472136f / zoom;
        height = width / kAspect;
    } else {
        height = 16.0f / zoom;
        width = height * kAspect;
    }
    const float left = centreX - width / 2, right = centreX + width / 2;
    const float bottom = centreY - height / 2, top = centreY + height / 2;
    int drawableWidth = 0, drawableHeight = 0;
    m_seam.drawableSize(&drawableWidth, &drawableHeight);

    const bool ready = graphics.rendererReady();
    // On a step without drawing, or before the renderer is ready, the request is left set for a
    // later step.
    const bool shot = m_seam.screenshotRequested() && m_drawStep && ready;
    CapturedFrame frame;
    CapturedFrame* capture = shot ? &frame : nullptr;
    if (m_drawStep && ready) {
        // Two passes: the world first, then the text field in screen space on top. Only the second
        // gets the capture, so a screenshot shows both.
        if (m_seam.textEntryActive()) {
            graphics.renderFrame(drawableWidth, drawableHeight, left, right, bottom, top, nullptr, false);
            const bool screenSpace = view.screenSpace;
            view.screenSpace = true;
            m_seam.drawTextEntryOverlay();
            graphics.compileDrawLists();
            view.screenSpace = screenSpace;
            graphics.renderFrame(drawableWidth, drawableHeight, -0.888889f, 0.888889f, -0.5f, 0.5f, capture,
                                 true);
        } else {
            graphics.renderFrame(drawableWidth, drawableHeight, left, right, bottom, top, capture, true);
        }
    } else {
        // Drops the commands of an undrawn step so that they do not pile up into the next drawn
        // frame.
        graphics.discardCommands();
    }
    if (shot) {
        // The frame carries the size it was read at, which is the viewport's, not the drawable's.
        m_seam.clearScreenshotRequest();
        graphics.captureScreenshot(m_machine, std::move(frame));
    }
}

void MainLoop::summary() {
    // Printed only for runs with a frame limit that no quit event ended.
    if (m_quitEvent || m_setup.frameLimit <= 0) return;
    GraphicsService& graphics = *m_services.graphics;
    const GraphicsViewState& view = graphics.view();
    std::fprintf(m_setup.out, "frames %d tris %d scheme %d cam %.2f %.2f %.2f prints %d step %d\n",
                 m_frameCount, graphics.triangleCount(), graphics.currentColourScheme(), view.cameraX,
                 view.cameraY, view.cameraZ, graphics.printCount(), m_services.audio->mainSequencerStep());
    const char* stats = std::getenv("QB_BOX2D_STATS");
    if (stats && std::strcmp(stats, "1") == 0) {
        unsigned long long native = 0, fallback = 0;
        m_seam.box2dStepCounters(&native, &fallback);
        std::fprintf(m_setup.out, "box2d steps native %llu fallback %llu\n", native, fallback);
    }
    std::fflush(m_setup.out);
}
