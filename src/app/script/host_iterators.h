// The iterator protocol of list-returning host functions: a script table walking the list in its
// _hostItems (or a global entity list, filtered by type or players) from its _hostIdx, with the
// shared methods isValid, goToNext, reset and get.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;

int iteratorIsValid(gmThread* thread);
int iteratorGoToNext(gmThread* thread);
int iteratorReset(gmThread* thread);
int iteratorGet(gmThread* thread);

// An iterator over `items` (under the int keys from 0) standing at 0, with the four methods.
gmTableObject* newHostIterator(gmMachine* machine, gmTableObject* items);
// Pushes an iterator over an empty list.
void pushEmptyHostIterator(gmThread* thread);
// Pushes an iterator over the int keys of `table` whose values are tables, in ascending order.
void newListIterator(gmThread* thread, gmTableObject* table);
