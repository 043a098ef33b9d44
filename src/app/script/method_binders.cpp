/*
 * Fills script tables with native functions, driven by constant rows that pair a script name with
 * a service and one of its native ids. bindRows walks a set, methodRowNative turns a row into a
 * function pointer from the machine's host services, and bindIfMissing stores it unless the table
 * already holds a function there. Process tables then get extras chosen by their own contents, so
 * testDraw and _hostProc must be in place before binding. The cell-bound getters take a separate
 * path because each needs a function object of its own.
 */
#include "app/script/method_binders.h"

#include <cstring>
#include <iterator>

#include "app/host_context.h"
#include "app/script/method_rows.h"
#include "script/machine.h"
#include "script/native_methods.h"

namespace {

// Some setters and getters share one native id: setGlobalVolume and getGlobalVolume both name
// entGlobalVolume, so a change to that native reaches both names. The noResult rows still bind a
// function, which lets a script call those names. If a name were listed twice, the first row would
// win, since the second would find a function in place.
constexpr MethodRow kEntityMethods[] = {
    audioRow("playSound", AudioNative::entPlaySound),
    audioRow("setGlobalVolume", AudioNative::entGlobalVolume),
    audioRow("getGlobalVolume", AudioNative::entGlobalVolume),
    audioRow("setLimitVolPerc", AudioNative::entLimitVolPerc),
    audioRow("getLimitVolPerc", AudioNative::entLimitVolPerc),
    audioRow("setVoiceVolume", AudioNative::entVoiceVolume),
    audioRow("getVoiceVolume", AudioNative::entVoiceVolume),
    audioRow("disownVoice", AudioNative::entDisownVoice),
    entityRow("isEditable", EntityNative::entIsEditable),
    entityRow("setIsEditable", EntityNative::entSetIsEditable),
    entityRow("isBeingEdited", EntityNative::entIsBeingEdited),
    entityRow("setIsBeingEdited", EntityNative::entSetIsBeingEdited),
    entityRow("isPlacing", EntityNative::entIsPlacing),
    entityRow("setIsPlacing", EntityNative::entSetIsPlacing),
    entityRow("isSauceBase", EntityNative::entIsSauceBase),
    entityRow("setIsSauceBase", EntityNative::entSetIsSauceBase),
    entityRow("isStaticDraw", EntityNative::entIsStaticDraw),
    entityRow("setIsStaticDraw", EntityNative::entSetIsStaticDraw),
    noResult("redrawSauceBase"),
    entityRow("setEditSensorBox", EntityNative::entSetEditSensorBox),
    noResult("refreshFunctionCache"),
    entityRow("constructorSetNoUpdate", EntityNative::entConstructorSetNoUpdate),
    entityRow("constructorSetNoPhysicsUpdate", EntityNative::entConstructorSetNoPhysicsUpdate),
    entityRow("getTable", EntityNative::entGetTable),
    entityRow("getCurrentScreenX", EntityNative::entGetCurrentScreenX),
    entityRow("getCurrentScreenY", EntityNative::entGetCurrentScreenY),
    entityRow("isOnCurrentScreen", EntityNative::entIsOnCurrentScreen),
    entityRow("getPhysicsData", EntityNative::entGetPhysicsData),
    entityRow("loadAnimation", EntityNative::entLoadAnimation),
    entityRow("unloadAnimation", EntityNative::entUnloadAnimation),
    entityRow("unloadAnimationAll", EntityNative::entUnloadAnimationAll),
    entityRow("getVectorToNormalized", EntityNative::entGetVectorToNormalized),
    audioRow("getMixerID", AudioNative::entMixerID),
    audioRow("setMixerID", AudioNative::entMixerID),
    audioRow("getMixerParams", AudioNative::entGetMixerParams),
    audioRow("playSoundWithMixer", AudioNative::entPlaySoundWithMixer),
    audioRow("playInstrumentWithMixer", AudioNative::entPlayInstrumentWithMixer),
    audioRow("getNumOffScreensAudible", AudioNative::entGetNumOffScreensAudible),
    audioRow("setNumOffScreensAudible", AudioNative::entSetNumOffScreensAudible),
    audioRow("getAudibilityPerc", AudioNative::entGetAudibilityPerc),
    audioRow("is_getAudibilityPerc_neverOnScreen", AudioNative::entNeverOnScreen),
    audioRow("set_getAudibilityPerc_neverOnScreen", AudioNative::entNeverOnScreen),
    noResult("forceAudibilityRecalc"),
    entityRow("isGetting", EntityNative::entIsGetting),
    entityRow("createCircleNoteGraphic", EntityNative::entCreateCircleNoteGraphic),
    entityRow("recordScreenExtents", EntityNative::entRecordScreenExtents),
    entityRow("initializeScreenExtents", EntityNative::entInitializeScreenExtents),
    entityRow("getTypeName", EntityNative::entGetTypeName),
    entityRow("getType", EntityNative::entGetType),
    entityRow("isType", EntityNative::entIsType),
    entityRow("isSameType", EntityNative::entIsSameType),
    entityRow("isPlayer", EntityNative::entIsPlayer),
    entityRow("getObjectID", EntityNative::entGetObjectID),
    entityRow("setUIDData", EntityNative::entSetUIDData),
    {"addTelescope", Provider::physics, static_cast<int>(PhysicsNative::addTelescope)},
    {"clearTelescopes", Provider::physics, static_cast<int>(PhysicsNative::clearTelescopes)},
    entityRow("tagForDeletion", EntityNative::entTagForDeletion),
    entityRow("isTaggedForDeletion", EntityNative::entIsTaggedForDeletion),
};

// Names shared with kEntityMethods may lead elsewhere: loadAnimation goes to the graphics service
// here but to the entity service there, and getType and getTypeName share procGetType here but
// have separate natives there. The audio rows and getObjectID reuse the ent natives. The three
// setup names for the pre, post and plain draw lists all reach procSetupDrawList.
constexpr MethodRow kProcessMethods[] = {
    audioRow("playSound", AudioNative::entPlaySound),
    audioRow("setGlobalVolume", AudioNative::entGlobalVolume),
    audioRow("getGlobalVolume", AudioNative::entGlobalVolume),
    audioRow("setVoiceVolume", AudioNative::entVoiceVolume),
    audioRow("getVoiceVolume", AudioNative::entVoiceVolume),
    audioRow("disownVoice", AudioNative::entDisownVoice),
    entityRow("setupPreDrawList", EntityNative::procSetupDrawList),
    entityRow("setupPostDrawList", EntityNative::procSetupDrawList),
    entityRow("setupDrawList", EntityNative::procSetupDrawList),
    entityRow("setupStaticDrawList", EntityNative::procSetupStaticDrawList),
    noResult("initRenderStuff"),
    noResult("killRenderStuff"),
    {"loadAnimation", Provider::graphics, static_cast<int>(GraphicsNative::videoLoadAnimation)},
    noResult("setIsUpdatesEntities"),
    noResult("setFileArea"),
    noResult("stopFades"),
    entityRow("terminate", EntityNative::procTerminate),
    entityRow("setIsStealsInputFocus", EntityNative::procSetIsStealsInputFocus),
    entityRow("setAsPauseProcess", EntityNative::procSetAsPauseProcess),
    noResult("refreshFunctionCache"),
    entityRow("isInited", EntityNative::procIsInited),
    entityRow("getScreenWidth", EntityNative::procGetScreenWidth),
    entityRow("getScreenHeight", EntityNative::procGetScreenHeight),
    entityRow("getNumCellsX", EntityNative::procGetNumCellsX),
    entityRow("getNumCellsY", EntityNative::procGetNumCellsY),
    entityRow("getCurrentScreenX", EntityNative::procGetCurrentScreenX),
    entityRow("getCurrentScreenY", EntityNative::procGetCurrentScreenY),
    entityRow("setCurrentScreenX", EntityNative::procSetCurrentScreenX),
    entityRow("setCurrentScreenY", EntityNative::procSetCurrentScreenY),
    entityRow("getDescriptionBits", EntityNative::procGetDescriptionBits),
    entityRow("setDescriptionBits", EntityNative::procSetDescriptionBits),
    entityRow("getScreenX", EntityNative::procGetScreenX),
    entityRow("getScreenY", EntityNative::procGetScreenY),
    entityRow("getObjectID", EntityNative::entGetObjectID),
    entityRow("getType", EntityNative::procGetType),
    entityRow("getTypeName", EntityNative::procGetType),
    entityRow("setIsEnabled", EntityNative::procSetIsEnabled),
    entityRow("isEnabled", EntityNative::procIsEnabled),
};

// The position in this list is the offset of the native's id from
// scaleGetNoteIndexWithPositionAndOffset, so names and enumerators must be added, removed and
// moved together. The 17 names cover offsets 0 to 16, with setModeIndex at 16.
constexpr const char* kScaleMethods[] = {
    "getNoteIndexWithPositionAndOffset",
    "getNoteWithPositionAndOffset",
    "getCurrentScaleDescription",
    "getNumNotesPerOctave",
    "getRootNote",
    "getCurrentTransposeIndex",
    "getTransposeIndex",
    "getTransposeBottom",
    "getTransposeTop",
    "nextScale",
    "lastScale",
    "getScaleIndex",
    "setScaleIndex",
    "getTranspose",
    "setTranspose",
    "getModeIndex",
    "setModeIndex",
};

// Compares the distance between the first and last id with the length of the list, 16 against 17 -
// 1. It catches an entry added on one side alone; the order of the names in between has to be kept
// by hand.
static_assert(static_cast<int>(AudioNative::scaleSetModeIndex) -
                      static_cast<int>(AudioNative::scaleGetNoteIndexWithPositionAndOffset) ==
                  static_cast<int>(std::size(kScaleMethods)) - 1,
              "the scale natives follow the order of kScaleMethods");


void bindIfMissing(gmMachine* a_machine, gmTableObject* a_table, const char* a_name,
                   gmNativeFunction a_native) {
    // Only a function counts as present: a null, a number or a table under this name is replaced
    // by the native. Binding the same table again therefore leaves its functions as they are.
    if (!a_table->getByString(a_machine, a_name).isFunction())
        registerNativeMethod(a_machine, a_table, a_name, a_native);
}

// N is deduced from the array, so a set can grow without a count to update.
template <size_t N>
void bindRows(gmMachine* a_machine, gmTableObject* a_table, const MethodRow (&a_rows)[N]) {
    const HostServices& services = hostContext(a_machine).services();
    // The native is looked up before bindIfMissing tests the table, so each row's service must be
    // set even when the script already supplies the function.
    for (const MethodRow& row : a_rows) bindIfMissing(a_machine, a_table, row.name, methodRowNative(services, row));
}

}  // namespace

