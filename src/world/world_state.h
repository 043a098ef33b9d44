// The entity and process model's host-wide values that exist before that model runs: the auto-load
// level the command line hands on, the two shared random engines and the entity model's own state.
// The host context owns the one record; the entity model works on it.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "world/world_model.h"

struct WorldState {
    // What GameSystem's auto-load queries report.
    std::string autoLoadLevel;
    std::string autoLoadLevelPath = "Trundel/levels";
    std::string autoLoadMode = "play";
    // The first serves GameSystem, EntityManager and audio picks, the second the RANDOM_* functions.
    std::mt19937 gameSystemGenerator{1};
    std::mt19937 randomGlobalsGenerator{1};

    // The level start: the running level's tutorial-message count, and the __qb_all the player
    // was last revealed from (compared, never read) with its change stamp then.
    int tutorialMessageCount = 0;
    const gmTableObject* revealedEntityList = nullptr;
    std::uint64_t revealedEntityListStamp = 0;

    // The entity model's names, type ids and shared method objects.
    WorldModel model;

    // Registration seeds both with 1 again, so every run repeats.
    void reseedRandomGenerators() {
        gameSystemGenerator.seed(1);
        randomGlobalsGenerator.seed(1);
    }
};
