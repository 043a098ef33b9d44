// The game's sample decoders on small files built here: what the mixer will play from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/core/sample.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds small VAG and WAV files in memory and checks the rate and the mono float samples decoded
// from them. A VAG file is a 48-byte header joined with 16-byte frames that give 28 samples each;
// a WAV file is a list of chunks laid out by riff. Numbers in the VAG header are written high byte
// first into bytes that must already exist, while those of a WAV are appended low byte first. Most
// expected values are 16-bit sample units divided by 32768.
void putU32BE(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// Writes the low bytes of the value and drops the rest, so a negative number converted to unsigned
// comes out as two's complement of the wanted size.
void appendLE(Bytes& b, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// The rate lies at byte 16 and the frames start at byte 48. The other fields stay 0.
Bytes vagHeader(std::uint32_t rate) {
    Bytes b(48, 0);
    std::memcpy(b.data(), "VAGp", 4);
    putU32BE(b, 4, 0x00020001);
    putU32BE(b, 16, rate);
    return b;
}

// The head byte holds the predictor in its high nibble and the shift in its low one, and bit 0 of
// the flags ends the sound. The 14 bytes left carry 28 nibbles, one per sample.
Bytes frame(std::uint8_t head, std::uint8_t flags, std::uint8_t data) {
    Bytes f(16, data);
    f[0] = head;
    f[1] = flags;
    return f;
}

Bytes join(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Chunk {
    std::string id;
    Bytes body;
    // Setting this lets a chunk claim a size its body does not have. The marker value itself
    // cannot be used as a claimed size.
    std::uint32_t declared = 0xFFFFFFFF;  // the body's size unless set
};

Bytes riff(const std::vector<Chunk>& chunks) {
    // The RIFF size field stays 0 in all these files, so the cases that expect samples also show
    // that the decoder does not depend on it.
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) {
        b.insert(b.end(), c.id.begin(), c.id.end());
        appendLE(b, c.declared == 0xFFFFFFFF ? std::uint32_t(c.body.size()) : c.declared, 4);
        b.insert(b.end(), c.body.begin(), c.body.end());
        // An odd body is followed by one pad byte that its declared size does not count. The
        // three-byte LIST chunk below needs it for the next chunk to be found.
        if (c.body.size() & 1) b.push_back(0);
    }
    return b;
}

Bytes fmtBody(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    Bytes b;
    appendLE(b, format, 2);
    appendLE(b, channels, 2);
    appendLE(b, rate, 4);
    // Bytes per second, then bytes per frame: 8000 Hz, 2 channels and 16 bits give 32000 and 4.
    appendLE(b, rate * channels * bits / 8, 4);
    appendLE(b, channels * bits / 8, 2);
    appendLE(b, bits, 2);
    return b;
}

Bytes pcm16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) appendLE(b, std::uint32_t(std::int16_t(v)), 2);
    return b;
}

Sample decode(const Bytes& b) {
    return decodeSampleFile(b.data(), b.size());
}

// Rates from 1001 to 199999 are kept, and both 1000 and 200000 fall outside. A rate out of range
// is replaced by 44100 and does not cost the sound its samples.
TEST(VagDecode, HeaderRateIsKeptOnlyInsideItsRange) {
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {1000, 44100}, {1001, 1001}, {22050, 22050}, {199999, 199999}, {200000, 44100}, {0xFFFFFFFF, 44100},
    };
    for (auto [stored, expected] : cases) {
        Sample s = decode(join({vagHeader(stored), frame(0, 1, 0)}));
        EXPECT_EQ(s.rate, expected) << stored;
        EXPECT_EQ(s.frames.size(), 28u) << stored;
    }
}

