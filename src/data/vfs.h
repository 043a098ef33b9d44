// The read-only virtual file system through which every game file is read by its archive path.
// Precedence, highest first: the community-level folder (only for "__community_levels/" paths), the
// asset folders from the last added to the first, the archives from the last mounted to the first.
// Reads, existence tests and listings never print and never throw. Main thread only; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/archive.h"

class Vfs {
public:
    Vfs() = default;

    // Mounts a complete set at once: the base archive; then the extra archives in order or, when
    // there are none and `autoPatch` is on, "patch_data001.znarc" beside the base when anything is
    // there; then checks each asset folder. On success the set replaces the old one and the community
    // folder is cleared; on failure `error` holds one sentence and nothing changes.
    bool mount(const std::string& baseArchive, const std::vector<std::string>& extraArchives,
               const std::vector<std::string>& assetFolders, bool autoPatch, std::string& error);
    // One archive on top of those mounted; on failure `error` is "failed to mount ZNARC: " + path.
    bool mountArchive(const std::string& path, std::string& error);
    // Appends an asset folder, which must be an existing directory (links followed).
    bool addAssetDirectory(const std::string& folder);
    // Sets the community-level folder, replacing an earlier one; it must be an existing directory.
    bool setCommunityLevelFolder(const std::string& folder);

    // The whole file as bytes.
    VfsReadResult read(std::string_view path) const;
    // The same into a caller's buffer, whose capacity is reused; `out` is empty on failure.
    bool readInto(std::string_view path, std::vector<std::uint8_t>& out) const;
    // The whole file as text, inflated for a community ".json.z" path, or for a ".z" path whose data
    // starts with 'x'; nothing when the read or that inflation fails or would pass its limit
    // (data/text_limits.h).
    std::optional<std::string> readText(std::string_view path) const;
    // True when `read` would find a regular file; opens nothing.
    bool exists(std::string_view path) const;

    // Every file name served: asset folders (last added first, each sorted by bytes), then archive
    // names (last mounted first, manifest order); a name is listed once, in the spelling that serves it.
    std::vector<std::string> listAll() const;
    // The files directly inside one folder of the game data, as full paths, in `listAll` order.
    std::vector<std::string> listFolder(std::string_view folder) const;
    // Where host-written game files go: the last asset folder, else the base archive's folder.
    std::string writableFolder() const;

    // The archive lookup alone, last mounted first.
    VfsReadResult readFromArchives(std::string_view path) const;
    bool readFromArchivesInto(std::string_view path, std::vector<std::uint8_t>& out) const;
    // The file name inside the community folder for a normalised community path, or nothing.
    std::optional<std::string> communityLevelFile(std::string_view path) const;

    const std::vector<VfsArchive>& archives() const { return m_archives; }
    const std::vector<std::string>& assetFolders() const { return m_assetFolders; }
    const std::string& communityFolder() const { return m_communityFolder; }

private:
    bool isCommunityPath(std::string_view normalized) const;
    std::optional<std::string> communityFilePath(std::string_view normalized) const;

    std::vector<VfsArchive> m_archives;
    std::vector<std::string> m_assetFolders;
    std::string m_communityFolder;
};

// `relative` inside `folder`: the exact spelling when anything is there, else component by component
// with a case-insensitive match against the folder listing. Nothing for a ".." part or a drive prefix.
std::optional<std::string> resolveInsideDirectory(const std::string& folder, std::string_view relative);
