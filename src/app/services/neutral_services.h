// Stand-ins for subsystems not built yet: an entity model that writes what it is told into the
// host's WorldState, graphics without a renderer, a physics host that knows no entity, no audio state
// and an offline client. None keeps state of its own that a real subsystem would have to take over.
#pragma once

#include <string>

#include "app/services/stand_in_renderer.h"
#include "services/host_services.h"

struct WorldState;

class NeutralEntityService : public EntityService {
public:
    explicit NeutralEntityService(WorldState& world) : m_world(world) {}
    void setAutoLoadLevel(const std::string& level, const std::string& levelPath,
                          const std::string& mode) override;
    void reseedRandomGenerators() override;
    gmVariable newScriptVector(gmMachine* machine, float x, float y) override;

private:
    WorldState& m_world;
};

// Graphics without draw lists: the stand-in renderer clears, presents and reads back.
class NeutralGraphicsService : public GraphicsService {
public:
    // Nothing is ever drawn, so no screenshot is ever written there.
    void setScreenshotFolder(const std::string&) override {}
    void loadDefaultColours() override {}
    void ensureGroundScratchTables(gmMachine* machine) override;
    gmNativeFunction videoHelperNative(VideoHelper helper) override;
    bool captureFrame(CapturedFrame& frame) override;

    bool initRenderer(sdl3::SDL_Window* window) override { return m_renderer.init(window); }
    void shutdownRenderer() override { m_renderer.shutdown(); }
    bool rendererReady() override { return m_renderer.ready(); }
    void clear(float r, float g, float b, float a, int) override { m_renderer.clear(r, g, b, a); }
    void renderFrame(int drawableWidth, int drawableHeight, float, float, float, float,
                     CapturedFrame* capture, bool present) override {
        m_renderer.renderFrame(drawableWidth, drawableHeight, capture, present);
    }
    void discardCommands() override { m_renderer.discardCommands(); }
    void setViewport(int x, int y, int width, int height, int drawableWidth, int drawableHeight) override;

private:
    StandInRenderer m_renderer;
    int m_drawableWidth = 0, m_drawableHeight = 0;
};

class NeutralPhysicsHostService : public PhysicsHostService {
public:
    void resetEntityCache() override {}
    gmTableWatchFunction tableWatchFunction() override { return nullptr; }
    bool firstPlayerContactNormal(float*, float*) override { return false; }
};

// No device and no voices: nothing ever plays, so every voice query answers "none".
class NeutralAudioService : public AudioService {
public:
    bool openOutput() override { return false; }
    void closeOutput() override {}
    void setMasterVolume(float) override {}
    float scriptMasterVolume() override { return 1.0f; }
    void setProfiling(bool) override {}
    void updateGlidesAndReleases(float) override {}
    void updateFades(float) override {}
    AudioStats takeStats() override { return {}; }
    std::vector<int64_t> activeVoiceIds() override { return {}; }
    bool isVoiceValid(int64_t) override { return false; }
    bool isVoicePaused(int64_t) override { return false; }
    void setVoicePause(int64_t, bool) override {}
    void runSequencerFrame(gmMachine*, float) override {}
    int mainSequencerStep() override { return -1; }
    void applyEntityVoiceVolumes(gmMachine*, gmTableObject*) override {}
    gmTableObject* independentSequencerTable(const gmUserObject*) override { return nullptr; }
};

class NeutralOnlineService : public OnlineService {
public:
    bool startOnline(const std::string&) override { return false; }
    void registerOnlineApi(gmMachine*) override {}
};
