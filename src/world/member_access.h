// The member-access operator callbacks of the table type: a member a table lacks (or holds only as
// a forwarder or script function) is read from its behaviour table, writes are mirrored into it,
// configuration written on a behaviour reaches its entity, and a few reserved names are computed
// on first read. They run for every "." of every script: plain reads inside, no allocation.
#pragma once

#include "script/value.h"

class gmThread;

void memberGetDot(gmThread* thread, gmVariable* operands);
void memberSetDot(gmThread* thread, gmVariable* operands);
void memberGetInd(gmThread* thread, gmVariable* operands);
void memberSetInd(gmThread* thread, gmVariable* operands);
