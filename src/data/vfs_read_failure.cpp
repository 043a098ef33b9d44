/*
 * Repeats the folder part of a read to find the one entry that decides it, then asks the platform
 * why that entry cannot be read. Archives are not consulted.
 */
#include "data/vfs_read_failure.h"

#include <vector>

#include "data/vfs.h"
#include "data/vfs_path.h"
#include "platform/fs.h"

namespace {

constexpr std::string_view kCommunityPrefix = "__community_levels/";

std::optional<std::string> describe(const std::string& file) {
    std::string reason = platform::notReadableReason(file);
    // An empty reason means the file reads, so there is nothing to describe.
    if (reason.empty()) return std::nullopt;
    return file + ": " + reason;
}

}  // namespace

std::optional<std::string> describeFolderReadFailure(const Vfs& vfs, std::string_view path) {
    const std::string normalized = normalizeVfsPath(path);
    // A community path is read from the community folder alone.
    if (!vfs.communityFolder().empty() && normalized.starts_with(kCommunityPrefix)) {
        std::optional<std::string> name = vfs.communityLevelFile(normalized);
        std::optional<std::string> file =
            name ? resolveInsideDirectory(vfs.communityFolder(), *name) : std::nullopt;
        return file ? describe(*file) : std::nullopt;
    }
    const std::vector<std::string>& folders = vfs.assetFolders();
    // Walking backwards gives the last added folder precedence. The first hit ends the search,
    // even if a lower folder holds a readable file of that name.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::optional<std::string> file = resolveInsideDirectory(*folder, normalized);
        if (file) return describe(*file);
    }
    return std::nullopt;
}
