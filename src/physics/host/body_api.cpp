/*
 * Implements the script methods of a physics body. The body's script table holds the lasting
 * state, and many setters also update the live engine body when there is one. While the world
 * steps, the getters for position, velocity, direction and spin prefer the engine body, so a
 * script called mid-step sees the step in progress. Position and mass are not changed while the
 * engine world is locked. Scripts reach the natives by name through one lookup table, and the
 * functions after it push placement and mass from the script table into the engine.
 */
#include "physics/host/body_api.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/script/call_helpers.h"
#include "physics/engine/body.h"
#include "physics/engine/fixture.h"
#include "physics/host/api_support.h"
#include "physics/host/body_methods.h"
#include "physics/host/body_model.h"
#include "physics/host/body_refs.h"
#include "physics/host/host_tables.h"
#include "physics/host/ray_casts.h"
#include "physics/host/shape_defs.h"
#include "physics/host/shape_geometry.h"
#include "physics/host/sleep_upkeep.h"
#include "physics/host/thrust_motion.h"

using namespace physhost;

namespace {

gmMachine* machineOf(gmThread* a_thread) {
    return a_thread->getMachine();
}

int pushFloat(gmThread* a_thread, float a_value) {
    a_thread->pushFloat(a_value);
    return GM_OK;
}

int pushInt(gmThread* a_thread, int a_value) {
    a_thread->pushInt(a_value);
    return GM_OK;
}

// Returns GM_EXCEPTION after logging, so a native can return this call directly to fail the script
// call.
int logParamError(gmThread* a_thread, int a_count) {
    machineOf(a_thread)->getLog().logEntry("expecting %d param(s)", a_count);
    return GM_EXCEPTION;
}

// The live engine body inside the step, for the getters that show the step in progress.
b2Body* steppingEngineBody(gmThread* a_thread, gmTableObject* a_body) {
    gmMachine* machine = machineOf(a_thread);
    // The step check comes first: outside a step the result is null even when a live engine body
    // exists, and the getters then read the script table.
    return stepFixturesFor(machine) ? liveEngineBody(machine, a_body) : nullptr;
}

// Runs the callback on the shape tables in the body's _hostShapes list. A body without that list
// gets no calls.
template <typename Fn>
void forEachShape(gmMachine* a_machine, gmTableObject* a_body, Fn a_fn) {
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    if (!shapes) return;
    // The count is taken once, before the first callback. An index that yields no table is skipped
    // and the walk goes on.
    const int count = shapes->count();
    for (int i = 0; i < count; ++i) {
        if (gmTableObject* shape = listTable(shapes, i)) a_fn(shape);
    }
}

// One shape can have several fixtures in the index, hence the range lookup. Outside a step there
// is no index and the callback does not run, so a lasting change must also be written to the shape
// table.
template <typename Fn>
void forEachStepFixture(gmMachine* a_machine, gmTableObject* a_shape, Fn a_fn) {
    StepFixtureIndex* index = stepFixturesFor(a_machine);
    if (!index) return;
    auto range = index->fixturesByShape.equal_range(a_shape);
    for (auto it = range.first; it != range.second; ++it) a_fn(it->second);
}

// ---- Motion tuning

int bodyGetMaxSpeed(gmThread* t) {
    return pushFloat(t, number(machineOf(t), thisTable(t), "maxSpeed", 9999999.0f));
}

int bodySetMaxSpeed(gmThread* t) {
    if (t->getNumParams() < 1) return logParamError(t, 1);
    if (gmTableObject* body = thisTable(t)) setFloat(machineOf(t), body, "maxSpeed", paramNumber(t, 0, 0.0f));
    return GM_OK;
}

int bodyGetMaxRotateSpeed(gmThread* t) {
    gmTableObject* body = thisTable(t);
    // A missing body reports 0, while a body without the member reports 1.
    return pushFloat(t, body ? number(machineOf(t), body, "maxRotateSpeed", 1.0f) : 0.0f);
}

int bodySetMaxRotateSpeed(gmThread* t) {
    if (gmTableObject* body = thisTable(t)) setFloat(machineOf(t), body, "maxRotateSpeed", paramNumber(t, 0, 0.0f));
    return GM_OK;
}

// The member name is a template argument, so one definition serves thrust, brake and rotate
// acceleration, and each instance has its own address for the native table. A body on which the
// value was not set reports 999.
template <const char* Field>
int bodyGetAcc(gmThread* t) {
    return pushFloat(t, number(machineOf(t), thisTable(t), Field, 999.0f));
}

template <const char* Field>
int bodySetAcc(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    if (gmTableObject* body = thisTable(t)) setFloat(machineOf(t), body, Field, paramNumber(t, 0, 0.0f));
    return GM_OK;
}

// These are named arrays because a string literal cannot be a template argument, while a constexpr
// array with static storage can.
constexpr char kThrustAcc[] = "_hostThrustAcc";
constexpr char kBrakeAcc[] = "_hostBrakeAcc";
constexpr char kRotateAcc[] = "_hostRotateAcc";

int bodySetVelocityDecayRate(gmThread* t) {
    return setDecayFromRate(t, "_hostVelocityDecay");
}

int bodySetRotationDecayRate(gmThread* t) {
    return setDecayFromRate(t, "_hostRotationDecay");
}

// ---- Queued motion

int bodyThrust(gmThread* t) {
    // Thrust and reverse thrust pass different flags but share one pending member, with the
    // factors 1 and -1. The two rotate natives below are paired in the same way, left being the
    // positive direction.
    queueBodyInputOnce(machineOf(t), thisTable(t), "_hostThrust", "_hostPendingThrust", kThrustAcc, 1.0f);
    return GM_OK;
}

int bodyReverseThrust(gmThread* t) {
    queueBodyInputOnce(machineOf(t), thisTable(t), "_hostReverseThrust", "_hostPendingThrust", kThrustAcc, -1.0f);
    return GM_OK;
}

int bodyRotateLeft(gmThread* t) {
    queueBodyInputOnce(machineOf(t), thisTable(t), "_hostRotateLeft", "_hostPendingRotate", kRotateAcc, 1.0f);
    return GM_OK;
}

int bodyRotateRight(gmThread* t) {
    queueBodyInputOnce(machineOf(t), thisTable(t), "_hostRotateRight", "_hostPendingRotate", kRotateAcc, -1.0f);
    return GM_OK;
}

int bodyBrake(gmThread* t) {
    // Records the request as a flag and queues no amount, unlike thrust and rotation.
    if (gmTableObject* body = thisTable(t)) setInt(machineOf(t), body, "_hostBrake", 1);
    return GM_OK;
}

int bodyRotate(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    // Either flag makes this call do nothing. A call that gets through sets both flags below, so
    // the first rotation stands and later ones are ignored until the flags are cleared.
    if (!body || flag(machine, body, "_hostRotateLeft", false) || flag(machine, body, "_hostRotateRight", false))
        return GM_OK;
    const float a = number(machine, body, kRotateAcc, 999.0f);
    float v = paramNumber(t, 0, 0.0f);
    // Clamps the request to the range -a to a. With a = 5, a request of 8 becomes 5, -8 becomes -5
    // and 3 stays 3. The comparison is negated so that NaN fails it and turns into -a instead of
    // passing through.
    if (!(v > -a)) v = -a;
    v = std::fmin(v, a);
    setFloat(machine, body, "_hostPendingRotate", v);
    setInt(machine, body, "_hostRotateLeft", 1);
    setInt(machine, body, "_hostRotateRight", 1);
    return GM_OK;
}

// ---- Mass, forces and flags

int bodyGetMass(gmThread* t) {
    gmTableObject* body = thisTable(t);
    return pushFloat(t, body ? number(machineOf(t), body, "mass", 1.0f) : 0.0f);
}

int bodySetMass(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    const float m = paramNumber(t, 0, 1.0f);
    // Setting the mass it already has changes nothing, so the inertia, the velocities and the
    // engine body are left alone.
    if (m == number(machine, body, "mass", 1.0f)) return GM_OK;
    // While the world is locked the script mass keeps its old value as well, so the table and the
    // engine body do not drift apart. Without an engine body this test is false and the new mass
    // is stored.
    if (worldLocked(liveEngineBody(machine, body))) return GM_OK;
    setFloat(machine, body, "mass", m);
    if (flag(machine, body, "_hostDensityMass", false)) {
        const float cx = number(machine, body, "_hostMassCenterX", 0.0f);
        const float cy = number(machine, body, "_hostMassCenterY", 0.0f);
        // With the mass centre at the body origin the bracketed sum is 0 and the inertia equals
        // the mass, so m = 4 stores 4. A mass that is not positive stores 0.
        setFloat(machine, body, "_hostMassInertia", m > 0.0f ? (cy * cy + cx * cx) * (1.0f - m) + m : 0.0f);
    }
    // Written as a negation so that NaN is treated like zero. Velocities, stored forces, torque
    // and the carrier link are dropped here, so none of them can act if the body is given a
    // positive mass later.
    if (!(m > 0.0f)) {
        for (const char* name : {"vx", "vy", "rotateVel", "_hostForceX", "_hostForceY", "_hostTorque", "_hostCarrierVX",
                                 "_hostCarrierVY"})
            setFloat(machine, body, name, 0.0f);
        removeMember(machine, body, "_hostCarrierBody");
        removeMember(machine, body, "_hostCarrierEntity");
    }
    // Must come after the writes above, because it reads the mass back from the table. It also
    // copies the engine's resulting velocities into the table.
    applyMassToLiveBody(machine, body);
    return GM_OK;
}

int bodyApplyForce(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    float fx, fy;
    readPoint(t, 0, &fx, &fy);
    // Waking comes before the mass test, so the call wakes even a body whose mass makes it ignore
    // the force.
    wakeScriptBody(machine, body);
    if (!(number(machine, body, "mass", 1.0f) > 0.0f)) return GM_OK;
    setInt(machine, body, "_hostForceDriven", 1);
    float px = 0.0f, py = 0.0f;
    // The second argument counts as a point of attack only if it is a table that can be read as a
    // point. Otherwise the force acts at the mass centre and adds no torque.
    const bool hasPoint = t->getNumParams() >= 2 && t->paramTable(1) && readPoint(t, 1, &px, &py);
    // Inside a step, a body that takes part in it receives the force directly. A retired body, or
    // one without an engine body, falls through to the stored force below.
    if (stepFixturesFor(machine) && isSteppedBody(machine, body) && !flag(machine, body, "_hostRetired", false)) {
        if (b2Body* engine = liveEngineBody(machine, body)) {
            // The engine accumulates forces into the step: one bad number would spread to the world.
            if (finite(fx, fy) && (!hasPoint || finite(px, py)))
                engine->applyForce(b2Vec2(fx, fy), hasPoint ? b2Vec2(px, py) : engine->getWorldCenter());
            return GM_OK;
        }
    }
    // Stored forces add up over calls: (1, 0) followed by (2, 5) leaves (3, 5).
    setFloat(machine, body, "_hostForceX", number(machine, body, "_hostForceX", 0.0f) + fx);
    setFloat(machine, body, "_hostForceY", number(machine, body, "_hostForceY", 0.0f) + fy);
    if (hasPoint) {
        float mx, my;
        worldMassCentre(machine, body, &mx, &my);
        // The torque is the cross product of the lever arm and the force. A point 2 to the right
        // of the mass centre with the force (0, 3) adds 2 * 3 - 0 * 0 = 6; a force aimed straight
        // through the centre adds 0.
        setFloat(machine, body, "_hostTorque",
                 number(machine, body, "_hostTorque", 0.0f) + ((px - mx) * fy - (py - my) * fx));
    }
    // Raised only when a force was stored on the table; the path into the engine returns before
    // this point.
    setGlobal(machine, "__qb_hasForces", gmVariable::makeInt(1));
    return GM_OK;
}

int bodySetIsBullet(gmThread* t) {
    if (t->getNumParams() < 1) return logParamError(t, 1);
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    const gmVariable& value = t->paramVar(0);
    // An integer is tested against zero, a float by its bits, and any other value turns the flag
    // on unless it is null. The bit test makes 0.0 off but -0.0 on, since its sign bit is set.
    const bool on = value.isInt() ? value.getInt() != 0
                    : value.isFloat() ? std::bit_cast<std::uint32_t>(value.getFloat()) != 0
                                      : !value.isNull();
    setInt(machine, body, "_hostBullet", on ? 1 : 0);
    if (b2Body* engine = liveEngineBody(machine, body)) {
        // Changes the one bit and keeps the other flags. The operators widen the value to int,
        // hence the cast back to 16 bits.
        engine->flags = static_cast<uint16>(on ? engine->flags | b2Body::e_bulletFlag
                                               : engine->flags & ~b2Body::e_bulletFlag);
    }
    return GM_OK;
}

int bodyIsBullet(gmThread* t) {
    return pushFloat(t, flag(machineOf(t), thisTable(t), "_hostBullet", false) ? 1.0f : 0.0f);
}

int bodyDoesRotationResponse(gmThread* t) {
    gmTableObject* body = thisTable(t);
    return pushInt(t, body && flag(machineOf(t), body, "rotationResponse", true) ? 1 : 0);
}

int bodySetDoesRotationResponse(gmThread* t) {
    if (gmTableObject* body = thisTable(t))
        setInt(machineOf(t), body, "rotationResponse", paramNumber(t, 0, 0.0f) != 0.0f ? 1 : 0);
    return GM_OK;
}

int bodySetShapeDensity(gmThread* t) {
    if (t->getNumParams() < 2) return GM_EXCEPTION;
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, -1));
    if (!shape) return GM_OK;
    setFloat(machineOf(t), shape, "_hostDensity", paramNumber(t, 1, 0.0f));
    // Runs after the density is stored, so the recomputed mass takes the new value into account.
    computeBodyMassFromDensity(machineOf(t), thisTable(t));
    return GM_OK;
}

