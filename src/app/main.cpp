/*
 * Prepares the heap first, then returns the host's exit code.
 */
#include "app/startup.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
    platform::reserveHugePageHeap();
    return runGamehost(argc, argv);
}
