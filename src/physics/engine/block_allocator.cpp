#include "physics/engine/block_allocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

struct b2Block {
    b2Block* next;
};

namespace {

// Slabs hold 1, 2, 4 ... chunks, then 64 (256 KB) each.
constexpr int32 kSlabDoublings = 6;

constexpr int32 kBlockSizes[b2_blockSizes] = {16,  32,  64,  96,  128, 160, 192,
                                              224, 256, 320, 384, 448, 512, 640};

// Request size (1..640) to size class, built once per process.
struct SizeMap {
    uint8 index[b2_maxBlockSize + 1];
    SizeMap() {
        int32 j = 0;
        index[0] = 0;
        for (int32 size = 1; size <= b2_maxBlockSize; ++size) {
            if (size > kBlockSizes[j]) ++j;
            index[size] = static_cast<uint8>(j);
        }
    }
};

const SizeMap& sizeMap() {
    static const SizeMap map;
    return map;
}

// Slabs start on a cache line, so every chunk does: a block whose size is a whole number of lines
// then fills no more lines than that, and a contact's flags share its first edge's line, which the
// island search reads them through.
constexpr std::size_t kSlabAlignment = 64;
static_assert(b2_chunkSize % kSlabAlignment == 0, "chunks keep their slab's alignment");

char* allocSlab(int32 chunks) {
    void* mem = std::aligned_alloc(kSlabAlignment, static_cast<std::size_t>(chunks) * b2_chunkSize);
    if (!mem) throw std::bad_alloc();
    return static_cast<char*>(mem);
}

}  // namespace

b2BlockAllocator::b2BlockAllocator()
    : m_slabs(nullptr), m_slabCount(0), m_slabSpace(0), m_slabNext(nullptr), m_slabChunksLeft(0), m_chunkCount(0) {
    sizeMap();
    std::memset(m_freeLists, 0, sizeof(m_freeLists));
}

b2BlockAllocator::~b2BlockAllocator() {
    for (int32 i = 0; i < m_slabCount; ++i) std::free(m_slabs[i]);  // from allocSlab
    b2Free(m_slabs);
}

char* b2BlockAllocator::takeChunk() {
    if (m_slabChunksLeft == 0) {
        if (m_slabCount == m_slabSpace) {
            char** old = m_slabs;
            m_slabSpace += b2_chunkArrayIncrement;
            m_slabs = static_cast<char**>(b2Alloc(m_slabSpace * static_cast<int32>(sizeof(char*))));
            if (old) std::memcpy(m_slabs, old, m_slabCount * sizeof(char*));
            b2Free(old);
        }
        // A small world keeps to a chunk or two; a large one gets few, large slabs.
        const int32 chunks = 1 << (m_slabCount < kSlabDoublings ? m_slabCount : kSlabDoublings);
        m_slabNext = allocSlab(chunks);
        m_slabs[m_slabCount++] = m_slabNext;
        m_slabChunksLeft = chunks;
    }
    char* chunk = m_slabNext;
    m_slabNext += b2_chunkSize;
    --m_slabChunksLeft;
    ++m_chunkCount;
    return chunk;
}

void* b2BlockAllocator::allocate(int32 size) {
    if (size <= 0) return nullptr;
    // Nothing in the engine asks for more; serve it from the heap rather than overrun a block.
    if (size > b2_maxBlockSize) return b2Alloc(size);

    const int32 index = sizeMap().index[size];
    if (b2Block* block = m_freeLists[index]) {
        m_freeLists[index] = block->next;
        return block;
    }

    char* base = takeChunk();
    const int32 blockSize = kBlockSizes[index];
    const int32 blockCount = b2_chunkSize / blockSize;
    for (int32 i = 0; i < blockCount - 1; ++i) {
        reinterpret_cast<b2Block*>(base + blockSize * i)->next =
            reinterpret_cast<b2Block*>(base + blockSize * (i + 1));
    }
    reinterpret_cast<b2Block*>(base + blockSize * (blockCount - 1))->next = nullptr;
    m_freeLists[index] = reinterpret_cast<b2Block*>(base)->next;
    return base;
}

void b2BlockAllocator::free(void* p, int32 size) {
    if (size <= 0 || p == nullptr) return;
    if (size > b2_maxBlockSize) {
        b2Free(p);
        return;
    }
    b2Block* block = static_cast<b2Block*>(p);
    const int32 index = sizeMap().index[size];
    block->next = m_freeLists[index];
    m_freeLists[index] = block;
}
