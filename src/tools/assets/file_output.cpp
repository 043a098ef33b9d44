/*
 * Writes a file without a name, or under a temporary one, and gives it the target name after its
 * last byte is written. An unnamed file linked into place is tried first; if that fails, a
 * temporary file in the same folder is renamed over the target. Both work relative to an open
 * folder descriptor. One entry point takes a plain path whose folder must exist; the other walks a
 * relative path below a root part by part, creates folders on the way, and keeps the root open
 * between writes.
 */
#include "tools/assets/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/fs.h"

namespace {

// Sole owner of a file descriptor, with -1 for none. Moving empties the source, so each descriptor
// is closed once.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives up ownership without closing, for callers that need to see the result of close
    // themselves.
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The process id separates running processes and the counter separates calls within one.
// Multiplying by an odd number maps distinct counter values to distinct results, so suffixes do
// not repeat until the counter wraps.
std::string randomSuffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return std::to_string(::getpid()) + "." + std::to_string(seed ^ (counter++ * 2654435761u));
}

// A temporary file in a folder that is removed again unless committed by renaming it over the target.
class TemporaryFile {
public:
    TemporaryFile(int folder, const std::string& leaf) : m_folder(folder) {
        for (int attempt = 0; attempt < 16 && !m_fd.valid(); ++attempt) {
            m_name = leaf + ".tmp." + randomSuffix();
            m_fd = Descriptor(
                ::openat(folder, m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!m_fd.valid() && errno != EEXIST) break;
        }
        m_created = m_fd.valid();
        // errno is still the one from openat, because an empty Descriptor makes no system call
        // when it is assigned or destroyed. After sixteen taken names it is EEXIST.
        if (!m_created) m_error = errno;
    }
    ~TemporaryFile() {
        m_fd.reset();
        // Covers a failed write as well as a failed rename. The folder descriptor is borrowed and
        // has to stay open until here.
        if (m_created && !m_committed) ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int error() const { return m_error; }

    bool write(const Bytes& bytes) {
        // If creation failed, m_error already holds the reason. A second call also ends here,
        // since a successful write closes the descriptor.
        if (!m_fd.valid()) return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            // write may take fewer bytes than asked, so the loop goes on from where it stopped.
            done += static_cast<std::size_t>(n);
        }
        // close can report a write error that was held back, so it is checked before the rename.
        // Releasing first keeps the destructor from closing the same number again.
        if (::close(m_fd.release()) != 0) {
            m_error = errno;
            return false;
        }
        return true;
    }

    bool commit(const std::string& leaf) {
        // Both names are in one folder, so the rename stays on one file system and swaps the
        // target in a single step. A link at the target name is replaced, not followed.
        if (::renameat(m_folder, m_name.c_str(), m_folder, leaf.c_str()) != 0) {
            m_error = errno;
            return false;
        }
        m_committed = true;
        return true;
    }

private:
    int m_folder;
    std::string m_name;
    Descriptor m_fd;
    bool m_created = false;
    bool m_committed = false;
    int m_error = 0;
};

// Reports no reason, as its caller falls back to the temporary file, which records its own error.
bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A file without a name, given its name only once complete: no one sees it half written, and there is
// no temporary name to rename. False when the folder offers no such files or the name is taken.
bool linkUnnamedFile(int folder, const std::string& leaf, const Bytes& bytes) {
    Descriptor fd(::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (!fd.valid() || !writeAll(fd.get(), bytes)) return false;
    std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    // Following the /proc entry links the open file itself instead of the symbolic link. linkat
    // does not replace an existing name, so overwriting goes through the rename.
    if (::linkat(AT_FDCWD, self.c_str(), folder, leaf.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    // The name already exists at this point, so a failed close has to take it away again before
    // the fallback starts.
    if (::close(fd.release()) != 0) {
        ::unlinkat(folder, leaf.c_str(), 0);
        return false;
    }
    return true;
}

// The error code is set when both ways have failed, and it comes from the second, which starts
// over with all the bytes.
bool writeInFolder(int folder, const std::string& leaf, const Bytes& bytes, int& error) {
    if (linkUnnamedFile(folder, leaf, bytes)) return true;
    // An existing target is replaced whole by renaming a complete temporary file over it.
    TemporaryFile file(folder, leaf);
    if (!file.write(bytes) || !file.commit(leaf)) {
        error = file.error();
        return false;
    }
    return true;
}

// Empty parts are kept: "a/b" gives "a", "b"; "a/" gives "a", ""; an empty path gives one empty
// part. The result is therefore never empty, and the caller may take back().
std::vector<std::string> splitPath(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool writeFileAtomic(const std::string& path, const Bytes& bytes, std::string& error) {
    // The leaf is what follows the last '/', so the temporary name never leaves the target's folder.
    std::size_t slash = path.rfind('/');
    // "a.wav" gives ".", "/a.wav" gives "/", and "out/a.wav" gives "out".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        error = platform::errorText(EISDIR);
        return false;
    }
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int code = 0;
    if (!dir.valid()) {
        error = platform::errorText(errno);
        return false;
    }
    if (!writeInFolder(dir.get(), leaf, bytes, code)) {
        error = platform::errorText(code);
        return false;
    }
    return true;
}

bool writeFileInside(const std::string& root, const std::string& relative, const Bytes& bytes,
                     std::string& error) {
    // The root is opened anew for each call; several files under one root can share one
    // OutputFolder instead.
    OutputFolder folder(root);
    return folder.write(relative, bytes, error);
}

OutputFolder::OutputFolder(std::string root) : m_root(std::move(root)) {}

OutputFolder::~OutputFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

bool OutputFolder::write(const std::string& relative, const Bytes& bytes, std::string& error) {
    const std::string& root = m_root;
    std::string target = platform::joinPath(root, relative);
    // The root is created and opened at the first write, so an OutputFolder that writes nothing
    // leaves no folder behind. Later writes reuse the descriptor.
    if (m_fd < 0) {
        std::string rootError;
        if (!platform::createDirectories(root, &rootError)) {
            error = "cannot create " + root + ": " + rootError;
            return false;
        }
        // The output folder itself may be a link the user chose; nothing below it is followed.
        m_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            error = "cannot create " + root + ": " + platform::errorText(errno);
            return false;
        }
    }
    std::vector<std::string> parts = splitPath(relative);
    std::string leaf = parts.back();
    parts.pop_back();
    std::string reached = root;
    int current = m_fd;
    // Owns the deepest folder opened so far, while current is just a borrowed number. The root's
    // descriptor stays out of it, or it would be closed after the first file.
    Descriptor dir;
    for (const std::string& part : parts) {
        // Skipping empty parts also keeps "/a/b" below the root.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            error = "cannot write " + target + ": the path leaves the output folder";
            return false;
        }
        reached = platform::joinPath(reached, part);
        int fd = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // EEXIST means something else created the name in between. The second open applies the
            // same no-link rule to whatever is there now.
            if (::mkdirat(current, part.c_str(), 0777) != 0 && errno != EEXIST) {
                error = "cannot create " + reached + ": " + platform::errorText(errno);
                return false;
            }
            fd = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // Saved at once because fstatat may overwrite errno. The check is needed since the
            // open's code alone does not tell a link from an ordinary file.
            int code = errno;
            struct stat info {};
            bool link =
                ::fstatat(current, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            error = "cannot create " + reached + ": " +
                    (link ? std::string("a symbolic link is not followed") : platform::errorText(code));
            return false;
        }
        // The assignment closes the parent, which is no longer needed once its child is open.
        dir = Descriptor(fd);
        current = dir.get();
    }
    int code = 0;
    // A path ending in '/' has an empty leaf and is refused here, after its folders were made.
    if (leaf.empty() || leaf == "." || leaf == ".." || !writeInFolder(current, leaf, bytes, code)) {
        error = "cannot write " + target;
        return false;
    }
    return true;
}