int bodyIsSleeping(gmThread* t) {
    return pushFloat(t, flag(machineOf(t), thisTable(t), "_hostSleeping", false) ? 1.0f : 0.0f);
}

// ---- Placement and velocity

int bodyGetPos(gmThread* t) {
    gmTableObject* body = thisTable(t);
    // The step in progress moves the engine body, so its position is used here; at other times the
    // table's x and y are the answer.
    if (b2Body* engine = steppingEngineBody(t, body)) return pushVector(t, engine->getPosition().x, engine->getPosition().y);
    gmMachine* machine = machineOf(t);
    return pushVector(t, number(machine, body, "x", 0.0f), number(machine, body, "y", 0.0f));
}

int bodySetPos(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    float x, y;
    readPoint(t, 0, &x, &y);
    b2Body* engine = liveEngineBody(machine, body);
    // A body cannot be moved while its world is locked, so the request is dropped, not deferred: x
    // and y keep their old values too. The engine pointer is valid inside this branch because
    // worldLocked is false for null.
    if (worldLocked(engine)) {
        engine->wakeUp();
        return GM_OK;
    }
    if (engine) wakeScriptBody(machine, body);
    // Does nothing without an engine body, in which case the table members written next are the
    // whole placement.
    placeLiveBody(machine, body, x, y);
    setFloat(machine, body, "x", x);
    setFloat(machine, body, "y", y);
    return GM_OK;
}

