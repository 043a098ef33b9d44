// Operator callbacks of the built-in types. The interpreter picks the callback of the larger of the
// two operand type ids, so int callbacks also see null, float callbacks ints, and string callbacks
// ints and floats; each converts accordingly. Int arithmetic wraps in unsigned arithmetic and never
// traps: x / 0 and x % 0 give 0, INT_MIN / -1 gives INT_MIN.

#include "script/operators.h"

#include <strings.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/machine.h"
#include "script/thread.h"

namespace {

// The position of a name is its operator id, so the order here has to follow the O_ constants.
// gmOperatorName indexes the array directly, and gmOperatorIndex passes every entry to strcasecmp,
// so an id without a name would leave a null pointer there.
constexpr const char* kOperatorNames[O_MAXOPERATORS] = {
    "getdot", "setdot", "getind", "setind", "add",    "sub",       "mul",        "div",    "mod",
    "inc",    "dec",    "bitor",  "bitxor", "bitand", "shiftleft", "shiftright", "bitinv", "lt",
    "gt",     "lte",    "gte",    "eq",     "neq",    "neg",       "pos",        "not",    "bool",
};

// ---- int: results keep slot 0's type and replace only the payload.

std::uint32_t u(const gmVariable& v) {
    return v.low32();
}
int s(const gmVariable& v) {
    return v.getInt();
}
// Leaves m_type alone, so a callback that finds null in slot 0 writes its bits into a slot that is
// still typed null. The bits arrive by value, worked out from both operands before slot 0 is
// overwritten.
void put(gmVariable* a, std::uint32_t bits) {
    a->m_payload = bits;
}
// Chosen when the argument is a comparison. Arithmetic callers must pass a std::uint32_t, hence
// the 0u literals: a plain int converts equally well to either overload and the call would not
// compile.
void put(gmVariable* a, bool truth) {
    a->m_payload = truth ? 1u : 0u;
}

void intAdd(gmThread*, gmVariable* a) {
    put(a, u(a[0]) + u(a[1]));
}
void intSub(gmThread*, gmVariable* a) {
    put(a, u(a[0]) - u(a[1]));
}
void intMul(gmThread*, gmVariable* a) {
    put(a, u(a[0]) * u(a[1]));
}
// The quotient truncates toward zero, so -7 / 2 gives -3. Both special divisors must be dealt with
// before the signed division, which is undefined for them.
void intDiv(gmThread*, gmVariable* a) {
    int x = s(a[0]), y = s(a[1]);
    if (y == 0) return put(a, 0u);
    if (y == -1) return put(a, 0u - u(a[0]));  // INT_MIN / -1 wraps to INT_MIN
    put(a, static_cast<std::uint32_t>(x / y));
}
void intRem(gmThread*, gmVariable* a) {
    int x = s(a[0]), y = s(a[1]);
    // Any x % -1 is 0, so the shortcut is exact, and it keeps INT_MIN % -1 away from the signed
    // operator, where it overflows. Otherwise the result takes the sign of x: -7 % 2 gives -1.
    if (y == 0 || y == -1) return put(a, 0u);
    put(a, static_cast<std::uint32_t>(x % y));
}
void intInc(gmThread*, gmVariable* a) {
    put(a, u(a[0]) + 1u);
}
void intDec(gmThread*, gmVariable* a) {
    put(a, u(a[0]) - 1u);
}
void intBitOr(gmThread*, gmVariable* a) {
    put(a, u(a[0]) | u(a[1]));
}
void intBitXor(gmThread*, gmVariable* a) {
    put(a, u(a[0]) ^ u(a[1]));
}
void intBitAnd(gmThread*, gmVariable* a) {
    put(a, u(a[0]) & u(a[1]));
}
void intShiftLeft(gmThread*, gmVariable* a) {
    // Only the low five bits of the count are used, because shifting by 32 or more is undefined in
    // C++. A count of 33 shifts by 1, and -1 shifts by 31.
    put(a, u(a[0]) << (u(a[1]) & 31u));
}
void intShiftRight(gmThread*, gmVariable* a) {
    // The left operand is read as signed so that the sign bit is shifted in: -8 >> 1 gives -4.
    // Reading it through u() would give a large positive number instead.
    put(a, static_cast<std::uint32_t>(s(a[0]) >> (u(a[1]) & 31u)));
}
void intBitInv(gmThread*, gmVariable* a) {
    put(a, ~u(a[0]));
}
void intLt(gmThread*, gmVariable* a) {
    put(a, s(a[0]) < s(a[1]));
}
void intGt(gmThread*, gmVariable* a) {
    put(a, s(a[0]) > s(a[1]));
}
void intLte(gmThread*, gmVariable* a) {
    put(a, s(a[0]) <= s(a[1]));
}
void intGte(gmThread*, gmVariable* a) {
    put(a, s(a[0]) >= s(a[1]));
}
void intEq(gmThread*, gmVariable* a) {
    put(a, s(a[0]) == s(a[1]));
}
void intNeq(gmThread*, gmVariable* a) {
    put(a, s(a[0]) != s(a[1]));
}
void intNeg(gmThread*, gmVariable* a) {
    // Subtracting from unsigned zero avoids signed overflow: INT_MIN negates to itself.
    put(a, 0u - u(a[0]));
}
void intPos(gmThread*, gmVariable*) {}
void intNot(gmThread*, gmVariable* a) {
    put(a, s(a[0]) == 0);
}

// ---- float: operands read as floats, ints (and null) converted from their 32 bits.

float f(const gmVariable& v) {
    return v.m_type == GM_FLOAT ? v.getFloat() : static_cast<float>(v.getInt());
}
void putFloat(gmVariable* a, float value) {
    a->setFloat(value);
}
// Sets the type as well as the payload, unlike put. Slot 0 may hold a float, a string or a table
// here, and the result of a comparison has to be an int 0 or 1.
void putTruth(gmVariable* a, bool truth) {
    a->setInt(truth ? 1 : 0);
}

void floatAdd(gmThread*, gmVariable* a) {
    putFloat(a, f(a[0]) + f(a[1]));
}
void floatSub(gmThread*, gmVariable* a) {
    putFloat(a, f(a[0]) - f(a[1]));
}
void floatMul(gmThread*, gmVariable* a) {
    putFloat(a, f(a[0]) * f(a[1]));
}
void floatDiv(gmThread*, gmVariable* a) {
    putFloat(a, f(a[0]) / f(a[1]));
}
void floatRem(gmThread*, gmVariable* a) {
    // fmod keeps the sign of the dividend, so -7.5 % 2 gives -1.5. A zero divisor gives NaN.
    putFloat(a, std::fmod(f(a[0]), f(a[1])));
}
void floatInc(gmThread*, gmVariable* a) {
    putFloat(a, f(a[0]) + 1.0f);
}
void floatDec(gmThread*, gmVariable* a) {
    putFloat(a, f(a[0]) - 1.0f);
}
void floatLt(gmThread*, gmVariable* a) {
    putTruth(a, f(a[0]) < f(a[1]));
}
void floatGt(gmThread*, gmVariable* a) {
    putTruth(a, f(a[0]) > f(a[1]));
}
void floatLte(gmThread*, gmVariable* a) {
    putTruth(a, f(a[0]) <= f(a[1]));
}
void floatGte(gmThread*, gmVariable* a) {
    putTruth(a, f(a[0]) >= f(a[1]));
}
void floatEq(gmThread*, gmVariable* a) {
    putTruth(a, f(a[0]) == f(a[1]));
}
void floatNeq(gmThread*, gmVariable* a) {
    // NaN differs from everything, itself included, so this gives 1 whenever either side is NaN,
    // while the other five comparisons give 0.
    putTruth(a, f(a[0]) != f(a[1]));
}
void floatNeg(gmThread*, gmVariable* a) {
    putFloat(a, -f(a[0]));
}
void floatPos(gmThread*, gmVariable*) {}
void floatNot(gmThread*, gmVariable* a) {
    putTruth(a, f(a[0]) == 0.0f);
}

// ---- string: each operand as text; numbers printed, everything else "null".

struct Text {
    const char* m_text;
    int m_length;
    char m_buffer[64];
};

void toText(const gmVariable& v, Text* t) {
    if (v.m_type == GM_STRING) {
        t->m_text = v.getStringObject()->getString();
        t->m_length = v.getStringObject()->getLength();
        return;
    }
    int n;
    if (v.m_type == GM_INT) {
        n = std::snprintf(t->m_buffer, sizeof t->m_buffer, "%d", v.getInt());
    } else if (v.m_type == GM_FLOAT) {
        // Six decimals are printed whatever the value, so 2.5 becomes "2.500000". The largest
        // float needs 39 digits before the point and still fits the buffer.
        n = std::snprintf(t->m_buffer, sizeof t->m_buffer, "%f", static_cast<double>(v.getFloat()));
    } else {
        n = std::snprintf(t->m_buffer, sizeof t->m_buffer, "null");
    }
    t->m_text = t->m_buffer;
    // snprintf returns the length it wanted, not the length it wrote, and a negative number on
    // failure. The clamp keeps m_length within the text that is really in the buffer.
    t->m_length = n < 0 ? 0 : n < int(sizeof t->m_buffer) ? n : int(sizeof t->m_buffer) - 1;
}

// Joins the two texts in a scratch buffer and makes a string object of the result. "a" + 2.5 gives
// "a2.500000", 9 characters. Slot 0 is replaced only after the new object exists, since the left
// text may point into the string that the slot refers to.
void stringAdd(gmThread* a_thread, gmVariable* a) {
    gmMachine* machine = a_thread->getMachine();
    Text left, right;
    toText(a[0], &left);
    toText(a[1], &right);
    int length = left.m_length + right.m_length;
    char local[256];
    // Up to 255 characters and the terminator fit the local array; from 256 on the buffer comes
    // from the machine. The test at the end compares pointers to tell which one was used, so
    // joined must not be moved.
    char* joined = length < int(sizeof local) ? local : static_cast<char*>(machine->allocSmall(length + 1));
    std::memcpy(joined, left.m_text, static_cast<std::size_t>(left.m_length));
    std::memcpy(joined + left.m_length, right.m_text, static_cast<std::size_t>(right.m_length));
    joined[length] = '\0';
    a[0].setString(machine->allocStringObject(joined, length));
    if (joined != local) machine->freeSmall(joined);
}

// Returns a negative, zero or positive number as strcmp does, by byte values. Numbers are compared
// as text too, so 10 against "9" is less, because '1' sorts before '9'.
int compareStrings(gmVariable* a) {
    Text left, right;
    toText(a[0], &left);
    toText(a[1], &right);
    return std::strcmp(left.m_text, right.m_text);
}

void stringLt(gmThread*, gmVariable* a) {
    putTruth(a, compareStrings(a) < 0);
}
void stringGt(gmThread*, gmVariable* a) {
    putTruth(a, compareStrings(a) > 0);
}
void stringLte(gmThread*, gmVariable* a) {
    putTruth(a, compareStrings(a) <= 0);
}
void stringGte(gmThread*, gmVariable* a) {
    putTruth(a, compareStrings(a) >= 0);
}
void stringEq(gmThread*, gmVariable* a) {
    putTruth(a, compareStrings(a) == 0);
}
void stringNeq(gmThread*, gmVariable* a) {
    putTruth(a, compareStrings(a) != 0);
}
// The operand is not looked at: every string counts as true, even one of length zero.
void stringNot(gmThread*, gmVariable* a) {
    putTruth(a, false);
}

// ---- table: member and index access.

void tableGet(gmThread*, gmVariable* a) {
    a[0] = a[0].getTableObject()->get(a[1]);
}
// A dot write has the value in slot 1 and the key in slot 2, the reverse of an index write. That
// is why the two need separate callbacks although both end in the same set call.
void tableSetDot(gmThread* a_thread, gmVariable* a) {
    a[0].getTableObject()->set(a_thread->getMachine(), a[2], a[1]);
}
void tableSetInd(gmThread* a_thread, gmVariable* a) {
    a[0].getTableObject()->set(a_thread->getMachine(), a[1], a[2]);
}

// ---- generic identity comparison.

bool identical(const gmVariable& x, const gmVariable& y) {
    if (x.m_type != y.m_type) return false;
    return x.m_type == GM_NULL || x.m_payload == y.m_payload;
}
void genericEq(gmThread*, gmVariable* a) {
    putTruth(a, identical(a[0], a[1]));
}
void genericNeq(gmThread*, gmVariable* a) {
    putTruth(a, !identical(a[0], a[1]));
}
void genericNot(gmThread*, gmVariable* a) {
    // Null is the only value that counts as false here; an empty table does not.
    putTruth(a, a[0].m_type == GM_NULL);
}

// Pairs an operator id with its callback. The tables below list just the operators a type
// supports, in any order, and the rest stay null.
struct OperatorRow {
    int m_operator;
    gmOperatorFunction m_function;
};

// Member access, index access and bool have no int callback.
constexpr OperatorRow kIntRows[] = {
    {O_ADD, intAdd},
    {O_SUB, intSub},
    {O_MUL, intMul},
    {O_DIV, intDiv},
    {O_REM, intRem},
    {O_INC, intInc},
    {O_DEC, intDec},
    {O_BIT_OR, intBitOr},
    {O_BIT_XOR, intBitXor},
    {O_BIT_AND, intBitAnd},
    {O_BIT_SHIFTLEFT, intShiftLeft},
    {O_BIT_SHIFTRIGHT, intShiftRight},
    {O_BIT_INV, intBitInv},
    {O_LT, intLt},
    {O_GT, intGt},
    {O_LTE, intLte},
    {O_GTE, intGte},
    {O_EQ, intEq},
    {O_NEQ, intNeq},
    {O_NEG, intNeg},
    {O_POS, intPos},
    {O_NOT, intNot},
};
// The bit operators are left out, so a float operand finds null there.
constexpr OperatorRow kFloatRows[] = {
    {O_ADD, floatAdd}, {O_SUB, floatSub}, {O_MUL, floatMul}, {O_DIV, floatDiv},
    {O_REM, floatRem}, {O_INC, floatInc}, {O_DEC, floatDec}, {O_LT, floatLt},
    {O_GT, floatGt},   {O_LTE, floatLte}, {O_GTE, floatGte}, {O_EQ, floatEq},
    {O_NEQ, floatNeq}, {O_NEG, floatNeg}, {O_POS, floatPos}, {O_NOT, floatNot},
};
constexpr OperatorRow kStringRows[] = {
    {O_ADD, stringAdd}, {O_LT, stringLt}, {O_GT, stringGt},   {O_LTE, stringLte},
    {O_GTE, stringGte}, {O_EQ, stringEq}, {O_NEQ, stringNeq}, {O_NOT, stringNot},
};
constexpr OperatorRow kTableRows[] = {
    {O_GETDOT, tableGet}, {O_GETIND, tableGet}, {O_SETDOT, tableSetDot}, {O_SETIND, tableSetInd},
    {O_EQ, genericEq},    {O_NEQ, genericNeq},  {O_NOT, genericNot},
};
constexpr OperatorRow kGenericRows[] = {
    {O_EQ, genericEq},
    {O_NEQ, genericNeq},
    {O_NOT, genericNot},
};

// Taking the array by reference lets the compiler deduce its length, so a row can be added to a
// table without a count to update.
template <std::size_t N>
void install(const OperatorRow (&a_rows)[N], gmOperatorFunction* a_operators) {
    for (const OperatorRow& row : a_rows) a_operators[row.m_operator] = row.m_function;
}

}  // namespace

