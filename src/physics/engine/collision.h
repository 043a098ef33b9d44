// The narrow phase: where two shapes in given placements touch, as at most two manifold
// points in the shapes' own frames, and the same points placed in the world.
#pragma once

#include <cstring>

#include "physics/engine/engine_math.h"

class b2CircleShape;
class b2PolygonShape;

// The features that made a point; matched across steps to carry impulses over.
struct b2ContactID {
    uint8 referenceEdge = 0;
    uint8 incidentEdge = 0;
    uint8 incidentVertex = 0;
    uint8 flip = 0;

    uint32 key() const {
        uint32 k;
        std::memcpy(&k, this, sizeof k);
        return k;
    }
};
static_assert(sizeof(b2ContactID) == 4);

struct b2ManifoldPoint {
    b2Vec2 localPoint;
    float normalImpulse = 0.0f;
    float tangentImpulse = 0.0f;
    b2ContactID id;
};

struct b2Manifold {
    enum Type : int32 { e_circles = 0, e_faceA = 1, e_faceB = 2 };

    b2ManifoldPoint points[b2_maxManifoldPoints];
    b2Vec2 localNormal;  // faceA: in A's frame, faceB: in B's frame, circles: zero
    b2Vec2 localPoint;   // circles: centre of A; faceA/faceB: on the reference face
    int32 type = e_circles;
    int32 pointCount = 0;
};

// normal points from A to B.
struct b2WorldManifold {
    b2Vec2 normal;
    b2Vec2 points[b2_maxManifoldPoints];

    // Nothing happens for a manifold without points.
    void initialize(const b2Manifold* manifold, const b2Transform& xfA, float radiusA, const b2Transform& xfB,
                    float radiusB);
};

// Each sets pointCount to 0 first and fills the rest only when the shapes touch.
void b2CollideCircles(b2Manifold* manifold, const b2CircleShape* circleA, const b2Transform& xfA,
                      const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollidePolygonAndCircle(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                               const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollidePolygons(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                       const b2PolygonShape* polygonB, const b2Transform& xfB);