int bodyGetDir(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    float a = number(machine, body, "ang", 0.0f);
    if (b2Body* engine = steppingEngineBody(t, body)) {
        // With rotation response off, setDir does not pass its angle to the engine, so the table's
        // ang stays the answer even during a step.
        if (flag(machine, body, "rotationResponse", true)) a = engine->getAngle();
    }
    return pushVector(t, std::cos(a), std::sin(a));
}

int bodySetDir(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    const float a = argumentsAngle(t);
    // The lock matters only when the engine angle has to change. With rotation response off, or
    // without an engine body, ang can be set during a step as well.
    if (flag(machine, body, "rotationResponse", true)) {
        if (b2Body* engine = liveEngineBody(machine, body)) {
            if (worldLocked(engine)) return GM_OK;
            // Passes the present position back in, so the body turns on the spot.
            if (std::isfinite(a)) engine->setTransform(engine->getPosition(), a);
        }
    }
    setFloat(machine, body, "ang", a);
    return GM_OK;
}

// (c·px + x − s·py, s·px + y + c·py), or without the position terms for a direction.
int bodyToWorld(gmThread* t, bool a_position) {
    const int params = t->getNumParams();
    // The arguments must be exactly one table or exactly two numbers; any other form, or a missing
    // body, raises a script exception.
    const bool oneTable = params == 1 && t->paramTable(0);
    const bool twoNumbers = params == 2 && t->paramVar(0).isNumber() && t->paramVar(1).isNumber();
    gmTableObject* body = thisTable(t);
    if (!(oneTable || twoNumbers) || !body) return GM_EXCEPTION;
    gmMachine* machine = machineOf(t);
    float px, py;
    readPoint(t, 0, &px, &py);
    const float a = number(machine, body, "ang", 0.0f);
    const float c = std::cos(a), s = std::sin(a);
    // A direction is rotated but not shifted. For a body turned by 90 degrees, c is 0 and s is 1,
    // so (2, 0) becomes (0, 2).
    if (!a_position) return pushVector(t, c * px - s * py, s * px + c * py);
    // The same rotation followed by the body's offset: at (10, 5), turned by 90 degrees, the local
    // point (2, 0) becomes (10, 7).
    return pushVector(t, c * px + number(machine, body, "x", 0.0f) - s * py,
                      s * px + number(machine, body, "y", 0.0f) + c * py);
}

