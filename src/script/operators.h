// The native operator callbacks that the machine installs for its built-in types and for every
// new user type, and the operator-name lookups.
#pragma once

#include "script/type_record.h"

// Clears the 27 callbacks and installs the set of the given type id (6 and up share one set).
void gmInitTypeOperators(int a_typeId, gmOperatorFunction* a_operators);
// "undefined" for an id outside 0..26.
const char* gmOperatorName(int a_operator);
// Case-insensitive; O_MAXOPERATORS when no name matches.
int gmOperatorIndex(const char* a_name);
