// The world owns everything it simulates: allocators, the contact manager with its broad
// phase, the bodies (static ones first, dynamic ones last) and the joints. While a step
// runs it is locked and every structural change returns without effect.
#pragma once

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/contact_manager.h"
#include "physics/engine/stack_allocator.h"
#include "physics/engine/time_step.h"

class b2Joint;
struct b2JointDef;
class b2ContactListener;

class b2World {
public:
    enum Flags : uint32 {
        e_newFixture = 0x1,
        e_locked = 0x2,
    };

    b2World(const b2Vec2& gravity, bool allowSleep);
    ~b2World();
    b2World(const b2World&) = delete;
    b2World& operator=(const b2World&) = delete;

    // Null while locked.
    b2Body* createBody(const b2BodyDef* def);
    void destroyBody(b2Body* body);
    // Null while locked, or for a joint type that is not built.
    b2Joint* createJoint(const b2JointDef* def);
    void destroyJoint(b2Joint* joint);
    void setContactListener(b2ContactListener* listener);

    void step(float dt, int32 velocityIterations, int32 positionIterations);

    bool isLocked() const { return (flags & e_locked) != 0; }
    b2Contact* getContactList() const { return contactManager.contactList; }

    // Internal: keeps the body list ordered after a body's isDynamic changed.
    void refileBody(b2Body* body);
    void solve(const b2TimeStep& step);
    void solveTOI(const b2TimeStep& step);

    b2BlockAllocator blockAllocator;
    b2StackAllocator stackAllocator;
    uint32 flags;
    b2ContactManager contactManager;
    b2Body* bodyList;
    b2Body* bodyTail;
    b2Joint* jointList;
    int32 bodyCount;
    int32 jointCount;
    b2Vec2 gravity;
    bool allowSleep;
    float invDt0;
    bool warmStarting;
    bool continuousPhysics;
};

// Holds the world locked for a scope: a step, or anything that must not see it change.
class b2WorldLock {
public:
    explicit b2WorldLock(b2World& world) : m_world(world) { m_world.flags |= b2World::e_locked; }
    ~b2WorldLock() { m_world.flags &= ~static_cast<uint32>(b2World::e_locked); }
    b2WorldLock(const b2WorldLock&) = delete;
    b2WorldLock& operator=(const b2WorldLock&) = delete;

private:
    b2World& m_world;
};
