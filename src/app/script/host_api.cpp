/*
 * Publishes the host's native functions to the script machine. Tables of ApiRow pair a script name
 * with a source; registerRows walks a table, nativeOf finds the function pointer in the matching
 * service or among the shared natives, and registerLibrary binds it. registerHostApi runs these
 * tables and the other modules' binders in a fixed order, since the Video table has to exist
 * before draw list methods go into it. The three functions after it are separate steps: two supply
 * natives only where scripts have left a gap, and one binds the thick line helper outright.
 */
#include "app/script/host_api.h"

#include <cstdint>
#include <iterator>

#include "app/host_context.h"
#include "app/input_names.h"
#include "app/script/call_helpers.h"
#include "app/script/game_system_api.h"
#include "app/script/logging.h"
#include "app/script/script_constants.h"
#include "app/script/system_helpers.h"
#include "app/services/host_services.h"
#include "data/script/boot_save_load.h"
#include "data/script/file_access.h"
#include "data/script/gm_script_library.h"
#include "data/script/save_requests.h"
#include "script/lib/string_helpers.h"
#include "script/machine.h"
#include "script/native_methods.h"

namespace {

// Where a row's native comes from: the shell itself, one of the shared natives, or a neighbour.
enum class Source { own, noResult, zero, one, newTable, entity, graphics, physics, audio, online, shell };

// One script name and the recipe for finding its function. The source decides which other fields
// count: native is read for own, id for the six service sources, and neither for the shared
// natives. The pointer is not resolved until registerRows runs, because a static table has no
// HostServices to ask.
struct ApiRow {
    const char* library;  // null for a plain global
    const char* name;
    Source source;
    // An int that holds a value from any one of six enums. Only source tells which, so a row whose
    // source and id come from different enums would still compile here but resolve to an unrelated
    // native.
    int id;                   // the neighbour's native id
    gmNativeFunction native;  // for Source::own
    // A small number that travels in the function entry and lets several names share one native:
    // MATH_ABS and MATH_FLOOR are both mathUnary, told apart by 1 and 2. It stays 0 in rows that
    // need no such mark.
    std::intptr_t userData = 0;
};

// The id is a filler 0, as nativeOf returns a_native for this source without reading it.
ApiRow own(const char* a_library, const char* a_name, gmNativeFunction a_native) {
    return {a_library, a_name, Source::own, 0, a_native};
}
// For the sources that need neither id nor pointer: noResult, zero, one and newTable. Given a
// service source, it would make a row that asks that service for its native number 0.
ApiRow shared(const char* a_library, const char* a_name, Source a_source) {
    return {a_library, a_name, a_source, 0, nullptr};
}
// Taking EntityNative rather than an int lets the compiler refuse an id from another service; the
// enum type is given up only in the cast, right beside the source that restores it. This is the
// one factory that takes user data, as only entity rows tell names apart by number.
ApiRow entity(const char* a_library, const char* a_name, EntityNative a_id, std::intptr_t a_userData = 0) {
    return {a_library, a_name, Source::entity, static_cast<int>(a_id), nullptr, a_userData};
}
// Sets source and id together, like the other service factories, so the pair cannot disagree in a
// row built through it.
ApiRow graphics(const char* a_library, const char* a_name, GraphicsNative a_id) {
    return {a_library, a_name, Source::graphics, static_cast<int>(a_id), nullptr};
}
ApiRow physics(const char* a_library, const char* a_name, PhysicsNative a_id) {
    return {a_library, a_name, Source::physics, static_cast<int>(a_id), nullptr};
}
// Two names may carry the same id: start and play are both seqStart, and playSound and
// playSoundWithMixer are both playSound, with no user data to tell them apart.
ApiRow audio(const char* a_library, const char* a_name, AudioNative a_id) {
    return {a_library, a_name, Source::audio, static_cast<int>(a_id), nullptr};
}
// Used for plain globals and for PCHost rows alike; the PCHost ones wait in the late table until
// the online service has started.
ApiRow online(const char* a_library, const char* a_name, OnlineNative a_id) {
    return {a_library, a_name, Source::online, static_cast<int>(a_id), nullptr};
}
ApiRow shell(const char* a_library, const char* a_name, ShellNative a_id) {
    return {a_library, a_name, Source::shell, static_cast<int>(a_id), nullptr};
}

// Rows name their library through these constants, so a misspelt one fails to compile instead of
// quietly opening a second library. The strings are what scripts write, and changing one breaks
// the scripts that use it.
constexpr const char* kGameSystem = "GameSystem";
constexpr const char* kAI = "AIHelper";
constexpr const char* kSeq = "MainSequencer";
// registerHostApi finds this library again by a literal of its own, so the two spellings have to
// stay equal.
constexpr const char* kVideo = "Video";
constexpr const char* kColour = "ColourManager";
constexpr const char* kAudio = "Audio";
constexpr const char* kPhysics = "Physics";
// Used in both library tables: openIME and its neighbours are added in a second pass after the
// online start, so Input is not complete until kLateLibraryRows has run.
constexpr const char* kInput = "Input";
// Appears only in kLateLibraryRows, so these rows give scripts no PCHost until that table is
// registered.
constexpr const char* kPCHost = "PCHost";
constexpr const char* kEM = "EntityManager";
constexpr const char* kAnim = "AnimationModule";
// A typed null, so that globals go through the same factories as library members; registerRows
// passes it on to registerLibrary as the library name.
constexpr const char* kGlobal = nullptr;

using EN = EntityNative;
using GN = GraphicsNative;
using PN = PhysicsNative;
using AN = AudioNative;
using ON = OnlineNative;
using SN = ShellNative;

// The libraries, in order; Logger (with GameSystem.trace) and GameMonkeyScript are bound by their
// own modules.
const ApiRow kLibraryRows[] = {
    own(kGameSystem, "getSimulationSpeed", gameSystemGetSimulationSpeed),
    own(kGameSystem, "setSimulationSpeed", gameSystemSetSimulationSpeed),
    own(kGameSystem, "getAllProcesses", gameSystemGetAllProcesses),
    own(kGameSystem, "getCurrentTick", gameSystemGetCurrentTick),
    own(kGameSystem, "resetSimulationTimer", gameSystemResetSimulationTimer),
    own(kGameSystem, "resetPlayTimer", gameSystemResetSimulationTimer),
    own(kGameSystem, "getProcessCount", gameSystemGetProcessCount),
    own(kGameSystem, "getProcessByIndex", gameSystemGetProcessByIndex),
    own(kGameSystem, "startNewProcessList", gameSystemStartNewProcessList),
    own(kGameSystem, "isProcessRunning", gameSystemIsProcessRunning),
    own(kGameSystem, "setIsInputEnabled", gameSystemSetIsInputEnabled),
    own(kGameSystem, "setIsLoading", gameSystemSetIsLoading),
    own(kGameSystem, "isLoading", gameSystemIsLoading),
    own(kGameSystem, "setIsBeingNice", gameSystemSetIsBeingNice),
    own(kGameSystem, "isBeingNice", gameSystemIsBeingNice),
    own(kGameSystem, "setAsPauseProcess", gameSystemSetAsPauseProcess),
    own(kGameSystem, "isPaused", gameSystemIsPaused),
    own(kGameSystem, "setIsShouldUpdateEntities", gameSystemSetIsShouldUpdateEntities),
    own(kGameSystem, "isShouldUpdateEntities", gameSystemIsShouldUpdateEntities),
    own(kGameSystem, "getMSSincePlayStart", gameSystemGetMSSincePlayStart),
    own(kGameSystem, "getMSAlive", gameSystemGetMSSincePlayStart),
    own(kGameSystem, "getUpdateInterval", gameSystemGetUpdateInterval),
    own(kGameSystem, "getEntityUpdateProcess", gameSystemGetEntityUpdateProcess),
    own(kGameSystem, "isAutoLoadLevel", gameSystemIsAutoLoadLevel),
    own(kGameSystem, "getAutoLoadMode", gameSystemGetAutoLoadMode),
    own(kGameSystem, "getAutoLoadLevel", gameSystemGetAutoLoadLevel),
    own(kGameSystem, "getAutoLoadPath", gameSystemGetAutoLoadPath),
    own(kGameSystem, "runProcess", gameSystemRunProcess),
    own(kGameSystem, "getProcess", gameSystemGetProcess),
    entity(kGameSystem, "getRandomInteger", EN::gameSystemGetRandomInteger),
    entity(kGameSystem, "getRandomReal", EN::gameSystemGetRandomReal),
    entity(kGameSystem, "getRandomRealExp", EN::gameSystemGetRandomRealExp),
    entity(kGameSystem, "getRandomDir", EN::gameSystemGetRandomDir),
    entity(kGameSystem, "getRandomBoolean", EN::gameSystemGetRandomBoolean),
    entity(kGameSystem, "getRandomSign", EN::gameSystemGetRandomSign),
    entity(kGameSystem, "getRandomSignAndReal", EN::gameSystemGetRandomSignAndReal),
    entity(kGameSystem, "getRandomAngle", EN::gameSystemGetRandomAngle),
    shared(kGameSystem, "traceTick", Source::noResult),
    shared(kGameSystem, "openConsole", Source::noResult),
    shared(kGameSystem, "closeConsole", Source::noResult),
    shared(kGameSystem, "check", Source::noResult),
    shared(kGameSystem, "ZolReloadAnims", Source::noResult),
    shared(kGameSystem, "setALevelLoaded", Source::noResult),
    shared(kGameSystem, "isConsoleOpen", Source::zero),
    shared(kGameSystem, "getAutoLoadArea", Source::one),

    entity(kAI, "face", EN::aiFace),
    entity(kAI, "facePos", EN::aiFacePos),
    entity(kAI, "faceTarget", EN::aiFaceTarget),
    entity(kAI, "leadTarget", EN::aiLeadTarget),
    entity(kAI, "findClosestPlayer", EN::aiFindClosestPlayer),
    entity(kAI, "findClosestEntity", EN::aiFindClosestEntity),
    entity(kAI, "getWhichSide", EN::aiGetWhichSide),
    entity(kAI, "isInFront", EN::aiIsInFront),

    audio(kSeq, "getCurrentStep", AN::seqGetCurrentStep),
    audio(kSeq, "getCurrentStep16", AN::seqGetCurrentStep16),
    audio(kSeq, "getCurrentPattern", AN::seqGetCurrentPattern),
    audio(kSeq, "getBPM", AN::seqGetBPM),
    audio(kSeq, "setBPM", AN::seqSetBPM),
    audio(kSeq, "start", AN::seqStart),
    audio(kSeq, "play", AN::seqStart),
    audio(kSeq, "isPlaying", AN::seqIsPlaying),
    audio(kSeq, "stop", AN::seqStop),
    audio(kSeq, "gotoStep", AN::seqGotoStep),
    audio(kSeq, "setCurrentStep", AN::seqSetCurrentStep),
    audio(kSeq, "getMSPerStep", AN::seqGetMSPerStep),
    audio(kSeq, "getNumStepsPerNote", AN::seqGetNumStepsPerNote),
    audio(kSeq, "getNoteTime", AN::seqGetNoteTime),
    audio(kSeq, "getMSTillNextStep", AN::seqGetMSTillNextStep),
    audio(kSeq, "getMSTillNextStepAccurate", AN::seqGetMSTillNextStep),
    audio(kSeq, "getMSTillNextStep16", AN::seqGetMSTillNextStep16),
    audio(kSeq, "getMSTillNextNoteStep", AN::seqGetMSTillNextNoteStep),
    audio(kSeq, "getNumStepsPerPattern", AN::seqGetNumStepsPerPattern),
    audio(kSeq, "clearTriggers", AN::seqClearTriggers),
    audio(kSeq, "getNumTriggers", AN::seqGetNumTriggers),
    audio(kSeq, "moveTriggerToFront", AN::seqMoveTriggerToFront),
    audio(kSeq, "setNumStepsPerPattern", AN::seqSetNumStepsPerPattern),
    audio(kSeq, "setLoopLen", AN::seqSetLoopLen),
    audio(kSeq, "setTrigger", AN::seqSetTrigger),
    audio(kSeq, "addTrigger", AN::seqSetTrigger),
    audio(kSeq, "setTrigger16", AN::seqSetTrigger16),
    audio(kSeq, "getAllTriggers", AN::seqGetAllTriggers),
    audio(kSeq, "getNextNoteStep", AN::seqGetNextNoteStep),
    audio(kSeq, "getNextNotePattern", AN::seqGetNextNotePattern),
    audio(kSeq, "getWrappedStep", AN::seqGetWrappedStep),
    audio(kSeq, "setTriggerOnNext", AN::seqSetTriggerOnNext),

    graphics(kVideo, "isPointInView", GN::videoIsPointInView),
    graphics(kVideo, "getTexture", GN::videoGetTexture),
    graphics(kVideo, "getTextureExtX", GN::videoGetTextureExt),
    graphics(kVideo, "getTextureExtY", GN::videoGetTextureExt),
    graphics(kVideo, "loadTexture", GN::videoLoadTexture),
    graphics(kVideo, "loadTextureFromSaveRequest", GN::videoLoadTextureFromSaveRequest),
    graphics(kVideo, "unloadTextureByHandle", GN::videoUnloadTextureByHandle),
    graphics(kVideo, "unloadTexture", GN::videoUnloadTexture),
    graphics(kVideo, "getTextureMemFree", GN::videoGetTextureMemFree),
    graphics(kVideo, "createDrawList", GN::videoCreateDrawList),
    graphics(kVideo, "createDynamicDrawList", GN::videoCreateDrawList),
    graphics(kVideo, "loadAnimation", GN::videoLoadAnimation),
    graphics(kVideo, "beginShape", GN::videoBeginShape),
    graphics(kVideo, "createPalette", GN::videoCreatePalette),
    shared(kVideo, "setIsShouldDrawEntities", Source::noResult),
    shared(kVideo, "flushStaticSurface", Source::noResult),
    shared(kVideo, "debug_clearWorldMarkers", Source::noResult),
    shared(kVideo, "destroyAllRenderBufferTextures", Source::noResult),
    shared(kVideo, "destroyAllShaders", Source::noResult),
    shared(kVideo, "purgeUnusedTexturesDelayed", Source::noResult),
    shared(kVideo, "artTestUnloadTexturesFromFile", Source::noResult),

    graphics(kColour, "load", GN::colourLoad),
    graphics(kColour, "getColour", GN::colourGetColour),
    graphics(kColour, "setColour", GN::colourSetColour),
    graphics(kColour, "getColourID", GN::colourGetColourID),
    graphics(kColour, "getColourNames", GN::colourGetColourNames),
    graphics(kColour, "getCurrentFilename", GN::colourGetCurrentFilename),
    graphics(kColour, "makeInterpolatedColour", GN::colourMakeInterpolatedColour),
    shared(kColour, "save", Source::noResult),

    audio(kAudio, "startRecordingScript", AN::startRecordingScript),
    audio(kAudio, "stopRecordingScript", AN::stopRecordingScript),
    audio(kAudio, "isRecordingScript", AN::isRecordingScript),
    audio(kAudio, "saveScriptToFile", AN::saveScriptToFile),
    audio(kAudio, "setMasterVolume", AN::setMasterVolumeNative),
    audio(kAudio, "getMasterVolume", AN::getMasterVolume),
    audio(kAudio, "loadSound", AN::loadSound),
    audio(kAudio, "unloadAllSounds", AN::unloadAllSounds),
    audio(kAudio, "unloadSound", AN::unloadSound),
    audio(kAudio, "playSound", AN::playSound),
    audio(kAudio, "playSoundWithMixer", AN::playSound),
    audio(kAudio, "getDefaultBaseNote", AN::getDefaultBaseNote),
    audio(kAudio, "setVoiceNote", AN::setVoiceNote),
    audio(kAudio, "setVoicePitchBend", AN::setVoicePitchBend),
    audio(kAudio, "loadSoundSlicker", AN::loadSoundSlicker),
    audio(kAudio, "spawnSoundSlicker", AN::spawnSoundSlicker),
    audio(kAudio, "playSoundSlicker", AN::playSoundSlicker),
    audio(kAudio, "getNumDiracDSPsUsed", AN::getNumDiracDSPsUsed),
    audio(kAudio, "getNumDiracDSPChannelsUsed", AN::getNumDiracDSPsUsed),
    audio(kAudio, "getNumDiracDSPsFree", AN::getNumDiracDSPsFree),
    audio(kAudio, "getNumDiracDSPs", AN::getNumDiracDSPs),
    audio(kAudio, "checkDiracPoolIntegrity", AN::checkDiracPoolIntegrity),
    audio(kAudio, "getVoiceLength", AN::getVoiceLength),
    audio(kAudio, "getSoundLength", AN::getSoundLength),
    audio(kAudio, "setVoiceVolume", AN::setVoiceVolume),
    audio(kAudio, "fadeOutVoice", AN::fadeOutVoice),
    audio(kAudio, "getVoiceVolume", AN::getVoiceVolume),
    audio(kAudio, "setVoicePan", AN::setVoicePan),
    audio(kAudio, "setVoicePosition", AN::setVoicePosition),
    audio(kAudio, "setVoiceLoopCount", AN::setVoiceLoopCount),
    audio(kAudio, "setVoiceSpeed", AN::setVoiceSpeed),
    audio(kAudio, "getVoiceSpeed", AN::getVoiceSpeed),
    audio(kAudio, "isVoiceValid", AN::isVoiceValidNative),
    audio(kAudio, "getAllVoices", AN::getAllVoices),
    audio(kAudio, "isVoicePaused", AN::isVoicePausedNative),
    audio(kAudio, "setVoicePause", AN::setVoicePauseNative),
    audio(kAudio, "stopVoice", AN::stopVoice),
    audio(kAudio, "stopSound", AN::stopVoice),
    audio(kAudio, "stopAllVoices", AN::stopAllVoices),
    shared(kAudio, "hack_setEnabled", Source::noResult),

    physics(kPhysics, "raycastOne", PN::raycastOne),
    physics(kPhysics, "raycastSimple", PN::raycastSimple),
    physics(kPhysics, "raycastShapes", PN::raycastShapes),
    physics(kPhysics, "raycast", PN::raycast),
    physics(kPhysics, "isShapeSensor", PN::isShapeSensor),
    physics(kPhysics, "getEntityFromShapeID", PN::getEntityFromShapeID),
    physics(kPhysics, "getShapesWithin", PN::getShapesWithin),
    physics(kPhysics, "flush", PN::flush),
    physics(kPhysics, "setNumFramesToIgnoreCollisions", PN::setNumFramesToIgnoreCollisions),
    physics(kPhysics, "getNumFramesToIgnoreCollisions", PN::getNumFramesToIgnoreCollisions),
    physics(kPhysics, "getBodyFromShapeID", PN::getBodyFromShapeID),
    physics(kPhysics, "getShapeByID", PN::getShapeByID),
    physics(kPhysics, "createJoint", PN::createJoint),
    physics(kPhysics, "getJoint", PN::getJoint),
    physics(kPhysics, "deleteJoint", PN::deleteJoint),
    physics(kPhysics, "deleteAllJoints", PN::deleteAllJoints),

    shell(kInput, "isKeyPressed", SN::isKeyPressed),
    shell(kInput, "getJoystickAxis", SN::getJoystickAxis),
    shell(kInput, "getFrontTouchPos", SN::getTouchPos),
    shell(kInput, "getBackTouchPos", SN::getTouchPos),
    shell(kInput, "getIsTouchMoving", SN::getIsTouchMoving),
    shell(kInput, "getWasTouchTap", SN::getTouchGesture),
    shell(kInput, "getIsTouchHold", SN::getTouchGesture),
    shell(kInput, "getMousePos", SN::getMousePos),
    shell(kInput, "getMousePosVec", SN::getMousePos),
    shell(kInput, "isAltPressed", SN::isAltPressed),
    shell(kInput, "isShiftPressed", SN::isShiftPressed),
    shell(kInput, "isControlPressed", SN::isControlPressed),
    shared(kInput, "isControllerPresent", Source::one),
    shared(kInput, "getFrontTouchCount", Source::zero),
    shared(kInput, "getBackTouchCount", Source::zero),
    shared(kInput, "suppressSharing", Source::noResult),

    entity(kEM, "getAllEntities", EN::emGetAllEntities),
    entity(kEM, "getAllNonManualEntities", EN::emGetAllEntities),
    entity(kEM, "setEntityPerfCost", EN::emSetEntityPerfCost),
    entity(kEM, "getEntityPerfCost", EN::emGetEntityPerfCost),
    entity(kEM, "getEntityPerfMaxCost", EN::emGetEntityPerfMaxCost),
    entity(kEM, "getEntity", EN::emGetEntity),
    entity(kEM, "getEntityFromUID", EN::emGetEntityFromUID),
    entity(kEM, "isEntityIDValid", EN::emIsEntityIDValid),
    entity(kEM, "getRandomEntity", EN::emGetRandomEntity),
    entity(kEM, "getRandomPlayer", EN::emGetRandomPlayer),
    entity(kEM, "getAllPlayerEntities", EN::emGetAllPlayerEntities),
    entity(kEM, "getAllPlayerEntitiesRandomly", EN::emGetAllPlayerEntitiesRandomly),
    entity(kEM, "getEntitiesNear", EN::emGetEntitiesNear),
    entity(kEM, "getEntitiesRoughlyWithin", EN::emGetEntitiesRoughlyWithin),
    entity(kEM, "getNumEntities", EN::emGetNumEntities),
    entity(kEM, "getNumPlayers", EN::emGetNumPlayers),
    entity(kEM, "flush", EN::emFlush),
    entity(kEM, "deleteAllEntities", EN::emDeleteAllEntities),
    entity(kEM, "createEntity", EN::emCreateEntity),
    entity(kEM, "createEntityAsPlayer", EN::emCreateEntityAsPlayer),

    graphics(kAnim, "loadAnimation", GN::animationLoad),
    graphics(kAnim, "unloadAnimation", GN::animationUnload),
    graphics(kAnim, "unloadAll", GN::animationUnloadAll),
};

// The second part of Input, and PCHost.
const ApiRow kLateLibraryRows[] = {
    shell(kInput, "openIME", SN::openIME),
    shell(kInput, "getIMEStatus", SN::getIMEStatus),
    shell(kInput, "getStringIME", SN::getStringIME),
    shared(kInput, "getIMEResults", Source::zero),
    shell(kPCHost, "getResolutionLabel", SN::getResolutionLabel),
    shell(kPCHost, "cycleResolution", SN::cycleResolution),
    shell(kPCHost, "isFullscreen", SN::isFullscreen),
    shell(kPCHost, "setFullscreen", SN::setFullscreen),
    shell(kPCHost, "quit", SN::quit),
    online(kPCHost, "getOnlineSetting", ON::getOnlineSetting),
    online(kPCHost, "getOnlineSettingLabel", ON::getOnlineSettingLabel),
    online(kPCHost, "setOnlineSetting", ON::setOnlineSetting),
};

// Plain globals. ClearTable, the string helpers, save data, the boot save load, file access and the
// two GameMonkeyScript globals are bound by their own modules; the five drawing helpers after the boot.
const ApiRow kGlobalRows[] = {
    own(kGlobal, "GAME_hack_isPlayerFingers", gameHackIsPlayerFingers),
    own(kGlobal, "GAME_hack_setIsPlayerFingers", gameHackSetIsPlayerFingers),
    own(kGlobal, "GAME_RegisterFunctionCallbacks", gameRegisterFunctionCallbacks),
    own(kGlobal, "GAME_IsEffectOn", gameIsEffectOn),
    own(kGlobal, "GAME_SetIsEffectOn", gameSetIsEffectOn),
    own(kGlobal, "GAME_SetSelectionAlphaPerc", gameSetSelectionAlphaPerc),
    own(kGlobal, "GAME_SetSelectionPulseRate", gameSetSelectionPulseRate),
    own(kGlobal, "GAME_SetIsSelectionPulseEnabled", gameSetIsSelectionPulseEnabled),
    own(kGlobal, "GAME_SetIsUsingSelectionFragmentProgram", gameSetIsUsingSelectionFragmentProgram),
    own(kGlobal, "_", localiseText),
    own(kGlobal, "SYSTEM_getUNIXTimestamp", systemGetUnixTimestamp),
    own(kGlobal, "SYSTEM_subtractUNIXTimestringFromServerTimestamp",
        systemSubtractUnixTimestringFromServerTimestamp),
    own(kGlobal, "SYSTEM_ServerTimeStampToDayMonthYear", systemServerTimeStampToDayMonthYear),
    own(kGlobal, "SYSTEM_GetOSDescription", systemGetOSDescription),
    own(kGlobal, "Localization_LocalizeFilename", localizationLocalizeFilename),
    own(kGlobal, "SYSTEMHELPER_NotifyEvent", systemHelperNotifyEvent),
    own(kGlobal, "typeName", hostTypeName),
    own(kGlobal, "IsNull", hostIsNull),
    shell(kGlobal, "KEYCODE_GetAscii", SN::keycodeGetAscii),

    entity(kGlobal, "MATH_REAL", EN::mathReal),
    entity(kGlobal, "MATH_INT", EN::mathInt),
    entity(kGlobal, "MATH_ROUND", EN::mathInt),
    entity(kGlobal, "MATH_ABS", EN::mathUnary, 1),
    entity(kGlobal, "MATH_FLOOR", EN::mathUnary, 2),
    entity(kGlobal, "MATH_SQRT", EN::mathUnary, 3),
    entity(kGlobal, "MATH_SIN", EN::mathUnary, 4),
    entity(kGlobal, "MATH_COS", EN::mathUnary, 5),
    entity(kGlobal, "MATH_ASIN", EN::mathUnary, 6),
    entity(kGlobal, "MATH_ACOS", EN::mathUnary, 7),
    entity(kGlobal, "MATH_LN", EN::mathUnary, 8),
    entity(kGlobal, "MATH_MIN", EN::mathMin),
    entity(kGlobal, "MATH_MAX", EN::mathMax),
    entity(kGlobal, "MATH_POW", EN::mathPow),
    entity(kGlobal, "MATH_SIGN", EN::mathSign),
    entity(kGlobal, "MATH_MINI", EN::mathMinI),
    entity(kGlobal, "MATH_MAXI", EN::mathMaxI),
    entity(kGlobal, "MATH_MOD", EN::mathMod),
    entity(kGlobal, "MATH_ATAN2", EN::mathAtan2),
    entity(kGlobal, "MATH_SIN_POW", EN::mathSinPow),
    entity(kGlobal, "MATH_COS_POW", EN::mathCosPow),
    entity(kGlobal, "RANDOM_GetRandomReal", EN::randomGetRandomReal),
    entity(kGlobal, "RANDOM_GetRandomInteger", EN::randomGetRandomInteger),
    entity(kGlobal, "RANDOM_GetRandomBoolean", EN::randomGetRandomBoolean),
    entity(kGlobal, "RANDOM_GetRandomSign", EN::randomGetRandomSign),
    entity(kGlobal, "RANDOM", EN::random),
    entity(kGlobal, "ALARM", EN::alarm),
    entity(kGlobal, "vector2D", EN::vector2D),
    entity(kGlobal, "ENTITY_GetType", EN::entityGetType),
    entity(kGlobal, "ENTITY_GetTypeName", EN::entityGetTypeName),
    entity(kGlobal, "MATHUTIL_GETINRANGEI", EN::mathutilGetInRangeI),
    entity(kGlobal, "MATHUTIL_GETINRANGE", EN::mathutilGetInRange),
    entity(kGlobal, "MATHUTIL_GetAngleDistancePositive", EN::mathutilAngleDistancePositive),
    entity(kGlobal, "MATHUTIL_GetAngleDistanceNegative", EN::mathutilAngleDistanceNegative),
    entity(kGlobal, "MATHUTIL_GetAngleDistance", EN::mathutilAngleDistance),
    entity(kGlobal, "MATHUTIL_GetSignedAngleDistance", EN::mathutilSignedAngleDistance),
    entity(kGlobal, "MATHUTIL_CalculateExponentialDecay", EN::mathutilExponentialDecay),
    entity(kGlobal, "MATHUTIL_CalculateExponentialDecayReversed", EN::mathutilExponentialDecayReversed),
    entity(kGlobal, "MATHUTIL_GetPercentageInRange", EN::mathutilPercentageInRange),
    entity(kGlobal, "MATHUTIL_GetTrianglePercentage", EN::mathutilTrianglePercentage),
    entity(kGlobal, "MATHUTIL_GetAngleRad", EN::mathutilAngleRad),
    entity(kGlobal, "MATHUTIL_GetAngleRad360", EN::mathutilAngleRad360),
    entity(kGlobal, "MATHUTIL_GetMinutes", EN::mathutilMinutes),
    entity(kGlobal, "MATHUTIL_GetSeconds", EN::mathutilSeconds),
    entity(kGlobal, "MATHUTIL_GetCentroid", EN::mathutilCentroid),
    entity(kGlobal, "MATHUTIL_DEGTORAD", EN::mathutilDegToRad),
    entity(kGlobal, "MATHUTIL_FindClosestPointOnLine", EN::mathutilClosestPoint),
    entity(kGlobal, "MATHUTIL_GetClosestPointOnLineSegment", EN::mathutilClosestPoint, 1),
    entity(kGlobal, "MATHUTIL_GetClosestDistanceFromLineToPoint", EN::mathutilClosestDistance),
    entity(kGlobal, "MATHUTIL_GetClosestDistanceFromLineSegmentToPoint", EN::mathutilClosestDistance, 1),
    entity(kGlobal, "MATHUTIL_GetRadiansBetween", EN::mathutilRadiansBetween),
    entity(kGlobal, "MATHUTIL_Rotate", EN::mathutilRotate),
    entity(kGlobal, "MATHUTIL_FindCircleCircleIntersection", EN::mathutilCircleCircle),

    graphics(kGlobal, "COLOUR", GN::colour),
    graphics(kGlobal, "COLOUR_MakeInterpolatedColour", GN::colourMakeInterpolated),
    graphics(kGlobal, "COLOURSCHEME_SetColour", GN::schemeSetColour),
    graphics(kGlobal, "COLOURSCHEME_GetColour", GN::schemeGetColour),
    graphics(kGlobal, "COLOURSCHEME_GetCOLOURSCHEMEID", GN::schemeGetId),
    graphics(kGlobal, "COLOURSCHEME_SetInterpolatedColour", GN::schemeSetInterpolatedColour),
    graphics(kGlobal, "COLOURSCHEME_SetAnimationPaletteColour", GN::schemeSetAnimationPaletteColour),
    graphics(kGlobal, "COLOURSCHEME_SetInterpolatedAnimationPaletteColour",
             GN::schemeSetInterpolatedAnimationPalette),
    graphics(kGlobal, "COLOURSCHEME_SetGeneratedPaletteColour", GN::schemeSetGeneratedPaletteColour),
    graphics(kGlobal, "COLOURSCHEME_SetColourScheme", GN::schemeSetColourScheme),
    graphics(kGlobal, "COLOURSCHEME_GetCurrentSchemeID", GN::schemeGetCurrentSchemeId),
    graphics(kGlobal, "MATRIX4", GN::matrix4),
    graphics(kGlobal, "GAME_GetPostDrawList", GN::videoCreateDrawList),
    graphics(kGlobal, "GAME_CalculateFillVerts", GN::calculateFillVerts),
    graphics(kGlobal, "GAME_CalculateTriangleFillVerts", GN::calculateTriangleFillVerts),
    graphics(kGlobal, "GAME_CalculateCurveFillVerts", GN::calculateCurveFillVerts),
    graphics(kGlobal, "PRINTINFO", GN::printInfo),
    graphics(kGlobal, "VIDEOHELPER_DrawFilledRoundedRectCentered", GN::drawFilledRoundedRectCentered),
    graphics(kGlobal, "VIDEOHELPER_DrawFilledHalfRoundedRectCentered", GN::drawFilledHalfRoundedRectCentered),
    graphics(kGlobal, "VIDEOHELPER_DrawRoundedRectCentered", GN::drawRoundedRectCentered),
    graphics(kGlobal, "VIDEOHELPER_DrawFilledPolygon", GN::drawFilledPolygon),
    graphics(kGlobal, "VIDEOHELPER_DrawFilledCircle", GN::drawFilledCircle),
    graphics(kGlobal, "VIDEOHELPER_DrawFilledDonut", GN::drawFilledDonut),
    graphics(kGlobal, "VIDEOHELPER_CreateTextBubble", GN::createTextBubble),

    physics(kGlobal, "PHYSICSBODY_GetBodyByID", PN::getBodyByID),
    physics(kGlobal, "PHYSICSSHAPECOLLECTIONDEF", PN::shapeCollectionDef),

    audio(kGlobal, "SEQUENCER", AN::sequencer),
    audio(kGlobal, "SEQUENCER_PauseAllSequencers", AN::pauseAllSequencers),
    audio(kGlobal, "SEQUENCER_UnpauseAllSequencers", AN::unpauseAllSequencers),
    audio(kGlobal, "SEQUENCER_SetMasterPulse", AN::setMasterPulse),
    audio(kGlobal, "SEQUENCE_FromTable", AN::sequenceFromTable),
    audio(kGlobal, "SEQUENCE_FromString", AN::sequenceFromString),
    audio(kGlobal, "SEQUENCE_ToTable", AN::sequenceToTable),
    audio(kGlobal, "SEQUENCE_ToString", AN::sequenceToString),
    audio(kGlobal, "INSTRUMENT", AN::instrument),
    audio(kGlobal, "ENVELOPE", AN::envelope),
    audio(kGlobal, "PULSEPERC", AN::pulsePerc),
    audio(kGlobal, "TRIANGLELFO", AN::triangleLfo),
    audio(kGlobal, "SAWLFO", AN::sawLfo),
    audio(kGlobal, "PULSELFO", AN::pulseLfo),
    audio(kGlobal, "ENTITY_GetMixerIDFromType", AN::mixerIdFromType),
    audio(kGlobal, "ENTITYBASE_ClearMixer", AN::clearMixer),
    audio(kGlobal, "ENTITYBASE_SetMixerData", AN::setMixerData),
    audio(kGlobal, "ENTITYBASE_GetMixerParams", AN::getMixerParamsGlobal),
    audio(kGlobal, "ENTITYBASE_GetMixerIDList", AN::getMixerIdList),
    audio(kGlobal, "ENTITYBASE_GetMixerChannelIDList", AN::getMixerChannelIdList),

    online(kGlobal, "Cantelo_PackScore", ON::packScore),
    online(kGlobal, "Cantelo_UnpackScore", ON::unpackScore),
    online(kGlobal, "Cantelo_BaseKeyValue", ON::baseKeyValue),
    online(kGlobal, "Cantelo_ParseLevelObjectString", ON::parseLevelObjectString),
    online(kGlobal, "Cantelo_IsScoreGreaterThan", ON::isScoreGreaterThan),
    online(kGlobal, "Network_LaurelUnlock", ON::laurelUnlock),

    shared(kGlobal, "SYSTEM_GetOSID", Source::one),
    shared(kGlobal, "SYSTEM_IsRetailBuild", Source::one),
    shared(kGlobal, "SYSTEM_GetLanguage", Source::one),
    shared(kGlobal, "Network_TilefrontReplaceFrame", Source::one),
    shared(kGlobal, "SYSTEM_IsBeta", Source::zero),
    shared(kGlobal, "Localization_IsVRME", Source::zero),
    shared(kGlobal, "Network_GetIsLaurelQueueFull", Source::zero),
    shared(kGlobal, "OnlineCoodrinator_isOnline", Source::zero),
    shared(kGlobal, "SAVEDATA_showOsMsgDialog", Source::noResult),
    shared(kGlobal, "SAVEDATA_setSaveSystemSafe", Source::noResult),
    shared(kGlobal, "SAVEDATA_abortLoad", Source::noResult),
    shared(kGlobal, "setupInputZolHomeScreen", Source::noResult),
    shared(kGlobal, "Cantelo_Prepare_Screenshot", Source::noResult),
    shared(kGlobal, "Cantelo_Clear_Prepared_Screenshot", Source::noResult),
    shared(kGlobal, "SetIsOccludingUpdates", Source::noResult),
    shared(kGlobal, "SuperTool", Source::noResult),
    shared(kGlobal, "COLOURSCHEME_SetTexturePaletteColour", Source::noResult),
    shared(kGlobal, "ENTITYLISTREFCONTAINER", Source::newTable),
    shared(kGlobal, "INTLISTREFCONTAINER", Source::newTable),
    shared(kGlobal, "SEQUENCERACTION", Source::newTable),
};

// Resolves a row to the function pointer to register. The result may be null when a service has no
// native for the id; registerRows treats that as a name to leave out.
gmNativeFunction nativeOf(const HostServices& a_services, const ApiRow& a_row) {
    switch (a_row.source) {
        case Source::own:
            return a_row.native;
        case Source::noResult:
            // This and the next three cases give one shared function to many names, so
            // GameSystem.traceTick and Video.flushStaticSurface end up as the same native.
            return gmNativeNoResult;
        case Source::zero:
            return gmNativeReturnZero;
        case Source::one:
            return gmNativeReturnOne;
        case Source::newTable:
            return gmNativeNewTable;
        case Source::entity:
            // Undoes the cast made in the entity factory. The int is only meaningful as this enum
            // because source was set in the same place; the service cases below work the same way
            // with their own enums.
            return a_services.entities->native(static_cast<EntityNative>(a_row.id));
        case Source::graphics:
            return a_services.graphics->native(static_cast<GraphicsNative>(a_row.id));
        case Source::physics:
            return a_services.physicsHost->native(static_cast<PhysicsNative>(a_row.id));
        case Source::audio:
            return a_services.audio->native(static_cast<AudioNative>(a_row.id));
        case Source::online:
            return a_services.online->native(static_cast<OnlineNative>(a_row.id));
        case Source::shell:
            return a_services.shell->native(static_cast<ShellNative>(a_row.id));
    }
    // The switch covers every Source value and has no default, so a compiler that warns about
    // unhandled enumerators will point at a new one. This line is then reached only by a value
    // outside the enum, and its null makes registerRows skip the row.
    return nullptr;
}

// Binds rows one at a time in table order. The array is taken by reference, so N is deduced and a
// row added to a table needs no count changed. The services are asked on each run, which means
// they must already be set in HostServices.
template <size_t N>
void registerRows(gmMachine* a_machine, const HostServices& a_services, const ApiRow (&a_rows)[N]) {
    for (const ApiRow& row : a_rows) {
        // The entry lives for one pass of the loop, so its address may not be kept. The user data
        // is an integer carried in a pointer: the 1 of MATH_ABS is there to be cast back to a
        // number, not to be dereferenced.
        gmFunctionEntry entry{row.name, nativeOf(a_services, row),
                              reinterpret_cast<const void*>(row.userData)};
        // A null native leaves the name unbound instead of binding a function that cannot be
        // called, so a service may omit an id without stopping the rest of the table. The count of
        // 1 goes with the address of a single entry.
        if (entry.m_function) a_machine->registerLibrary(&entry, 1, row.library);
    }
}

// Binds one plain global outside the tables. Unlike registerRows it passes the pointer on
// untested, so a caller whose native is optional has to test it first, as registerHostApi does for
// __qb_vecOwn.
void registerGlobalNative(gmMachine* machine, const char* name, gmNativeFunction native) {
    gmFunctionEntry row{name, native, nullptr};
    // Leaving out the library argument makes the name a global, the same result that kGlobal gives
    // in a row.
    machine->registerLibrary(&row, 1);
}

// The table and string operators that give script tables their vector arithmetic and delegation.
void installTypeOperators(gmMachine* a_machine, EntityService& a_entities) {
    // Pairs of value type and operator to ask the entity service about. Nine concern tables,
    // covering member access, indexing, arithmetic and negation; the single string pair is
    // multiplication.
    static constexpr int kOperators[][2] = {
        {GM_TABLE, O_GETDOT}, {GM_TABLE, O_SETDOT}, {GM_TABLE, O_GETIND}, {GM_TABLE, O_SETIND},
        {GM_TABLE, O_ADD},    {GM_TABLE, O_SUB},    {GM_TABLE, O_MUL},    {GM_TABLE, O_DIV},
        {GM_TABLE, O_NEG},    {GM_STRING, O_MUL},
    };
    // Operators are set per type, not per table, so they act on script tables made before this
    // call as well as after it.
    for (const auto& entry : kOperators) {
        // A pair the service has no native for is passed over, so the operator keeps whatever
        // behaviour it had before.
        if (gmOperatorFunction native = a_entities.typeOperator(entry[0], entry[1]))
            a_machine->registerTypeOperator(entry[0], entry[1], nullptr, native);
    }
}

}  // namespace

