// The tool's WAV and VAG codecs, the resampler and the downmix, on small buffers built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "audio/core/sample.h"
#include "audio_fixtures.h"
#include "tools/assets/audio_data.h"
#include "tools/assets/vag_codec.h"
#include "tools/assets/wav_codec.h"

namespace {

using audio_fixture::appendLE;
using audio_fixture::fmtBody;
using audio_fixture::join;
using audio_fixture::riff;
using audio_fixture::vagHeader;
// b0 holds the low four bits of the predictor row in its high nibble and the shift in its low
// nibble. b1 holds the upper row bits above the flag nibble. The data byte is repeated, and its
// low nibble is the earlier sample: 0x07 decodes as 7, 0, 7, 0.
Bytes frame(std::uint8_t b0, std::uint8_t b1, std::uint8_t data) {
    return audio_fixture::vagFrame(b0, b1, data);
}

// In an extensible fmt body the tag at the front is just 0xFFFE. The real encoding is the first
// two bytes of the sub-format field at offset 24, stored low byte first.
Bytes extensible(std::uint16_t subTag, std::uint16_t bits) {
    Bytes b = fmtBody(0xFFFE, 1, 8000, bits, 40);
    b[24] = std::uint8_t(subTag);
    b[25] = std::uint8_t(subTag >> 8);
    return b;
}

// Keeps everything from one call, because tests also look at info after a failed read.
struct WavRead {
    bool ok;
    WavInfo info;
    AudioData audio;
    std::string error;
};

WavRead readWavBytes(const Bytes& b, bool withOutput = true) {
    WavRead r;
    // Without output the reader gets a null audio pointer and still fills info and error.
    r.ok = readWav(b.data(), b.size(), r.info, withOutput ? &r.audio : nullptr, r.error);
    return r;
}

// The expected tag shows how far the reader got: 0 if no usable fmt chunk was found, otherwise the
// stored or sub-format tag even though the file is refused. An 18-byte extensible body is too
// short to hold a sub-format, so 65534 itself is reported.
TEST(WavReader, RejectsWithTheReasonAndKeepsWhatItLearned) {
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
        std::uint16_t tag;
    };
    // 19 bytes: the 12-byte RIFF header and seven bytes of a chunk header that needs eight.
    Bytes riffOnly = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0};
    const std::string unsupported = "unsupported encoding (format ";
    const Case cases[] = {
        {"eleven bytes", Bytes(11, 0), "not a RIFF/WAVE file", 0},
        {"RIFF without WAVE", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},
         "not a RIFF/WAVE file", 0},
        {"nineteen bytes", riffOnly, "no fmt chunk", 0},
        {"fmt body of 14 bytes", riff({{"fmt ", fmtBody(1, 1, 8000, 16, 14)}, {"data", {0, 0}}}),
         "no fmt chunk", 0},
        {"neither chunk", riff({{"LIST", {1, 2, 3, 4}}}), "no fmt chunk", 0},
        {"fmt without data", riff({{"fmt ", fmtBody(1, 1, 8000, 16)}}), "no data chunk", 1},
        {"zero channels", riff({{"fmt ", fmtBody(1, 0, 8000, 16)}, {"data", {}}}),
         "invalid channel count or rate", 1},
        {"rate 0", riff({{"fmt ", fmtBody(1, 1, 0, 16)}, {"data", {}}}), "invalid channel count or rate", 1},
        {"negative rate", riff({{"fmt ", fmtBody(1, 1, 0x80000000u, 16)}, {"data", {}}}),
         "invalid channel count or rate", 1},
        {"4-bit ADPCM", riff({{"fmt ", fmtBody(2, 1, 8000, 4)}, {"data", {0}}}),
         unsupported + "2, 4-bit); use PCM 8/16/24/32-bit or float", 2},
        {"float of 16 bits", riff({{"fmt ", fmtBody(3, 1, 8000, 16)}, {"data", {0, 0}}}),
         unsupported + "3, 16-bit); use PCM 8/16/24/32-bit or float", 3},
        {"short extensible keeps its tag",
         riff({{"fmt ", fmtBody(0xFFFE, 1, 8000, 16, 18)}, {"data", {0, 0}}}),
         unsupported + "65534, 16-bit); use PCM 8/16/24/32-bit or float", 0xFFFE},
        {"extensible names its sub-format", riff({{"fmt ", extensible(2, 4)}, {"data", {0}}}),
         unsupported + "2, 4-bit); use PCM 8/16/24/32-bit or float", 2},
    };
    for (const Case& c : cases) {
        // The reason and the tag must be the same whether or not samples are asked for, so a
        // header-only query cannot accept a file that a full read refuses.
        for (bool withOutput : {false, true}) {
            WavRead r = readWavBytes(c.file, withOutput);
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.error, c.error) << c.what;
            EXPECT_EQ(r.info.formatTag, c.tag) << c.what;
        }
    }
}

