// Segment casts, rectangle queries and point tests over the script tables: shape records, outlines
// and the entity cache's grid, never the engine world, so they answer alike inside and outside the
// step. Hits are gathered natively and sorted once, stably, by their place along the ray.
#pragma once

#include <vector>

#include "physics/host/shape_geometry.h"
#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;

enum class RayReceiver { library, physicsData, body };
enum class RayKind { one, entities, shapes, simple };

int raycastQuery(gmThread* thread, RayReceiver receiver, RayKind kind);
bool isPointWithinBody(gmMachine* machine, gmTableObject* body, float x, float y);

int raycastOneNative(gmThread* thread);        // Physics.raycastOne
int raycastSimpleNative(gmThread* thread);     // Physics.raycastSimple
int raycastShapesNative(gmThread* thread);     // Physics.raycastShapes
int raycastNative(gmThread* thread);           // Physics.raycast
int getShapesWithinNative(gmThread* thread);   // Physics.getShapesWithin

// Whether two shapes touch, with a unit normal (from the polygon toward the circle; from B toward
// A) and a contact point; separations down to -0.02 count as touching.
struct QueryContact {
    bool touching = false;
    float depth = 0.0f;
    float nx = 0.0f, ny = 1.0f;
    float px = 0.0f, py = 0.0f;
};
QueryContact circlePolygonQuery(float cx, float cy, float radius, const std::vector<ShapePoint>& points);
QueryContact polygonPolygonQuery(const std::vector<ShapePoint>& a, const std::vector<ShapePoint>& b);
