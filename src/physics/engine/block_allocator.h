// Small-object allocator for bodies, fixtures, shapes, contacts and joints: fixed size
// classes carved from 4096-byte chunks, kept until the allocator itself goes. Chunks are cut
// one after another from slabs that double up to 256 KB, so objects made together lie together.
#pragma once

#include "physics/engine/settings.h"

struct b2Block;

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
    char* takeChunk();

    char** m_slabs;
    int32 m_slabCount;
    int32 m_slabSpace;
    // What is left of the newest slab.
    char* m_slabNext;
    int32 m_slabChunksLeft;
    int32 m_chunkCount;
    b2Block* m_freeLists[b2_blockSizes];
};
