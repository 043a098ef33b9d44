// A fixture binds one shape clone to a body with its material, collision filter and
// broad-phase proxy. The host writes the material fields of live fixtures directly.
#pragma once

#include "physics/engine/shape.h"

class b2BlockAllocator;
class b2BroadPhase;
class b2Body;

struct b2FilterData {
    uint16 categoryBits = 0x0001;
    uint16 maskBits = 0xFFFF;
    int32 groupIndex = 0;
};

class b2FixtureDef {
public:
    virtual ~b2FixtureDef() = default;

    const b2Shape* shape = nullptr;  // cloned by the fixture
    void* userData = nullptr;
    float friction = 0.2f;
    float frictionForPlayer = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool isSensor = false;
    bool isPlayer = false;
    b2FilterData filter;
};

class b2Fixture {
public:
    b2Fixture() = default;
    b2Fixture(const b2Fixture&) = delete;
    b2Fixture& operator=(const b2Fixture&) = delete;

    void setFilterData(const b2FilterData& data);
    void setSensor(bool flag);

    b2Shape::Type getType() const { return static_cast<b2Shape::Type>(shape->type); }

    // Internal: the body creates, destroys and moves its fixtures through these.
    void create(b2BlockAllocator* allocator, b2BroadPhase* broadPhase, b2Body* owner,
                const b2FixtureDef* def);
    void destroy(b2BlockAllocator* allocator, b2BroadPhase* broadPhase);
    void synchronize(b2BroadPhase* broadPhase, const b2Transform& xf1, const b2Transform& xf2);

    b2AABB aabb;  // the union of the boxes at the start and end of the last step
    b2MassData massData;
    b2Fixture* next = nullptr;
    b2Body* body = nullptr;
    b2Shape* shape = nullptr;
    float friction = 0.0f;
    float frictionForPlayer = 0.0f;
    float restitution = 0.0f;
    int32 proxyId = b2_nullNode;
    b2FilterData filter;
    bool isSensor = false;
    bool isPlayer = false;
    bool restitutionDisabled = false;  // one-shot, consumed by the contact solver
    // The host's own number for the fixture, zero when it has none; the engine never reads it.
    uint32 hostSlot = 0;
    void* userData = nullptr;
};