int bodyGetWorldPos(gmThread* t) {
    return bodyToWorld(t, true);
}

int bodyGetWorldDir(gmThread* t) {
    return bodyToWorld(t, false);
}

// Shared by getVel, getSpeed and setSpeed, so that they agree on which velocity is current: the
// engine's inside a step, the table's vx and vy otherwise.
void currentVelocity(gmThread* t, gmTableObject* a_body, float* a_vx, float* a_vy) {
    if (b2Body* engine = steppingEngineBody(t, a_body)) {
        *a_vx = engine->linearVelocity.x;
        *a_vy = engine->linearVelocity.y;
        return;
    }
    *a_vx = number(machineOf(t), a_body, "vx", 0.0f);
    *a_vy = number(machineOf(t), a_body, "vy", 0.0f);
}

int bodyGetVel(gmThread* t) {
    float vx, vy;
    currentVelocity(t, thisTable(t), &vx, &vy);
    return pushVector(t, vx, vy);
}

int bodyGetSpeed(gmThread* t) {
    float vx, vy;
    currentVelocity(t, thisTable(t), &vx, &vy);
    return pushFloat(t, std::hypot(vx, vy));
}

int bodySetVel(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    float vx, vy;
    readPoint(t, 0, &vx, &vy);
    // Stopping a body does not wake it; only a velocity with a component other than zero does.
    const bool moving = vx != 0.0f || vy != 0.0f;
    if (moving) wakeScriptBody(machine, body);
    if (b2Body* engine = liveEngineBody(machine, body)) {
        // Non-finite values are kept out of the engine, where they would spread to other bodies
        // through contacts.
        if (finite(vx, vy)) {
            if (moving) engine->wakeUp();
            engine->linearVelocity = b2Vec2(vx, vy);
        }
    }
    setFloat(machine, body, "vx", vx);
    setFloat(machine, body, "vy", vy);
    return GM_OK;
}

int bodySetSpeed(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    const float s = paramNumber(t, 0, 0.0f);
    b2Body* engine = liveEngineBody(machine, body);
    if (s != 0.0f && !engine) wakeScriptBody(machine, body);
    float vx, vy;
    currentVelocity(t, body, &vx, &vy);
    const float length = std::hypot(vx, vy);
    float dx, dy;
    // Keeps the direction of travel and changes its length: velocity (3, 4) with speed 10 has
    // length 5 and direction (0.6, 0.8), giving (6, 8). A body at rest has no such direction and
    // takes its facing, so ang = 0 with speed 10 gives (10, 0). A negative speed reverses the
    // direction.
    if (length > 0.0f) {
        dx = vx / length;
        dy = vy / length;
    } else {
        const float a = number(machine, body, "ang", 0.0f);
        dx = std::cos(a);
        dy = std::sin(a);
    }
    vx = dx * s;
    vy = dy * s;
    if (engine && finite(vx, vy)) engine->linearVelocity = b2Vec2(vx, vy);
    setFloat(machine, body, "vx", vx);
    setFloat(machine, body, "vy", vy);
    return GM_OK;
}

