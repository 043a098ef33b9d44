// The main loop's seam as the host has it today: the platform clock and window, and the parts of
// the host that exist; the calls of parts still to come answer as a host without them would. The
// process phases, entity updates, process stack and game-system values plug in here.
#pragma once

#include "app/level_start.h"
#include "app/main_loop.h"

class HostContext;

class SdlLoopClock final : public LoopClock {
public:
    uint64_t nowNs() override;
    void delayNs(uint64_t ns) override;
};

// The game-system values the loop reads and advances; GameSystem's script functions share them.
struct GameSystemValues {
    bool loading = false;
    float simulationSpeed = 1.0f;
    float updateInterval = 0.0f;
    int tick = 0;
    double gameClock = 0.0;  // ms
};

class HostLoopSeam final : public LoopSeam {
public:
    explicit HostLoopSeam(HostContext& context) : m_context(context) {}
    GameSystemValues& values() { return m_values; }

    void fitViewport() override;
    void pumpEvents(const gmVariable& current, bool& quitEvent) override;
    void controllerUpkeep() override {}
    bool acceptPressed() override { return false; }
    bool quitRequested() override;
    bool textEntryActive() override { return false; }
    void drawTextEntryOverlay() override {}
    void drawableSize(int* width, int* height) override;

    bool loadingFlag() override { return m_values.loading; }
    float simulationSpeed() override { return m_values.simulationSpeed; }
    void setUpdateInterval(float ms) override { m_values.updateInterval = ms; }
    void advanceTick() override { ++m_values.tick; }
    void advanceGameClock(double ms) override { m_values.gameClock += ms; }

    bool checkWorldFrozen() override { return false; }
    void browserCell(int* x, int* y) override { *x = *y = 0; }
    int findPausingProcess() override { return -1; }
    bool pausedFor(const gmVariable&) override { return false; }
    gmVariable processStackBottom() override { return gmVariable(); }
    int processStackSize() override { return 0; }
    int processDrawLayer() override { return m_drawLayer; }
    void setProcessDrawLayer(int layer) override { m_drawLayer = layer; }
    void runProcessPhase(const char*, gmTableObject*, const gmVariable*, int) override {}
    void updateEntities(const gmVariable&, const char*, float) override {}
    void purgeTerminatedProcesses() override {}
    void flushEntities() override {}
    void callGameCallback(const char* name, const gmVariable* args, int argCount) override;
    void prepareLoadingScreen(gmTableObject*) override {}
    void updateLoadingAccept(const gmVariable&) override {}
    void logLevelEntities(const gmVariable&) override {}
    void updateGameProcessLinks(const gmVariable&) override {}
    void updatePlayerSpawnReveal() override {}
    void pumpOnlineResponses() override {}

    void stepPhysics(float) override {}
    void sendEntitySeparateEvents() override {}
    void sendEntityCollideEvents() override {}
    void box2dStepCounters(unsigned long long* native, unsigned long long* fallback) override {
        *native = *fallback = 0;
    }
    void updateCameraFollow(float ms) override;
    void updateSelectionPulse(float ms) override;
    void refreshEntityDrawLists(const gmVariable& current) override;
    void runLevelHooks(const gmVariable& current) override;
    void drawStartupScreen(int screenIndex) override;

private:
    HostContext& m_context;
    GameSystemValues m_values;
    int m_drawLayer = 0;
};

// The direct level start's calls into the process model.
class HostLevelStartHooks final : public LevelStartHooks {
public:
    explicit HostLevelStartHooks(HostContext& context) : m_context(context) {}
    void bindProcessMethods(gmTableObject* table) override;
    void installOnlyProcess(gmTableObject* process) override;
    void startProcess(const char* name) override;
    void ensureGroundScratchTables() override;

private:
    HostContext& m_context;
};
