/*
 * Exports the schemes of a colours file as palette files, or prints the ramps of one scheme. Both
 * actions take their options out of the arguments, require exactly one argument to remain, load
 * the colour table and then build a ramp for each role that listPairRoles returns. Export stops at
 * the first write that fails and leaves the files already written in place.
 */
#include "tools/assets/palette_command.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/fs.h"
#include "tools/assets/colour_table.h"
#include "tools/assets/commands.h"
#include "tools/assets/game_files.h"
#include "tools/assets/palette_files.h"
#include "tools/assets/tool_command.h"
#include "tools/assets/znarc_command.h"

namespace {

constexpr std::string_view paletteUsage =
    "usage:\n"
    "  qb_assets palette export OUTDIR [--colours PATH]\n"
    "      authoring.gpl/.ase      the role template used by retail indexed PNGs\n"
    "      schemes.json            every scheme's roles as 0-255 RGB, plus named colours\n"
    "      schemes/<N>/<role>.gpl/.ase  16-entry runtime ramp for each fill/outline pair\n"
    "  qb_assets palette show N [--pair ROLE] [--colours PATH]\n"
    "PATH defaults to Trundel/colours.dat from the archives.\n";

constexpr ToolAction paletteActions[] = {
    {"export", runPaletteExport},
    {"show", runPaletteShow},
};

constexpr ToolCommand paletteCommand{"palette", paletteUsage, paletteActions};

// Unknown options are reported whatever the count; then the needs line when either test failed.
bool argumentsFit(const ToolArgs& args) {
    // Callers must take their own options out first, since whatever is left has to be the single
    // positional argument.
    bool known = rejectUnknownOptions(args);
    return known && args.size() == 1;
}

// The line must end with its own newline, because the usage text is appended directly to it.
int needs(std::string_view line) {
    std::string message(line);
    message += paletteUsage;
    return printToolError(message);
}

// The scheme number from the leading digits of what was typed (an optional sign first), kept within
// int; no digits read as 0.
int schemeNumber(const std::string& typed) {
    // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "-7" gives
    // -7.
    std::size_t i = 0;
    bool negative = false;
    if (i < typed.size() && (typed[i] == '-' || typed[i] == '+')) negative = typed[i++] == '-';
    long long value = 0;
    for (; i < typed.size() && typed[i] >= '0' && typed[i] <= '9'; ++i) {
        // Capping at every step keeps the multiplication from overflowing however many digits
        // follow. The cap is one above INT_MAX so that "-2147483648" can still be reached; the
        // same digits without the minus are clamped to 2147483647 at the end.
        value = std::min<long long>(value * 10 + (typed[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Both lookups are dereferenced without a test, so the role must come from listPairRoles for this
// same table and scheme.
RolePalette pairRamp(const ColourTable& table, int scheme, const std::string& role) {
    const ColourEntry* outline = findSchemeColour(table, scheme, role + "_out");
    const ColourEntry* fill = findSchemeColour(table, scheme, role + "_fill");
    return buildRoleRamp(colourToBytes(*fill), colourToBytes(*outline));
}

// The path keeps its default unless --colours replaces it.
struct ColoursRequest {
    GameFileOptions options;
    std::string path{defaultColoursPath};
};

bool writeText(const std::string& path, const std::string& text, std::string& error) {
    return writeFileBytes(path, Bytes(text.begin(), text.end()), error);
}

}  // namespace

int runPaletteCommand(ToolArgs& args) {
    return runToolCommand(paletteCommand, args);
}

int runPaletteExport(ToolArgs& args) {
    ColoursRequest request;
    std::string error;
    if (!scanArchiveOptions(args, request.options, error)) return printToolError(error);
    if (std::optional<std::string> path = takeOption(args, "--colours")) request.path = *path;
    if (!argumentsFit(args)) return needs("palette export needs OUTDIR\n");
    const std::string& outdir = args[0];

    // Only the options are moved out; the path in the request is still needed for loading and for
    // the source entry of schemes.json.
    GameFiles files(std::move(request.options));
    ColourTable table;
    if (!loadColoursFile(files, request.path, table, error)) return printToolError(error);

    RolePalette authoring = authoringRolePalette();
    if (!writeText(platform::joinPath(outdir, "authoring.gpl"),
                   writeGimpPalette("Orvendel roles (authoring)", authoring), error) ||
        !writeFileBytes(platform::joinPath(outdir, "authoring.ase"), writeAsepritePalette(authoring),
                        error)) {
        return printToolError(error);
    }
    // Starts at 2 for the authoring pair just written. Each exported role adds 2 and schemes.json
    // adds the final 1, so one scheme with three roles reports 2 + 6 + 1 = 9 files.
    std::size_t written = 2;
    for (const auto& [scheme, entries] : table.schemes) {
        std::string folder = std::to_string(scheme);
        for (const std::string& role : listPairRoles(table, scheme)) {
            // A role is part of a file name: one that would leave the scheme's folder is not written.
            if (!isSafeEntryName(folder + "/" + role + ".gpl")) {
                // A skipped role is reported but does not fail the export or enter the file count.
                // Its colours still appear in schemes.json, which is built from the whole table.
                writeOut(stderr, "skipping unsafe role name ");
                writeOut(stderr, role);
                writeOut(stderr, " of scheme " + folder + "\n");
                continue;
            }
            RolePalette ramp = pairRamp(table, scheme, role);
            std::string stem = platform::joinPath(outdir, "schemes/" + folder + "/" + role);
            if (!writeText(stem + ".gpl", writeGimpPalette("scheme " + folder + " " + role, ramp), error) ||
                !writeFileBytes(stem + ".ase", writeAsepritePalette(ramp), error)) {
                return printToolError(error);
            }
            written += 2;
        }
    }
    // Written last, so a run that stopped at an earlier error has not updated this summary.
    if (!writeText(platform::joinPath(outdir, "schemes.json"),
                   jsonToText(schemesToJson(table, request.path), 4), error)) {
        return printToolError(error);
    }
    std::printf("exported %zu scheme(s), %zu named colour(s), %zu palette file(s) to ", table.schemes.size(),
                table.named.size(), written + 1);
    writeOut(stdout, outdir);
    writeOut(stdout, "\n");
    return 0;
}

int runPaletteShow(ToolArgs& args) {
    ColoursRequest request;
    std::string error;
    if (!scanArchiveOptions(args, request.options, error)) return printToolError(error);
    if (std::optional<std::string> path = takeOption(args, "--colours")) request.path = *path;
    // Has to be taken before the argument check, which would otherwise meet --pair as an unknown
    // option.
    std::optional<std::string> onlyRole = takeOption(args, "--pair");
    if (!argumentsFit(args)) return needs("palette show needs N\n");
    const std::string& typed = args[0];

    GameFiles files(std::move(request.options));
    ColourTable table;
    if (!loadColoursFile(files, request.path, table, error)) return printToolError(error);
    int scheme = schemeNumber(typed);
    // The message repeats the text as typed, not the number read from it. An unknown scheme is an
    // error, whereas a --pair role that the scheme lacks just prints no lines and returns 0.
    if (!table.schemes.count(scheme)) return printToolError("no scheme " + typed);
    for (const std::string& role : listPairRoles(table, scheme)) {
        if (onlyRole && role != *onlyRole) continue;
        std::string line = role;
        // Short names are padded to 20 columns so that the ramps line up. Longer names are not
        // cut, and the space that starts each group still separates them from the colours.
        if (line.size() < 20) line.append(20 - line.size(), ' ');
        RolePalette ramp = pairRamp(table, scheme, role);
        // A group is a space, six hex digits, a slash and two hex digits: 10 characters and the
        // terminator, which fits in 16.
        char group[16];
        for (const RgbaBytes& entry : ramp) {
            std::snprintf(group, sizeof group, " %02x%02x%02x/%02x", entry[0], entry[1], entry[2], entry[3]);
            line += group;
        }
        line += '\n';
        writeOut(stdout, line);
    }
    return 0;
}
