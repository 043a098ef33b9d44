// The save folder and the file areas scripts address. Every script-given path is resolved inside its
// area (no absolute paths, drive prefixes, network roots or ".."), and files are opened below the
// area's folder without following a link; save files are replaced whole through a temporary file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

class Vfs;

enum FileArea : int {
    FILEHELPER_AREA_SAVEDATA = 0,
    FILEHELPER_AREA_GAMEDATA = 1,
    FILEHELPER_AREA_HOST = 2,
    FILEHELPER_AREA_NULL = 3,
};

// Where the areas lie for one host: the save folder (empty until the host sets it, and every
// save-area path fails then) and the mounted file system, whose writable folder is the game-data
// area (the current folder without one).
struct FileAreas {
    std::string saveFolder;
    const Vfs* vfs = nullptr;
};

// A path inside its area: `path` is absolute and normalised, `base` the area's folder in that form.
struct AreaPath {
    std::string path;
    std::string base;
};

std::string sanitizeSaveFileName(std::string_view name);
std::optional<AreaPath> resolveHostPath(const FileAreas& areas, int area, std::string_view text);
bool isProtectedExtension(std::string_view path);

// Opens a resolved path with a C mode ("r", "rb", "w", "wb", "a"), walking down from the base
// without following links, so a link swapped in after resolution cannot lead out of the area.
std::FILE* openInArea(const AreaPath& where, const char* mode);
// A plain open of a file-system path with a C mode; no confinement.
std::FILE* openFileWide(const std::string& path, const char* mode);

std::optional<std::string> readSaveFile(const FileAreas& areas, std::string_view name);
// Flushed to disk and renamed over the target; on failure the earlier file survives whole.
bool writeSaveFileAtomic(const FileAreas& areas, std::string_view name, std::string_view bytes);
std::string shortSaveFileName(std::string_view name);
// A zlib stream at level 9; nothing when zlib fails or the input is too long for it.
std::optional<std::string> compressForSave(std::string_view bytes);

// "Trundel/..." becomes "Zol_Trundel/..."; every other path maps to the empty text.
std::string consoleDataPath(std::string_view path);
