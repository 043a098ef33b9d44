// Whole-buffer zlib for the tool: compress at a level, inflate one complete stream, and the header
// test by which readers tell a zlib stream from plain bytes.
#pragma once

#include <cstddef>
#include <limits>

#include "data/inflate.h"
#include "tools/assets/tool_args.h"

// Empty when zlib fails; callers take an empty result as a failed compression.
Bytes zlibCompress(const Bytes& input, int level);
Bytes zlibCompress(const std::uint8_t* data, std::size_t size, int level);

// True only when the stream reached its end; bytes after the end are ignored. Output beyond
// maxOutput fails the call, so a crafted stream cannot make it allocate without bound.
bool zlibInflate(const Bytes& input, Bytes& output,
                 std::size_t maxOutput = std::numeric_limits<std::size_t>::max());
bool zlibInflate(const std::uint8_t* data, std::size_t size, Bytes& output,
                 std::size_t maxOutput = std::numeric_limits<std::size_t>::max());

// The header test itself is the game's (data/inflate.h), so tool and game agree on what is zlib.
inline bool hasZlibHeader(const Bytes& bytes) {
    return hasZlibHeader(bytes.data(), bytes.size());
}
