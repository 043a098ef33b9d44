/*
 * Creates folders and writes files below one root folder, reaching each through descriptors
 * instead of whole paths. Both operations first split the relative name and refuse unsuitable
 * parts, then walk down from the root descriptor one folder at a time, each opened relative to the
 * one before. makeParentFolders creates what is missing on that walk, while writeFile expects the
 * folders to be there. open must have succeeded before either is called, or they fail with EBADF.
 */
#include "platform/confined_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/atomic_write.h"
#include "platform/fs.h"

namespace platform {
namespace {

constexpr int kCreateAttempts = 100;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool failErrno(std::string* error, int e) {
    return fail(error, errorText(e));
}

// Cuts the name at each '/': "a/b.txt" gives "a" and "b.txt", while "", "/a", "a/" and "a//b" all
// fail on an empty part. On success there is at least one part, so parts.back() is valid. The
// parts are views into `relative` and last only as long as its characters do.
bool splitSafe(std::string_view relative, std::vector<std::string_view>& parts) {
    parts.clear();
    size_t pos = 0;
    for (;;) {
        size_t next = relative.find('/', pos);
        std::string_view part = relative.substr(pos, next == std::string_view::npos ? next : next - pos);
        if (part.empty() || part == "." || part == "..") return false;
        // The system calls take C strings, which end at the first NUL, so a part holding one would
        // name something other than what was checked here.
        for (char c : part)
            if (c == '\0') return false;
        parts.push_back(part);
        if (next == std::string_view::npos) return true;
        pos = next + 1;
    }
}

// Opens the folder `name` inside `dirFd`, making it when `create` is set; a link there is refused.
int openChildFolder(int dirFd, const std::string& name, bool create, std::string* error) {
    // EEXIST is let through whatever holds the name; the open below then accepts it only if it is
    // a real folder.
    if (create && ::mkdirat(dirFd, name.c_str(), 0777) != 0 && errno != EEXIST) {
        failErrno(error, errno);
        return -1;
    }
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    // Kept because fstatat may overwrite errno, and the caller should hear why the open failed.
    int e = errno;
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        fail(error, "refusing to follow the link " + name);
    else
        failErrno(error, e);
    return -1;
}

}  // namespace

ConfinedFolder::~ConfinedFolder() {
    if (m_rootFd >= 0) ::close(m_rootFd);
}

bool ConfinedFolder::open(const std::string& root, std::string* error) {
    if (m_rootFd >= 0) ::close(m_rootFd);
    m_rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0) return failErrno(error, errno);
    return true;
}

bool ConfinedFolder::makeParentFolders(std::string_view relative, std::string* error) {
    std::vector<std::string_view> parts;
    if (m_rootFd < 0) return failErrno(error, EBADF);
    if (!splitSafe(relative, parts)) return failErrno(error, EINVAL);
    Fd current;
    int dirFd = m_rootFd;
    // The last part is the file's own name and is left alone: for "a/b/c.txt" the loop opens a,
    // then b. A name with a single part opens nothing and stays at the root.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int fd = openChildFolder(dirFd, std::string(parts[i]), true, error);
        if (fd < 0) return false;
        // The parent is closed only once the child is open, since the child was looked up through
        // it. `current` never holds the root descriptor, which belongs to the object.
        if (current.fd >= 0) ::close(current.fd);
        current.fd = fd;
        dirFd = fd;
    }
    return true;
}

bool ConfinedFolder::writeFile(std::string_view relative, const std::uint8_t* data, std::size_t count,
                               std::string* error) {
    std::vector<std::string_view> parts;
    if (m_rootFd < 0) return failErrno(error, EBADF);
    if (!splitSafe(relative, parts)) return failErrno(error, EINVAL);
    Fd current;
    int dirFd = m_rootFd;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int fd = openChildFolder(dirFd, std::string(parts[i]), false, error);
        if (fd < 0) return false;
        if (current.fd >= 0) ::close(current.fd);
        current.fd = fd;
        dirFd = fd;
    }
    const std::string name(parts.back());

    // A fresh temporary name, then a rename over the name: a link or a second hard link at the
    // target is replaced, never written through.
    std::string temp;
    Fd out;
    for (int attempt = 0; attempt < kCreateAttempts && out.fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp.%llu", randomNameNumber() % 1000000000000ull);
        temp = name + suffix;
        out.fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out.fd < 0 && errno != EEXIST) return failErrno(error, errno);
    }
    if (out.fd < 0) return failErrno(error, EEXIST);

    // Removes the temporary file on every return before the rename has succeeded. It is declared
    // after `current` and `temp`, so it is destroyed before them, while the folder descriptor and
    // the name it uses are still good.
    struct Remover {
        int dirFd;
        const std::string& name;
        bool keep = false;
        ~Remover() {
            if (!keep) ::unlinkat(dirFd, name.c_str(), 0);
        }
    } remover{dirFd, temp};

    const std::uint8_t* p = data;
    while (count > 0) {
        ssize_t n = ::write(out.fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failErrno(error, errno);
        }
        p += n;
        count -= std::size_t(n);
    }
    int fd = out.fd;
    // Given up before the close, so the destructor of `out` does not close the number a second
    // time.
    out.fd = -1;
    if (::close(fd) != 0) return failErrno(error, errno);
    if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) return failErrno(error, errno);
    remover.keep = true;
    return true;
}

}  // namespace platform