// Integer samples are divided by the size of the negative range, so the lowest value is exactly -1
// and the highest falls just short of 1. 8-bit data is unsigned around 128: 0xFF gives (255 - 128)
// / 128. Float input is not clamped, so -2 stays -2 and 1e300 becomes infinity in single
// precision.
TEST(WavReader, ConvertsEveryAcceptedEncoding) {
    struct Case {
        const char* what;
        Bytes fmt;
        Bytes data;
        std::vector<std::vector<float>> channels;
    };
    Bytes f32, f64, i32;
    for (float v : {0.25f, -2.0f}) {
        std::uint32_t u;
        // The bit pattern is copied to an integer and appended low byte first, so the fixture does
        // not depend on the byte order of the machine.
        std::memcpy(&u, &v, 4);
        appendLE(f32, u, 4);
    }
    for (double v : {0.1, 1e300}) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        appendLE(f64, u, 8);
    }
    appendLE(i32, 0x80000000u, 4);
    // 0x7FFFFFFF / 2^31 is just under 1, and the nearest float is 1.0, which is what the table
    // expects.
    appendLE(i32, 0x7FFFFFFFu, 4);
    appendLE(i32, 1, 4);
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"8-bit", fmtBody(1, 1, 8000, 8), {0x80, 0x00, 0xFF}, {{0.0f, -1.0f, 127.0f / 128.0f}}},
        {"16-bit stereo",
         fmtBody(1, 2, 8000, 16),
         {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF},
         {{-1.0f, 1.0f / 32768.0f}, {32767.0f / 32768.0f, -1.0f / 32768.0f}}},
        {"24-bit",
         fmtBody(1, 1, 8000, 24),
         {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00},
         {{-1.0f, 8388607.0f / 8388608.0f, 1.0f / 8388608.0f}}},
        {"32-bit in double", fmtBody(1, 1, 8000, 32), i32, {{-1.0f, 1.0f, float(1.0 / 2147483648.0)}}},
        {"float as stored", fmtBody(3, 1, 8000, 32), f32, {{0.25f, -2.0f}}},
        {"double rounded to float", fmtBody(3, 1, 8000, 64), f64, {{0.1f, inf}}},
        {"extensible PCM", extensible(1, 16), {0x00, 0x40}, {{0.5f}}},
    };
    for (const Case& c : cases) {
        WavRead r = readWavBytes(riff({{"fmt ", c.fmt}, {"data", c.data}}));
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_EQ(r.audio.sampleRate, 8000) << c.what;
        // Compared exactly: these conversions have one correct float result, so no tolerance is
        // allowed. In the stereo case the samples alternate left, right, left, right.
        EXPECT_EQ(r.audio.channels, c.channels) << c.what;
    }
}

TEST(WavReader, ListsChunksAndReadsDataCutToTheFile) {
    // Data declares 1000 bytes; the file holds 8 of them (7 and the pad byte): four frames.
    Bytes file =
        riff({{"fmt ", fmtBody(1, 1, 22050, 16)}, {"odd ", {9}}, {"data", {1, 0, 2, 0, 3, 0, 4}, 1000}});
    WavRead r = readWavBytes(file);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.info.chunks.size(), 3u);
    EXPECT_EQ(r.info.chunks[0].id, "fmt ");
    EXPECT_EQ(r.info.chunks[1].id, "odd ");
    EXPECT_EQ(r.info.chunks[1].size, 1u);
    // The listed size is the one the chunk declares, while dataSize below is what the file really
    // holds.
    EXPECT_EQ(r.info.chunks[2].size, 1000u);
    // 12 bytes of RIFF header, 8 + 16 for fmt, 8 + 1 + 1 for the odd chunk with its pad byte, and
    // 8 for the data chunk's own header. Without counting the pad byte, the walk would miss the
    // data chunk by one.
    EXPECT_EQ(r.info.dataOffset, 12u + 24 + 10 + 8);
    EXPECT_EQ(r.info.dataSize, 7u + 1);  // the pad byte the builder added is in the file
    EXPECT_EQ(r.audio.channels,
              (std::vector<std::vector<float>>{{1 / 32768.0f, 2 / 32768.0f, 3 / 32768.0f, 4 / 32768.0f}}));

    // A size near 4 GiB ends the walk instead of wrapping back into the file.
    Bytes huge = riff({{"fmt ", fmtBody(1, 1, 8000, 16)}, {"junk", {}, 0xFFFFFFF7}, {"data", {1, 0}}});
    WavRead h = readWavBytes(huge);
    EXPECT_FALSE(h.ok);
    EXPECT_EQ(h.error, "no data chunk");
    // The oversized chunk is still listed as the second one, but the data chunk after it is never
    // reached.
    EXPECT_EQ(h.info.chunks.size(), 2u);
}

