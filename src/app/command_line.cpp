/*
 * Turns the program's arguments into CommandLineOptions and settles the paths and display choices
 * that depend on them. parseCommandLine looks each argument up in the kOptions table, whose
 * handlers store the value or refuse it. applyRootDefaults overwrites the save folder and online
 * config without looking, so it must run before parsing or --save-dir and --online-config are
 * lost. combineDisplayChoices and applyCommunityLevels rely on the "given" flags set while
 * parsing, so they come after it.
 */
#include "app/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "app/display_settings.h"

namespace {

constexpr const char* kDisplayMessage =
    "--display expects a display number from --list-displays (1, 2, ...)\n";
constexpr const char* kResolutionMessage =
    "--resolution expects 720p, 1080p, 1440p, 2160p/4k or a 16:9 WIDTHxHEIGHT such as 2560x1440\n";
constexpr const char* kFramesMessage =
    "--frames expects a number of frames such as 300 (0 or less for no limit)\n";
constexpr const char* kCommunityMessage =
    "--community-levels requires --level NAME without a path and cannot be combined with --level-path\n";

std::string lexicalParent(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    // Keeps a leading separator as the root: the parent of "/run" is "/", not an empty path.
    if (cut == 0) return path.substr(0, 1);
    return path.substr(0, cut);
}

// The leading decimal integer (blanks and a sign allowed, the rest ignored); false when there is
// none or it leaves the 32-bit range.
bool leadingInt32(const char* text, std::int32_t* out) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Stops long before the accumulator can overflow. 2147483648 itself is let through here
        // because it is valid after a minus sign; without one, the check against the maximum below
        // refuses it.
        if (value > 2147483648LL) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

// A whole number written with nothing else; an optional '-' is taken and then fails the range.
bool displayNumberOf(const char* text, std::int32_t* out) {
    const char* p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    if (*p == '\0') return false;
    long long value = 0;
    for (; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        value = value * 10 + (*p - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) return false;
    }
    // Refuses 0 and anything with a minus sign, "-0" included; the output is written only on
    // success, so displayNumber keeps its 0.
    if (negative || value < 1) return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

using Handler = bool (*)(CommandLineOptions& options, const char* value);

// One option, matched by its exact name. The handler gets a null value when takesValue is false,
// and returns false to refuse a value. A row with needsValue must have a message, since
// parseCommandLine copies it without a null check.
struct OptionRow {
    const char* name;
    bool takesValue;
    Handler handle;
    // Printed when the handler refuses the value.
    const char* message;
    // Fails, rather than being ignored, as the last argument.
    bool needsValue = false;
};

// A handler's return value means accepted, hence the ", true" after most assignments. It matters
// for --no-auto-patch, where the bare assignment would yield false and count as a refusal. --patch
// and --assets append, so they can be repeated and keep their order.
constexpr OptionRow kOptions[] = {
    {"--profile", false, [](CommandLineOptions& o, const char*) { return o.profile = true; }, nullptr},
    {"--znarc", true, [](CommandLineOptions& o, const char* v) { return o.archivePath = v, true; }, nullptr},
    {"--patch", true, [](CommandLineOptions& o, const char* v) { return o.patchArchives.push_back(v), true; },
     nullptr},
    {"--assets", true, [](CommandLineOptions& o, const char* v) { return o.assetFolders.push_back(v), true; },
     nullptr},
    {"--no-auto-patch", false, [](CommandLineOptions& o, const char*) { return o.autoPatch = false, true; },
     nullptr},
    {"--script", true, [](CommandLineOptions& o, const char* v) { return o.scriptPath = v, true; }, nullptr},
    {"--level", true, [](CommandLineOptions& o, const char* v) { return o.level = v, true; }, nullptr},
    {"--level-path", true,
     [](CommandLineOptions& o, const char* v) { return o.levelPath = v, o.levelPathGiven = true; }, nullptr},
    {"--community-levels", true,
     [](CommandLineOptions& o, const char* v) { return o.communityLevels = v, true; }, nullptr},
    {"--mode", true, [](CommandLineOptions& o, const char* v) { return o.mode = v, true; }, nullptr},
    {"--frames", true, [](CommandLineOptions& o, const char* v) { return leadingInt32(v, &o.frameLimit); },
     kFramesMessage},
    {"--save-dir", true, [](CommandLineOptions& o, const char* v) { return o.saveFolder = v, true; },
     nullptr},
    {"--online-config", true, [](CommandLineOptions& o, const char* v) { return o.onlineConfig = v, true; },
     nullptr},
    {"--fullscreen", false,
     [](CommandLineOptions& o, const char*) { return o.displayModeGiven = o.fullscreen = true; }, nullptr},
    {"--windowed", false, [](CommandLineOptions& o, const char*) { return o.displayModeGiven = true; },
     nullptr},
    {"--no-vsync", false, [](CommandLineOptions& o, const char*) { return o.noVsync = true; }, nullptr},
    {"--list-displays", false, [](CommandLineOptions& o, const char*) { return o.listDisplays = true; },
     nullptr},
    {"--display", true,
     [](CommandLineOptions& o, const char* v) { return displayNumberOf(v, &o.displayNumber); },
     kDisplayMessage, true},
    {"--resolution", true,
     [](CommandLineOptions& o, const char* v) {
         // The flag is raised only after a good parse, and combineDisplayChoices goes by it rather
         // than by the size.
         return parseResolution(v, &o.width, &o.height) && (o.resolutionGiven = true);
     },
     kResolutionMessage, true},
    {"--dump-api", true, [](CommandLineOptions& o, const char* v) { return o.apiDumpPath = v, true; },
     nullptr},
};

}  // namespace

std::string programFolder(const std::string& a_programPath) {
    return lexicalParent(a_programPath);
}

// "/opt/game/bin/run" gives "/opt/game". "bin/run" gives an empty root, which joinRootPath turns
// into bare names relative to the working directory.
std::string installationRoot(const std::string& a_programPath) {
    return lexicalParent(lexicalParent(a_programPath));
}

// Either separator at the end of the left side counts, so "/" and "saves" give "/saves" without a
// doubled slash.
std::string joinRootPath(const std::string& a_left, const std::string& a_right) {
    if (a_left.empty()) return a_right;
    char last = a_left.back();
    return last == '/' || last == '\\' ? a_left + a_right : a_left + "/" + a_right;
}

void applyRootDefaults(const std::string& a_root, CommandLineOptions& a_options,
                       std::string& a_displayJsonPath) {
    a_options.saveFolder = joinRootPath(a_root, "saves");
    a_options.screenshotFolder = joinRootPath(a_root, "screenshots");
    a_options.onlineConfig = joinRootPath(a_root, "online.json");
    a_displayJsonPath = joinRootPath(a_root, "display.json");
}

bool parseCommandLine(int a_argc, const char* const* a_argv, CommandLineOptions& a_options,
                      std::string& a_error) {
    a_options.profileDetail = std::getenv("QB_PROFILE_DETAIL") != nullptr;
    for (int i = 1; i < a_argc; ++i) {
        const char* argument = a_argv[i];
        for (const OptionRow& row : kOptions) {
            if (std::strcmp(argument, row.name) != 0) continue;
            // An option left without its value at the end is ignored unless its row has
            // needsValue: a final --level changes nothing, a final --display fails.
            if (row.takesValue && i + 1 >= a_argc) {
                if (!row.needsValue) break;
                a_error = row.message;
                return false;
            }
            // Advancing i consumes the value, so it is not looked up as an option itself: "--level
            // --profile" stores "--profile" as the level.
            const char* value = row.takesValue ? a_argv[++i] : nullptr;
            if (!row.handle(a_options, value)) {
                a_error = row.message ? row.message : "";
                return false;
            }
            break;
        }
    }
    return true;
}

// Works in both directions, so that afterwards the options and the settings agree on size and
// mode.
void combineDisplayChoices(CommandLineOptions& a_options, DisplaySettings& a_settings) {
    if (a_options.resolutionGiven) {
        a_settings.width = a_options.width;
        a_settings.height = a_options.height;
        a_settings.sizeStored = true;
    } else if (a_settings.sizeStored) {
        a_options.width = a_settings.width;
        a_options.height = a_settings.height;
    } else {
        // The options need no write here: with no --resolution accepted, they still hold their
        // 1280 x 720 defaults. sizeStored stays false.
        a_settings.width = 1280;
        a_settings.height = 720;
    }
    if (a_options.displayModeGiven) {
        a_settings.fullscreen = a_options.fullscreen;
    } else {
        a_options.fullscreen = a_settings.fullscreen;
    }
}

bool applyCommunityLevels(CommandLineOptions& a_options, std::string& a_error) {
    if (a_options.communityLevels.empty()) return true;
    const std::string& level = a_options.level;
    // "." and ".." contain no separator but still name folders, so they are excluded by hand.
    bool bareName =
        !level.empty() && level != "." && level != ".." && level.find_first_of("/\\") == std::string::npos;
    // The flag is needed because levelPath has a default and is not empty even when --level-path
    // is absent.
    if (!bareName || a_options.levelPathGiven) {
        a_error = kCommunityMessage;
        return false;
    }
    a_options.levelPath = "__community_levels";
    return true;
}

// A given path comes back untested, even if nothing is there. The candidates are relative to the
// working directory and tried in order, opened only to see that they exist; the fallback keeps the
// result from ever being empty.
std::string findGameDataArchive(const std::string& a_given) {
    if (!a_given.empty()) return a_given;
    static constexpr const char* kCandidates[] = {
        "gamedata/KXQB31907/USRDIR/game_data.znarc",
        "../gamedata/KXQB31907/USRDIR/game_data.znarc",
        "game_data.znarc",
    };
    for (const char* candidate : kCandidates) {
        if (std::FILE* file = std::fopen(candidate, "rb")) {
            std::fclose(file);
            return candidate;
        }
    }
    return kCandidates[0];
}
