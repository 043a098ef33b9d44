// Small-object allocator for bodies, fixtures, shapes, contacts and joints: fixed size
// classes carved from 4096-byte chunks, kept until the allocator itself goes.
#pragma once

#include "physics/engine/settings.h"

struct b2Block;
struct b2Chunk;

class b2BlockAllocator {
public:
    b2BlockAllocator();
    ~b2BlockAllocator();
    b2BlockAllocator(const b2BlockAllocator&) = delete;
    b2BlockAllocator& operator=(const b2BlockAllocator&) = delete;

    // Null for size 0. The caller hands the same size back to free.
    void* allocate(int32 size);
    void free(void* p, int32 size);

    int32 chunkCount() const { return m_chunkCount; }

private:
    b2Chunk* m_chunks;
    int32 m_chunkCount;
    int32 m_chunkSpace;
    b2Block* m_freeLists[b2_blockSizes];
};
