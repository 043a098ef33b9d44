// The script face of loaded animations: the loads, the Anim methods, the AnimationModule unloads,
// an entity's animations switched on and off, and the palettes the colour-scheme functions give
// animations.
#pragma once

#include "services/graphics_service.h"

class AnimationSystem;

// The natives built here; null for the others.
gmNativeFunction animNative(GraphicsNative which);
// Video.loadAnimation, for the draw-list method of the same name.
gmNativeFunction animLoadNative();
void registerAnimMethods(gmMachine* machine, gmTableObject* table);
// Fill from the string at `fill` (white), outline from `outline` (near black), into the animation
// at `animation`'s current bank; nothing when that argument names no loaded animation.
void setAnimationPaletteFromNames(gmThread* thread, int animation, int fill, int outline);
bool namesLoadedAnimation(gmMachine* machine, gmTableObject* table);
// Every record in the entity's _hostAnimationIDs: active when `active` and it has more than one
// frame (or step).
void setEntityAnimationsActive(gmMachine* machine, AnimationSystem& animations, gmTableObject* entity,
                               bool active);
