// The visible ground: every ground entity near the view, outlined, rounded, filled with the scheme
// colour of its style and put into the root draw list. Rebuilt from nothing on every drawing step;
// what lasts between frames is the physics host's.
#pragma once

class gmMachine;
struct ScriptGraphics;

void drawGroundSurface(gmMachine* machine, ScriptGraphics& graphics);
