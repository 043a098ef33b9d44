// The member names the physics step reads and writes over every moving body, interned once per
// machine as permanent strings: a member access is one table probe by pointer, with no text to
// hash, compare or intern. The list is data, one row per name; the enum indexes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/value.h"

class gmMachine;

// Each row is X(field, text): field becomes the enumerator, text the member name looked up in
// script tables. The two may differ, as behavior and "__behavior" do, so the text has to match the
// key used elsewhere for that member. A new row needs no second edit, because the enum, the text
// table and the size of the key array all come from this list.
#define QB_PHYSICS_HOST_NAMES(X)                         \
    X(mass, "mass")                                      \
    X(x, "x")                                            \
    X(y, "y")                                            \
    X(ang, "ang")                                        \
    X(vx, "vx")                                          \
    X(vy, "vy")                                          \
    X(rotateVel, "rotateVel")                            \
    X(hostSleeping, "_hostSleeping")                     \
    X(hostSleepTime, "_hostSleepTime")                   \
    X(hostRetired, "_hostRetired")                       \
    X(hostVelocityDecay, "_hostVelocityDecay")           \
    X(hostRotationDecay, "_hostRotationDecay")           \
    X(maxSpeed, "maxSpeed")                              \
    X(maxRotateSpeed, "maxRotateSpeed")                  \
    X(hostPendingThrust, "_hostPendingThrust")           \
    X(hostPendingRotate, "_hostPendingRotate")           \
    X(hostThrust, "_hostThrust")                         \
    X(hostReverseThrust, "_hostReverseThrust")           \
    X(hostBrake, "_hostBrake")                           \
    X(hostBrakeAcc, "_hostBrakeAcc")                     \
    X(hostRotateLeft, "_hostRotateLeft")                 \
    X(hostRotateRight, "_hostRotateRight")               \
    X(hostAllowSleeping, "_hostAllowSleeping")           \
    X(hostBullet, "_hostBullet")                         \
    X(rotationResponse, "rotationResponse")              \
    X(hostMassCenterX, "_hostMassCenterX")               \
    X(hostMassCenterY, "_hostMassCenterY")               \
    X(hostBox2DIdentity, "_hostBox2DIdentity")           \
    X(hostShapes, "_hostShapes")                         \
    X(hostForceX, "_hostForceX")                         \
    X(hostForceY, "_hostForceY")                         \
    X(hostTorque, "_hostTorque")                         \
    X(hostPendingPositionRef, "_hostPendingPositionRef") \
    X(sensor, "sensor")                                  \
    X(hostForceDriven, "_hostForceDriven")               \
    X(hostDisableRestitution, "_hostDisableRestitution") \
    X(hostEnabled, "_hostEnabled")                       \
    X(physicsData, "PhysicsData")                        \
    X(bodies, "bodies")                                  \
    X(hostNoPhysicsUpdate, "_hostNoPhysicsUpdate")       \
    X(mainpb, "mainpb")                                  \
    X(hostBehavior, "_hostBehavior")                     \
    X(behavior, "__behavior")                            \
    X(entity, "Entity")                                  \
    X(getIsVehicle, "getIsVehicle")                      \
    X(hostVehicleQuery, "_hostVehicleQuery")             \
    X(collidable, "collidable")                          \
    X(collisionGroup, "collisionGroup")                  \
    X(category, "category")                              \
    X(collideWith, "collideWith")                        \
    X(hostShapeID, "_hostShapeID")                       \
    X(r, "r")                                            \
    X(poly, "poly")                                      \
    X(box, "box")                                        \
    X(w, "w")                                            \
    X(h, "h")                                            \
    X(rot, "rot")

// Enumerators count up from 0 in row order: mass is 0, x is 1, and count, coming last, equals the
// number of rows. The same value indexes kNameTexts and m_keys. The one-byte underlying type
// leaves room for at most 255 rows, since count must fit as well.
enum class HostName : std::uint8_t {
#define QB_PHYSICS_HOST_NAME_ENUM(field, text) field,
    QB_PHYSICS_HOST_NAMES(QB_PHYSICS_HOST_NAME_ENUM)
#undef QB_PHYSICS_HOST_NAME_ENUM
        count
};

// Sizes the key array and bounds the loop in attach; a static_assert beside the text table checks
// that its length agrees.
constexpr std::size_t kHostNameCount = static_cast<std::size_t>(HostName::count);

// Serves one machine at a time. The keys are usable only between attach and detach, because they
// refer to strings that belong to the attached machine.
class PhysicsHostNames {
public:
    // Interns every name on the machine; permanent strings live as long as the machine.
    void attach(gmMachine* machine);
    // Forgets the machine: the next attach interns again (a new machine may reuse the address).
    void detach() { m_machine = nullptr; }
    // Null before the first attach and after detach, so comparing it with the machine in hand
    // tells whether the keys belong to that machine.
    gmMachine* machine() const { return m_machine; }
    const gmVariable& operator[](HostName name) const { return m_keys[static_cast<std::size_t>(name)]; }

private:
    // Borrowed, not owned: detach only clears the pointer and frees nothing.
    gmMachine* m_machine = nullptr;
    // Filled completely by attach. detach leaves the old values in place, so they must not be used
    // while machine() is null.
    gmVariable m_keys[kHostNameCount];
};
