/*
 * Creates script entities and gives their tables the native methods. createEntity loads the type's
 * script if needed, clones the prototype entity, calls the type's factory on it and takes the
 * table it returns as the behaviour, or the entity itself when there is none. It then binds the
 * method sets, runs the constructor and puts the entity in the pending registries with the dirty
 * flag raised. Calls such as update or draw on the entity go through forwarders that look up the
 * behaviour each time. Script code runs in the middle of this, so tables are pinned and the entity
 * is kept in a constructing slot until creation ends.
 */
#include "world/entity_methods.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/method_binders.h"
#include "app/script/method_rows.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/pin_guard.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/entity_flush.h"
#include "world/entity_records.h"
#include "world/world_model.h"
#include "world/world_names.h"

// bindForwarders stores these pointers as function user data and forwardToBehavior reads them back
// later, so the strings must outlive the machine; literals do.
const char* const kEntityForwarderNames[14] = {
    "configure", "reset",     "constructor",  "update",  "draw",     "destructor", "postUpdate",
    "die",       "getMainBody", "isInvincible", "isWizard", "isDead", "isPlayer",   "isKillable",
};

namespace {

// The Entity method set in binding order; the cell-bound getters take one row.
constexpr MethodRow kEntityMethods[] = {
    audioRow("playSound", AudioNative::entPlaySound),
    audioRow("setGlobalVolume", AudioNative::entGlobalVolume),
    audioRow("getGlobalVolume", AudioNative::entGlobalVolume),
    audioRow("setLimitVolPerc", AudioNative::entLimitVolPerc),
    audioRow("getLimitVolPerc", AudioNative::entLimitVolPerc),
    audioRow("setVoiceVolume", AudioNative::entVoiceVolume),
    audioRow("getVoiceVolume", AudioNative::entVoiceVolume),
    audioRow("disownVoice", AudioNative::entDisownVoice),
    entityRow("getVertexShaderParamIndex", EntityNative::entGetVertexShaderParamIndex),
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
    entityRow("getPhysicsData", EntityNative::entGetPhysicsData),
    entityRow("getVectorToNormalized", EntityNative::entGetVectorToNormalized),
    audioRow("getMixerID", AudioNative::entMixerID),
    audioRow("setMixerID", AudioNative::entMixerID),
    audioRow("getMixerParams", AudioNative::entGetMixerParams),
    entityRow("getCurrentScreenX", EntityNative::entGetCurrentScreenX),
    entityRow("getCurrentScreenY", EntityNative::entGetCurrentScreenY),
    entityRow("loadAnimation", EntityNative::entLoadAnimation),
    entityRow("unloadAnimation", EntityNative::entUnloadAnimation),
    entityRow("unloadAnimationAll", EntityNative::entUnloadAnimationAll),
    {"getMinCX", Provider::cellGetters, static_cast<int>(EntityNative::entityCellBoundGetter)},
    audioRow("getNumOffScreensAudible", AudioNative::entGetNumOffScreensAudible),
    audioRow("setNumOffScreensAudible", AudioNative::entSetNumOffScreensAudible),
    audioRow("is_getAudibilityPerc_neverOnScreen", AudioNative::entNeverOnScreen),
    audioRow("set_getAudibilityPerc_neverOnScreen", AudioNative::entNeverOnScreen),
    noResult("forceAudibilityRecalc"),
    entityRow("isGetting", EntityNative::entIsGetting),
    entityRow("getTypeName", EntityNative::entGetEntityTypeName),
    entityRow("getType", EntityNative::entGetType),
    entityRow("isType", EntityNative::entIsType),
    entityRow("isSameType", EntityNative::entIsSameType),
    entityRow("getObjectID", EntityNative::entGetObjectID),
    entityRow("isGround", EntityNative::entIsGround),
    entityRow("isOnCurrentScreen", EntityNative::entIsOnCurrentScreen),
    noResult("onEnable"),
    noResult("onDisable"),
    entityRow("setUIDData", EntityNative::entSetUIDData),
    entityRow("setIsInvisible", EntityNative::entSetIsInvisible),
    entityRow("isInvisible", EntityNative::entIsInvisible),
    noResult("setIsAutoRemove"),
    noResult("setIsAutoRemoveStranded"),
    entityRow("isPlayer", EntityNative::entIsPlayer),
    noResult("cppRebirth"),
    {"addTelescope", Provider::physics, static_cast<int>(PhysicsNative::addTelescope)},
    {"clearTelescopes", Provider::physics, static_cast<int>(PhysicsNative::clearTelescopes)},
    entityRow("tagForDeletion", EntityNative::entTagForDeletion),
    entityRow("isTaggedForDeletion", EntityNative::entIsTaggedForDeletion),
};
// The "getMinCX" row stands for four getters, those for the minimum and maximum of CX and CY, so
// three names have no row of their own: 62 rows plus 3 make 65.
static_assert(std::size(kEntityMethods) + 3 == 65, "the Entity method set has 65 names");


// With neither an archive nor an asset folder there is nothing to read a script from, and
// loadTypeScript returns before it touches the log.
bool fileSystemIsUp(const Vfs& a_vfs) {
    return !a_vfs.archives().empty() || !a_vfs.assetFolders().empty();
}

// The pending lines of the machine's log, taken out of it.
std::vector<std::string> takeLog(gmLog& a_log) {
    std::vector<std::string> lines;
    if (a_log.isEmpty()) return lines;
    bool first = true;
    while (const char* entry = a_log.getEntry(&first)) lines.emplace_back(entry);
    // The entries were copied into strings above, so the reset cannot take them away from the
    // caller.
    a_log.reset();
    return lines;
}

void putBack(gmLog& a_log, const std::vector<std::string>& a_lines) {
    // The line goes through "%s" because a script message may contain percent signs, which would
    // otherwise be read as format directives.
    for (const std::string& line : a_lines) a_log.logEntry("%s", line.c_str());
}

// Runs the type script of `typeName` when the file system has it. A script that does not compile
// is reported once per type name; the log keeps what was pending before.
void loadTypeScript(gmMachine* a_machine, const std::string& a_typeName) {
    HostContext& host = hostContext(a_machine);
    if (!fileSystemIsUp(host.vfs())) return;
    std::string path = a_typeName;
    // Underscores are folder separators: the type "Orc_Boss" is read from "Orc/Boss.gm". A type
    // without a file is no error; createEntity then goes on without a factory.
    std::replace(path.begin(), path.end(), '_', '/');
    path += ".gm";
    std::optional<std::string> text = host.vfs().readText(path);
    if (!text) return;
    gmLog& log = a_machine->getLog();
    // Emptying the log first makes the lines found after the run those of this script alone.
    const std::vector<std::string> pending = takeLog(log);
    const int errors = a_machine->executeString(text->c_str(), nullptr, true, path.c_str());
    const std::vector<std::string> fresh = takeLog(log);
    // The older lines go back before the new ones, which keeps the log in order.
    putBack(log, pending);
    // After a clean run its messages join the log. After a failed one they go to stderr the first
    // time and are dropped on repeats, so creating the same broken type many times does not flood
    // the output.
    if (errors == 0) {
        putBack(log, fresh);
    } else if (worldModel(a_machine).firstCompileFailure(a_typeName)) {
        std::fprintf(stderr, "host: type script %s does not compile\n", path.c_str());
        for (const std::string& line : fresh) std::fprintf(stderr, "host: %s\n", line.c_str());
    }
}

// Creates the table when the global holds none, replacing any other value, so callers can write to
// the result without a null test.
gmTableObject* globalOf(gmMachine* a_machine, const gmVariable& a_name) {
    gmTableObject* globals = a_machine->getGlobals();
    if (gmTableObject* table = globals->get(a_name).getTableObject()) return table;
    gmTableObject* table = a_machine->allocTableObject();
    globals->set(a_machine, a_name, gmVariable(table));
    return table;
}

// The count serves as the next index, which fits lists whose keys run from 0 without holes: with 3
// entries the new one gets key 3.
void append(gmMachine* a_machine, gmTableObject* a_list, const gmVariable& a_value) {
    a_list->set(a_machine, a_list->count(), a_value);
}

// The constructor of the behaviour, else of the table its _hostBehavior or __behavior names.
void runConstructor(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_behavior) {
    // A constructor on the behaviour itself wins, and the inner table's is then not run. `this` is
    // the table that holds the constructor.
    if (gmFunctionObject* constructor = a_behavior->get(a_names.constructor).getFunctionObject()) {
        callScriptFunction(a_machine, constructor, gmVariable(a_behavior), nullptr, 0);
        return;
    }
    gmTableObject* inner = a_behavior->get(a_names.hostBehavior).getTableObject();
    if (!inner) inner = a_behavior->get(a_names.behavior).getTableObject();
    // When the factory returned no table the behaviour is the entity, whose host link points to
    // itself; its constructor was already looked for above.
    if (!inner || inner == a_behavior) return;
    if (gmFunctionObject* constructor = inner->get(a_names.constructor).getFunctionObject()) {
        // createEntity pins the behaviour but not this inner table, and the constructor could drop
        // the link that holds it.
        ScriptScopePin pin(a_machine, inner);
        callScriptFunction(a_machine, constructor, gmVariable(inner), nullptr, 0);
    }
}

// The cell-bound getters carry their member in their function object, so each entity has its own.
void giveOwnCellGetters(gmMachine* a_machine, gmTableObject* a_entity) {
    static constexpr const char* kGetters[][2] = {
        {"getMinCX", "minCX"}, {"getMaxCX", "maxCX"}, {"getMinCY", "minCY"}, {"getMaxCY", "maxCY"}};
    gmNativeFunction native = nullptr;
    for (const WorldModel::BoundMethod& method : worldModel(a_machine).entityMethodSet(a_machine)) {
        // The row of the cell-bound getters is the one without a name in the resolved set; its
        // function supplies the native code for all four.
        if (method.name.isNull()) native = method.function.getFunctionObject()->getNativeFunction();
    }
    for (const auto& getter : kGetters) {
        // A new function object per getter is needed because the member name sits in its user
        // data; one shared object could name only one member. The existing getters of the cloned
        // entity are overwritten.
        gmFunctionObject* function = a_machine->allocFunctionObject(native);
        function->setUserData(getter[1]);
        a_entity->setByString(a_machine, getter[0], gmVariable(function));
    }
}

// As bindEntityBehaviorMethods and bindProcessMethods, from the functions the model resolved once.
void bindResolved(gmMachine* a_machine, gmTableObject* a_table, const std::vector<WorldModel::BoundMethod>& a_set) {
    // A function already in the table is kept, so a script can override a native method. A value
    // of another type under the same name is replaced.
    for (const WorldModel::BoundMethod& method : a_set) {
        if (!a_table->get(method.name).isFunction()) a_table->set(a_machine, method.name, method.function);
    }
}

void bindBehaviorSet(gmMachine* a_machine, gmTableObject* a_behavior) {
    bindResolved(a_machine, a_behavior, worldModel(a_machine).rowSet(a_machine, WorldModel::RowSet::behavior));
    bindCellBoundGetters(a_machine, a_behavior,
                         hostContext(a_machine).services().entities->native(EntityNative::cellBoundGetter));
}

void bindProcessSet(gmMachine* a_machine, gmTableObject* a_behavior) {
    bindResolved(a_machine, a_behavior, worldModel(a_machine).rowSet(a_machine, WorldModel::RowSet::process));
    bindProcessExtras(a_machine, a_behavior);
}

// Runs after the factory and the constructor, so a function the script put on the entity under one
// of these names stays and is called directly. Each forwarder differs only in its user data, the
// name to look up.
void bindForwarders(gmMachine* a_machine, gmTableObject* a_entity) {
    for (const char* name : kEntityForwarderNames) {
        const gmVariable key(a_machine->allocStringObject(name));
        if (a_entity->get(key).isFunction()) continue;
        gmFunctionObject* forwarder = a_machine->allocFunctionObject(forwardToBehavior);
        forwarder->setUserData(name);
        a_entity->set(a_machine, key, gmVariable(forwarder));
    }
}

}  // namespace

