// Joints: constraints between two bodies. One factory builds every type from its
// definition in the world's block allocator; the island drives them through the
// virtual steps below and nothing else.
#pragma once

#include "physics/engine/engine_math.h"
#include "physics/engine/time_step.h"

class b2BlockAllocator;
class b2Body;
class b2Joint;

enum b2JointType : int32 {
    e_unknownJoint = 0,
    e_revoluteJoint = 1,
    e_prismaticJoint = 2,
    e_distanceJoint = 3,
    e_pulleyJoint = 4,
    e_mouseJoint = 5,
    e_gearJoint = 6,
    e_lineJoint = 7,
    e_noJoint = 8,  // a valid id that builds nothing
    e_pinJoint = 9,
    e_relativeJoint = 10,
};

enum b2LimitState : int32 {
    inactiveLimit = 0,
    atLowerLimit = 1,
    atUpperLimit = 2,
    equalLimits = 3,
};

// The common head of every joint definition; the type's own fields follow it.
struct b2JointDef {
    int32 type = e_unknownJoint;
    void* userData = nullptr;
    b2Body* bodyA = nullptr;
    b2Body* bodyB = nullptr;
    bool collideConnected = false;
    bool needsHighAccuracy = false;
};

// One side of a joint in a body's doubly linked joint list.
struct b2JointEdge {
    b2Body* other = nullptr;
    b2Joint* joint = nullptr;
    b2JointEdge* prev = nullptr;
    b2JointEdge* next = nullptr;
};

// Every joint clamp: high first, then low; a NaN argument yields low.
inline float b2Clamp(float a, float low, float high) {
    const float t = a >= high ? high : a;
    return t >= low ? t : low;
}

class b2Joint {
public:
    virtual b2Vec2 anchorA() const = 0;
    virtual b2Vec2 anchorB() const = 0;
    virtual b2Vec2 reactionForce(float invDt) const = 0;
    virtual float reactionTorque(float invDt) const = 0;
    virtual ~b2Joint() = default;
    virtual void initVelocityConstraints(const b2TimeStep& step) = 0;
    virtual void solveVelocityConstraints(const b2TimeStep& step) = 0;
    // True when the joint's position error is within tolerance.
    virtual bool solvePositionConstraints(float baumgarte) = 0;

    // Null, with nothing allocated, for a type that builds no joint or a definition
    // that lacks what its type reads.
    static b2Joint* create(const b2JointDef* def, b2BlockAllocator* allocator);
    // The caller has already unlinked the joint from the world and both bodies.
    static void destroy(b2Joint* joint, b2BlockAllocator* allocator);

    int32 type;
    b2Joint* prev;
    b2Joint* next;
    b2JointEdge edgeA;  // in body A's list; other is body B
    b2JointEdge edgeB;  // in body B's list; other is body A
    b2Body* bodyA;
    b2Body* bodyB;
    bool islandFlag;
    bool collideConnected;
    bool needsHighAccuracy;
    void* userData;

    // Per-step copies of the bodies' mass data, kept by the line and prismatic joints.
    b2Vec2 localCenterA, localCenterB;
    float invMassA, invIA;
    float invMassB, invIB;

protected:
    explicit b2Joint(const b2JointDef* def);
    b2Joint(const b2Joint&) = delete;
    b2Joint& operator=(const b2Joint&) = delete;
};

// Type 0: holds its bodies together in the lists and constrains nothing.
class b2UnknownJoint : public b2Joint {
public:
    explicit b2UnknownJoint(const b2JointDef* def) : b2Joint(def) {}

    b2Vec2 anchorA() const override { return b2Vec2(); }
    b2Vec2 anchorB() const override { return b2Vec2(); }
    b2Vec2 reactionForce(float) const override { return b2Vec2(); }
    float reactionTorque(float) const override { return 0.0f; }
    void initVelocityConstraints(const b2TimeStep&) override {}
    void solveVelocityConstraints(const b2TimeStep&) override {}
    bool solvePositionConstraints(float) override { return true; }
};
