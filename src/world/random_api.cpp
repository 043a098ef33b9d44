// RANDOM_*, GameSystem.getRandom* and RANDOM objects. The two process-wide engines are the world's:
// the RANDOM_* functions draw from the script engine, GameSystem from the game engine. Arguments are
// checked before any draw, so a failing call leaves its engine as it was.
#include <cmath>
#include <new>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/user_object.h"
#include "world/random.h"
#include "world/vectors.h"
#include "world/world_natives.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr const char* kRandomType = "__qb_random";

std::mt19937& globalsEngine(gmThread* t) { return hostContext(t->getMachine()).world().randomGlobalsGenerator; }
std::mt19937& gameEngine(gmThread* t) { return hostContext(t->getMachine()).world().gameSystemGenerator; }

// True when the first `count` parameters are all ints or floats.
bool numbers(gmThread* t, int a_count) {
    for (int i = 0; i < a_count; ++i) {
        if (!t->param(i).isNumber()) return false;
    }
    return true;
}
float number(gmThread* t, int a_index) { return t->param(a_index).getFloatOrInt(); }
// The value must already have passed isNumber. An int is passed on as it is, because a trip
// through float would lose precision beyond 2^24; a float such as 2.9 becomes 2.
int intArgument(const gmVariable& a_value) {
    return a_value.isInt() ? a_value.getInt() : guardedTruncate(a_value.getFloat());
}

int pushFloat(gmThread* t, float a_value) {
    t->pushFloat(a_value);
    return GM_OK;
}

// The shared body of RANDOM_GetRandomInteger and GameSystem.getRandomInteger.
int randomIntArgs(gmThread* t, std::mt19937& a_engine) {
    // Arguments after the second are ignored, while the real-valued functions insist on exact
    // counts.
    if (t->getNumParams() < 2 || !numbers(t, 2)) return GM_EXCEPTION;
    t->pushInt(randomIntInRange(a_engine, intArgument(t->param(0)), intArgument(t->param(1))));
    return GM_OK;
}

// -1 when the guarded truncation of u * 2 is not 0.
float signOf(float a_unit) { return guardedTruncate(a_unit * 2.0f) != 0 ? -1.0f : 1.0f; }

int globalsBoolean(gmThread* t) {
    // Tests bit 4 of the raw engine output instead of a float draw: an output of 0x10 gives 1, one
    // of 0x0F gives 0.
    t->pushInt(static_cast<int>((globalsEngine(t)() >> 4) & 1u));
    return GM_OK;
}
int globalsInteger(gmThread* t) { return randomIntArgs(t, globalsEngine(t)); }
int globalsReal(gmThread* t) {
    const int count = t->getNumParams();
    if (count == 0) return pushFloat(t, unitDraw(globalsEngine(t)));
    if (count != 2 || !numbers(t, 2)) return GM_EXCEPTION;
    const float lo = number(t, 0), hi = number(t, 1);
    // Interpolates from lo to hi with a single rounding: 2 and 4 with a draw of 0.5 give 3.
    // Reversed bounds work too, and a draw of exactly 1.0 reaches the second bound.
    return pushFloat(t, std::fma(unitDraw(globalsEngine(t)), hi - lo, lo));
}
// The top bit of one raw output decides the sign; gameSign reaches its sign through a float draw
// instead.
int globalsSign(gmThread* t) { return pushFloat(t, (globalsEngine(t)() & 0x80000000u) ? -1.0f : 1.0f); }