// Calls the method of the same name on the entity's behaviour, with the behaviour as `this`. The
// lookup happens on each call, so a method the script replaces later takes effect without
// rebinding.
int forwardToBehavior(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    gmFunctionObject* function = a_thread->getFunctionObject();
    const char* name = function ? static_cast<const char*>(function->getUserData()) : nullptr;
    if (!self || !name || !*name) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = worldModel(machine).names(machine);
    gmTableObject* behavior = self->get(names.hostBehavior).getTableObject();
    if (!behavior) behavior = self->get(names.behavior).getTableObject();
    // An entity that is its own behaviour would find this forwarder again and recurse without end,
    // so the call ends here without a result.
    if (!behavior || behavior == self) return GM_OK;
    const gmVariable method(machine->allocStringObject(name));
    if (!behavior->get(method).isFunction()) return GM_OK;
    const int count = a_thread->getNumParams();
    gmVariable result;
    // The address of the first parameter is taken only when there is one; the others are read from
    // behind it.
    const int status = callScriptMethod(machine, gmVariable(behavior), method, count > 0 ? &a_thread->param(0) : nullptr,
                                        count, &result);
    // A call that fails or does not finish gives the caller no value, and the native still reports
    // GM_OK, so the calling script goes on.
    if (status == CALL_FINISHED && !result.isNull()) a_thread->push(result);
    return GM_OK;
}

