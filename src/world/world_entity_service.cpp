#include "world/world_entity_service.h"

#include "app/host_context.h"
#include "app/script/method_binders.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "world/entity_flush.h"
#include "services/graphics_service.h"
#include "services/online_service.h"
#include "world/entity_methods.h"
#include "world/level_start_services.h"
#include "world/member_access.h"
#include "world/process_services.h"
#include "world/vectors.h"
#include "world/world_model.h"
#include "world/world_natives.h"
#include "world/world_state.h"

gmVariable WorldEntityService::newScriptVector(gmMachine* a_machine, float a_x, float a_y) {
    return ::newScriptVector(a_machine, a_x, a_y);
}

gmNativeFunction WorldEntityService::native(EntityNative a_which) {
    switch (a_which) {
        case EntityNative::vector2D: return vector2DNative;
        case EntityNative::emCreateEntity: return createEntityNative;
        case EntityNative::emCreateEntityAsPlayer: return createEntityAsPlayerNative;
        case EntityNative::emFlush: return entityManagerFlushNative;
        default: break;
    }
    for (gmNativeFunction (*part)(EntityNative) : {mathsNative, randomNative, alarmNative, aiHelperNative}) {
        if (gmNativeFunction own = part(a_which)) return own;
    }
    return NeutralEntityService::native(a_which);
}

gmNativeFunction WorldEntityService::vecOwnNative() {
    return ::vecOwnNative;
}

gmOperatorFunction WorldEntityService::typeOperator(int a_typeId, int a_op) {
    if (a_typeId == GM_STRING) return a_op == O_MUL ? stringMulOperator : nullptr;
    if (a_typeId != GM_TABLE) return nullptr;
    switch (a_op) {
        case O_GETDOT: return memberGetDot;
        case O_SETDOT: return memberSetDot;
        case O_GETIND: return memberGetInd;
        case O_SETIND: return memberSetInd;
        case O_ADD: return vectorAddOperator;
        case O_SUB: return vectorSubOperator;
        case O_MUL: return vectorMulOperator;
        case O_DIV: return vectorDivOperator;
        case O_NEG: return vectorNegOperator;
        default: return nullptr;
    }
}

int WorldEntityService::findPausingProcess(gmMachine* a_machine) {
    return ::findPausingProcess(a_machine);
}

void WorldEntityService::markPauseProcess(gmMachine* a_machine, gmTableObject* a_process, bool a_flag) {
    ::markPauseProcess(a_machine, a_process, a_flag);
}

void WorldEntityService::cleanupPauseProcess(gmMachine* a_machine, const gmVariable& a_process) {
    ::cleanupPauseProcess(a_machine, a_process);
}

void WorldEntityService::publishProcessStack(gmMachine* a_machine) {
    ::publishProcessStack(a_machine);
}

void WorldEntityService::bindEntityMethods(gmMachine* a_machine, gmTableObject* a_table, const char* a_typeName) {
    ::bindEntityMethods(a_machine, a_table, a_typeName);
}

void WorldEntityService::flushEntities(gmMachine* a_machine) {
    ::flushEntities(a_machine);
}

void WorldEntityService::purgeTerminatedProcesses(gmMachine* a_machine) {
    ::purgeTerminatedProcesses(a_machine);
}

void WorldEntityService::updateGameProcessLinks(gmMachine* a_machine, const gmVariable& a_fallback) {
    ::updateGameProcessLinks(a_machine, a_fallback);
}

void WorldEntityService::prepareLoadingScreen(gmMachine* a_machine, gmTableObject* a_loadingScreen) {
    ::prepareLoadingScreen(a_machine, *hostContext(a_machine).services().graphics, a_loadingScreen);
}

void WorldEntityService::updateLoadingAccept(gmMachine* a_machine, const gmVariable& a_current) {
    ::updateLoadingAccept(a_machine, *hostContext(a_machine).services().graphics, m_world, a_current);
}

void WorldEntityService::logLevelEntities(gmMachine* a_machine, const gmVariable& a_current) {
    ::logLevelEntities(a_machine, m_world, a_current, hostContext(a_machine).services().online->levelStreamDescription());
}

void WorldEntityService::updatePlayerSpawnReveal(gmMachine* a_machine) {
    ::updatePlayerSpawnReveal(a_machine, m_world);
}

int WorldEntityService::tutorialMessageCount() { return m_world.tutorialMessageCount; }
