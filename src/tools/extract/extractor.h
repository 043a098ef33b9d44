// znarc_extract: writes every file of one archive into a folder, as the game would read it, and
// never anywhere outside that folder. Keeps going after a failed file and reports counts at the end.
#pragma once

#include <string>
#include <string_view>

namespace platform {
class ConfinedFolder;
}

int extractorMain(int argc, char** argv);

// Creates the folders that lead to the file `name` below the output folder.
bool makeOutputDirectories(platform::ConfinedFolder& output, std::string_view name, std::string& error);

// Whether a normalised archive name may be written below the output folder.
bool isSafeOutputName(std::string_view name);
