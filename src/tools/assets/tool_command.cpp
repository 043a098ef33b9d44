/*
 * Runs the action named by the first argument and returns its status; a missing or unknown name
 * puts the usage text on stderr and returns 1.
 */
#include "tools/assets/tool_command.h"

#include <string>

int runToolCommand(const ToolCommand& command, ToolArgs& args) {
    if (args.empty()) {
        writeOut(stderr, command.usage);
        return 1;
    }
    std::string action = args.front();
    // The name is removed so that the action sees only its own arguments.
    args.erase(args.begin());
    for (const ToolAction& row : command.actions) {
        if (row.name == action) return row.run(args);
    }
    std::string message = "unknown ";
    message += command.name;
    message += " action '" + action + "'\n";
    message += command.usage;
    return printToolError(message);
}