int bodyGetRotateVel(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (b2Body* engine = steppingEngineBody(t, body)) {
        // With rotation response off, setRotateVel leaves the engine's spin alone, so the table's
        // rotateVel is reported instead.
        if (flag(machine, body, "rotationResponse", true)) return pushFloat(t, engine->angularVelocity);
    }
    return pushFloat(t, number(machine, body, "rotateVel", 0.0f));
}

int bodySetRotateVel(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    const float w = paramNumber(t, 0, 0.0f);
    b2Body* engine = liveEngineBody(machine, body);
    // Any spin other than zero wakes the body; a spin of zero wakes it only when it has a live
    // engine body.
    if (w != 0.0f || engine) wakeScriptBody(machine, body);
    // The engine's spin changes only when the body responds to rotation and the value is finite.
    // The table member below is written in either case.
    if (engine && flag(machine, body, "rotationResponse", true) && std::isfinite(w)) {
        engine->wakeUp();
        engine->angularVelocity = w;
    }
    setFloat(machine, body, "rotateVel", w);
    return GM_OK;
}

int bodyGetRadius(gmThread* t) {
    return pushFloat(t, number(machineOf(t), thisTable(t), "radius", 0.5f));
}

int bodyGetPosRef(gmThread* t) {
    // The last argument chooses between the two references: true for position here, false for
    // velocity in getVelRef.
    return bodyReference(t, thisTable(t), true);
}

int bodyGetVelRef(gmThread* t) {
    return bodyReference(t, thisTable(t), false);
}

// ---- Collision filters and materials

int bodySetCollisionCategory(gmThread* t) {
    // low16 keeps the category to 16 bits, the same width as the default mask of 65535.
    setBodyFilterBits(machineOf(t), thisTable(t), "category", low16(paramNumber(t, 0, 0.0f)));
    return GM_OK;
}

int bodySetCollisionGroup(gmThread* t) {
    setBodyCollisionGroup(machineOf(t), thisTable(t), paramIntOrTruncated(t, 0, 0));
    return GM_OK;
}

int bodyGetCollisionCategory(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return pushInt(t, 1);
    float value = number(machine, body, "category", 1.0f);
    // The body's own category is the starting value, and a number on the first shape takes its
    // place. A missing body was already answered with 1.
    if (gmTableObject* shape = bodyShapeAt(t, 0)) numberOf(shape->getByString(machine, "category"), &value);
    return pushInt(t, truncatedInt(value));
}

int bodySetShapeCategoriesToCollideWith(gmThread* t) {
    if (t->getNumParams() < 2) return logParamError(t, 2);
    gmMachine* machine = machineOf(t);
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, -1));
    if (!shape) return GM_OK;
    const int bits = low16(paramNumber(t, 1, 0.0f));
    setInt(machine, shape, "collideWith", bits);
    int telescope;
    // setIsCollidable restores collideWith from this second copy when collisions are turned back
    // on, so a new mask written only to collideWith would be lost there. Shapes without the copy
    // are not given one.
    if (isIntMember(machine, shape, "_hostTelescopeMask", &telescope)) setInt(machine, shape, "_hostTelescopeMask", bits);
    return GM_OK;
}

int bodyGetShapeCategoriesToCollideWith(gmThread* t) {
    if (t->getNumParams() < 1) return logParamError(t, 1);
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, -1));
    // Null tells a script that there is no such shape, which a mask of 0 could not. A shape
    // without a mask of its own reports 65535, all 16 bits set.
    if (!shape) {
        t->pushNull();
        return GM_OK;
    }
    return pushInt(t, truncatedInt(number(machineOf(t), shape, "collideWith", 65535.0f)));
}

int bodySetIsCollidable(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    const bool on = paramNumber(t, 0, 1.0f) != 0.0f;
    // An ordinary body has a single collidable member. A body marked _hostTelescopeBody is
    // switched shape by shape instead: off writes 0 to category and mask, and on restores them
    // from the saved copies, or 1 and 65535 where none exist.
    if (!flag(machine, body, "_hostTelescopeBody", false)) {
        setInt(machine, body, "collidable", on ? 1 : 0);
        return GM_OK;
    }
    forEachShape(machine, body, [&](gmTableObject* shape) {
        setInt(machine, shape, "category",
               on ? truncatedInt(number(machine, shape, "_hostTelescopeCategory", 1.0f)) : 0);
        setInt(machine, shape, "collideWith",
               on ? truncatedInt(number(machine, shape, "_hostTelescopeMask", 65535.0f)) : 0);
    });
    return GM_OK;
}

int bodyIsCollidable(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return pushInt(t, 0);
    const bool retired = flag(machine, body, "_hostRetired", false);
    if (!flag(machine, body, "_hostTelescopeBody", false))
        return pushInt(t, !retired && flag(machine, body, "collidable", true) ? 1 : 0);
    // One shape with both a category and a mask is enough. A shape with category 4 and mask 0 does
    // not count, which matches what setIsCollidable writes when turning collisions off. A retired
    // body reports 0 whatever its shapes say.
    bool some = false;
    forEachShape(machine, body, [&](gmTableObject* shape) {
        if (flag(machine, shape, "category", false) && flag(machine, shape, "collideWith", false)) some = true;
    });
    return pushInt(t, some && !retired ? 1 : 0);
}

