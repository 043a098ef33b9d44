// The tool's colours.dat reader, then the writers fed from it: schemes.json must parse back, and
// every pair's Aseprite palette keeps its fixed size. Then the game's reader over the same text,
// with lookups of every name and role under every scheme the text names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/core/named_colours.h"
#include "tools/assets/colour_table.h"
#include "tools/assets/palette_files.h"

namespace {

void gameReader(std::string_view text) {
    NamedColourTable table;
    const ColoursReadResult result = table.read(text);
    if (!result.ok && (result.line == 0 || result.column == 0)) std::abort();
    if (static_cast<std::size_t>(result.records) < table.names().size()) std::abort();
    const std::vector<std::string> names = table.names();
    for (int scheme : {0, 1, 2, -1, 3, 0}) {
        table.applyScheme(scheme);
        ColourValue colour;
        for (const std::string& name : names) {
            if (!table.lookupScheme(name, colour)) std::abort();
            if (table.idOf(name) < 0) std::abort();
        }
        for (const char* role : kSchemeRoles) table.lookupScheme(role, colour);
    }
    if (table.names().size() < names.size()) std::abort();  // ids are never removed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gameReader(std::string_view(reinterpret_cast<const char*>(data), size));
    ColourTable table;
    std::string error;
    if (!parseColoursDat(std::string_view(reinterpret_cast<const char*>(data), size), table, error)) return 0;
    JsonValue summary;
    if (!parseJson(jsonToText(schemesToJson(table, "colours.dat"), 4), summary, error)) std::abort();
    for (const auto& [scheme, entries] : table.schemes) {
        for (const std::string& role : listPairRoles(table, scheme)) {
            const ColourEntry* fill = findSchemeColour(table, scheme, role + "_fill");
            const ColourEntry* outline = findSchemeColour(table, scheme, role + "_out");
            if (!fill || !outline) std::abort();
            RolePalette ramp = buildRoleRamp(colourToBytes(*fill), colourToBytes(*outline));
            if (writeAsepritePalette(ramp).size() != 297) std::abort();
            writeGimpPalette(role, ramp);
        }
    }
    return 0;
}