TEST(VagDecode, PredictorAndShiftOutOfRangeAreReplaced) {
    // 0x5C: predictor 5 becomes 0, shift 12 stays: nibble 7 gives 7 every time.
    Sample plain = decode(join({vagHeader(44100), frame(0x5C, 1, 0x77)}));
    ASSERT_EQ(plain.frames.size(), 28u);
    for (float f : plain.frames) EXPECT_EQ(f, 7.0f / 32768.0f);
    // 0x1D: predictor 1, shift 13 becomes 9: 1 << 12 >> 9 = 8, then 8 + 0.9375 * previous.
    Sample filtered = decode(join({vagHeader(44100), frame(0x1D, 1, 0x11)}));
    // The expected values run 8, 15.5, 22.53125 and so on. The history keeps its fractions:
    // rounding it to whole sample units would already show at the second sample.
    double s1 = 0;
    for (std::size_t i = 0; i < 28; ++i) {
        double s = 8 + 0.9375 * s1;
        EXPECT_EQ(filtered.frames[i], float(s / 32768.0)) << i;
        s1 = s;
    }
}

TEST(VagDecode, LowNibbleFirstAndSigned) {
    // Shift 12 leaves the nibble's value: 0x7F is -1, then 7.
    Sample s = decode(join({vagHeader(44100), frame(0x0C, 1, 0x7F)}));
    ASSERT_EQ(s.frames.size(), 28u);
    // The nibble sits in the top four bits of a 16-bit value before the shift: 0xF000 is -4096,
    // and shifted right by 12 it is -1.
    EXPECT_EQ(s.frames[0], -1.0f / 32768.0f);
    EXPECT_EQ(s.frames[1], 7.0f / 32768.0f);
}

TEST(VagDecode, HistoryRunsAcrossFramesUntilTheFirstEndFlag) {
    // Predictor 2 on a step: the second frame continues from the first one's history.
    Bytes file =
        join({vagHeader(44100), frame(0x2C, 0, 0x11), frame(0x2C, 0x03, 0x00), frame(0x0C, 0, 0x77)});
    Sample s = decode(file);
    ASSERT_EQ(s.frames.size(), 56u);  // the frame after the flag is never read
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < 56; ++i) {
        // The second frame holds nothing but zero nibbles, so its 28 samples come from the history
        // alone. Clearing the history between frames would make them all 0.
        double v = (i < 28 ? 1 : 0) + 1.796875 * s1 + -0.8125 * s2;
        EXPECT_EQ(s.frames[i], float(v / 32768.0)) << i;
        // The older value must be saved before the newer one is overwritten.
        s2 = s1;
        s1 = v;
    }
}

TEST(SampleFile, DecoderIsChosenByContent) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t frames;
    };
    Bytes noMagic(64, 0x20);  // flag bytes 0x20: no end bit
    Bytes zeroFirst = noMagic;
    zeroFirst[0] = 0;
    // Too short for the 48-byte header, so it is read as frames from its first byte: one whole
    // frame, with 4 bytes left over.
    Bytes shortVag = join({{'V', 'A', 'G', 'p'}, Bytes(16, 0)});  // 20 bytes: frames from offset 0
    Bytes partial = join({vagHeader(44100), frame(0, 0, 0), Bytes(15, 0)});
    // Data without a known magic is read as bare frames from 64 bytes on. A leading zero byte
    // skips the first 16 bytes, which leaves 3 of the 4 frames. A RIFF file that is no WAV is not
    // read as bare frames, although it is long enough.
    const Case cases[] = {
        {"three bytes", {'R', 'I', 'F'}, 0},
        {"63 bytes without magic", Bytes(63, 0x11), 0},
        {"64 bytes without magic", noMagic, 4 * 28},
        {"64 bytes from a zero byte", zeroFirst, 3 * 28},
        {"short VAGp", shortVag, 28},
        {"trailing partial frame", partial, 28},
        {"RIFF that is not a WAV", join({{'R', 'I', 'F', 'F'}, Bytes(100, 0x11)}), 0},
    };
    for (const Case& c : cases) {
        Sample s = decode(c.bytes);
        EXPECT_EQ(s.frames.size(), c.frames) << c.what;
        EXPECT_EQ(s.rate, 44100) << c.what;
        EXPECT_FALSE(s.readyCount) << c.what;
    }
}

