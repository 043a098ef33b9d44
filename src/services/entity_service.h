// What the shell needs of the entity and process model before that model runs: the auto-load level
// the command line hands on, the reseeding of the shared random engines, and script vectors. The
// values themselves live in the host's WorldState (src/world/world_state.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/machine.h"
#include "script/type_record.h"
#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmStringObject;

// ---- The natives of this subsystem that registration and the binders bind: one entry per native,
// so names that share a native share an entry. X(id, the first script name bound to it).
#define QB_ENTITY_NATIVES(X)                                                          \
    X(gameSystemGetRandomInteger, "GameSystem.getRandomInteger")                      \
    X(gameSystemGetRandomReal, "GameSystem.getRandomReal")                            \
    X(gameSystemGetRandomRealExp, "GameSystem.getRandomRealExp")                      \
    X(gameSystemGetRandomDir, "GameSystem.getRandomDir")                              \
    X(gameSystemGetRandomBoolean, "GameSystem.getRandomBoolean")                      \
    X(gameSystemGetRandomSign, "GameSystem.getRandomSign")                            \
    X(gameSystemGetRandomSignAndReal, "GameSystem.getRandomSignAndReal")              \
    X(gameSystemGetRandomAngle, "GameSystem.getRandomAngle")                          \
    X(aiFace, "AIHelper.face")                                                        \
    X(aiFacePos, "AIHelper.facePos")                                                  \
    X(aiFaceTarget, "AIHelper.faceTarget")                                            \
    X(aiLeadTarget, "AIHelper.leadTarget")                                            \
    X(aiFindClosestPlayer, "AIHelper.findClosestPlayer")                              \
    X(aiFindClosestEntity, "AIHelper.findClosestEntity")                              \
    X(aiGetWhichSide, "AIHelper.getWhichSide")                                        \
    X(aiIsInFront, "AIHelper.isInFront")                                              \
    X(emGetAllEntities, "EntityManager.getAllEntities")                               \
    X(emSetEntityPerfCost, "EntityManager.setEntityPerfCost")                         \
    X(emGetEntityPerfCost, "EntityManager.getEntityPerfCost")                         \
    X(emGetEntityPerfMaxCost, "EntityManager.getEntityPerfMaxCost")                   \
    X(emGetEntity, "EntityManager.getEntity")                                         \
    X(emGetEntityFromUID, "EntityManager.getEntityFromUID")                           \
    X(emIsEntityIDValid, "EntityManager.isEntityIDValid")                             \
    X(emGetRandomEntity, "EntityManager.getRandomEntity")                             \
    X(emGetRandomPlayer, "EntityManager.getRandomPlayer")                             \
    X(emGetAllPlayerEntities, "EntityManager.getAllPlayerEntities")                   \
    X(emGetAllPlayerEntitiesRandomly, "EntityManager.getAllPlayerEntitiesRandomly")   \
    X(emGetEntitiesNear, "EntityManager.getEntitiesNear")                             \
    X(emGetEntitiesRoughlyWithin, "EntityManager.getEntitiesRoughlyWithin")           \
    X(emGetNumEntities, "EntityManager.getNumEntities")                               \
    X(emGetNumPlayers, "EntityManager.getNumPlayers")                                 \
    X(emFlush, "EntityManager.flush")                                                 \
    X(emDeleteAllEntities, "EntityManager.deleteAllEntities")                         \
    X(emCreateEntity, "EntityManager.createEntity")                                   \
    X(emCreateEntityAsPlayer, "EntityManager.createEntityAsPlayer")                   \
    X(mathReal, "MATH_REAL")                                                          \
    X(mathInt, "MATH_INT")                                                            \
    X(mathUnary, "MATH_ABS")                                                          \
    X(mathMin, "MATH_MIN")                                                            \
    X(mathMax, "MATH_MAX")                                                            \
    X(mathPow, "MATH_POW")                                                            \
    X(mathSign, "MATH_SIGN")                                                          \
    X(mathMinI, "MATH_MINI")                                                          \
    X(mathMaxI, "MATH_MAXI")                                                          \
    X(mathMod, "MATH_MOD")                                                            \
    X(mathAtan2, "MATH_ATAN2")                                                        \
    X(mathSinPow, "MATH_SIN_POW")                                                     \
    X(mathCosPow, "MATH_COS_POW")                                                     \
    X(randomGetRandomReal, "RANDOM_GetRandomReal")                                    \
    X(randomGetRandomInteger, "RANDOM_GetRandomInteger")                              \
    X(randomGetRandomBoolean, "RANDOM_GetRandomBoolean")                              \
    X(randomGetRandomSign, "RANDOM_GetRandomSign")                                    \
    X(random, "RANDOM")                                                               \
    X(alarm, "ALARM")                                                                 \
    X(vector2D, "vector2D")                                                           \
    X(entityGetType, "ENTITY_GetType")                                                \
    X(entityGetTypeName, "ENTITY_GetTypeName")                                        \
    X(mathutilGetInRangeI, "MATHUTIL_GETINRANGEI")                                    \
    X(mathutilGetInRange, "MATHUTIL_GETINRANGE")                                      \
    X(mathutilAngleDistancePositive, "MATHUTIL_GetAngleDistancePositive")             \
    X(mathutilAngleDistanceNegative, "MATHUTIL_GetAngleDistanceNegative")             \
    X(mathutilAngleDistance, "MATHUTIL_GetAngleDistance")                             \
    X(mathutilSignedAngleDistance, "MATHUTIL_GetSignedAngleDistance")                 \
    X(mathutilExponentialDecay, "MATHUTIL_CalculateExponentialDecay")                 \
    X(mathutilExponentialDecayReversed, "MATHUTIL_CalculateExponentialDecayReversed") \
    X(mathutilPercentageInRange, "MATHUTIL_GetPercentageInRange")                     \
    X(mathutilTrianglePercentage, "MATHUTIL_GetTrianglePercentage")                   \
    X(mathutilAngleRad, "MATHUTIL_GetAngleRad")                                       \
    X(mathutilAngleRad360, "MATHUTIL_GetAngleRad360")                                 \
    X(mathutilMinutes, "MATHUTIL_GetMinutes")                                         \
    X(mathutilSeconds, "MATHUTIL_GetSeconds")                                         \
    X(mathutilCentroid, "MATHUTIL_GetCentroid")                                       \
    X(mathutilDegToRad, "MATHUTIL_DEGTORAD")                                          \
    X(mathutilClosestPoint, "MATHUTIL_FindClosestPointOnLine")                        \
    X(mathutilClosestDistance, "MATHUTIL_GetClosestDistanceFromLineToPoint")          \
    X(mathutilRadiansBetween, "MATHUTIL_GetRadiansBetween")                           \
    X(mathutilRotate, "MATHUTIL_Rotate")                                              \
    X(mathutilCircleCircle, "MATHUTIL_FindCircleCircleIntersection")                  \
    X(entIsEditable, "isEditable")                                                    \
    X(entSetIsEditable, "setIsEditable")                                              \
    X(entIsBeingEdited, "isBeingEdited")                                              \
    X(entSetIsBeingEdited, "setIsBeingEdited")                                        \
    X(entIsPlacing, "isPlacing")                                                      \
    X(entSetIsPlacing, "setIsPlacing")                                                \
    X(entIsSauceBase, "isSauceBase")                                                  \
    X(entSetIsSauceBase, "setIsSauceBase")                                            \
    X(entIsStaticDraw, "isStaticDraw")                                                \
    X(entSetIsStaticDraw, "setIsStaticDraw")                                          \
    X(entSetEditSensorBox, "setEditSensorBox")                                        \
    X(entConstructorSetNoUpdate, "constructorSetNoUpdate")                            \
    X(entConstructorSetNoPhysicsUpdate, "constructorSetNoPhysicsUpdate")              \
    X(entGetTable, "getTable")                                                        \
    X(entGetCurrentScreenX, "getCurrentScreenX")                                      \
    X(entGetCurrentScreenY, "getCurrentScreenY")                                      \
    X(entIsOnCurrentScreen, "isOnCurrentScreen")                                      \
    X(entGetPhysicsData, "getPhysicsData")                                            \
    X(entLoadAnimation, "loadAnimation")                                              \
    X(entUnloadAnimation, "unloadAnimation")                                          \
    X(entUnloadAnimationAll, "unloadAnimationAll")                                    \
    X(entGetVectorToNormalized, "getVectorToNormalized")                              \
    X(entIsGetting, "isGetting")                                                      \
    X(entCreateCircleNoteGraphic, "createCircleNoteGraphic")                          \
    X(entRecordScreenExtents, "recordScreenExtents")                                  \
    X(entInitializeScreenExtents, "initializeScreenExtents")                          \
    X(entGetTypeName, "getTypeName")                                                  \
    X(entGetType, "getType")                                                          \
    X(entIsType, "isType")                                                            \
    X(entIsSameType, "isSameType")                                                    \
    X(entIsPlayer, "isPlayer")                                                        \
    X(entGetObjectID, "getObjectID")                                                  \
    X(entSetUIDData, "setUIDData")                                                    \
    X(entTagForDeletion, "tagForDeletion")                                            \
    X(entIsTaggedForDeletion, "isTaggedForDeletion")                                  \
    X(cellBoundGetter, "getMinCX")                                                    \
    X(procSetupDrawList, "setupPreDrawList")                                          \
    X(procSetupStaticDrawList, "setupStaticDrawList")                                 \
    X(procTerminate, "terminate")                                                     \
    X(procSetIsStealsInputFocus, "setIsStealsInputFocus")                             \
    X(procSetAsPauseProcess, "setAsPauseProcess")                                     \
    X(procIsInited, "isInited")                                                       \
    X(procGetScreenWidth, "getScreenWidth")                                           \
    X(procGetScreenHeight, "getScreenHeight")                                         \
    X(procGetNumCellsX, "getNumCellsX")                                               \
    X(procGetNumCellsY, "getNumCellsY")                                               \
    X(procGetCurrentScreenX, "getCurrentScreenX")                                     \
    X(procGetCurrentScreenY, "getCurrentScreenY")                                     \
    X(procSetCurrentScreenX, "setCurrentScreenX")                                     \
    X(procSetCurrentScreenY, "setCurrentScreenY")                                     \
    X(procGetDescriptionBits, "getDescriptionBits")                                   \
    X(procSetDescriptionBits, "setDescriptionBits")                                   \
    X(procGetScreenX, "getScreenX")                                                   \
    X(procGetScreenY, "getScreenY")                                                   \
    X(procGetType, "getType")                                                         \
    X(procSetIsEnabled, "setIsEnabled")                                               \
    X(procIsEnabled, "isEnabled")                                                     \
    X(procTestfn, "testfn")                                                           \
    X(procGetGroundCountOnScreen, "getGroundCountOnScreen")                           \
    X(entGetVertexShaderParamIndex, "getVertexShaderParamIndex")                      \
    X(entGetEntityTypeName, "getTypeName")                                            \
    X(entityCellBoundGetter, "getMinCX")                                              \
    X(entIsGround, "isGround")                                                        \
    X(entSetIsInvisible, "setIsInvisible")                                            \
    X(entIsInvisible, "isInvisible")

