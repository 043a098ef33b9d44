// Last-in, first-out scratch memory for the solvers: a fixed 102400-byte store that
// spills to the heap only for a request that does not fit.
#pragma once

#include <vector>

#include "physics/engine/settings.h"

class b2StackAllocator {
public:
    b2StackAllocator();
    ~b2StackAllocator();
    b2StackAllocator(const b2StackAllocator&) = delete;
    b2StackAllocator& operator=(const b2StackAllocator&) = delete;

    void* allocate(int32 size);
    // p must be the most recent outstanding allocation.
    void free(void* p);

    int32 allocation() const { return allocation_; }
    int32 index() const { return index_; }

private:
    struct Entry {
        char* data;
        int32 size;
        bool usedHeap;
    };

    alignas(16) char data_[b2_stackSize];
    int32 index_;
    int32 allocation_;
    std::vector<Entry> entries_;
};
