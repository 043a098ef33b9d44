// The joints of the long-lived engine world: one JointDescription per ready joint of the step,
// validated with the bodies before anything changes, and one JointRecord per engine joint so each
// build touches only what differs. Joints always leave before the bodies they hold.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class b2Joint;
class Box2DWorldBridge;
struct BodyDescription;

enum HostJointKind : std::int32_t {
    HOST_JOINT_REVOLUTE = 0,
    HOST_JOINT_DISTANCE = 1,
    HOST_JOINT_PIN = 2,
    HOST_JOINT_RELATIVE = 3
};

struct JointDescription {
    std::uint64_t identity = 0;
    std::uint64_t bodyA = 0;
    std::uint64_t bodyB = 0;
    std::int32_t kind = HOST_JOINT_REVOLUTE;
    float anchorAX = 0.0f, anchorAY = 0.0f, anchorBX = 0.0f, anchorBY = 0.0f;
    float referenceAngle = 0.0f;
    float lowerAngle = 0.0f, upperAngle = 0.0f;
    float length = 0.0f;
    float motorSpeed = 0.0f;
    float maxMotorTorque = 0.0f;
    float previousVX = 0.0f, previousVY = 0.0f;
    float relativeVX = 0.0f, relativeVY = 0.0f;
    std::uint8_t usePreviousVelocity = 0;
    std::uint8_t limitEnabled = 0;
    std::uint8_t motorEnabled = 0;
    std::uint8_t collideConnected = 0;
    std::uint8_t highAccuracy = 0;
};

// The body identities of one build's list with their places in it. The storage stays from build
// to build, and emptying it costs nothing, so a build of the same world allocates nothing here.
class IdentityIndex {
public:
    // Empties the index for a list of about `expected` identities.
    void reset(size_t expected);
    // False, with nothing changed, when the identity is in already. Identity 0 is never in.
    bool insert(std::uint64_t identity, std::int32_t position);
    // The place of the identity in the list, -1 when it is not in.
    std::int32_t find(std::uint64_t identity) const;
    bool contains(std::uint64_t identity) const { return find(identity) >= 0; }

private:
    struct Slot {
        std::uint64_t identity = 0;
        std::int32_t position = -1;
        std::uint32_t stamp = 0;
    };
    size_t slotOf(std::uint64_t identity) const;
    std::vector<Slot> m_slots;
    std::uint32_t m_stamp = 0;
    int m_shift = 64;
};

struct JointRecord {
    b2Joint* joint = nullptr;
    JointDescription description;
};

// False with the first faulty joint's text ("joint N is invalid") when a joint cannot be built.
bool validateJointDescriptions(const std::vector<JointDescription>& joints, const IdentityIndex& bodies,
                               std::string* error);
// Destroys every recorded joint that is gone, holds a stale body or must be rebuilt.
void removeStaleJoints(Box2DWorldBridge& bridge, const std::vector<JointDescription>& joints,
                       const std::unordered_set<std::uint64_t>& staleBodies);
// Creates the new joints and pushes changed limits, motors and velocities onto the kept ones.
void updateWorldJoints(Box2DWorldBridge& bridge, const std::vector<JointDescription>& joints);
// Destroys the engine joints holding the body now.
void destroyJointsOfBody(Box2DWorldBridge& bridge, std::uint64_t bodyIdentity);
b2Joint* findWorldJointById(const Box2DWorldBridge& bridge, std::uint64_t identity);