// The native id is a plain int whose meaning depends on the provider: the same number names
// different functions in different services. The casts restore the enum, so a row must pair its
// provider with an id from that provider's own enum.
gmNativeFunction methodRowNative(const HostServices& a_services, const MethodRow& a_row) {
    switch (a_row.provider) {
        // The id of such a row is not read; noResult fills it with 0.
        case Provider::none:
            return gmNativeNoResult;
        case Provider::entity:
        // Gives the bare getter native. A caller with such a row still has to make a function
        // object per table and name, as bindCellBoundGetters does, because the field to read
        // travels in the user data.
        case Provider::cellGetters:
            return a_services.entities->native(static_cast<EntityNative>(a_row.native));
        case Provider::graphics:
            return a_services.graphics->native(static_cast<GraphicsNative>(a_row.native));
        case Provider::physics:
            return a_services.physicsHost->native(static_cast<PhysicsNative>(a_row.native));
        case Provider::audio:
            return a_services.audio->native(static_cast<AudioNative>(a_row.native));
    }
    // Reached only by a provider value outside the enumerators. With no default case in the
    // switch, compilers can warn when a new enumerator is left unhandled.
    return gmNativeNoResult;
}

// One native serves four names. Each gets a new function object whose user data is the field name,
// so getMinCX carries minCX and getMaxCY carries maxCY. A shared object could hold just one of the
// four fields.
void bindCellBoundGetters(gmMachine* a_machine, gmTableObject* a_table, gmNativeFunction a_getter) {
    static constexpr const char* kGetters[][2] = {
        {"getMinCX", "minCX"}, {"getMaxCX", "maxCX"}, {"getMinCY", "minCY"}, {"getMaxCY", "maxCY"}};
    // A new function object is referenced by no table until setByString stores it, so collection
    // is held off for the whole loop.
    gmCollectionGuard hold(a_machine);
    for (const auto& getter : kGetters) {
        // Tested before allocating, so a table that already has its getters costs no new objects.
        if (a_table->getByString(a_machine, getter[0]).isFunction()) continue;
        gmFunctionObject* function = a_machine->allocFunctionObject(a_getter);
        // The field name is a string literal with static storage, so the pointer stays valid
        // however long the function object lives.
        function->setUserData(getter[1]);
        a_table->setByString(a_machine, getter[0], gmVariable(function));
    }
}

