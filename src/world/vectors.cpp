/*
 * Builds script vectors and supplies their methods, the global functions and the operator
 * callbacks. A method reads this through selfOf and its arguments through readListPoint or
 * tableXY, then pushes a number or a fresh vector made by newScriptVector, which clones the
 * world's prototype. The exception is normalize, which writes into its own table and pushes
 * nothing. Reading is lenient in the methods, where a bad member counts as 0, and strict in the
 * operators, where vectorOperand rejects it and the result is null. Operators leave their result
 * in the first operand slot.
 */
#include "world/vectors.h"

#include <cmath>

#include "script/host_params.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/world_model.h"
#include "world/world_names.h"

namespace {

// Values of other types are not converted; they take the default, as a missing member does.
float numberOr(const gmVariable& a_value, float a_default) {
    return a_value.isNumber() ? a_value.getFloatOrInt() : a_default;
}

const WorldNames& namesOf(gmMachine* a_machine) {
    return worldModel(a_machine).names(a_machine);
}

// This of a vector method: its x and y, (0, 0) when this is not a table.
struct Self {
    // Null when this is not a table, which lets a method tell that case from a real zero vector.
    gmTableObject* table;
    float x, y;
};

Self selfOf(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* table = a_thread->getThis()->getTableObject();
    // No exception is raised here, so length called on something that is not a table simply gives
    // 0.
    if (!table) return {nullptr, 0.0f, 0.0f};
    const WorldNames& names = namesOf(machine);
    return {table, numberOr(table->get(names.x), 0.0f), numberOr(table->get(names.y), 0.0f)};
}

// The members x and y of a table argument, read as numbers.
void tableXY(gmMachine* a_machine, gmTableObject* a_table, float* a_x, float* a_y) {
    // Each member falls back to 0 on its own: a table with only y = 5 reads as (0, 5).
    const WorldNames& names = namesOf(a_machine);
    *a_x = numberOr(a_table->get(names.x), 0.0f);
    *a_y = numberOr(a_table->get(names.y), 0.0f);
}

// A table whose own x and y are both numbers.
bool vectorOperand(const WorldNames& a_names, const gmVariable& a_value, float* a_x, float* a_y) {
    gmTableObject* table = a_value.getTableObject();
    if (!table) return false;
    const gmVariable x = table->get(a_names.x);
    // The outputs are written only after both members have passed, so a failed test leaves them
    // untouched and callers must not read them.
    if (!x.isNumber()) return false;
    const gmVariable y = table->get(a_names.y);
    if (!y.isNumber()) return false;
    *a_x = x.getFloatOrInt();
    *a_y = y.getFloatOrInt();
    return true;
}

int pushVector(gmThread* a_thread, float a_x, float a_y) {
    a_thread->push(newScriptVector(a_thread->getMachine(), a_x, a_y));
    return GM_OK;
}

int vecLength(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    // hypot avoids overflow in the intermediate squares; (3, 4) gives 5.
    a_thread->pushFloat(std::hypot(self.x, self.y));
    return GM_OK;
}

int vecDistance(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    float px = 0.0f, py = 0.0f;
    // Without an argument the point stays (0, 0), and the result equals the vector's length.
    readListPoint(a_thread, 0, &px, &py);
    a_thread->pushFloat(std::hypot(px - self.x, py - self.y));
    return GM_OK;
}

int vecDot(gmThread* a_thread) {
    // Only a table will do, since paramTable is dereferenced below without a further test.
    if (!gmExpectTable(a_thread, 0)) return GM_EXCEPTION;
    const Self self = selfOf(a_thread);
    float tx, ty;
    tableXY(a_thread->getMachine(), a_thread->paramTable(0), &tx, &ty);
    // For (1, 2) and (3, 4) this is 8 + 3 = 11.
    a_thread->pushFloat(ty * self.y + tx * self.x);
    return GM_OK;
}

int vecIsZeroVector(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    // An exact comparison: -0 counts as zero, while a component of 1e-6 does not. Use
    // isPrettyMuchEqual for a tolerance.
    a_thread->pushInt(self.x == 0.0f && self.y == 0.0f ? 1 : 0);
    return GM_OK;
}

int vecIsPrettyMuchEqual(gmThread* a_thread) {
    // A bad argument raises an exception, whereas a bad this merely answers 0 further down.
    if (!gmExpectTable(a_thread, 0)) return GM_EXCEPTION;
    const Self self = selfOf(a_thread);
    if (!self.table) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    float tx, ty;
    tableXY(a_thread->getMachine(), a_thread->paramTable(0), &tx, &ty);
    // Each axis is compared separately and must differ by less than 1e-5. A NaN on either side
    // fails the test and gives 0.
    a_thread->pushInt(std::fabs(self.x - tx) < 1e-5f && std::fabs(self.y - ty) < 1e-5f ? 1 : 0);
    return GM_OK;
}

int vecGetLeftNormal(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    // A quarter turn that keeps the length: (3, 4) becomes (-4, 3).
    return pushVector(a_thread, -self.y, self.x);
}

int vecGetRightNormal(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    // The opposite quarter turn: (3, 4) becomes (4, -3).
    return pushVector(a_thread, self.y, -self.x);
}

// (x / len, y / len) with len the square root of the sum of squares; (0, 0) unless len > 0.
void normalised(float a_x, float a_y, float* a_outX, float* a_outY) {
    const float len = std::sqrt(a_x * a_x + a_y * a_y);
    // The test keeps a zero vector from dividing by zero and also sends a NaN length to the (0, 0)
    // branch. (3, 4) has length 5 and gives (0.6, 0.8).
    if (len > 0.0f) {
        *a_outX = a_x / len;
        *a_outY = a_y / len;
    } else {
        *a_outX = *a_outY = 0.0f;
    }
}

int vecGetNormalized(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    float x, y;
    normalised(self.x, self.y, &x, &y);
    return pushVector(a_thread, x, y);
}

int vecNormalize(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    // There would be no table to write the result to, so this case fails instead of acting on (0,
    // 0).
    if (!self.table) return GM_EXCEPTION;
    float x, y;
    normalised(self.x, self.y, &x, &y);
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    // Both results were computed beforehand, so writing x cannot disturb y. Members that held ints
    // hold floats afterwards, and the table's other members stay as they are.
    self.table->set(machine, names.x, gmVariable::makeFloat(x));
    self.table->set(machine, names.y, gmVariable::makeFloat(y));
    return GM_OK;
}

int vecGetVectorToPoint(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    float px = 0.0f, py = 0.0f;
    readListPoint(a_thread, 0, &px, &py);
    // Target minus this: from (1, 2) to (4, 6) gives (3, 4). Without an argument the target is the
    // origin.
    return pushVector(a_thread, px - self.x, py - self.y);
}

int vecGetVectorToPointNormalized(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    float px = 0.0f, py = 0.0f;
    readListPoint(a_thread, 0, &px, &py);
    const float dx = px - self.x, dy = py - self.y;
    const float d = std::hypot(dx, dy);
    // Points closer than about 1e-8 count as the same place and give (0, 0), a wider margin than
    // the plain zero test in normalised.
    if (d > 1e-8f) return pushVector(a_thread, dx / d, dy / d);
    return pushVector(a_thread, 0.0f, 0.0f);
}

int vecScalarProjectOnto(gmThread* a_thread) {
    const Self self = selfOf(a_thread);
    float px = 0.0f, py = 0.0f;
    readListPoint(a_thread, 0, &px, &py);
    const float len = std::sqrt(px * px + py * py);
    // The argument serves only as a direction, so its length has no effect: (3, 4) onto (0, 2)
    // gives 4. A zero direction gives 0 instead of dividing by zero.
    a_thread->pushFloat(len > 0.0f ? (py / len) * self.y + (px / len) * self.x : 0.0f);
    return GM_OK;
}

int vecVectorProjectOnto(gmThread* a_thread) {
    // A table is required here, while scalarProjectOnto also accepts the direction as two numbers.
    if (!gmExpectTable(a_thread, 0)) return GM_EXCEPTION;
    const Self self = selfOf(a_thread);
    float tx, ty, ux, uy;
    tableXY(a_thread->getMachine(), a_thread->paramTable(0), &tx, &ty);
    normalised(tx, ty, &ux, &uy);
    // The length along the unit direction, which then scales that direction: (3, 4) onto (2, 0)
    // gives s = 3 and the vector (3, 0). A zero argument leaves the direction at (0, 0), and so
    // the result.
    const float s = self.y * uy + self.x * ux;
    return pushVector(a_thread, s * ux, s * uy);
}

}  // namespace

