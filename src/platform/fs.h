// Files and folders on a POSIX system: UTF-8 paths, status queries that follow links, folder
// listings and whole-file reads. Nothing here prints; failures come back as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class PathKind {
    missing,    // nothing there (no such entry, or a path part that is not a folder)
    regular,    // a regular file
    directory,  // a folder
    other,      // a device, a pipe, a socket...
    unknown,    // the status could not be determined; `error` says why
};

struct PathStatus {
    PathKind kind = PathKind::missing;
    int error = 0;  // errno of a failed query; 0 when the query succeeded
};

// Status of what the path names, links followed (a dangling link is missing).
PathStatus pathStatus(const std::string& path);
// Status of the entry itself: a link answers `other` and `isLink` tells it apart.
PathStatus linkStatus(const std::string& path, bool* isLink);

bool isDirectory(const std::string& path);    // links followed
bool isRegularFile(const std::string& path);  // links followed

// The entries of a folder in the order the system lists them, "." and ".." left out. False when the
// folder cannot be opened or the listing fails midway; names found before a failure stay in `names`.
bool listDirectory(const std::string& folder, std::vector<std::string>& names);

// `folder` + '/' + `relative`; no separator is doubled when the folder already ends with one.
std::string joinPath(std::string_view folder, std::string_view relative);
// The folder part of a path ("" when there is none, "/" for a file at the root).
std::string parentPath(std::string_view path);
// The path made absolute against the working folder; lexically only, links are not resolved.
std::string absolutePath(const std::string& path);

// The system's message for an errno value.
std::string errorText(int error);

// Creates the folder and every missing folder above it. `created` (optional) tells whether anything
// was made; on failure `error` (optional) holds the system's message.
bool createDirectories(const std::string& folder, std::string* error = nullptr, bool* created = nullptr);

// The whole file in binary; false when it cannot be opened, is no regular file or a read fails.
bool readFile(const std::string& path, std::vector<std::uint8_t>& out);
// The whole file as a byte string; nothing when it cannot be opened, is no regular file or a read fails.
std::optional<std::string> readWholeFile(const std::string& path);

// Why the path cannot be read as a whole file, for a message after it: "is a folder", "is not a
// regular file" (a device, a pipe, a socket) or the system's reason; empty when it is a regular
// file that opens.
std::string notReadableReason(const std::string& path);

}  // namespace platform
