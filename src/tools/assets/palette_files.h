// The palette files the tool writes for paint programs: GIMP palettes, palette-only Aseprite files
// and the schemes.json summary, plus the two palettes they hold (the authoring template and the
// runtime ramp of a fill and outline pair).
#pragma once

#include <string>
#include <string_view>

#include "graphics/core/two_colour_palette.h"
#include "tools/assets/colour_table.h"
#include "tools/assets/tool_args.h"
#include "tools/assets/tool_json.h"

// The colours artists paint roles with; role 0 is transparent.
RolePalette authoringRolePalette();
// The palette the game builds from a pair's fill (first) and outline (second) colours.
RolePalette buildRoleRamp(RgbBytes fill, RgbBytes outline);

std::string writeGimpPalette(std::string_view name, const RolePalette& palette);
// A one-frame 16 x 16 indexed sprite carrying a layer and the palette: 297 bytes.
Bytes writeAsepritePalette(const RolePalette& palette);
// Every scheme in numeric order and every named colour; a name repeated within one object keeps its
// first place and takes its last colour.
JsonValue schemesToJson(const ColourTable& table, std::string_view source);
