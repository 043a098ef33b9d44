// colours.dat as the tool reads it: named colours and the s<N>_<role> entries of colour schemes,
// in file order, with the lookups and conversions the palette and level commands share.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/core/two_colour_palette.h"
#include "tools/assets/tool_json.h"

struct GameFiles;

struct ColourEntry {
    std::string name;  // a role within a scheme, or a named colour's name
    float r = 0, g = 0, b = 0;
};

struct ColourTable {
    std::map<int, std::vector<ColourEntry>> schemes;  // ascending scheme number
    std::vector<ColourEntry> named;
};

constexpr std::string_view defaultColoursPath = "Trundel/colours.dat";

// Most a compressed colours file may inflate to.
constexpr std::size_t coloursInflateLimit = std::size_t(1) << 30;

// A disk file when one exists, else the game data's; a zlib stream is inflated first. Bytes that
// neither inflate nor read as text fail as a corrupt stream.
bool loadColoursFile(GameFiles& files, const std::string& path, ColourTable& table, std::string& error,
                     std::size_t maxOutput = coloursInflateLimit);
bool parseColoursDat(std::string_view text, ColourTable& table, std::string& error);

const ColourEntry* findSchemeColour(const ColourTable& table, int scheme, std::string_view role);
// Roles with both a _fill and an _out colour in the scheme, in file order of their fill, each once.
std::vector<std::string> listPairRoles(const ColourTable& table, int scheme);
RgbBytes colourToBytes(const ColourEntry& colour);
JsonValue colourToJson(const ColourEntry& colour);
std::optional<RgbBytes> parseHexColour(std::string_view text);