// Sets up the script API on the context's machine. The context must already hold its machine, data
// and services, since nearly every step uses them and none of the three is checked for null. The
// order of steps matters: the library rows have to come before the Video methods, which are added
// to a table that those rows create.
void registerHostApi(HostContext& a_context, const std::string& a_onlineConfig) {
    gmMachine* machine = a_context.machine();
    // One DataContext serves the save data, boot save, file access and GameMonkeyScript binders,
    // so they work on the same data.
    DataContext* data = &a_context.data();
    HostServices& services = a_context.services();

    // Constants go in before the first native is bound; setHostConstants adds a second batch near
    // the end, after the libraries and the online API.
    setBasicConstants(machine);
    registerGlobalNative(machine, "NOTES_GetNoteNumber", services.audio->native(AudioNative::getNoteNumber));

    // Creates the library tables that later steps extend: the Logger binder adds trace to
    // GameSystem, the late rows add to Input, and the draw list methods go into Video. The entity,
    // audio, graphics, physics and shell services are asked for natives here.
    registerRows(machine, services, kLibraryRows);
    registerLoggerLibrary(machine);
    // Rows such as Cantelo_PackScore ask the online service for natives before startOnline runs
    // below, so its lookup has to work on a service that has not started.
    registerRows(machine, services, kGlobalRows);
    // Kept apart from the row tables because it uses the machine's own entry type. Since the count
    // comes from std::size, an entry can be added without touching the call; the initialisers have
    // the order name, native, user data.
    static constexpr gmFunctionEntry kOwnGlobals[] = {
        {"ClearTable", clearTableNative, nullptr},
    };
    machine->registerLibrary(kOwnGlobals, static_cast<int>(std::size(kOwnGlobals)));
    // The service may offer no such native. This step then leaves the global undefined, so a
    // reader of __qb_vecOwn has to allow for its absence.
    if (gmNativeFunction vecOwn = services.entities->vecOwnNative())
        registerGlobalNative(machine, "__qb_vecOwn", vecOwn);
    gmBindStringHelpers(machine);
    bindSaveDataFunctions(machine, data);
    bindBootSaveLoad(machine, data);
    bindScriptFileFunctions(machine, data);

    // Runs on each call of registerHostApi, so binding the API a second time also reseeds the
    // generators.
    services.entities->reseedRandomGenerators();
    OnlineService& online = *services.online;
    // The configuration text is handed over unread. The service is started before its own API is
    // bound on the next line and before the PCHost rows ask it for the setting natives.
    online.startOnline(a_onlineConfig);
    online.registerOnlineApi(machine);
    // Adds the rest of Input to the library made by kLibraryRows and brings in PCHost. The
    // getOnlineSetting, getOnlineSettingLabel and setOnlineSetting rows are thus bound only after
    // the call that starts the online service.
    registerRows(machine, services, kLateLibraryRows);

    setHostConstants(machine);
    installTypeOperators(machine, *services.entities);
    registerInputNames(machine, a_context.inputNames());

    // Video is the root draw list: its methods replace some library rows until the main loop's
    // refresh binds the texture natives again.
    gmTableObject* video = machine->getGlobals()->getByString(machine, "Video").getTableObject();
    // The table looked up above exists because the kVideo rows were registered first; moving this
    // step ahead of them would leave no library table to add the methods to.
    services.graphics->registerDrawListMethods(machine, video);
    // Comes after the draw list methods, so on Video this is the clear that stays bound at this
    // point, and it gives the script no result.
    registerNativeMethod(machine, video, "clear", gmNativeNoResult);
    services.graphics->ensureVideoRootDrawList(machine);

    // loadScript reads through the file system mounted at start-up; it comes last.
    bindGameMonkeyScriptLibrary(machine, data);
}

