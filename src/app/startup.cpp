/*
 * Brings the game host up step by step and stays on the stack while the main loop runs.
 * runGamehost builds the host context and the options, then hands both to Startup, whose run()
 * mounts data, creates the script machine, runs library and main scripts and opens the display. A
 * step returns kContinue to go on or an exit status to stop. Later steps rely on state left in the
 * context by earlier ones, above all the mounted Vfs, the main script's text and the machine, so
 * their order matters. DisplaySession lives inside openDisplay, so window and audio close before
 * the context is destroyed.
 */
#include "app/startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/api_dump.h"
#include "app/command_line.h"
#include "app/display_settings.h"
#include "app/host_context.h"
#include "app/input/gamepads.h"
#include "app/level_start.h"
#include "app/loop_host.h"
#include "app/main_loop.h"
#include "app/script/call_helpers.h"
#include "app/script/host_api.h"
#include "app/script/logging.h"
#include "app/script/method_binders.h"
#include "app/services/host_services.h"
#include "app/window.h"
#include "data/overlay.h"
#include "data/save_folder.h"
#include "data/script/json_reader.h"
#include "data/vfs.h"
#include "data/vfs_read_failure.h"
#include "platform/fs.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_joystick.h"
#include "platform/sdl/sdl3_keyboard.h"
#include "platform/sdl/sdl3_video.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"

namespace {

// Run in this order for whatever main script was chosen; a script that cannot be read or compiled
// ends start-up with status 1.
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
    // The context is held by reference and must outlive this object, which runGamehost ensures by
    // declaring it first.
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
    int openDisplay();
    int listDisplays(const std::vector<sdl3::SDL_DisplayID>& displays);
    int createWindowAndRenderer(uint32_t displayId);
    void shapeWindow();
    void reportJoysticks();
    int startLevel();
    int enterMainLoop();

    HostContext& m_context;
    // A copy of its own, because mountGameData adds the overlay folder to assetFolders.
    CommandLineOptions m_options;
    // The root holds the overlay folder and the fallback patches folder; the program's folder is
    // searched for patches first.
    std::string m_root, m_programDir;
    std::string m_communityLevel;  // the level's text from mounting to its check, then dropped
    gmVariable m_current;          // the main loop's first current process
};

// What the display steps open, released in reverse order whatever way start-up ends.
class DisplaySession {
public:
    explicit DisplaySession(HostContext& context) : m_context(context) {}
    // Runs on every return from openDisplay, whether a step failed, displays were just listed or
    // the main loop ended.
    ~DisplaySession() { close(); }
    DisplaySession(const DisplaySession&) = delete;
    DisplaySession& operator=(const DisplaySession&) = delete;

    // Set once SDL_Init has succeeded, so a failed initialisation is not followed by SDL_Quit.
    bool sdlStarted = false;
    bool audioOpen = false;

    // Handles are nulled and flags cleared as they are released, so a second call does not release
    // them twice. The renderer and window calls carry no such condition: they are also reached
    // when start-up failed before a window existed.
    void close() {
        HostServices& services = m_context.services();
        WindowState& window = m_context.window();
        if (audioOpen) services.audio->closeOutput();
        audioOpen = false;
        if (window.gamepad) sdl3::SDL_CloseGamepad(window.gamepad);
        window.gamepad = nullptr;
        InputState& input = m_context.input();
        if (input.rawJoystick) sdl3::SDL_CloseJoystick(input.rawJoystick);
        input.rawJoystick = nullptr;
        // The renderer goes before the window, since its OpenGL context is tied to that window;
        // SDL_Quit comes last because the calls above still need SDL running.
        services.graphics->shutdownRenderer();
        sdl3::SDL_DestroyWindow(window.window);
        window.window = nullptr;
        if (sdlStarted) sdl3::SDL_Quit();
        sdlStarted = false;
    }

private:
    HostContext& m_context;
};

// Lies outside the exit statuses 0 and 1 used by the steps, so a step can also end start-up early
// with success.
constexpr int kContinue = -1;

