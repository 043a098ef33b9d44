// A rigid body: placement, sweep, velocities and mass. A body whose inverse mass and
// inverse inertia are both zero is static; it owns its fixtures and lives in the world.
#pragma once

#include <cstddef>

#include "physics/engine/engine_math.h"
#include "physics/engine/shape.h"

class b2World;
class b2Fixture;
class b2FixtureDef;
struct b2JointEdge;
struct b2ContactEdge;

struct b2BodyDef {
    void* userData = nullptr;
    b2Vec2 position;
    float angle = 0.0f;
    b2Vec2 linearVelocity;
    float angularVelocity = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool allowSleep = true;
    bool isSleeping = false;
    bool fixedRotation = false;
    bool isBullet = false;
};

class b2Body {
public:
    enum Flags : uint16 {
        e_islandFlag = 0x0001,
        e_sleepFlag = 0x0002,
        e_allowSleepFlag = 0x0004,
        e_bulletFlag = 0x0008,
        e_fixedRotationFlag = 0x0010,
    };

    b2Body(const b2BodyDef* def, b2World* world);
    b2Body(const b2Body&) = delete;
    b2Body& operator=(const b2Body&) = delete;

    // Null while the world is locked.
    b2Fixture* createFixture(const b2FixtureDef* def);
    void destroyFixture(b2Fixture* fixture);
    void resetMassData();
    // massData.I is about the body origin, as shapes report it.
    void setMassData(const b2MassData* massData);
    void setTransform(const b2Vec2& position, float angle);
    void applyForce(const b2Vec2& force, const b2Vec2& point);
    // True when the first joint to other forbids collision between the two.
    bool jointBlocksCollision(const b2Body* other) const;

    bool isSleeping() const { return (flags & e_sleepFlag) != 0; }
    bool isStatic() const { return isDynamic == 0; }
    void wakeUp() {
        flags = static_cast<uint16>(flags & ~e_sleepFlag);
        sleepTime = 0.0f;
    }
    const b2Vec2& getPosition() const { return xf.position; }
    float getAngle() const { return sweep.a; }
    const b2Vec2& getWorldCenter() const { return sweep.c; }

    // Internal, for the world and the solvers.
    void setLocalCenter(const b2Vec2& localCenter);
    void synchronizeTransform();
    // synchronizeTransform for the solvers' loops, built into the caller: the loop keeps its
    // registers across it and the sine and cosine take the caller's fused steps.
    B2_ALWAYS_INLINE void placeFromSweep() {
        float sn, cs;
        b2SinAndCos(sweep.a, &sn, &cs);
        b2PlaceFromCentre(&xf, sweep.c, cs, sn, sweep.localCenter);
        lastRotation.angleBits = std::bit_cast<uint32>(sweep.a);
        lastRotation.cs = cs;
        lastRotation.sn = sn;
    }
    void synchronizeFixtures();

    // What a step's caller reads of every body (its angle, velocities, flags, fixtures, user data
    // and position) lies within 52 bytes of the sweep's angle: on two lines at most wherever a
    // 16-byte aligned block puts the body.
    b2Sweep sweep;
    b2Vec2 linearVelocity;
    float angularVelocity;
    uint16 flags;
    uint16 isDynamic;
    int32 fixtureCount;
    b2Fixture* fixtureList;
    void* userData;
    b2Transform xf;
    int32 islandIndex;
    float torque;
    b2Vec2 force;
    b2World* world;
    b2Body* prev;
    b2Body* next;
    b2JointEdge* jointList;
    b2ContactEdge* contactList;
    float mass, invMass;
    float I, invI;  // I about the centre of mass
    float linearDamping;
    float angularDamping;
    float sleepTime;

    // Cosine and sine of an angle, keyed by the angle's bits: a pure memo of the engine's
    // sine and cosine, so it can never go stale. `lastRotation` is the latest placement's;
    // integration keeps the one it moves away from in `startRotation`, which is what the
    // fixtures' swept boxes need at the step's end.
    struct RotationMemo {
        uint32 angleBits = 0;  // +0, whose cosine is 1 and sine +0
        float cs = 1.0f;
        float sn = 0.0f;
    };
    RotationMemo lastRotation;
    RotationMemo startRotation;

private:
    // After isDynamic changed: refile in the world's list and refilter the contacts.
    void dynamicChanged();
};
static_assert(offsetof(b2Body, xf) + sizeof(b2Vec2) - offsetof(b2Body, sweep.a) <= 52,
              "what a step's caller reads within two lines of a 16-byte aligned block");