// Gives SAVE_ERRORS a callable value at 0 and 1 wherever the scripts have set none, so code that
// calls these entries finds a function. It has to run after the scripts that define the table: run
// earlier, it would find no table and do nothing. A second run changes nothing, as both entries
// are then filled.
void completeSaveErrorDefaults(gmMachine* a_machine) {
    gmTableObject* errors = a_machine->getGlobals()->getByString(a_machine, "SAVE_ERRORS").getTableObject();
    // The table belongs to the scripts and is not created here; a global of another type is left
    // alone as well.
    if (!errors) return;
    // A new function object is held only by a temporary until set stores it in the table, so it
    // must not be collected in between.
    gmCollectionGuard hold(a_machine);
    for (int entry : {0, 1}) {
        // Only a null entry is filled, so a value from the scripts is kept. If they set entry 0
        // and not 1, entry 0 stays as it is and entry 1 gets a new function that returns zero.
        if (errors->get(entry).isNull())
            errors->set(a_machine, entry, gmVariable(a_machine->allocFunctionObject(gmNativeReturnZero)));
    }
}

// Binds one drawing helper without looking for an existing global, unlike
// registerVideoHelperDefaults. A script function of that name defined before this call is
// replaced, and one defined after it takes over.
void registerThickLineHelper(HostContext& a_context) {
    GraphicsService& graphics = *a_context.services().graphics;
    registerGlobalNative(a_context.machine(), "VIDEOHELPER_DrawThickLine2D",
                         graphics.videoHelperNative(VideoHelper::drawThickLine2D));
}

