/*
 * Computes a SHA-1 digest in one call, keeping no state between calls. Full 64-byte blocks are
 * compressed directly from the input, then the rest is padded in a local buffer and compressed the
 * same way. compressBlock updates the five state words in place, so blocks must be passed in order
 * before the words are printed.
 */
#include "online/sha1.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// bits must be 1 to 31, since a shift by 32 is undefined.
std::uint32_t rotateLeft(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

void compressBlock(std::array<std::uint32_t, 5>& state, const unsigned char* block) {
    std::uint32_t w[80];
    // Words are assembled byte by byte, most significant first, so the byte order of the machine
    // does not matter.
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t(block[4 * t]) << 24 | std::uint32_t(block[4 * t + 1]) << 16 |
               std::uint32_t(block[4 * t + 2]) << 8 | std::uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 80; ++t) w[t] = rotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t next = rotateLeft(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = next;
    }
    // Adding to the old state, not replacing it, chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

std::string sha1Hex(std::string_view bytes) {
    std::array<std::uint32_t, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) compressBlock(state, data + at);

    // The tail, the 0x80 marker and the bit length fill one or two last blocks.
    unsigned char tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    for (std::size_t i = 0; i < rest; ++i) tail[i] = data[whole + i];
    tail[rest] = 0x80;
    // The marker and the length need 9 bytes: a rest of 55 fills exactly 64, while 56 needs a
    // second block.
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
    // The bit length goes most significant byte first into the last eight bytes of the final
    // block.
    for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailLength; at += 64) compressBlock(state, tail + at);

    char hex[41];
    std::snprintf(hex, sizeof hex, "%08x%08x%08x%08x%08x", state[0], state[1], state[2], state[3], state[4]);
    return hex;
}
