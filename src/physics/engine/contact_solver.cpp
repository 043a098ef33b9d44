#include "physics/engine/contact_solver.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "physics/engine/body.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/fma_clones.h"
#include "physics/engine/stack_allocator.h"

// Fused steps that take away are written as fma(-a, b, c), never as -fma(a, b, -c): the two
// are the same value but for the sign of an exact zero, which a compiler may pick either way.
namespace {

// Placed in a rarely taken clamp, keeps it a branch: predicted, the clamp costs the chain of
// dependent steps nothing, where the select a compiler would make waits for the comparison.
B2_ALWAYS_INLINE void keepBranch() {
    asm volatile("");
}

// An effective mass whose inverse sum is zero (no body can respond along that direction)
// gives no impulse instead of an infinite one.
B2_ALWAYS_INLINE float invertMass(float k) {
    return k > 0.0f ? 1.0f / k : 0.0f;
}

float mixFriction(const b2Fixture* fA, const b2Fixture* fB) {
    float f = fB->friction;
    float g;
    if (fB->isPlayer) {
        g = fA->frictionForPlayer;
    } else {
        g = fA->friction;
        if (fA->isPlayer) f = fB->frictionForPlayer;
    }
    const float product = f * g;
    // Frictions of opposite sign have no square root; such a pair slides freely.
    if (!(product >= 0.0f)) return 0.0f;
    return std::sqrt(product);
}

float mixRestitution(const b2Fixture* fA, const b2Fixture* fB) {
    if (fA->restitutionDisabled || fB->restitutionDisabled) return 0.0f;
    return static_cast<double>(fB->restitution) - static_cast<double>(fA->restitution) >= 0.0
               ? fB->restitution
               : fA->restitution;
}

// The velocity of B's point relative to A's point, in the order the solver passes use.
struct RelativeVelocity {
    float dvx;
    float dvy;
};

B2_ALWAYS_INLINE RelativeVelocity relativeVelocity(const b2Vec2& vA, float wA, const b2Vec2& vB, float wB,
                                                   const b2Vec2& rA, const b2Vec2& rB) {
    RelativeVelocity dv;
    dv.dvy = b2Fma32(-wA, rA.x, b2Fma32(wB, rB.x, vB.y) - vA.y);
    dv.dvx = ((vB.x - wB * rB.y) - vA.x) - (-(wA * rA.y));
    return dv;
}

// Applies the linear part of an impulse S: A gets -S, B gets +S.
B2_ALWAYS_INLINE void applyLinear(const b2Vec2& S, float invMassA, float invMassB, b2Vec2* vA, b2Vec2* vB) {
    vA->x = b2Fma32(-S.x, invMassA, vA->x);
    vB->x = b2Fma32(S.x, invMassB, vB->x);
    vA->y = b2Fma32(-S.y, invMassA, vA->y);
    vB->y = b2Fma32(S.y, invMassB, vB->y);
}

B2_ALWAYS_INLINE float crossFused(const b2Vec2& r, const b2Vec2& P) {
    return b2Fma32(r.x, P.y, -(P.x * r.y));
}

// The arm term of an impulse that takes back the accumulated a along n.
B2_ALWAYS_INLINE float crossRemoved(const b2Vec2& r, float a, const b2Vec2& n) {
    return (-((a * n.y) * r.x)) - (-((a * n.x) * r.y));
}

// Places a body after the position pass moved its sweep. Its rotation still belongs to
// the angle it had before (every placement comes from the sweep), so when the angle's
// bits did not change only the position is recomputed, exactly as a full placement would.
B2_ALWAYS_INLINE void placeAfterCorrection(b2Body* body, uint32 oldAngleBits) {
    if (std::bit_cast<uint32>(body->sweep.a) != oldAngleBits) {
        body->placeFromSweep();
        return;
    }
    b2PlaceFromCentre(&body->xf, body->sweep.c, body->xf.R.col1.x, body->xf.R.col1.y,
                      body->sweep.localCenter);
}

struct b2PositionSolverManifold {
    b2Vec2 normal;
    b2Vec2 points[b2_maxManifoldPoints];
    float separations[b2_maxManifoldPoints];

