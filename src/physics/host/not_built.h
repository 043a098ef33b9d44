// The body and PhysicsData methods whose behaviour later work brings: each is bound now, under its
// own name and native (scripts compare methods by identity), and writes "host: %s is not built
// yet" to stderr the first time a host calls it.
#pragma once

#include "script/value.h"

// Each row gives an enumerator name and the script-visible name, and X decides which of the two an
// expansion keeps. A row's position is its number everywhere: bodySetMaxSpeed is 0 and
// bodyGetMaxSpeed is 1, so slot 1 prints "PhysicsBody.getMaxSpeed". Adding or removing a row
// therefore renumbers all the rows after it, and the enum, the names and the natives follow
// together on the next build. Each row but the last must end in a backslash, and a line comment
// inside the list would swallow the rows below it, since lines are joined before comments are
// stripped.
#define QB_PHYSICS_NOT_BUILT(X)                                                           \
    X(bodySetMaxSpeed, "PhysicsBody.setMaxSpeed")                                         \
    X(bodyGetMaxSpeed, "PhysicsBody.getMaxSpeed")                                         \
    X(bodySetVelocityDecayRate, "PhysicsBody.setVelocityDecayRate")                       \
    X(bodySetRotationDecayRate, "PhysicsBody.setRotationDecayRate")                       \
    X(bodySetThrustAcc, "PhysicsBody.setThrustAcc")                                       \
    X(bodyGetThrustAcc, "PhysicsBody.getThrustAcc")                                       \
    X(bodySetBrakeAcc, "PhysicsBody.setBrakeAcc")                                         \
    X(bodyGetBrakeAcc, "PhysicsBody.getBrakeAcc")                                         \
    X(bodySetRotateAcc, "PhysicsBody.setRotateAcc")                                       \
    X(bodyGetRotateAcc, "PhysicsBody.getRotateAcc")                                       \
    X(bodyThrust, "PhysicsBody.thrust")                                                   \
    X(bodyReverseThrust, "PhysicsBody.reverseThrust")                                     \
    X(bodyBrake, "PhysicsBody.brake")                                                     \
    X(bodyRotateLeft, "PhysicsBody.rotateLeft")                                           \
    X(bodyRotateRight, "PhysicsBody.rotateRight")                                         \
    X(bodyRotate, "PhysicsBody.rotate")                                                   \
    X(bodySetMass, "PhysicsBody.setMass")                                                 \
    X(bodyGetMass, "PhysicsBody.getMass")                                                 \
    X(bodySetIsBullet, "PhysicsBody.setIsBullet")                                         \
    X(bodyIsBullet, "PhysicsBody.isBullet")                                               \
    X(bodySetRestitution, "PhysicsBody.setRestitution")                                   \
    X(bodyGetRestitution, "PhysicsBody.getRestitution")                                   \
    X(bodyDisableRestitutionThisFrame, "PhysicsBody.disableRestitutionThisFrame")         \
    X(bodySetShapeDensity, "PhysicsBody.setShapeDensity")                                 \
    X(bodyIsSleeping, "PhysicsBody.isSleeping")                                           \
    X(bodyApplyForce, "PhysicsBody.applyForce")                                           \
    X(bodyDoesRotationResponse, "PhysicsBody.doesRotationResponse")                       \
    X(bodySetDoesRotationResponse, "PhysicsBody.setDoesRotationResponse")                 \
    X(bodyGetRotateVel, "PhysicsBody.getRotateVel")                                       \
    X(bodySetRotateVel, "PhysicsBody.setRotateVel")                                       \
    X(bodySetMaxRotateSpeed, "PhysicsBody.setMaxRotateSpeed")                             \
    X(bodyGetMaxRotateSpeed, "PhysicsBody.getMaxRotateSpeed")                             \
    X(bodySetCollisionCategory, "PhysicsBody.setCollisionCategory")                       \
    X(bodySetCollisionGroup, "PhysicsBody.setCollisionGroup")                             \
    X(bodyGetCollisionCategory, "PhysicsBody.getCollisionCategory")                       \
    X(bodySetShapeCategoriesToCollideWith, "PhysicsBody.setShapeCategoriesToCollideWith") \
    X(bodyGetShapeCategoriesToCollideWith, "PhysicsBody.getShapeCategoriesToCollideWith") \
    X(bodyGetObjectID, "PhysicsBody.getObjectID")                                         \
    X(bodyGetEntity, "PhysicsBody.getEntity")                                             \
    X(bodyIsContainsShape, "PhysicsBody.isContainsShape")                                 \
    X(bodyGetDir, "PhysicsBody.getDir")                                                   \
    X(bodySetDir, "PhysicsBody.setDir")                                                   \
    X(bodySetPos, "PhysicsBody.setPos")                                                   \
    X(bodyGetPos, "PhysicsBody.getPos")                                                   \
    X(bodyGetWorldPos, "PhysicsBody.getWorldPos")                                         \
    X(bodyGetWorldDir, "PhysicsBody.getWorldDir")                                         \
    X(bodyGetRadius, "PhysicsBody.getRadius")                                             \
    X(bodyGetVel, "PhysicsBody.getVel")                                                   \
    X(bodyGetPosRef, "PhysicsBody.getPosRef")                                             \
    X(bodyGetVelRef, "PhysicsBody.getVelRef")                                             \
    X(bodyGetSpeed, "PhysicsBody.getSpeed")                                               \
    X(bodySetVel, "PhysicsBody.setVel")                                                   \
    X(bodySetIsCollidable, "PhysicsBody.setIsCollidable")                                 \
    X(bodyIsCollidable, "PhysicsBody.isCollidable")                                       \
    X(bodySetSpeed, "PhysicsBody.setSpeed")                                               \
    X(bodyGetShapeType, "PhysicsBody.getShapeType")                                       \
    X(bodyGetNumShapeVerts, "PhysicsBody.getNumShapeVerts")                               \
    X(bodyGetShapeRadius, "PhysicsBody.getShapeRadius")                                   \
    X(bodyGetShapeWorldVert, "PhysicsBody.getShapeWorldVert")                             \
    X(bodyGetAABB, "PhysicsBody.getAABB")                                                 \
    X(bodyGetMinPos, "PhysicsBody.getMinPos")                                             \
    X(bodyGetMaxPos, "PhysicsBody.getMaxPos")                                             \
    X(bodyGetShapeWorldCenterPos, "PhysicsBody.getShapeWorldCenterPos")                   \
    X(bodySetIsSensor, "PhysicsBody.setIsSensor")                                         \
    X(bodySetIsShapeSensor, "PhysicsBody.setIsShapeSensor")                               \
    X(bodyIsShapeSensor, "PhysicsBody.isShapeSensor")                                     \
    X(bodyGetShapeHeight, "PhysicsBody.getShapeHeight")                                   \
    X(bodyGetShapeWidth, "PhysicsBody.getShapeWidth")                                     \
    X(bodyIsPointWithin, "PhysicsBody.isPointWithin")                                     \
    X(bodyRaycast, "PhysicsBody.raycast")                                                 \
    X(dataGetShapeRadius, "PhysicsData.getShapeRadius")                                   \
    X(dataGetShapeWidth, "PhysicsData.getShapeWidth")                                     \
    X(dataGetShapeHeight, "PhysicsData.getShapeHeight")                                   \
    X(dataGetRadius, "PhysicsData.getRadius")                                             \
    X(dataGetMass, "PhysicsData.getMass")                                                 \
    X(dataSetAllowSleeping, "PhysicsData.setAllowSleeping")                               \
    X(dataPutToSleep, "PhysicsData.putToSleep")                                           \
    X(dataGetRotateVel, "PhysicsData.getRotateVel")                                       \
    X(dataGetDir, "PhysicsData.getDir")                                                   \
    X(dataSetDir, "PhysicsData.setDir")                                                   \
    X(dataSetRotateVel, "PhysicsData.setRotateVel")                                       \
    X(dataDoesRotationResponse, "PhysicsData.doesRotationResponse")                       \
    X(dataSetMaxRotateSpeed, "PhysicsData.setMaxRotateSpeed")                             \
    X(dataGetMaxRotateSpeed, "PhysicsData.getMaxRotateSpeed")                             \
    X(dataSetRotateAcc, "PhysicsData.setRotateAcc")                                       \
    X(dataGetRotateAcc, "PhysicsData.getRotateAcc")                                       \
    X(dataThrust, "PhysicsData.thrust")                                                   \
    X(dataReverseThrust, "PhysicsData.reverseThrust")                                     \
    X(dataBrake, "PhysicsData.brake")                                                     \
    X(dataRotateLeft, "PhysicsData.rotateLeft")                                           \
    X(dataRotateRight, "PhysicsData.rotateRight")                                         \
    X(dataIsContainsShape, "PhysicsData.isContainsShape")                                 \
    X(dataSetIsSensor, "PhysicsData.setIsSensor")                                         \
    X(dataIsSensor, "PhysicsData.isSensor")                                               \
    X(dataRemoveBody, "PhysicsData.removeBody")                                           \
    X(dataGetAABB, "PhysicsData.getAABB")                                                 \
    X(dataGetMinPos, "PhysicsData.getMinPos")                                             \
    X(dataGetMaxPos, "PhysicsData.getMaxPos")                                             \
    X(dataIsPointWithin, "PhysicsData.isPointWithin")                                     \
    X(dataGetPos, "PhysicsData.getPos")                                                   \
    X(dataSetPos, "PhysicsData.setPos")                                                   \
    X(dataSetSpeed, "PhysicsData.setSpeed")                                               \
    X(dataGetVel, "PhysicsData.getVel")                                                   \
    X(dataGetPosRef, "PhysicsData.getPosRef")                                             \
    X(dataGetVelRef, "PhysicsData.getVelRef")                                             \
    X(dataSetVel, "PhysicsData.setVel")                                                   \
    X(dataGetNumBodies, "PhysicsData.getNumBodies")                                       \
    X(dataGetCollidingEntities, "PhysicsData.getCollidingEntities")                       \
    X(dataIsColliding, "PhysicsData.isColliding")                                         \
    X(dataGetJointsOnMe, "PhysicsData.getJointsOnMe")                                     \
    X(dataGetCollisionInfo, "PhysicsData.getCollisionInfo")                               \
    X(dataSetCollisionGroup, "PhysicsData.setCollisionGroup")                             \
    X(dataSetCollisionCategory, "PhysicsData.setCollisionCategory")                       \
    X(dataSetCategoriesToCollideWith, "PhysicsData.setCategoriesToCollideWith")           \
    X(dataSetIsCollidable, "PhysicsData.setIsCollidable")                                 \
    X(dataRaycast, "PhysicsData.raycast")