int gameAngle(gmThread* t) { return pushFloat(t, std::fma(unitDraw(gameEngine(t)), kTwoPi, 0.0f)); }
int gameBoolean(gmThread* t) {
    // Draws below 0.5 give 1: 0.25 doubles to 0.5, which truncates to 0. A draw of 0.5 or more
    // gives 0.
    t->pushInt(guardedTruncate(unitDraw(gameEngine(t)) * 2.0f) == 0 ? 1 : 0);
    return GM_OK;
}
int gameDir(gmThread* t) {
    gmMachine* machine = t->getMachine();
    // One draw picks the angle, and its cosine and sine form a vector of length 1, up to rounding.
    const float a = std::fma(unitDraw(gameEngine(t)), kTwoPi, 0.0f);
    t->push(newScriptVector(machine, std::cos(a), std::sin(a)));
    return GM_OK;
}
int gameInteger(gmThread* t) { return randomIntArgs(t, gameEngine(t)); }
int gameReal(gmThread* t) {
    const int count = t->getNumParams();
    if ((count != 0 && count != 2 && count != 4) || !numbers(t, count)) return GM_EXCEPTION;
    // Every accepted form takes exactly one draw, so the argument count does not alter how far the
    // engine advances.
    const float u = unitDraw(gameEngine(t));
    if (count == 0) return pushFloat(t, u);
    if (count == 2) return pushFloat(t, std::fma(u, number(t, 1) - number(t, 0), number(t, 0)));
    const float a = number(t, 0), b = number(t, 1), lo = number(t, 2), hi = number(t, 3);
    // With four arguments the draw is first mapped between lo and hi, and the result is the
    // fraction of the way from a to b. For 0, 10, 0.2, 0.4 and a draw of 0.5, f is 0.3 and the
    // result 3.
    const float f = std::fma(u, hi - lo, lo);
    return pushFloat(t, std::fma(b - a, f, a));
}
int gameRealExp(gmThread* t) {
    if (t->getNumParams() < 3 || !numbers(t, 3)) return GM_EXCEPTION;
    const float lo = number(t, 0), hi = number(t, 1), power = number(t, 2);
    // The power bends the distribution before scaling. With bounds 0 and 100 and power 2, a draw
    // of 0.5 becomes 0.25 and gives 25, so powers above 1 favour values near lo.
    return pushFloat(t, std::fma(std::pow(unitDraw(gameEngine(t)), power), hi - lo, lo));
}
int gameSign(gmThread* t) { return pushFloat(t, signOf(unitDraw(gameEngine(t)))); }
int gameSignAndReal(gmThread* t) {
    const int count = t->getNumParams();
    if ((count != 1 && count != 2) || !numbers(t, count)) return GM_EXCEPTION;
    // A single argument is the upper bound, with 0 below it; the index count - 1 finds the upper
    // bound in both forms.
    const float lo = count == 2 ? number(t, 0) : 0.0f;
    const float hi = number(t, count - 1);
    // The size is drawn before the sign, in separate statements that fix the order. Swapping them
    // would change the results that follow from a given engine state.
    const float r = std::fma(unitDraw(gameEngine(t)), hi - lo, lo);
    const float s = signOf(unitDraw(gameEngine(t)));
    return pushFloat(t, s * r);
}

// ---- RANDOM objects: each carries its own engine, owned by its user object.

struct RandomState {
    // Kept beside the engine because the engine's state moves on with each draw, while reset and
    // getOriginalSeed need the starting value.
    std::uint32_t seed;
    std::mt19937 engine;
    // True while spare holds the unused half of a gaussian pair.
    bool hasSpare = false;
    // Stored before centre and spread are applied, so the call that uses it can scale it by its
    // own arguments.
    float spare = 0.0f;
    explicit RandomState(std::uint32_t a_seed) : seed(a_seed), engine(a_seed) {}
};

// Frees the state that newRandom allocated. Clearing the pointer keeps a repeated call harmless,
// as deleting null does nothing.
void destructRandomState(gmMachine*, gmUserObject* a_object) {
    delete static_cast<RandomState*>(a_object->m_user);
    a_object->m_user = nullptr;
}

int randomTypeId(gmMachine* a_machine) {
    // The type is created on first use and found by its name afterwards, so a machine's RANDOM
    // objects share one type id.
    int type = a_machine->getTypeId(kRandomType);
    if (type < 0) {
        type = a_machine->createUserType(kRandomType);
        a_machine->setUserTypeCallbacks(type, traceRandom, destructRandomState, nullptr);
    }
    return type;
}

// Finds the state behind this through its "_hostRandom" member. Null means that this is not a
// table or carries no handle of the right type; the methods turn that into an exception.
RandomState* randomObjectGenerator(gmThread* t) {
    gmTableObject* self = t->getThis()->getTableObject();
    if (!self) return nullptr;
    gmMachine* machine = t->getMachine();
    const gmVariable handle = self->getByString(machine, "_hostRandom");
    gmUserObject* user = handle.getUserObject();
    const int type = machine->getTypeId(kRandomType);
    // The type must match before the cast below, or the data of some other user object would be
    // read as a RandomState.
    if (!user || type < 0 || user->m_userType != type) return nullptr;
    return static_cast<RandomState*>(user->m_user);
}

