// The level command: unpack a .json.z level to readable JSON, pack JSON the way the game saves
// levels (zlib level 9), and validate a level's structure and references.
#pragma once

#include <cstddef>
#include <string>

#include "tools/assets/tool_args.h"

struct GameFiles;

int runLevelUnpack(ToolArgs& args);
int runLevelPack(ToolArgs& args);
int runLevelValidate(ToolArgs& args);

// Most a level may inflate to; a stream that would grow past it is refused.
constexpr std::size_t levelInflateLimit = std::size_t(1) << 30;

// The level's text: the inflated stream when the data has a zlib header, else the data itself.
bool inflateLevel(GameFiles& files, const std::string& path, std::string& text, std::string& error,
                  std::size_t maxOutput = levelInflateLimit);
