#include "app/startup.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/api_dump.h"
#include "app/call_helpers.h"
#include "app/command_line.h"
#include "app/display_settings.h"
#include "app/host_api.h"
#include "app/logging.h"
#include "app/published_machine.h"
#include "app/services/host_services.h"
#include "data/json_reader.h"
#include "data/overlay.h"
#include "data/save_folder.h"
#include "data/vfs.h"
#include "platform/fs.h"
#include "script/machine.h"
#include "script/string_lib.h"

namespace {

constexpr const char* kFirstLibraryScripts[] = {"Trundel/BexoPopup.gm", "Trundel/ScrollingString.gm"};
// Only for main scripts that load the patch file. The third name is ours: the game data's own
// helper of that place is not known here.
constexpr const char* kSecondLibraryScripts[] = {
    "Trundel/OfflineLevelsTOC.gm",     "Trundel/PatchfileHelper.gm",      "Trundel/PatchfileLevelsHelper.gm",
    "Trundel/PersistentDataHelper.gm", "Trundel/CommonCommunityStuff.gm", "Trundel/CanteloHelperNew.gm",
};

constexpr int kCollectorWorkPerIncrement = 65536;
constexpr int kCollectorDestructsPerIncrement = 8192;

// Everything start-up creates, in order of creation; the destructor releases it in reverse and
// withdraws each publication before its object goes.
class Startup {
public:
    Startup(const CommandLineOptions& options, std::string root, std::string programDir)
        : options_(options), root_(std::move(root)), programDir_(std::move(programDir)) {}
    ~Startup() {
        publishMachine(nullptr);
        machine_.reset();
        mainScript_.clear();
        publishVfs(nullptr);
    }
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    int run();

private:
    int mountGameData();
    void installOverlay();
    void createMachine();
    int checkCommunityLevel();
    int runFirstLibraryScripts();
    int runSecondLibraryScripts();
    int runMainAndBoot();

