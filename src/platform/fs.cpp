/*
 * Wraps POSIX file calls so that callers get values instead of raw errno handling. Status queries
 * run stat or lstat and pass through one helper that sorts the outcome into a kind plus the errno.
 * Folder listing and whole-file reading hold their handle in a small guard whose destructor closes
 * it on whichever return is taken. Joining and splitting paths is pure text work, while making a
 * path absolute asks the system for the working folder.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"

namespace platform {
namespace {

// Absence includes a path whose folder part is a file and a name too long to exist.
bool meansMissing(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

PathKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return PathKind::regular;
    if (S_ISDIR(mode)) return PathKind::directory;
    return PathKind::other;
}

// Reads errno itself, so it must run before any other call that could change it. `st` is looked at
// only when `rc` is 0, since a failed query leaves it unfilled.
PathStatus statusFrom(int rc, const struct stat& st) {
    if (rc == 0) return {kindOf(st.st_mode), 0};
    int error = errno;
    if (meansMissing(error)) return {PathKind::missing, error};
    return {PathKind::unknown, error};
}

struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) closedir(dir);
    }
};

}  // namespace

PathStatus pathStatus(const std::string& path) {
    struct stat st;
    int rc = ::stat(path.c_str(), &st);
    return statusFrom(rc, st);
}

PathStatus linkStatus(const std::string& path, bool* isLink) {
    struct stat st;
    int rc = ::lstat(path.c_str(), &st);
    // `rc` is tested first because `st` holds nothing usable after a failed lstat.
    if (isLink) *isLink = rc == 0 && S_ISLNK(st.st_mode);
    return statusFrom(rc, st);
}

bool isDirectory(const std::string& path) {
    return pathStatus(path).kind == PathKind::directory;
}

bool isRegularFile(const std::string& path) {
    return pathStatus(path).kind == PathKind::regular;
}

bool listDirectory(const std::string& folder, std::vector<std::string>& names) {
    DirCloser guard{::opendir(folder.c_str())};
    if (!guard.dir) return false;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Zeroing it before each call is what tells the two apart.
        errno = 0;
        struct dirent* entry = ::readdir(guard.dir);
        // The result is worked out before the guard runs closedir, so closing cannot disturb
        // errno.
        if (!entry) return errno == 0;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        names.emplace_back(name);
    }
}

std::string joinPath(std::string_view folder, std::string_view relative) {
    std::string out;
    out.reserve(folder.size() + 1 + relative.size());
    out.append(folder);
    // An empty folder gets no separator: "" and "a" give "a", not "/a", which would move the path
    // to the root.
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(relative);
    return out;
}

// "a//b" gives "a", "/b" gives "/", and "a/b/" gives "a/b", because the last slash counts even
// with nothing after it.
std::string parentPath(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // Trailing runs of separators belong to the folder part, except for the root itself.
    size_t end = slash;
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return "/";
    return std::string(path.substr(0, end));
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::string cwd;
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            cwd = buffer.data();
            break;
        }
        // ERANGE means the buffer was too short, so it doubles from 4096 to 8192 and on. Any other
        // failure hands the path back unchanged, still relative.
        if (errno != ERANGE) return path;
        buffer.resize(buffer.size() * 2);
    }
    if (path.empty() || path == ".") return cwd;
    return joinPath(cwd, path);
}

std::string errorText(int error) {
    return std::strerror(error);
}

// For "a/b" this makes "a", then "a/b". Folders made before a failure stay, and `created` is then
// already true.
bool createDirectories(const std::string& folder, std::string* error, bool* created) {
    if (created) *created = false;
    if (folder.empty()) return true;
    // Walk down from the top, making each missing folder; an existing folder is no error.
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        // Skips the empty pieces of a leading, doubled or trailing slash; for "/a" the slash at 0
        // makes nothing.
        if (next > 0 && next > pos) {
            std::string part = folder.substr(0, next);
            if (::mkdir(part.c_str(), 0777) == 0) {
                if (created) *created = true;
            } else {
                // Saved at once, because isDirectory below runs stat, which may overwrite errno.
                int e = errno;
                if (e != EEXIST || !isDirectory(part)) {
                    // The name is taken by something that is no folder, so the message says that
                    // instead of "exists".
                    if (e == EEXIST) e = ENOTDIR;
                    if (error) *error = errorText(e);
                    return false;
                }
            }
        }
        pos = next + 1;
    }
    return true;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    // Non-blocking, so a pipe in place of a file fails at once instead of hanging.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } guard{fd};
    // Only regular files have a whole to read: a device could stream forever.
    struct stat st;
    // Asks the open descriptor, not the path, so the answer is about the very file being read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The size only saves reallocations; the loop reads until the end, so a file that grows
    // meanwhile is still taken in.
    if (st.st_size > 0) out.reserve(size_t(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Drops the part already read, so a failed read leaves `out` empty.
            out.clear();
            return false;
        }
        if (n == 0) return true;
        out.insert(out.end(), chunk, chunk + n);
    }
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!readFile(path, bytes)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

std::string notReadableReason(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errorText(errno);
    // Checked before opening, because a folder can be opened read-only and would otherwise pass as
    // readable.
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errorText(errno);
    ::close(fd);
    return {};
}

}  // namespace platform
