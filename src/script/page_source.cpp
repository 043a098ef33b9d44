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
// Huge pages kept faulted in ahead of the carving cursor: one lasts a script many steps.
constexpr std::size_t kPagesAhead = 1;

}  // namespace

// Faults ranges in on its own thread. It only asks the kernel to populate page tables, never
// touching the memory, so the carving thread may write the same pages meanwhile.
class gmPageSource::FaultAhead {
public:
    FaultAhead() : m_thread([this] { run(); }) {}
    ~FaultAhead() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // False once the kernel has refused: the carving thread then faults its own pages, as before.
    bool request(char* a_start, std::size_t a_bytes) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_refused) return false;
            m_pending.push_back({a_start, a_bytes});
        }
        m_wake.notify_one();
        return true;
    }

private:
    struct Range {
        char* m_start;
        std::size_t m_bytes;
    };

    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_stop) return;
            Range range = m_pending.front();
            m_pending.erase(m_pending.begin());
            lock.unlock();
            const bool refused = !populate(range);
            lock.lock();
            if (refused) {
                m_refused = true;
                m_pending.clear();
            }
        }
    }

    static bool populate(const Range& a_range) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        return madvise(a_range.m_start, a_range.m_bytes, MADV_POPULATE_WRITE) == 0;
#else
        (void)a_range;
        return false;
#endif
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Range> m_pending;
    bool m_stop = false;
    bool m_refused = false;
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
    *a_region = {start, bytes, mapping, mappingBytes, huge, false};
#else
    void* mapping = std::malloc(bytes);
    if (!mapping) return false;
    *a_region = {static_cast<char*>(mapping), bytes, mapping, bytes, false, false};
#endif
    return true;
}

bool gmPageSource::addRegion() {
    Region region = m_next;
    m_next = {};
    if (!region.m_mapping && !mapRegion(&region)) return false;
    m_regions.push_back(region);
    m_cursor = region.m_start;
    m_end = region.m_start + region.m_bytes;
    m_reserved += region.m_bytes;
    // A region mapped ahead had its first page asked for then.
    m_faultedEnd = region.m_prepared ? std::min(m_end, m_cursor + kHugePage) : m_cursor;
    m_faultMark = m_end;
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
    if (m_regions.back().m_huge) {
        const auto at = reinterpret_cast<std::uintptr_t>(m_cursor);
        char* const page = reinterpret_cast<char*>(at & ~(std::uintptr_t(kHugePage) - 1));
        char* const wanted = std::min(m_end, page + (kPagesAhead + 1) * kHugePage);
        if (wanted > m_faultedEnd) {
            char* const from = std::max(m_faultedEnd, page + kHugePage);
            m_faultedEnd = wanted;
            if (from < wanted && !requestFault(from, std::size_t(wanted - from))) return;
        }
        if (page + kHugePage < m_end) {
            m_faultMark = page + kHugePage;
            return;
        }
    }
    // The cursor is in this region's last page: the next region is mapped and faulted in now.
    if (!m_next.m_mapping && mapRegion(&m_next) && m_next.m_huge) {
        m_next.m_prepared = true;
        requestFault(m_next.m_start, std::min(m_next.m_bytes, kHugePage));
    }
}

bool gmPageSource::requestFault(char* a_start, std::size_t a_bytes) {
    if (!m_ahead) {
        try {
            m_ahead = std::make_unique<FaultAhead>();
        } catch (const std::exception&) {
            return false;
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
