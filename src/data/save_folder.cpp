/*
 * Turns names given by scripts into host paths confined to one area, and opens, reads or replaces
 * files there. Confinement has two stages: resolveHostPath rejects bad text and compares the
 * link-resolved path with the area's folder, then openInArea walks down from that folder one
 * descriptor at a time, refusing links below it. readSaveFile goes through both, while
 * writeSaveFileAtomic resolves the path and hands it to the atomic writer. The helpers for short
 * names, compression and data paths touch no files.
 */
#include "data/save_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "data/vfs.h"
#include "platform/atomic_write.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Rooted forms in either spelling: "/x", "\x", "\\server\x", and every drive prefix, "C:x" too,
// which on a system with drives names a folder outside the area.
bool isRootedOrDrive(std::string_view text) {
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return true;
    return text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == ':';
}

// The root counts as a part, and empty or "." parts are dropped: "/srv/save/" gives "/", "srv",
// "save". Comparing such lists rather than text keeps "/srv/save2" from counting as inside
// "/srv/save".
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : path) {
        std::string s = part.string();
        if (!s.empty() && s != ".") parts.push_back(std::move(s));
    }
    return parts;
}

// The host and null areas, like unknown numbers, have no folder, so paths in them do not resolve.
std::optional<std::string> areaBase(const FileAreas& areas, int area) {
    if (area == FILEHELPER_AREA_SAVEDATA) {
        if (areas.saveFolder.empty()) return std::nullopt;
        return areas.saveFolder;
    }
    if (area == FILEHELPER_AREA_GAMEDATA) {
        std::string base = areas.vfs ? areas.vfs->writableFolder() : std::string();
        return base.empty() ? std::string(".") : base;
    }
    return std::nullopt;
}

// Resolves links in the part of the path that exists and keeps the rest as text, so a file still
// to be created can be checked too.
std::optional<fs::path> normalised(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    fs::path result = fs::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return result.lexically_normal();
}

// Owns one descriptor and closes it on every return path. Pass it by reference: a copy would close
// the same descriptor a second time.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

int openFlagsOf(const char* mode) {
    switch (mode[0]) {
        case 'r':
            return O_RDONLY;
        case 'w':
            return O_WRONLY | O_CREAT | O_TRUNC;
        case 'a':
            return O_WRONLY | O_CREAT | O_APPEND;
        default:
            return -1;
    }
}

// Takes over `fd` when it names a regular file; anything else (a folder, a pipe) is closed.
std::FILE* streamOfRegularFile(Fd& fd, const char* mode) {
    struct stat st;
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int flags = ::fcntl(fd.fd, F_GETFL);
    // Both callers open with O_NONBLOCK; a regular file goes back to blocking mode before stdio
    // uses it.
    if (flags < 0 || ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
    std::FILE* stream = ::fdopen(fd.fd, mode);
    // Ownership moves only once fdopen succeeds; from then on fclose closes the descriptor.
    if (stream) fd.release();
    return stream;
}

}  // namespace

// A save name is one flat file name: "myLevels/toc.json" becomes "myLevels_toc.json". "." and ".."
// become empty, which resolveHostPath rejects.
std::string sanitizeSaveFileName(std::string_view name) {
    std::string result(name);
    std::replace(result.begin(), result.end(), '/', '_');
    std::replace(result.begin(), result.end(), '\\', '_');
    if (result == "." || result == "..") result.clear();
    return result;
}

std::optional<AreaPath> resolveHostPath(const FileAreas& areas, int area, std::string_view text) {
    std::string relative = area == FILEHELPER_AREA_SAVEDATA ? sanitizeSaveFileName(text) : std::string(text);
    // An embedded NUL would cut the name short at the system call, so the file opened would not be
    // the one checked.
    if (relative.empty() || relative.find('\0') != std::string::npos) return std::nullopt;
    if (isRootedOrDrive(relative)) return std::nullopt;
    std::optional<std::string> base = areaBase(areas, area);
    if (!base) return std::nullopt;

    // Either separator, as scripts were written for a system that has both.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    size_t start = 0;
    for (;;) {
        size_t end = relative.find('/', start);
        std::string_view part =
            std::string_view(relative).substr(start, end == std::string::npos ? end : end - start);
        // Only a whole part is refused, so "a..b" passes. This runs before normalising, which
        // would fold the ".." away and hide it.
        if (part == "..") return std::nullopt;
        if (end == std::string::npos) break;
        start = end + 1;
    }

    std::optional<fs::path> canonicalBase = normalised(*base);
    std::optional<fs::path> joined = normalised(fs::path(*base) / relative);
    if (!canonicalBase || !joined) return std::nullopt;
    std::vector<std::string> baseParts = components(*canonicalBase);
    std::vector<std::string> joinedParts = components(*joined);
    // A link inside the area that leads outside shows up here, as both paths have their links
    // resolved. The area folder itself passes; openInArea turns it down.
    if (joinedParts.size() < baseParts.size() ||
        !std::equal(baseParts.begin(), baseParts.end(), joinedParts.begin())) {
        return std::nullopt;
    }
    AreaPath result;
    result.path = joined->string();
    while (result.path.size() > 1 && result.path.back() == '/') result.path.pop_back();
    result.base = canonicalBase->string();
    while (result.base.size() > 1 && result.base.back() == '/') result.base.pop_back();
    return result;
}

