// Whether two entries of an archive take their stored bytes from the same part of the file. The
// packer never writes such an archive; an extractor refuses one, since every entry that shares a
// block writes that block's whole output again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "data/archive.h"

struct EntryOverlap {
    std::uint64_t first = 0;  // entry indices, first < second
    std::uint64_t second = 0;
};

// The stored span of an entry runs from its offset over the blocks either reader may take for it:
// those it owns up to the next entry's first block, or as many as its size needs, whichever is more.
// Entries that hold no bytes have no span. Nothing when all spans lie apart.
std::optional<EntryOverlap> findOverlappingEntries(const std::vector<ArchiveTocEntry>& toc,
                                                   const std::vector<std::uint16_t>& blockLengths,
                                                   std::uint32_t blockSize);
