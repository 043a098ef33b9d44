// The entity draw pass's graphics half: an entity drawn from its animation data, and its draw
// lists marked as retained entity lists. The per-item frame choice of compilation lives with them
// (DrawListSystem::refreshAnimationItem).
#pragma once

#include "graphics/render_commands.h"

class gmMachine;
class gmTableObject;
class GraphicsService;
struct ScriptGraphics;

// Rebuilds the entity's drawList from pulseAnimData (while one of its animations plays) or
// idleAnimData; the list's matrix is the identity afterwards.
void drawEntityAnimation(gmMachine* machine, ScriptGraphics& graphics, gmTableObject* entity,
                         GraphicsService& colours);
// drawList gets the tint and, when it holds anything, the frame's view, layer and first touch;
// drawListIdle and drawListPulse become sub-lists.
void configureEntityDrawLists(gmMachine* machine, ScriptGraphics& graphics, gmTableObject* entity,
                              const RenderSelection& tint);
