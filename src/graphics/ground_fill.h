// GAME_CalculateFillVerts, GAME_CalculateTriangleFillVerts and GAME_CalculateCurveFillVerts: the
// fill outlines of the game's ground pieces, written into tables the script passes in.
#pragma once

#include "script/value.h"
#include "services/graphics_service.h"

// The fill calculators among the registration's natives; null for the others.
gmNativeFunction groundFillNative(GraphicsNative which);
