// Waking bodies that sat out the last engine step when something disturbs them, and the host's
// own shape-against-shape tests that the wake pass and the contact queries share. The tests take
// a separation down to -0.02 as touching; their normals point from the other shape to the first.
// Non-finite coordinates never touch.
#pragma once

#include <vector>

#include "physics/host/shape_geometry.h"

class gmMachine;
class gmTableObject;
struct StepHost;

struct ShapeContact {
    std::uint8_t touching = 0;
    float depth = 0.0f;
    float normalX = 0.0f, normalY = 1.0f;
    float pointX = 0.0f, pointY = 0.0f;
    float extent = 0.0f;
    gmTableObject* ownShape = nullptr;
    gmTableObject* otherShape = nullptr;
    gmTableObject* otherBody = nullptr;
};

struct ShapeBounds {
    float minX, minY, maxX, maxY;
};

// The wake pass over the entity list (__qb_all); it never puts a body to sleep.
void updateJointsAndSleeping(StepHost& host, gmMachine* machine, gmTableObject* list);
void wakeScriptBody(gmMachine* machine, gmTableObject* body);
bool isBodyMoving(gmMachine* machine, gmTableObject* body);
ShapeBounds boundsOfShapes(const std::vector<ShapePoint>& points, const std::vector<ShapeRecord>& records);
ShapeContact circlePolygonContact(float centreX, float centreY, float radius,
                                  const std::vector<ShapePoint>& points);
ShapeContact polygonPolygonContact(const std::vector<ShapePoint>& a, const std::vector<ShapePoint>& b);
ShapeContact deepestBodyContact(gmMachine* machine, gmTableObject* excluded,
                                const std::vector<ShapeRecord>& own, const std::vector<ShapeRecord>& other);
