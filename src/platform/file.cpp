/*
 * Reads files at given offsets through a descriptor that File owns, and lets PathFile reuse that
 * descriptor between uses of the same path. On each use PathFile asks for the path's present
 * identity and compares it with the one noted at the last open. A match returns the open file; a
 * mismatch opens the path again and notes the new identity.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform {

File::~File() {
    close();
}

// The source is left at -1, so its destructor does not close the descriptor that moved here.
File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool File::openRead(const std::string& path) {
    // Whatever was open is given up first, so after a failed open the object is closed and does
    // not still hold the earlier file.
    close();
    // Non-blocking, so a pipe or a device in place of a file fails at once instead of hanging.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return m_fd >= 0;
}

void File::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

namespace {

FileIdentity identityOf(const struct stat& st) {
    return {std::uint64_t(st.st_dev),        std::uint64_t(st.st_ino), std::uint32_t(st.st_mode),
            std::uint32_t(st.st_uid),        std::uint32_t(st.st_gid), std::int64_t(st.st_ctim.tv_sec),
            std::int64_t(st.st_ctim.tv_nsec)};
}

}  // namespace

std::int64_t File::length() const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

bool File::readAt(std::uint64_t offset, void* into, std::size_t count) const {
    auto* out = static_cast<unsigned char*>(into);
    if (m_fd < 0 || offset > std::uint64_t(INT64_MAX) - count) return false;
    while (count > 0) {
        // pread may return less than asked: with 10 bytes wanted and 4 read, the next round asks
        // for 6 at offset + 4.
        ssize_t n = ::pread(m_fd, out, count, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Zero means the end of the file came before `count` bytes; the part already read stays in
        // the buffer.
        if (n == 0) return false;
        out += n;
        offset += std::uint64_t(n);
        count -= std::size_t(n);
    }
    return true;
}

bool File::identity(FileIdentity& out) const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return false;
    out = identityOf(st);
    return true;
}

bool pathIdentity(const std::string& path, FileIdentity& out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    out = identityOf(st);
    return true;
}

// Copies nothing from `other`; it drops the descriptor held here, so the next use opens its path
// afresh.
PathFile& PathFile::operator=(const PathFile& other) {
    if (this != &other) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_file.close();
    }
    return *this;
}

PathFile& PathFile::operator=(PathFile&& other) noexcept {
    if (this != &other) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_file = std::move(other.m_file);
        m_identity = other.m_identity;
    }
    return *this;
}

// Runs under m_lock, taken by withFile. The returned pointer is to m_file itself, which the next
// call may close or reopen, so it must not be kept past the use.
const File* PathFile::current(const std::string& path) {
    FileIdentity now;
    if (!pathIdentity(path, now)) {
        m_file.close();
        return nullptr;
    }
    // The identity counts only while the file is open: an open descriptor keeps the inode number
    // from being given to another file.
    if (m_file.isOpen() && now == m_identity) return &m_file;
    // The descriptor's own status is kept: the path may have changed again between the two calls.
    if (!m_file.openRead(path) || !m_file.identity(m_identity)) {
        m_file.close();
        return nullptr;
    }
    return &m_file;
}

}  // namespace platform