// Reads the main script before creating the machine, so an unreadable script ends here without
// one. The host API is registered ahead of the library scripts, which run as soon as they are
// compiled and may call it at once.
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
    // Kept in the context because it is needed twice: runSecondLibraryScripts searches the text
    // and runMainAndBoot executes it.
    m_context.mainScript() = std::move(*mainScript);

    gmMachine* machine = &m_context.createMachine();
    // Needs the machine, as the level's JSON is parsed into script tables, but runs before any
    // script does.
    if (int status = checkCommunityLevel(); status != kContinue) return status;

    gmBindStringLibrary(machine);
    // Both budgets are in place before the first library script, so loading the scripts already
    // runs under them.
    machine->getGC().setMarkBudget(kCollectorWorkPerIncrement);
    machine->getGC().setFreeBudget(kCollectorDestructsPerIncrement);
    machine->setDesiredMemoryUsageAuto(false);
    registerHostApi(m_context, m_options.onlineConfig);

    if (int status = runFirstLibraryScripts(); status != kContinue) return status;
    if (int status = runSecondLibraryScripts(); status != kContinue) return status;

    // A requested API dump ends start-up here: the host API and library scripts are loaded, but
    // the main script has not run and no window is opened.
    if (!m_options.apiDumpPath.empty()) {
        std::string error;
        if (!writeApiDump(machine, m_options.apiDumpPath, error)) {
            std::fprintf(stderr, "cannot write API dump %s: %s\n", m_options.apiDumpPath.c_str(),
                         error.c_str());
            return 1;
        }
        return 0;
    }
    if (int status = runMainAndBoot(); status != kContinue) return status;
    return openDisplay();
}