enum class EntityNative : int {
#define QB_NATIVE_ID(id, name) id,
    QB_ENTITY_NATIVES(QB_NATIVE_ID)
#undef QB_NATIVE_ID
        count
};

// The per-frame record of one entry of __qb_all that the entity update pass reads.
struct EntityFrameInfo {
    gmStringObject* proc = nullptr;  // _hostProc when it is a string
    bool active = false;             // enabled, with a _hostProc that does not name a process
    bool configured = false;         // constructor ran, primary body present, or configure tried
    bool noUpdate = false;           // _hostNoUpdate on the entity table
    bool ownsVoices = false;         // _hostOwnedVoices on the entity, its process or its behaviour
    bool hasUpdate = false;
    bool hasPostUpdate = false;
    bool tutorialMessage = false;  // _hostProc contains "TutorialMessage"
    gmTableObject* physicsData = nullptr;
    bool hasPhysicsDataStamp = false;  // a fresh record stores no stamp
    std::uint64_t physicsDataStamp = 0;
    gmVariable mainpb;
    // What the entity draw pass reads.
    bool sauceBase = false;  // _hostSauceBase on the entity table
    bool selected = false;   // _hostSelection on the entity table
    bool hasDraw = false;
    bool hasDrawStatic = false;
    bool hasIdleAnimData = false;   // idleAnimData is a table
    bool tutorialGraphics = false;  // _hostProc contains "TutorialGraphics"
    bool invaderPlatform = false;   // _hostProc is "Trundel_EntityPacks_InvaderPlatform"
};