// A null table is ignored. The getters come after the rows, but the two sets share no name, so
// neither order would hide a function of the other.
void bindEntityBehaviorMethods(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return;
    bindRows(a_machine, a_table, kEntityMethods);
    bindCellBoundGetters(a_machine, a_table,
                         hostContext(a_machine).services().entities->native(EntityNative::cellBoundGetter));
}

// The span views a constant array that lasts as long as the program, so callers may keep it.
std::span<const MethodRow> behaviorMethodRows() {
    return kEntityMethods;
}

std::span<const MethodRow> processMethodRows() {
    return kProcessMethods;
}

void bindProcessMethods(gmMachine* a_machine, const gmVariable& a_process) {
    // A process variable that is not a table yields null here and nothing is bound; this check
    // also covers bindProcessExtras, which uses its table unchecked.
    gmTableObject* table = a_process.getTableObject();
    if (!table) return;
    bindRows(a_machine, table, kProcessMethods);
    bindProcessExtras(a_machine, table);
}

// Needs a non-null table. It may run again on the same table, since each binding skips names that
// already hold functions.
void bindProcessExtras(gmMachine* a_machine, gmTableObject* a_table) {
    const HostServices& services = hostContext(a_machine).services();
    bindCellBoundGetters(a_machine, a_table, services.entities->native(EntityNative::cellBoundGetter));
    // testDraw is in none of the native sets, so it has to come from the script; only a process
    // that defines it gets testfn.
    if (a_table->getByString(a_machine, "testDraw").isFunction())
        bindIfMissing(a_machine, a_table, "testfn", services.entities->native(EntityNative::procTestfn));

    // Processes without a string here stop at the common extras. The comparisons below are exact
    // and case-sensitive, so at most one of the two types matches.
    gmVariable proc = a_table->getByString(a_machine, "_hostProc");
    if (!proc.isString()) return;
    if (std::strcmp(proc.getCString(), "Trundel_GroundProcessNEW") == 0) {
        bindIfMissing(a_machine, a_table, "getGroundCountOnScreen",
                      services.entities->native(EntityNative::procGetGroundCountOnScreen));
    } else if (std::strcmp(proc.getCString(), "Trundel_ScaleOfTheWorld") == 0) {
        // The index picks both name and native: i = 1 binds getNoteWithPositionAndOffset to the id
        // one past the first scale native.
        for (int i = 0; i < static_cast<int>(std::size(kScaleMethods)); ++i) {
            const auto native = static_cast<AudioNative>(
                static_cast<int>(AudioNative::scaleGetNoteIndexWithPositionAndOffset) + i);
            bindIfMissing(a_machine, a_table, kScaleMethods[i], services.audio->native(native));
        }
    }
}