int bodySetRestitution(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    gmMachine* machine = machineOf(t);
    const float value = paramNumber(t, 0, 0.0f);
    forEachShape(machine, thisTable(t), [&](gmTableObject* shape) {
        setFloat(machine, shape, "restitution", value);
        // Fixtures carry a restitution of their own, so those of a step in progress are updated
        // along with the shape table.
        forEachStepFixture(machine, shape, [&](b2Fixture* fixture) { fixture->restitution = value; });
    });
    return GM_OK;
}

int bodyGetRestitution(gmThread* t) {
    gmTableObject* shape = bodyShapeAt(t, 0);
    // The first shape answers for the whole body, as setRestitution writes one value to all the
    // shapes it visits.
    return pushFloat(t, shape ? number(machineOf(t), shape, "restitution", 0.0f) : 0.0f);
}

int bodyDisableRestitutionThisFrame(gmThread* t) {
    gmMachine* machine = machineOf(t);
    StepFixtureIndex* index = stepFixturesFor(machine);
    forEachShape(machine, thisTable(t), [&](gmTableObject* shape) {
        setInt(machine, shape, "_hostDisableRestitution", 1);
        // Outside a step the shape member alone records the request. Inside one, the shape's
        // existing fixtures are marked at once and the shape joins the step's noBounceShapes.
        if (!index) return;
        forEachStepFixture(machine, shape, [&](b2Fixture* fixture) { fixture->restitutionDisabled = true; });
        index->noBounceShapes.insert(shape);
    });
    return GM_OK;
}

int bodySetIsSensor(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    if (!body) return GM_OK;
    const int on = paramNumber(t, 0, 0.0f) != 0.0f ? 1 : 0;
    if (gmTableObject* shapes = tableMember(machine, body, "_hostShapes")) {
        for (int i = 0;; ++i) {
            // The walk ends at the first index that yields no table, so it needs no count. The
            // body's own sensor member is written afterwards, even when there is no shape list.
            gmTableObject* shape = listTable(shapes, i);
            if (!shape) break;
            setShapeSensor(machine, shape, on);
        }
    }
    setInt(machine, body, "sensor", on);
    return GM_OK;
}

int bodyIsShapeSensor(gmThread* t) {
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, -1));
    return pushInt(t, shape && flag(machineOf(t), shape, "sensor", false) ? 1 : 0);
}

int bodySetIsShapeSensor(gmThread* t) {
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, -1));
    if (shape) setShapeSensor(machineOf(t), shape, paramNumber(t, 1, 0.0f) != 0.0f ? 1 : 0);
    return GM_OK;
}

// ---- Shapes

int bodyGetShapeType(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, -1));
    if (!shape) {
        t->pushNull();
        return GM_OK;
    }
    // Reports 1 for a polygon or a box, 0 for any other shape, and null above when the shape does
    // not exist.
    return pushInt(t, tableMember(machine, shape, "poly") || flag(machine, shape, "box", false) ? 1 : 0);
}

int bodyGetNumShapeVerts(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, -1));
    if (!shape) return pushInt(t, 0);
    // The polygon list is checked first. A box has no such list to count, so it reports its 4
    // corners, and a shape with neither reports 0.
    if (gmTableObject* poly = tableMember(machine, shape, "poly")) return pushInt(t, poly->count());
    return pushInt(t, flag(machine, shape, "box", false) ? 4 : 0);
}

int bodyGetShapeRadius(gmThread* t) {
    gmTableObject* shape = bodyShapeAt(t, paramIntOnly(t, 0, -1));
    return pushFloat(t, shape ? shapeExtent(machineOf(t), shape) : 0.0f);
}

// Serves both getShapeWidth and getShapeHeight, with the flag picking the side. A missing shape
// gives 0 for either.
int bodyShapeSize(gmThread* t, bool a_width) {
    gmTableObject* shape = bodyShapeAt(t, paramIntOnly(t, 0, -1));
    float width = 0.0f, height = 0.0f;
    if (shape) shapeLocalSize(machineOf(t), shape, &width, &height);
    return pushFloat(t, a_width ? width : height);
}

int bodyGetShapeWidth(gmThread* t) {
    return bodyShapeSize(t, true);
}

int bodyGetShapeHeight(gmThread* t) {
    return bodyShapeSize(t, false);
}

int bodyGetShapeWorldVert(gmThread* t) {
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, -1));
    float x, y;
    // The shape is tested first, so the outline lookup is not reached without one. The second
    // argument picks the vertex, and a failed lookup gives null instead of a vector.
    if (!shape || !shapeOutlinePoints(machineOf(t), thisTable(t), shape, paramIntOrTruncated(t, 1, -1), false, &x, &y)) {
        t->pushNull();
        return GM_OK;
    }
    return pushVector(t, x, y);
}