// The size must agree with the declaration in the header. Raising it without adding an entry would
// leave a null name and function at the end.
const VectorMethod kVectorMethods[13] = {
    {"getNormalized", vecGetNormalized},
    {"getLeftNormal", vecGetLeftNormal},
    {"getRightNormal", vecGetRightNormal},
    {"getVectorToPoint", vecGetVectorToPoint},
    {"getVectorToPointNormalized", vecGetVectorToPointNormalized},
    {"length", vecLength},
    {"distance", vecDistance},
    {"scalarProjectOnto", vecScalarProjectOnto},
    {"vectorProjectOnto", vecVectorProjectOnto},
    {"dot", vecDot},
    {"isZeroVector", vecIsZeroVector},
    {"normalize", vecNormalize},
    {"isPrettyMuchEqual", vecIsPrettyMuchEqual},
};

gmVariable newScriptVector(gmMachine* a_machine, float a_x, float a_y) {
    WorldModel& world = worldModel(a_machine);
    const WorldNames& names = world.names(a_machine);
    // Vectors differ only in x and y, so the clone brings the methods along and just these two
    // members are replaced.
    gmTableObject* vector = world.vectorPrototype(a_machine)->clone(a_machine);
    gmGarbageCollector& gc = a_machine->getGC();
    vector->overwrite(a_machine, gc, names.x, gmVariable::makeFloat(a_x));
    vector->overwrite(a_machine, gc, names.y, gmVariable::makeFloat(a_y));
    return gmVariable(vector);
}

