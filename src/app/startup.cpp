#include "app/startup.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/api_dump.h"
#include "app/command_line.h"
#include "app/display_settings.h"
#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/host_api.h"
#include "app/script/logging.h"
#include "app/script/method_binders.h"
#include "app/services/host_services.h"
#include "data/script/json_reader.h"
#include "data/overlay.h"
#include "data/save_folder.h"
#include "data/vfs.h"
#include "data/vfs_read_failure.h"
#include "platform/fs.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"

namespace {

constexpr const char* kFirstLibraryScripts[] = {"Trundel/BexoPopup.gm", "Trundel/ScrollingString.gm"};
// Only for main scripts that load the patch file. The third name is ours: the game data's own
// helper of that place is not known here.
constexpr const char* kSecondLibraryScripts[] = {
    "Trundel/OfflineLevelsTOC.gm",     "Trundel/PatchfileHelper.gm",      "Trundel/PatchfileLevelsHelper.gm",
    "Trundel/PersistentDataHelper.gm", "Trundel/CommonCommunityStuff.gm", "Trundel/CanteloHelperNew.gm",
};

// The fixed message first; then, when a folder holds the path, what stood in the way.
void reportUnreadable(const Vfs& vfs, const std::string& path) {
    std::fprintf(stderr, "failed to read %s\n", path.c_str());
    if (std::optional<std::string> why = describeFolderReadFailure(vfs, path))
        std::fprintf(stderr, "  %s\n", why->c_str());
}

constexpr int kCollectorWorkPerIncrement = 65536;
constexpr int kCollectorDestructsPerIncrement = 8192;

// The steps of start-up; what they create goes into the host context, which releases it.
class Startup {
public:
    Startup(HostContext& context, const CommandLineOptions& options, std::string root, std::string programDir)
        : m_context(context),
          m_options(options),
          m_root(std::move(root)),
          m_programDir(std::move(programDir)) {}
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    int run();

private:
    int mountGameData();
    void installOverlay();
    int checkCommunityLevel();
    int runFirstLibraryScripts();
    int runSecondLibraryScripts();
    int runMainAndBoot();