int bodyGetShapeWorldCenterPos(gmThread* t) {
    gmMachine* machine = machineOf(t);
    gmTableObject* body = thisTable(t);
    const float bx = number(machine, body, "x", 0.0f), by = number(machine, body, "y", 0.0f);
    // The index defaults to 0 here, not -1, so a call without arguments asks about the first
    // shape. If there is none, the body's own position is the answer.
    gmTableObject* shape = bodyShapeAt(t, paramIntOrTruncated(t, 0, 0));
    if (!shape) return pushVector(t, bx, by);
    const float a = number(machine, body, "ang", 0.0f);
    const float c = std::cos(a), s = std::sin(a);
    const float sx = number(machine, shape, "x", 0.0f), sy = number(machine, shape, "y", 0.0f);
    // Rotates the shape's local offset by the body's angle and adds the body's position. For a
    // body at (10, 5) turned by 90 degrees, the offset (2, 1) gives (10 - 1, 5 + 2) = (9, 7).
    return pushVector(t, bx + c * sx - s * sy, by + c * sy + s * sx);
}

int bodyIsContainsShape(gmThread* t) {
    gmMachine* machine = machineOf(t);
    const int id = paramIntOrTruncated(t, 0, -1);
    bool found = false;
    forEachShape(machine, thisTable(t), [&](gmTableObject* shape) {
        int own = -1;
        if (!isIntMember(machine, shape, "_hostShapeID", &own)) own = -1;
        if (own == id) found = true;
    });
    return pushInt(t, found ? 1 : 0);
}

// ---- Bounds, queries and identity

bool bodyBounds(gmThread* t, float a_bounds[4]) {
    // Starts with an inverted box, minimum at infinity and maximum at minus infinity, so that any
    // real extent replaces it. If nothing was measured the minimum is still infinite, and the box
    // becomes all zeros with a false result.
    a_bounds[0] = a_bounds[1] = INFINITY;
    a_bounds[2] = a_bounds[3] = -INFINITY;
    bodyShapesBounds(machineOf(t), thisTable(t), &a_bounds[0], &a_bounds[1], &a_bounds[2], &a_bounds[3]);
    if (std::isfinite(a_bounds[0])) return true;
    a_bounds[0] = a_bounds[1] = a_bounds[2] = a_bounds[3] = 0.0f;
    return false;
}

int bodyGetAABB(gmThread* t) {
    float bounds[4];
    // The result is not needed: a body without measurable shapes simply yields a box of zeros.
    // getMinPos and getMaxPos rely on the same fallback.
    bodyBounds(t, bounds);
    return pushBoundsTable(t, bounds);
}

int bodyGetMinPos(gmThread* t) {
    float bounds[4];
    bodyBounds(t, bounds);
    // The array is ordered min x, min y, max x, max y, the order pushBoundsTable expects;
    // getMaxPos takes the second pair.
    return pushVector(t, bounds[0], bounds[1]);
}

int bodyGetMaxPos(gmThread* t) {
    float bounds[4];
    bodyBounds(t, bounds);
    return pushVector(t, bounds[2], bounds[3]);
}

int bodyIsPointWithin(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    float x, y;
    readPoint(t, 0, &x, &y);
    return pushInt(t, isPointWithinBody(machineOf(t), thisTable(t), x, y) ? 1 : 0);
}

int bodyRaycast(gmThread* t) {
    return raycastQuery(t, RayReceiver::body, RayKind::one);
}

struct NamedNative {
    const char* name;
    gmNativeFunction native;
};