    B2_ALWAYS_INLINE void initialize(const b2ContactConstraint& cc) {
        const b2Transform& xfA = cc.bodyA->xf;
        const b2Transform& xfB = cc.bodyB->xf;
        switch (cc.type) {
            case b2Manifold::e_circles: {
                const b2Vec2 pA = b2XfP(xfA, cc.localPoint);
                const b2Vec2 pB = b2XfP(xfB, cc.points[0].localPoint);
                const float dy = pA.y - pB.y;
                const float dx = pA.x - pB.x;
                if (dy * dy + dx * dx <= 1.4210855e-14f) {
                    normal.set(1.0f, 0.0f);
                } else {
                    normal = pB - pA;
                    normal.normalize();
                }
                points[0].set((pB.x + pA.x) * 0.5f, (pB.y + pA.y) * 0.5f);
                separations[0] = ((pB.y - pA.y) * normal.y + (pB.x - pA.x) * normal.x) - cc.radius;
                break;
            }
            case b2Manifold::e_faceA: {
                normal = b2RotP(xfA.R, cc.localNormal);
                const b2Vec2 planePoint = b2XfP(xfA, cc.localPoint);
                for (int32 i = 0; i < cc.pointCount; ++i) {
                    const b2Vec2 clip = b2XfP(xfB, cc.points[i].localPoint);
                    separations[i] =
                        ((clip.x - planePoint.x) * normal.x + (clip.y - planePoint.y) * normal.y) - cc.radius;
                    points[i] = clip;
                }
                break;
            }
            case b2Manifold::e_faceB: {
                normal = b2RotP(xfB.R, cc.localNormal);
                const b2Vec2 planePoint = b2XfP(xfB, cc.localPoint);
                for (int32 i = 0; i < cc.pointCount; ++i) {
                    const b2Vec2 clip = b2XfP(xfA, cc.points[i].localPoint);
                    separations[i] =
                        ((clip.x - planePoint.x) * normal.x + (clip.y - planePoint.y) * normal.y) - cc.radius;
                    points[i] = clip;
                }
                normal = -normal;
                break;
            }
            default:
                normal.setZero();
                break;
        }
    }
};

}  // namespace

