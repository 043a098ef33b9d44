// The main loop's seam as the host has it today: the platform clock and window, the event pump and
// the input state, the process stack and its phases, the game-system values; the calls of parts
// still to come answer as a host without them would.
#pragma once

#include "app/level_start.h"
#include "app/main_loop.h"

class HostContext;

// The real clock behind the loop, with both calls in nanoseconds. The loop sees only LoopClock, so
// another clock can take its place.
class SdlLoopClock final : public LoopClock {
public:
    uint64_t nowNs() override;
    void delayNs(uint64_t ns) override;
};

// Overrides answer from the HostContext at the time of the call, and the object owns nothing. The
// order of calls is set by MainLoop::run and MainLoop::step: events are pumped before a step, and
// the tick advances before the rest of the step reads any state.
class HostLoopSeam final : public LoopSeam {
public:
    // Only a reference is kept, so the context must outlive this object.
    explicit HostLoopSeam(HostContext& context) : m_context(context) {}

    void fitViewport() override;
    // `quitEvent` is an output: the loop tests it in the same pass, after the controller upkeep,
    // and returns when it is set.
    void pumpEvents(const gmVariable& current, bool& quitEvent) override;
    void controllerUpkeep() override;
    bool acceptPressed() override;
    bool quitRequested() override;
    bool textEntryActive() override;
    void drawTextEntryOverlay() override;
    void drawableSize(int* width, int* height) override;

    bool loadingFlag() override;
    // A factor on elapsed time: at 2.0, 10 ms of real time count as 20 ms of game time. The loop
    // adds no time for a value that is not finite.
    float simulationSpeed() override;
    void setUpdateInterval(float ms) override { m_updateInterval = ms; }
    void advanceTick() override;
    void advanceGameClock(double ms) override;

    bool checkWorldFrozen() override;
    void browserCell(int* x, int* y) override;
    // Index in the process stack counted from the bottom, negative when no process pauses.
    int findPausingProcess() override;
    bool pausedFor(const gmVariable& process) override;
    gmVariable processStackBottom() override;
    int processStackSize() override;
    int processDrawLayer() override;
    void setProcessDrawLayer(int layer) override;
    void runProcessPhase(const char* phase, gmTableObject* excluded, const gmVariable* args,
                         int argCount) override;
    void updateEntities(const gmVariable& current, const char* phase, float ms) override;
    void purgeTerminatedProcesses() override;
    void flushEntities() override;
    void callGameCallback(const char* name, const gmVariable* args, int argCount) override;
    void prepareLoadingScreen(gmTableObject* loadingScreen) override;
    void updateLoadingAccept(const gmVariable& current) override;
    void logLevelEntities(const gmVariable& current) override;
    void updateGameProcessLinks(const gmVariable& current) override;
    void updatePlayerSpawnReveal() override;
    void pumpOnlineResponses() override;

    void stepPhysics(float ms) override;
    void sendEntitySeparateEvents() override;
    void sendEntityCollideEvents() override;
    void box2dStepCounters(unsigned long long* native, unsigned long long* fallback) override;
    void updateCameraFollow(float ms) override;
    void updateSelectionPulse(float ms) override;
    void refreshEntityDrawLists(const gmVariable& current) override;
    void runLevelHooks(const gmVariable& current) override;
    void drawStartupScreen(int screenIndex) override;
    bool screenshotRequested() override;
    void clearScreenshotRequest() override;

private:
    HostContext& m_context;
    float m_updateInterval = 0.0f;
};

// The direct level start's calls into the process model.
class HostLevelStartHooks final : public LevelStartHooks {
public:
    // The context is borrowed and must outlive the hooks.
    explicit HostLevelStartHooks(HostContext& context) : m_context(context) {}
    void bindProcessMethods(gmTableObject* table) override;
    void installOnlyProcess(gmTableObject* process) override;
    void startProcess(const char* name) override;
    void ensureGroundScratchTables() override;

private:
    HostContext& m_context;
};
