// Stand-ins for subsystems not built yet: an entity model that writes what it is told into the
// host's WorldState and keeps the pause marks of the host's process stack, graphics without a
// renderer (but with the text helpers, which need none), a physics host that knows no entity, no
// audio state, an offline client and a shell without input or window. Natives whose behaviour comes
// later are placeholders (placeholder_natives.h).
#pragma once

#include <string>
#include <unordered_map>

#include "services/host_services.h"

class Vfs;
struct WorldState;

class NeutralEntityService : public EntityService {
public:
    explicit NeutralEntityService(WorldState& world) : m_world(world) {}
    void setAutoLoadLevel(const std::string& level, const std::string& levelPath,
                          const std::string& mode) override;
    void reseedRandomGenerators() override;
    gmVariable newScriptVector(gmMachine* machine, float x, float y) override;

    gmNativeFunction native(EntityNative which) override;
    gmNativeFunction vecOwnNative() override { return nullptr; }
    gmOperatorFunction typeOperator(int, int) override { return nullptr; }
    int findPausingProcess(gmMachine* machine) override;
    void markPauseProcess(gmMachine* machine, gmTableObject* process, bool flag) override;
    void cleanupPauseProcess(gmMachine* machine, const gmVariable& process) override;
    void publishProcessStack(gmMachine* machine) override;
    void bindEntityMethods(gmMachine* machine, gmTableObject* table, const char* typeName) override;
    bool matchesPlayersOnlyFilter(gmMachine* machine, gmTableObject* iterator, const gmVariable& item,
                                  const char* typeName) override;
    EntityFrameInfo buildEntityFrameInfo(gmMachine* machine, int index, gmTableObject* entity) override;
    void storePhysicsDataStamp(int, gmTableObject*, gmTableObject*, std::uint64_t) override {}
    void configureEntity(gmMachine*, gmTableObject*) override {}
    void constructEntity(gmMachine*, gmTableObject*) override {}
    bool entityIsVehicle(gmMachine* machine, gmTableObject* entity) override;
    // Only the level's own part: the screen members and enterCurrentScreen.
    void changeCurrentScreen(gmMachine* machine, const gmVariable& levelProcess, int x, int y) override;
    // Nothing is ever queued or deleted without the entity model, and no process is dropped.
    void flushEntities(gmMachine*) override {}
    void purgeTerminatedProcesses(gmMachine*) override {}
    void updateGameProcessLinks(gmMachine*, const gmVariable&) override {}
    // No entity is ever placed, found or touched without the entity model.
    bool entityIsOnScreen(gmMachine*, gmTableObject*, int, int) override { return false; }
    // Read from __qb_entitiesByObjectID (and __qb_pendingEntityObjectIDs when asked) as the model files them.
    gmTableObject* findEntityByObjectID(gmMachine* machine, int id, bool includePending) override;
    void callEntityHandler(gmMachine*, EntityContactBatch&, gmTableObject*, gmTableObject*,
                           const char*) override {}
    bool entityNoteCircle(gmMachine*, gmTableObject*, float*, float*, float*) override { return false; }
    void liftPackAnimationsToFront(gmMachine*, gmTableObject*) override {}
    // No levels start without the entity model.
    void prepareLoadingScreen(gmMachine*, gmTableObject*) override {}
    void updateLoadingAccept(gmMachine*, const gmVariable&) override {}
    void logLevelEntities(gmMachine*, const gmVariable&) override {}
    void updatePlayerSpawnReveal(gmMachine*) override {}
    int tutorialMessageCount() override { return 0; }
    // No name table, no screens and no players without the entity model; the generator is the host's.
    int internName(gmMachine*, const std::string&) override { return 0; }
    std::string entityTypeName(gmMachine*, gmTableObject*) override { return "entity"; }
    std::vector<gmTableObject*> collectPlayers(gmMachine*) override { return {}; }
    std::uint32_t nextSharedRandom() override;
    gmTableObject* entityOf(gmMachine* machine, gmTableObject* table) override;
    const char* entityTypeNameOf(gmMachine* machine, gmTableObject* entity) override;
    bool entityIsPlayer(gmMachine* machine, gmTableObject* table) override;
    bool isEntityDeleted(gmMachine* machine, gmTableObject* table) override;
    gmTableObject* gameProcess(gmMachine* machine) override;
    bool readListPoint(gmThread* thread, int position, float* x, float* y) override;
    float vectorAngle(gmThread* thread) override;

private:
    WorldState& m_world;
};

// Graphics without a renderer: nothing is drawn, captured or written (but the text helpers, which
// need none, work).
class NeutralGraphicsService : public GraphicsService {
public:
    explicit NeutralGraphicsService(const Vfs& vfs) : m_vfs(vfs) {}
    // Nothing is ever drawn, so no screenshot is ever written there.
    void setScreenshotFolder(const std::string&) override {}
    void loadDefaultColours() override {}
    void ensureGroundScratchTables(gmMachine* machine) override;
    gmNativeFunction videoHelperNative(VideoHelper helper) override;
    bool captureFrame(CapturedFrame&) override { return false; }