// The VAG counterpart of WavRead, again with info kept when the read fails.
struct VagRead {
    bool ok;
    VagInfo info;
    AudioData audio;
    std::string error;
};

VagRead readVagBytes(const Bytes& b, bool withOutput = true) {
    VagRead r;
    r.ok = readVag(b.data(), b.size(), r.info, withOutput ? &r.audio : nullptr, r.error);
    return r;
}

// Frames are 16 bytes and incomplete ones are not counted: 40 headerless bytes hold two, and five
// stereo frames make two pairs. A file without the VAGp mark must start with a zero byte and have
// at least one frame. A sample rate of 0 is refused, but the header is still reported as present.
TEST(VagReader, HeaderAndFrameCount) {
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
        std::size_t frames;
        bool header;
    };
    Bytes short47 = vagHeader(44100, 0);
    // One byte short of the 48-byte header. It starts with V and not zero, so it does not pass as
    // headerless data either.
    short47.pop_back();
    Bytes zeroRate = vagHeader(0, 0);
    const Case cases[] = {
        {"fifteen bytes", Bytes(15, 0), "not a VAG file", 0, false},
        {"47 bytes of VAGp", short47, "not a VAG file", 0, false},
        {"first byte not zero", Bytes(64, 1), "not a VAG file", 0, false},
        {"header without data", vagHeader(44100, 0), "", 0, true},
        {"headerless 40 bytes", Bytes(40, 0), "", 2, false},
        {"stereo ignores a partial pair", join({vagHeader(8000, 2), Bytes(16 * 5, 0)}), "", 2, true},
        {"rate 0", zeroRate, "invalid sample rate", 0, true},
    };
    for (const Case& c : cases) {
        VagRead r = readVagBytes(c.file, false);
        EXPECT_EQ(r.ok, c.error.empty()) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.info.framesPerChannel, c.frames) << c.what;
        EXPECT_EQ(r.info.hasHeader, c.header) << c.what;
    }
    VagRead named = readVagBytes(vagHeader(22050, 2, "twenty characters!!!"), false);
    // The name field is 16 bytes wide, so the last four characters are lost.
    EXPECT_EQ(named.info.name, "twenty character");
    EXPECT_EQ(named.info.channels, 2);
    EXPECT_EQ(named.info.sampleRate, 22050);
    EXPECT_EQ(named.info.version, 0x00020001u);
    // The size is reported as the header states it, although no data follows. Frame counts come
    // from the bytes present instead.
    EXPECT_EQ(named.info.dataSize, 0x1234u);
    VagRead otherByte = readVagBytes(vagHeader(22050, 1), false);
    EXPECT_EQ(otherByte.info.channels, 1);
}

// Frames alternate left, right. Flag 7 ends the left channel at its second frame, and the later
// left frame of 1s is ignored. The right channel carries on for 3 * 28 = 84 samples, and the left
// one is filled with zeros to the same length. With shift 12 and row 0 a sample is the nibble
// itself.
TEST(VagReader, StereoFramesInterleaveAndEndEachChannelAtFlagSeven) {
    // Left: a frame of 1s, then the end flag. Right: three frames of 2s.
    Bytes file =
        join({vagHeader(8000, 2), frame(0x0C, 0, 0x11), frame(0x0C, 0x01, 0x22), frame(0x0C, 0x07, 0x77),
              frame(0x0C, 0, 0x22), frame(0x0C, 0x01, 0x11), frame(0x0C, 0, 0x22)});
    VagRead r = readVagBytes(file);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.audio.channelCount(), 2u);
    ASSERT_EQ(r.audio.frameCount(), 84u);
    EXPECT_EQ(r.audio.channels[1].size(), 84u);
    for (std::size_t i = 0; i < 84; ++i) {
        EXPECT_EQ(r.audio.channels[0][i], i < 28 ? 1 / 32768.0f : 0.0f) << i;
        EXPECT_EQ(r.audio.channels[1][i], 2 / 32768.0f) << i;  // flag bit 0 does not stop the tool
    }
}

