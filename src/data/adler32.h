// The zlib stream check value, computed the way zlib defines it but many bytes at a time where the
// processor allows; every input gives zlib's own answer.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `adler` (1 for a fresh stream) over `count` bytes.
std::uint32_t adler32Update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);
