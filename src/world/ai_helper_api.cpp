// AIHelper: steering and targeting on the physics representation of entities. An entity's position
// and angle are those of the first live body of its PhysicsData; turning writes the steering members
// the physics host's motion step reads. Single precision throughout.
#include <cmath>

#include "app/host_context.h"
#include "script/host_params.h"
#include "script/table.h"
#include "world/entity_positions.h"
#include "world/entity_records.h"
#include "world/vectors.h"
#include "world/world_model.h"
#include "world/world_natives.h"

namespace {

// Length of one motion step, a sixtieth of a second in milliseconds.
constexpr float kStepMs = 16.666666f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Stands for "no limit" when a body has no maxRotateSpeed, and is the starting distance of a
// search.
constexpr float kFarAway = 9999999.0f;

// Reads a member by name and converts an int to float. A missing member or one of another type
// gives the default, so callers never see a type error.
float member(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    const gmVariable value = a_table->getByString(a_machine, a_name);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// Same rule as above with a key made beforehand, for members that are read once per entity.
float member(gmTableObject* a_table, const gmVariable& a_key, float a_default) {
    const gmVariable value = a_table->get(a_key);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// Starts as (0, 0), which leadTarget relies on when it has no direction to give.
struct Vec {
    float x = 0.0f, y = 0.0f;
};

// Divided by its length, or (0, 0) when that is 0.
Vec normalised(float a_x, float a_y) {
    // fma rounds once where a separate product and sum would round twice, so rewriting it can
    // change the last bit of the result. (3, 4) has length 5 and gives (0.6, 0.8).
    const float length = std::sqrt(std::fma(a_x, a_x, a_y * a_y));
    if (length == 0.0f) return {};
    return {a_x / length, a_y / length};
}

// One correction into -pi ... pi.
float wrapped(float a_angle) {
    // One correction is enough for the difference of two angles that each lie in -pi ... pi. 6.0
    // becomes about -0.283, the short way round; an angle beyond three pi would stay out of range.
    if (a_angle > kPi) return a_angle - kTwoPi;
    if (a_angle < -kPi) return a_angle + kTwoPi;
    return a_angle;
}

// Brings a stored angle of any number of turns into -pi ... pi, as wrapped needs: 7.0 becomes
// about 0.717.
float heading(float a_angle) { return std::atan2(std::sin(a_angle), std::cos(a_angle)); }

// Everything one call needs of the machine, the entity model's names and the physics host.
struct Helper {
    // Members are initialised in the order they are declared, so machine must stay above names,
    // physics and the keys, which are all built from it.
    gmThread* thread;
    gmMachine* machine;
    const WorldNames& names;
    PhysicsHostService& physics;
    // The body members every search reads, looked up once per call rather than once per entity.
    const gmVariable bodiesKey, retiredKey, angKey;

    // The physics host service is dereferenced here without a test, so it must be present before
    // any of these natives runs.
    explicit Helper(gmThread* a_thread)
        : thread(a_thread),
          machine(a_thread->getMachine()),
          names(worldModel(machine).names(machine)),
          physics(*hostContext(machine).services().physicsHost),
          bodiesKey(machine->allocPermanentString("bodies")),
          retiredKey(machine->allocPermanentString("_hostRetired")),
          angKey(machine->allocPermanentString("ang")) {}

    gmTableObject* param(int a_index) const { return thread->param(a_index).getTableObject(); }

    // The behaviour's PhysicsData when a table.
    gmTableObject* entityPhysicsData(gmTableObject* a_table) const {
        // Null when there is no behaviour table or its PhysicsData is not a table.
        // findClosestPlayer uses that null to tell a plain point from an entity.
        gmTableObject* behavior = behaviorTableOf(names, a_table);
        return behavior ? behavior->get(names.physicsData).getTableObject() : nullptr;
    }
    // Entry 0 of the bodies when a table that is not retired.
    gmTableObject* firstLiveBody(gmTableObject* a_physicsData) const {
        if (!a_physicsData) return nullptr;
        gmTableObject* bodies = a_physicsData->get(bodiesKey).getTableObject();
        // The body list may be missing from the table itself, in which case the physics host
        // supplies it.
        if (!bodies) bodies = physics.physicsDataBodies(machine, a_physicsData);
        gmTableObject* body = bodies->get(0).getTableObject();
        // Later entries are not tried: when entry 0 is retired, the entity counts as having no
        // live body even if entry 1 is in use.
        if (!body || member(body, retiredKey, 0.0f) != 0.0f) return nullptr;
        return body;
    }
    gmTableObject* bodyOf(gmTableObject* a_entity) const { return firstLiveBody(entityPhysicsData(a_entity)); }
    Vec position(gmTableObject* a_body) const { return {member(a_body, names.x, 0.0f), member(a_body, names.y, 0.0f)}; }
    float angle(gmTableObject* a_body) const { return member(a_body, angKey, 0.0f); }
    float radius(gmTableObject* a_physicsData) const {
        return a_physicsData ? physics.physicsDataBounds(machine, a_physicsData) : 0.0f;
    }
    // A table whose x and y are both numbers.
    bool point(gmTableObject* a_table, Vec* a_out) const {
        // a_out is written only on success, so on false the caller's value is unchanged.
        if (!a_table) return false;
        const gmVariable x = a_table->getByString(machine, "x"), y = a_table->getByString(machine, "y");
        if (!x.isNumber() || !y.isNumber()) return false;
        *a_out = {x.getFloatOrInt(), y.getFloatOrInt()};
        return true;
    }
    void setFloat(gmTableObject* a_table, const char* a_name, float a_value) const {
        a_table->setByString(machine, a_name, gmVariable::makeFloat(a_value));
    }

    // Turns the first live body toward (dx, dy): a snap of every body when one step's turn reaches
    // it, else a steered turn unless one was already asked for. False without a live body.
    bool rotateTowardDirection(gmTableObject* a_physicsData, float a_dx, float a_dy) const {
        // The direction need not have length 1, since atan2 uses only the ratio and signs. (0, 0)
        // gives angle 0, so it turns the body toward the positive x axis.
        gmTableObject* body = firstLiveBody(a_physicsData);
        if (!body) return false;
        const float target = std::atan2(a_dy, a_dx);
        // Signed shortest turn. With a target of 3.0 and a body at -3.0 the raw difference is 6.0,
        // and wrapped makes it about -0.283.
        const float d = wrapped(target - heading(angle(body)));
        const float acc = member(machine, body, "_hostRotateAcc", 999.0f);
        const float limit = member(machine, body, "maxRotateSpeed", kFarAway);
        const float vel = member(machine, body, "rotateVel", 0.0f);
        // The speed one step of acceleration can add, capped by maxRotateSpeed. An acceleration of
        // 0.0001 gives about 0.00167.
        const float reach = std::min(acc * kStepMs, limit);
        // Compares the turn with what one step covers, reach times the step plus rotateVel. With a
        // reach of 0.00167 and no velocity that is about 0.028, so a turn of 0.02 snaps and one of
        // 1.57 is steered. A d of exactly 0 takes neither side and goes on to the steering part.
        if ((d < 0.0f && d >= std::fma(-reach, kStepMs, vel)) || (d > 0.0f && d <= std::fma(reach, kStepMs, vel))) {
            // Every body table gets the angle, not just entry 0, so that the parts of one entity
            // keep facing the same way.
            gmTableObject* bodies = physics.physicsDataBodies(machine, a_physicsData);
            const int count = bodies->count();
            for (int i = 0; i < count; ++i) {
                if (gmTableObject* each = bodies->get(i).getTableObject()) setFloat(each, "ang", target);
            }
            return true;
        }
        // An earlier request stands: its pending value is left as it is until both flags read 0
        // again, and the caller still gets true.
        if (member(machine, body, "_hostRotateLeft", 0.0f) != 0.0f ||
            member(machine, body, "_hostRotateRight", 0.0f) != 0.0f)
            return true;
        // Dividing by the step twice turns an angle into the acceleration that would cover it in
        // one step. 1.57 gives about 0.00565, which an acc of 0.0001 then cuts to 0.0001.
        float pending = d / kStepMs / kStepMs;
        pending = pending < -acc ? -acc : pending > acc ? acc : pending;
        setFloat(body, "_hostPendingRotate", pending);
        // Both flags are set whichever way the turn goes; the direction is in the sign of
        // _hostPendingRotate.
        body->setByString(machine, "_hostRotateLeft", gmVariable::makeInt(1));
        body->setByString(machine, "_hostRotateRight", gmVariable::makeInt(1));
        return true;
    }

    // The closest entity of __qb_entityOrder to (x, y); the first at a distance wins a tie and the
    // asking entity is not left out.
    gmTableObject* searchClosestEntity(Vec a_at, float a_ownRadius, bool a_subtract, bool a_playersOnly,
                                       const char* a_type) const {
        gmTableObject* order = machine->getGlobals()->get(names.gEntityOrder).getTableObject();
        if (!order) return nullptr;
        EntityPositionCache& positions = worldModel(machine).positionCache();
        // The cache belongs to the world model and is shared between calls, so begin must run for
        // this order before count, entry or body is asked.
        positions.begin(machine, names, order);
        gmTableObject* best = nullptr;
        float bestDistance = kFarAway;
        const int count = positions.count();
        for (int i = 0; i < count; ++i) {
            const EntityPosition& head = positions.entry(i);
            if (!head.entry || head.deleted) continue;
            gmTableObject* candidate = head.behaviour;
            // The player and type filters come before the body lookup, so that the physics host is
            // not consulted for entities that are turned away.
            if (a_playersOnly && !entityIsPlayer(names, candidate)) continue;
            if (a_type && !entityIsOfType(machine, names, candidate, a_type)) continue;
            const EntityPosition& p = positions.body(i, physics);
            if (!p.liveBody) continue;
            float distance = std::sqrt(std::fma(p.x - a_at.x, p.x - a_at.x, (p.y - a_at.y) * (p.y - a_at.y)));
            // Turns the distance between centres into the gap between edges. Centres 10 apart with
            // radii 3 and 2 give 5; at 4 apart the result is -1, so overlapping entities rank
            // closest.
            if (a_subtract) distance -= radius(p.physicsData) + a_ownRadius;
            // The first candidate is taken at any distance, even beyond kFarAway. The negated >=
            // keeps the earlier entity on a tie and lets a NaN distance replace the current best.
            if (!best || !(distance >= bestDistance)) {
                best = candidate;
                bestDistance = distance;
            }
        }
        return best;
    }

    // With no table nothing is pushed, so a search without a match is a normal result and not an
    // exception.
    int pushTable(gmTableObject* a_table) const {
        if (a_table) thread->pushTable(a_table);
        return GM_OK;
    }
};

// Takes a direction table and the entity to turn. It raises an exception when x or y is not a
// number or when the entity has no live body.
int face(gmThread* t) {
    const Helper h(t);
    Vec direction;
    if (t->getNumParams() != 2 || !h.point(h.param(0), &direction)) return GM_EXCEPTION;
    return h.rotateTowardDirection(h.entityPhysicsData(h.param(1)), direction.x, direction.y) ? GM_OK : GM_EXCEPTION;
}

// Takes a point and the entity to turn, and derives the direction from the entity's own position.
int facePos(gmThread* t) {
    const Helper h(t);
    if (t->getNumParams() != 2) return GM_EXCEPTION;
    gmTableObject* physicsData = h.entityPhysicsData(h.param(1));
    gmTableObject* body = h.firstLiveBody(physicsData);
    Vec target;
    if (!body || !h.point(h.param(0), &target)) return GM_EXCEPTION;
    const Vec from = h.position(body);
    const Vec d = normalised(target.x - from.x, target.y - from.y);
    // The result can be ignored because the live body was already checked above.
    h.rotateTowardDirection(physicsData, d.x, d.y);
    return GM_OK;
}

// Like facePos, but aims at another entity's position, so both entities need a live body.
int faceTarget(gmThread* t) {
    const Helper h(t);
    if (t->getNumParams() != 2) return GM_EXCEPTION;
    gmTableObject* target = h.bodyOf(h.param(0));
    gmTableObject* physicsData = h.entityPhysicsData(h.param(1));
    gmTableObject* body = h.firstLiveBody(physicsData);
    if (!target || !body) return GM_EXCEPTION;
    const Vec a = h.position(target), b = h.position(body);
    const Vec d = normalised(a.x - b.x, a.y - b.y);
    h.rotateTowardDirection(physicsData, d.x, d.y);
    return GM_OK;
}

// Takes the entity, its target and a speed, turns the entity toward the point where the two should
// meet and returns that direction with length 1.
int leadTarget(gmThread* t) {
    const Helper h(t);
    if (t->getNumParams() != 3) return GM_EXCEPTION;
    gmTableObject* physicsData = h.entityPhysicsData(h.param(0));
    gmTableObject* body = h.firstLiveBody(physicsData);
    gmTableObject* target = h.bodyOf(h.param(1));
    if (!t->param(2).isNumber()) {
        gmLogOf(t).logEntry("expecting param %d as float or int", 2);
        return GM_EXCEPTION;
    }
    const float speed = t->param(2).getFloatOrInt();
    // Speed is the divisor of the flight time, so 0 is refused along with NaN and infinity.
    if (!body || !target || !std::isfinite(speed) || speed == 0.0f) return GM_EXCEPTION;
    Vec aim;
    const Vec b = h.position(body), p = h.position(target);
    // On the same spot there is no direction: the entity is not turned and the script gets (0, 0).
    if (b.x != p.x || b.y != p.y) {
        const float distance = std::sqrt(std::fma(p.x - b.x, p.x - b.x, (p.y - b.y) * (p.y - b.y)));
        // One estimate from the present distance, not repeated for the moved target. From (0, 0)
        // to a target at (30, 40) with vx 10 and speed 25, the distance is 50, the time 2 and the
        // meeting point (50, 40).
        const float time = distance / speed;
        const Vec meet = {std::fma(member(h.machine, target, "vx", 0.0f), time, p.x),
                          std::fma(member(h.machine, target, "vy", 0.0f), time, p.y)};
        aim = normalised(meet.x - b.x, meet.y - b.y);
        // The turn is also left out when the meeting point is the entity's own position, because a
        // (0, 0) aim would face it to angle 0.
        if ((meet.x != b.x || meet.y != b.y) && !h.rotateTowardDirection(physicsData, aim.x, aim.y))
            return GM_EXCEPTION;
    }
    t->push(newScriptVector(h.machine, aim.x, aim.y));
    return GM_OK;
}

int findClosestPlayer(gmThread* t) {
    const Helper h(t);
    const int count = t->getNumParams();
    if (count < 1) return GM_EXCEPTION;
    Vec at;
    float ownRadius = 0.0f;
    // An argument with PhysicsData must have a live body; its own x and y are not used instead.
    // Any other table is read as a point, with a radius of 0.
    if (gmTableObject* physicsData = h.entityPhysicsData(h.param(0))) {
        gmTableObject* body = h.firstLiveBody(physicsData);
        if (!body) return GM_EXCEPTION;
        at = h.position(body);
        ownRadius = h.radius(physicsData);
    } else if (!h.point(h.param(0), &at)) {
        return GM_EXCEPTION;
    }
    // Strict on purpose of the flag: exactly two arguments and the int 1. A float 1.0 or an int 2
    // leaves the radii in the distance.
    const bool subtract = count == 2 && t->param(1).isInt() && t->param(1).getInt() == 1;
    return h.pushTable(h.searchClosestEntity(at, ownRadius, subtract, true, nullptr));
}

// The type is an optional first argument, given as a string or as an interned name's number; the
// entity and an optional flag follow it.
int findClosestEntity(gmThread* t) {
    const Helper h(t);
    const int count = t->getNumParams();
    if (count < 1 || count > 3) return GM_EXCEPTION;
    const gmVariable& first = t->param(0);
    std::string type;
    bool typed = false;
    if (first.isString()) {
        type = first.getCString();
        typed = true;
    } else if (first.isInt()) {
        const std::string* name = worldModel(h.machine).internedName(first.getInt());
        // An unknown number matches no entity, so the call ends normally with nothing pushed.
        if (!name) return GM_OK;
        type = *name;
        typed = true;
    }
    const int from = typed ? 1 : 0;
    // Repeats the count check now that the offset is known. With a type, 2 or 3 arguments are
    // valid; without one, 1 or 2, so three arguments that start with an entity are refused.
    if (count < from + 1 || count > from + 2) return GM_EXCEPTION;
    gmTableObject* physicsData = h.entityPhysicsData(h.param(from));
    gmTableObject* body = h.firstLiveBody(physicsData);
    if (!body) return GM_EXCEPTION;
    // Any non-zero int switches the radii on here, unlike in findClosestPlayer.
    const bool subtract = count > from + 1 && t->param(from + 1).isInt() && t->param(from + 1).getInt() != 0;
    return h.pushTable(
        h.searchClosestEntity(h.position(body), h.radius(physicsData), subtract, false, typed ? type.c_str() : nullptr));
}

// Returns the sign of the shortest turn from the first entity's heading to the second entity. For
// one at (0, 0) with angle 0, another at (0, 5) gives 1, one at (0, -5) gives -1 and one at (5, 0)
// gives 0.
int getWhichSide(gmThread* t) {
    const Helper h(t);
    if (t->getNumParams() != 2) return GM_EXCEPTION;
    gmTableObject* a = h.bodyOf(h.param(0));
    gmTableObject* b = h.bodyOf(h.param(1));
    if (!a || !b) return GM_EXCEPTION;
    const Vec pa = h.position(a), pb = h.position(b);
    const Vec d = normalised(pb.x - pa.x, pb.y - pa.y);
    const float turn = wrapped(std::atan2(d.y, d.x) - heading(h.angle(a)));
    t->pushInt(turn < 0.0f ? -1 : turn > 0.0f ? 1 : 0);
    return GM_OK;
}

// Tests whether the second entity touches a strip that starts at the first one's centre and runs
// along its heading, with the given extra range and width.
int isInFront(gmThread* t) {
    const Helper h(t);
    if (t->getNumParams() != 4) return GM_EXCEPTION;
    gmTableObject* a = h.bodyOf(h.param(0));
    gmTableObject* targetData = h.entityPhysicsData(h.param(1));
    gmTableObject* c = h.firstLiveBody(targetData);
    for (int index : {2, 3}) {
        // Checked before the bodies, so a wrong argument type is logged even when an entity has no
        // live body.
        if (!t->param(index).isNumber()) {
            gmLogOf(t).logEntry("expecting param %d as float or int", index);
            return GM_EXCEPTION;
        }
    }
    if (!a || !c) return GM_EXCEPTION;
    const float extraRange = t->param(2).getFloatOrInt(), width = t->param(3).getFloatOrInt();
    const float ang = h.angle(a);
    const Vec pa = h.position(a), pc = h.position(c);
    const Vec ahead = normalised(std::cos(ang), std::sin(ang));
    // Distance to the target measured along the heading; negative means behind.
    const float along = std::fma(ahead.x, pc.x - pa.x, (pc.y - pa.y) * ahead.y);
    const float r = h.radius(targetData);
    // The point on the heading line nearest to the target, from which the sideways distance is
    // taken.
    const Vec foot = {std::fma(along, std::cos(ang), pa.x), std::fma(along, std::sin(ang), pa.y)};
    const float off = std::sqrt(std::fma(pc.x - foot.x, pc.x - foot.x, (pc.y - foot.y) * (pc.y - foot.y)));
    // Only the target's radius widens the strip. From (0, 0) at angle 0 to a target at (10, 3)
    // with radius 2, range 10 and width 4: along is 10 of at most 12 and off is 3, below 4, so the
    // result is 1. With range 5 the limit is 7 and the result is 0.
    t->pushInt(along >= 0.0f && along <= r + extraRange && off < std::fma(width, 0.5f, r) ? 1 : 0);
    return GM_OK;
}

}  // namespace

// Maps the aiHelper values to their functions and gives null for any other value.
gmNativeFunction aiHelperNative(EntityNative a_which) {
    using EN = EntityNative;
    switch (a_which) {
        case EN::aiFace: return face;
        case EN::aiFacePos: return facePos;
        case EN::aiFaceTarget: return faceTarget;
        case EN::aiLeadTarget: return leadTarget;
        case EN::aiFindClosestPlayer: return findClosestPlayer;
        case EN::aiFindClosestEntity: return findClosestEntity;
        case EN::aiGetWhichSide: return getWhichSide;
        case EN::aiIsInFront: return isInFront;
        default: return nullptr;
    }
}
