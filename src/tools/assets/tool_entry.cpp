/*
 * Compares the first argument with a fixed table of commands and returns the chosen command's
 * status as its own. Requested help goes to stdout with status 0, while a missing or unknown
 * command puts the same text on stderr with status 1.
 */
#include "tools/assets/tool_entry.h"

#include <string>

#include "tools/assets/commands.h"
#include "tools/assets/tool_args.h"

// Kept by hand apart from commandRows, so a new command needs a line here as well as a row there.
const std::string_view toolUsageText =
    "usage: qb_assets <command> <action> [options]\n"
    "\n"
    "Commands:\n"
    "  fsa info|export|import|roundtrip   animation containers and BCI frames\n"
    "  palette export|show                colours.dat schemes as .gpl/.ase/.json\n"
    "  audio info|decode|encode|normalize WAV and ZN-ADPCM VAG samples\n"
    "  level unpack|pack|validate         .json.z levels\n"
    "  znarc list|extract|pack            ZNARC archives\n"
    "  instrument new|menu                new note-block instruments for an --assets overlay\n"
    "\n"
    "Archive options (any command that reads game files):\n"
    "  --znarc PATH    base game_data.znarc (default: $QB_ZNARC or gamedata/KXQB31907/USRDIR)\n"
    "  --patch PATH    patch archive (default: patch_data001.znarc beside the base)\n"
    "  --assets DIR    overlay directory, as for gamehost (repeatable)\n"
    "Input paths are read from disk when the file exists, otherwise from the archives.\n"
    "\n"
    "Run 'qb_assets <command>' for that command's actions and options.\n";

namespace {

// Pairs the word typed by the user with the function that receives the remaining arguments.
struct CommandRow {
    std::string_view name;
    int (*run)(ToolArgs& args);
};

constexpr CommandRow commandRows[] = {
    {"fsa", runFsaCommand},     {"palette", runPaletteCommand}, {"audio", runAudioCommand},
    {"level", runLevelCommand}, {"znarc", runArchiveCommand},   {"instrument", runInstrumentCommand},
};

}  // namespace

int toolMain(int argc, char** argv) {
    if (argc < 2) {
        writeOut(stderr, toolUsageText);
        return 1;
    }
    std::string_view first = argv[1];
    if (first == "-h" || first == "--help" || first == "help") {
        writeOut(stdout, toolUsageText);
        return 0;
    }
    for (const CommandRow& row : commandRows) {
        if (row.name != first) continue;
        // Skips the program and command names. With argc 2 both ends of the range meet and the
        // command gets an empty list.
        ToolArgs args(argv + 2, argv + argc);
        return row.run(args);
    }
    writeOut(stderr, "qb_assets: unknown command '");
    writeOut(stderr, first);
    writeOut(stderr, "'\n\n");
    writeOut(stderr, toolUsageText);
    return 1;
}
