#include "script/page_source.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// A small machine never leaves ordinary pages: huge regions start once this much is carved.
constexpr std::size_t kSmallRegion = std::size_t(256) << 10;
constexpr std::size_t kSmallRegions = 2;

}  // namespace

gmPageSource::~gmPageSource() {
    for (const Region& region : m_regions) {
#ifdef __linux__
        munmap(region.m_mapping, region.m_mappingBytes);
#else
        std::free(region.m_mapping);
#endif
    }
}

bool gmPageSource::addRegion() {
    const bool huge = m_regions.size() >= kSmallRegions;
    // Regions double up to 32 MB so that a large heap needs few of them.
    std::size_t bytes = kSmallRegion;
    if (huge) {
        bytes = kHugePage;
        while (bytes < m_reserved / 2 && bytes < (std::size_t(32) << 20)) bytes *= 2;
    }
    Region region{};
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
    region = {start, bytes, mapping, mappingBytes};
#else
    void* mapping = std::malloc(bytes);
    if (!mapping) return false;
    region = {static_cast<char*>(mapping), bytes, mapping, bytes};
#endif
    m_regions.push_back(region);
    m_cursor = region.m_start;
    m_end = region.m_start + region.m_bytes;
    m_reserved += bytes;
    return true;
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
