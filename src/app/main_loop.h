// The fixed-step main loop: wall time becomes game steps of 16.666666 ms, paced by a sleep to a
// deadline while something loads or the start-up screens show and by a capped accumulator
// otherwise; each step runs the whole game in a fixed order and renders only when it draws.
// What belongs to other parts of the host is reached through LoopSeam and the services, and time
// through LoopClock, so tests drive the loop with fakes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/frame_profile.h"
#include "app/game_system.h"
#include "script/value.h"

class gmMachine;
class gmTableObject;
struct HostServices;

inline constexpr double kFixedStepMsWide = 16.66666603088379;
inline constexpr uint64_t kFixedStepNs = 16666666;
inline constexpr int kNoStartupScreen = 5;

// A non-zero int, or a float other than 0.0 (NaN included); anything else is false.
inline bool numberIsTrue(const gmVariable& value) {
    return (value.isInt() && value.getInt() != 0) || (value.isFloat() && !(value.getFloat() == 0.0f));
}

class LoopClock {
public:
    virtual ~LoopClock() = default;
    virtual uint64_t nowNs() = 0;
    virtual void delayNs(uint64_t ns) = 0;
};

// The calls of one iteration and one step that other parts of the host own.
class LoopSeam {
public:
    virtual ~LoopSeam() = default;

    // Window and input.
    virtual void fitViewport() = 0;
    virtual void pumpEvents(const gmVariable& current, bool& quitEvent) = 0;
    virtual void controllerUpkeep() = 0;
    virtual bool acceptPressed() = 0;  // JOYSTICK0_ACCEPT or KEYBOARD_X
    virtual bool quitRequested() = 0;
    virtual bool textEntryActive() = 0;
    virtual void drawTextEntryOverlay() = 0;
    virtual void drawableSize(int* width, int* height) = 0;

    // Game-system values.
    virtual bool loadingFlag() = 0;
    virtual float simulationSpeed() = 0;
    virtual void setUpdateInterval(float ms) = 0;
    virtual void advanceTick() = 0;
    virtual void advanceGameClock(double ms) = 0;

    // Processes and entities.
    virtual bool checkWorldFrozen() = 0;  // switches the mode off when no process table is left
    virtual void browserCell(int* x, int* y) = 0;
    virtual int findPausingProcess() = 0;
    // A process pauses and `process` does not stand at or above it on the stack.
    virtual bool pausedFor(const gmVariable& process) = 0;
    virtual gmVariable processStackBottom() = 0;
    virtual int processStackSize() = 0;
    virtual int processDrawLayer() = 0;
    virtual void setProcessDrawLayer(int layer) = 0;
    virtual void runProcessPhase(const char* phase, gmTableObject* excluded, const gmVariable* args,
                                 int argCount) = 0;
    virtual void updateEntities(const gmVariable& current, const char* phase, float ms) = 0;
    virtual void purgeTerminatedProcesses() = 0;
    virtual void flushEntities() = 0;
    virtual void callGameCallback(const char* name, const gmVariable* args, int argCount) = 0;
    virtual void prepareLoadingScreen(gmTableObject* loadingScreen) = 0;
    virtual void updateLoadingAccept(const gmVariable& current) = 0;
    virtual void logLevelEntities(const gmVariable& current) = 0;
    virtual void updateGameProcessLinks(const gmVariable& current) = 0;
    virtual void updatePlayerSpawnReveal() = 0;
    virtual void pumpOnlineResponses() = 0;

    // Physics, camera and drawing passes.
    virtual void stepPhysics(float ms) = 0;
    virtual void sendEntitySeparateEvents() = 0;
    virtual void sendEntityCollideEvents() = 0;
    virtual void box2dStepCounters(unsigned long long* native, unsigned long long* fallback) = 0;
    virtual void updateCameraFollow(float ms) = 0;
    virtual void updateSelectionPulse(float ms) = 0;
    virtual void refreshEntityDrawLists(const gmVariable& current) = 0;
    virtual void runLevelHooks(const gmVariable& current) = 0;
    virtual void drawStartupScreen(int screenIndex) = 0;

    // The screenshot request of the game-system state (F12 sets it); a host without one has none.
    virtual bool screenshotRequested() { return false; }
    virtual void clearScreenshotRequest() {}
};

struct MainLoopSetup {
    gmVariable current;  // the boot table or the level-start result
    int screenIndex = kNoStartupScreen;
    int frameLimit = 0;
    FrameProfile* profile = nullptr;  // with --profile
    std::FILE* out = stdout;          // the summary line
};

class MainLoop {
public:
    MainLoop(gmMachine* machine, HostServices& services, LoopSeam& seam, LoopClock& clock,
             MainLoopSetup setup);
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;
    // Runs until the frame limit, a quit request, a quit event or a failed init; 0.
    int run();

    int frameCount() const { return m_frameCount; }
    bool quitEvent() const { return m_quitEvent; }
    float accumulator() const { return m_accumulator; }

private:
    enum class StepEnd { next, leave };
    bool sleepPacing();
    void startupScreenFrame();
    StepEnd step();
    void callProcess(const char* method, const gmVariable* args, int argCount);
    void viewAndRender();
    void memoryLimits();
    void profileMark(double FrameProfile::*bucket);
    void summary();
    gmTableObject* activeTable();
    // The current process stays alive while the loop holds it, whatever the scripts drop.
    void setCurrent(const gmVariable& current);

    gmMachine* m_machine;
    HostServices& m_services;
    LoopSeam& m_seam;
    LoopClock& m_clock;
    MainLoopSetup m_setup;

    // Loop state.
    int m_frameCount = 0;
    uint64_t m_deadline = 0;
    uint64_t m_lastTime = 0;
    float m_accumulator = 0.0f;
    int m_stepsLeft = 0;
    bool m_drawStep = false;
    bool m_initDone = false;
    bool m_quitEvent = false;
    gmVariable m_current;
    gmObject* m_pinned = nullptr;  // entered into the host-owned set by the loop
    int m_screenIndex = kNoStartupScreen;
    double m_screenElapsed = 0.0;
    bool m_acceptHeld = false;
    int m_lastFullCollects = -1;
    bool m_frozen = false;
};
