/*
 * Heap blocks come from malloc, at least one byte each; failure throws std::bad_alloc.
 */
#include "physics/engine/settings.h"

#include <cstdlib>
#include <new>

void* b2Alloc(int32 size) {
    void* mem = std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1);
    if (!mem) throw std::bad_alloc();
    return mem;
}

void b2Free(void* mem) {
    std::free(mem);
}
