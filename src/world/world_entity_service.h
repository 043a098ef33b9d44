// The entity and process model as the host reaches it: entity records, creation and flush, the
// process stack services, vectors and the member access of script tables. Parts not built yet
// answer as the neutral stand-in does. Its state lives in the host's WorldState (world_model.h), so
// its natives and operators work whichever entity service a test installs afterwards.
#pragma once

#include "app/services/neutral_services.h"

class WorldEntityService : public NeutralEntityService {
public:
    explicit WorldEntityService(WorldState& world) : NeutralEntityService(world) {}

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

    // What entity audio asks (world_audio_queries.cpp).
    int internName(gmMachine* machine, const std::string& name) override;
    std::string entityTypeName(gmMachine* machine, gmTableObject* table) override;
    bool entityIsOnScreen(gmMachine* machine, gmTableObject* table, int column, int row) override;
    std::vector<gmTableObject*> collectPlayers(gmMachine* machine) override;
};
