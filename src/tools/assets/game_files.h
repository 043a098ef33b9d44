// The installed game's files as an action sees them: a Vfs over the base archive, patch archives and
// asset folders, mounted on first use, plus the disk readers and writer every action shares. An
// input path names a disk file when one exists there, otherwise a path inside the game data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/assets/tool_args.h"

class Vfs;

struct GameFileOptions {
    std::string baseArchive;                 // empty: found by locateBaseArchive
    std::vector<std::string> patchArchives;  // command-line order
    std::vector<std::string> assetFolders;   // command-line order
};

struct GameFiles {
    explicit GameFiles(GameFileOptions options);
    ~GameFiles();
    GameFiles(const GameFiles&) = delete;
    GameFiles& operator=(const GameFiles&) = delete;

    GameFileOptions options;
    std::unique_ptr<Vfs> vfs;  // none before the first use or after a failed mount
    bool tried = false;        // mounting is attempted once
    std::string error;         // why the mount failed; empty otherwise
};

// Takes --znarc, --patch and --assets out of the arguments; false with `error` set when one of them
// is given last with no value.
bool scanArchiveOptions(ToolArgs& args, GameFileOptions& options, std::string& error);
std::string locateBaseArchive();
Vfs* mountGameData(GameFiles& files);

bool readInput(GameFiles& files, const std::string& path, Bytes& out);
bool readGameFile(GameFiles& files, const std::string& path, Bytes& out);
bool gameFileExists(GameFiles& files, const std::string& path);

bool readFileBytes(const std::string& path, Bytes& out);
// Creates the folders on the way; the file is replaced only once its new bytes are complete.
bool writeFileBytes(const std::string& path, const Bytes& bytes, std::string& error);
