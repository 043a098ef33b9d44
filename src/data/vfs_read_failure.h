// Why the file system cannot read a path that a folder holds, so a refusal can say more than
// "failed to read": a folder or a device found where the file was looked for, or a file that does
// not open.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class Vfs;

// For a path that the community folder or an asset folder resolves (the one `Vfs::read` decides
// by) to something it cannot read: that entry's path, ": " and the reason ("is a folder", "is not a
// regular file", or the system's). Nothing when no folder holds the path or the file reads.
std::optional<std::string> describeFolderReadFailure(const Vfs& vfs, std::string_view path);
