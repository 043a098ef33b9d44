/*
 * Turns a contact manifold held in body coordinates into a world normal and world contact points.
 * Whichever body owns the reference face, the normal ends up pointing from A to B. A contact point
 * lies midway between the two surfaces, found by pushing the stored geometry out by the radii.
 */
#include "physics/engine/collision.h"
#include "physics/engine/fma_clones.h"

B2_FMA_CLONES void b2WorldManifold::initialize(const b2Manifold* manifold, const b2Transform& xfA,
                                               float radiusA, const b2Transform& xfB, float radiusB) {
    // An empty manifold leaves the normal and points as they were.
    if (manifold->pointCount == 0) return;

    switch (manifold->type) {
        case b2Manifold::e_circles: {
            const b2Vec2 pA = b2XfP(xfA, manifold->localPoint);
            const b2Vec2 pB = b2XfP(xfB, manifold->points[0].localPoint);
            normal.set(1.0f, 0.0f);
            const float dy = pA.y - pB.y;
            const float dx = pA.x - pB.x;
            // Coincident centres keep the fixed axis rather than a zero normal.
            if (dy * dy + dx * dx > 1.4210855e-14f) {
                normal = pB - pA;
                normal.normalize();
            }
            const b2Vec2 cA(pA.x + radiusA * normal.x, pA.y + radiusA * normal.y);
            const b2Vec2 cB(pB.x - radiusB * normal.x, pB.y - radiusB * normal.y);
            points[0].set((cB.x + cA.x) * 0.5f, (cB.y + cA.y) * 0.5f);
            break;
        }
        case b2Manifold::e_faceA: {
            normal = b2RotP(xfA.R, manifold->localNormal);
            const b2Vec2 planePoint = b2XfP(xfA, manifold->localPoint);
            // The clip point is shifted along the normal onto A's surface and onto B's. With the
            // plane at y = 0, normal (0, 1), both radii 0.1 and a clip point at y = 0.15, s is
            // -0.05, the surfaces are at 0.1 and 0.05, and the point is at 0.075.
            for (int32 i = 0; i < manifold->pointCount; ++i) {
                const b2Vec2 clip = b2XfP(xfB, manifold->points[i].localPoint);
                const float s =
                    radiusA - ((clip.y - planePoint.y) * normal.y + (clip.x - planePoint.x) * normal.x);
                const b2Vec2 cA(clip.x + s * normal.x, clip.y + s * normal.y);
                const b2Vec2 cB(clip.x - radiusB * normal.x, clip.y - radiusB * normal.y);
                points[i].set((cB.x + cA.x) * 0.5f, (cB.y + cA.y) * 0.5f);
            }
            break;
        }
        case b2Manifold::e_faceB: {
            const b2Vec2 n = b2RotP(xfB.R, manifold->localNormal);
            const b2Vec2 planePoint = b2XfP(xfB, manifold->localPoint);
            for (int32 i = 0; i < manifold->pointCount; ++i) {
                const b2Vec2 clip = b2XfP(xfA, manifold->points[i].localPoint);
                const float s = radiusB - ((clip.y - planePoint.y) * n.y + (clip.x - planePoint.x) * n.x);
                const b2Vec2 cB(clip.x + s * n.x, clip.y + s * n.y);
                const b2Vec2 cA(clip.x - radiusA * n.x, clip.y - radiusA * n.y);
                points[i].set((cA.x + cB.x) * 0.5f, (cA.y + cB.y) * 0.5f);
            }
            // The points above need n pointing out of B, so the flip to the A-to-B direction comes
            // last.
            normal = -n;
            break;
        }
    }
}