// Mounts in a fixed order: archive with its patches, overlay patches, asset folders, then the
// community level folder. A failure in mounting any of these but the overlay patches returns 1;
// installOverlay reports no status.
int Startup::mountGameData() {
    std::string error;
    if (!m_context.vfs().mount(findGameDataArchive(m_options.archivePath), m_options.patchArchives, {},
                               m_options.autoPatch, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    installOverlay();

    std::string overlayFolder = joinRootPath(m_root, "overlay");
    // The folder is optional, so it is tested first; an asset folder that fails to mount would end
    // start-up. Inserting at the front turns a list of A, B into overlay, A, B, and the loop below
    // mounts in that order.
    if (platform::isDirectory(overlayFolder))
        m_options.assetFolders.insert(m_options.assetFolders.begin(), overlayFolder);
    for (const std::string& folder : m_options.assetFolders) {
        if (!m_context.vfs().addAssetDirectory(folder)) {
            std::fprintf(stderr, "failed to mount asset directory: %s\n", folder.c_str());
            return 1;
        }
    }

    // checkCommunityLevel tests the same option, so without a community folder both the read and
    // the check are skipped.
    if (m_options.communityLevels.empty()) return kContinue;
    if (!m_context.vfs().setCommunityLevelFolder(m_options.communityLevels)) {
        std::fprintf(stderr, "failed to open community level directory: %s\n",
                     m_options.communityLevels.c_str());
        return 1;
    }
    // With levelPath "Levels" and level "abc" this reads "Levels/abc.json.z" through the Vfs,
    // while the message below names abc.ZSN in the community folder.
    const std::string levelFile = m_options.levelPath + "/" + m_options.level + ".json.z";
    std::optional<std::string> level = m_context.vfs().readText(levelFile);
    // An empty text counts as missing, so a non-empty m_communityLevel is what later reaches the
    // check.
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

// Uses one patches folder at most: the first whose overlay.manifest is not reported missing, after
// which it returns, so the two are not merged. If neither has a manifest, nothing is installed.
void Startup::installOverlay() {
    // The patches folder beside the program wins over the one under the root.
    for (const std::string& folder :
         {joinRootPath(m_programDir, "patches"), joinRootPath(m_root, "patches")}) {
        // Just the kind "missing" moves on to the next folder. A manifest that exists but has some
        // other problem still selects its folder, instead of quietly falling back to the other
        // one.
        if (platform::pathStatus(platform::joinPath(folder, "overlay.manifest")).kind ==
            platform::PathKind::missing)
            continue;
        installOverlayPatches(m_context.vfs(), folder, joinRootPath(m_root, "overlay"));
        return;
    }
}

// Parses the level text kept by mountGameData to prove that it has an entity list, then drops the
// result. A bad level therefore stops start-up before any script runs or a window opens.
int Startup::checkCommunityLevel() {
    if (m_options.communityLevels.empty()) return kContinue;
    const std::string text = std::move(m_communityLevel);
    // A moved-from string has an unspecified value, so it is cleared explicitly.
    m_communityLevel.clear();
    if (text.empty()) {
        std::fprintf(stderr, "failed to read community level: %s\n", m_options.level.c_str());
        return 1;
    }
    gmMachine* machine = m_context.machine();
    // The parsed tables are held by C++ locals alone, so collection is held off until this
    // function returns.
    gmCollectionGuard hold(machine);
    size_t cursor = 0;
    gmTableObject* level = parseJsonToTable(machine, text, cursor).getTableObject();
    gmVariable entities;
    // Text whose top level is not a table gives null here; entities then stays null and the level
    // is refused below.
    if (level) {
        entities = level->getByString(machine, "entitiesB");
        // The fallback applies when "entitiesB" is null. If it is present but not a table, say the
        // number 3, the check fails without looking at "entities".
        if (entities.isNull()) entities = level->getByString(machine, "entities");
    }
    if (!entities.isTable()) {
        std::fprintf(stderr, "community level is missing a valid entity list: %s\n", m_options.level.c_str());
        return 1;
    }
    return kContinue;
}

// Read and compile failures return 1 at once. Errors logged while the scripts run are looked at
// after the loop and end start-up with status 0.
int Startup::runFirstLibraryScripts() {
    gmMachine* machine = m_context.machine();
    for (const char* path : kFirstLibraryScripts) {
        std::optional<std::string> text = m_context.vfs().readText(path);
        if (!text) {
            reportUnreadable(m_context.vfs(), path);
            return 1;
        }
        // The third argument runs the script as soon as it compiles; a nonzero result means it did
        // not compile.
        if (machine->executeString(text->c_str(), nullptr, true, path) != 0) {
            printScriptErrors(machine);
            return 1;
        }
    }
    return printScriptErrors(machine) ? 0 : kContinue;
}

int Startup::runSecondLibraryScripts() {
    // A plain text search, so the name occurring anywhere in the main script, even in a comment or
    // string, loads the second set.
    if (m_context.mainScript().find("PATCHFILEHELPER_LoadPatchfile") == std::string::npos) return kContinue;
    gmMachine* machine = m_context.machine();
    for (const char* path : kSecondLibraryScripts) {
        std::optional<std::string> text = m_context.vfs().readText(path);
        if (!text) {
            reportUnreadable(m_context.vfs(), path);
            return 1;
        }
        // Taken before the script runs, so the comparison below sees errors raised by this script
        // and not earlier ones.
        const int errorsBefore = m_context.scriptErrorCount();
        if (machine->executeString(text->c_str(), nullptr, true, path) != 0) {
            // The compile errors are the only account of what went wrong.
            printScriptErrors(machine);
            return 1;
        }
        // Checks both the count and the log, so an error already counted during the run stops
        // start-up even if nothing is left to print. Testing after each script keeps the next one
        // from running on top of a failed one.
        if (m_context.scriptErrorCount() != errorsBefore || printScriptErrors(machine)) return 1;
    }
    return kContinue;
}

// Runs the main script, whose top level must leave a global function Main, then calls Main with a
// table named "Main". The table it returns becomes the boot process, and its constructor is called
// with that table as "this".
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
    // Null both when Main is undefined and when it holds something other than a function.
    if (!mainFunction) {
        std::fprintf(stderr, "Main is not a function\n");
        return 1;
    }

    gmVariable argument;
    {
        // Table and name string are reachable from C++ locals alone while they are being joined,
        // so collection is held off for this block.
        gmCollectionGuard hold(machine);
        gmTableObject* table = machine->allocTableObject();
        table->setByString(machine, "name", gmVariable(machine->allocStringObject("Main")));
        argument = gmVariable(table);
    }
    bindProcessMethods(machine, argument);
    gmVariable boot;
    // If Main raises an error or does not finish within this call, the block is skipped, __qb_boot
    // is not set here and control goes on to the error check below.
    if (callScriptFunction(machine, mainFunction, gmVariable(), &argument, 1, &boot) == CALL_FINISHED) {
        // The global keeps the table reachable for the collector, and openDisplay reads it back as
        // the first current process.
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
        // The call's result is not examined; errors logged by the constructor are picked up by
        // printScriptErrors below.
        callScriptFunction(machine, constructor, boot, nullptr, 0);
    }

    completeSaveErrorDefaults(machine);
    registerThickLineHelper(m_context);
    if (printScriptErrors(machine)) return 0;
    registerVideoHelperDefaults(m_context);
    return kContinue;
}

constexpr sdl3::SDL_InitFlags kSdlSubsystems =
    sdl3::SDL_INIT_AUDIO | sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_JOYSTICK | sdl3::SDL_INIT_GAMEPAD;

// The session is declared first so that each return below releases what was opened so far. The
// main loop runs inside this function, which keeps window and audio open until it ends.
int Startup::openDisplay() {
    DisplaySession session(m_context);
    if (!sdl3::SDL_Init(kSdlSubsystems)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", sdl3::SDL_GetError());
        return 1;
    }
    session.sdlStarted = true;

    const std::vector<sdl3::SDL_DisplayID> displays = sdl3::SDL_GetDisplays();
    // Listing needs SDL but no window, so it returns before one is created.
    if (m_options.listDisplays) return listDisplays(displays);
    // Zero means no display was chosen, and createMainWindow then sets no position. Display
    // numbers count from 1: with two displays, 2 selects displays[1] and 3 is refused.
    uint32_t displayId = 0;
    if (m_options.displayNumber >= 1) {
        if (static_cast<size_t>(m_options.displayNumber) > displays.size()) {
            std::fprintf(stderr, "--display %d: only %d display(s) found; see --list-displays\n",
                         m_options.displayNumber, static_cast<int>(displays.size()));
            return 1;
        }
        displayId = displays[static_cast<size_t>(m_options.displayNumber) - 1];
    }

    // OpenGL attributes take effect when the window and context are created, so they must be set
    // before createWindowAndRenderer. The two multisample values are a first try, which that
    // method turns off for its second attempt.
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 24);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLEBUFFERS, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, 2);
    if (int status = createWindowAndRenderer(displayId); status != kContinue) return status;

    // The swap interval belongs to the current OpenGL context, so it can be set only after the
    // renderer is up. Failure is reported but does not stop the start-up.
    if (m_options.noVsync && !sdl3::SDL_GL_SetSwapInterval(0))
        std::fprintf(stderr, "--no-vsync: could not disable vsync: %s\n", sdl3::SDL_GetError());
    shapeWindow();
    // A text field opened by the boot scripts takes typing from the window on.
    if (m_context.input().textEntry.active) sdl3::SDL_StartTextInput(m_context.window().window);

    HostServices& services = m_context.services();
    AudioService& audio = *services.audio;
    // The boot scripts have already run, so a master volume they may have set is applied before
    // the output opens.
    audio.setMasterVolume(audio.scriptMasterVolume());
    audio.setProfiling(m_options.profile);
    sdl3::SDL_ClearError();  // so the message tells this failure, not an earlier one
    // Missing audio is not fatal: the game goes on, and audioOpen stays false so that closing
    // skips the output.
    if (audio.openOutput())
        session.audioOpen = true;
    else
        std::fprintf(stderr, "audio open failed: %s\n", sdl3::SDL_GetError());
    // Scripts ran before there was a renderer, so frames they left pending can be uploaded only
    // from here on.
    services.graphics->uploadPendingAnimationFrames();

    reportJoysticks();
    m_context.window().gamepad = openFirstGamepad(m_context);
    // The boot table is the default; startLevel replaces it when a level was named.
    m_current = m_context.machine()->getGlobals()->getByString(m_context.machine(), "__qb_boot");
    if (!m_options.level.empty()) {
        if (int status = startLevel(); status != kContinue) return status;
    }
    return enterMainLoop();
}