gmVariable newPlainVector(gmMachine* a_machine, float a_x, float a_y) {
    const WorldNames& names = namesOf(a_machine);
    // Starts from an empty table and binds no methods; vecOwnNative still recognises the result by
    // its two numeric members.
    gmTableObject* vector = a_machine->allocTableObject();
    vector->set(a_machine, names.x, gmVariable::makeFloat(a_x));
    vector->set(a_machine, names.y, gmVariable::makeFloat(a_y));
    return gmVariable(vector);
}

bool readListPoint(gmThread* a_thread, int a_position, float* a_x, float* a_y) {
    // This is the sole failing case. An argument that is neither table nor number gives (0, 0) and
    // still returns true.
    if (a_position >= a_thread->getNumParams()) return false;
    const gmVariable& value = a_thread->paramVar(a_position);
    if (gmTableObject* table = value.getTableObject()) {
        tableXY(a_thread->getMachine(), table, a_x, a_y);
    } else if (value.isNumber()) {
        *a_x = value.getFloatOrInt();
        *a_y = numberOr(a_thread->paramVar(a_position + 1), 0.0f);
    } else {
        *a_x = *a_y = 0.0f;
    }
    return true;
}

float vectorAngle(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count == 0) return 0.0f;
    const gmVariable& first = a_thread->paramVar(0);
    if (gmTableObject* table = first.getTableObject()) {
        const WorldNames& names = namesOf(a_thread->getMachine());
        // A missing x counts as 1, not 0, so an empty table points along the positive x axis and
        // gives angle 0.
        const float x = numberOr(table->get(names.x), 1.0f);
        const float y = numberOr(table->get(names.y), 0.0f);
        // A table too short to have a usable direction returns its x instead of an arctangent. (0,
        // 2) gives about 1.571, a quarter turn.
        return std::hypot(x, y) > 1e-6f ? std::atan2(y, x) : x;
    }
    // A lone number already is the angle, while two numbers are treated as a direction below.
    if (count == 1) return numberOr(first, 0.0f);
    const float x = numberOr(first, 1.0f);
    const gmVariable& second = a_thread->paramVar(1);
    // A second argument that is not a number counts as y = 0, which leaves 0 for a positive x and
    // pi for a negative one.
    return second.isNumber() ? std::atan2(second.getFloatOrInt(), x) : std::atan2(0.0f, x);
}

int vector2DNative(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count == 0) return pushVector(a_thread, 0.0f, 0.0f);
    // One argument has two meanings: a table is copied into a new vector, and a number is an angle
    // that gives a unit vector. Anything else counts as angle 0 and gives (1, 0).
    if (count == 1) {
        if (gmTableObject* table = a_thread->paramTable(0)) {
            float x, y;
            tableXY(a_thread->getMachine(), table, &x, &y);
            return pushVector(a_thread, x, y);
        }
        const float angle = numberOr(a_thread->paramVar(0), 0.0f);
        return pushVector(a_thread, std::cos(angle), std::sin(angle));
    }
    return pushVector(a_thread, numberOr(a_thread->paramVar(0), 0.0f), numberOr(a_thread->paramVar(1), 0.0f));
}