// A sample is the signed nibble times 4096, shifted right, plus the prediction. Nibble 8 means -8,
// so shift 15 gives -32768 >> 15 = -1. At shift 13, nibble 7 gives 28672 >> 13 = 3 and nibble 8
// gives -4. Shifts above 12 are used as they stand.
TEST(VagReader, FrameDecoderUsesSevenBitRowsShiftsAsStoredAndHighFlags) {
    struct Case {
        const char* what;
        Bytes frame;
        std::vector<float> first;  // the first three samples
    };
    // Row 16 + 1 = 17 is (-910, -7680)/8192: on a zero history the first sample is the nibble alone.
    const Case cases[] = {
        {"shift 15 as stored", frame(0x0F, 0, 0x88), {-1 / 32768.0f, -1 / 32768.0f, -1 / 32768.0f}},
        {"shift 13 as stored", frame(0x0D, 0, 0x87), {3 / 32768.0f, -4 / 32768.0f, 3 / 32768.0f}},
        {"flag nibble 8 is silence", frame(0x0C, 0x88, 0x77), {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        VagHistory history;
        std::vector<float> out;
        decodeVagFrame(c.frame.data(), history, out);
        ASSERT_EQ(out.size(), 28u) << c.what;
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), c.first) << c.what;
    }
    // 0x12: row 16 + 1, flag nibble 2. From h0 1000 and h1 500 the prediction is
    // 500 * -7680/8192 + 1000 * -910/8192 = -579.83, truncated to -579, plus the nibble 1.
    VagHistory history;
    history.h[0] = 1000;
    history.h[1] = 500;
    std::vector<float> out;
    decodeVagFrame(frame(0x1C, 0x12, 0x01).data(), history, out);
    EXPECT_EQ(out[0], -578 / 32768.0f);
    // The history now starts with the decoded -578, and 1000 has moved to the second place. The
    // high nibble of 0x01 is 0, so the sample is the truncated prediction alone.
    EXPECT_EQ(out[1], -873 / 32768.0f);  // 1000 * -7680/8192 + -578 * -910/8192 = -873.29
    // Row 29 uses all four taps: (5376, -9216, 3328, -3072)/8192.
    VagHistory four;
    four.h[0] = 8192;
    four.h[1] = 8192;
    four.h[2] = 8192;
    four.h[3] = 8192;
    // The decoder appends to its output, so the earlier samples must be removed before index 0 can
    // be checked.
    out.clear();
    decodeVagFrame(frame(0xDC, 0x10, 0x00).data(), four, out);
    // A history of 8192 in all four places cancels the divisor, leaving the plain sum of the
    // coefficients, -3584.
    EXPECT_EQ(out[0], (5376 - 9216 + 3328 - 3072) / 32768.0f);
}

TEST(VagReader, PredictionsBeyondThirtyTwoBitsSaturate) {
    // No row diverges on real data, but the history is not clamped: a value far outside the int32
    // range saturates the prediction instead of overflowing it, and the samples clamp to full scale.
    for (std::int64_t h0 : {std::int64_t(1) << 40, -(std::int64_t(1) << 40)}) {
        VagHistory history;
        history.h[0] = h0;
        std::vector<float> out;
        decodeVagFrame(frame(0x10, 0, 0x07).data(), history, out);  // row 1, shift 0, nibbles 7 and 0
        const float full = h0 > 0 ? 32767 / 32768.0f : -1.0f;
        EXPECT_EQ(out[0], full);
        // The second sample is predicted from the first one's unclamped value, so it must saturate
        // as well.
        EXPECT_EQ(out[1], full);
        // A frame with flag nibble 7 or more is silence and leaves a zero history.
        VagHistory silenced;
        silenced.h[0] = h0;
        out.clear();
        decodeVagFrame(frame(0x10, 0x07, 0x07).data(), silenced, out);
        EXPECT_EQ(out, std::vector<float>(28, 0.0f));
        // Clearing the history matters for the next frame, which would otherwise be predicted from
        // values that were never played.
        EXPECT_EQ(silenced.h[0], 0);
        EXPECT_EQ(silenced.h[3], 0);
    }
}

