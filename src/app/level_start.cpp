/*
 * Brings up one level without going through menus: save data, LEVEL_DATA, the main script, the
 * mixer, the level process and then its constructor, configure and setFileArea calls. Stages leave
 * their results in script globals or the process stack for later ones, so the order matters. Save
 * data, level data, the main script and the mixer are left alone when they are already present. A
 * failing stage ends the start with a null result, and what earlier stages stored stays in place.
 */
#include "app/level_start.h"

#include <cstdio>
#include <optional>

#include "app/script/call_helpers.h"
#include "data/save_folder.h"
#include "data/script/json_reader.h"
#include "data/vfs.h"
#include "script/machine.h"

namespace {

bool failed(int status) {
    return status == CALL_EXCEPTION || status == CALL_FAILED;
}

gmVariable text(gmMachine* machine, const std::string& value) {
    return gmVariable(machine->allocStringObject(value.c_str()));
}

// Looked up on the process, else on its first behaviour member that is a table other than itself.
int callOnProcess(gmMachine* machine, gmTableObject* process, const char* name, const gmVariable* args,
                  int count) {
    gmTableObject* self = process;
    gmFunctionObject* function = process->getByString(machine, name).getFunctionObject();
    if (!function) {
        gmTableObject* behavior = nullptr;
        for (const char* member : {"_hostBehavior", "__behavior"}) {
            if ((behavior = process->getByString(machine, member).getTableObject())) break;
        }
        // The loop above stops at the first member holding a table; if that is the process itself,
        // the next member is not tried. A missing method counts as finished, which makes
        // constructor, configure and setFileArea optional.
        if (!behavior || behavior == process) return CALL_FINISHED;
        function = behavior->getByString(machine, name).getFunctionObject();
        self = behavior;
    }
    if (!function) return CALL_FINISHED;
    return callScriptFunction(machine, function, gmVariable(self), args, count);
}

}  // namespace

