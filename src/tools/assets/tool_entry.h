// Program entry of qb_assets: picks the command named by the first argument and hands it the rest.
#pragma once

#include <string_view>

extern const std::string_view toolUsageText;

int toolMain(int argc, char** argv);
