// Hints about memory the program owns.
#pragma once

#include <cstddef>

namespace platform {

// Asks for large pages over the whole 2 MiB pages inside [data, data + length): a fresh buffer of
// tens of MiB then costs a few dozen page faults instead of thousands. Only a hint; never fails.
void adviseHugePages(void* data, std::size_t length);

// Grows the C library's main heap by `bytes` up front, advised for large pages, and keeps it: the
// many small blocks a big world allocates (bodies, fixtures, tree nodes, per-step lists) then share
// a few hundred TLB entries instead of tens of thousands. Blocks of up to 32 MiB come from that heap
// too. Address space only; memory is touched as it is used. For the program's start: only the first
// call acts, for at most 512 MiB. Returns the bytes reserved, 0 where the C library's heap cannot be
// reached (another allocator, a heap that is not contiguous).
std::size_t reserveHugePageHeap(std::size_t bytes = std::size_t(256) << 20);

}  // namespace platform