int objectSeed(gmThread* t) {
    RandomState* state = randomObjectGenerator(t);
    if (!state) return GM_EXCEPTION;
    // The cast undoes the one in newRandom, so an object created with seed -1 reports -1.
    t->pushInt(static_cast<int>(state->seed));
    return GM_OK;
}
int objectReset(gmThread* t) {
    RandomState* state = randomObjectGenerator(t);
    if (!state) return GM_EXCEPTION;
    // Reseeding restarts the sequence. The spare must go as well, or the first gaussian after a
    // reset would still come from the earlier run.
    state->engine.seed(state->seed);
    state->hasSpare = false;
    return GM_OK;
}
int objectNext(gmThread* t) {
    RandomState* state = randomObjectGenerator(t);
    const int count = t->getNumParams();
    if (!state || (count != 0 && count != 2) || !numbers(t, count)) return GM_EXCEPTION;
    const float u = unitDraw(state->engine);
    if (count == 0) return pushFloat(t, u);
    return pushFloat(t, std::fma(u, number(t, 1) - number(t, 0), number(t, 0)));
}
int objectNextInt(gmThread* t) {
    RandomState* state = randomObjectGenerator(t);
    // Only ints are accepted here; randomIntArgs also takes floats and truncates them.
    if (!state || t->getNumParams() < 2 || !t->param(0).isInt() || !t->param(1).isInt()) return GM_EXCEPTION;
    const int pick = randomIntInRange(state->engine, t->param(0).getInt(), t->param(1).getInt());
    // The pick is pushed as a float, so large values are rounded: 16777217 becomes 16777216.
    return pushFloat(t, static_cast<float>(pick));
}
int objectNextGaussian(gmThread* t) {
    RandomState* state = randomObjectGenerator(t);
    if (!state || t->getNumParams() < 2 || !numbers(t, 2)) return GM_EXCEPTION;
    float g;
    // A stored spare is used up without touching the engine, so of two successive calls only one
    // draws.
    if (state->hasSpare) {
        g = state->spare;
        state->hasSpare = false;
    } else {
        float a, b, s;
        // Polar method: points in the square from -1 to 1 are redrawn until one lies inside the
        // unit circle, so the number of draws varies. For a = 0.5 and b = -0.5, s is 0.5 and m
        // about 1.665, giving g = 0.83 and a spare of -0.83.
        do {
            a = std::fma(unitDraw(state->engine), 2.0f, -1.0f);
            b = std::fma(unitDraw(state->engine), 2.0f, -1.0f);
            s = std::fma(a, a, b * b);
        } while (!(s < 1.0f));
        const float m = std::sqrt(std::log(s) * -2.0f / s);
        state->spare = m * b;
        state->hasSpare = true;
        g = m * a;
    }
    // The first argument is the centre and the second the spread: 10 and 2 with g = 0.5 give 11.
    return pushFloat(t, std::fma(number(t, 1), g, number(t, 0)));
}

int newRandom(gmThread* t) {
    const int count = t->getNumParams();
    if (count > 1 || (count == 1 && !t->param(0).isInt())) return GM_EXCEPTION;
    // Without an argument the seed is 1, so objects created that way all produce the same
    // sequence.
    const std::uint32_t seed = count == 1 ? static_cast<std::uint32_t>(t->param(0).getInt()) : 1u;
    gmMachine* machine = t->getMachine();
    gmTableObject* object = machine->allocTableObject();
    // The table is pushed early as the result and then filled in place.
    t->pushTable(object);
    const int type = randomTypeId(machine);
    // The nothrow form reports exhausted memory as null, which becomes a script exception below
    // instead of a C++ one.
    RandomState* state = new (std::nothrow) RandomState(seed);
    if (!state) return GM_EXCEPTION;
    gmVariable handle;
    // From here the user object owns the state, and destructRandomState deletes it.
    handle.setUser(machine->allocUserObject(state, type));
    object->setByString(machine, "_hostRandom", handle);
    // The methods hold no state of their own; each looks it up through this when called.
    static constexpr struct {
        const char* name;
        gmNativeFunction native;
    } kMethods[] = {
        {"getOriginalSeed", objectSeed}, {"reset", objectReset},           {"getNext", objectNext},
        {"getNextInt", objectNextInt},   {"getNextGaussian", objectNextGaussian},
    };
    for (const auto& method : kMethods) registerNativeMethod(machine, object, method.name, method.native);
    return GM_OK;
}

}  // namespace

// Null tells the caller that the id does not belong to the random functions.
gmNativeFunction randomNative(EntityNative a_which) {
    using EN = EntityNative;
    switch (a_which) {
        case EN::randomGetRandomReal: return globalsReal;
        case EN::gameSystemGetRandomInteger: return gameInteger;
        case EN::gameSystemGetRandomReal: return gameReal;
        case EN::gameSystemGetRandomRealExp: return gameRealExp;
        case EN::gameSystemGetRandomDir: return gameDir;
        case EN::gameSystemGetRandomBoolean: return gameBoolean;
        case EN::gameSystemGetRandomSign: return gameSign;
        case EN::gameSystemGetRandomSignAndReal: return gameSignAndReal;
        case EN::gameSystemGetRandomAngle: return gameAngle;
        case EN::randomGetRandomInteger: return globalsInteger;
        case EN::randomGetRandomBoolean: return globalsBoolean;
        case EN::randomGetRandomSign: return globalsSign;
        case EN::random: return newRandom;
        default: return nullptr;
    }
}