void gmInitTypeOperators(int a_typeId, gmOperatorFunction* a_operators) {
    // Clearing comes first because install writes only the rows it has. The caller's array must
    // have room for O_MAXOPERATORS entries.
    for (int i = 0; i < O_MAXOPERATORS; ++i) a_operators[i] = nullptr;
    switch (a_typeId) {
        case GM_INT:
            install(kIntRows, a_operators);
            break;
        case GM_FLOAT:
            install(kFloatRows, a_operators);
            break;
        case GM_STRING:
            install(kStringRows, a_operators);
            break;
        case GM_TABLE:
            install(kTableRows, a_operators);
            break;
        default:
            install(kGenericRows, a_operators);
            break;  // null, function and user types
    }
}

const char* gmOperatorName(int a_operator) {
    return a_operator >= 0 && a_operator < O_MAXOPERATORS ? kOperatorNames[a_operator] : "undefined";
}

int gmOperatorIndex(const char* a_name) {
    // A null name is reported like an unknown one. The value returned is one past the last id, so
    // callers must check it before indexing; "MOD" gives 8.
    if (!a_name) return O_MAXOPERATORS;
    for (int i = 0; i < O_MAXOPERATORS; ++i) {
        if (strcasecmp(kOperatorNames[i], a_name) == 0) return i;
    }
    return O_MAXOPERATORS;
}