namespace {

B2_FMA_CLONES void buildConstraints(b2ContactConstraint* constraints, b2Contact** contacts,
                                    int32 constraintCount) {
    for (int32 i = 0; i < constraintCount; ++i) {
        b2Contact* contact = contacts[i];
        b2Fixture* fixtureA = contact->fixtureA;
        b2Fixture* fixtureB = contact->fixtureB;
        const float radiusA = fixtureA->shape->radius;
        const float radiusB = fixtureB->shape->radius;
        b2Body* bodyA = fixtureA->body;
        b2Body* bodyB = fixtureB->body;
        b2Manifold* manifold = &contact->manifold;

        const float friction = mixFriction(fixtureA, fixtureB);
        const float restitution = mixRestitution(fixtureA, fixtureB);

        const b2Vec2 vA = bodyA->linearVelocity;
        const b2Vec2 vB = bodyB->linearVelocity;
        const float wA = bodyA->angularVelocity;
        const float wB = bodyB->angularVelocity;

        b2WorldManifold worldManifold;
        worldManifold.initialize(manifold, bodyA->xf, radiusA, bodyB->xf, radiusB);

        b2ContactConstraint* cc = constraints + i;
        cc->bodyA = bodyA;
        cc->bodyB = bodyB;
        cc->manifold = manifold;
        cc->normal = worldManifold.normal;
        cc->pointCount = manifold->pointCount;
        cc->friction = friction;
        cc->restitution = restitution;
        cc->localNormal = manifold->localNormal;
        cc->localPoint = manifold->localPoint;
        cc->type = manifold->type;
        cc->radius = radiusB + radiusA;
        cc->K.setZero();
        cc->normalMass.setZero();

        const b2Vec2 n = cc->normal;
        const float invMassA = bodyA->invMass;
        const float invMassB = bodyB->invMass;
        const float invIA = bodyA->invI;
        const float invIB = bodyB->invI;
        const float massA = bodyA->mass;
        const float massB = bodyB->mass;
        const float invMassSum = invMassA + invMassB;
        const float equalizedSum = b2Fma32(massA, invMassA, invMassB * massB);
        const float equalizedIA = massA * invIA;
        const float equalizedIB = invIB * massB;

        for (int32 j = 0; j < cc->pointCount; ++j) {
            const b2ManifoldPoint& mp = manifold->points[j];
            b2ContactConstraintPoint* ccp = cc->points + j;
            ccp->localPoint = mp.localPoint;
            ccp->normalImpulse = mp.normalImpulse;
            ccp->tangentImpulse = mp.tangentImpulse;
            ccp->rA = worldManifold.points[j] - bodyA->sweep.c;
            ccp->rB = worldManifold.points[j] - bodyB->sweep.c;
            const b2Vec2& rA = ccp->rA;
            const b2Vec2& rB = ccp->rB;

            const float rnA = b2Fma32(rA.x, n.y, -(n.x * rA.y));
            const float rnB = b2Fma32(rB.x, n.y, -(n.x * rB.y));
            ccp->normalMass = invertMass(b2Fma32(invIB, rnB * rnB, b2Fma32(invIA, rnA * rnA, invMassSum)));
            ccp->equalizedMass =
                invertMass(b2Fma32(equalizedIB, rnB * rnB, b2Fma32(equalizedIA, rnA * rnA, equalizedSum)));

            const float qA = b2Fma32(rA.y, n.y, n.x * rA.x);
            const float qB = b2Fma32(rB.y, n.y, n.x * rB.x);
            ccp->tangentMass = invertMass(b2Fma32(qB * qB, invIB, b2Fma32(qA * qA, invIA, invMassSum)));

            ccp->velocityBias = 0.0f;
            const float dvy = b2Fma32(-rA.x, wA, b2Fma32(rB.x, wB, vB.y - vA.y));
            const float dvx = ((vB.x - vA.x) - wB * rB.y) - (-(wA * rA.y));
            const float vRel = b2Fma32(n.x, dvx, dvy * n.y);
            if (vRel < -b2_velocityThreshold) ccp->velocityBias = -(vRel * restitution);
        }

        if (cc->pointCount == 2) {
            const b2ContactConstraintPoint& p1 = cc->points[0];
            const b2ContactConstraintPoint& p2 = cc->points[1];
            const float c1A = b2Fma32(p1.rA.x, n.y, -(n.x * p1.rA.y));
            const float c1B = b2Fma32(p1.rB.x, n.y, -(n.x * p1.rB.y));
            const float c2A = b2Fma32(p2.rA.x, n.y, -(n.x * p2.rA.y));
            const float c2B = b2Fma32(p2.rB.x, n.y, -(n.x * p2.rB.y));
            const float t = invMassB + invMassA;
            const float k11 = b2Fma32(c1B * invIB, c1B, b2Fma32(c1A * invIA, c1A, t));
            const float k22 = b2Fma32(c2B * invIB, c2B, b2Fma32(c2A * invIA, c2A, t));
            const float k12 = b2Fma32(c1B * invIB, c2B, b2Fma32(c1A * invIA, c2A, t));
            // Past condition number 100 the two points are too alike to solve together.
            if (k11 * k11 < b2Fma32(k11, k22, -(k12 * k12)) * b2_maxConditionNumber) {
                cc->K.col1.set(k11, k12);
                cc->K.col2.set(k12, k22);
                cc->normalMass = cc->K.getInverse();
            } else {
                cc->pointCount = 1;
            }
        }
    }

    // The one-shot switch holds for every contact built here, then it is spent.
    for (int32 i = 0; i < constraintCount; ++i) {
        contacts[i]->fixtureA->restitutionDisabled = false;
        contacts[i]->fixtureB->restitutionDisabled = false;
    }
}

}  // namespace

