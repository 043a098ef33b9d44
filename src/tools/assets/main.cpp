/*
 * Hands the process arguments unchanged to toolMain and returns its result as the exit status.
 */
#include "tools/assets/tool_entry.h"

int main(int argc, char** argv) {
    return toolMain(argc, argv);
}
