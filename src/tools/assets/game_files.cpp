/*
 * Finds, mounts and reads the game data, and does the plain disk reads and writes.
 * scanArchiveOptions fills the options, a GameFiles takes them over, and the first lookup that
 * needs the archives goes through mountGameData, which turns to locateBaseArchive when no base was
 * given. The Vfs, the attempt flag and the error text live in that GameFiles, so its options must
 * be complete before the first lookup.
 */
#include "tools/assets/game_files.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "data/vfs.h"
#include "platform/fs.h"
#include "tools/assets/file_output.h"

namespace {

constexpr const char* archiveOptions[] = {"--znarc", "--patch", "--assets"};
constexpr const char* defaultArchive = "gamedata/KXQB31907/USRDIR/game_data.znarc";
constexpr int foldersSearched = 4;  // a start folder and three of its ancestors

// The link itself is examined, not its target, so a link whose target is missing still counts as
// found.
bool somethingAt(const std::filesystem::path& path) {
    std::error_code code;
    return std::filesystem::exists(std::filesystem::symlink_status(path, code));
}

}  // namespace

GameFiles::GameFiles(GameFileOptions options) : options(std::move(options)) {}
// Defined here because unique_ptr needs the complete Vfs type to destroy it, and the header only
// declares that class.
GameFiles::~GameFiles() = default;

bool scanArchiveOptions(ToolArgs& args, GameFileOptions& options, std::string& error) {
    if (std::optional<std::string> base = takeOption(args, "--znarc")) options.baseArchive = *base;
    for (std::string& patch : takeOptionValues(args, "--patch"))
        options.patchArchives.push_back(std::move(patch));
    for (std::string& folder : takeOptionValues(args, "--assets"))
        options.assetFolders.push_back(std::move(folder));
    // A name still present was not consumed above, so it had no value. Catching it here keeps it
    // from being read as a file name later.
    for (const std::string& arg : args) {
        for (const char* name : archiveOptions) {
            if (arg == name) {
                error = arg + " needs a value";
                return false;
            }
        }
    }
    return true;
}

std::string locateBaseArchive() {
    // A non-empty QB_ZNARC wins without a check that the path exists; an empty one counts as
    // unset.
    if (const char* env = std::getenv("QB_ZNARC"); env && *env) return env;
    namespace fs = std::filesystem;
    std::vector<fs::path> starts;
    std::error_code code;
    fs::path cwd = fs::current_path(code);
    if (!code) starts.push_back(cwd);
    // This link exists on Linux. Where it cannot be read, the error code is set and only the
    // working directory is searched.
    fs::path exe = fs::read_symlink("/proc/self/exe", code);
    if (!code) starts.push_back(exe.parent_path());
    for (fs::path folder : starts) {
        // Starting in /a/b/c/d/e, the folders tried are e, d, c and b. The loop leaves earlier at
        // the root, whose parent is itself.
        for (int depth = 0; depth < foldersSearched; ++depth) {
            fs::path candidate = folder / defaultArchive;
            if (somethingAt(candidate)) return candidate.string();
            fs::path parent = folder.parent_path();
            if (parent.empty() || parent == folder) break;
            folder = parent;
        }
    }
    return {};
}

// `tried` is set before any work, so a failure is remembered too: later calls return null at once
// and files.error keeps the first reason.
Vfs* mountGameData(GameFiles& files) {
    if (files.tried) return files.vfs.get();
    files.tried = true;
    std::string base = files.options.baseArchive;
    if (base.empty()) base = locateBaseArchive();
    // The mount is built in a local and moved into `files` only on success, so a half-mounted Vfs
    // is never visible to callers.
    auto vfs = std::make_unique<Vfs>();
    if (!base.empty()) {
        if (!vfs->mount(base, files.options.patchArchives, files.options.assetFolders, true, files.error)) {
            return nullptr;
        }
    } else if (files.options.assetFolders.empty()) {
        files.error = "no game archive found; pass --znarc PATH or set QB_ZNARC";
        return nullptr;
    } else {
        // With no base archive, asset folders alone are enough, and the first one that fails to
        // mount ends the attempt.
        for (const std::string& folder : files.options.assetFolders) {
            if (!vfs->addAssetDirectory(folder)) {
                files.error = "failed to mount asset directory: " + folder;
                return nullptr;
            }
        }
    }
    files.vfs = std::move(vfs);
    return files.vfs.get();
}

bool readInput(GameFiles& files, const std::string& path, Bytes& out) {
    bool isLink = false;
    platform::PathStatus status = platform::linkStatus(path, &isLink);
    bool diskEntry =
        status.kind == platform::PathKind::regular || (status.kind == platform::PathKind::other && !isLink);
    // Once a disk entry is chosen, a failed read is final; there is no second try in the game
    // data.
    if (diskEntry) return readFileBytes(path, out);
    return readGameFile(files, path, out);
}

bool readGameFile(GameFiles& files, const std::string& path, Bytes& out) {
    // Cleared first so that a failed mount does not leave the previous file's bytes in a reused
    // buffer.
    out.clear();
    Vfs* vfs = mountGameData(files);
    if (!vfs) return false;
    VfsReadResult result = vfs->read(path);
    out = std::move(result.bytes);
    return result.ok;
}

bool gameFileExists(GameFiles& files, const std::string& path) {
    Vfs* vfs = mountGameData(files);
    return vfs && vfs->exists(path);
}

bool readFileBytes(const std::string& path, Bytes& out) {
    return platform::readFile(path, out);
}

bool writeFileBytes(const std::string& path, const Bytes& bytes, std::string& error) {
    std::string parent = platform::parentPath(path);
    std::string reason;
    // An empty parent means there is no folder to create, so the step is skipped.
    if (!parent.empty() && !platform::createDirectories(parent, &reason)) {
        error = "cannot create " + parent + ": " + reason;
        return false;
    }
    if (!writeFileAtomic(path, bytes, reason)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
