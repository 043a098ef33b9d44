// The entity and process model as the host reaches it: entity records, creation and flush, the
// process stack services, vectors and the member access of script tables. Parts not built yet
// answer as the neutral stand-in does. Its state lives in the host's WorldState (world_model.h), so
// its natives and operators work whichever entity service a test installs afterwards.
#pragma once

#include "app/services/neutral_services.h"

class WorldEntityService : public NeutralEntityService {
public:
    explicit WorldEntityService(WorldState& world) : NeutralEntityService(world), m_state(world) {}

    gmVariable newScriptVector(gmMachine* machine, float x, float y) override;
    gmNativeFunction native(EntityNative which) override;
    gmNativeFunction vecOwnNative() override;
    gmOperatorFunction typeOperator(int typeId, int op) override;

    int findPausingProcess(gmMachine* machine) override;
    void markPauseProcess(gmMachine* machine, gmTableObject* process, bool flag) override;
    void cleanupPauseProcess(gmMachine* machine, const gmVariable& process) override;
    void publishProcessStack(gmMachine* machine) override;
    void bindEntityMethods(gmMachine* machine, gmTableObject* table, const char* typeName) override;

    void flushEntities(gmMachine* machine) override;
    void purgeTerminatedProcesses(gmMachine* machine) override;
    void updateGameProcessLinks(gmMachine* machine, const gmVariable& fallback) override;

    bool matchesPlayersOnlyFilter(gmMachine* machine, gmTableObject* iterator, const gmVariable& item,
                                  const char* typeName) override;
    EntityFrameInfo buildEntityFrameInfo(gmMachine* machine, int index, gmTableObject* entity) override;
    void noteWatchedTableWrite(gmMachine* machine, gmTableObject* table) override;
    void storePhysicsDataStamp(int index, gmTableObject* entity, gmTableObject* physicsData,
                               std::uint64_t stamp) override;
    void configureEntity(gmMachine* machine, gmTableObject* entity) override;
    void constructEntity(gmMachine* machine, gmTableObject* entity) override;
    // The table's own getIsVehicle only; its behaviour is not asked.
    bool entityIsVehicle(gmMachine* machine, gmTableObject* entity) override;
    void changeCurrentScreen(gmMachine* machine, const gmVariable& levelProcess, int x, int y) override;
    bool entityIsOnScreen(gmMachine* machine, gmTableObject* entity, int x, int y) override;
    gmTableObject* findEntityByObjectID(gmMachine* machine, int id, bool includePending) override;
    void callEntityHandler(gmMachine* machine, EntityContactBatch& batch, gmTableObject* a, gmTableObject* b,
                           const char* name) override;
    bool entityNoteCircle(gmMachine* machine, gmTableObject* entity, float* x, float* y,
                          float* radius) override;
    void liftPackAnimationsToFront(gmMachine* machine, gmTableObject* entity) override;

    void prepareLoadingScreen(gmMachine* machine, gmTableObject* loadingScreen) override;
    void updateLoadingAccept(gmMachine* machine, const gmVariable& current) override;
    void logLevelEntities(gmMachine* machine, const gmVariable& current) override;
    void updatePlayerSpawnReveal(gmMachine* machine) override;
    int tutorialMessageCount() override;
    // What ground drawing asks (world_ground_queries.cpp).
    int queryEntityIsGround(gmMachine* machine, gmTableObject* entity, bool* answer) override;
    SelectionTint entitySelectionColour(gmMachine* machine, gmTableObject* entity) override;
    bool readListPoint(gmThread* thread, int position, float* x, float* y) override;
    float vectorAngle(gmThread* thread) override;

private:
    WorldState& m_state;
    // What entity audio asks (world_audio_queries.cpp).
    int internName(gmMachine* machine, const std::string& name) override;
    std::string entityTypeName(gmMachine* machine, gmTableObject* table) override;
    std::vector<gmTableObject*> collectPlayers(gmMachine* machine) override;
};
