// The hooks a world calls back into: which fixture pairs may collide, and the contact
// events. The base versions collide by filter data and report nothing.
#pragma once

#include "physics/engine/settings.h"

class b2Contact;
class b2Fixture;
struct b2Manifold;

struct b2ContactImpulse {
    float normalImpulses[b2_maxManifoldPoints] = {};
    float tangentImpulses[b2_maxManifoldPoints] = {};
};

class b2ContactFilter {
public:
    virtual ~b2ContactFilter() = default;
    // Equal non-zero groups decide alone (positive collides); otherwise both masks must agree.
    virtual bool shouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB);
    // userData, when not null, is the fixture the ray is cast for.
    virtual bool rayCollide(void* userData, b2Fixture* fixture);
};

class b2ContactListener {
public:
    virtual ~b2ContactListener() = default;
    virtual void BeginContact(b2Contact* contact) { (void)contact; }
    virtual void EndContact(b2Contact* contact) { (void)contact; }
    virtual void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) {
        (void)contact;
        (void)oldManifold;
    }
    virtual void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) {
        (void)contact;
        (void)impulse;
    }
};

// The process-wide defaults a contact manager starts with.
b2ContactFilter* b2DefaultContactFilter();
b2ContactListener* b2DefaultContactListener();
