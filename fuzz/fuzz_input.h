// The readers of archives take a path, so each fuzz input is put in one in-memory file that the
// reader opens by name like any other file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzFile {
public:
    FuzzFile();
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // Replaces the file's bytes with these.
    void write(const std::uint8_t* data, std::size_t size);
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};
