// What the shell needs of the entity and process model before that model runs: the auto-load level
// the command line hands on, the reseeding of the shared random engines, and script vectors. The
// values themselves live in the host's WorldState (src/world/world_state.h).
#pragma once

#include <string>

#include "script/value.h"

class gmMachine;

class EntityService {
public:
    virtual ~EntityService() = default;
    // The level name, level path and mode that GameSystem's auto-load queries report.
    virtual void setAutoLoadLevel(const std::string& level, const std::string& levelPath,
                                  const std::string& mode) = 0;
    // Seeds the shared game generator and the RANDOM_* generator with 1, so every run repeats.
    virtual void reseedRandomGenerators() = 0;
    // A new vector2D table value with float members x and y; never fails.
    virtual gmVariable newScriptVector(gmMachine* machine, float x, float y) = 0;
};
