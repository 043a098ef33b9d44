// Stand-ins for subsystems not built yet: an entity model that only keeps what it is told, graphics
// without a renderer, a physics host that knows no entity, no audio state and an offline client.
#pragma once

#include <random>
#include <string>

#include "app/services/host_services.h"

class NeutralEntityService : public EntityService {
public:
    void setAutoLoadLevel(const std::string& level, const std::string& levelPath,
                          const std::string& mode) override;
    void reseedRandomGenerators() override;
    gmVariable newScriptVector(gmMachine* machine, float x, float y) override;

    std::string level, levelPath = "Trundel/levels", mode = "play";
    std::mt19937 sharedRandom{1}, scriptRandom{1};
};

class NeutralGraphicsService : public GraphicsService {
public:
    void setScreenshotFolder(const std::string& folder) override { screenshotFolder = folder; }
    void loadDefaultColours() override {}
    void ensureGroundScratchTables(gmMachine* machine) override;
    gmNativeFunction videoHelperNative(VideoHelper helper) override;

    std::string screenshotFolder = "screenshots";
};

class NeutralPhysicsHostService : public PhysicsHostService {
public:
    void resetEntityCache() override {}
    gmTableWatchFunction tableWatchFunction() override { return nullptr; }
    bool firstPlayerContactNormal(float*, float*) override { return false; }
};

class NeutralAudioService : public AudioService {
public:
    gmTableObject* independentSequencerTable(const gmUserObject*) override { return nullptr; }
};

class NeutralOnlineService : public OnlineService {
public:
    bool startOnline(const std::string&) override { return false; }
    void registerOnlineApi(gmMachine*) override {}
};