// Supplies native versions of four drawing helpers for scripts that did not define their own. It
// has to run after the scripts that may define them: called earlier, it would find each name free
// and bind all four.
void registerVideoHelperDefaults(HostContext& a_context) {
    gmMachine* machine = a_context.machine();
    // These helpers are resolved by videoHelperNative with a VideoHelper value and not by native
    // with a GraphicsNative id, so they do not fit an ApiRow source.
    struct Row {
        const char* name;
        VideoHelper helper;
    };
    // The order does not matter, since each name is tested separately. DrawThickLine2D is absent
    // because registerThickLineHelper binds it without a test.
    static constexpr Row kHelpers[] = {
        {"VIDEOHELPER_DrawFilledRect", VideoHelper::drawFilledRect},
        {"VIDEOHELPER_DrawRect", VideoHelper::drawRect},
        {"VIDEOHELPER_DrawFilledRectCentered", VideoHelper::drawFilledRectCentered},
        {"VIDEOHELPER_DrawCircle", VideoHelper::drawCircle},
    };
    GraphicsService& graphics = *a_context.services().graphics;
    gmTableObject* globals = machine->getGlobals();
    for (const Row& row : kHelpers) {
        // Tests for a function and not just for null: a script function is kept, while a global
        // that is missing or holds, say, the number 5 is overwritten with the native. The service
        // is asked for a pointer only where one is needed.
        if (!globals->getByString(machine, row.name).isFunction())
            registerGlobalNative(machine, row.name, graphics.videoHelperNative(row.helper));
    }
}
