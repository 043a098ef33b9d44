// A qb_assets command: its usage text and its table of actions. Every command dispatches the same
// way (runToolCommand); a new command is a new table and one row in the entry's command list.
#pragma once

#include <span>
#include <string_view>

#include "tools/assets/tool_args.h"

using ToolActionFn = int (*)(ToolArgs& args);

struct ToolAction {
    std::string_view name;
    ToolActionFn run;
};

struct ToolCommand {
    std::string_view name;
    std::string_view usage;
    std::span<const ToolAction> actions;
};

int runToolCommand(const ToolCommand& command, ToolArgs& args);
