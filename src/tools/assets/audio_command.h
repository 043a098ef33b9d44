// The audio command: reports on WAV and VAG files and what the game makes of them, converts VAG to
// WAV and WAV to VAG, and brings WAV files to the game's sample layout.
#pragma once

#include <string>

#include "tools/assets/game_files.h"
#include "tools/assets/tool_args.h"

int runAudioInfo(ToolArgs& args);
int runAudioDecode(ToolArgs& args);
int runAudioEncode(ToolArgs& args);
int runAudioNormalize(ToolArgs& args);

// Reads a disk path, else the same path in the game data; the error names the mount failure.
bool loadAudioInput(GameFiles& files, const std::string& path, Bytes& out, std::string& error);
// One line on what the game's decoder makes of a sample file.
std::string reportHostDecode(const Bytes& bytes);
