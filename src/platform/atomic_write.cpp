/*
 * Puts a file's new content under a temporary name and then renames it over the target.
 * writeFileAtomic runs the whole path: make the folders, create, write, commit. Code that uses
 * TempFile directly keeps the same order, since write, flush and commit fail with EBADF unless
 * create has left a descriptor open. Until the rename succeeds, the destructor removes the
 * temporary file, so early returns need no cleanup of their own.
 */
#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/fs.h"

namespace platform {
namespace {

constexpr int kCreateAttempts = 100;

void setError(std::string* error, int e) {
    if (error) *error = errorText(e);
}

// The rename is only durable once the folder that holds the name is flushed too.
void syncFolderOf(const std::string& path) {
    const std::string folder = parentPath(path);
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

unsigned long long randomNameNumber() {
    // One engine per thread, seeded on that thread's first call, so concurrent callers need no
    // lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine();
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_committed && !m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
}

bool TempFile::create(const std::string& target, std::string* error, unsigned mode) {
    discard();
    m_committed = false;
    m_target = target;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        char suffix[32];
        // The remainder has at most 12 digits, so the suffix is at most 17 characters plus the
        // terminator and fits the buffer.
        std::snprintf(suffix, sizeof suffix, ".tmp.%llu", randomNameNumber() % 1000000000000ull);
        std::string candidate = target + suffix;
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            // open takes the umask off the mode, so 0666 under umask 022 becomes 0644; fchmod
            // ignores the umask.
            if (mode != kDefaultMode && ::fchmod(fd, mode) != 0) {
                setError(error, errno);
                ::close(fd);
                ::unlink(candidate.c_str());
                return false;
            }
            m_fd = fd;
            m_path = std::move(candidate);
            return true;
        }
        // Only a name already taken is worth another attempt; a missing folder or a full disk
        // would fail the same way again.
        if (errno != EEXIST) {
            setError(error, errno);
            return false;
        }
    }
    setError(error, EEXIST);
    return false;
}

bool TempFile::write(const void* data, std::size_t count, std::string* error) {
    if (m_fd < 0) {
        setError(error, EBADF);
        return false;
    }
    auto* p = static_cast<const unsigned char*>(data);
    while (count > 0) {
        // write may take fewer bytes than asked: with 10 left and 4 taken, p moves on by 4 and the
        // loop asks for the other 6.
        ssize_t n = ::write(m_fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, errno);
            return false;
        }
        p += n;
        count -= std::size_t(n);
    }
    return true;
}

bool TempFile::flush(std::string* error) {
    if (m_fd < 0) {
        setError(error, EBADF);
        return false;
    }
    if (::fsync(m_fd) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool TempFile::commit(std::string* error) {
    if (m_fd < 0) {
        setError(error, EBADF);
        return false;
    }
    if (::fsync(m_fd) != 0) {
        setError(error, errno);
        return false;
    }
    int fd = m_fd;
    // Cleared before the close, so that discard cannot close the same number again when close
    // reports an error.
    m_fd = -1;
    if (::close(fd) != 0) {
        setError(error, errno);
        return false;
    }
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
        setError(error, errno);
        return false;
    }
    // From here the temporary name is gone, and discard must no longer unlink it.
    m_committed = true;
    syncFolderOf(m_target);
    return true;
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
    std::string folder = parentPath(path);
    if (!folder.empty() && !createDirectories(folder, error)) return false;
    TempFile temp;
    if (!temp.create(path, error)) return false;
    if (!temp.write(bytes.data(), bytes.size(), error)) return false;
    return temp.commit(error);
}

}  // namespace platform
