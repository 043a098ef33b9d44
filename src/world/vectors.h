// Script vectors: tables holding float x and y and the thirteen vector methods, the vector2D and
// __qb_vecOwn globals, the point and angle readers the geometry functions share, and the arithmetic
// operator callbacks that give every table with numeric x and y vector arithmetic. Arithmetic on
// unsuitable operands gives null and never logs.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;

// A vector table: x, y and the thirteen methods (shared function objects).
gmVariable newScriptVector(gmMachine* machine, float x, float y);
// A table holding only x and y.
gmVariable newPlainVector(gmMachine* machine, float x, float y);
// The point argument at `position`: a table's x and y, or a number and the next one. False, with
// the outputs untouched, when the position is past the last argument.
bool readListPoint(gmThread* thread, int position, float* x, float* y);
// An angle argument in radians from parameter 0: a direction table, a number, or x and y.
float vectorAngle(gmThread* thread);

// The thirteen methods, in the order newScriptVector binds them.
struct VectorMethod {
    const char* name;
    gmNativeFunction native;
};
extern const VectorMethod kVectorMethods[13];

int vector2DNative(gmThread* thread);
int vecOwnNative(gmThread* thread);

void vectorAddOperator(gmThread* thread, gmVariable* operands);
void vectorSubOperator(gmThread* thread, gmVariable* operands);
void vectorMulOperator(gmThread* thread, gmVariable* operands);
void vectorDivOperator(gmThread* thread, gmVariable* operands);
void vectorNegOperator(gmThread* thread, gmVariable* operands);
void stringMulOperator(gmThread* thread, gmVariable* operands);