// Holds the tool's decoder and the game's side by side on one file, so that neither is changed to
// match the other by accident. Both agree on the first sample, because with an empty history the
// predictor row has no effect.
TEST(VagReader, GameDecoderDiffersOnTheSameFile) {
    // Frame 1: row 16 through the flag's high nibble. Frame 2: flag bit 0 (not an end for the tool).
    // Frame 3: shift 13. Frame 4: the end.
    Bytes file = join({vagHeader(22050, 0), frame(0x00, 0x10, 0x77), frame(0x0C, 0x01, 0x22),
                       frame(0x0D, 0, 0x77), frame(0x00, 0x07, 0x77)});
    VagRead tool = readVagBytes(file);
    Sample game = decodeSampleFile(file.data(), file.size());
    ASSERT_TRUE(tool.ok);
    // Three frames of 28 samples; the fourth carries flag 7 and adds none.
    EXPECT_EQ(tool.audio.frameCount(), 84u);
    EXPECT_EQ(game.frames.size(), 56u);  // the game stops after the flagged frame
    EXPECT_EQ(game.rate, 22050);
    // Row 16 adds 910/8192 of the first sample to the second; the game's row 0 adds nothing.
    EXPECT_EQ(tool.audio.channels[0][0], 28672 / 32768.0f);
    EXPECT_EQ(game.frames[0], 28672 / 32768.0f);
    // 28672 * 910 / 8192 is exactly 3185, so no rounding is involved.
    EXPECT_EQ(tool.audio.channels[0][1], (28672 + 3185) / 32768.0f);
    EXPECT_EQ(game.frames[1], 28672 / 32768.0f);
    // Shift 13 as stored: 7 << 12 >> 13 = 3 on top of the prediction; the game would read shift 9.
    EXPECT_NE(tool.audio.channels[0][56], 0.0f);
}

// Even with no samples there are three frames: a silent one, one data frame flagged as the last,
// and the end frame filled with 0x77 that carries flag 7.
TEST(VagEncoder, EmptyChannelLayout) {
    Bytes out = encodeVagChannel({});
    Bytes expected(16, 0);
    Bytes data(16, 0);
    data[1] = 1;
    expected.insert(expected.end(), data.begin(), data.end());
    Bytes end(16, 0x77);
    end[0] = 0;
    end[1] = 7;
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(out, expected);
}

// The scale is 32767, with halves rounded away from zero: 0.5 gives 16383.5 and so 16384. 16385 /
// 32768 gives about 16384.49997, which must become 16384; in single precision the product would
// round to 16384.5 and end up as 16385. Values out of range are clamped, and NaN becomes silence.
TEST(VagEncoder, ConversionToSixteenBitsIsInDouble) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, std::int16_t> cases[] = {
        {16385.0f / 32768.0f, 16384},
        {1.0f, 32767},
        {-1.0f, -32767},
        {2.0f, 32767},
        {inf, 32767},
        {-inf, -32767},
        {0.5f, 16384},
        {-0.5f, -16384},
        {std::nanf(""), 0},
        {0.0f, 0},
    };
    for (auto [in, out] : cases) EXPECT_EQ(sampleToPcm16(in), out) << in;
}

// Every candidate in full, the first strictly smallest error winning: what the pruned search must choose.
std::pair<int, int> referenceChoice(const std::int16_t* x, const VagHistory& start) {
    // Starting at infinity makes the first candidate win at once, so the initial choice is
    // replaced as soon as a finite error is found.
    double best = std::numeric_limits<double>::infinity();
    std::pair<int, int> choice{0, 12};
    // Tries 5 predictors with 13 shifts each, 65 candidates over the full frame. The loop order
    // decides ties: lowest predictor first, then lowest shift.
    for (int p = 0; p < 5; ++p) {
        for (int s = 0; s <= 12; ++s) {
            // Each candidate starts from the same history but continues with its own reconstructed
            // samples, as the decoder will do.
            VagHistory h = start;
            double error = 0;
            for (int k = 0; k < 28; ++k) {
                const auto& c = vagPredictorTable[p];
                // The sum is taken in single precision and in this order. Regrouping the terms can
                // change the last bit, then the truncated prediction, and finally which candidate
                // wins.
                float pf = ((float(h.h[1]) * c[1] + float(h.h[0]) * c[0]) + float(h.h[2]) * c[2]) +
                           float(h.h[3]) * c[3];
                std::int64_t pred = std::int64_t(pf);
                // One nibble step is worth 4096 / 2^s: 4096 at shift 0 and 1 at shift 12. The
                // difference is rounded to whole steps and then limited to the signed nibble range
                // of -8 to 7.
                double q = std::round(double(x[k] - pred) / (4096.0 / std::pow(2.0, s)));
                q = std::clamp(q, -8.0, 7.0);
                std::int64_t r = pred + ((std::int64_t(q) * 4096) >> s);
                // The error is measured on the clamped sample that will be heard, while the
                // history below keeps the unclamped value, just as the decoder does.
                double miss = double(std::clamp<std::int64_t>(r, -32768, 32767) - x[k]);
                error += miss * miss;
                // Moves the oldest entry first; the other direction would copy the newest value
                // into all places.
                h.h[3] = h.h[2];
                h.h[2] = h.h[1];
                h.h[1] = h.h[0];
                h.h[0] = r;
            }
            // Strictly smaller, so an equal error later in the search does not replace the earlier
            // choice.
            if (error < best) {
                best = error;
                choice = {p, s};
            }
        }
    }
    return choice;
}

