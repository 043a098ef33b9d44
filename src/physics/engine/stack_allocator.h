// Last-in, first-out scratch memory for the solvers: a fixed 102400-byte store that
// spills to the heap only for a request that does not fit. The largest spilled block is
// kept for the next spill, so a world whose islands outgrow the store stops going to the
// heap once it has seen its largest island; spills are rounded up to a power of two.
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

    int32 allocation() const { return m_allocation; }
    int32 index() const { return m_index; }

private:
    struct Entry {
        char* data;
        int32 size;
        int32 heapSize;  // the block's own size when it is a heap block
        bool usedHeap;
    };

    alignas(16) char m_data[b2_stackSize];
    int32 m_index;
    int32 m_allocation;
    std::vector<Entry> m_entries;
    char* m_spare = nullptr;  // a freed heap block, idle until a spill fits in it
    int32 m_spareSize = 0;
};