TEST(WavDecode, ChannelsMixToOneInTheFormatsArithmetic) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<float> frames;
    };
    Bytes floats;
    for (float v : {0.25f, 0.5f, -1.0f, 0.0f}) {
        std::uint32_t bitsOf;
        // The bit pattern is copied because the file stores the float's own bytes; a conversion
        // would turn 0.25 into 0.
        std::memcpy(&bitsOf, &v, 4);
        appendLE(floats, bitsOf, 4);
    }
    // Integer formats average before scaling. For 16 bits, (1000 - 1001) / 2 is 0 and (3 + 0) / 2
    // is 1. For 8-bit stereo, (0 + 1) / 2 is 0, which becomes -1.0 once 128 is taken off; taking
    // it off first would give -127 / 128.
    const Case cases[] = {
        {"16-bit divides in integers",
         riff({{"fmt ", fmtBody(1, 2, 48000, 16)}, {"data", pcm16({1000, -1001, 3, 0})}}),
         {0.0f, 1.0f / 32768.0f}},
        {"8-bit unsigned",
         riff({{"fmt ", fmtBody(1, 1, 8000, 8)}, {"data", {128, 0, 255}}}),
         {0.0f, -1.0f, 127.0f / 128.0f}},
        {"8-bit stereo divides before the offset",
         riff({{"fmt ", fmtBody(1, 2, 8000, 8)}, {"data", {0, 1, 255, 255}}}),
         {-1.0f, 127.0f / 128.0f}},
        {"32-bit float averages",
         riff({{"fmt ", fmtBody(3, 2, 8000, 32)}, {"data", floats}}),
         {0.375f, -0.5f}},
        {"no fmt: mono 16-bit", riff({{"data", pcm16({16384, -32768})}}), {0.5f, -1.0f}},
        {"partial last frame dropped",
         riff({{"fmt ", fmtBody(1, 2, 8000, 16)}, {"data", pcm16({2, 2, 4})}}),
         {2.0f / 32768.0f}},
        {"later data replaces earlier",
         riff({{"fmt ", fmtBody(1, 1, 8000, 16)},
               {"data", pcm16({1})},
               {"LIST", {1, 2, 3}},
               {"data", pcm16({-2, 4})}}),
         {-2.0f / 32768.0f, 4.0f / 32768.0f}},
    };
    for (const Case& c : cases) {
        Sample s = decode(c.file);
        EXPECT_EQ(s.frames, c.frames) << c.what;
    }
}

TEST(WavDecode, UnreadableLayoutsGiveNoFrames) {
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t rate;
    };
    // The data chunk claims 1000 bytes but only 4 follow.
    Bytes cut = riff({{"fmt ", fmtBody(1, 1, 8000, 16)}, {"data", pcm16({1, 2}), 1000}});
    // The 24-bit file keeps its own rate, but when the data is not found the rate is 44100 and not
    // the 8000 of the fmt chunk. For the junk chunk, 8 header bytes plus 0xFFFFFFF8 make exactly
    // 2^32; in 32 bits that is a step of 0, and the reader would stay on the same chunk.
    const Case cases[] = {
        {"24-bit keeps its rate", riff({{"fmt ", fmtBody(1, 1, 22050, 24)}, {"data", Bytes(6, 0)}}), 22050},
        {"data running past the end is not found", cut, 44100},
        {"zero channels", riff({{"fmt ", fmtBody(1, 0, 8000, 16)}, {"data", pcm16({1})}}), 44100},
        {"rate 0 means 44100", riff({{"fmt ", fmtBody(3, 1, 0, 64)}, {"data", Bytes(8, 0)}}), 44100},
        {"negative rate means 44100", riff({{"fmt ", fmtBody(2, 1, 0x80000000u, 4)}, {"data", Bytes(8, 0)}}),
         44100},
        {"size near 4 GiB does not wrap",
         riff({{"fmt ", fmtBody(1, 1, 8000, 16)}, {"junk", {}, 0xFFFFFFF8u}, {"data", pcm16({1})}}), 44100},
    };
    for (const Case& c : cases) {
        Sample s = decode(c.file);
        EXPECT_TRUE(s.frames.empty()) << c.what;
        EXPECT_EQ(s.rate, c.rate) << c.what;
    }
}

}  // namespace
