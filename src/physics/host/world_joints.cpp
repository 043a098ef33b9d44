/*
 * Brings the engine's joints in line with a list of joint descriptions while keeping every engine
 * joint that can stay. The list is first checked against an index of the listed bodies, without
 * touching the world. Joints that are gone, changed in frame or tied to a stale body are then
 * destroyed, and last the missing ones are made and the rest adjusted. The bridge's joint map
 * carries the state between calls: each engine joint beside the description it was last brought
 * to. Removal has to come before updating, because the update trusts a kept joint to be of the
 * described kind.
 */
#include "physics/host/world_joints.h"

#include <cmath>

#include "physics/engine/distance_joint.h"
#include "physics/engine/pin_joint.h"
#include "physics/engine/relative_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/host/world_bridge.h"

namespace {

// Checks every number whatever the kind. Comparisons with NaN are false, so the range tests in
// jointIsValid would let one through.
bool jointNumbersFinite(const JointDescription& a_joint) {
    for (float value :
         {a_joint.anchorAX, a_joint.anchorAY, a_joint.anchorBX, a_joint.anchorBY, a_joint.referenceAngle,
          a_joint.lowerAngle, a_joint.upperAngle, a_joint.length, a_joint.motorSpeed, a_joint.maxMotorTorque,
          a_joint.previousVX, a_joint.previousVY, a_joint.relativeVX, a_joint.relativeVY}) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

bool jointIsValid(const JointDescription& a_joint, const IdentityIndex& a_bodies) {
    if (a_joint.bodyA == a_joint.bodyB || !a_bodies.contains(a_joint.bodyA)) return false;
    // A pin holds a single body and must leave bodyB at 0; every other kind needs a second listed
    // body.
    if (a_joint.kind == HOST_JOINT_PIN ? a_joint.bodyB != 0 : !a_bodies.contains(a_joint.bodyB)) return false;
    if (!jointNumbersFinite(a_joint)) return false;
    if (a_joint.kind == HOST_JOINT_REVOLUTE && a_joint.lowerAngle > a_joint.upperAngle) return false;
    if (a_joint.kind == HOST_JOINT_DISTANCE && a_joint.length < 0.0f) return false;
    // createEngineJoint builds a revolute joint for any kind it has no case for, so an unknown
    // kind must be stopped here.
    if (a_joint.kind < 0 || a_joint.kind > HOST_JOINT_RELATIVE) return false;
    return !(a_joint.maxMotorTorque < 0.0f);
}

// Whether the engine joint can stay: the same bodies, anchors and rest length or reference angle.
bool sameJointFrame(const JointDescription& a_old, const JointDescription& a_new) {
    // The kind has to match because updateWorldJoints casts the kept engine joint by the new
    // description's kind.
    if (a_old.kind != a_new.kind || a_old.bodyA != a_new.bodyA || a_old.bodyB != a_new.bodyB) return false;
    if (a_old.anchorAX != a_new.anchorAX || a_old.anchorAY != a_new.anchorAY ||
        a_old.anchorBX != a_new.anchorBX || a_old.anchorBY != a_new.anchorBY)
        return false;
    // Only a distance joint is made with a rest length; it takes no reference angle, so that field
    // is not compared for it.
    if (a_new.kind == HOST_JOINT_DISTANCE) return a_old.length == a_new.length;
    return a_old.referenceAngle == a_new.referenceAngle;
}

template <typename Joint>
void pushAngularSettings(Joint* a_joint, const JointDescription& a_old, const JointDescription& a_new) {
    if (a_new.limitEnabled != a_old.limitEnabled) a_joint->enableLimit(a_new.limitEnabled != 0);
    if (a_new.limitEnabled && (a_new.lowerAngle != a_old.lowerAngle || a_new.upperAngle != a_old.upperAngle))
        a_joint->setLimits(a_new.lowerAngle, a_new.upperAngle);
    if (a_new.motorEnabled != a_old.motorEnabled) a_joint->enableMotor(a_new.motorEnabled != 0);
    if (a_new.motorSpeed != a_old.motorSpeed) a_joint->setMotorSpeed(a_new.motorSpeed);
    if (a_new.maxMotorTorque != a_old.maxMotorTorque) a_joint->setMaxMotorTorque(a_new.maxMotorTorque);
}

// Copies limits and motor values even when they are switched off, so the new joint starts out as
// the description stored beside it says.
template <typename Def>
void fillAngularDef(Def& a_def, const JointDescription& a_joint) {
    a_def.enableLimit = a_joint.limitEnabled != 0;
    a_def.lowerAngle = a_joint.lowerAngle;
    a_def.upperAngle = a_joint.upperAngle;
    a_def.enableMotor = a_joint.motorEnabled != 0;
    a_def.motorSpeed = a_joint.motorSpeed;
    a_def.maxMotorTorque = a_joint.maxMotorTorque;
}

// Both bodies must already be in the bridge's world. The result may be null, which the caller
// checks.
b2Joint* createEngineJoint(Box2DWorldBridge& a_bridge, const JointDescription& a_joint) {
    b2Body* bodyA = a_bridge.engineBody(a_joint.bodyA);
    // A pin's bodyB is 0 and names no body, so its one body stands at both ends.
    b2Body* bodyB = a_joint.kind == HOST_JOINT_PIN ? bodyA : a_bridge.engineBody(a_joint.bodyB);
    auto head = [&](b2JointDef& a_def) {
        a_def.userData = nullptr;
        a_def.collideConnected = a_joint.collideConnected != 0;
        a_def.needsHighAccuracy = a_joint.highAccuracy != 0;
        a_def.bodyA = bodyA;
        a_def.bodyB = bodyB;
    };
    switch (a_joint.kind) {
        case HOST_JOINT_DISTANCE: {
            b2DistanceJointDef def;
            head(def);
            def.localAnchorA = b2Vec2(a_joint.anchorAX, a_joint.anchorAY);
            def.localAnchorB = b2Vec2(a_joint.anchorBX, a_joint.anchorBY);
            def.length = a_joint.length;
            // Zero frequency turns off the spring, making the distance rigid.
            def.frequencyHz = 0.0f;
            def.dampingRatio = 0.0f;
            return a_bridge.world.createJoint(&def);
        }
        case HOST_JOINT_PIN: {
            b2PinJointDef def;
            head(def);
            def.localAnchorA = b2Vec2(a_joint.anchorAX, a_joint.anchorAY);
            // The described angle is relative to the body's angle at creation: a body at 0.5 with
            // 0.25 described gives 0.75. A pin made again later starts from the angle the body has
            // then.
            def.referenceAngle = bodyA->getAngle() + a_joint.referenceAngle;
            fillAngularDef(def, a_joint);
            return a_bridge.world.createJoint(&def);
        }
        case HOST_JOINT_RELATIVE: {
            b2RelativeJointDef def;
            head(def);
            def.usePreviousVelocity = a_joint.usePreviousVelocity != 0;
            def.previousVelocity = b2Vec2(a_joint.previousVX, a_joint.previousVY);
            b2Joint* joint = a_bridge.world.createJoint(&def);
            if (joint)
                static_cast<b2RelativeJoint*>(joint)->setRelativeVelocity(
                    b2Vec2(a_joint.relativeVX, a_joint.relativeVY));
            return joint;
        }
        default: {
            b2RevoluteJointDef def;
            head(def);
            def.localAnchorA = b2Vec2(a_joint.anchorAX, a_joint.anchorAY);
            def.localAnchorB = b2Vec2(a_joint.anchorBX, a_joint.anchorBY);
            def.referenceAngle = a_joint.referenceAngle;
            fillAngularDef(def, a_joint);
            return a_bridge.world.createJoint(&def);
        }
    }
}

}  // namespace

// Empties the index and makes room for the expected count, at most half full so that probing meets
// a free slot. For 20 identities the capacity doubles from 16 to 64, the first size not below 40.
// The table never shrinks here.
void IdentityIndex::reset(size_t a_expected) {
    size_t capacity = 16;
    while (capacity < 2 * a_expected) capacity *= 2;
    if (capacity > m_slots.size()) {
        m_slots.assign(capacity, Slot());
        m_stamp = 0;
    }
    // Slots of earlier builds carry older stamps and read as empty.
    if (++m_stamp == 0) {
        // The stamp has wrapped to 0, so slots from long ago could match a coming stamp again;
        // they are wiped and counting restarts at 1.
        m_slots.assign(m_slots.size(), Slot());
        m_stamp = 1;
    }
    // Ends as 64 minus the base-2 logarithm of the size: 60 for 16 slots, 58 for 64.
    m_shift = 64;
    for (size_t size = m_slots.size(); size > 1; size /= 2) --m_shift;
}

// Identities come from a counter: those of one list mostly lie in a range narrower than the index,
// where their low bits place them side by side, so a build fills the slots in order instead of all
// over. Each stretch of identities as long as the index starts at a place of its own, so identities
// a multiple of its size apart do not pile up in one slot.
size_t IdentityIndex::slotOf(std::uint64_t a_identity) const {
    // The identity divided by the table size. With 16 slots, identities 3, 19 and 35 lie in
    // stretches 0, 1 and 2 and start at slots 3, 8 and 13, instead of all at 3.
    const std::uint64_t stretch = a_identity >> (64 - m_shift);
    return static_cast<size_t>((a_identity + stretch * 0x9E3779B97F4A7C15ull) & (m_slots.size() - 1));
}

// Returns false for an identity already present and keeps its first position. Needs a reset
// beforehand with a large enough count: the loop ends only at a free slot or at the same identity.
bool IdentityIndex::insert(std::uint64_t a_identity, std::int32_t a_position) {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(a_identity);; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.stamp != m_stamp) {
            slot = {a_identity, a_position, m_stamp};
            return true;
        }
        if (slot.identity == a_identity) return false;
    }
}

