// Inflating one stored block: a complete zlib stream or nothing. Used by the archive reader for its
// blocks and by the file system for compressed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The two-byte zlib header test: deflate method, a window of at most 32 KiB, a check multiple of 31.
bool hasZlibHeader(const std::uint8_t* in, std::size_t count);

// The most output a zlib stream of `count` bytes can produce: deflate never codes more than 258
// bytes in two bits. Inflating with this bound changes nothing; it only fixes the bound up front.
std::size_t inflatedSizeBound(std::size_t count);

// The first output buffer for `count` stored bytes; it doubles while the stream goes on.
constexpr std::size_t kInflateGrowth = 4;
constexpr std::size_t kInflateHeadRoom = 64;
constexpr std::uint64_t inflateFirstBuffer(std::uint64_t count) {
    return kInflateGrowth * count + kInflateHeadRoom;
}

// Inflates `in` as one zlib stream and appends the result to `out`. Only a stream that reaches its
// end within `limit` bytes of output counts; on any failure `out` is left as it was. The buffer never
// grows past `limit` + 1, so a stream that would exceed it costs no more than that.
bool inflateBlock(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out,
                  std::size_t limit);
// The same with the output length the caller expects, which sizes the first buffer; the result
// does not depend on it.
bool inflateBlockExpecting(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out,
                           std::size_t limit, std::size_t expected);
// Bounded only by what the stream itself can hold (an archive block).
inline bool inflateBlock(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out) {
    return inflateBlock(in, count, out, inflatedSizeBound(count));
}
inline bool inflateBlock(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    return inflateBlock(in.data(), in.size(), out);
}
inline bool inflateBlock(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
                         std::size_t limit) {
    return inflateBlock(in.data(), in.size(), out, limit);
}