// One batch of contact events: collection is held off from the first handler call until the batch
// ends, on every way out of it.
class EntityContactBatch {
public:
    explicit EntityContactBatch(gmMachine* machine) : m_machine(machine) {}
    ~EntityContactBatch() { end(); }
    EntityContactBatch(const EntityContactBatch&) = delete;
    EntityContactBatch& operator=(const EntityContactBatch&) = delete;
    void holdCollection();
    void end();
    bool holding() const { return m_holding; }

private:
    gmMachine* m_machine;
    bool m_holding = false;
    bool m_saved = true;
};

class EntityService {
public:
    virtual ~EntityService() = default;
    // The level name, level path and mode that GameSystem's auto-load queries report.
    virtual void setAutoLoadLevel(const std::string& level, const std::string& levelPath,
                                  const std::string& mode) = 0;
    // Seeds the shared game generator and the RANDOM_* generator with 1, so every run repeats.
    virtual void reseedRandomGenerators() = 0;
    // A new vector2D table value with float members x and y; never fails.
    virtual gmVariable newScriptVector(gmMachine* machine, float x, float y) = 0;

    // ---- Registration and the process stack.
    virtual gmNativeFunction native(EntityNative which) = 0;
    // The replacement of the system library's __qb_vecOwn; null keeps the machine's own.
    virtual gmNativeFunction vecOwnNative() = 0;
    // The table and string operator callbacks; null leaves the type's operator as it is.
    virtual gmOperatorFunction typeOperator(int typeId, int op) = 0;
    // Index from the bottom of the topmost pausing process of the stack, -1 for none.
    virtual int findPausingProcess(gmMachine* machine) = 0;
    virtual void markPauseProcess(gmMachine* machine, gmTableObject* process, bool flag) = 0;
    // Tears a pause process down once: its destructor runs, its pause members clear.
    virtual void cleanupPauseProcess(gmMachine* machine, const gmVariable& process) = 0;
    // A new __qb_processStack table holding the stack, bottom first, under 0, 1, ...
    virtual void publishProcessStack(gmMachine* machine) = 0;
    // _hostEntType and the Entity method set, where the table holds no function of a name.
    virtual void bindEntityMethods(gmMachine* machine, gmTableObject* table, const char* typeName) = 0;
    // Whether an iterator item counts: a table whose behaviour is a player when players only are
    // asked for, and of the type named when one is.
    virtual bool matchesPlayersOnlyFilter(gmMachine* machine, gmTableObject* iterator, const gmVariable& item,
                                          const char* typeName) = 0;
    // The record of entry `index` of __qb_all; a cached one while it still matches the entity.
    virtual EntityFrameInfo buildEntityFrameInfo(gmMachine* machine, int index, gmTableObject* entity) = 0;
    // Keeps the PhysicsData stamp in the cached record while slot `index` still describes them.
    virtual void storePhysicsDataStamp(int index, gmTableObject* entity, gmTableObject* physicsData,
                                       std::uint64_t stamp) = 0;
    // Told of every change of a watched table while the machine reports it, so the records can
    // keep up with writes they never read.
    virtual void noteWatchedTableWrite(gmMachine*, gmTableObject*) {}
    virtual void configureEntity(gmMachine* machine, gmTableObject* entity) = 0;
    virtual void constructEntity(gmMachine* machine, gmTableObject* entity) = 0;

