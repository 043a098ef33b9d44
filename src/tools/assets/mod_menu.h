// The editor menu of an instrument overlay: a copy of the retail menu file with a hook line that
// loads a generated script appending the overlay's instruments, by section, to the Notes page. Both
// files are derived from the retail text and the overlay's scripts, so regenerating is idempotent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/assets/game_files.h"
#include "tools/assets/instrument_script.h"

// The header of every instrument script of the overlay whose header is valid, in path order.
std::vector<ModInstrumentHeader> scanModInstruments(const std::string& overlay);
std::optional<ModInstrumentHeader> readModHeader(const std::string& path);

// The retail menu text with the hook lines in place of any earlier ones.
std::string buildMenuHookFile(const std::string& retailText);
std::string buildMenuScript(const std::vector<ModInstrumentHeader>& instruments, std::size_t& sections);

// Regenerates the two menu files, or removes them when the overlay has no instruments.
int writeModMenu(const std::string& overlay, const GameFileOptions& options);
