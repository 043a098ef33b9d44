/*
 * Answers reads of game paths from a community level folder, asset folders and mounted archives. A
 * path under the community prefix is answered by that folder alone once one is set; other paths go
 * to the asset folders and then to the archives, the last added first, so later mounts override
 * earlier ones. Mounting builds the new set aside and takes it over only when all of it succeeded.
 * Reads work in scratch strings kept per thread, and readText adds the inflating on top of them.
 */
#include "data/vfs.h"

#include <algorithm>
#include <unordered_set>

#include "data/inflate.h"
#include "data/text_limits.h"
#include "data/vfs_path.h"
#include "platform/fs.h"

namespace {

constexpr std::string_view kCommunityPrefix = "__community_levels/";
constexpr std::string_view kAutoPatchName = "patch_data001.znarc";
// A community level's compressed file name, and the name the community folder keeps it under.
constexpr std::string_view kCompressedLevelSuffix = ".json.z";
constexpr std::string_view kCommunityLevelSuffix = ".ZSN";

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Compares whole parts only: "x/../y" is caught, while "a..b" is an ordinary name.
bool hasDotDotPart(std::string_view path) {
    size_t pos = 0;
    for (;;) {
        size_t next = path.find('/', pos);
        std::string_view part = path.substr(pos, next == std::string_view::npos ? next : next - pos);
        if (part == "..") return true;
        if (next == std::string_view::npos) return false;
        pos = next + 1;
    }
}

// A leading letter and colon can name another drive on Windows instead of a place below the
// folder.
bool hasDrivePrefix(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool sameKey(std::string_view a, std::string_view b) {
    return vfsLookupKey(a) == vfsLookupKey(b);
}

// Regular files below `folder`, as '/'-separated paths relative to the top; linked folders are not
// entered, linked files are taken when they lead to a regular file.
void walkFolder(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
    std::vector<std::string> entries;
    platform::listDirectory(folder, entries);
    for (const std::string& name : entries) {
        std::string full = platform::joinPath(folder, name);
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        bool isLink = false;
        platform::PathStatus own = platform::linkStatus(full, &isLink);
        // Leaving linked folders alone also keeps a link to a parent folder from making the walk
        // endless.
        if (isLink) {
            if (platform::isRegularFile(full)) out.push_back(std::move(relative));
        } else if (own.kind == platform::PathKind::directory) {
            walkFolder(full, relative, out);
        } else if (own.kind == platform::PathKind::regular) {
            out.push_back(std::move(relative));
        }
    }
}

// Scratch text for the lookups of one thread, so a steady stream of reads does not allocate keys.
// Per thread rather than per file system because reads are const and may come from any thread; it
// carries nothing from one lookup to the next.
struct LookupScratch {
    // Kept apart from `key` because readInto hands a view of this string to readFromArchivesInto,
    // which overwrites `key` while it reads that view.
    std::string normalized;
    std::string key;
};

LookupScratch& lookupScratch() {
    thread_local LookupScratch scratch;
    return scratch;
}

}  // namespace

// Finds `relative` below `folder`, first as spelled and then part by part, matching directory
// entries by lookup key. Nothing comes back when the path is refused or a part has no match; a
// returned path may still be a directory or unreadable, so callers check it.
std::optional<std::string> resolveInsideDirectory(const std::string& folder, std::string_view relative) {
    if (hasDotDotPart(relative) || hasDrivePrefix(relative)) return std::nullopt;
    std::string joined = platform::joinPath(folder, relative);
    // Anything but missing counts as found, an unknown status included, so the caller decides on
    // this path instead of moving on to another source.
    if (platform::pathStatus(joined).kind != platform::PathKind::missing) return joined;

    // Only a missing component costs a listing: the exact spelling is always tried first.
    std::string current = folder;
    size_t pos = 0;
    for (;;) {
        size_t next = relative.find('/', pos);
        std::string_view part = relative.substr(pos, next == std::string_view::npos ? next : next - pos);
        std::string candidate = platform::joinPath(current, part);
        if (platform::pathStatus(candidate).kind != platform::PathKind::missing) {
            current = std::move(candidate);
        } else {
            std::vector<std::string> entries;
            // Without a listing a match cannot be ruled out, so the plain joined path goes back
            // and readInto ends at this folder rather than trying the next source.
            if (!platform::listDirectory(current, entries)) return joined;
            // When several entries share the key, the first in listing order wins.
            auto match = std::find_if(entries.begin(), entries.end(),
                                      [&](const std::string& entry) { return sameKey(entry, part); });
            if (match == entries.end()) return std::nullopt;
            // Continues with the spelling found on disk, so the remaining parts are looked up in
            // the real folder.
            current = platform::joinPath(current, *match);
        }
        if (next == std::string_view::npos) return current;
        pos = next + 1;
    }
}

// Replaces the whole set of sources or, on failure, leaves this object as it was with the reason
// in `error`. The base archive goes in first and the extras follow in the given order, which makes
// the last extra the strongest.
bool Vfs::mount(const std::string& baseArchive, const std::vector<std::string>& extraArchives,
                const std::vector<std::string>& assetFolders, bool autoPatch, std::string& error) {
    error.clear();
    Vfs staging;
    if (!staging.mountArchive(baseArchive, error)) return false;

    // The patch beside the base archive is considered only when no extra archives are named. Its
    // absence is fine, but a status that cannot be determined fails the mount, so a patch is not
    // skipped silently.
    if (extraArchives.empty() && autoPatch) {
        std::string patch = platform::joinPath(platform::parentPath(baseArchive), kAutoPatchName);
        platform::PathStatus status = platform::pathStatus(patch);
        if (status.kind == platform::PathKind::unknown) {
            error = "failed to inspect patch archive: " + patch;
            return false;
        }
        if (status.kind != platform::PathKind::missing && !staging.mountArchive(patch, error)) return false;
    }
    for (const std::string& extra : extraArchives)
        if (!staging.mountArchive(extra, error)) return false;

    for (const std::string& folder : assetFolders) {
        if (!platform::isDirectory(folder)) {
            error = "failed to mount asset directory: " + folder;
            return false;
        }
        staging.m_assetFolders.push_back(folder);
    }

    // Nothing below can fail, so the old set is given up only here. Folders added earlier and the
    // community folder go with it and must be set again after a mount.
    m_archives = std::move(staging.m_archives);
    m_assetFolders = std::move(staging.m_assetFolders);
    m_communityFolder.clear();
    return true;
}

bool Vfs::mountArchive(const std::string& path, std::string& error) {
    if (VfsArchive::open(m_archives, path)) return true;
    error = "failed to mount ZNARC: " + path;
    return false;
}

// The new folder goes to the end of the list, so reads try it first and writableFolder returns it.
bool Vfs::addAssetDirectory(const std::string& folder) {
    if (!platform::isDirectory(folder)) return false;
    m_assetFolders.push_back(folder);
    return true;
}

// A refused folder leaves the previous one in force.
bool Vfs::setCommunityLevelFolder(const std::string& folder) {
    if (!platform::isDirectory(folder)) return false;
    m_communityFolder = folder;
    return true;
}

// Expects a normalised path. With no community folder set, the prefix means nothing and such a
// path is looked up like any other.
bool Vfs::isCommunityPath(std::string_view normalized) const {
    return !m_communityFolder.empty() && normalized.size() >= kCommunityPrefix.size() &&
           normalized.substr(0, kCommunityPrefix.size()) == kCommunityPrefix;
}

// Maps a community path to the file name in the folder: "__community_levels/42.json.z" becomes
// "42.ZSN", "42.png" under the prefix keeps its name, and "42.txt" gives nothing.
std::optional<std::string> Vfs::communityLevelFile(std::string_view path) const {
    if (!isCommunityPath(path)) return std::nullopt;
    std::string_view name = path.substr(kCommunityPrefix.size());
    // The name has to be a single part; a separator or a dot name could lead to another folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
        return std::nullopt;
    std::string key = vfsLookupKey(name);
    if (endsWith(key, kCompressedLevelSuffix)) {
        // The suffix was found in the key but is cut from the name, so making a key must not
        // change the length of that tail.
        std::string_view shortened = name.substr(0, name.size() - kCompressedLevelSuffix.size());
        // Checked again after the cut, since "...json.z" passes the first test and leaves "..".
        if (shortened.empty() || shortened == "." || shortened == "..") return std::nullopt;
        return std::string(shortened) + std::string(kCommunityLevelSuffix);
    }
    if (key.size() > 3 && (endsWith(key, ".jef") || endsWith(key, ".png"))) return std::string(name);
    return std::nullopt;
}

// The regular file a community path stands for, or nothing when the name is refused or not there.
std::optional<std::string> Vfs::communityFilePath(std::string_view normalized) const {
    std::optional<std::string> name = communityLevelFile(normalized);
    if (!name) return std::nullopt;
    std::optional<std::string> file = resolveInsideDirectory(m_communityFolder, *name);
    if (!file || !platform::isRegularFile(*file)) return std::nullopt;
    return file;
}

bool Vfs::readInto(std::string_view path, std::vector<std::uint8_t>& out) const {
    // With no folder to consult only the archives answer, and their key normalises the path itself.
    if (m_communityFolder.empty() && m_assetFolders.empty()) return readFromArchivesInto(path, out);
    out.clear();
    LookupScratch& scratch = lookupScratch();
    normalizeVfsPathInto(path, scratch.normalized);
    if (isCommunityPath(scratch.normalized)) {
        // A community path that is refused or absent fails here; asset folders and archives are
        // not asked.
        std::optional<std::string> file = communityFilePath(scratch.normalized);
        return file && platform::readFile(*file, out);
    }
    for (auto folder = m_assetFolders.rbegin(); folder != m_assetFolders.rend(); ++folder) {
        std::optional<std::string> file = resolveInsideDirectory(*folder, scratch.normalized);
        if (!file) continue;
        // The first folder that resolves the path decides, even when what it holds cannot be read.
        if (!platform::isRegularFile(*file) || !platform::readFile(*file, out)) {
            out.clear();
            return false;
        }
        return true;
    }
    // Reached only when no asset folder resolved the path.
    return readFromArchivesInto(scratch.normalized, out);
}

VfsReadResult Vfs::read(std::string_view path) const {
    VfsReadResult result;
    result.ok = readInto(path, result.bytes);
    return result;
}

bool Vfs::readFromArchivesInto(std::string_view path, std::vector<std::uint8_t>& out) const {
    out.clear();
    std::string& key = lookupScratch().key;
    vfsLookupKeyInto(path, key);
    for (auto archive = m_archives.rbegin(); archive != m_archives.rend(); ++archive) {
        std::uint64_t index = archive->findKey(key);
        // Index 0 means the archive lacks the key. The newest archive that has it decides, and a
        // failed read does not fall back to an older one.
        if (index != 0) return archive->readEntryInto(index, out);
    }
    return false;
}

VfsReadResult Vfs::readFromArchives(std::string_view path) const {
    VfsReadResult result;
    result.ok = readFromArchivesInto(path, result.bytes);
    return result;
}

std::optional<std::string> Vfs::readText(std::string_view path) const {
    std::vector<std::uint8_t> bytes;
    if (!readInto(path, bytes)) return std::nullopt;
    // Normalised afresh because the suffix and prefix tests need the requested path, not the name
    // of the file that was read: a community level is stored as ".ZSN" but asked for as ".json.z".
    std::string normalized = normalizeVfsPath(path);
    std::string key = vfsLookupKey(normalized);
    const bool community = isCommunityPath(normalized);
    // A community level is always inflated by its name. Other ".z" files must also start with 'x',
    // the usual first byte of a zlib stream, so one that holds plain text starting with '{' is
    // returned as it is.
    bool inflate = community ? endsWith(key, kCompressedLevelSuffix)
                             : endsWith(key, ".z") && bytes.size() >= 2 && bytes[0] == 'x';
    if (!inflate) return std::string(bytes.begin(), bytes.end());
    std::vector<std::uint8_t> text;
    // Text that cannot be inflated within the limit gives nothing, not a shortened result.
    if (!inflateBlock(bytes, text, community ? kCommunityLevelTextLimit : kGameTextLimit))
        return std::nullopt;
    return std::string(text.begin(), text.end());
}

// Follows the order of readInto, so a directory in an asset folder hides an archive entry of the
// same path and the answer is false. For the archives the order does not matter, as one hit is
// enough.
bool Vfs::exists(std::string_view path) const {
    std::string normalized = normalizeVfsPath(path);
    if (isCommunityPath(normalized)) return communityFilePath(normalized).has_value();
    for (auto folder = m_assetFolders.rbegin(); folder != m_assetFolders.rend(); ++folder) {
        std::optional<std::string> file = resolveInsideDirectory(*folder, normalized);
        if (file) return platform::isRegularFile(*file);
    }
    std::string key = vfsLookupKey(normalized);
    for (const VfsArchive& archive : m_archives)
        if (archive.findKey(key) != 0) return true;
    return false;
}

// Lists each path once by lookup key, visiting the sources in reading order, so the spelling kept
// comes from the source that a read tries first. The community folder is not included.
std::vector<std::string> Vfs::listAll() const {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    auto take = [&](const std::string& name) {
        if (seen.insert(vfsLookupKey(name)).second) result.push_back(name);
    };
    for (auto folder = m_assetFolders.rbegin(); folder != m_assetFolders.rend(); ++folder) {
        std::vector<std::string> files;
        walkFolder(*folder, std::string(), files);
        // Directory listings come in no fixed order; sorting makes the result repeatable.
        std::sort(files.begin(), files.end());
        for (const std::string& name : files) take(name);
    }
    for (auto archive = m_archives.rbegin(); archive != m_archives.rend(); ++archive)
        for (const std::string& name : archive->names()) take(name);
    return result;
}

// Returns the files directly in the folder, with full paths: for "levels", "levels/a.txt" is kept
// and "levels/x/b.txt" is not. Each call lists all sources anew, walking the asset folders on
// disk.
std::vector<std::string> Vfs::listFolder(std::string_view folder) const {
    std::string prefix = vfsLookupKey(folder);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // The single slash at the end keeps "lev" from matching "levels/a.txt". An empty folder leaves
    // the prefix empty and selects the top-level files.
    if (!prefix.empty()) prefix.push_back('/');
    std::vector<std::string> result;
    for (std::string& name : listAll()) {
        std::string key = vfsLookupKey(name);
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
            key.find('/', prefix.size()) == std::string::npos)
            result.push_back(std::move(name));
    }
    return result;
}

// Prefers the asset folder that reads try first, so a file written there is found before older
// copies. Otherwise it is the folder of the first archive, the base one after a mount, and an
// empty string when nothing is mounted.
std::string Vfs::writableFolder() const {
    if (!m_assetFolders.empty()) return m_assetFolders.back();
    if (!m_archives.empty()) return platform::parentPath(m_archives.front().path());
    return {};
}
