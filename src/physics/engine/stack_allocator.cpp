#include "physics/engine/stack_allocator.h"

#include <cassert>

b2StackAllocator::b2StackAllocator() : index_(0), allocation_(0) {
    entries_.reserve(b2_maxStackEntries);
}

b2StackAllocator::~b2StackAllocator() {
    // Blocks still outstanding at teardown only matter when they came from the heap.
    for (const Entry& entry : entries_) {
        if (entry.usedHeap) b2Free(entry.data);
    }
}

void* b2StackAllocator::allocate(int32 size) {
    size = (size + 7) & ~7;
    Entry entry;
    entry.size = size;
    if (index_ + size > b2_stackSize) {
        entry.data = static_cast<char*>(b2Alloc(size));
        entry.usedHeap = true;
    } else {
        entry.data = data_ + index_;
        entry.usedHeap = false;
        index_ += size;
    }
    allocation_ += size;
    // Past 32 outstanding blocks the record list grows instead of overrunning.
    entries_.push_back(entry);
    return entry.data;
}

void b2StackAllocator::free(void* p) {
    assert(!entries_.empty() && entries_.back().data == p);
    (void)p;
    if (entries_.empty()) return;
    const Entry& entry = entries_.back();
    if (entry.usedHeap) {
        b2Free(entry.data);
    } else {
        index_ -= entry.size;
    }
    allocation_ -= entry.size;
    entries_.pop_back();
}