namespace {

// A pass reads and writes only the two bodies of each constraint, so any order in which
// every body meets its constraints in their original order computes the very same bits.
// Each constraint goes in the first wave after the waves of its bodies' earlier
// constraints: within a wave no two constraints share a dynamic body, so the processor
// overlaps their chains of dependent arithmetic instead of waiting out each. Static bodies
// are only read, so they order nothing. Two bodies sharing a slot only adds an ordering,
// never drops one.
void scheduleConstraints(const b2ContactConstraint* constraints, int32 count, int32* order,
                         b2StackAllocator* allocator) {
    int32 slots = 1;
    for (int32 i = 0; i < count; ++i) {
        slots = std::max(slots, constraints[i].bodyA->islandIndex + 1);
        slots = std::max(slots, constraints[i].bodyB->islandIndex + 1);
    }
    // One extra slot that every static body shares and no wave ever waits on.
    const int32 words = count + slots + 1 + count + 1;
    int32* scratch = static_cast<int32*>(allocator->allocate(words * 4));
    std::fill(scratch, scratch + words, 0);
    int32* waveOf = scratch;                  // per constraint
    int32* nextWave = waveOf + count;         // per body slot: the first wave still free for it
    int32* waveStart = nextWave + slots + 1;  // per wave: its first position in order
    const int32 staticSlot = slots;

    for (int32 i = 0; i < count; ++i) {
        const b2Body* bodyA = constraints[i].bodyA;
        const b2Body* bodyB = constraints[i].bodyB;
        const int32 a = bodyA->isStatic() ? staticSlot : bodyA->islandIndex;
        const int32 b = bodyB->isStatic() ? staticSlot : bodyB->islandIndex;
        const int32 wave = std::max(nextWave[a], nextWave[b]);
        nextWave[a] = nextWave[b] = wave + 1;
        nextWave[staticSlot] = 0;
        waveOf[i] = wave;
        ++waveStart[wave + 1];
    }
    for (int32 w = 1; w <= count; ++w) waveStart[w] += waveStart[w - 1];
    // Placing in original order keeps each wave's constraints in their own order.
    for (int32 i = 0; i < count; ++i) order[waveStart[waveOf[i]]++] = i;
    allocator->free(scratch);
}

}  // namespace

b2ContactSolver::b2ContactSolver(const b2TimeStep& stepIn, b2Contact** contacts, int32 contactCount,
                                 b2StackAllocator* allocatorIn)
    : step(stepIn),
      allocator(allocatorIn),
      constraints(nullptr),
      constraintCount(contactCount),
      order(nullptr) {
    constraints = static_cast<b2ContactConstraint*>(
        allocator->allocate(contactCount * static_cast<int32>(sizeof(b2ContactConstraint))));
    buildConstraints(constraints, contacts, constraintCount);
    order = static_cast<int32*>(allocator->allocate(contactCount * 4));
    scheduleConstraints(constraints, constraintCount, order, allocator);
}

b2ContactSolver::~b2ContactSolver() {
    allocator->free(order);
    allocator->free(constraints);
}

B2_FMA_CLONES void b2ContactSolver::initVelocityConstraints(const b2TimeStep& stepIn) {
    for (int32 i = 0; i < constraintCount; ++i) {
        b2ContactConstraint* cc = constraints + order[i];
        b2Body* bodyA = cc->bodyA;
        b2Body* bodyB = cc->bodyB;
        const float invMassA = bodyA->invMass;
        const float invIA = bodyA->invI;
        const float invMassB = bodyB->invMass;
        const float invIB = bodyB->invI;
        const b2Vec2 n = cc->normal;

        for (int32 j = 0; j < cc->pointCount; ++j) {
            b2ContactConstraintPoint* ccp = cc->points + j;
            if (!stepIn.warmStarting) {
                ccp->normalImpulse = 0.0f;
                ccp->tangentImpulse = 0.0f;
                continue;
            }
            ccp->normalImpulse = ccp->normalImpulse * stepIn.dtRatio;
            ccp->tangentImpulse = ccp->tangentImpulse * stepIn.dtRatio;
            const float nI = ccp->normalImpulse;
            const float tI = ccp->tangentImpulse;
            const b2Vec2 P(b2Fma32(tI, n.y, nI * n.x), b2Fma32(nI, n.y, -(tI * n.x)));
            if (!bodyA->isStatic()) {
                b2Vec2& vA = bodyA->linearVelocity;
                vA.x = b2Fma32(-P.x, invMassA, vA.x);
                vA.y = b2Fma32(-P.y, invMassA, vA.y);
                bodyA->angularVelocity = b2Fma32(-invIA, crossFused(ccp->rA, P), bodyA->angularVelocity);
            }
            if (!bodyB->isStatic()) {
                b2Vec2& vB = bodyB->linearVelocity;
                vB.x = b2Fma32(P.x, invMassB, vB.x);
                vB.y = b2Fma32(P.y, invMassB, vB.y);
                bodyB->angularVelocity = b2Fma32(invIB, crossFused(ccp->rB, P), bodyB->angularVelocity);
            }
        }
    }
}