// Numbers displays from 1 in the order of the list that openDisplay indexes, so a printed number
// can be passed to --display.
int Startup::listDisplays(const std::vector<sdl3::SDL_DisplayID>& a_displays) {
    const sdl3::SDL_DisplayID primary = sdl3::SDL_GetPrimaryDisplay();
    int number = 0;
    for (sdl3::SDL_DisplayID display : a_displays) {
        const char* name = sdl3::SDL_GetDisplayName(display);
        sdl3::SDL_Rect bounds;
        sdl3::SDL_GetDisplayBounds(display, &bounds);
        sdl3::SDL_DisplayMode mode;
        int width = bounds.w, height = bounds.h;
        float rate = 0.0f;
        if (sdl3::SDL_GetDesktopDisplayMode(display, &mode)) {
            // Mode sizes are not in pixels on dense displays: 1440x900 at density 2 is printed as
            // 2880x1800. Without a desktop mode, the bounds' size and 0 Hz are shown.
            width = static_cast<int>(std::lround(static_cast<float>(mode.w) * mode.pixel_density));
            height = static_cast<int>(std::lround(static_cast<float>(mode.h) * mode.pixel_density));
            rate = mode.refresh_rate;
        }
        std::printf("%d: %s  %dx%d pixels @ %.0f Hz, at %d,%d%s\n", ++number, name ? name : "display", width,
                    height, static_cast<double>(rate), bounds.x, bounds.y,
                    display == primary ? " (primary)" : "");
    }
    std::fflush(stdout);
    return 0;
}

