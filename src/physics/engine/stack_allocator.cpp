#include "physics/engine/stack_allocator.h"

#include <bit>
#include <cassert>

b2StackAllocator::b2StackAllocator() : index_(0), allocation_(0) {
    entries_.reserve(b2_maxStackEntries);
}

b2StackAllocator::~b2StackAllocator() {
    // Blocks still outstanding at teardown only matter when they came from the heap.
    for (const Entry& entry : entries_) {
        if (entry.usedHeap) b2Free(entry.data);
    }
    b2Free(spare_);
}

void* b2StackAllocator::allocate(int32 size) {
    size = (size + 7) & ~7;
    Entry entry;
    entry.size = size;
    entry.heapSize = 0;
    if (index_ + size > b2_stackSize) {
        if (spare_ != nullptr && spareSize_ >= size) {
            entry.data = spare_;
            entry.heapSize = spareSize_;
            spare_ = nullptr;
            spareSize_ = 0;
        } else {
            // A power of two, so an island that grows a little each step does not go back
            // to the heap, and to fresh pages, every time; past 2^30 bytes the size as asked.
            constexpr int32 kLargestRounded = 1 << 30;
            const int32 heapSize =
                size <= kLargestRounded ? static_cast<int32>(std::bit_ceil(static_cast<uint32>(size))) : size;
            entry.data = static_cast<char*>(b2Alloc(heapSize));
            entry.heapSize = heapSize;
        }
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
        if (entry.heapSize > spareSize_) {
            b2Free(spare_);
            spare_ = entry.data;
            spareSize_ = entry.heapSize;
        } else {
            b2Free(entry.data);
        }
    } else {
        index_ -= entry.size;
    }
    allocation_ -= entry.size;
    entries_.pop_back();
}