B2_FMA_CLONES void b2ContactSolver::solveVelocityConstraints() {
    for (int32 i = 0; i < constraintCount; ++i) {
        b2ContactConstraint* cc = constraints + order[i];
        b2Body* bodyA = cc->bodyA;
        b2Body* bodyB = cc->bodyB;
        b2Vec2 vA = bodyA->linearVelocity;
        float wA = bodyA->angularVelocity;
        b2Vec2 vB = bodyB->linearVelocity;
        float wB = bodyB->angularVelocity;
        const float invMassA = bodyA->invMass;
        const float invIA = bodyA->invI;
        const float invMassB = bodyB->invMass;
        const float invIB = bodyB->invI;
        const b2Vec2 n = cc->normal;
        const float friction = cc->friction;

        // Friction first, bounded by the normal impulse of the previous iteration.
        for (int32 j = 0; j < cc->pointCount; ++j) {
            b2ContactConstraintPoint* ccp = cc->points + j;
            const RelativeVelocity dv = relativeVelocity(vA, wA, vB, wB, ccp->rA, ccp->rB);
            const float vt = b2Fma32(dv.dvx, n.y, -(dv.dvy * n.x));
            float newImpulse = (-(vt * ccp->tangentMass)) + ccp->tangentImpulse;
            const float maxFriction = friction * ccp->normalImpulse;
            // For floats, a - b >= 0 taken in double decides exactly as a >= b (infinities of one
            // sign tie either way on the same value; NaN fails both).
            if (newImpulse >= maxFriction) [[unlikely]] {
                keepBranch();
                newImpulse = maxFriction;
            }
            if (!(newImpulse >= -maxFriction)) [[unlikely]] {
                keepBranch();
                newImpulse = -maxFriction;
            }
            const float lambda = newImpulse - ccp->tangentImpulse;

            vA.x = b2Fma32(-lambda, n.y * invMassA, vA.x);
            vB.x = b2Fma32(lambda, n.y * invMassB, vB.x);
            vA.y = vA.y - (-(lambda * (n.x * invMassA)));
            vB.y = vB.y - lambda * (n.x * invMassB);
            const float cA = b2Fma32(ccp->rA.y, lambda * n.y, (lambda * n.x) * ccp->rA.x);
            wA = b2Fma32(cA, invIA, wA);
            const float cB = b2Fma32(ccp->rB.y, lambda * n.y, (lambda * n.x) * ccp->rB.x);
            wB = b2Fma32(-cB, invIB, wB);
            ccp->tangentImpulse = newImpulse;
        }

        if (cc->pointCount == 1) {
            b2ContactConstraintPoint* ccp = cc->points;
            const RelativeVelocity dv = relativeVelocity(vA, wA, vB, wB, ccp->rA, ccp->rB);
            const float vn = b2Fma32(dv.dvx, n.x, dv.dvy * n.y);
            float newImpulse = (-((vn - ccp->velocityBias) * ccp->normalMass)) + ccp->normalImpulse;
            if (0.0f - newImpulse >= 0.0f) [[unlikely]] {
                keepBranch();
                newImpulse = 0.0f;
            }
            const float lambda = newImpulse - ccp->normalImpulse;
            const b2Vec2 P(lambda * n.x, lambda * n.y);
            vA.x = b2Fma32(-P.x, invMassA, vA.x);
            vB.x = b2Fma32(P.x, invMassB, vB.x);
            vA.y = b2Fma32(-P.y, invMassA, vA.y);
            vB.y = b2Fma32(P.y, invMassB, vB.y);
            wA = b2Fma32(-invIA, crossFused(ccp->rA, P), wA);
            wB = b2Fma32(invIB, crossFused(ccp->rB, P), wB);
            ccp->normalImpulse = newImpulse;
        } else if (cc->pointCount == 2) {
            // Solve both points together as a linear complementarity problem, trying the four
            // combinations of active points in turn.
            b2ContactConstraintPoint* cp1 = cc->points;
            b2ContactConstraintPoint* cp2 = cc->points + 1;
            const float a1 = cp1->normalImpulse;
            const float a2 = cp2->normalImpulse;
            const b2Mat22& K = cc->K;
            const b2Mat22& M = cc->normalMass;

            const RelativeVelocity dv1 = relativeVelocity(vA, wA, vB, wB, cp1->rA, cp1->rB);
            const RelativeVelocity dv2 = relativeVelocity(vA, wA, vB, wB, cp2->rA, cp2->rB);
            const float vn1 = b2Fma32(dv1.dvx, n.x, dv1.dvy * n.y);
            const float vn2 = b2Fma32(dv2.dvx, n.x, dv2.dvy * n.y);
            const b2Vec2 b((vn1 - cp1->velocityBias) - b2Fma32(K.col1.x, a1, a2 * K.col2.x),
                           (vn2 - cp2->velocityBias) - b2Fma32(K.col1.y, a1, a2 * K.col2.y));

            const b2Vec2 Q1(-(a1 * n.x), -(a1 * n.y));
            const b2Vec2 Q2(-(a2 * n.x), -(a2 * n.y));

            for (;;) {
                // Both points pushing.
                const b2Vec2 x(b2Fma32(-M.col1.x, b.x, -(b.y * M.col2.x)),
                               b2Fma32(-M.col1.y, b.x, -(b.y * M.col2.y)));
                if (!(0.0f > x.x) && !(0.0f > x.y)) {
                    const b2Vec2 d = x - b2Vec2(a1, a2);
                    const b2Vec2 P1(d.x * n.x, d.x * n.y);
                    const b2Vec2 P2(d.y * n.x, d.y * n.y);
                    applyLinear(b2Vec2(P2.x + P1.x, P2.y + P1.y), invMassA, invMassB, &vA, &vB);
                    wA = b2Fma32(-invIA, crossFused(cp2->rA, P2) + crossFused(cp1->rA, P1), wA);
                    wB = b2Fma32(invIB, crossFused(cp2->rB, P2) + crossFused(cp1->rB, P1), wB);
                    cp1->normalImpulse = x.x;
                    cp2->normalImpulse = x.y;
                    break;
                }

                // Only the first point pushing.
                const float x1 = -(b.x * cp1->normalMass);
                if (!(0.0f > x1) && !(0.0f > b.y - (b.x * cp1->normalMass) * K.col1.y)) {
                    const b2Vec2 P1((x1 - a1) * n.x, (x1 - a1) * n.y);
                    applyLinear(b2Vec2(Q2.x + P1.x, Q2.y + P1.y), invMassA, invMassB, &vA, &vB);
                    wA = b2Fma32(-invIA, crossRemoved(cp2->rA, a2, n) + crossFused(cp1->rA, P1), wA);
                    wB = b2Fma32(invIB, crossFused(cp1->rB, P1) + crossRemoved(cp2->rB, a2, n), wB);
                    cp1->normalImpulse = x1;
                    cp2->normalImpulse = 0.0f;
                    break;
                }

                // Only the second point pushing.
                const float x2 = -(b.y * cp2->normalMass);
                if (!(0.0f > x2) && !(0.0f > b.x - (b.y * cp2->normalMass) * K.col2.x)) {
                    const b2Vec2 P2((x2 - a2) * n.x, (x2 - a2) * n.y);
                    applyLinear(b2Vec2(P2.x + Q1.x, P2.y + Q1.y), invMassA, invMassB, &vA, &vB);
                    wA = b2Fma32(-invIA, crossFused(cp2->rA, P2) + crossRemoved(cp1->rA, a1, n), wA);
                    wB = b2Fma32(invIB, crossFused(cp2->rB, P2) + crossRemoved(cp1->rB, a1, n), wB);
                    cp1->normalImpulse = 0.0f;
                    cp2->normalImpulse = x2;
                    break;
                }

                // Neither point pushing.
                if (!(0.0f > b.x) && !(0.0f > b.y)) {
                    applyLinear(b2Vec2(Q2.x + Q1.x, Q2.y + Q1.y), invMassA, invMassB, &vA, &vB);
                    wA = b2Fma32(-invIA, crossRemoved(cp2->rA, a2, n) + crossRemoved(cp1->rA, a1, n), wA);
                    wB = b2Fma32(invIB, crossRemoved(cp2->rB, a2, n) + crossRemoved(cp1->rB, a1, n), wB);
                    cp1->normalImpulse = 0.0f;
                    cp2->normalImpulse = 0.0f;
                }
                break;
            }
        }

        // A static body's impulses are scaled by its zero masses: it keeps its velocity.
        if (!bodyA->isStatic()) {
            bodyA->linearVelocity = vA;
            bodyA->angularVelocity = wA;
        }
        if (!bodyB->isStatic()) {
            bodyB->linearVelocity = vB;
            bodyB->angularVelocity = wB;
        }
    }
}

