// Natives bound onto script tables by name. Every table that receives one native shares one function
// object, kept alive in the global __qb_nativeMethods, so scripts can compare methods by identity.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;

void registerNativeMethod(gmMachine* a_machine, gmTableObject* a_table, const char* a_name,
                          gmNativeFunction a_native);

// The shared natives of names the host has no behaviour for.
int gmNativeNoResult(gmThread* a_thread);
int gmNativeReturnZero(gmThread* a_thread);
int gmNativeReturnOne(gmThread* a_thread);
int gmNativeNewTable(gmThread* a_thread);
