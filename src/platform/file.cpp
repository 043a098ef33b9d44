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

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool File::openRead(const std::string& path) {
    close();
    // Non-blocking, so a pipe or a device in place of a file fails at once instead of hanging.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::int64_t File::length() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

bool File::readAt(std::uint64_t offset, void* into, std::size_t count) const {
    auto* out = static_cast<unsigned char*>(into);
    if (fd_ < 0 || offset > std::uint64_t(INT64_MAX) - count) return false;
    while (count > 0) {
        ssize_t n = ::pread(fd_, out, count, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        out += n;
        offset += std::uint64_t(n);
        count -= std::size_t(n);
    }
    return true;
}

}  // namespace platform
