// Hints about memory the program owns.
#pragma once

#include <cstddef>

namespace platform {

// Asks for large pages over the whole 2 MiB pages inside [data, data + length): a fresh buffer of
// tens of MiB then costs a few dozen page faults instead of thousands. Only a hint; never fails.
void adviseHugePages(void* data, std::size_t length);

}  // namespace platform
