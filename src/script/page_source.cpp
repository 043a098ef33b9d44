#include "script/page_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// A small machine never leaves ordinary pages: huge regions start once this much is carved.
constexpr std::size_t kSmallRegion = std::size_t(256) << 10;
constexpr std::size_t kSmallRegions = 2;
// What the carving takes at a time while a huge page faults in, or the block when it is bigger:
// few enough pages that a step pays for little more than it carves.
constexpr std::size_t kBridgeChunk = 64 * 1024;

void touchPages(char* a_start, std::size_t a_bytes) {
    for (std::size_t at = 0; at < a_bytes; at += 4096) *static_cast<volatile char*>(a_start + at) = 0;
}

}  // namespace

// Faults ranges in on its own thread by writing a zero to each 4 KB page of them. The carving
// thread keeps off a range until it is finished or claimed, so the two never share a byte. Pages
// are touched rather than populated through madvise, which would hold the address space lock
// through a whole huge-page fault and stall the carving thread's next map call behind it.
class gmPageSource::FaultAhead {
public:
    explicit FaultAhead(FaultFn a_fault) : m_fault(a_fault) {
        // At most a page of the region and the next region's first are ever asked for at once, so
        // asking never allocates; the room is made before the thread can look at it.
        m_pending.reserve(8);
        m_thread = std::thread([this] { run(); });
    }
    ~FaultAhead() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    std::uint64_t request(char* a_start, std::size_t a_bytes) {
        std::uint64_t ticket;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ticket = ++m_requested;
            m_pending.push_back({a_start, a_bytes, ticket});
        }
        m_wake.notify_one();
        return ticket;
    }

    // Once true, the range and every one asked for before it are the caller's.
    bool finished(std::uint64_t a_ticket) const { return m_finished.load(std::memory_order_acquire) >= a_ticket; }

    bool idle() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pending.empty() && !m_busy;
    }

    // After this the range is the caller's. One the thread has not started on is taken back.
    void claim(std::uint64_t a_ticket) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->m_ticket == a_ticket) {
                m_pending.erase(it);
                return;
            }
        }
        m_done.wait(lock, [&] { return finished(a_ticket); });
    }

private:
    struct Range {
        char* m_start;
        std::size_t m_bytes;
        std::uint64_t m_ticket;
    };

    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_stop) return;
            const Range range = m_pending.front();
            m_pending.erase(m_pending.begin());
            m_busy = true;
            lock.unlock();
            m_fault(range.m_start, range.m_bytes);
            lock.lock();
            // Ranges are faulted in the order asked for, so every earlier one is done or taken back.
            m_finished.store(range.m_ticket, std::memory_order_release);
            m_busy = false;
            m_done.notify_all();
        }
    }

    FaultFn m_fault;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<Range> m_pending;
    std::uint64_t m_requested = 0;
    bool m_busy = false;
    std::atomic<std::uint64_t> m_finished{0};
    bool m_stop = false;
    std::thread m_thread;
};

gmPageSource::gmPageSource(FaultFn a_fault) : m_fault(a_fault ? a_fault : touchPages) {}

gmPageSource::~gmPageSource() {
    // The thread may be faulting a region in: it stops before any region goes.
    m_ahead.reset();
    for (const Region& region : m_regions) release(region);
    if (m_next.m_mapping) release(m_next);
}

void gmPageSource::release(const Region& a_region) {
#ifdef __linux__
    munmap(a_region.m_mapping, a_region.m_mappingBytes);
#else
    std::free(a_region.m_mapping);
#endif
}

bool gmPageSource::mapRegion(Region* a_region) const {
    const bool huge = m_regions.size() >= kSmallRegions;
    // Regions double up to 32 MB so that a large heap needs few of them.
    std::size_t bytes = kSmallRegion;
    if (huge) {
        bytes = kHugePage;
        while (bytes < m_reserved / 2 && bytes < (std::size_t(32) << 20)) bytes *= 2;
    }
#ifdef __linux__
    const std::size_t mappingBytes = huge ? bytes + kHugePage : bytes;
    void* mapping = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    char* start = static_cast<char*>(mapping);
    if (huge) {
        const auto bits = reinterpret_cast<std::uintptr_t>(start);
        start = reinterpret_cast<char*>((bits + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1));
        madvise(start, bytes, MADV_HUGEPAGE);
    }
    *a_region = {start, bytes, mapping, mappingBytes, huge, 0};
#else
    void* mapping = std::malloc(bytes);
    if (!mapping) return false;
    *a_region = {static_cast<char*>(mapping), bytes, mapping, bytes, false, 0};
#endif
    return true;
}

void* gmPageSource::take(std::size_t a_granules, bool* a_fresh) {
    void*& list = freeList(a_granules);
    if (void* block = list) {
        list = *static_cast<void**>(block);
        *a_fresh = false;
        return block;
    }
    const std::size_t bytes = a_granules * kGranule;
    if (std::size_t(m_limit - m_cursor) < bytes && !makeRoom(bytes)) return nullptr;
    void* block = m_cursor;
    m_cursor += bytes;
    *a_fresh = true;
    return block;
}

