/*
 * Answers the host's entity calls mostly by passing the arguments straight on to free functions,
 * which do the work. Two methods choose instead of forward: native() and typeOperator() return
 * function pointers, and a null or the base class's answer stands for anything not handled here.
 * State is reached by two routes, the stored m_state reference and the host context found from the
 * machine. The three frame-record methods share one cache in that state, so they must all work on
 * the same service's world.
 */
#include "world/world_entity_service.h"

#include "app/host_context.h"
#include "app/script/method_binders.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "services/graphics_service.h"
#include "services/online_service.h"
#include "world/entity_flush.h"
#include "world/entity_lookup.h"
#include "world/entity_methods.h"
#include "world/entity_records.h"
#include "world/entity_screens.h"
#include "world/level_start_services.h"
#include "world/member_access.h"
#include "world/process_services.h"
#include "world/vectors.h"
#include "world/world_model.h"
#include "world/world_natives.h"
#include "world/world_state.h"

gmVariable WorldEntityService::newScriptVector(gmMachine* a_machine, float a_x, float a_y) {
    // The leading :: matters in this and the other forwarders of the same name: without it the
    // name would resolve to the member itself, which would call itself without end.
    return ::newScriptVector(a_machine, a_x, a_y);
}

// The ids in the switch are settled first, so for emFlush no part is asked even if one of them
// knew that id. Everything else goes through the parts in turn and then to the base class.
gmNativeFunction WorldEntityService::native(EntityNative a_which) {
    switch (a_which) {
        case EntityNative::vector2D: return vector2DNative;
        case EntityNative::emCreateEntity: return createEntityNative;
        case EntityNative::emCreateEntityAsPlayer: return createEntityAsPlayerNative;
        case EntityNative::emFlush: return entityManagerFlushNative;
        default: break;
    }
    // Each part returns null for an id that is not its own, so the first non-null answer wins. The
    // order of the list would only matter if two parts claimed the same id.
    for (gmNativeFunction (*part)(EntityNative) : {mathsNative, randomNative, alarmNative, aiHelperNative,
                                                   entityManagerNative, entityScriptNative, processNative}) {
        if (gmNativeFunction own = part(a_which)) return own;
    }
    // The qualified call runs the base class's version; an unqualified one would come back to this
    // override and recurse.
    return NeutralEntityService::native(a_which);
}

// Returns the function itself for the caller to bind; it is not called here.
gmNativeFunction WorldEntityService::vecOwnNative() {
    return ::vecOwnNative;
}

