// Outside programs read what qb_assets audio writes: ffmpeg decodes its VAG files, soxi, sox and
// Python's wave module read its WAV files, and sox's own converter resamples the same tones. They
// confirm the outputs; the expected values come from the files and the tool, never from them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "audio_fixtures.h"
#include "tool_harness.h"
#include "tools/assets/wav_codec.h"

namespace {

using assets_test::readFile;
using assets_test::runProgram;
using assets_test::runTool;
using assets_test::ScratchFolder;
using assets_test::writeFile;

constexpr double pi = std::numbers::pi;

// Joins little-endian byte pairs: FE FF gives 65534, which the cast turns into -2. An odd last
// byte is ignored by the halved size.
std::vector<std::int16_t> pcmOf(const Bytes& raw) {
    std::vector<std::int16_t> out(raw.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    return out;
}

// A failed read is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value, so the caller carries on with whatever audio holds.
AudioData readWavFile(const std::string& path) {
    Bytes bytes = readFile(path);
    WavInfo info;
    AudioData audio;
    std::string error;
    EXPECT_TRUE(readWav(bytes.data(), bytes.size(), info, &audio, error)) << path << ": " << error;
    return audio;
}

std::vector<int> mixedTone(std::size_t frames, std::uint32_t seed) {
    std::vector<int> values;
    std::uint32_t noise = seed;
    for (std::size_t i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps at 2^32, so the sequence is the same on every platform. The
        // top 16 bits are then scaled to between -1 and 1.
        noise = noise * 1664525u + 1013904223u;
        double v = 0.4 * std::sin(2 * pi * 440 * i / 22050.0) + 0.2 * std::sin(2 * pi * 3100 * i / 22050.0) +
                   0.02 * (double(noise >> 16) / 32768.0 - 1.0);
        values.push_back(int(std::lround(v * 32767)));
    }
    return values;
}

TEST(AudioPeers, FfmpegDecodesEncodedVagLikeTheTool) {
    ScratchFolder folder;
    const std::size_t frames = 22050;
    std::vector<int> source = mixedTone(frames, 7);
    writeFile(folder / "in.wav", audio_fixture::wav16(1, 22050, source));
    ASSERT_EQ(runTool({"audio", "encode", folder / "in.wav", folder / "x.vag"}).status, 0);
    ASSERT_EQ(runTool({"audio", "decode", folder / "x.vag", folder / "ours.wav"}).status, 0);
    auto ff = runProgram("ffmpeg", {"-v", "error", "-f", "vag", "-i", folder / "x.vag", "-f", "s16le", "-y",
                                    folder / "ffmpeg.raw"});
    ASSERT_EQ(ff.status, 0) << ff.err;

    std::vector<std::int16_t> theirs = pcmOf(readFile(folder / "ffmpeg.raw"));
    Bytes ours = readFile(folder / "ours.wav");
    // The 44 bytes skipped are the RIFF header (12), the fmt chunk (8 + 16) and the data chunk's
    // header (8). This holds only while the tool writes no other chunk before the samples.
    std::vector<std::int16_t> mine = pcmOf(Bytes(ours.begin() + 44, ours.end()));
    // Rounded up to whole blocks of 28 samples: 22050 frames need 788 blocks. The decoded file has
    // one block more, 789 * 28 = 22092 samples.
    const std::size_t n = (frames + 27) / 28;
    ASSERT_EQ(mine.size(), 28 * (n + 1));
    // The loop below indexes theirs by the length of mine, so this has to stop the test if ffmpeg
    // gave fewer samples.
    ASSERT_GE(theirs.size(), mine.size());  // ffmpeg decodes the end frame as well
    int worst = 0;
    for (std::size_t i = 0; i < mine.size(); ++i)
        worst = std::max(worst, std::abs(int(mine[i]) - int(theirs[i])));
    // One step of difference leaves room for the two decoders to round differently.
    EXPECT_LE(worst, 1);

    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        signal += double(source[i]) * source[i];
        // The decoded sound starts one block late, so source sample i is compared with decoded
        // sample 28 + i. Without the shift the ratio would measure the delay and not the coding
        // loss.
        noise += std::pow(double(theirs[28 + i]) - source[i], 2);
    }
    // 20 dB means the tone carries at least 100 times the power of the error. Only ffmpeg's
    // samples are used, so the encoder is judged without the tool's own decoder.
    EXPECT_GT(10 * std::log10(signal / noise), 20.0);
}

// The first number after a label in a program's report.
double numberAfter(const std::string& text, const std::string& label) {
    std::size_t at = text.find(label);
    // NaN fails any EXPECT_NEAR, so a missing label cannot pass as a reading.
    if (at == std::string::npos) return std::nan("");
    std::istringstream in(text.substr(at + label.size()));
    double value = std::nan("");
    in >> value;
    return value;
}

TEST(AudioPeers, SoxSoxiAndPythonReadWrittenWavs) {
    ScratchFolder folder;
    std::vector<int> stereo;
    // The channels differ in both pitch and level, and the left one at 16000 sets the peak that
    // normalising works from.
    for (int i = 0; i < 32000; ++i) {
        stereo.push_back(int(std::lround(16000 * std::sin(2 * pi * 500 * i / 32000.0))));
        stereo.push_back(int(std::lround(8000 * std::sin(2 * pi * 700 * i / 32000.0))));
    }
    writeFile(folder / "in.wav", audio_fixture::wav16(2, 32000, stereo));
    auto norm = runTool({"audio", "normalize", folder / "in.wav", folder / "out.wav", "--peak", "-3"});
    ASSERT_EQ(norm.status, 0) << norm.err;
    ASSERT_EQ(runTool({"audio", "encode", folder / "in.wav", folder / "x.vag"}).status, 0);
    ASSERT_EQ(runTool({"audio", "decode", folder / "x.vag", folder / "dec.wav"}).status, 0);

    for (const char* name : {"out.wav", "dec.wav"}) {
        const std::string path = folder / name;
        AudioData audio = readWavFile(path);
        // The peak is taken over both channels, to match the overall figure of sox and the maximum
        // Python takes over interleaved samples.
        float peak = 0;
        for (const auto& channel : audio.channels) {
            for (float v : channel) peak = std::max(peak, std::fabs(v));
        }
        const std::string frames = std::to_string(audio.frameCount());

        auto rate = runProgram("soxi", {"-r", path});
        auto channels = runProgram("soxi", {"-c", path});
        auto samples = runProgram("soxi", {"-s", path});
        // The output is compared whole, including the newline soxi ends it with.
        EXPECT_EQ(rate.out, std::to_string(audio.sampleRate) + "\n") << name;
        EXPECT_EQ(channels.out, "2\n") << name;
        EXPECT_EQ(samples.out, frames + "\n") << name;

        auto stats = runProgram("sox", {path, "-n", "stats"});
        ASSERT_EQ(stats.status, 0) << stats.err;
        // sox prints its statistics on stderr, and for stereo the overall column comes before the
        // two channels, so the first number is the one to compare.
        EXPECT_NEAR(numberAfter(stats.err, "Pk lev dB"), 20 * std::log10(peak), 0.01) << name;

        auto py = runProgram("python3",
                             {"-c",
                              "import sys, wave, array\n"
                              "w = wave.open(sys.argv[1])\n"
                              "a = array.array('h', w.readframes(w.getnframes()))\n"
                              "print(w.getframerate(), w.getnchannels(), w.getnframes(), w.getsampwidth(),"
                              " max(abs(v) for v in a))\n",
                              path});
        ASSERT_EQ(py.status, 0) << py.err;
        // The fields are rate, channels, frames, bytes per sample and largest magnitude.
        // Multiplying the float peak by 32768 has to give back the stored integer exactly.
        EXPECT_EQ(py.out, std::to_string(audio.sampleRate) + " 2 " + frames + " 2 " +
                              std::to_string(std::lround(peak * 32768)) + "\n")
            << name;
    }
    // --peak -3 put the loudest sample of the normalised file at -3 dBFS, as sox measures it.
    auto stats = runProgram("sox", {folder / "out.wav", "-n", "stats"});
    // -3 dB is about 0.708 of full scale.
    EXPECT_NEAR(numberAfter(stats.err, "Pk lev dB"), -3.0, 0.01);
}

// The strongest frequency near `around` (by a fine scan of single-bin transforms) and the RMS level.
std::pair<double, double> toneOf(const std::vector<float>& x, double rate, double around) {
    // Starting below zero lets the first frequency scanned win even for silence, whose power is 0.
    double bestFreq = 0, bestPower = -1;
    // The first and last tenths are left out, so that the ends of a resampled tone, where the
    // filter runs past the signal, do not count. Of 24000 samples, 2400 to 21599 are used.
    const std::size_t from = x.size() / 10, to = x.size() - x.size() / 10;
    // A step of 0.25 is exact in binary, so the scan covers both ends in 161 steps.
    for (double f = around - 20; f <= around + 20; f += 0.25) {
        double re = 0, im = 0;
        for (std::size_t i = from; i < to; ++i) {
            re += x[i] * std::cos(2 * pi * f * i / rate);
            im += x[i] * std::sin(2 * pi * f * i / rate);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            bestFreq = f;
        }
    }
    // The level is that of everything in the window, not only of the best frequency, so added
    // noise or distortion would show in it too.
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return {bestFreq, std::sqrt(sum / double(to - from))};
}

TEST(AudioPeers, ResampledTonesMatchSoxVeryHighQuality) {
    ScratchFolder folder;
    struct Case {
        std::uint32_t rate;
        double frequency;
    };
    // Three ratios to 48000: 3/2, 160/147 and 320/147. The 9000 Hz tone lies close under the 11025
    // Hz limit of its 22050 Hz file, where a weak filter would lower its level.
    const Case cases[] = {{32000, 1000}, {44100, 3000}, {22050, 9000}};
    for (const Case& c : cases) {
        std::vector<int> values;
        // Half a second of input, which at 48000 Hz is 24000 frames for each of the three rates.
        for (std::uint32_t i = 0; i < c.rate / 2; ++i) {
            values.push_back(int(std::lround(20000 * std::sin(2 * pi * c.frequency * i / c.rate))));
        }
        writeFile(folder / "in.wav", audio_fixture::wav16(1, c.rate, values));
        auto ours =
            runTool({"audio", "normalize", folder / "in.wav", folder / "ours.wav", "--rate", "48000"});
        ASSERT_EQ(ours.status, 0) << ours.err;
        auto sox = runProgram("sox", {folder / "in.wav", "-r", "48000", folder / "sox.wav", "rate", "-v"});
        ASSERT_EQ(sox.status, 0) << sox.err;
        AudioData a = readWavFile(folder / "ours.wav"), b = readWavFile(folder / "sox.wav");
        EXPECT_EQ(a.sampleRate, 48000);
        // Two frames of slack allow the two converters to round the length or finish the tail
        // differently.
        EXPECT_NEAR(double(a.frameCount()), double(b.frameCount()), 2.0) << c.rate;
        auto [fa, la] = toneOf(a.channels[0], 48000, c.frequency);
        auto [fb, lb] = toneOf(b.channels[0], 48000, c.frequency);
        EXPECT_NEAR(fa, fb, 0.5) << c.rate;
        // Agreement with sox alone would not show a pitch error common to both, so the tone is
        // also held to the frequency it was made with.
        EXPECT_NEAR(fa, c.frequency, 0.5) << c.rate;
        // 0.1 dB allows the levels to differ by about 1.2 percent.
        EXPECT_NEAR(20 * std::log10(la / lb), 0.0, 0.1) << c.rate;
    }
}

}  // namespace
