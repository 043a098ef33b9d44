/*
 * Hands out fixed-size elements by moving a cursor through a linked chain of blocks, adding a
 * block when the last one is full. After a reset, blocks beyond m_current still hold old cursors,
 * which are rewound only when allocation reaches them. Blocks come from the page source or from
 * operator new, so free asks the source which ones it owns.
 */
#include "script/mem_chain.h"

#include <cstdint>
#include <new>

#include "script/page_source.h"

// The extra a_alignment - 1 bytes cover rounding up the block's start: 128-byte elements, 32 per
// block, aligned to 64 take 4096 + 63 = 4159 bytes.
gmMemChain::gmMemChain(std::size_t a_elementSize, std::size_t a_elementsPerBlock, std::size_t a_alignment)
    : m_elementSize(a_elementSize),
      m_elementsPerBlock(a_elementsPerBlock),
      m_blockSize(a_elementSize * a_elementsPerBlock + (a_alignment - 1)) {}

gmMemChain::~gmMemChain() {
    free();
}

gmMemChain::Block* gmMemChain::newBlock() {
    const std::size_t bytes = sizeof(Block) + m_blockSize;
    void* memory = m_pages && bytes <= gmPageSource::kLargestBlock ? m_pages->alloc(bytes) : nullptr;
    if (!memory) memory = ::operator new(bytes);
    Block* block = static_cast<Block*>(memory);
    block->m_next = nullptr;
    block->m_prev = m_last;
    block->m_start = reinterpret_cast<char*>(block + 1);
    block->m_cursor = block->m_start;
    block->m_end = block->m_start + m_blockSize;
    if (m_last) {
        m_last->m_next = block;
    } else {
        m_first = block;
    }
    m_last = block;
    ++m_blockCount;
    return block;
}

void* gmMemChain::allocAligned(std::size_t a_alignment) {
    auto aligned = [a_alignment](char* p) {
        auto bits = reinterpret_cast<std::uintptr_t>(p);
        return reinterpret_cast<char*>((bits + a_alignment - 1) & ~(std::uintptr_t(a_alignment) - 1));
    };
    if (!m_current) m_current = m_first ? m_first : newBlock();
    char* cursor = aligned(m_current->m_cursor);
    // Rounding up can carry the cursor past m_end. That is tested first, because the negative
    // difference would turn into a huge size_t and look like free room.
    while (cursor > m_current->m_end || std::size_t(m_current->m_end - cursor) < m_elementSize) {
        if (m_current->m_next) {
            m_current = m_current->m_next;
            m_current->m_cursor = m_current->m_start;
        } else {
            m_current = newBlock();
        }
        cursor = aligned(m_current->m_cursor);
    }
    m_current->m_cursor = cursor + m_elementSize;
    return cursor;
}

void gmMemChain::reset() {
    m_current = m_first;
    if (m_current) m_current->m_cursor = m_current->m_start;
}

void gmMemChain::free() {
    for (Block* block = m_first; block;) {
        // Read first, since the link lives inside the block being released.
        Block* next = block->m_next;
        if (m_pages && m_pages->owns(block)) {
            m_pages->free(block, sizeof(Block) + m_blockSize);
        } else {
            ::operator delete(block);
        }
        block = next;
    }
    m_first = m_last = m_current = nullptr;
    m_blockCount = 0;
}
