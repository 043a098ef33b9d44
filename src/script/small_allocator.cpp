/*
 * Requests up to 512 bytes are rounded up to one of eight classes and served from that class's
 * free list, or from its chain when the list is empty. Larger ones become blocks in a doubly
 * linked list. Both keep their size in the four bytes before the returned address, and free reads
 * it to tell them apart. A block from the page source goes back through the current m_pages, so
 * the source must not change while such a block is live.
 */
#include "script/small_allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "script/page_source.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr int kClassSizes[gmSmallAllocator::kNumClasses] = {8, 16, 24, 32, 64, 128, 256, 512};
// Each cell carries its class size in the 4 bytes right before the caller's address. The header
// is 8 bytes rather than 4 so that every address handed out stays 8-byte aligned.
constexpr int kCellHeader = 8;

// The first class that fits wins: 33 gives index 4 (64 bytes), 0 gives index 0, and 513 gives -1,
// which sends the caller to the large path.
int classIndex(int a_size) {
    for (int i = 0; i < gmSmallAllocator::kNumClasses; ++i) {
        if (a_size <= kClassSizes[i]) return i;
    }
    return -1;
}

int& sizeField(void* a_memory) {
    return *reinterpret_cast<int*>(static_cast<char*>(a_memory) - 4);
}

}  // namespace

// The order must match kClassSizes, because one index selects the size, the chain and the free
// list.
gmSmallAllocator::gmSmallAllocator()
    : m_chains{{8 + kCellHeader, 64},   {16 + kCellHeader, 64}, {24 + kCellHeader, 64},
               {32 + kCellHeader, 64},  {64 + kCellHeader, 32}, {128 + kCellHeader, 32},
               {256 + kCellHeader, 16}, {512 + kCellHeader, 16}} {}

gmSmallAllocator::~gmSmallAllocator() {
    reset();
}

int gmSmallAllocator::classSizeFor(int a_size) {
    int index = classIndex(a_size);
    return index < 0 ? a_size : kClassSizes[index];
}

void gmSmallAllocator::setPageSource(gmPageSource* a_pages) {
#if !defined(GM_ADDRESS_CHECKED)
    // Under the address checker every large block stays a heap block of its own, for its bounds.
    m_pages = a_pages;
#endif
    for (gmMemChain& chain : m_chains) chain.setPageSource(a_pages);
}

void gmSmallAllocator::releaseLarge(LargeBlock* a_block) {
    if (a_block->m_pad == 2) {
        m_pages->free(a_block, sizeof(LargeBlock) + std::size_t(a_block->m_size));
        return;
    }
#ifdef __linux__
    if (a_block->m_pad) {
        munmap(a_block, sizeof(LargeBlock) + std::size_t(a_block->m_size));
        return;
    }
#endif
    std::free(a_block);
}

void* gmSmallAllocator::allocZeroed(int a_size) {
    if (a_size < 0) a_size = 0;
    if (classIndex(a_size) < 0) return allocLarge(a_size, true);
    void* memory = alloc(a_size);
    // A reused cell still holds old contents, so it is cleared here, but only for a_size bytes and
    // not for the whole class.
    std::memset(memory, 0, static_cast<std::size_t>(a_size));
    return memory;
}

void* gmSmallAllocator::allocLarge(int a_size, bool a_zeroed) {
    std::size_t bytes = sizeof(LargeBlock) + std::size_t(a_size);
    void* raw = nullptr;
    int mapped = 0;
#ifdef __linux__
    // Big table arrays are filled right after a resize: huge pages spare a fault per 4 KB page.
    if (bytes >= kHugeBlockBytes) {
        // Anonymous mappings start out zeroed, so a_zeroed needs no extra work on this path.
        raw = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) {
            raw = nullptr;
        } else {
            madvise(raw, bytes, MADV_HUGEPAGE);
            mapped = 1;
        }
    }
#endif
    if (!raw && m_pages && bytes <= gmPageSource::kLargestBlock) {
        raw = a_zeroed ? m_pages->allocZeroed(bytes) : m_pages->alloc(bytes);
        if (raw) mapped = 2;
    }
    if (!raw) raw = a_zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!raw) throw std::bad_alloc();
    LargeBlock* block = static_cast<LargeBlock*>(raw);
    block->m_prev = nullptr;
    block->m_next = m_large;
    block->m_pad = mapped;
    // The exact size is kept, not a rounded one: releaseLarge rebuilds the mapped length from it.
    block->m_size = a_size;
    if (m_large) m_large->m_prev = block;
    m_large = block;
    m_bytes += a_size;
    return block + 1;
}

void* gmSmallAllocator::alloc(int a_size) {
    if (a_size < 0) a_size = 0;
    int index = classIndex(a_size);
    if (index < 0) return allocLarge(a_size, false);
    char* cell;
    if (m_freeLists[index]) {
        cell = static_cast<char*>(m_freeLists[index]);
        // The link of a free cell fills its first 8 bytes and so overwrites the size field, which
        // is why the size is written again on every allocation.
        m_freeLists[index] = *reinterpret_cast<void**>(cell);
    } else {
        cell = static_cast<char*>(m_chains[index].allocAligned(alignof(void*)));
    }
    void* memory = cell + kCellHeader;
    sizeField(memory) = kClassSizes[index];
    m_bytes += kClassSizes[index];
    return memory;
}

void gmSmallAllocator::free(void* a_memory) {
    if (!a_memory) return;
    int size = sizeField(a_memory);
    int index = classIndex(size);
    // Large blocks are above 512 bytes, so classIndex returns -1 for them and they fall through to
    // the list removal below.
    if (index >= 0 && kClassSizes[index] == size) {
        char* cell = static_cast<char*>(a_memory) - kCellHeader;
        *reinterpret_cast<void**>(cell) = m_freeLists[index];
        m_freeLists[index] = cell;
        m_bytes -= size;
        return;
    }
    LargeBlock* block = static_cast<LargeBlock*>(a_memory) - 1;
    if (block->m_prev) {
        block->m_prev->m_next = block->m_next;
    } else {
        m_large = block->m_next;
    }
    if (block->m_next) block->m_next->m_prev = block->m_prev;
    m_bytes -= size;
    releaseLarge(block);
}

void gmSmallAllocator::reset() {
    for (int i = 0; i < kNumClasses; ++i) {
        m_chains[i].reset();
        // The free lists run through the chains' memory, so they must be dropped together with it.
        m_freeLists[i] = nullptr;
    }
    while (m_large) {
        // The link is read first because the block's memory is gone after the release.
        LargeBlock* next = m_large->m_next;
        releaseLarge(m_large);
        m_large = next;
    }
    m_bytes = 0;
}