// Tries twice: first with the multisampling set by openDisplay, then with it turned off. Success
// leaves the window in the context, where DisplaySession releases it; failure leaves it null and
// returns 1.
int Startup::createWindowAndRenderer(uint32_t a_displayId) {
    WindowState& window = m_context.window();
    GraphicsService& graphics = *m_context.services().graphics;
    const DisplaySettings& settings = m_context.displaySettings();
    for (int attempt = 0; attempt < 2; ++attempt) {
        window.window = createMainWindow(m_options.width, m_options.height, a_displayId, settings.fullscreen);
        if (window.window && graphics.initRenderer(window.window)) return kContinue;
        // The message comes before the teardown, whose SDL calls could replace the error text.
        if (attempt == 0)
            std::fprintf(stderr, "multisampled OpenGL window failed (%s); using single-sample rendering\n",
                         sdl3::SDL_GetError());
        else
            std::fprintf(stderr, "OpenGL window failed: %s\n", sdl3::SDL_GetError());
        // A window that opened but got no renderer must go as well, because the pixel format is
        // fixed when a window is created.
        graphics.shutdownRenderer();
        sdl3::SDL_DestroyWindow(window.window);
        window.window = nullptr;
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLEBUFFERS, 0);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_MULTISAMPLESAMPLES, 0);
    }
    return 1;
}

// Brings the new window to the requested pixel size, then lets fitViewport derive the viewport
// from the size really obtained.
void Startup::shapeWindow() {
    WindowState& window = m_context.window();
    const DisplaySettings& settings = m_context.displaySettings();
    if (settings.fullscreen) {
        // Window changes may complete later, so this waits for them; otherwise fitViewport could
        // read the old size.
        sdl3::SDL_SyncWindow(window.window);
    } else {
        const float density = sdl3::SDL_GetWindowPixelDensity(window.window);
        if (density > 0.0f && density != 1.0f) {
            // The options are in pixels but SDL sizes windows in its own units: 1280x720 at
            // density 2 asks for 640x360. At density 1 the size given at creation is already
            // right.
            auto side = [density](int value) {
                return std::max(1, static_cast<int>(std::lround(static_cast<float>(value) / density)));
            };
            sdl3::SDL_SetWindowSize(window.window, side(m_options.width), side(m_options.height));
            sdl3::SDL_SyncWindow(window.window);
        }
        sdl3::SDL_SetWindowAspectRatio(window.window, 1.7777778f, 1.7777778f);
    }
    if (settings.fullscreen && settings.sizeStored) applyWindowMode(window, settings);
    fitViewport(window, settings, *m_context.services().graphics);
    // Fullscreen is reported every time, a window only when its drawable size differs from the
    // requested one.
    if (settings.fullscreen || window.drawableWidth != m_options.width ||
        window.drawableHeight != m_options.height)
        std::fprintf(stderr, "%srendering at %dx%d\n",
                     settings.fullscreen ? "fullscreen: " : "requested size unavailable; ",
                     window.drawableWidth, window.drawableHeight);
}

