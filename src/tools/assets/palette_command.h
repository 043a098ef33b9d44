// The palette command: colours.dat schemes as palette files for paint programs (export), or one
// scheme's runtime ramps printed (show).
#pragma once

#include "tools/assets/tool_args.h"

int runPaletteExport(ToolArgs& args);
int runPaletteShow(ToolArgs& args);
