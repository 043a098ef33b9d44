// The checks a level passes before it ships: the keys and number types the game reads, screens,
// entities and the uids that link them, and, with the game data, colour schemes and entity scripts.
// Findings are counted and handed to the sink at once, in rule order; the validator itself never fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tools/assets/tool_json.h"

struct GameFiles;

struct LevelCheckCounts {
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
};

// Receives each finding as its whole line ("error: ...\n" or "warning: ...\n").
using LevelFindingSink = std::function<void(std::string_view line)>;

// Without game files the colour-scheme and entity-script rules are skipped. The default sink is the
// standard output.
void validateLevel(const JsonValue& level, GameFiles* files, bool checkScripts, LevelCheckCounts& counts,
                   const LevelFindingSink& sink = {});

void reportLevelError(LevelCheckCounts& counts, const LevelFindingSink& sink, std::string_view message);
void reportLevelWarning(LevelCheckCounts& counts, const LevelFindingSink& sink, std::string_view message);

// "Trundel_EntityPacks_Stomper" is defined by Trundel/EntityPacks/Stomper.gm.
std::string entityScriptPath(std::string_view type);
