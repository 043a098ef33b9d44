// The options of gamehost, the installation root they hang off, and the choice of the game data.
// Parsing never opens or mounts anything; a bad value comes back as the message to print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DisplaySettings;

struct CommandLineOptions {
    bool profile = false;
    bool profileDetail = false;
    std::string archivePath;
    std::vector<std::string> patchArchives;
    std::vector<std::string> assetFolders;
    bool autoPatch = true;
    std::string scriptPath = "Main.gm";
    std::string level;
    std::string levelPath = "Trundel/levels";
    bool levelPathGiven = false;
    std::string communityLevels;
    std::string mode = "play";
    std::int32_t frameLimit = 0;
    std::string onlineConfig;
    bool displayModeGiven = false;
    bool fullscreen = false;
    bool noVsync = false;
    bool listDisplays = false;
    std::int32_t displayNumber = 0;
    bool resolutionGiven = false;
    std::int32_t width = 1280, height = 720;
    std::string apiDumpPath;

    // Not options themselves: the folders the defaults and --save-dir set.
    std::string saveFolder = "saves";
    std::string screenshotFolder = "screenshots";
};

// The folder holding the program, and the folder above it; both lexical, either separator.
std::string programFolder(const std::string& programPath);
std::string installationRoot(const std::string& programPath);
// `left` joined with `right`; an empty left side gives `right` unchanged.
std::string joinRootPath(const std::string& left, const std::string& right);

// The defaults that hang off the root: save and screenshot folders, online.json, display.json.
void applyRootDefaults(const std::string& root, CommandLineOptions& options, std::string& displayJsonPath);

// Arguments 1 to argc - 1. False at the first bad --display, --resolution or --frames value, with
// the message (ending in a line feed) in `error`.
bool parseCommandLine(int argc, const char* const* argv, CommandLineOptions& options, std::string& error);

// Option, then display.json, then 1280 x 720 windowed.
void combineDisplayChoices(CommandLineOptions& options, DisplaySettings& settings);

// With a community folder: the level must be a bare name and --level-path absent; the level path
// becomes the community folder's virtual one. False with the message otherwise.
bool applyCommunityLevels(CommandLineOptions& options, std::string& error);

// The given path, else the first default location that opens, else the first default location.
std::string findGameDataArchive(const std::string& given);