// Fills at most a_capacity rows and returns the number written. The flag in the third field marks
// the getMinCX row, which a binder has to expand into the four getters.
int entityMethodSet(const HostServices& a_services, EntityMethodEntry* a_rows, int a_capacity) {
    int written = 0;
    for (const MethodRow& row : kEntityMethods) {
        if (written == a_capacity) break;
        const gmNativeFunction native = methodRowNative(a_services, row);
        a_rows[written++] = {row.name, native, row.provider == Provider::cellGetters};
    }
    return written;
}

// Binds the methods to a table that did not come from the prototype, so each name is checked and
// existing functions are kept. A null or empty type name leaves the table's type as it is.
void bindEntityMethods(gmMachine* a_machine, gmTableObject* a_table, const char* a_typeName) {
    if (!a_table) return;
    WorldModel& model = worldModel(a_machine);
    const WorldNames& names = model.names(a_machine);
    if (a_typeName && *a_typeName)
        a_table->set(a_machine, names.hostEntType, gmVariable(a_machine->allocStringObject(a_typeName)));
    for (const WorldModel::BoundMethod& method : model.entityMethodSet(a_machine)) {
        // The row without a name marks the cell-bound getters, which need a function object for
        // each member.
        if (method.name.isNull()) {
            bindCellBoundGetters(a_machine, a_table, method.function.getFunctionObject()->getNativeFunction());
            continue;
        }
        if (!a_table->get(method.name).isFunction()) a_table->set(a_machine, method.name, method.function);
    }
}