    CommandLineOptions options_;
    std::string root_, programDir_;
    Vfs vfs_;
    std::string mainScript_;
    std::unique_ptr<gmMachine> machine_;
};

constexpr int kContinue = -1;

int Startup::run() {
    hostServices().entities->setAutoLoadLevel(options_.level, options_.levelPath, options_.mode);
    if (int status = mountGameData(); status != kContinue) return status;

    publishVfs(&vfs_);
    hostServices().graphics->loadDefaultColours();

    std::optional<std::string> mainScript = vfs_.readText(options_.scriptPath);
    if (!mainScript) {
        std::fprintf(stderr, "failed to read %s\n", options_.scriptPath.c_str());
        return 1;
    }
    mainScript_ = std::move(*mainScript);

    createMachine();
    if (int status = checkCommunityLevel(); status != kContinue) return status;

    gmMachine* machine = machine_.get();
    gmBindStringLibrary(machine);
    machine->getGC().setMarkBudget(kCollectorWorkPerIncrement);
    machine->getGC().setFreeBudget(kCollectorDestructsPerIncrement);
    machine->setDesiredMemoryUsageAuto(false);
    registerHostApi(machine, &vfs_, options_.onlineConfig);

    if (int status = runFirstLibraryScripts(); status != kContinue) return status;
    if (int status = runSecondLibraryScripts(); status != kContinue) return status;

    if (!options_.apiDumpPath.empty()) {
        std::string error;
        if (!writeApiDump(machine, options_.apiDumpPath, error)) {
            std::fprintf(stderr, "cannot write API dump %s: %s\n", options_.apiDumpPath.c_str(),
                         error.c_str());
            return 1;
        }
        return 0;
    }
    return runMainAndBoot();
}

int Startup::mountGameData() {
    std::string error;
    if (!vfs_.mount(findGameDataArchive(options_.archivePath), options_.patchArchives, {}, options_.autoPatch,
                    error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    installOverlay();

    std::string overlayFolder = joinRootPath(root_, "overlay");
    if (platform::isDirectory(overlayFolder))
        options_.assetFolders.insert(options_.assetFolders.begin(), overlayFolder);
    for (const std::string& folder : options_.assetFolders) {
        if (!vfs_.addAssetDirectory(folder)) {
            std::fprintf(stderr, "failed to mount asset directory: %s\n", folder.c_str());
            return 1;
        }
    }

    if (options_.communityLevels.empty()) return kContinue;
    if (!vfs_.setCommunityLevelFolder(options_.communityLevels)) {
        std::fprintf(stderr, "failed to open community level directory: %s\n",
                     options_.communityLevels.c_str());
        return 1;
    }
    std::optional<std::string> level = vfs_.readText(options_.levelPath + "/" + options_.level + ".json.z");
    if (!level || level->empty()) {
        std::fprintf(stderr, "missing or invalid community level: %s/%s.ZSN\n",
                     options_.communityLevels.c_str(), options_.level.c_str());
        return 1;
    }
    return kContinue;
}

void Startup::installOverlay() {
    // The patches folder beside the program wins over the one under the root.
    for (const std::string& folder : {joinRootPath(programDir_, "patches"), joinRootPath(root_, "patches")}) {
        if (platform::pathStatus(platform::joinPath(folder, "overlay.manifest")).kind ==
            platform::PathKind::missing)
            continue;
        installOverlayPatches(vfs_, folder, joinRootPath(root_, "overlay"));
        return;
    }
}

void Startup::createMachine() {
    machine_ = std::make_unique<gmMachine>();
    machine_->setPrintCallback(scriptPrintCallback);
    machine_->setCallback(scriptExceptionCallback);
    PhysicsHostService& physicsHost = *hostServices().physicsHost;
    physicsHost.resetEntityCache();
    machine_->setTableWatchHook(physicsHost.tableWatchFunction());
    publishMachine(machine_.get());
    machine_->setDebugMode(true);
}

int Startup::checkCommunityLevel() {
    if (options_.communityLevels.empty()) return kContinue;
    std::optional<std::string> text = vfs_.readText(options_.levelPath + "/" + options_.level + ".json.z");
    if (!text || text->empty()) {
        std::fprintf(stderr, "failed to read community level: %s\n", options_.level.c_str());
        return 1;
    }
    gmMachine* machine = machine_.get();
    gmCollectionGuard hold(machine);
    size_t cursor = 0;
    gmTableObject* level = parseJsonToTable(machine, *text, cursor).getTableObject();
    gmVariable entities;
    if (level) {
        entities = level->getByString(machine, "entitiesB");
        if (entities.isNull()) entities = level->getByString(machine, "entities");
    }
    if (!entities.isTable()) {
        std::fprintf(stderr, "community level is missing a valid entity list: %s\n", options_.level.c_str());
        return 1;
    }
    return kContinue;
}

int Startup::runFirstLibraryScripts() {
    gmMachine* machine = machine_.get();
    for (const char* path : kFirstLibraryScripts) {
        std::optional<std::string> text = vfs_.readText(path);
        if (!text) {
            std::fprintf(stderr, "failed to read %s\n", path);
            return 1;
        }
        if (machine->executeString(text->c_str(), nullptr, true, path) != 0) {
            printScriptErrors(machine);
            return 1;
        }
    }
    return printScriptErrors(machine) ? 0 : kContinue;
}

int Startup::runSecondLibraryScripts() {
    if (mainScript_.find("PATCHFILEHELPER_LoadPatchfile") == std::string::npos) return kContinue;
    gmMachine* machine = machine_.get();
    for (const char* path : kSecondLibraryScripts) {
        std::optional<std::string> text = vfs_.readText(path);
        if (!text) {
            std::fprintf(stderr, "failed to read %s\n", path);
            return 1;
        }
        const int errorsBefore = scriptErrorCount();
        if (machine->executeString(text->c_str(), nullptr, true, path) != 0) {
            // The compile errors are the only account of what went wrong.
            printScriptErrors(machine);
            return 1;
        }
        if (scriptErrorCount() != errorsBefore || printScriptErrors(machine)) return 1;
    }
    return kContinue;
}

int Startup::runMainAndBoot() {
    gmMachine* machine = machine_.get();
    if (machine->executeString(mainScript_.c_str(), nullptr, true, options_.scriptPath.c_str()) != 0) {
        printScriptErrors(machine);
        return 1;
    }
    if (printScriptErrors(machine)) return 0;

    hostServices().graphics->ensureGroundScratchTables(machine);

    gmTableObject* globals = machine->getGlobals();
    gmFunctionObject* mainFunction = globals->getByString(machine, "Main").getFunctionObject();
    if (!mainFunction) {
        std::fprintf(stderr, "Main is not a function\n");
        return 1;
    }

    gmVariable argument;
    {
        gmCollectionGuard hold(machine);
        gmTableObject* table = machine->allocTableObject();
        table->setByString(machine, "name", gmVariable(machine->allocStringObject("Main")));
        argument = gmVariable(table);
    }
    gmVariable boot;
    if (callScriptFunction(machine, mainFunction, gmVariable(), &argument, 1, &boot) == CALL_FINISHED) {
        globals->setByString(machine, "__qb_boot", boot);
        gmTableObject* bootTable = boot.getTableObject();
        if (!bootTable) {
            std::fprintf(stderr, "Main did not return a table\n");
            return 1;
        }
        gmFunctionObject* constructor = bootTable->getByString(machine, "constructor").getFunctionObject();
        if (!constructor) {
            std::fprintf(stderr, "Main returned no constructor\n");
            return 1;
        }
        callScriptFunction(machine, constructor, boot, nullptr, 0);
    }

    completeSaveErrorDefaults(machine);
    registerThickLineHelper(machine);
    if (printScriptErrors(machine)) return 0;
    registerVideoHelperDefaults(machine);
    // The window, the devices and the main loop follow here once they exist.
    return 0;
}

}  // namespace

int runGamehost(int a_argc, const char* const* a_argv) {
    const std::string programPath = a_argc > 0 && a_argv[0] ? a_argv[0] : "";
    const std::string root = installationRoot(programPath);

    CommandLineOptions options;
    applyRootDefaults(root, options, displaySettingsPath());
    readDisplaySettings(displaySettingsPath(), displaySettings());

    std::string error;
    if (!parseCommandLine(a_argc, a_argv, options, error)) {
        std::fputs(error.c_str(), stderr);
        return 1;
    }
    combineDisplayChoices(options, displaySettings());
    if (!applyCommunityLevels(options, error)) {
        std::fputs(error.c_str(), stderr);
        return 1;
    }

    setSaveFolder(options.saveFolder);
    hostServices().graphics->setScreenshotFolder(options.screenshotFolder);
    Startup startup(options, root, programFolder(programPath));
    return startup.run();
}
