// qb_assets fsa: info, export and import of sprite containers through frames.json and one PNG per
// frame, and roundtrip, which proves the codec and compares it with the game's own loader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "graphics/core/two_colour_palette.h"
#include "tools/assets/fsa_codec.h"
#include "tools/assets/tool_args.h"
#include "tools/assets/tool_json.h"

struct GameFiles;

extern const std::string_view fsaUsage;

int runFsaInfo(ToolArgs& args);
int runFsaExport(ToolArgs& args);
int runFsaImport(ToolArgs& args);
int runFsaRoundtrip(ToolArgs& args);

struct PreviewPalette {
    RolePalette colours{};
    std::string name;
};

// Takes --scheme, --pair, --fill, --outline and --colours out of the arguments.
bool selectPreviewPalette(ToolArgs& args, GameFiles& files, PreviewPalette& palette, std::string& error);
std::string frameFileName(std::size_t index, const FsaFrame& frame);
// A missing key is empty bytes; anything but a string of hex digit pairs fails.
bool readHexMember(const JsonValue& object, std::string_view key, Bytes& out, std::string& error);

struct RoundtripStats {
    std::size_t files = 0;
    std::size_t frames = 0;
    std::size_t byteExact = 0;
    std::size_t differ = 0;
    std::size_t unreadable = 0;
    std::size_t hostDifferences = 0;
};

void checkRoundtripFile(const std::string& name, const Bytes& bytes, RoundtripStats& stats, bool verbose);