void b2ContactSolver::finalizeVelocityConstraints() {
    for (int32 i = 0; i < constraintCount; ++i) {
        const b2ContactConstraint& cc = constraints[i];
        for (int32 j = 0; j < cc.pointCount; ++j) {
            cc.manifold->points[j].normalImpulse = cc.points[j].normalImpulse;
            cc.manifold->points[j].tangentImpulse = cc.points[j].tangentImpulse;
        }
    }
}

B2_FMA_CLONES bool b2ContactSolver::solvePositionConstraints(float baumgarte) {
    float minSeparation = 0.0f;
    for (int32 i = 0; i < constraintCount; ++i) {
        const b2ContactConstraint& cc = constraints[order[i]];
        b2Body* bodyA = cc.bodyA;
        b2Body* bodyB = cc.bodyB;
        const float mA = bodyA->mass * bodyA->invMass;
        const float mB = bodyB->mass * bodyB->invMass;
        const float iA = bodyA->invI * bodyA->mass;
        const float iB = bodyB->invI * bodyB->mass;

        b2PositionSolverManifold psm;
        psm.initialize(cc);
        const b2Vec2 normal = psm.normal;
        const b2Vec2 nA(normal.x * mA, normal.y * mA);
        const b2Vec2 nB(normal.x * mB, normal.y * mB);
        const uint32 angleBitsA = std::bit_cast<uint32>(bodyA->sweep.a);
        const uint32 angleBitsB = std::bit_cast<uint32>(bodyB->sweep.a);

        for (int32 j = 0; j < cc.pointCount; ++j) {
            const b2ContactConstraintPoint& ccp = cc.points[j];
            const b2Vec2 point = psm.points[j];
            const float separation = psm.separations[j];
            const b2Vec2 rA = point - bodyA->sweep.c;
            const b2Vec2 rB = point - bodyB->sweep.c;

            if (minSeparation - separation >= 0.0f) minSeparation = separation;

            // Only penetration beyond the slop is corrected, and never by more than the clamp.
            // C - 0 >= 0 and C + max >= 0 taken in double decide exactly as these float tests.
            float C = (separation + b2_linearSlop) * baumgarte;
            if (C >= 0.0f) C = 0.0f;
            if (!(C >= -b2_maxLinearCorrection)) C = -b2_maxLinearCorrection;
            const float k = C * ccp.equalizedMass;
            const b2Vec2 P(k * normal.x, k * normal.y);

            if (!bodyA->isStatic()) {
                bodyA->sweep.c.x = bodyA->sweep.c.x - (-(k * nA.x));
                bodyA->sweep.c.y = bodyA->sweep.c.y - (-(k * nA.y));
                bodyA->sweep.a = b2Fma32(-((-(rA.x * P.y)) - (-(rA.y * P.x))), iA, bodyA->sweep.a);
            }
            if (!bodyB->isStatic()) {
                bodyB->sweep.c.x = bodyB->sweep.c.x - k * nB.x;
                bodyB->sweep.c.y = bodyB->sweep.c.y - k * nB.y;
                bodyB->sweep.a = b2Fma32((-(rB.x * P.y)) - (-(rB.y * P.x)), iB, bodyB->sweep.a);
            }
        }

        // The points read only the sweeps, so one placement after the last point is the
        // placement after every point. A static body does not move.
        if (!bodyA->isStatic()) placeAfterCorrection(bodyA, angleBitsA);
        if (!bodyB->isStatic()) placeAfterCorrection(bodyB, angleBitsB);
    }
    return minSeparation >= -0.0075f;
}
