// The dispatchers of the qb_assets commands: each takes the arguments after its command word and
// returns the exit status.
#pragma once

#include "tools/assets/tool_args.h"

int runFsaCommand(ToolArgs& args);
int runPaletteCommand(ToolArgs& args);
int runAudioCommand(ToolArgs& args);
int runLevelCommand(ToolArgs& args);
int runArchiveCommand(ToolArgs& args);
int runInstrumentCommand(ToolArgs& args);