// Amplitudes run from 1 to 32768 in powers of two, with noise of up to 32 either way, so small and
// large shifts are both exercised. The history carries over from round to round, so the search
// also starts from states left by real frames.
TEST(VagEncoder, SearchPicksTheFirstSmallestErrorAndEmitsItsNibbles) {
    // The standard fixes the output of mt19937 for a given seed, so the same frames are tested on
    // each run and platform.
    std::mt19937 rng(45);
    VagHistory history;
    for (int round = 0; round < 300; ++round) {
        std::int16_t x[28];
        const int amplitude = 1 << (round % 16);
        for (int k = 0; k < 28; ++k) {
            double tone = std::sin(0.05 * (round * 28 + k)) * amplitude;
            // At the largest amplitude the tone plus noise goes beyond 16 bits, and converting it
            // without the clamp would not be defined.
            x[k] = std::int16_t(std::clamp(tone + int(rng() % 65) - 32, -32768.0, 32767.0));
        }
        // Each seventh round is a flat frame, alternating between silence and a constant 1000.
        // Silence makes many candidates tie.
        if (round % 7 == 0) std::fill(x, x + 28, std::int16_t(round % 14 == 0 ? 0 : 1000));
        // encodeVagFrame advances the history it is given, so the state before the call is kept
        // for the reference search and for decoding.
        VagHistory before = history;
        auto [p, s] = referenceChoice(x, before);
        std::array<std::uint8_t, 16> f = encodeVagFrame(x, history, round == 299);
        ASSERT_EQ(f[0], std::uint8_t(p << 4 | s)) << round;
        EXPECT_EQ(f[1], round == 299 ? 1 : 0);
        // Decoding the frame from the same history reproduces the encoder's own history.
        VagHistory decoded = before;
        std::vector<float> out;
        decodeVagFrame(f.data(), decoded, out);
        // If the two histories differed, later predictions would drift and the error would grow
        // from frame to frame.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(decoded.h[i], history.h[i]) << round;
    }
    // An all-zero frame on a zero history: predictor 0, shift 0.
    VagHistory zero;
    std::int16_t silence[28] = {};
    // All candidates reproduce silence without error, so the very first one wins.
    EXPECT_EQ(encodeVagFrame(silence, zero, false)[0], 0x00);
}

TEST(VagEncoder, EveryFrameOfAChannelTakesTheSearchChoice) {
    // The channel encoder measures the previous frame's choice first; its choices stay the search's.
    std::mt19937 rng(7);
    std::vector<float> channel(28 * 120);
    for (std::size_t i = 0; i < channel.size(); ++i) {
        // The level changes every 280 samples, which is ten frames. The previous frame's choice is
        // a good guess within a stretch and a poor one at each change, so both situations are
        // tested.
        double level = (i / 280) % 2 ? 0.7 : 0.01;
        channel[i] = float(level * std::sin(0.03 * double(i)) + 0.05 * (double(rng() % 1000) / 1000.0 - 0.5));
    }
    Bytes encoded = encodeVagChannel(channel);
    // 120 data frames plus the silent frame in front and the end frame behind.
    ASSERT_EQ(encoded.size(), 16u * 122);
    VagHistory history;
    std::vector<float> decoded;
    for (std::size_t f = 0; f < 120; ++f) {
        std::int16_t x[28];
        for (int k = 0; k < 28; ++k) x[k] = sampleToPcm16(channel[f * 28 + std::size_t(k)]);
        auto [p, s] = referenceChoice(x, history);
        // Skips the leading silent frame. It decodes to zeros, so starting here with an empty
        // history is equivalent.
        const std::uint8_t* frame = encoded.data() + 16 * (f + 1);
        ASSERT_EQ(frame[0], std::uint8_t(p << 4 | s)) << f;
        // Decoding moves the history on for the next reference search; the samples themselves are
        // not looked at.
        decodeVagFrame(frame, history, decoded);
    }
}

