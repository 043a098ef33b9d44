// The joints of a step: which ready joints of __qb_joints take part, whose bodies they tie (each
// tied body gets a body entry so it is simulated), the pins that hold a body at its centre of mass,
// and one JointDescription per joint for the world build. A joint type the world cannot make
// refuses the whole native step.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "physics/host/body_descriptions.h"
#include "physics/host/world_joints.h"

class gmMachine;
class gmTableObject;

struct JointEntry {
    gmTableObject* joint;
    std::int32_t bodyA;
    std::int32_t bodyB;  // -1 for a world-anchored joint
};

// One step's joint gathering, kept between steps so its storage is reused.
struct JointGathering {
    std::unordered_set<gmTableObject*> jointBodies;
    std::unordered_map<gmTableObject*, gmTableObject*> jointOwners;
    std::vector<JointEntry> entries;
    std::vector<JointDescription> descriptions;
    // Which path found the owners last: for tests that the two agree.
    bool ownersByFastPath = false;

    void clear();
};

// __qb_joints, stored as a new empty list first when it is not a table.
gmTableObject* jointsList(gmMachine* machine);

// The owners of the joint bodies: through the entity cache when it can answer for every body,
// else by a scan of every entity. Only enabled owners appear. `fullScan` skips the cache.
void resolveJointOwners(gmMachine* machine, PhysicsEntityCache& cache, gmTableObject* all,
                        JointGathering& gathering, bool fullScan = false);

// The body's entry index, adding an entry owned by its joint owner when it has none; -1 for null.
std::int32_t ensureBodyEntry(DescriptionContext& context, const JointGathering& gathering,
                             gmTableObject* body);

// The first half of the step's joint work; false (the text printed once) when a joint type is
// not supported, and the step must not use the engine.
bool gatherJointEntries(DescriptionContext& context, gmTableObject* all, JointGathering& gathering);

// After every body is described: the entry as the world build takes it.
JointDescription describeJoint(DescriptionContext& context, const JointEntry& entry);
