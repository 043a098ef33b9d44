#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void adviseHugePages(void* data, std::size_t length) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (begin + length) & ~(kHugePage - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)length;
#endif
}

std::size_t reserveHugePageHeap(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && defined(M_TOP_PAD)
    // The C library's largest threshold; above it blocks are mapped alone, as before.
    constexpr int kLargestHeapBlock = 32 << 20;
    constexpr int kDefaultTopPad = 128 << 10;  // as documented
    static std::atomic<bool> reserved{false};
    if (bytes == 0 || bytes > std::size_t(512) << 20 || reserved.exchange(true)) return 0;
    // Fixed thresholds: the heap neither gives the reserve back nor sends middling blocks to maps.
    if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 0) return 0;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes * 2));
    char* const before = static_cast<char*>(sbrk(0));
    // One block larger than the heap's free top makes the heap grow, by the block plus the pad.
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    // Through a volatile pointer, so the pair cannot be folded away.
    void* volatile nudge = std::malloc(std::size_t(mallinfo2().keepcost) + (64 << 10));
    std::free(nudge);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    char* const after = static_cast<char*>(sbrk(0));
    if (before == reinterpret_cast<char*>(-1) || after <= before) return 0;
    adviseHugePages(before, static_cast<std::size_t>(after - before));
    return static_cast<std::size_t>(after - before);
#else
    (void)bytes;
    return 0;
#endif
}

}  // namespace platform
