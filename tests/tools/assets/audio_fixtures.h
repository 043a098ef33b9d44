// Small WAV and VAG files built in the tests, byte by byte, so every field is the test's own choice.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace audio_fixture {

using Bytes = std::vector<std::uint8_t>;

// Keeps only the low size bytes of v, lowest first, so 32000 (0x7D00) in four bytes becomes 00 7D
// 00 00.
inline void appendLE(Bytes& b, std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Overwrites four bytes in place, highest first, and never grows b, which must already hold at + 4
// bytes.
inline void putU32BE(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

struct Chunk {
    std::string id;
    Bytes body;
    std::int64_t declared = -1;  // the body's size unless set
};

// A RIFF/WAVE file of these chunks, odd bodies padded.
inline Bytes riff(const std::vector<Chunk>& chunks) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) {
        b.insert(b.end(), c.id.begin(), c.id.end());
        // A set size changes only the number written. The whole body still follows, so a test can
        // declare more or less than the chunk holds.
        appendLE(b, c.declared < 0 ? c.body.size() : std::uint64_t(c.declared), 4);
        b.insert(b.end(), c.body.begin(), c.body.end());
        // The pad byte depends on the real body length and is not counted in the size written
        // above.
        if (c.body.size() & 1) b.push_back(0);
    }
    return b;
}

inline Bytes fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                     std::size_t size = 16) {
    Bytes b;
    appendLE(b, tag, 2);
    appendLE(b, channels, 2);
    appendLE(b, rate, 4);
    // For 32000 Hz stereo at 16 bits this is 128000 bytes a second, and the next field is 4 bytes
    // a frame.
    appendLE(b, std::uint64_t(rate) * channels * bits / 8, 4);
    appendLE(b, channels * bits / 8, 2);
    appendLE(b, bits, 2);
    // A size above 16 adds zero bytes after the fields, and a smaller one cuts them off.
    b.resize(size, 0);
    return b;
}

inline Bytes pcm16(const std::vector<int>& values) {
    Bytes b;
    // The casts keep the two's complement pattern, so -2 is stored as FE FF.
    for (int v : values) appendLE(b, std::uint16_t(std::int16_t(v)), 2);
    return b;
}

// A 16-bit PCM WAV of interleaved values.
inline Bytes wav16(std::uint16_t channels, std::uint32_t rate, const std::vector<int>& values) {
    return riff({{"fmt ", fmtBody(1, channels, rate, 16)}, {"data", pcm16(values)}});
}

inline Bytes vagHeader(std::uint32_t rate, std::uint8_t channels, const std::string& name = "") {
    Bytes b(48, 0);
    std::memcpy(b.data(), "VAGp", 4);
    putU32BE(b, 4, 0x00020001);
    putU32BE(b, 12, 0x1234);
    putU32BE(b, 16, rate);
    b[30] = channels;
    // A name of 16 characters or more fills the field and leaves no NUL.
    std::memcpy(b.data() + 32, name.data(), name.size() < 16 ? name.size() : 16);
    return b;
}

inline Bytes vagFrame(std::uint8_t b0, std::uint8_t b1, std::uint8_t data) {
    Bytes f(16, data);
    f[0] = b0;
    f[1] = b1;
    return f;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace audio_fixture
