// How the tool puts files on disk: a file appears under its name only when complete (a new one is
// written unnamed and linked in, an existing one replaced by renaming a temporary file over it), so a
// failed write never leaves a half-written target behind.
#pragma once

#include <string>

#include "tools/assets/tool_args.h"

// Writes the file at `path`; its folder must exist. On failure `error` holds the system's message.
bool writeFileAtomic(const std::string& path, const Bytes& bytes, std::string& error);

// Writes `relative` ('/'-separated) under the folder `root`, creating the folders on the way. Nothing
// inside `root` is reached through a symbolic link, so the file cannot land outside it. On failure
// `error` holds a whole sentence naming the path.
bool writeFileInside(const std::string& root, const std::string& relative, const Bytes& bytes,
                     std::string& error);

// The same for many files under one root, which is made and opened once, at the first write.
class OutputFolder {
public:
    explicit OutputFolder(std::string root);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    bool write(const std::string& relative, const Bytes& bytes, std::string& error);

private:
    std::string m_root;
    int m_fd = -1;
};
