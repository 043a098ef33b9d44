#include "physics/engine/block_allocator.h"

#include <cstring>

struct b2Chunk {
    int32 blockSize;
    b2Block* blocks;
};

struct b2Block {
    b2Block* next;
};

namespace {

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

}  // namespace

b2BlockAllocator::b2BlockAllocator() : m_chunkCount(0), m_chunkSpace(b2_chunkArrayIncrement) {
    sizeMap();
    m_chunks = static_cast<b2Chunk*>(b2Alloc(m_chunkSpace * static_cast<int32>(sizeof(b2Chunk))));
    std::memset(m_chunks, 0, m_chunkSpace * sizeof(b2Chunk));
    std::memset(m_freeLists, 0, sizeof(m_freeLists));
}

b2BlockAllocator::~b2BlockAllocator() {
    for (int32 i = 0; i < m_chunkCount; ++i) b2Free(m_chunks[i].blocks);
    b2Free(m_chunks);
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

    if (m_chunkCount == m_chunkSpace) {
        b2Chunk* old = m_chunks;
        m_chunkSpace += b2_chunkArrayIncrement;
        m_chunks = static_cast<b2Chunk*>(b2Alloc(m_chunkSpace * static_cast<int32>(sizeof(b2Chunk))));
        std::memcpy(m_chunks, old, m_chunkCount * sizeof(b2Chunk));
        std::memset(m_chunks + m_chunkCount, 0, b2_chunkArrayIncrement * sizeof(b2Chunk));
        b2Free(old);
    }

    b2Chunk* chunk = m_chunks + m_chunkCount;
    chunk->blocks = static_cast<b2Block*>(b2Alloc(b2_chunkSize));
    const int32 blockSize = kBlockSizes[index];
    chunk->blockSize = blockSize;
    char* base = reinterpret_cast<char*>(chunk->blocks);
    const int32 blockCount = b2_chunkSize / blockSize;
    for (int32 i = 0; i < blockCount - 1; ++i) {
        reinterpret_cast<b2Block*>(base + blockSize * i)->next =
            reinterpret_cast<b2Block*>(base + blockSize * (i + 1));
    }
    reinterpret_cast<b2Block*>(base + blockSize * (blockCount - 1))->next = nullptr;
    m_freeLists[index] = chunk->blocks->next;
    ++m_chunkCount;
    return chunk->blocks;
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