// The values run from 0 without gaps because no enumerator is given a number, which lets them
// index the name and native tables directly. The body and data prefixes keep the identifiers apart
// where both classes have a method of the same name: getMass appears as bodyGetMass and as
// dataGetMass. A repeated identifier fails to compile here, but a repeated script name would pass
// unnoticed. As a scoped enum it does not turn into an int by itself, so the lookup casts it. The
// last enumerator, count, stands for no method: it equals the number of rows and sizes the native
// table.
enum class NotBuilt : int {
// Keeps the identifier and drops the script name, so the row X(bodySetMass, "PhysicsBody.setMass")
// becomes "bodySetMass," and, with sixteen rows before it, gets the value 16. The comma belongs to
// the macro because the rows have no separator of their own, and it lets count follow the last
// row. The macro is undefined straight after its one use, so the helper name does not reach the
// files that include this header.
#define QB_NOT_BUILT_ID(id, name) id,
    QB_PHYSICS_NOT_BUILT(QB_NOT_BUILT_ID)
#undef QB_NOT_BUILT_ID
        count
};

// Gives the native to bind for one method. The same enumerator gives the same pointer on every
// call, and two different enumerators give different pointers, so a script comparing two of these
// methods sees them as distinct even though they all behave alike. The argument must be one of the
// listed methods: count is a valid value of the type but has no native, and the lookup does no
// range check. The call only reads a table built at compile time, so it needs no machine or host
// and can be made before either exists; the host is looked up later, each time the native runs.
gmNativeFunction notBuiltNative(NotBuilt which);
