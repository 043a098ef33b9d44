// Files replaced whole: the bytes go to a fresh temporary file beside the target, opened exclusively,
// flushed to disk and renamed over the target, so readers see either the old file or the new one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A temporary file that is removed when it goes out of scope unless it was committed.
class TempFile {
public:
    static constexpr unsigned kDefaultMode = 0666;

    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates `target` + ".tmp." + random digits, exclusively; a name already taken is never reused.
    // A `mode` other than the default is set exactly, whatever the umask.
    bool create(const std::string& target, std::string* error = nullptr, unsigned mode = kDefaultMode);
    bool write(const void* data, std::size_t count, std::string* error = nullptr);
    // Flushes what was written to disk, so a failure shows before the rename is tried.
    bool flush(std::string* error = nullptr);
    // Flushes the file to disk, closes it and renames it over the target.
    bool commit(std::string* error = nullptr);

    const std::string& path() const { return m_path; }

private:
    void discard();

    int m_fd = -1;
    std::string m_path;
    std::string m_target;
    bool m_committed = false;
};

// Writes `bytes` as the whole of `path`, creating missing folders on the way; false on any failure,
// in which case the target keeps its earlier content and no temporary file is left behind.
bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// A fresh random number for temporary names.
unsigned long long randomNameNumber();

}  // namespace platform
