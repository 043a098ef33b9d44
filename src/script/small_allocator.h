// The machine's allocator for variable-size memory: eight size classes of pooled cells, separate
// heap blocks above 512 bytes, and an exact count of the bytes handed out.
#pragma once

#include <cstddef>

#include "script/mem_chain.h"

class gmPageSource;

class gmSmallAllocator {
public:
    static constexpr int kNumClasses = 8;
    static constexpr int kLargestClass = 512;

    gmSmallAllocator();
    ~gmSmallAllocator();
    gmSmallAllocator(const gmSmallAllocator&) = delete;
    gmSmallAllocator& operator=(const gmSmallAllocator&) = delete;

    void* alloc(int a_size);
    // alloc with the memory cleared; a large block comes from fresh zero pages without a pass.
    void* allocZeroed(int a_size);
    void free(void* a_memory);
    void reset();
    // Cells and large blocks up to the source's largest come from a_pages from now on.
    void setPageSource(gmPageSource* a_pages);

    // Bytes handed out and not yet freed: the class size of every cell, n of every large block.
    int getMemoryUsed() const { return m_bytes; }
    // The class size that a request of a_size bytes takes, or a_size above the largest class.
    static int classSizeFor(int a_size);

private:
    struct LargeBlock {
        LargeBlock* m_prev;
        LargeBlock* m_next;
        int m_pad;   // 1 when the block is its own mapping, 2 when it came from the page source
        int m_size;  // sits right before the returned address, like a cell's
    };

    gmMemChain m_chains[kNumClasses];
    void* m_freeLists[kNumClasses] = {};
    LargeBlock* m_large = nullptr;
    static constexpr std::size_t kHugeBlockBytes = std::size_t(4) << 20;
    void* allocLarge(int a_size, bool a_zeroed);
    void releaseLarge(LargeBlock* a_block);
    int m_bytes = 0;
    gmPageSource* m_pages = nullptr;
};