    gmNativeFunction native(GraphicsNative which) override;
    void registerDrawListMethods(gmMachine*, gmTableObject*) override {}
    void ensureVideoRootDrawList(gmMachine*) override {}
    void loadExtraStrings() override;
    const std::string* localisedText(const std::string& text) override;
    void normaliseButtonTags(std::string& text) override;
    std::string resolveAssetPath(const std::string& path) override;

    void appendTextEntryInput(TextEntryState& entry, const std::string& text) override {
        appendTextEntryText(entry, text);
    }
    void stopTextEntry(TextEntryState& entry, bool accept) override { finishTextEntry(entry, accept); }
    // No draw lists, so no overlay.
    void drawTextEntryOverlay(gmMachine*, const TextEntryState&) override {}
    // Plain tables: no texture behind them, no colour methods.
    gmTableObject* ensureTextureMember(gmMachine* machine, gmTableObject* table, const std::string& path,
                                       float width, float height) override;
    void ensureDimensionsMember(gmMachine* machine, gmTableObject* table, const char* member, float defaultX,
                                float defaultY) override;
    gmVariable newScriptColour(gmMachine* machine, float r, float g, float b, float a) override;
    // Calls whatever print the list holds.
    void callScriptPrint(gmMachine* machine, const gmVariable& list, const std::string& text, float y,
                         float size) override;

private:
    const Vfs& m_vfs;
    bool m_extraStringsLoaded = false;
    std::unordered_map<std::string, std::string> m_extraStrings;
};

class NeutralPhysicsHostService : public PhysicsHostService {
public:
    void resetEntityCache() override {}
    gmTableWatchFunction tableWatchFunction() override { return nullptr; }
    bool firstPlayerContactNormal(float*, float*) override { return false; }

    gmNativeFunction native(PhysicsNative which) override;
    void refreshEntityStates(gmMachine*) override {}
    bool entityAt(gmMachine* machine, gmTableObject* all, int index, gmVariable* entry) override;
    int entityStateAt(int, gmTableObject*) override { return ENTITY_STATE_UNKNOWN; }
    gmTableObject* physicsDataBodies(gmMachine* machine, gmTableObject* physicsData) override;
    // No world to leave; the tables stay as they are.
    void retireBodies(gmMachine*, gmTableObject*, int) override {}
    void registerShapeDefMethods(gmMachine*) override {}
    void registerPhysicsBodyMethods(gmMachine*, gmTableObject*) override {}
    void forgetPlayerTouches(bool (*)(void*, gmTableObject*), void*) override {}
    void clearPlayerTouches() override {}
    // Without the physics host no shape has a size.
    float physicsDataBounds(gmMachine*, gmTableObject*) override { return 0.0f; }
    // Without a grid: every entry of __qb_all is measured from its PhysicsData's shapes as they
    // stand, so rectangle queries answer in a host without the physics host.
    bool queryRect(gmMachine* machine, float minX, float minY, float maxX, float maxY,
                   std::vector<RectCandidate>& out) override;
    // Unrotated shapes on turned bodies: poly points, box corners, a circle's centre.
    bool shapeOutlinePoints(gmMachine* machine, gmTableObject* body, gmTableObject* shape, int vertex,
                            bool centreForCircle, float* x, float* y) override;
    // No world: nothing steps and nothing touches.
    void stepPhysics(gmMachine*, float, bool) override {}
    void sendEntitySeparateEvents(gmMachine*) override {}
    void sendEntityCollideEvents(gmMachine*) override {}
    void stepCounters(unsigned long long* native, unsigned long long* fallback) override {
        *native = *fallback = 0;
    }
    // No bodies: nothing stands at any pose.
    bool readVec2Field(gmMachine*, gmTableObject*, const char*, float, float, float*, float*) override {
        return false;
    }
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

    gmNativeFunction native(AudioNative which) override;
    void resetFunctionObjectRecorder() override {}
};

// The coordinator and network names a client answers until its own natives exist.
void registerPlaceholderOnlineApi(gmMachine* machine);

class NeutralOnlineService : public OnlineService {
public:
    bool startOnline(const std::string&) override { return false; }
    std::string getOnlineSetting(const std::string&) override { return {}; }
    std::string getOnlineSettingLabel(const std::string&, int) override { return {}; }
    bool setOnlineSetting(const std::string&, const std::string&, const std::string&) override { return false; }
    // The coordinator and network names an offline client answers.
    void registerOnlineApi(gmMachine* machine) override;
    gmNativeFunction native(OnlineNative which) override;
    // No client, so nothing ever comes back.
    void pumpOnlineResponses(gmMachine*) override {}
};

class NeutralShellService : public ShellService {
public:
    gmNativeFunction native(ShellNative which) override;
};