// Besides printing the list, this turns on joystick and gamepad events before openDisplay opens
// the first gamepad. The bracketed number is the position in the list, not SDL's joystick ID.
void Startup::reportJoysticks() {
    sdl3::SDL_SetJoystickEventsEnabled(true);
    sdl3::SDL_SetGamepadEventsEnabled(true);
    sdl3::SDL_UpdateJoysticks();
    sdl3::SDL_UpdateJoysticks();
    const std::vector<sdl3::SDL_JoystickID> joysticks = sdl3::SDL_GetJoysticks();
    std::fprintf(stderr, "joysticks: %d\n", static_cast<int>(joysticks.size()));
    if (joysticks.empty()) std::fprintf(stderr, "  (no SDL joystick found)\n");
    for (size_t i = 0; i < joysticks.size(); ++i) {
        const char* name = sdl3::SDL_GetJoystickNameForID(joysticks[i]);
        std::fprintf(stderr, "  [%d] %s gamepad=%d\n", static_cast<int>(i), name ? name : "",
                     sdl3::SDL_IsGamepad(joysticks[i]) ? 1 : 0);
    }
}

// Starts the level named on the command line, draws one frame without waiting for the main loop,
// then judges the result. Logged script errors are tested first, so they end with 0 even if no
// level table came back.
int Startup::startLevel() {
    gmMachine* machine = m_context.machine();
    HostLevelStartHooks hooks(m_context);
    gmVariable level = startLevelFromCommandLine(machine, m_context.vfs(), m_context.data().areas, hooks,
                                                 m_options.level, m_options.levelPath, m_options.mode);
    GraphicsService& graphics = *m_context.services().graphics;
    graphics.clear(0.04f, 0.045f, 0.07f, 1.0f, kClearAll);
    if (graphics.rendererReady()) {
        const WindowState& window = m_context.window();
        // The view is 16 units high and as wide as the aspect asks: 1280x720 gives about -14.22 to
        // 14.22. The fallback avoids dividing by a zero height.
        const float aspect = window.drawableHeight > 0 ? static_cast<float>(window.drawableWidth) /
                                                             static_cast<float>(window.drawableHeight)
                                                       : 1.7777778f;
        graphics.renderFrame(window.drawableWidth, window.drawableHeight, -8.0f * aspect, 8.0f * aspect,
                             -8.0f, 8.0f, nullptr, true);
    }
    if (printScriptErrors(machine)) return 0;
    if (!level.isTable()) return 1;
    m_current = level;
    return kContinue;
}

// The loop's helpers are locals declared before it, so they outlive it; setup carries a pointer to
// profile.
int Startup::enterMainLoop() {
    // Start-up screens show for the plain game alone: naming a level or using another script path
    // skips them.
    const bool startupScreens = m_options.level.empty() && m_options.scriptPath == "Main.gm";
    FrameProfile profile;
    profile.enabled = m_options.profile;
    profile.detail = m_options.profileDetail;
    MainLoopSetup setup;
    setup.current = m_current;
    setup.screenIndex = startupScreens ? 0 : kNoStartupScreen;
    setup.frameLimit = m_options.frameLimit;
    setup.profile = &profile;
    HostLoopSeam seam(m_context);
    SdlLoopClock clock;
    MainLoop loop(m_context.machine(), m_context.services(), seam, clock, setup);
    return loop.run();
}

}  // namespace

// A missing program name gives an empty path, from which the root is then derived. Parsing
// failures return 1 before anything is mounted.
int runGamehost(int a_argc, const char* const* a_argv) {
    const std::string programPath = a_argc > 0 && a_argv[0] ? a_argv[0] : "";
    const std::string root = installationRoot(programPath);

    HostContext context;
    CommandLineOptions options;
    // Root defaults are written into the options before the command line is parsed, so values
    // given by the user replace them.
    applyRootDefaults(root, options, context.displaySettingsPath());
    readDisplaySettings(context.displaySettingsPath(), context.displaySettings());

    std::string error;
    if (!parseCommandLine(a_argc, a_argv, options, error)) {
        std::fputs(error.c_str(), stderr);
        return 1;
    }
    // Must follow both the stored settings and the command line, since it reconciles the two;
    // Startup later reads fullscreen from the settings but width and height from the options.
    combineDisplayChoices(options, context.displaySettings());
    if (!applyCommunityLevels(options, error)) {
        std::fputs(error.c_str(), stderr);
        return 1;
    }

    // Set before run(), so the scripts it starts already find the save and screenshot folders in
    // place.
    context.data().areas.saveFolder = options.saveFolder;
    context.services().graphics->setScreenshotFolder(options.screenshotFolder);
    Startup startup(context, options, root, programFolder(programPath));
    return startup.run();
}
