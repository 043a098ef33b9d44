// A read-only file handle that closes itself; reads are positioned, so no call depends on where an
// earlier one left off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for binary reading; other readers and writers stay allowed.
    bool openRead(const std::string& path);
    bool isOpen() const { return m_fd >= 0; }
    void close();

    // Current length of the file, or -1 when it cannot be determined.
    std::int64_t length() const;
    // Reads exactly `count` bytes at `offset`; false on an error or when the file ends first.
    bool readAt(std::uint64_t offset, void* into, std::size_t count) const;

private:
    int m_fd = -1;
};

}  // namespace platform
