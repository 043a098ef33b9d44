/*
 * Looks for two archive entries whose stored bytes share part of the file. Running totals of the
 * block lengths turn an entry's block range into a byte span, the spans are sorted by file offset,
 * and one pass compares each start with the furthest end so far. The first clash in that order
 * ends the search.
 */
#include "data/archive_overlap.h"

#include <algorithm>
#include <limits>

namespace {

struct Span {
    std::uint64_t begin = 0, end = 0;
    std::uint64_t entry = 0;
};

// Clamps instead of wrapping, since a wrapped end would lie below its begin and hide an overlap.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

}  // namespace

std::optional<EntryOverlap> findOverlappingEntries(const std::vector<ArchiveTocEntry>& toc,
                                                   const std::vector<std::uint16_t>& blockLengths,
                                                   std::uint32_t blockSize) {
    if (blockSize == 0) return std::nullopt;
    // stored[i] is the length of blocks 0 .. i-1 in the file.
    std::vector<std::uint64_t> stored(blockLengths.size() + 1, 0);
    // A recorded length of 0 stands for a full block: lengths 10, 0, 20 with block size 64 give
    // totals 0, 10, 74, 94.
    for (std::size_t b = 0; b < blockLengths.size(); ++b)
        stored[b + 1] = stored[b] + (blockLengths[b] != 0 ? blockLengths[b] : blockSize);

    const std::uint64_t tableEnd = blockLengths.size();
    std::vector<Span> spans;
    spans.reserve(toc.size());
    for (std::uint64_t i = 0; i < toc.size(); ++i) {
        const ArchiveTocEntry& e = toc[i];
        if (e.size == 0 || e.firstBlock >= tableEnd) continue;
        const std::uint64_t ownedEnd = i + 1 < toc.size() ? toc[i + 1].firstBlock : tableEnd;
        const std::uint64_t owned = ownedEnd > e.firstBlock ? ownedEnd - e.firstBlock : 0;
        const std::uint64_t needed = e.size / blockSize + (e.size % blockSize != 0 ? 1 : 0);
        // The cap keeps `last` a valid index into `stored`, as the next entry's first block may
        // lie past the table.
        const std::uint64_t last = std::min(tableEnd, e.firstBlock + std::max(owned, needed));
        const std::uint64_t length = stored[last] - stored[e.firstBlock];
        if (length == 0) continue;
        spans.push_back({e.offset, saturatingAdd(e.offset, length), i});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.entry < b.entry;
    });
    // Sorted by start, a span overlaps an earlier one exactly when it starts before the furthest end.
    std::size_t furthest = 0;
    for (std::size_t k = 1; k < spans.size(); ++k) {
        // Spans that only touch, one ending at 100 and the next starting there, do not overlap.
        if (spans[k].begin < spans[furthest].end) {
            std::uint64_t a = spans[furthest].entry, b = spans[k].entry;
            return EntryOverlap{std::min(a, b), std::max(a, b)};
        }
        if (spans[k].end > spans[furthest].end) furthest = k;
    }
    return std::nullopt;
}