TEST(VagEncoder, WriteVagFramesHeaderAndRoundTrip) {
    AudioData audio;
    audio.sampleRate = 32000;
    audio.channels.assign(2, std::vector<float>(100));
    for (std::size_t i = 0; i < 100; ++i) {
        audio.channels[0][i] = float(0.5 * std::sin(0.2 * double(i)));
        audio.channels[1][i] = float(-0.25 * std::sin(0.05 * double(i)));
    }
    Bytes file = writeVag(audio, "a name longer than sixteen");
    const std::size_t n = 4;  // ceil(100 / 28)
    // A 48-byte header, then for each of the two channels four data frames, a silent frame and an
    // end frame: 48 + 2 * 16 * 6 = 240.
    ASSERT_EQ(file.size(), 48 + 2 * 16 * (n + 2));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "VAGp");
    // Header numbers are stored high byte first: version 0x00020001, a data size of 192 that
    // leaves out the header, and 0x7D00 = 32000 for the rate.
    EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 20),
              (Bytes{0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(2 * 16 * (n + 2)), 0, 0, 0x7D, 0x00}));
    // The channel count is the single byte at offset 30.
    EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 32), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(std::string(file.begin() + 32, file.begin() + 48), "a name longer th");
    // Frame pairs: the silent frames, then data, the last data frame flagged, then the end frames.
    EXPECT_EQ(Bytes(file.begin() + 48, file.begin() + 80), Bytes(32, 0));
    // Pair 0 is silent and pairs 1 to n hold data, so pair n is the last. The flag is the second
    // byte of a frame, and the right channel's frame lies 16 bytes after the left one.
    EXPECT_EQ(file[48 + 32 * n + 1], 1);
    EXPECT_EQ(file[48 + 32 * n + 16 + 1], 1);
    EXPECT_EQ(file[48 + 32 * (n + 1) + 1], 7);

    VagRead r = readVagBytes(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.name, "a name longer th");
    EXPECT_EQ(r.audio.sampleRate, 32000);
    // The silent frame and the four data frames give 5 * 28 = 140 samples; the end frame gives
    // none.
    ASSERT_EQ(r.audio.frameCount(), 28 * (n + 1));
    for (std::size_t c = 0; c < 2; ++c) {
        double signal = 0, noise = 0;
        for (std::size_t i = 0; i < 28 * (n + 1); ++i) {
            // The silent frame delays the signal by 28 samples. The source therefore covers 28 to
            // 127, and the rest of the last data frame is padding compared with zero.
            float source = i >= 28 && i < 128 ? audio.channels[c][i - 28] : 0.0f;
            if (i < 28) {
                EXPECT_EQ(r.audio.channels[c][i], 0.0f) << i;  // the silent frame
            }
            signal += double(source) * source;
            noise += std::pow(double(r.audio.channels[c][i]) - source, 2);
        }
        // The noise power must stay below a thousandth of the signal's, checked per channel so
        // that a loud one cannot hide a bad one.
        EXPECT_GT(10 * std::log10(signal / noise), 30.0) << c;
    }
}

// Samples are interleaved and use the same conversion as the VAG encoder: 0.5 is 0x4000, -2 is
// clamped to -32767 = 0x8001, NaN is 0 and 1 is 0x7FFF. The RIFF size is 36 + 8 = 44, and the byte
// rate is 44100 * 4 = 176400.
TEST(WavWriter, SixteenBitPcmWithNanAsSilence) {
    AudioData audio;
    audio.sampleRate = 44100;
    audio.channels = {{0.5f, std::nanf("")}, {-2.0f, 1.0f}};
    Bytes file = writeWav(audio);
    Bytes expected = {'R', 'I', 'F',  'F',  44, 0,    0,    0,    'W',  'A',  'V',  'E',  'f',
                      'm', 't', ' ',  16,   0,  0,    0,    1,    0,    2,    0,    0x44, 0xAC,
                      0,   0,   0x10, 0xB1, 2,  0,    4,    0,    16,   0,    'd',  'a',  't',
                      'a', 8,   0,    0,    0,  0x00, 0x40, 0x01, 0x80, 0x00, 0x00, 0xFF, 0x7F};
    EXPECT_EQ(file, expected);
    WavRead back = readWavBytes(file);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.audio.frameCount(), 2u);
}

