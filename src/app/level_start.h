// The direct level start of --level: what the game's menus would do before a level runs, done
// at once, handing back the level process (null on any failure). The process stack it fills
// belongs to the process model, reached through LevelStartHooks.
#pragma once

#include <string>

#include "script/value.h"

class gmMachine;
class gmTableObject;
class Vfs;
struct FileAreas;

class LevelStartHooks {
public:
    virtual ~LevelStartHooks() = default;
    virtual void bindProcessMethods(gmTableObject* table) = 0;
    // Empties the process stack, pushes `process` and publishes the stack as __qb_processStack.
    virtual void installOnlyProcess(gmTableObject* process) = 0;
    virtual void startProcess(const char* name) = 0;
    virtual void ensureGroundScratchTables() = 0;
};

gmVariable startLevelFromCommandLine(gmMachine* machine, const Vfs& vfs, const FileAreas& areas,
                                     LevelStartHooks& hooks, const std::string& level,
                                     const std::string& levelPath, const std::string& mode);
