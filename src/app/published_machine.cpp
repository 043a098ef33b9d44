/*
 * Keeps a single unowned machine pointer; publishing null withdraws it.
 */
#include "app/published_machine.h"

namespace {
gmMachine* g_machine = nullptr;
}

gmMachine* publishedMachine() {
    return g_machine;
}

void publishMachine(gmMachine* a_machine) {
    g_machine = a_machine;
}
