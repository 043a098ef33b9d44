// The instrument command: its kinds, the note names by which samples map onto notes and velocity
// layers, and its actions, which make instrument overlays for `gamehost --assets`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/assets/game_files.h"
#include "tools/assets/tool_args.h"

struct InstrumentKind {
    std::string_view key;          // the --kind word
    std::string_view kindName;     // inside the retail type and script names
    std::string_view soundFolder;  // the script's soundFileDirName
    bool fixedPitch;
};

extern const std::span<const InstrumentKind> instrumentKinds;
extern const std::string_view instrumentUsage;

// A full note name with its layer in canonical form (f#4v2 gives Fs4V2); empty when it is none.
std::optional<std::string> parseNoteFileName(std::string_view text);
// A note name without a layer in canonical form (fs3 gives Fs3).
std::optional<std::string> parseRootNote(std::string_view text);

// "Trundel_EntityPacks_Mods_" + NAME.
std::string modTypeName(std::string_view name);
// Non-empty ASCII letters and digits, a letter first.
bool isValidInstrumentName(std::string_view text);
// Non-empty, without control bytes, double quotes or backslashes: safe inside a script's string literal.
bool isValidMenuText(std::string_view text);
// An entity type name: one or more ASCII letters, digits and underscores.
bool isValidTypeName(std::string_view text);

int runInstrumentNew(ToolArgs& args);
int runInstrumentMenu(ToolArgs& args);
int runInstrumentList(ToolArgs& args);

// The game data as the instrument actions read it: the archives only, never an --assets folder, so
// retail files never come from an overlay.
GameFileOptions archivesOnly(GameFileOptions options);
// Why the last game file could not be read, for a message after ": ".
std::string gameDataError(const GameFiles& files);