    // ---- Input delivery
    // Whether the entity is a vehicle: its getIsVehicle answer, asked again only when that method
    // changed; a script error prints the log and answers false.
    virtual bool entityIsVehicle(gmMachine* machine, gmTableObject* entity) = 0;
    // Moves the level process to screen (x, y): currentScreenX/Y, its enterCurrentScreen, and the
    // entities of the new screen enabled.
    virtual void changeCurrentScreen(gmMachine* machine, const gmVariable& levelProcess, int x, int y) = 0;
    // ---- The per-step services of the entity manager and the process stack.
    // Commits the pending entities and destroys the deleted ones.
    virtual void flushEntities(gmMachine* machine) = 0;
    // Drops the terminated processes from the stack, tearing pause processes down once.
    virtual void purgeTerminatedProcesses(gmMachine* machine) = 0;
    // Links the entities appended to __qb_all since the last pass to the game process.
    virtual void updateGameProcessLinks(gmMachine* machine, const gmVariable& fallback) = 0;

    // ---- Screens, lookups and contacts, for the draw pass and the physics host.
    // Whether the entity belongs to screen (x, y): its configured cell range, else its body's cell,
    // else its configured position's cell.
    virtual bool entityIsOnScreen(gmMachine* machine, gmTableObject* entity, int x, int y) = 0;
    // The live entity of that object id (pending ones too when asked), as its behaviour; or null.
    virtual gmTableObject* findEntityByObjectID(gmMachine* machine, int id, bool includePending) = 0;
    // Calls A's handler `name` with B's Entity (or B); the batch holds collection off meanwhile.
    virtual void callEntityHandler(gmMachine* machine, EntityContactBatch& batch, gmTableObject* a,
                                   gmTableObject* b, const char* name) = 0;
    // The circle a note entity occupies; false when it has neither body nor configured position.
    virtual bool entityNoteCircle(gmMachine* machine, gmTableObject* entity, float* x, float* y,
                                  float* radius) = 0;
    // Raises the animations of the packs that need them above the rest of their draw list.
    virtual void liftPackAnimationsToFront(gmMachine* machine, gmTableObject* entity) = 0;

