#include "script/page_source.h"

#include <algorithm>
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

}  // namespace

// Faults ranges in on its own thread by writing a zero to each 4 KB page of them. The carving
// thread keeps off a range until it has claimed it, so the two never share a byte; it waits only
// for a range being faulted in, and then no longer than faulting it itself would take. Pages
// are touched rather than populated through madvise, which would hold the address space lock
// through a whole huge-page fault and stall the carving thread's next map call behind it.
class gmPageSource::FaultAhead {
public:
    FaultAhead() {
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

    // After this the range is the caller's. One the thread has not started on is taken back, so
    // that a thread slow to wake never holds the carving up.
    void claim(std::uint64_t a_ticket) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->m_ticket == a_ticket) {
                m_pending.erase(it);
                return;
            }
        }
        m_done.wait(lock, [&] { return m_finished >= a_ticket; });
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
            lock.unlock();
            for (std::size_t at = 0; at < range.m_bytes; at += 4096) {
                *static_cast<volatile char*>(range.m_start + at) = 0;
            }
            lock.lock();
            // Ranges are faulted in the order asked for, so every earlier one is done or taken back.
            m_finished = range.m_ticket;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<Range> m_pending;
    std::uint64_t m_requested = 0;
    std::uint64_t m_finished = 0;
    bool m_stop = false;
    std::thread m_thread;
};

gmPageSource::gmPageSource() = default;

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

bool gmPageSource::addRegion() {
    Region region = m_next;
    m_next = {};
    if (region.m_ticket) m_ahead->claim(region.m_ticket);
    if (!region.m_mapping && !mapRegion(&region)) return false;
    m_regions.push_back(region);
    m_cursor = region.m_start;
    m_end = region.m_start + region.m_bytes;
    m_reserved += region.m_bytes;
    m_faultMark = m_end;
    m_aheadTicket = 0;
    if (region.m_huge) {
        m_faultMark = m_cursor;
    } else if (m_regions.size() == kSmallRegions) {
        // The first huge region follows: map it while this one still lasts.
        m_faultMark = m_cursor + region.m_bytes / 2;
    }
    return true;
}

void gmPageSource::faultAhead() {
    m_faultMark = m_end;
    // The page of the last byte carved.
    const auto at = reinterpret_cast<std::uintptr_t>(m_cursor - 1);
    char* const page = reinterpret_cast<char*>(at & ~(std::uintptr_t(kHugePage) - 1));
    // The block just carved may reach into a page still being faulted in.
    if (m_aheadTicket && m_aheadPage == page) {
        m_ahead->claim(m_aheadTicket);
        m_aheadTicket = 0;
    }
    if (!m_regions.back().m_huge || page + kHugePage >= m_end) {
        // The cursor is in this region's last page: the next region is mapped and faulted in now.
        if (!m_next.m_mapping && mapRegion(&m_next) && m_next.m_huge) {
            m_next.m_ticket = requestFault(m_next.m_start, std::min(m_next.m_bytes, kHugePage));
        }
        return;
    }
    m_faultMark = page + kHugePage;
    m_aheadPage = m_faultMark;
    m_aheadTicket = requestFault(m_aheadPage, std::min(kHugePage, std::size_t(m_end - m_aheadPage)));
}

std::uint64_t gmPageSource::requestFault(char* a_start, std::size_t a_bytes) {
    if (!m_ahead) {
        try {
            m_ahead = std::make_unique<FaultAhead>();
        } catch (const std::exception&) {
            // Without the thread every page faults in where it is first carved.
            return 0;
        }
    }
    return m_ahead->request(a_start, a_bytes);
}

void* gmPageSource::take(std::size_t a_granules, bool* a_fresh) {
    if (void* block = m_free[a_granules]) {
        m_free[a_granules] = *static_cast<void**>(block);
        *a_fresh = false;
        return block;
    }
    const std::size_t bytes = a_granules * kGranule;
    if (std::size_t(m_end - m_cursor) < bytes) {
        // The rest of the region becomes free blocks of its size, so that nothing is lost.
        if (const std::size_t rest = std::size_t(m_end - m_cursor) / kGranule) {
            *reinterpret_cast<void**>(m_cursor) = m_free[rest];
            m_free[rest] = m_cursor;
        }
        if (!addRegion()) return nullptr;
    }
    void* block = m_cursor;
    m_cursor += bytes;
    if (m_cursor > m_faultMark) faultAhead();
    *a_fresh = true;
    return block;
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
    const std::size_t count = granules(a_bytes);
    *static_cast<void**>(a_memory) = m_free[count];
    m_free[count] = a_memory;
}

bool gmPageSource::owns(const void* a_memory) const {
    const char* at = static_cast<const char*>(a_memory);
    for (const Region& region : m_regions) {
        if (at >= region.m_start && at < region.m_start + region.m_bytes) return true;
    }
    return false;
}
