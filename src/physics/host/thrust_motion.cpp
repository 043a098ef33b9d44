/*
 * Turns queued thrust, brake and turn requests on script body tables into velocities, and answers
 * whether an entity's bodies can rest. Requests gather in pending members through
 * queueBodyInputOnce; applyEntityMotion then walks an entity's bodies and hands each live one to
 * integrateBodyMotion, which uses the requests up and clears them. The rest test reads the same
 * pending members, so its answer depends on whether it runs before or after that clearing, and it
 * is kept in the entity's cache record.
 */
#include "physics/host/thrust_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/host/entity_bodies.h"
#include "physics/host/entity_cache.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/shape_geometry.h"
#include "physics/host/table_reads.h"

using namespace physhost;

void applyEntityMotion(TableReads& a_reads, EntityBodyLists& a_bodies, EntityService* a_entities,
                       gmMachine* a_machine, gmTableObject* a_entity, int a_index, float a_dt) {
    gmTableObject* entity =
        hostEntityOf(a_reads, a_bodies.entityMemo(a_machine, a_index), a_entities, a_machine, a_entity);
    if (entity) {
        // The memo at this index belongs to the listed entity's table, so a different host table
        // is read without it.
        MemberReader reader = entity == a_entity
                                  ? a_reads.of(a_machine, entity, a_bodies.entityMemo(a_machine, a_index))
                                  : a_reads.of(a_machine, entity);
        if (reader.flag(HostName::hostNoPhysicsUpdate, false)) return;
    }
    EntityBodySlot& slot = a_bodies.of(a_reads, a_machine, a_index, a_entity);
    if (!slot.physicsData) return;
    const int count = slot.count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* body = slot.bodyAt(i);
        if (!body) continue;
        MemberReader reader = a_reads.of(a_machine, body, slot.bodies[static_cast<size_t>(i)].memo);
        // A retired body is skipped whole, so its queued requests stay uncleared.
        if (!reader.flag(HostName::hostRetired, false)) integrateBodyMotion(reader, a_dt);
    }
}

void integrateBodyMotion(gmMachine* a_machine, gmTableObject* a_body, float a_dt) {
    TableReads reads;
    MemberReader body = reads.of(a_machine, a_body);
    integrateBodyMotion(body, a_dt);
}

void integrateBodyMotion(MemberReader& a_body, float a_dt) {
    // Returning here comes before the clearing below: a sleeping body keeps its queued requests
    // until a call finds it awake.
    if (a_body.flag(HostName::hostSleeping, false)) return;
    // Decay is a plain factor per call, not scaled by the time step, and acts on the old velocity
    // before thrust is added.
    const float d = a_body.number(HostName::hostVelocityDecay, 1.0f);
    const float thrust = a_dt * a_body.number(HostName::hostPendingThrust, 0.0f);
    float u = a_body.number(HostName::vx, 0.0f) * d;
    float v = a_body.number(HostName::vy, 0.0f) * d;
    if (thrust != 0.0f) {
        const float a = a_body.number(HostName::ang, 0.0f);
        u = u + std::cos(a) * thrust;
        v = v + std::sin(a) * thrust;
    }
    const float s = std::hypot(u, v);
    if (s > 0.0f) {
        // This is the smaller of speed and maxSpeed: speed 50 with a limit of 40 gives 50 -
        // max(10, 0) = 40.
        float c = s - std::max(s - a_body.number(HostName::maxSpeed, 9999999.0f), 0.0f);
        // Braking lowers the already capped speed and stops at zero, so it can never reverse the
        // body.
        if (a_body.flag(HostName::hostBrake, false))
            c = std::max(c - a_body.number(HostName::hostBrakeAcc, 999.0f) * a_dt, 0.0f);
        // Scaling both components by one factor changes the speed and keeps the direction; the s >
        // 0 test guards this division.
        const float f = c / s;
        // The tables are written only when decay, thrust or the factor changed something.
        if (d != 1.0f || thrust != 0.0f || f != 1.0f) {
            a_body.setFloat(HostName::vx, f * u);
            a_body.setFloat(HostName::vy, f * v);
        }
    } else if (d != 1.0f || thrust != 0.0f) {
        a_body.setFloat(HostName::vx, u);
        a_body.setFloat(HostName::vy, v);
    }

    const float w0 = a_body.number(HostName::rotateVel, 0.0f);
    const float r = a_body.number(HostName::hostRotationDecay, 1.0f);
    const float cap = a_body.number(HostName::maxRotateSpeed, 9999999.0f);
    float w1 = r * w0;
    w1 = w1 - std::max(w1 - cap, 0.0f);
    // The queued turn is added after decay and the first cap, so the sum can pass the limit again
    // and is clamped once more in both directions.
    float w = a_body.number(HostName::hostPendingRotate, 0.0f) * a_dt + w1;
    if (std::fabs(w) > cap) w = w >= 0.0f ? cap : -cap;
    if (w != w0) a_body.setFloat(HostName::rotateVel, w);

    // Requests last for one integration. Clearing a guard member also lets queueBodyInputOnce
    // accept that input again; members not set are left unwritten.
    for (HostName name :
         {HostName::hostThrust, HostName::hostReverseThrust, HostName::hostBrake, HostName::hostRotateLeft,
          HostName::hostRotateRight, HostName::hostPendingThrust, HostName::hostPendingRotate}) {
        if (a_body.flag(name, false)) a_body.setInt(name, 0);
    }
}