std::int32_t IdentityIndex::find(std::uint64_t a_identity) const {
    // Identity 0 stands for no body, and an index never reset has no slots to probe.
    if (a_identity == 0 || m_slots.empty()) return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(a_identity);; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        // insert would have taken this free slot, so the identity cannot lie further on.
        if (slot.stamp != m_stamp) return -1;
        if (slot.identity == a_identity) return slot.position;
    }
}

// Stops at the first joint with a zero, repeated or otherwise invalid description and names it in
// a_error, which is left alone on success.
bool validateJointDescriptions(const std::vector<JointDescription>& a_joints, const IdentityIndex& a_bodies,
                               std::string* a_error) {
    if (a_joints.empty()) return true;
    std::unordered_set<std::uint64_t> seen;
    for (const JointDescription& joint : a_joints) {
        if (joint.identity == 0 || !seen.insert(joint.identity).second || !jointIsValid(joint, a_bodies)) {
            *a_error = "joint " + std::to_string(joint.identity) + " is invalid";
            return false;
        }
    }
    return true;
}

// Call this while the stale bodies still exist: Box2D destroys a body's joints along with it,
// which would leave the records here pointing at freed joints.
void removeStaleJoints(Box2DWorldBridge& a_bridge, const std::vector<JointDescription>& a_joints,
                       const std::unordered_set<std::uint64_t>& a_staleBodies) {
    if (a_bridge.joints.empty()) return;
    std::unordered_map<std::uint64_t, const JointDescription*> wanted;
    for (const JointDescription& joint : a_joints) wanted[joint.identity] = &joint;
    for (auto it = a_bridge.joints.begin(); it != a_bridge.joints.end();) {
        const JointDescription& old = it->second.description;
        auto found = wanted.find(it->first);
        // The missing case is tested first, since the last test reads through the found entry.
        const bool stale = found == wanted.end() || a_staleBodies.count(old.bodyA) ||
                           (old.bodyB != 0 && a_staleBodies.count(old.bodyB)) ||
                           !sameJointFrame(old, *found->second);
        if (!stale) {
            ++it;
            continue;
        }
        a_bridge.world.destroyJoint(it->second.joint);
        it = a_bridge.joints.erase(it);
    }
}

