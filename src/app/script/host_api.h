// Registration of the host API into the context's new machine, run once before any game script
// compiles.
#pragma once

#include <string>

class gmMachine;
class HostContext;

void registerHostApi(HostContext& context, const std::string& onlineConfig);

// The registrations that follow the boot table's constructor; defined scripts keep the four
// VIDEOHELPER_* names they define, but not VIDEOHELPER_DrawThickLine2D.
void completeSaveErrorDefaults(gmMachine* machine);
void registerThickLineHelper(HostContext& context);
void registerVideoHelperDefaults(HostContext& context);
