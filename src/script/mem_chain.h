// Block-chain allocator: hands out fixed-size elements from a list of blocks. Elements are never
// freed one by one; reset rewinds to the first block and keeps every block for reuse.
#pragma once

#include <cstddef>

class gmPageSource;

class gmMemChain {
public:
    // a_alignment: the most any allocAligned asks, so that a block still holds a_elementsPerBlock.
    gmMemChain(std::size_t a_elementSize, std::size_t a_elementsPerBlock, std::size_t a_alignment = 1);
    ~gmMemChain();
    gmMemChain(const gmMemChain&) = delete;
    gmMemChain& operator=(const gmMemChain&) = delete;

    void* alloc() { return allocAligned(1); }
    // Rounds the cursor up to a_alignment (a power of two) first.
    void* allocAligned(std::size_t a_alignment);
    void reset();
    void free();  // releases all blocks
    // Blocks come from a_pages from now on (null: the system allocator).
    void setPageSource(gmPageSource* a_pages) { m_pages = a_pages; }

    std::size_t getElementSize() const { return m_elementSize; }
    std::size_t getBlockSize() const { return m_blockSize; }
    std::size_t getBlockCount() const { return m_blockCount; }
    std::size_t getSystemMemUsed() const { return m_blockCount * m_blockSize; }

private:
    struct Block {  // 40-byte header, followed by the block's bytes
        Block* m_next;
        Block* m_prev;
        char* m_cursor;
        char* m_start;
        char* m_end;
    };

    Block* newBlock();

    std::size_t m_elementSize;
    std::size_t m_elementsPerBlock;
    std::size_t m_blockSize;
    std::size_t m_blockCount = 0;
    Block* m_first = nullptr;
    Block* m_last = nullptr;
    Block* m_current = nullptr;
    gmPageSource* m_pages = nullptr;
};

// A fixed-size pool: a free list of returned elements in front of a block chain.
class gmObjectPool {
public:
    // a_alignment: a power of two, at least a pointer's; every element starts on a multiple of it.
    gmObjectPool(std::size_t a_elementSize, std::size_t a_elementsPerBlock, std::size_t a_alignment = alignof(void*))
        : m_chain(a_elementSize < sizeof(void*) ? sizeof(void*) : a_elementSize, a_elementsPerBlock, a_alignment),
          m_alignment(a_alignment) {}

    void* alloc() {
        if (m_freeList) {
            void* element = m_freeList;
            m_freeList = *static_cast<void**>(element);
            return element;
        }
        return m_chain.allocAligned(m_alignment);
    }
    void free(void* a_element) {
        *static_cast<void**>(a_element) = m_freeList;
        m_freeList = a_element;
    }
    void reset() { m_chain.reset(), m_freeList = nullptr; }
    void releaseAll() { m_chain.free(), m_freeList = nullptr; }
    std::size_t getSystemMemUsed() const { return m_chain.getSystemMemUsed(); }
    void setPageSource(gmPageSource* a_pages) { m_chain.setPageSource(a_pages); }

private:
    gmMemChain m_chain;
    std::size_t m_alignment;
    void* m_freeList = nullptr;
};