gmVariable startLevelFromCommandLine(gmMachine* a_machine, const Vfs& a_vfs, const FileAreas& a_areas,
                                     LevelStartHooks& a_hooks, const std::string& a_level,
                                     const std::string& a_levelPath, const std::string& a_mode) {
    gmMachine* machine = a_machine;
    gmTableObject* globals = machine->getGlobals();

    // 1: save data.
    gmFunctionObject* getSaveData =
        globals->getByString(machine, "SAVEDATAHELPER_GetSaveData").getFunctionObject();
    if (globals->getByString(machine, "SAVE_DATA").isNull() && getSaveData) {
        gmVariable saveData;
        if (std::optional<std::string> saved = readSaveFile(a_areas, "save.json")) {
            size_t cursor = 0;
            gmCollectionGuard hold(machine);
            saveData = parseJsonToTable(machine, *saved, cursor);
        }
        // A missing file, or JSON that does not give a table, leads to the call without an
        // argument.
        const int status = saveData.isTable()
                               ? callScriptFunction(machine, getSaveData, gmVariable(), &saveData, 1)
                               : callScriptFunction(machine, getSaveData, gmVariable(), nullptr, 0);
        if (failed(status)) return gmVariable();
    }

    // 2-3: the level's description.
    const bool newLevel = a_mode == "edit" && a_level == "default_new_level";
    // Edit mode with default_new_level gives the track name Untitled and no baseFilename; edit
    // mode with another level name stores that name as baseFilename.
    if (globals->getByString(machine, "LEVEL_DATA").isNull()) {
        gmCollectionGuard hold(machine);
        gmTableObject* data = machine->allocTableObject();
        // Stored before it is filled, so the table can be reached from the globals while its
        // strings are allocated.
        globals->setByString(machine, "LEVEL_DATA", gmVariable(data));
        data->setByString(machine, "mode", text(machine, a_mode));
        data->setByString(machine, "playMode", text(machine, a_mode));
        if (!newLevel) data->setByString(machine, "baseFilename", text(machine, a_level));
        data->setByString(machine, "campaign", gmVariable::makeInt(0));
        if (newLevel) {
            data->setByString(machine, "trackName", text(machine, "Untitled"));
            data->setByString(machine, "canPublish", gmVariable::makeInt(1));
        }
    }

    // 4: the main level script.
    if (!globals->getByString(machine, "Trundel_Main").isFunction()) {
        std::optional<std::string> script = a_vfs.readText("Trundel/Main.gm");
        if (!script) {
            std::fprintf(stderr, "failed to read Trundel/Main.gm\n");
            return gmVariable();
        }
        if (machine->executeString(script->c_str(), nullptr, true, "Trundel/Main.gm") != 0)
            return gmVariable();
    }

    // 5-7: the mixer set-up and the level process's constructor function.
    gmFunctionObject* mixerInit = globals->getByString(machine, "Trundel_Mixer_Init").getFunctionObject();
    if (mixerInit && !globals->getByString(machine, "__qb_mixerData").isTable()) {
        if (failed(callScriptFunction(machine, mixerInit, gmVariable(), nullptr, 0))) return gmVariable();
    }
    a_hooks.ensureGroundScratchTables();
    // Looked up only now, since the script above may have just defined it; a script can run
    // without errors and still not do so.
    gmFunctionObject* levelMain = globals->getByString(machine, "Trundel_Main").getFunctionObject();
    if (!levelMain) {
        std::fprintf(stderr, "Trundel_Main is not a function\n");
        return gmVariable();
    }

    // 8: the level process.
    gmVariable argument;
    {
        gmCollectionGuard hold(machine);
        gmTableObject* table = machine->allocTableObject();
        table->setByString(machine, "name", text(machine, "Trundel_Main"));
        argument = gmVariable(table);
    }
    a_hooks.bindProcessMethods(argument.getTableObject());
    gmVariable result;
    // Stricter than failed(): a call still waiting has no return value to use as the process, so
    // only a finished one will do.
    if (callScriptFunction(machine, levelMain, gmVariable(), &argument, 1, &result) != CALL_FINISHED)
        return gmVariable();
    gmTableObject* process = result.getTableObject();
    if (!process) {
        std::fprintf(stderr, "Trundel_Main did not return a table\n");
        return gmVariable();
    }

    // 9-10: the only running process, with the controller set-up beside it.
    globals->setByString(machine, "__qb_active", result);
    {
        gmCollectionGuard hold(machine);
        gmTableObject* procs = machine->allocTableObject();
        procs->setByString(machine, "Trundel_Main", result);
        globals->setByString(machine, "__qb_procs", gmVariable(procs));
    }
    // When Trundel_Main hands back the very table it was given, this makes the process its own
    // __behavior, the case callOnProcess tests for.
    argument.getTableObject()->setByString(machine, "__behavior", result);
    a_hooks.bindProcessMethods(process);
    // This empties the process stack, so ControllerConfig must be started after it.
    a_hooks.installOnlyProcess(process);
    a_hooks.startProcess("ControllerConfig");

    // 11: constructor, configure, setFileArea.
    if (failed(callOnProcess(machine, process, "constructor", nullptr, 0))) return gmVariable();
    // A new level gives ("myLevels", null, "edit"); any other gives (level path, level, mode). The
    // middle entry stays null rather than being left out, so the mode is third in both cases.
    gmVariable configure[3];
    {
        gmCollectionGuard hold(machine);
        configure[0] = text(machine, newLevel ? "myLevels" : a_levelPath);
        if (!newLevel) configure[1] = text(machine, a_level);
        configure[2] = text(machine, a_mode);
    }
    if (failed(callOnProcess(machine, process, "configure", configure, 3))) return gmVariable();
    const gmVariable area = gmVariable::makeInt(newLevel ? 0 : 1);
    if (failed(callOnProcess(machine, process, "setFileArea", &area, 1))) return gmVariable();
    return result;
}