bool gmPageSource::makeRoom(std::size_t a_bytes) {
    while (std::size_t(m_limit - m_cursor) < a_bytes) {
        if (m_limit < m_end) {
            if (!m_huge) {
                // Halfway through the last small region: map the first huge one while this lasts.
                m_limit = m_end;
                mapNextAhead();
            } else {
                reachPage(m_limit, m_aheadTicket);
            }
            continue;
        }
        keepRest();
        if (m_bridging) {
            if (m_ahead->finished(m_waitTicket)) {
                resume();
            } else if (!bridge(a_bytes)) {
                // No chunk to be had: wait for the page after all.
                m_ahead->claim(m_waitTicket);
                resume();
            }
        } else if (!addRegion()) {
            return false;
        }
    }
    return true;
}

void gmPageSource::keepRest() {
    // The rest of the area becomes free blocks, so that nothing is lost.
    giveBack(m_cursor, std::size_t(m_end - m_cursor));
    m_cursor = m_end;
}

void gmPageSource::giveBack(char* a_start, std::size_t a_bytes) {
    while (a_bytes >= kUnit) {
        const std::size_t bytes = std::min(a_bytes / kUnit, kLargestBlock / kUnit) * kUnit;
        free(a_start, bytes);
        a_start += bytes;
        a_bytes -= bytes;
    }
    if (const std::size_t rest = a_bytes / kGranule) free(a_start, rest * kGranule);
}

bool gmPageSource::addRegion() {
    Region region = m_next;
    m_next = {};
    if (!region.m_mapping && !mapRegion(&region)) return false;
    m_regions.push_back(region);
    m_cursor = region.m_start;
    m_end = region.m_start + region.m_bytes;
    m_limit = m_end;
    m_huge = region.m_huge;
    m_reserved += region.m_bytes;
    if (m_huge) {
        reachPage(m_cursor, region.m_ticket);
    } else if (m_regions.size() == kSmallRegions) {
        m_limit = m_cursor + region.m_bytes / 2;
    }
    return true;
}

// Carving may go on into the page once its faulting is finished; until then it goes to bridge
// chunks, so that no step waits out a huge page's fault.
void gmPageSource::reachPage(char* a_page, std::uint64_t a_ticket) {
    if (!a_ticket || m_ahead->finished(a_ticket)) {
        enterPage(a_page);
        return;
    }
    m_bridging = true;
    m_parkedCursor = m_cursor;
    m_parkedEnd = m_end;
    m_waitPage = a_page;
    m_waitTicket = a_ticket;
    m_cursor = m_end = m_limit = nullptr;
}

void gmPageSource::resume() {
    m_bridging = false;
    m_cursor = m_parkedCursor;
    m_end = m_parkedEnd;
    enterPage(m_waitPage);
}

void gmPageSource::enterPage(char* a_page) {
    m_limit = std::min(a_page + kHugePage, m_end);
    m_aheadTicket = 0;
    if (m_limit < m_end) {
        m_aheadTicket = requestFault(m_limit, std::min(kHugePage, std::size_t(m_end - m_limit)));
    } else {
        // The region's last page: the next region is mapped and its first page faulted in now.
        mapNextAhead();
    }
}

void gmPageSource::mapNextAhead() {
    if (!m_next.m_mapping && mapRegion(&m_next) && m_next.m_huge) {
        m_next.m_ticket = requestFault(m_next.m_start, std::min(m_next.m_bytes, kHugePage));
    }
}

bool gmPageSource::bridge(std::size_t a_bytes) {
    Region chunk{};
#ifdef __linux__
    const std::size_t bytes = std::max(a_bytes, kBridgeChunk);
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED) chunk = {static_cast<char*>(mapping), bytes, mapping, bytes, false, 0};
#endif
    if (!chunk.m_mapping) return false;
    m_regions.push_back(chunk);
    m_cursor = chunk.m_start;
    m_end = m_limit = chunk.m_start + chunk.m_bytes;
    m_bridged += chunk.m_bytes;
    return true;
}

std::uint64_t gmPageSource::requestFault(char* a_start, std::size_t a_bytes) {
    if (!m_ahead) {
        try {
            m_ahead = std::make_unique<FaultAhead>(m_fault);
        } catch (const std::exception&) {
            // Without the thread every page faults in where it is first carved.
            return 0;
        }
    }
    return m_ahead->request(a_start, a_bytes);
}

void* gmPageSource::alloc(std::size_t a_bytes) {
    bool fresh;
    return take(granules(a_bytes), &fresh);
}

void* gmPageSource::allocZeroed(std::size_t a_bytes) {
    bool fresh;
    void* block = take(granules(a_bytes), &fresh);
#ifdef __linux__
    // Region memory never handed out is still the system's zero pages.
    if (block && !fresh) std::memset(block, 0, a_bytes);
#else
    if (block) std::memset(block, 0, a_bytes);
#endif
    return block;
}

void gmPageSource::free(void* a_memory, std::size_t a_bytes) {
    void*& list = freeList(granules(a_bytes));
    *static_cast<void**>(a_memory) = list;
    list = a_memory;
}

bool gmPageSource::isFaultingAhead() const {
    return m_ahead && !m_ahead->idle();
}

bool gmPageSource::owns(const void* a_memory) const {
    const char* at = static_cast<const char*>(a_memory);
    for (const Region& region : m_regions) {
        if (at >= region.m_start && at < region.m_start + region.m_bytes) return true;
    }
    return false;
}
