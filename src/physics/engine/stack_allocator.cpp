#include "physics/engine/stack_allocator.h"

#include <bit>
#include <cassert>

b2StackAllocator::b2StackAllocator() : m_index(0), m_allocation(0) {
    m_entries.reserve(b2_maxStackEntries);
}

b2StackAllocator::~b2StackAllocator() {
    // Blocks still outstanding at teardown only matter when they came from the heap.
    for (const Entry& entry : m_entries) {
        if (entry.usedHeap) b2Free(entry.data);
    }
    b2Free(m_spare);
}

void* b2StackAllocator::allocate(int32 size) {
    size = (size + 7) & ~7;
    Entry entry;
    entry.size = size;
    entry.heapSize = 0;
    if (m_index + size > b2_stackSize) {
        if (m_spare != nullptr && m_spareSize >= size) {
            entry.data = m_spare;
            entry.heapSize = m_spareSize;
            m_spare = nullptr;
            m_spareSize = 0;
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
        entry.data = m_data + m_index;
        entry.usedHeap = false;
        m_index += size;
    }
    m_allocation += size;
    // Past 32 outstanding blocks the record list grows instead of overrunning.
    m_entries.push_back(entry);
    return entry.data;
}

void b2StackAllocator::free(void* p) {
    assert(!m_entries.empty() && m_entries.back().data == p);
    (void)p;
    if (m_entries.empty()) return;
    const Entry& entry = m_entries.back();
    if (entry.usedHeap) {
        if (entry.heapSize > m_spareSize) {
            b2Free(m_spare);
            m_spare = entry.data;
            m_spareSize = entry.heapSize;
        } else {
            b2Free(entry.data);
        }
    } else {
        m_index -= entry.size;
    }
    m_allocation -= entry.size;
    m_entries.pop_back();
}
