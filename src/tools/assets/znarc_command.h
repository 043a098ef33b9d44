// The znarc command: list, extract (byte-exact) and pack ZNARC archives.
#pragma once

#include <string_view>

#include "tools/assets/tool_args.h"

int runArchiveList(ToolArgs& args);
int runArchiveExtract(ToolArgs& args);
int runArchivePack(ToolArgs& args);

// Whether an entry name may become a file under the output folder.
bool isSafeEntryName(std::string_view name);
