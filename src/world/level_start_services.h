// What the host does for the game while a level starts: it completes the loading screen's table,
// accepts the load by itself for a level named on the command line, prints the level's entity
// summary once, and reveals the player when the spawn point's sequence is done. The main loop calls
// these each step through the entity service.
#pragma once

#include <string>

#include "script/value.h"

class GraphicsService;
struct WorldState;

// Texture, dimensions, background colour and bar texture, each only where the table lacks its own.
void prepareLoadingScreen(gmMachine* machine, GraphicsService& graphics, gmTableObject* loadingScreen);
// Once per level process, after its set-up data came and went, when --level named the level.
void updateLoadingAccept(gmMachine* machine, GraphicsService& graphics, const WorldState& world,
                         const gmVariable& current);
// Once per level process that has enough entities (or a tutorial message): the summary on stdout.
void logLevelEntities(gmMachine* machine, WorldState& world, const gmVariable& current,
                      const std::string& streamDescription);
// Makes the player visible once the spawn point reports done; sleeps until __qb_all changes after.
void updatePlayerSpawnReveal(gmMachine* machine, WorldState& world);