    HostContext& m_context;
    CommandLineOptions m_options;
    std::string m_root, m_programDir;
    std::string m_communityLevel;  // the level's text from mounting to its check, then dropped
};

constexpr int kContinue = -1;

int Startup::run() {
    HostServices& services = m_context.services();
    services.entities->setAutoLoadLevel(m_options.level, m_options.levelPath, m_options.mode);
    if (int status = mountGameData(); status != kContinue) return status;

    services.graphics->loadDefaultColours();

    std::optional<std::string> mainScript = m_context.vfs().readText(m_options.scriptPath);
    if (!mainScript) {
        reportUnreadable(m_context.vfs(), m_options.scriptPath);
        return 1;
    }
    m_context.mainScript() = std::move(*mainScript);

    gmMachine* machine = &m_context.createMachine();
    if (int status = checkCommunityLevel(); status != kContinue) return status;

    gmBindStringLibrary(machine);
    machine->getGC().setMarkBudget(kCollectorWorkPerIncrement);
    machine->getGC().setFreeBudget(kCollectorDestructsPerIncrement);
    machine->setDesiredMemoryUsageAuto(false);
    registerHostApi(m_context, m_options.onlineConfig);

    if (int status = runFirstLibraryScripts(); status != kContinue) return status;
    if (int status = runSecondLibraryScripts(); status != kContinue) return status;

    if (!m_options.apiDumpPath.empty()) {
        std::string error;
        if (!writeApiDump(machine, m_options.apiDumpPath, error)) {
            std::fprintf(stderr, "cannot write API dump %s: %s\n", m_options.apiDumpPath.c_str(),
                         error.c_str());
            return 1;
        }
        return 0;
    }
    return runMainAndBoot();
}

int Startup::mountGameData() {
    std::string error;
    if (!m_context.vfs().mount(findGameDataArchive(m_options.archivePath), m_options.patchArchives, {},
                               m_options.autoPatch, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    installOverlay();

    std::string overlayFolder = joinRootPath(m_root, "overlay");
    if (platform::isDirectory(overlayFolder))
        m_options.assetFolders.insert(m_options.assetFolders.begin(), overlayFolder);
    for (const std::string& folder : m_options.assetFolders) {
        if (!m_context.vfs().addAssetDirectory(folder)) {
            std::fprintf(stderr, "failed to mount asset directory: %s\n", folder.c_str());
            return 1;
        }
    }

    if (m_options.communityLevels.empty()) return kContinue;
    if (!m_context.vfs().setCommunityLevelFolder(m_options.communityLevels)) {
        std::fprintf(stderr, "failed to open community level directory: %s\n",
                     m_options.communityLevels.c_str());
        return 1;
    }
    const std::string levelFile = m_options.levelPath + "/" + m_options.level + ".json.z";
    std::optional<std::string> level = m_context.vfs().readText(levelFile);
    if (!level || level->empty()) {
        std::fprintf(stderr, "missing or invalid community level: %s/%s.ZSN\n",
                     m_options.communityLevels.c_str(), m_options.level.c_str());
        if (std::optional<std::string> why = describeFolderReadFailure(m_context.vfs(), levelFile))
            std::fprintf(stderr, "  %s\n", why->c_str());
        return 1;
    }
    // Kept for the entity-list check, so the level is read and inflated once per start-up.
    m_communityLevel = std::move(*level);
    return kContinue;
}

void Startup::installOverlay() {
    // The patches folder beside the program wins over the one under the root.
    for (const std::string& folder :
         {joinRootPath(m_programDir, "patches"), joinRootPath(m_root, "patches")}) {
        if (platform::pathStatus(platform::joinPath(folder, "overlay.manifest")).kind ==
            platform::PathKind::missing)
            continue;
        installOverlayPatches(m_context.vfs(), folder, joinRootPath(m_root, "overlay"));
        return;
    }
}

int Startup::checkCommunityLevel() {
    if (m_options.communityLevels.empty()) return kContinue;
    const std::string text = std::move(m_communityLevel);
    m_communityLevel.clear();
    if (text.empty()) {
        std::fprintf(stderr, "failed to read community level: %s\n", m_options.level.c_str());
        return 1;
    }
    gmMachine* machine = m_context.machine();
    gmCollectionGuard hold(machine);
    size_t cursor = 0;
    gmTableObject* level = parseJsonToTable(machine, text, cursor).getTableObject();
    gmVariable entities;
    if (level) {
        entities = level->getByString(machine, "entitiesB");
        if (entities.isNull()) entities = level->getByString(machine, "entities");
    }
    if (!entities.isTable()) {
        std::fprintf(stderr, "community level is missing a valid entity list: %s\n", m_options.level.c_str());
        return 1;
    }
    return kContinue;
}

int Startup::runFirstLibraryScripts() {
    gmMachine* machine = m_context.machine();
    for (const char* path : kFirstLibraryScripts) {
        std::optional<std::string> text = m_context.vfs().readText(path);
        if (!text) {
            reportUnreadable(m_context.vfs(), path);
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
    if (m_context.mainScript().find("PATCHFILEHELPER_LoadPatchfile") == std::string::npos) return kContinue;
    gmMachine* machine = m_context.machine();
    for (const char* path : kSecondLibraryScripts) {
        std::optional<std::string> text = m_context.vfs().readText(path);
        if (!text) {
            reportUnreadable(m_context.vfs(), path);
            return 1;
        }
        const int errorsBefore = m_context.scriptErrorCount();
        if (machine->executeString(text->c_str(), nullptr, true, path) != 0) {
            // The compile errors are the only account of what went wrong.
            printScriptErrors(machine);
            return 1;
        }
        if (m_context.scriptErrorCount() != errorsBefore || printScriptErrors(machine)) return 1;
    }
    return kContinue;
}

int Startup::runMainAndBoot() {
    gmMachine* machine = m_context.machine();
    if (machine->executeString(m_context.mainScript().c_str(), nullptr, true, m_options.scriptPath.c_str()) !=
        0) {
        printScriptErrors(machine);
        return 1;
    }
    if (printScriptErrors(machine)) return 0;

    m_context.services().graphics->ensureGroundScratchTables(machine);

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
    bindProcessMethods(machine, argument);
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
    registerThickLineHelper(m_context);
    if (printScriptErrors(machine)) return 0;
    registerVideoHelperDefaults(m_context);
    // The window, the devices and the main loop follow here once they exist.
    return 0;
}

}  // namespace

int runGamehost(int a_argc, const char* const* a_argv) {
    const std::string programPath = a_argc > 0 && a_argv[0] ? a_argv[0] : "";
    const std::string root = installationRoot(programPath);

    HostContext context;
    CommandLineOptions options;
    applyRootDefaults(root, options, context.displaySettingsPath());
    readDisplaySettings(context.displaySettingsPath(), context.displaySettings());

    std::string error;
    if (!parseCommandLine(a_argc, a_argv, options, error)) {
        std::fputs(error.c_str(), stderr);
        return 1;
    }
    combineDisplayChoices(options, context.displaySettings());
    if (!applyCommunityLevels(options, error)) {
        std::fputs(error.c_str(), stderr);
        return 1;
    }

    context.data().areas.saveFolder = options.saveFolder;
    context.services().graphics->setScreenshotFolder(options.screenshotFolder);
    Startup startup(context, options, root, programFolder(programPath));
    return startup.run();
}