// Null means that this type and operator pair has no function here. For example GM_STRING with
// O_MUL gives stringMulOperator, while GM_STRING with O_ADD gives null.
gmOperatorFunction WorldEntityService::typeOperator(int a_typeId, int a_op) {
    // Strings have to be answered before the next test, which turns away everything that is not a
    // table.
    if (a_typeId == GM_STRING) return a_op == O_MUL ? stringMulOperator : nullptr;
    if (a_typeId != GM_TABLE) return nullptr;
    // Only the type id is known at this point, so a vector and any other table receive the same
    // functions. Telling the tables apart is left to those functions when they run.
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

bool WorldEntityService::matchesPlayersOnlyFilter(gmMachine* a_machine, gmTableObject* a_iterator,
                                                  const gmVariable& a_item, const char* a_typeName) {
    return ::matchesPlayersOnlyFilter(a_machine, a_iterator, a_item, a_typeName);
}

// Works on the cache in m_state, not on one looked up from the machine. Write notes and physics
// stamps go to this same cache, so the records and what is noted about them stay together.
EntityFrameInfo WorldEntityService::buildEntityFrameInfo(gmMachine* a_machine, int a_index,
                                                         gmTableObject* a_entity) {
    return m_state.model.frameCache().build(a_machine, a_index, a_entity);
}

void WorldEntityService::noteWatchedTableWrite(gmMachine* a_machine, gmTableObject* a_table) {
    m_state.model.frameCache().noteWatchedWrite(a_machine, a_table);
}

// Needs no machine, because the cache is found through m_state; index and entity together are
// handed on to say which record the stamp belongs to.
void WorldEntityService::storePhysicsDataStamp(int a_index, gmTableObject* a_entity,
                                               gmTableObject* a_physicsData, std::uint64_t a_stamp) {
    m_state.model.frameCache().storePhysicsDataStamp(a_index, a_entity, a_physicsData, a_stamp);
}

void WorldEntityService::configureEntity(gmMachine* a_machine, gmTableObject* a_entity) {
    ::configureEntity(a_machine, a_entity);
}

void WorldEntityService::constructEntity(gmMachine* a_machine, gmTableObject* a_entity) {
    ::constructEntity(a_machine, a_entity);
}

bool WorldEntityService::entityIsVehicle(gmMachine* a_machine, gmTableObject* a_entity) {
    // names() comes first because it interns the names again when the model was last used with
    // another machine. The keys handed on therefore belong to the machine whose table is being
    // read.
    return ::entityIsVehicle(a_machine, worldModel(a_machine).names(a_machine), a_entity);
}

void WorldEntityService::changeCurrentScreen(gmMachine* a_machine, const gmVariable& a_level, int a_x,
                                             int a_y) {
    ::changeCurrentScreen(a_machine, a_level, a_x, a_y);
}

bool WorldEntityService::entityIsOnScreen(gmMachine* a_machine, gmTableObject* a_entity, int a_x, int a_y) {
    return ::entityIsOnScreen(a_machine, a_entity, a_x, a_y);
}

gmTableObject* WorldEntityService::findEntityByObjectID(gmMachine* a_machine, int a_id,
                                                        bool a_includePending) {
    return ::findEntityByObjectID(a_machine, a_id, a_includePending);
}

void WorldEntityService::callEntityHandler(gmMachine* a_machine, EntityContactBatch& a_batch,
                                           gmTableObject* a_a, gmTableObject* a_b, const char* a_name) {
    ::callEntityHandler(a_machine, a_batch, a_a, a_b, a_name);
}

bool WorldEntityService::readListPoint(gmThread* a_thread, int a_position, float* a_x, float* a_y) {
    return ::readListPoint(a_thread, a_position, a_x, a_y);
}

float WorldEntityService::vectorAngle(gmThread* a_thread) {
    return ::vectorAngle(a_thread);
}

bool WorldEntityService::entityNoteCircle(gmMachine* a_machine, gmTableObject* a_entity, float* a_x,
                                          float* a_y, float* a_radius) {
    return ::entityNoteCircle(a_machine, a_entity, a_x, a_y, a_radius);
}

void WorldEntityService::liftPackAnimationsToFront(gmMachine* a_machine, gmTableObject* a_entity) {
    ::liftPackAnimationsToFront(a_machine, a_entity);
}

// The graphics service is fetched from the host on every call instead of being stored, so a
// replaced service is picked up at once. It is passed by reference, so one must be installed
// before this is called.
void WorldEntityService::prepareLoadingScreen(gmMachine* a_machine, gmTableObject* a_loadingScreen) {
    ::prepareLoadingScreen(a_machine, *hostContext(a_machine).services().graphics, a_loadingScreen);
}

void WorldEntityService::updateLoadingAccept(gmMachine* a_machine, const gmVariable& a_current) {
    ::updateLoadingAccept(a_machine, *hostContext(a_machine).services().graphics, m_state, a_current);
}

// The streamed level's description is asked for on each call, before the log function gets to
// decide anything, so the online service must be present even when nothing ends up logged.
void WorldEntityService::logLevelEntities(gmMachine* a_machine, const gmVariable& a_current) {
    ::logLevelEntities(a_machine, m_state, a_current,
                       hostContext(a_machine).services().online->streamedLevelDescription());
}

// Hands over the whole state record because the entity list last revealed from, and its change
// stamp, have to survive from one call to the next.
void WorldEntityService::updatePlayerSpawnReveal(gmMachine* a_machine) {
    ::updatePlayerSpawnReveal(a_machine, m_state);
}

// Reads the shared record directly; the count is 0 until something has stored one there.
int WorldEntityService::tutorialMessageCount() { return m_state.tutorialMessageCount; }

