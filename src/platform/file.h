// A read-only file handle that closes itself; reads are positioned, so no call depends on where an
// earlier one left off. A file reached by its path on every use keeps its descriptor while unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

struct FileIdentity;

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
    // The open file's identity (see FileIdentity).
    bool identity(FileIdentity& out) const;

private:
    int m_fd = -1;
};

// Which file a path names, who may read it, and when its status last changed. Two equal identities
// taken while one descriptor holds the file open mean the same file, still readable by the same rules.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What `path` names now, links followed; false when nothing can be found there.
bool pathIdentity(const std::string& path, FileIdentity& out);

// A file read through its path on every use, as if opened afresh each time. The descriptor of the
// last use is kept while the path still names the same unchanged file, so a use costs one status
// query instead of an open and a close; a file replaced, moved, removed or changed is opened again
// (or not found), exactly as a fresh open would find it. Copies start without a descriptor.
class PathFile {
public:
    PathFile() = default;
    PathFile(const PathFile&) {}
    PathFile& operator=(const PathFile&);
    PathFile(PathFile&& other) noexcept : m_file(std::move(other.m_file)), m_identity(other.m_identity) {}
    PathFile& operator=(PathFile&& other) noexcept;

    // Calls `use` with the file `path` names now, opened for reading; false without calling it when
    // the file cannot be opened, else what `use` returns. Uses are serialised.
    template <typename Use>
    bool withFile(const std::string& path, Use&& use) {
        std::lock_guard<std::mutex> lock(m_lock);
        const File* file = current(path);
        return file && use(*file);
    }

private:
    const File* current(const std::string& path);

    std::mutex m_lock;
    File m_file;
    FileIdentity m_identity;
};

}  // namespace platform