// Looks at the last extension without regard to case, so "a.b.ZNARC" is protected. A leading dot
// starts no extension, so a file named just ".gm" is not.
bool isProtectedExtension(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (file == "." || file == "..") return false;
    size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension(file.substr(dot));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension == ".gm" || extension == ".znarc";
}

std::FILE* openInArea(const AreaPath& where, const char* mode) {
    int flags = mode ? openFlagsOf(mode) : -1;
    if (flags < 0) return nullptr;
    std::vector<std::string> baseParts = components(where.base);
    std::vector<std::string> parts = components(where.path);
    if (parts.size() <= baseParts.size() || !std::equal(baseParts.begin(), baseParts.end(), parts.begin()))
        return nullptr;

    Fd dir;
    dir.fd = ::open(where.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) return nullptr;
    // For base "/srv/save" and path "/srv/save/x/y.dat" the lists have 3 and 5 parts: the loop
    // opens "x" at index 3, and "y.dat" is left for the final open. O_NOFOLLOW makes a link in
    // either place fail.
    for (size_t i = baseParts.size(); i + 1 < parts.size(); ++i) {
        Fd next;
        next.fd = ::openat(dir.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next.fd < 0) return nullptr;
        ::close(dir.fd);
        dir.fd = next.release();
    }
    // Non-blocking only for the open itself: a pipe planted in the area must not hang us.
    Fd file;
    file.fd = ::openat(dir.fd, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (file.fd < 0) return nullptr;
    return streamOfRegularFile(file, mode);
}

std::FILE* openFileWide(const std::string& path, const char* mode) {
    int flags = mode ? openFlagsOf(mode) : -1;
    if (flags < 0) return nullptr;
    Fd file;
    file.fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (file.fd < 0) return nullptr;
    return streamOfRegularFile(file, mode);
}

std::optional<std::string> readSaveFile(const FileAreas& areas, std::string_view name) {
    std::optional<AreaPath> where = resolveHostPath(areas, FILEHELPER_AREA_SAVEDATA, name);
    if (!where) return std::nullopt;
    std::FILE* stream = openInArea(*where, "rb");
    if (!stream) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    bool failed = false;
    for (;;) {
        size_t n = std::fread(buffer, 1, sizeof buffer, stream);
        bytes.append(buffer, n);
        // A short read means end of file or an error, and ferror tells which. An empty file yields
        // empty text, not nothing.
        if (n < sizeof buffer) {
            failed = std::ferror(stream) != 0;
            break;
        }
    }
    std::fclose(stream);
    if (failed) return std::nullopt;
    return bytes;
}

bool writeSaveFileAtomic(const FileAreas& areas, std::string_view name, std::string_view bytes) {
    std::optional<AreaPath> where = resolveHostPath(areas, FILEHELPER_AREA_SAVEDATA, name);
    // The extension is checked on the resolved path, so a link to a protected file is caught as
    // well.
    if (!where || isProtectedExtension(where->path)) return false;
    if (!platform::createDirectories(where->base)) return false;
    return platform::writeFileAtomic(where->path, bytes);
}

// Makes an uppercase name of at most 8 characters, a dot and 3 more, keeping the end of a long
// stem: "progress_slot1.xml.z" becomes "PROGRESS_SLOT1.ZML", then "SS_SLOT1.ZML". Different long
// names can therefore give the same short one.
std::string shortSaveFileName(std::string_view name) {
    std::string text(name);
    if (size_t at = text.find(".xml.z"); at != std::string::npos) {
        text.replace(at, 6, ".zml");
    } else if (size_t at2 = text.find(".json.z"); at2 != std::string::npos) {
        text.replace(at2, 7, ".zsn");
    }
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        } else if (!(c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
            c = '_';
        }
    }
    // The first dot ends the stem, so later dots count as extension: "A.B.CDEF" is cut to "A.B.C".
    size_t dot = text.find('.');
    if (dot != std::string::npos && text.size() - dot - 1 > 3) text.resize(dot + 4);
    size_t stem = dot == std::string::npos ? text.size() : dot;
    if (stem > 8) text.erase(0, stem - 8);
    return text;
}

std::optional<std::string> compressForSave(std::string_view bytes) {
    if (bytes.size() > 4294967167ull) return std::nullopt;
    // zlib's own bound: a fixed margin is too small for large incompressible data.
    uLongf capacity = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(capacity, '\0');
    static const char kNothing = 0;
    // An empty view may hold a null pointer; zlib gets a valid address instead.
    const char* source = bytes.empty() ? &kNothing : bytes.data();
    int status = compress2(reinterpret_cast<Bytef*>(out.data()), &capacity,
                           reinterpret_cast<const Bytef*>(source), static_cast<uLong>(bytes.size()), 9);
    if (status != Z_OK) return std::nullopt;
    // compress2 has replaced the capacity with the length actually written.
    out.resize(capacity);
    return out;
}

std::string consoleDataPath(std::string_view path) {
    constexpr std::string_view kPrefix = "Trundel/";
    if (path.substr(0, kPrefix.size()) != kPrefix) return {};
    return "Zol_" + std::string(path);
}
