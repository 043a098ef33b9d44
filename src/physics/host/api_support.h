// What the body, PhysicsData and query natives share: the step's published fixtures, the engine
// body a setter may touch, points and angles read from arguments, and vectors and iterators pushed
// as results.
#pragma once

#include <cmath>

#include "physics/host/world_sync.h"
#include "script/value.h"

class b2Body;
class gmMachine;
class gmTableObject;
class gmThread;

namespace physhost {

// The step's fixtures while the engine world of this machine steps, else null.
StepFixtureIndex* stepFixturesFor(gmMachine* machine);
bool worldLocked(const b2Body* body);
// Parameter `position` read as a point; false when it is missing.
bool readPoint(gmThread* thread, int position, float* x, float* y);
float argumentsAngle(gmThread* thread);
int pushVector(gmThread* thread, float x, float y);
// Pushes a new table of floats minx, miny, maxx, maxy.
int pushBoundsTable(gmThread* thread, const float bounds[4]);
// Pushes an iterator over `items` standing at its first entry.
int pushIterator(gmThread* thread, gmTableObject* items);
inline bool finite(float a_x, float a_y) {
    return std::isfinite(a_x) && std::isfinite(a_y);
}

}  // namespace physhost
