// A folder that files are written beneath and nowhere else: every folder on the way down is opened
// without following links, and a file replaces its name by rename, never writing through a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class ConfinedFolder {
public:
    ConfinedFolder() = default;
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    // Opens the root folder, which must exist; the root itself may be reached through a link.
    bool open(const std::string& root, std::string* error = nullptr);

    // Relative names are '/'-separated parts, none of them empty, "." or ".."; anything else is
    // refused. Creates the folders that lead to the file `relative` below the root.
    bool makeParentFolders(std::string_view relative, std::string* error = nullptr);
    // Writes the file `relative` below the root, replacing what was there; its folders must exist.
    bool writeFile(std::string_view relative, const std::uint8_t* data, std::size_t count,
                   std::string* error = nullptr);

private:
    int m_rootFd = -1;
};

}  // namespace platform
