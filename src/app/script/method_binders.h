// The native method sets of entity behaviour tables and process tables. A name is bound only where
// the table holds no function of that name, so scripts keep their own; every native is one shared
// function object (registerNativeMethod), except the four cell-bound getters, which each table gets
// afresh with the field they read.
#pragma once

#include <span>

#include "app/script/method_rows.h"
#include "script/value.h"

class gmMachine;
class gmTableObject;

void bindEntityBehaviorMethods(gmMachine* machine, gmTableObject* table);
void bindProcessMethods(gmMachine* machine, const gmVariable& process);
void bindCellBoundGetters(gmMachine* machine, gmTableObject* table, gmNativeFunction getter);

// The rows of the two sets, and what bindProcessMethods binds besides its rows (the cell-bound
// getters, testfn, the natives of two process types): for callers that keep the rows' functions.
std::span<const MethodRow> behaviorMethodRows();
std::span<const MethodRow> processMethodRows();
void bindProcessExtras(gmMachine* machine, gmTableObject* table);