// Pushes the entity on success and null when the factory fails; a missing, empty or non-string
// type name pushes nothing. a_asPlayer changes only the player flag, which is set before the
// factory runs so that scripts can read it.
int createEntity(gmThread* a_thread, bool a_asPlayer) {
    gmMachine* machine = a_thread->getMachine();
    const gmVariable nameValue = a_thread->paramVar(0);
    if (!nameValue.isString() || !*nameValue.getCString()) return GM_OK;
    const std::string typeName = nameValue.getCString();
    const WorldNames& names = worldModel(machine).names(machine);
    HostServices& services = hostContext(machine).services();
    gmTableObject* globals = machine->getGlobals();

    // The script runs only when no function of that name exists yet. It is expected to define that
    // global, so the factory is read after it; a null factory still leads to a plain entity.
    if (!globals->get(nameValue).isFunction()) loadTypeScript(machine, typeName);
    gmFunctionObject* factory = globals->get(nameValue).getFunctionObject();
    ScriptScopePin pinFactory(machine, factory);

    gmTableObject* constructing = globalOf(machine, names.gConstructing);
    // A factory may create further entities, so each creation takes its own slot: with the outer
    // entity in slot 0, a nested one gets slot 1.
    const int slot = constructing->count();
    // A fresh table holds no function, so the whole method set binds: it is copied in at once.
    WorldModel& model = worldModel(machine);
    gmTableObject* entity = model.entityPrototype(machine)->clone(machine);
    constructing->set(machine, slot, gmVariable(entity));
    ScriptScopePin pinEntity(machine, entity);
    // Clears the slot on every way out, from whatever table holds the global by then.
    struct SlotRelease {
        gmMachine* machine;
        const gmVariable& name;
        int slot;
        ~SlotRelease() {
            if (gmTableObject* table = machine->getGlobals()->get(name).getTableObject())
                table->set(machine, slot, gmVariable());
        }
    } releaseSlot{machine, names.gConstructing, slot};

    // Name, flags, object id, type and getters are in place before the factory is called, because
    // it gets the entity as its only argument and may use them.
    entity->set(machine, names.name, nameValue);
    setFlag(machine, entity, names.hostPlayer, a_asPlayer);
    setFlag(machine, entity, names.hostEnabled, false);
    assignObjectID(machine, names, entity);
    entity->set(machine, names.hostEntType, nameValue);
    giveOwnCellGetters(machine, entity);

    gmVariable result;
    if (factory) {
        const gmVariable argument(entity);
        if (callScriptFunction(machine, factory, gmVariable(), &argument, 1, &result) != CALL_FINISHED) {
            // Undoes what has happened so far: the entity leaves the registries and bodies the
            // factory may have made are retired. The behaviour list and the pending queue have not
            // been touched yet, and the slot is cleared by releaseSlot.
            unregisterEntity(machine, entity);
            if (gmTableObject* physicsData = entity->get(names.physicsData).getTableObject())
                services.physicsHost->retireBodies(machine, physicsData, -1);
            a_thread->pushNull();
            return GM_OK;
        }
    }
    // The table returned by the factory becomes the behaviour. Without a factory, or with a result
    // that is not a table, the entity plays both parts.
    gmTableObject* behavior = result.isTable() ? result.getTableObject() : entity;
    ScriptScopePin pinBehavior(machine, behavior);
    // A behaviour that already links to an entity table keeps that link, even if it is another
    // table.
    if (!behavior->get(names.entity).isTable()) behavior->set(machine, names.entity, gmVariable(entity));
    bindBehaviorSet(machine, behavior);
    behavior->set(machine, names.hostProc, nameValue);
    // Copied from the entity rather than set to false, so a change the factory made to the flag
    // carries over.
    behavior->set(machine, names.hostEnabled, entity->get(names.hostEnabled));
    append(machine, globalOf(machine, names.gAll), gmVariable(behavior));
    entity->set(machine, names.hostBehavior, gmVariable(behavior));
    // Both tables get the game process link before the constructor runs, so constructor code can
    // use it.
    if (gmTableObject* game = gameProcessOf(machine, names)) {
        behavior->set(machine, names.gameProcess, gmVariable(game));
        entity->set(machine, names.gameProcess, gmVariable(game));
    }
    bindProcessSet(machine, behavior);

    // The depth is raised just around the constructor. A constructor that creates another entity
    // raises it again, from 1 to 2, so the two calls must stay paired.
    services.graphics->adjustEntitySetupDepth(1);
    runConstructor(machine, names, behavior);
    services.graphics->adjustEntitySetupDepth(-1);
    setFlag(machine, behavior, names.hostCtorRan, true);
    // The constructor may have removed or overwritten methods of the process set. A missing
    // setupDrawList is taken as the sign, and binding again fills the gaps while functions still
    // present are kept.
    if (!behavior->get(names.setupDrawList).isFunction()) bindProcessSet(machine, behavior);
    setFlag(machine, behavior, names.hostEntityReady, true);
    shareConfigWithEntity(machine, behavior);
    bindForwarders(machine, entity);
    // Matches the text anywhere in the type name, so longer names that contain it are made
    // invisible too.
    if (typeName.find("Trundel_Player") != std::string::npos) setFlag(machine, entity, names.hostInvisible, true);

    // Script code may have deleted the entity during its own creation. It is then kept out of the
    // pending registries, so no flush picks it up from there, but the script still gets the table.
    if (!flagOf(entity, names.hostDeleted)) {
        globalOf(machine, names.gPendingObjectIDs)->set(machine, entity->get(names.hostObjectID), gmVariable(entity));
        // The id table lets getEntity find the entity at once, while the queue keeps the order of
        // creation. An entity made inside a factory or constructor is queued before the outer one,
        // whose turn comes when its own constructor has returned.
        append(machine, globalOf(machine, names.gPendingQueue), gmVariable(entity));
        globals->set(machine, names.gManagerDirty, gmVariable::makeInt(1));
    }
    a_thread->pushTable(entity);
    return GM_OK;
}

int createEntityNative(gmThread* a_thread) {
    return createEntity(a_thread, false);
}

int createEntityAsPlayerNative(gmThread* a_thread) {
    return createEntity(a_thread, true);
}
