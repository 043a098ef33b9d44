// Commands whose actions are not carried by this build yet: they dispatch and show their usage as the
// finished commands will, and each action answers that it is unavailable. A command leaves this file
// for its own file pair when its actions are written.
#include "tools/assets/commands.h"
#include "tools/assets/tool_command.h"

namespace {

constexpr std::string_view instrumentUsage =
    "usage:\n"
    "  qb_assets instrument new OVERLAY NAME --kind KIND --samples PATH... [options]\n"
    "      KIND: bass kick snare percussion shortmelody longmelody textural chord\n"
    "      PATH: a folder of <Note>[s]<Octave>V<Vel>.wav files, or such files;\n"
    "            a single file of any name with --root NOTE (for example C4).\n"
    "    --label TEXT       toolbox label (default NAME)\n"
    "    --section TEXT     toolbox section on the Notes page (default \"Mod Sounds\")\n"
    "    --musician TEXT    optional \"Music by\" line for the section\n"
    "    --icon PNG         toolbox icon, any size (default: the Hills<Kind> retail icon)\n"
    "    --mixer-from TYPE  copy mixer.dat settings of TYPE (default Trundel_EntityPacks_Hills<Kind>)\n"
    "    --volume V         override min/max volume (0..1)\n"
    "    --gate STEPS       override gate length in sequencer steps (0 = play to the end)\n"
    "    --fixed-pitch | --pitched   drum-style C-major mapping (default: kick only)\n"
    "    --rate 44100|48000 sample rate for converted samples (default: keep 44.1/48 kHz, else 48 kHz)\n"
    "    --force            replace an existing instrument of the same NAME\n"
    "  qb_assets instrument menu OVERLAY\n"
    "      Regenerate the overlay's editor menu from its Trundel/EntityPacks/Mods/*.gm.\n"
    "  qb_assets instrument list OVERLAY\n"
    "Run the result with: gamehost --assets OVERLAY\n";

// One unavailable answer per command and action, named at compile time so the table stays plain data.
template <const std::string_view& Command, const std::string_view& Action>
int unavailable(ToolArgs&) {
    return reportActionUnavailable(Command, Action);
}

constexpr std::string_view instrumentName = "instrument";
constexpr std::string_view newWord = "new", menu = "menu", list = "list";

constexpr ToolAction instrumentActions[] = {
    {newWord, unavailable<instrumentName, newWord>},
    {menu, unavailable<instrumentName, menu>},
    {list, unavailable<instrumentName, list>},
};

constexpr ToolCommand instrumentCommand{instrumentName, instrumentUsage, instrumentActions};

}  // namespace

int runInstrumentCommand(ToolArgs& args) {
    return runToolCommand(instrumentCommand, args);
}
