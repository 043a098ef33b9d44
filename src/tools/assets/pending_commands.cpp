// Commands whose actions are not carried by this build yet: they dispatch and show their usage as the
// finished commands will, and each action answers that it is unavailable. A command leaves this file
// for its own file pair when its actions are written.
#include "tools/assets/commands.h"
#include "tools/assets/tool_command.h"

namespace {

constexpr std::string_view fsaUsage =
    "usage:\n"
    "  qb_assets fsa info FILE\n"
    "  qb_assets fsa export FILE OUTDIR [--scheme N [--pair ROLE]] [--fill RRGGBB --outline RRGGBB]\n"
    "      Writes one role-indexed PNG per frame (2\u00b7W \u00d7 H, palette index = role 0-15)\n"
    "      and frames.json. The default palette is the authoring template;\n"
    "      --scheme/--fill choose a preview palette. Indices are the same either way.\n"
    "  qb_assets fsa import DIR OUT.fsa|OUT.bci\n"
    "      Rebuilds the container from DIR/frames.json and the frame PNGs.\n"
    "  qb_assets fsa roundtrip [FILE...] [--all]\n"
    "      Re-encodes containers and compares bytes; --all checks every FSA in the archives.\n"
    "FILE may be a disk path or an archive path such as Zol_Trundel/.../x.fsa.\n";


// One unavailable answer per command and action, named at compile time so the table stays plain data.
template <const std::string_view& Command, const std::string_view& Action>
int unavailable(ToolArgs&) {
    return reportActionUnavailable(Command, Action);
}

constexpr std::string_view fsaName = "fsa";
constexpr std::string_view info = "info", exportWord = "export", importWord = "import",
                           roundtrip = "roundtrip";

constexpr ToolAction fsaActions[] = {
    {info, unavailable<fsaName, info>},
    {exportWord, unavailable<fsaName, exportWord>},
    {importWord, unavailable<fsaName, importWord>},
    {roundtrip, unavailable<fsaName, roundtrip>},
};
constexpr ToolCommand fsaCommand{fsaName, fsaUsage, fsaActions};

}  // namespace

int runFsaCommand(ToolArgs& args) {
    return runToolCommand(fsaCommand, args);
}
