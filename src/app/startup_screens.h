// The five fixed start-up screens the host draws before the game's first screen, one at a time
// into a draw list of its own, and the per-step testDraw hook of a running level.
#pragma once

#include "script/value.h"

class gmMachine;
class GraphicsService;
struct GraphicsViewState;

struct StartupScreen {
    const char* image;
    float showMs;
    float skippableAfterMs;
};

inline constexpr StartupScreen kStartupScreens[] = {
    {"Zol_Trundel/images/loadingScreens/warningScreenEN.png", 5000.0f, 5000.0f},
    {"Zol_Trundel/images/loadingScreens/vrmpresentsTextOnly_English.png", 2000.0f, 300.0f},
    {"Zol_Trundel/images/loadingScreens/west_quay_studios.png", 2000.0f, 300.0f},
    {"Trundel/EntityPacks/GameStuff/PlayerCheckpoint.png", 2000.0f, 300.0f},
    {"Trundel/images/loadingScreens/disk.png", 2000.0f, 300.0f},
};

// Fills __qb_startupDrawList and queues the clear of screen `index` (4 for any index above 4);
// true when the vignette was drawn.
bool drawStartupScreen(gmMachine* machine, int index, GraphicsService& graphics);
// The running level's testDraw hook with its preDrawList, between preDraw and draw.
void runLevelHooks(gmMachine* machine, const gmVariable& current, GraphicsViewState& view);
