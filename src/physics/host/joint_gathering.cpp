/*
 * Turns the ready joints of the global list into entries and descriptions for the world build.
 * gatherJointEntries collects the joints' bodies, has resolveJointOwners find the entity owning
 * each, adds body entries for the joints it keeps, and then checks their types. describeJoint has
 * to run after the body descriptions are filled in entry order, because it finds body identities
 * by index. JointGathering and the context's lists carry the state between these steps.
 */
#include "physics/host/joint_gathering.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "physics/host/entity_cache.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/shape_geometry.h"
#include "physics/host/world_sync.h"
#include "script/machine.h"
#include "script/table.h"

using namespace physhost;

namespace {

bool isReady(gmMachine* a_machine, gmTableObject* a_joint) {
    return a_joint && flag(a_machine, a_joint, "_ready", false);
}

// A missing or non-numeric member counts as enabled; only a numeric 0 disables the owner.
bool ownerEnabled(gmMachine* a_machine, gmTableObject* a_owner) {
    return number(a_machine, a_owner, "_hostEnabled", 1.0f) != 0.0f;
}

// Compares by table identity, not by content.
bool listHolds(gmTableObject* a_list, gmTableObject* a_table) {
    const int count = a_list->count();
    for (int i = 0; i < count; ++i) {
        if (listTable(a_list, i) == a_table) return true;
    }
    return false;
}

// The owner of one joint body through the cache's records; false when the cache cannot tell.
bool ownerByCache(gmMachine* a_machine, PhysicsEntityCache& a_cache, gmTableObject* a_body,
                  JointGathering& a_gathering) {
    // The links upward from the body are only a starting point: the checks below confirm that the
    // owner's PhysicsData is this same table and that its list still holds the body.
    gmTableObject* physics = tableMember(a_machine, a_body, "_hostPhysics");
    gmTableObject* owner = tableMember(a_machine, physics, "_hostOwner");
    if (!physics || !owner) return false;
    // When the cache does not list the recorded owner, its "_hostBehavior" table gets one try in
    // its place.
    if (a_cache.indexOf(owner) < 0) {
        owner = tableMember(a_machine, owner, "_hostBehavior");
        if (!owner || a_cache.indexOf(owner) < 0) return false;
    }
    if (tableMember(a_machine, owner, "PhysicsData") != physics) return false;
    if (!listHolds(physicsDataBodies(a_machine, physics), a_body)) return false;
    // A disabled owner is still a definite answer, so this returns true without recording it, and
    // the joint is later dropped. Returning false would force the full scan.
    if (ownerEnabled(a_machine, owner)) a_gathering.jointOwners[a_body] = owner;
    return true;
}

// A type read as the script wrote it, truncated; `fallback` when it is not a number.
int jointType(gmMachine* a_machine, gmTableObject* a_joint, int a_fallback) {
    float type = 0.0f;
    if (!numberOf(member(a_machine, a_joint, "type"), &type)) return a_fallback;
    return truncatedInt(type);
}

// The live copy wins over the setting, and the setting over the default. With a setting of 5 and a
// live copy of 2 the result is 2; without a numeric live copy it stays 5.
float liveNumber(gmMachine* a_machine, gmTableObject* a_joint, const char* a_setting, const char* a_live,
                 float a_default) {
    float value = number(a_machine, a_joint, a_setting, a_default);
    numberOf(member(a_machine, a_joint, a_live), &value);
    return value;
}

}  // namespace

void JointGathering::clear() {
    jointBodies.clear();
    jointOwners.clear();
    entries.clear();
    descriptions.clear();
}

// Creates the list on first use and stores it as a global, so callers need no null check and all
// share one table.
gmTableObject* jointsList(gmMachine* a_machine) {
    if (gmTableObject* joints = global(a_machine, "__qb_joints").getTableObject()) return joints;
    gmTableObject* joints = a_machine->allocTableObject();
    setGlobal(a_machine, "__qb_joints", gmVariable(joints));
    return joints;
}