    // ---- Level start, called by the main loop each step (see level_start_services.h).
    virtual void prepareLoadingScreen(gmMachine* machine, gmTableObject* loadingScreen) = 0;
    virtual void updateLoadingAccept(gmMachine* machine, const gmVariable& current) = 0;
    virtual void logLevelEntities(gmMachine* machine, const gmVariable& current) = 0;
    virtual void updatePlayerSpawnReveal(gmMachine* machine) = 0;
    // How many tutorial messages the running level's entity summary counted.
    virtual int tutorialMessageCount() = 0;
    // ---- What entity audio asks of the model.
    // The 1-based id of a name in the host's name table (the ids of entity types), added when new;
    // 0 where there is no name table.
    virtual int internName(gmMachine* machine, const std::string& name) = 0;
    // The type name of an entity or behaviour table: its configureData's entType, _hostProc,
    // _hostEntType or name, the first that is a non-empty string; "entity" when none is.
    virtual std::string entityTypeName(gmMachine* machine, gmTableObject* table) = 0;
    // The behaviour tables of the player entities, in entity order.
    virtual std::vector<gmTableObject*> collectPlayers(gmMachine* machine) = 0;
    // The next output of the shared game generator (never the RANDOM_* one).
    virtual std::uint32_t nextSharedRandom() = 0;
    // ---- What the physics step asks of entity tables.
    // The table's behaviour (_hostBehavior, else __behavior, else itself), then its Entity when a table.
    virtual gmTableObject* entityOf(gmMachine* machine, gmTableObject* table) = 0;
    // The first non-empty string of configureData.entType, _hostProc, _hostEntType and name, else
    // "entity"; the text lives as long as the table holds it.
    virtual const char* entityTypeNameOf(gmMachine* machine, gmTableObject* entity) = 0;
    // The table's _hostPlayer, or that of its Entity member, is not 0.
    virtual bool entityIsPlayer(gmMachine* machine, gmTableObject* table) = 0;
    // ---- What entity and ground drawing ask of an entity.
    struct SelectionTint {
        bool enabled = false;
        float colour[4] = {0.0f, 0.0f, 0.0f, 0.5f};
        float amount = 1.0f;
        bool fadeFromColour = false;
    };
    // Status 3 with the answer of the entity's isGround; 4 or 7 when the call failed (the errors
    // are left pending); 0 where there is no entity model.
    virtual int queryEntityIsGround(gmMachine*, gmTableObject*, bool* answer) {
        *answer = false;
        return 0;
    }
    // The level editor's tint of a selected entity (rgb and mix factor, amount, fade flag).
    virtual SelectionTint entitySelectionColour(gmMachine*, gmTableObject*) { return {}; }
    // ---- What the contact passes ask of entity tables.
    // _hostDeleted or _hostDelete of the table, or of its Entity member, is not 0.
    virtual bool isEntityDeleted(gmMachine*, gmTableObject*) { return false; }
    // The bottom entry of the process stack when it is a table, else the active process.
    virtual gmTableObject* gameProcess(gmMachine*) { return nullptr; }
    // ---- What the physics script API reads of method arguments.
    // Parameter `position` as a point: a table's x and y, or a number and the number after it;
    // false when the parameter does not exist.
    virtual bool readListPoint(gmThread* thread, int position, float* x, float* y) = 0;
    // The angle the arguments name: an angle, a direction vector, or x and y numbers.
    virtual float vectorAngle(gmThread* thread) = 0;
};

inline void EntityContactBatch::holdCollection() {
    if (m_holding) return;
    m_saved = m_machine->isCollectionAllowed();
    m_machine->setCollectionAllowed(false);
    m_holding = true;
}

inline void EntityContactBatch::end() {
    if (!m_holding) return;
    m_holding = false;
    m_machine->setCollectionAllowed(m_saved);
}
