// Where a machine's allocators get their blocks: carved from large regions that the system may back
// with huge pages, so that a burst of new tables and objects costs a few page faults instead of
// one per 4 KB. Blocks come back by size and are handed out again; regions live as long as the
// source. A huge page faults in at once, which on a lazily backed machine can take milliseconds,
// so a background thread faults the next pages of a huge region in ahead of the carving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Set when the address checker watches the heap: blocks it should bound stay heap blocks.
#if defined(__SANITIZE_ADDRESS__)
#define GM_ADDRESS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GM_ADDRESS_CHECKED 1
#endif
#endif

class gmPageSource {
public:
    // Blocks above this size go to the system allocator.
    static constexpr std::size_t kLargestBlock = 64 * 1024;

    gmPageSource();
    ~gmPageSource();
    gmPageSource(const gmPageSource&) = delete;
    gmPageSource& operator=(const gmPageSource&) = delete;

    // a_bytes <= kLargestBlock; the memory is not cleared. Null when no region can be had.
    void* alloc(std::size_t a_bytes);
    // Memory from alloc with the same size: zero when it is fresh from a region.
    void* allocZeroed(std::size_t a_bytes);
    void free(void* a_memory, std::size_t a_bytes);
    bool owns(const void* a_memory) const;

private:
    static constexpr std::size_t kGranule = 64;
    struct Region {
        char* m_start;
        std::size_t m_bytes;
        void* m_mapping;
        std::size_t m_mappingBytes;
        bool m_huge;
        std::uint64_t m_ticket;  // of its first page's faulting, when it was mapped ahead
    };
    static std::size_t granules(std::size_t a_bytes) { return (a_bytes + kGranule - 1) / kGranule; }
    class FaultAhead;
    bool mapRegion(Region* a_region) const;
    static void release(const Region& a_region);
    bool addRegion();
    void* take(std::size_t a_granules, bool* a_fresh);
    void faultAhead();
    std::uint64_t requestFault(char* a_start, std::size_t a_bytes);

    std::vector<Region> m_regions;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    std::size_t m_reserved = 0;
    // Carving past the mark asks for the next page, or the next region's first one. One page
    // ahead is enough: a huge page lasts a script many steps.
    char* m_faultMark = nullptr;
    char* m_aheadPage = nullptr;
    std::uint64_t m_aheadTicket = 0;
    Region m_next{};
    std::unique_ptr<FaultAhead> m_ahead;
    void* m_free[kLargestBlock / kGranule + 1] = {};
};
