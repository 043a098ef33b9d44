// Where a machine's allocators get their blocks: carved from large regions that the system may back
// with huge pages, so that a burst of new tables and objects costs a few page faults instead of
// one per 4 KB. Blocks come back by size and are handed out again; regions live as long as the
// source. A huge page faults in at once, which on a lazily backed machine can take milliseconds,
// so a background thread faults the next pages of a huge region in ahead of the carving, and
// while one is still faulting in the carving goes on in small chunks of ordinary pages instead
// of waiting for it.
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
    // Blocks above this size go to the system allocator. Big table arrays stay below it, so that
    // a growing table neither faults nor unmaps on the running thread.
    static constexpr std::size_t kLargestBlock = std::size_t(1) << 20;

    // Writes to every 4 KB page of a range, faulting it in; tests put a slower one in.
    using FaultFn = void (*)(char* a_start, std::size_t a_bytes);

    explicit gmPageSource(FaultFn a_fault = nullptr);
    ~gmPageSource();
    gmPageSource(const gmPageSource&) = delete;
    gmPageSource& operator=(const gmPageSource&) = delete;

    // a_bytes <= kLargestBlock; the memory is not cleared. Null when no region can be had.
    void* alloc(std::size_t a_bytes);
    // Memory from alloc with the same size: zero when it is fresh from a region.
    void* allocZeroed(std::size_t a_bytes);
    void free(void* a_memory, std::size_t a_bytes);
    bool owns(const void* a_memory) const;
    // Ordinary pages taken for the carving while the next huge page was still faulting in.
    std::size_t getBridgedBytes() const { return m_bridged; }
    // Some page asked for ahead is not faulted in yet.
    bool isFaultingAhead() const;

private:
    static constexpr std::size_t kGranule = 64;
    // Blocks up to a unit come back by their exact size; bigger ones are whole units.
    static constexpr std::size_t kUnit = 64 * 1024;
    static constexpr std::size_t kUnitGranules = kUnit / kGranule;
    struct Region {
        char* m_start;
        std::size_t m_bytes;
        void* m_mapping;
        std::size_t m_mappingBytes;
        bool m_huge;
        std::uint64_t m_ticket;  // of its first page's faulting, when it was mapped ahead
    };
    static std::size_t granules(std::size_t a_bytes) {
        if (a_bytes > kUnit) return (a_bytes + kUnit - 1) / kUnit * kUnitGranules;
        return (a_bytes + kGranule - 1) / kGranule;
    }
    void*& freeList(std::size_t a_granules) {
        return a_granules > kUnitGranules ? m_freeUnits[a_granules / kUnitGranules] : m_free[a_granules];
    }
    void giveBack(char* a_start, std::size_t a_bytes);
    class FaultAhead;
    bool mapRegion(Region* a_region) const;
    static void release(const Region& a_region);
    void* take(std::size_t a_granules, bool* a_fresh);
    bool makeRoom(std::size_t a_bytes);
    void keepRest();
    bool addRegion();
    void enterPage(char* a_page);
    void mapNextAhead();
    void reachPage(char* a_page, std::uint64_t a_ticket);
    bool bridge(std::size_t a_bytes);
    void resume();
    std::uint64_t requestFault(char* a_start, std::size_t a_bytes);

    FaultFn m_fault;
    std::vector<Region> m_regions;
    // Carving runs from the cursor to the end; past the limit it first looks ahead: at the next
    // page of a huge region, or at the point where the first huge region is mapped.
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    char* m_limit = nullptr;
    bool m_huge = false;  // of the region carved from
    std::size_t m_reserved = 0;
    // The next page of this huge region, asked for when the carving entered the one before it. One
    // page ahead is enough: a huge page lasts a script many steps.
    std::uint64_t m_aheadTicket = 0;
    Region m_next{};
    // While the page at m_waitPage faults in, the carving is in a bridge chunk and the region's
    // own cursor and end wait here.
    bool m_bridging = false;
    char* m_parkedCursor = nullptr;
    char* m_parkedEnd = nullptr;
    char* m_waitPage = nullptr;
    std::uint64_t m_waitTicket = 0;
    std::size_t m_bridged = 0;
    std::unique_ptr<FaultAhead> m_ahead;
    void* m_free[kUnitGranules + 1] = {};
    void* m_freeUnits[kLargestBlock / kUnit + 1] = {};
};