// Maps joint bodies to their enabled owners, through the cache when it can answer for every body,
// else by scanning a_all. One body the cache cannot place discards the whole fast result, so the
// map never mixes the two sources.
void resolveJointOwners(gmMachine* a_machine, PhysicsEntityCache& a_cache, gmTableObject* a_all,
                        JointGathering& a_gathering, bool a_fullScan) {
    a_gathering.jointOwners.clear();
    a_gathering.ownersByFastPath = false;
    if (!a_fullScan && a_cache.ensureCurrent(a_machine)) {
        bool usable = true;
        for (gmTableObject* body : a_gathering.jointBodies) {
            if (!ownerByCache(a_machine, a_cache, body, a_gathering)) {
                usable = false;
                break;
            }
        }
        if (usable) {
            a_gathering.ownersByFastPath = true;
            return;
        }
        a_gathering.jointOwners.clear();
    }
    // Without an entity list no body gets an owner, and every joint is then left out.
    if (!a_all) return;
    const int count = a_all->count();
    for (int i = 0; i < count; ++i) {
        gmVariable value;
        if (!a_cache.entityAt(a_machine, a_all, i, &value)) continue;
        gmTableObject* entity = value.getTableObject();
        if (!ownerEnabled(a_machine, entity)) continue;
        gmTableObject* physics = tableMember(a_machine, entity, "PhysicsData");
        if (!physics) continue;
        gmTableObject* bodies = physicsDataBodies(a_machine, physics);
        const int bodyCount = bodies->count();
        for (int k = 0; k < bodyCount; ++k) {
            gmTableObject* body = listTable(bodies, k);
            // Only bodies used by a ready joint are recorded. If two entities list the same body,
            // the later one in a_all wins.
            if (body && a_gathering.jointBodies.count(body)) a_gathering.jointOwners[body] = entity;
        }
    }
}

// Returns the body's place in the entry list, adding it on first use, so joints that share a body
// share one entry. A null body gives -1, the mark of a world-anchored end.
std::int32_t ensureBodyEntry(DescriptionContext& a_context, const JointGathering& a_gathering,
                             gmTableObject* a_body) {
    if (!a_body) return -1;
    DescriptionLists& lists = a_context.lists;
    if (const std::int32_t found = lists.entryIndexOf(a_body); found >= 0) return found;
    const std::int32_t index = static_cast<std::int32_t>(lists.entries.size());
    // at() throws for a body without an owner, so callers must first check jointOwners, as
    // gatherJointEntries does.
    gmTableObject* owner = a_gathering.jointOwners.at(a_body);
    lists.addEntry({a_body, owner});
    hostEntityIsVehicle(a_context.entities, a_context.machine, owner);
    return index;
}

// Returns false only when a kept joint has an unsupported type; having no joints is a success. By
// the time it fails, body entries may have been added and velocities cleared.
bool gatherJointEntries(DescriptionContext& a_context, gmTableObject* a_all, JointGathering& a_gathering) {
    gmMachine* machine = a_context.machine;
    a_gathering.clear();
    gmTableObject* joints = jointsList(machine);
    const int count = joints->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* joint = listTable(joints, i);
        if (!isReady(machine, joint)) continue;
        gmTableObject* a = tableMember(machine, joint, "_a");
        if (!a) continue;
        a_gathering.jointBodies.insert(a);
        if (gmTableObject* b = tableMember(machine, joint, "_b")) a_gathering.jointBodies.insert(b);
    }
    if (a_gathering.jointBodies.empty()) return true;

    resolveJointOwners(machine, a_context.cache, a_all, a_gathering);

    // A second pass is needed because owners can be resolved only once the full set of bodies is
    // known.
    for (int i = 0; i < count; ++i) {
        gmTableObject* joint = listTable(joints, i);
        if (!isReady(machine, joint)) continue;
        gmTableObject* a = tableMember(machine, joint, "_a");
        gmTableObject* b = tableMember(machine, joint, "_b");
        // A joint is dropped whole if either end lacks an enabled owner. Both checks come before
        // ensureBodyEntry, so a dropped joint adds no body.
        if (!a || !a_gathering.jointOwners.count(a)) continue;
        if (b && !a_gathering.jointOwners.count(b)) continue;
        const std::int32_t indexA = ensureBodyEntry(a_context, a_gathering, a);
        const std::int32_t indexB = ensureBodyEntry(a_context, a_gathering, b);
        a_gathering.entries.push_back({joint, indexA, indexB});
    }

    // A body pinned to the world at its mass centre can turn but not travel, so its table velocity
    // is cleared. An offset of 0.00005 counts as centred, one of 0.001 does not.
    for (const JointEntry& entry : a_gathering.entries) {
        if (entry.bodyB >= 0) continue;
        // The default of -1 lets joints without a distance through; a stored length, even 0, skips
        // the step.
        if (number(machine, entry.joint, "_distance", -1.0f) >= 0.0f) continue;
        gmTableObject* body = a_context.lists.entries[static_cast<size_t>(entry.bodyA)].body;
        const float cx = number(machine, body, "_hostMassCenterX", 0.0f);
        const float cy = number(machine, body, "_hostMassCenterY", 0.0f);
        const float ax = number(machine, entry.joint, "_ax", 0.0f);
        const float ay = number(machine, entry.joint, "_ay", 0.0f);
        if (std::hypot(ax - cx, ay - cy) > 1e-4f) continue;
        setFloat(machine, body, "vx", 0.0f);
        setFloat(machine, body, "vy", 0.0f);
    }

    // Two-body joints may have type 1, 3 or 10, world-anchored ones only 9. The first entry
    // outside these ends the gathering.
    for (const JointEntry& entry : a_gathering.entries) {
        const int type = jointType(machine, entry.joint, -1);
        const bool twoBody = entry.bodyB >= 0;
        if (twoBody ? (type == 1 || type == 3 || type == 10) : type == 9) continue;
        std::string text = "unsupported joint type " + std::to_string(type);
        if (!twoBody) text += " (world-anchored)";
        // Printing only when the text changes keeps a joint that fails on every build from
        // flooding stderr.
        std::string& last = a_context.state.lastUnsupportedMessage;
        if (text != last) {
            last = text;
            std::fprintf(stderr, "box2d: world unsupported: %s\n", text.c_str());
        }
        return false;
    }
    return true;
}