// Maps script names to natives. Several names can share one function: getAngularVel and
// getRotateVel are the same, as are getPosVec and getPos. Keep names unique, since the lookup
// stops at the first match and a later duplicate would not be reached.
constexpr NamedNative kNatives[] = {
    {"setMaxSpeed", bodySetMaxSpeed},
    {"getMaxSpeed", bodyGetMaxSpeed},
    {"setVelocityDecayRate", bodySetVelocityDecayRate},
    {"setRotationDecayRate", bodySetRotationDecayRate},
    {"setThrustAcc", bodySetAcc<kThrustAcc>},
    {"getThrustAcc", bodyGetAcc<kThrustAcc>},
    {"setBrakeAcc", bodySetAcc<kBrakeAcc>},
    {"getBrakeAcc", bodyGetAcc<kBrakeAcc>},
    {"setRotateAcc", bodySetAcc<kRotateAcc>},
    {"getRotateAcc", bodyGetAcc<kRotateAcc>},
    {"thrust", bodyThrust},
    {"reverseThrust", bodyReverseThrust},
    {"brake", bodyBrake},
    {"rotateLeft", bodyRotateLeft},
    {"rotateRight", bodyRotateRight},
    {"rotate", bodyRotate},
    {"setMass", bodySetMass},
    {"getMass", bodyGetMass},
    {"setIsBullet", bodySetIsBullet},
    {"isBullet", bodyIsBullet},
    {"setRestitution", bodySetRestitution},
    {"getRestitution", bodyGetRestitution},
    {"disableRestitutionThisFrame", bodyDisableRestitutionThisFrame},
    {"setShapeDensity", bodySetShapeDensity},
    {"isSleeping", bodyIsSleeping},
    {"applyForce", bodyApplyForce},
    {"doesRotationResponse", bodyDoesRotationResponse},
    {"setDoesRotationResponse", bodySetDoesRotationResponse},
    {"getRotateVel", bodyGetRotateVel},
    {"setRotateVel", bodySetRotateVel},
    {"getAngularVel", bodyGetRotateVel},
    {"setAngularVel", bodySetRotateVel},
    {"setMaxRotateSpeed", bodySetMaxRotateSpeed},
    {"getMaxRotateSpeed", bodyGetMaxRotateSpeed},
    {"setCollisionCategory", bodySetCollisionCategory},
    {"setCollisionGroup", bodySetCollisionGroup},
    {"getCollisionCategory", bodyGetCollisionCategory},
    {"setShapeCategoriesToCollideWith", bodySetShapeCategoriesToCollideWith},
    {"getShapeCategoriesToCollideWith", bodyGetShapeCategoriesToCollideWith},
    {"getEntity", getEntityNative},
    {"isContainsShape", bodyIsContainsShape},
    {"getDir", bodyGetDir},
    {"setDir", bodySetDir},
    {"setPos", bodySetPos},
    {"getPos", bodyGetPos},
    {"getPosVec", bodyGetPos},
    {"getWorldPos", bodyGetWorldPos},
    {"getWorldDir", bodyGetWorldDir},
    {"getRadius", bodyGetRadius},
    {"getVel", bodyGetVel},
    {"getPosRef", bodyGetPosRef},
    {"getVelRef", bodyGetVelRef},
    {"getSpeed", bodyGetSpeed},
    {"setVel", bodySetVel},
    {"setIsCollidable", bodySetIsCollidable},
    {"isCollidable", bodyIsCollidable},
    {"setSpeed", bodySetSpeed},
    {"getShapeType", bodyGetShapeType},
    {"getNumShapeVerts", bodyGetNumShapeVerts},
    {"getShapeRadius", bodyGetShapeRadius},
    {"getShapeWorldVert", bodyGetShapeWorldVert},
    {"getAABB", bodyGetAABB},
    {"getMinPos", bodyGetMinPos},
    {"getMaxPos", bodyGetMaxPos},
    {"getShapeWorldCenterPos", bodyGetShapeWorldCenterPos},
    {"setIsSensor", bodySetIsSensor},
    {"setIsShapeSensor", bodySetIsShapeSensor},
    {"isShapeSensor", bodyIsShapeSensor},
    {"getShapeHeight", bodyGetShapeHeight},
    {"getShapeWidth", bodyGetShapeWidth},
    {"isPointWithin", bodyIsPointWithin},
    {"raycast", bodyRaycast},
};

}  // namespace

// Moves the live engine body without turning it, then wakes it so that it does not sleep on at the
// new place. Without an engine body, or with a non-finite coordinate, nothing happens. The world
// lock is not tested here; setPos tests it before calling.
void placeLiveBody(gmMachine* a_machine, gmTableObject* a_body, float a_x, float a_y) {
    b2Body* engine = liveEngineBody(a_machine, a_body);
    if (!engine || !finite(a_x, a_y)) return;
    engine->setTransform(b2Vec2(a_x, a_y), engine->getAngle());
    engine->wakeUp();
}

void applyMassToLiveBody(gmMachine* a_machine, gmTableObject* a_body) {
    b2Body* engine = liveEngineBody(a_machine, a_body);
    if (!engine) return;
    const float m = number(a_machine, a_body, "mass", 0.0f);
    const float cx = number(a_machine, a_body, "_hostMassCenterX", 0.0f);
    const float cy = number(a_machine, a_body, "_hostMassCenterY", 0.0f);
    const float d = bodyInverseInertia(a_machine, a_body, true);
    b2MassData data;
    data.mass = m;
    data.center = b2Vec2(cx, cy);
    // Shifts the inertia from the mass centre to the body origin by the parallel axis theorem.
    // With m = 2, centre (1, 2) and d = 0.5 this is (4 + 1) * 2 + 1 / 0.5 = 12. An inverse inertia
    // of 0 gives 0, which also avoids the division.
    data.I = d > 0.0f ? (cy * cy + cx * cx) * m + 1.0f / d : 0.0f;
    // One non-finite value rejects the whole update, so the engine keeps its earlier mass, centre
    // and inertia as a matching set.
    if (!(std::isfinite(data.mass) && finite(cx, cy) && std::isfinite(data.I))) return;
    engine->setMassData(&data);
    // Read back after the mass change, so the table agrees with whatever velocities the engine
    // body now has.
    setFloat(a_machine, a_body, "vx", engine->linearVelocity.x);
    setFloat(a_machine, a_body, "vy", engine->linearVelocity.y);
    setFloat(a_machine, a_body, "rotateVel", engine->angularVelocity);
}

// Searches the table in order with an exact, case-sensitive comparison. An unknown name gives
// null, which the caller has to check, and the name passed in must not itself be null because
// strcmp reads it.
gmNativeFunction bodyApiNative(const char* a_name) {
    for (const NamedNative& row : kNatives) {
        if (std::strcmp(row.name, a_name) == 0) return row.native;
    }
    return nullptr;
}