// Expects a validated list, the stale joints removed and the listed bodies present in the world.
void updateWorldJoints(Box2DWorldBridge& a_bridge, const std::vector<JointDescription>& a_joints) {
    for (const JointDescription& joint : a_joints) {
        auto found = a_bridge.joints.find(joint.identity);
        if (found == a_bridge.joints.end()) {
            // A joint the engine did not make gets no record, so the next call tries it again.
            if (b2Joint* created = createEngineJoint(a_bridge, joint))
                a_bridge.joints[joint.identity] = {created, joint};
            continue;
        }
        JointRecord& record = found->second;
        // Not part of the joint's frame, so a change is written into the living joint instead of
        // remaking it.
        record.joint->collideConnected = joint.collideConnected != 0;
        if (joint.kind == HOST_JOINT_REVOLUTE)
            pushAngularSettings(static_cast<b2RevoluteJoint*>(record.joint), record.description, joint);
        else if (joint.kind == HOST_JOINT_PIN)
            pushAngularSettings(static_cast<b2PinJoint*>(record.joint), record.description, joint);
        else if (joint.kind == HOST_JOINT_RELATIVE)
            static_cast<b2RelativeJoint*>(record.joint)
                ->setRelativeVelocity(b2Vec2(joint.relativeVX, joint.relativeVY));
        // Becomes the old description that the next call compares against.
        record.description = joint;
    }
}

// Covers either end of a joint. The identity must not be 0, which would match the empty bodyB of
// every pin.
void destroyJointsOfBody(Box2DWorldBridge& a_bridge, std::uint64_t a_bodyIdentity) {
    for (auto it = a_bridge.joints.begin(); it != a_bridge.joints.end();) {
        const JointDescription& held = it->second.description;
        if (held.bodyA != a_bodyIdentity && held.bodyB != a_bodyIdentity) {
            ++it;
            continue;
        }
        a_bridge.world.destroyJoint(it->second.joint);
        it = a_bridge.joints.erase(it);
    }
}

// Null when no joint has this identity. The pointer stays owned by the world and may be replaced
// under the same identity when the frame changes, so look it up again after a build.
b2Joint* findWorldJointById(const Box2DWorldBridge& a_bridge, std::uint64_t a_identity) {
    auto found = a_bridge.joints.find(a_identity);
    return found == a_bridge.joints.end() ? nullptr : found->second.joint;
}