// The guard makes repeated calls for one input count once until it is cleared. Inputs with
// different guards may share a pending member, where they add up: 300 with sign 1 and 100 with
// sign -1 leave 200.
void queueBodyInputOnce(gmMachine* a_machine, gmTableObject* a_body, const char* a_guard, const char* a_pending,
                        const char* a_acceleration, float a_sign) {
    if (!a_body || flag(a_machine, a_body, a_guard, false)) return;
    setInt(a_machine, a_body, a_guard, 1);
    setFloat(a_machine, a_body, a_pending,
             number(a_machine, a_body, a_acceleration, 999.0f) * a_sign + number(a_machine, a_body, a_pending, 0.0f));
}

int setDecayFromRate(gmThread* a_thread, const char* a_name) {
    if (a_thread->getNumParams() < 1) return GM_EXCEPTION;
    const float rate = paramNumber(a_thread, 0, 0.0f);
    // A rate of 0 gives 1, no decay; 0.01 gives about 0.846. A negative rate would amplify motion,
    // so the result is capped at 1.
    float e = std::exp(-rate * 16.666666f);
    if (e > 1.0f) e = 1.0f;
    if (e < 0.0f) e = 0.0f;
    if (gmTableObject* self = thisTable(a_thread)) setFloat(a_thread->getMachine(), self, a_name, e);
    return GM_OK;
}

bool isEntityAtRest(EntityService* a_entities, PhysicsEntityCache& a_cache, gmMachine* a_machine,
                    gmTableObject* a_entity) {
    EntityCacheRecord& record = a_cache.entityRecord(a_machine, a_entity);
    if (record.restTested) return record.atRest != 0;
    // The record is marked as tested with a false answer first, so the early return for the names
    // below leaves a complete cached result that does not hinge on velocities.
    record.restTested = 1;
    record.atRest = 0;
    record.restByMotion = 0;
    const char* name = hostEntityTypeName(a_entities, a_machine, a_entity);
    // The first three match anywhere in the type name, the last two only the whole name.
    if (std::strstr(name, "Trundel_Player") || std::strstr(name, "Critter") || std::strstr(name, "Goomba") ||
        std::strcmp(name, "Trundel_EntityPacks_DravoCat") == 0 ||
        std::strcmp(name, "Trundel_EntityPacks_HappyAfricaChaseBass") == 0)
        return false;
    // Every body is asked for a lasting reason to move before any is asked about its velocity, so
    // the answer says whether it rests on velocities alone (which the write-back changes).
    std::vector<gmTableObject*> bodies;
    if (gmTableObject* physicsData = tableMember(a_machine, a_entity, "PhysicsData")) {
        if (gmTableObject* list = tableMember(a_machine, physicsData, "bodies")) {
            const int count = list->count();
            for (int i = 0; i < count; ++i) {
                if (gmTableObject* body = listTable(list, i)) bodies.push_back(body);
            }
        }
    }
    // The main body may also be in the list; a duplicate does no harm, since the tests only ask
    // whether any body matches.
    if (gmTableObject* main = tableMember(a_machine, a_entity, "mainpb")) bodies.push_back(main);
    auto lastingReason = [&](gmTableObject* body) {
        if (number(a_machine, body, "mass", 0.0f) > 0.0f) return true;
        if (tableMember(a_machine, body, "_hostCarrierBody")) return true;
        for (const char* member :
             {"_hostPendingThrust", "_hostPendingRotate", "_hostThrust", "_hostReverseThrust", "_hostBrake",
              "_hostRotateLeft", "_hostRotateRight", "_hostForceX", "_hostForceY", "_hostTorque"}) {
            if (flag(a_machine, body, member, false)) return true;
        }
        return false;
    };
    auto moving = [&](gmTableObject* body) {
        for (const char* member : {"vx", "vy", "rotateVel"}) {
            if (flag(a_machine, body, member, false)) return true;
        }
        return false;
    };
    const bool lasting = std::any_of(bodies.begin(), bodies.end(), lastingReason);
    // An entity without bodies passes both tests and counts as at rest.
    const bool atRest = !lasting && std::none_of(bodies.begin(), bodies.end(), moving);
    // The record may have been rebuilt by a table reported while the bodies were read.
    EntityCacheRecord& current = a_cache.entityRecord(a_machine, a_entity);
    current.restTested = 1;
    current.atRest = atRest ? 1 : 0;
    // This is set whenever no lasting reason was found, even if a velocity makes the answer false,
    // because a change of velocity alone could then alter it.
    current.restByMotion = lasting ? 0 : 1;
    return atRest;
}

gmTableObject* firstBodyOfThis(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return nullptr;
    return listTable(physicsDataBodies(a_thread->getMachine(), self), 0);
}

// The group is written to the body and to each of its shape tables, so the two agree; a body
// without a shape list still gets its own.
void setBodyCollisionGroup(gmMachine* a_machine, gmTableObject* a_body, int a_group) {
    if (!a_body) return;
    setInt(a_machine, a_body, "collisionGroup", a_group);
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    if (!shapes) return;
    const int count = shapes->count();
    for (int i = 0; i < count; ++i) {
        if (gmTableObject* shape = listTable(shapes, i)) setInt(a_machine, shape, "collisionGroup", a_group);
    }
}
