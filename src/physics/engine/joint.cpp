#include "physics/engine/joint.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "physics/engine/block_allocator.h"
#include "physics/engine/distance_joint.h"
#include "physics/engine/gear_joint.h"
#include "physics/engine/line_joint.h"
#include "physics/engine/mouse_joint.h"
#include "physics/engine/pin_joint.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_joint.h"
#include "physics/engine/relative_joint.h"
#include "physics/engine/revolute_joint.h"

namespace {

template <class Joint, class Def>
b2Joint* construct(const b2JointDef* def, void* mem) {
    return new (mem) Joint(static_cast<const Def*>(def));
}

// The world links every joint into body A's list, so every type needs body A;
// needsB marks the types whose steps read body B as well.
struct JointClass {
    int32 size;
    bool needsB;
    b2Joint* (*build)(const b2JointDef*, void*);
};

template <class Joint, class Def>
constexpr JointClass jointClass(bool needsB) {
    static_assert(sizeof(Joint) <= b2_maxBlockSize, "a joint must fit a block of the allocator");
    return JointClass{static_cast<int32>(sizeof(Joint)), needsB, &construct<Joint, Def>};
}

// One row per type id.
constexpr JointClass kJointClasses[] = {
    jointClass<b2UnknownJoint, b2JointDef>(false),
    jointClass<b2RevoluteJoint, b2RevoluteJointDef>(true),
    jointClass<b2PrismaticJoint, b2PrismaticJointDef>(true),
    jointClass<b2DistanceJoint, b2DistanceJointDef>(true),
    jointClass<b2PulleyJoint, b2PulleyJointDef>(true),
    jointClass<b2MouseJoint, b2MouseJointDef>(true),
    jointClass<b2GearJoint, b2GearJointDef>(false),  // its bodies come from its two joints
    jointClass<b2LineJoint, b2LineJointDef>(true),
    {0, false, nullptr},  // 8 builds nothing
    jointClass<b2PinJoint, b2PinJointDef>(false),
    jointClass<b2RelativeJoint, b2RelativeJointDef>(true),
};
constexpr int32 kJointClassCount = static_cast<int32>(sizeof(kJointClasses) / sizeof(kJointClasses[0]));
static_assert(kJointClassCount == e_relativeJoint + 1);

const JointClass* jointClassOf(int32 type) {
    if (type < 0 || type >= kJointClassCount || kJointClasses[type].build == nullptr) return nullptr;
    return &kJointClasses[type];
}

// A gear reads its two joints as revolute or prismatic joints and takes their bodies;
// any other joint would be read as the wrong class.
bool gearIsBuildable(const b2GearJointDef* def) {
    for (const b2Joint* j : {def->joint1, def->joint2}) {
        if (!b2GearJoint::canCouple(j) || j->bodyA == nullptr || j->bodyB == nullptr) return false;
    }
    return true;
}

// The second rope's maximum length divides by the ratio.
bool pulleyIsBuildable(const b2PulleyJointDef* def) {
    return def->ratio != 0.0f && std::isfinite(def->ratio);
}

bool definitionIsBuildable(const b2JointDef* def, const JointClass& cls) {
    if (def->type == e_gearJoint) return gearIsBuildable(static_cast<const b2GearJointDef*>(def));
    if (def->bodyA == nullptr || (cls.needsB && def->bodyB == nullptr)) return false;
    if (def->type == e_pulleyJoint) return pulleyIsBuildable(static_cast<const b2PulleyJointDef*>(def));
    return true;
}

}  // namespace

b2Joint::b2Joint(const b2JointDef* def)
    : type(def->type),
      prev(nullptr),
      next(nullptr),
      bodyA(def->bodyA),
      bodyB(def->bodyB),
      islandFlag(false),
      collideConnected(def->collideConnected),
      needsHighAccuracy(def->needsHighAccuracy),
      userData(def->userData),
      invMassA(0.0f),
      invIA(0.0f),
      invMassB(0.0f),
      invIB(0.0f) {}

b2Joint* b2Joint::create(const b2JointDef* def, b2BlockAllocator* allocator) {
    const JointClass* cls = jointClassOf(def->type);
    if (cls == nullptr || !definitionIsBuildable(def, *cls)) return nullptr;
    return cls->build(def, allocator->allocate(cls->size));
}

void b2Joint::destroy(b2Joint* joint, b2BlockAllocator* allocator) {
    const JointClass* cls = jointClassOf(joint->type);
    joint->~b2Joint();
    if (cls != nullptr) allocator->free(joint, cls->size);
}
