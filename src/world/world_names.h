// The member and global names the entity model reads on every step, interned once per machine as
// permanent strings, so the member-access callbacks compare keys by pointer and never allocate.
#pragma once

#include "script/value.h"

// Keeps one list of script names and expands it wherever something is needed for each of them.
// Here the list becomes the fields of WorldNames, and in attach() it becomes the assignments that
// fill them, so the two cannot drift apart. The fields are usable as table keys once attach() has
// run for the machine in question. WorldModel::names() sees to that by attaching whenever it is
// given a different machine from last time.
class gmMachine;

// Each row pairs a C++ field with the exact text of a script key, and the two may differ:
// physicsData stands for "PhysicsData", and gEntityOrder for the global "__qb_entityOrder", while
// hostEntityOrder is the separate key "_hostEntityOrder". The field must be a unique, valid
// identifier because it becomes a struct member. A new name needs only a new row. Every row except
// the last must end in a backslash with nothing after it, and a // comment inside the list would
// swallow the rows that follow, since lines are joined before comments are removed.
#define QB_WORLD_NAMES(X)                                    \
    X(hostBehavior, "_hostBehavior")                         \
    X(behavior, "__behavior")                                \
    X(entity, "Entity")                                      \
    X(process, "Process")                                    \
    X(x, "x")                                                \
    X(y, "y")                                                \
    X(w, "w")                                                \
    X(h, "h")                                                \
    X(texturePath, "texturePath")                            \
    X(tooltip, "tooltip")                                    \
    X(texture, "texture")                                    \
    X(textureDimensions, "textureDimensions")                \
    X(barDimensions, "barDimensions")                        \
    X(loadingScreen, "loadingScreen")                        \
    X(gameProcess, "gameProcess")                            \
    X(bestWalkDir, "bestWalkDir")                            \
    X(physicsData, "PhysicsData")                            \
    X(configureData, "configureData")                        \
    X(isPrettyMuchEqual, "isPrettyMuchEqual")                \
    X(name, "name")                                          \
    X(entType, "entType")                                    \
    X(hostEntType, "_hostEntType")                           \
    X(hostProc, "_hostProc")                                 \
    X(hostPlayer, "_hostPlayer")                             \
    X(hostEnabled, "_hostEnabled")                           \
    X(hostDelete, "_hostDelete")                             \
    X(hostDeleted, "_hostDeleted")                           \
    X(hostObjectID, "_hostObjectID")                         \
    X(objectID, "objectID")                                  \
    X(hostUID, "_hostUID")                                   \
    X(hostInvisible, "_hostInvisible")                       \
    X(hostCtorRan, "_hostCtorRan")                           \
    X(hostEntityReady, "_hostEntityReady")                   \
    X(hostDestructorCalled, "_hostDestructorCalled")         \
    X(hostVehicleQuery, "_hostVehicleQuery")                 \
    X(hostIsVehicle, "_hostIsVehicle")                       \
    X(getIsVehicle, "getIsVehicle")                          \
    X(constructor, "constructor")                            \
    X(destructor, "destructor")                              \
    X(setupDrawList, "setupDrawList")                        \
    X(hostTerminated, "_hostTerminated")                     \
    X(hostPauseProcess, "_hostPauseProcess")                 \
    X(hostPauseNeedsCleanup, "_hostPauseNeedsCleanup")       \
    X(hostPauseDestroyed, "_hostPauseDestroyed")             \
    X(startLevel, "startLevel")                              \
    X(player, "player")                                      \
    X(registry, "registry")                                  \
    X(owner, "owner")                                        \
    X(count, "count")                                        \
    X(all, "all")                                            \
    X(remaining, "remaining")                                \
    X(snapshot, "snapshot")                                  \
    X(gAll, "__qb_all")                                      \
    X(gEntityOrder, "__qb_entityOrder")                      \
    X(gPendingQueue, "__qb_pendingEntityQueue")              \
    X(gPendingObjectIDs, "__qb_pendingEntityObjectIDs")      \
    X(gEntitiesByObjectID, "__qb_entitiesByObjectID")        \
    X(gEntitiesByUID, "__qb_entitiesByUID")                  \
    X(gManagerDirty, "__qb_entityManagerDirty")              \
    X(gNextObjectID, "__qb_nextObjectID")                    \
    X(gConstructing, "__qb_constructingEntities")            \
    X(gDeletionSnapshot, "__qb_entityDeletionSnapshot")      \
    X(gFlushRemaining, "__qb_entityFlushRemaining")          \
    X(gCompactingOrder, "__qb_compactingEntityOrder")        \
    X(gPlayerTouchHistory, "__qb_playerTouchHistory")        \
    X(gGameProcessLinks, "__qb_gameProcessLinks")            \
    X(gActive, "__qb_active")                                \
    X(gProcs, "__qb_procs")                                  \
    X(gProcessStack, "__qb_processStack")                   \
    X(update, "update")                                      \
    X(postUpdate, "postUpdate")                              \
    X(draw, "draw")                                          \
    X(drawStatic, "drawStatic")                              \
    X(idleAnimData, "idleAnimData")                          \
    X(mainpb, "mainpb")                                      \
    X(hostNoUpdate, "_hostNoUpdate")                         \
    X(hostSauceBase, "_hostSauceBase")                       \
    X(hostSelection, "_hostSelection")                       \
    X(hostOwnedVoices, "_hostOwnedVoices")                   \
    X(hostConfigureTried, "_hostConfigureTried")             \
    X(hostItems, "_hostItems")                               \
    X(hostIdx, "_hostIdx")                                   \
    X(hostPlayersOnly, "_hostPlayersOnly")                   \
    X(hostEntityOrder, "_hostEntityOrder")                   \
    X(hostFilter, "_hostFilter")

// The fields are default-constructed values until attach() fills them, so take them through
// WorldModel::names() instead of making a WorldNames and reading it directly. Attaching to another
// machine overwrites every field; a key copied out earlier still refers to the previous machine's
// string and must not be used with the new one.
struct WorldNames {
// Uses the first argument of a row and ignores the second: X(gAll, "__qb_all") becomes "gmVariable
// gAll;". The macro is undefined again right after use, because macros ignore the struct's scope
// and would otherwise reach every file that includes this header.
#define QB_WORLD_NAME_FIELD(field, text) gmVariable field;
    // Fields are declared in the order of the rows. Code reads them by field name, so moving a row
    // changes the layout but not which text a field holds.
    QB_WORLD_NAMES(QB_WORLD_NAME_FIELD)
#undef QB_WORLD_NAME_FIELD

    // Interns every name on the machine; permanent strings live as long as the machine.
    void attach(gmMachine* machine);
};