// Hands back a separate copy of a vector, so that later writes to it do not reach the original.
// Other values, including tables that are not vectors, come back as they are.
int vecOwnNative(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmVariable& value = a_thread->paramVar(0);
    gmTableObject* table = value.getTableObject();
    if (!table) {
        a_thread->push(value);
        return GM_OK;
    }
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    const gmVariable test = table->get(names.isPrettyMuchEqual);
    bool vector;
    if (gmFunctionObject* function = test.getFunctionObject()) {
        // Comparing the native function identifies a vector by its method, whatever else the table
        // holds. A different function under that name rules it out.
        vector = function->getNativeFunction() == vecIsPrettyMuchEqual;
    } else {
        float x, y;
        // Without the method, a table passes only with exactly two members, both numeric x and y.
        // One with a third member is returned uncopied.
        vector = table->count() == 2 && vectorOperand(names, value, &x, &y);
    }
    if (vector)
        a_thread->pushTable(table->duplicate(machine));
    else
        a_thread->push(value);
    return GM_OK;
}

// The sum is a new vector with methods even when both operands are plain tables, and neither table
// is written to: (1, 2) + (3, 4) gives (4, 6).
void vectorAddOperator(gmThread* a_thread, gmVariable* a_operands) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    float ax, ay, bx, by;
    if (vectorOperand(names, a_operands[0], &ax, &ay) && vectorOperand(names, a_operands[1], &bx, &by))
        a_operands[0] = newScriptVector(machine, ax + bx, ay + by);
    else
        a_operands[0].setNull();
}

// Operand 0 is the left side: (5, 5) - (2, 3) gives (3, 2).
void vectorSubOperator(gmThread* a_thread, gmVariable* a_operands) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    float ax, ay, bx, by;
    if (vectorOperand(names, a_operands[0], &ax, &ay) && vectorOperand(names, a_operands[1], &bx, &by))
        a_operands[0] = newScriptVector(machine, ax - bx, ay - by);
    else
        a_operands[0].setNull();
}

void vectorMulOperator(gmThread* a_thread, gmVariable* a_operands) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    float ax, ay, bx, by;
    // Both sides are tested up front because the vector may stand on either side of a number.
    const bool leftVector = vectorOperand(names, a_operands[0], &ax, &ay);
    const bool rightVector = vectorOperand(names, a_operands[1], &bx, &by);
    if (leftVector && rightVector) {
        // Multiplies component by component and is not a dot product: (2, 3) * (4, 5) gives (8,
        // 15).
        a_operands[0] = newScriptVector(machine, ax * bx, ay * by);
    } else if (leftVector && a_operands[1].isNumber()) {
        const float k = a_operands[1].getFloatOrInt();
        a_operands[0] = newScriptVector(machine, k * ax, k * ay);
    } else if (rightVector && a_operands[0].isNumber()) {
        // A number on the left scales just as one on the right does: 2 * (1, 2) gives (2, 4).
        const float k = a_operands[0].getFloatOrInt();
        a_operands[0] = newScriptVector(machine, k * bx, k * by);
    } else {
        a_operands[0].setNull();
    }
}

void vectorDivOperator(gmThread* a_thread, gmVariable* a_operands) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    float ax, ay;
    // The value counts only once isNumber has passed below. Zero as divisor gives null instead of
    // infinities, and so does a vector as divisor; (6, 4) / 2 gives (3, 2).
    const float k = a_operands[1].getFloatOrInt();
    if (vectorOperand(names, a_operands[0], &ax, &ay) && a_operands[1].isNumber() && !(k == 0.0f))
        a_operands[0] = newScriptVector(machine, ax / k, ay / k);
    else
        a_operands[0].setNull();
}

// Unary, so only operand 0 is read and replaced: (1, -2) gives (-1, 2).
void vectorNegOperator(gmThread* a_thread, gmVariable* a_operands) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(machine);
    float ax, ay;
    if (vectorOperand(names, a_operands[0], &ax, &ay))
        a_operands[0] = newScriptVector(machine, -ax, -ay);
    else
        a_operands[0].setNull();
}

// Reads neither operand: whatever reaches this callback gets a new (0, 0) vector, never null as
// with the other operators.
void stringMulOperator(gmThread* a_thread, gmVariable* a_operands) {
    a_operands[0] = newScriptVector(a_thread->getMachine(), 0.0f, 0.0f);
}
