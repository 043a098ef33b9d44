// The tool's colours.dat reader, then the writers fed from it: schemes.json must parse back, and
// every pair's Aseprite palette keeps its fixed size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/assets/colour_table.h"
#include "tools/assets/palette_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