// Reads one joint table into the plain values the world build uses. lists.bodies must already be
// filled, or both body identities come out as 0.
JointDescription describeJoint(DescriptionContext& a_context, const JointEntry& a_entry) {
    gmMachine* machine = a_context.machine;
    gmTableObject* joint = a_entry.joint;
    const DescriptionLists& lists = a_context.lists;
    JointDescription out;
    out.identity = static_cast<std::uint64_t>(box2DIdentityOf(a_context.state, machine, joint));
    // Each entry's description is the body of the same place in the list.
    auto identityOf = [&](std::int32_t index) -> std::uint64_t {
        // Index -1, the world end of a pin, gives identity 0 here.
        if (index < 0 || static_cast<size_t>(index) >= lists.bodies.size()) return 0;
        return lists.bodies[static_cast<size_t>(index)].identity;
    };
    out.bodyA = identityOf(a_entry.bodyA);
    out.bodyB = identityOf(a_entry.bodyB);

    float type = 0.0f;
    // Type 1 passes the gathering check but has no branch here, so it keeps the default kind of
    // JointDescription.
    if (numberOf(member(machine, joint, "type"), &type)) {
        const int t = truncatedInt(type);
        if (t == 3) {
            out.kind = HOST_JOINT_DISTANCE;
            out.length = number(machine, joint, "_distance", -1.0f);
        } else if (t == 9) {
            out.kind = HOST_JOINT_PIN;
        } else if (t == 10) {
            out.kind = HOST_JOINT_RELATIVE;
            out.usePreviousVelocity = 1;
            out.previousVX = number(machine, joint, "_hostRelativePreviousVX", 0.0f);
            out.previousVY = number(machine, joint, "_hostRelativePreviousVY", 0.0f);
            out.relativeVX = number(machine, joint, "_hostRelativeVX", 0.0f);
            out.relativeVY = number(machine, joint, "_hostRelativeVY", 0.0f);
        }
    }

    out.anchorAX = number(machine, joint, "_ax", 0.0f);
    out.anchorAY = number(machine, joint, "_ay", 0.0f);
    out.anchorBX = number(machine, joint, "_bx", 0.0f);
    out.anchorBY = number(machine, joint, "_by", 0.0f);
    out.referenceAngle = number(machine, joint, "_reference", 0.0f);
    out.limitEnabled =
        liveNumber(machine, joint, "angularConstraint", "_hostLiveAngularConstraint", 0.0f) != 0.0f;
    out.lowerAngle = liveNumber(machine, joint, "lower", "_hostLiveLower", 0.0f);
    out.upperAngle = liveNumber(machine, joint, "upper", "_hostLiveUpper", 0.0f);
    // Read directly, not through a live copy, so a change made after setup appears in the next
    // description.
    out.collideConnected = number(machine, joint, "bodiesCollidable", 0.0f) != 0.0f;
    out.motorEnabled =
        liveNumber(machine, joint, "_hostPinMotorEnabled", "_hostLivePinMotorEnabled", 0.0f) != 0.0f;
    out.motorSpeed = liveNumber(machine, joint, "_hostPinMotorSpeed", "_hostLivePinMotorSpeed", 0.0f);
    out.maxMotorTorque = liveNumber(machine, joint, "_hostPinMotorTorque", "_hostLivePinMotorTorque", 0.0f);
    out.highAccuracy = liveNumber(machine, joint, "needsHighAccuracy", "_hostLiveHighAccuracy", 0.0f) != 0.0f;
    return out;
}