// A fractional length goes up: 1000 * 48000 / 22050 = 2176.9 gives 2177 and 3 * 1.5 = 4.5 gives 5,
// while 480 frames down to 44100 are exactly 441. Equal rates keep the length.
TEST(Resampler, LengthsAndCopies) {
    struct Case {
        std::int32_t from, to;
        std::size_t in, out;
    };
    const Case cases[] = {
        {22050, 48000, 1000, 2177}, {48000, 44100, 480, 441}, {32000, 48000, 3, 5}, {44100, 44100, 7, 7}};
    for (const Case& c : cases) {
        AudioData audio;
        audio.sampleRate = c.from;
        audio.channels.assign(2, std::vector<float>(c.in, 0.25f));
        AudioData out = resampleSinc(audio, c.to);
        EXPECT_EQ(out.sampleRate, c.to);
        ASSERT_EQ(out.channelCount(), 2u);
        EXPECT_EQ(out.channels[0].size(), c.out) << c.from << "->" << c.to;
        EXPECT_EQ(out.channels[1].size(), c.out);
        EXPECT_EQ(audio.channels[0].size(), c.in);  // the input is left alone
    }
    AudioData empty;
    empty.sampleRate = 8000;
    empty.channels.assign(1, {});
    // With no frames to convert, the new rate must still be set and the empty channel kept.
    EXPECT_EQ(resampleSinc(empty, 48000).sampleRate, 48000);
    EXPECT_TRUE(resampleSinc(empty, 48000).channels[0].empty());
}

TEST(Resampler, FollowsTheKernelAndKeepsTones) {
    AudioData audio;
    audio.sampleRate = 32000;
    audio.channels.assign(1, std::vector<float>(3200));
    for (std::size_t i = 0; i < 3200; ++i)
        audio.channels[0][i] = float(0.8 * std::sin(2 * M_PI * 1000 * i / 32000.0));
    AudioData out = resampleSinc(audio, 48000);
    ASSERT_EQ(out.frameCount(), 4800u);
    // Output 100 sits at input 66.67: the sum over taps 33..99 of the windowed sinc, times fc.
    const double ratio = 1.5, fc = 0.98, w = 32 / fc, t = 100 / ratio;
    double sum = 0;
    // The window reaches about 32.65 input frames to each side of 66.67, so k runs from 35 to 99.
    // The position falls between two input samples, so x is never 0 and the division below is
    // defined.
    for (int k = int(std::ceil(t - w)); k <= int(std::floor(t + w)); ++k) {
        double x = t - k;
        double s = std::sin(M_PI * fc * x) / (M_PI * fc * x);
        // A Blackman window: 1 at the centre and 0.42 - 0.5 + 0.08 = 0 at the edge, so taps fade
        // out instead of stopping abruptly.
        double win = 0.42 + 0.5 * std::cos(M_PI * x / w) + 0.08 * std::cos(2 * M_PI * x / w);
        sum += win * (double(audio.channels[0][k]) * s);
    }
    // Exact equality holds as long as the resampler sums in double in the same order and rounds to
    // float at the end.
    EXPECT_EQ(out.channels[0][100], float(sum * fc));
    // Away from the edges the tone keeps its frequency and its level.
    double maxError = 0;
    // Near the ends the kernel reaches past the signal and the level drops. That affects about 49
    // output frames on each side, so leaving out 200 is ample.
    for (std::size_t i = 200; i < 4600; ++i) {
        maxError =
            std::max(maxError, std::fabs(out.channels[0][i] - 0.8 * std::sin(2 * M_PI * 1000 * i / 48000.0)));
    }
    EXPECT_LT(maxError, 0.01);
}

TEST(Downmix, AveragesInSinglePrecision) {
    AudioData stereo;
    stereo.sampleRate = 22050;
    stereo.channels = {{0.5f, 1.0f}, {-0.5f, 0.0f}};
    AudioData mono = downmixToMono(stereo);
    EXPECT_EQ(mono.sampleRate, 22050);
    EXPECT_EQ(mono.channels, (std::vector<std::vector<float>>{{0.0f, 0.5f}}));
    AudioData three;
    three.channels = {{0.1f}, {0.2f}, {0.3f}};
    // Each channel is divided by the count before it is added, starting with the first channel.
    // Adding first and dividing once could differ in the last bit.
    const float expected = 0.3f / 3.0f + (0.2f / 3.0f + (0.1f / 3.0f + 0.0f));
    EXPECT_EQ(downmixToMono(three).channels[0][0], expected);
    AudioData none;
    // No channels at all still give one channel, with no samples in it, so the result counts as
    // mono.
    EXPECT_EQ(downmixToMono(none).channels, (std::vector<std::vector<float>>{{}}));
}

}  // namespace
