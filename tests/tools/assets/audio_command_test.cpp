// qb_assets audio, run as a user would: its lines, statuses and the files it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio_fixtures.h"
#include "tool_harness.h"
#include "tools/assets/vag_codec.h"
#include "tools/assets/wav_codec.h"

namespace {

namespace fs = std::filesystem;
using assets_test::readFile;
using assets_test::readText;
using assets_test::runTool;
using assets_test::ScratchFolder;
using assets_test::writeFile;
using audio_fixture::fmtBody;
using audio_fixture::riff;
using audio_fixture::wav16;

std::string usage() {
    return readText("golden/audio_usage.txt");
}

// The list is taken by value, so the insertion leaves the arguments of the test case as they were.
std::vector<std::string> audio(std::vector<std::string> args) {
    args.insert(args.begin(), "audio");
    return args;
}

AudioData readBackWav(const std::string& path) {
    Bytes bytes = readFile(path);
    WavInfo info;
    AudioData audio;
    std::string error;
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. After a failed read the caller still gets whatever was filled in.
    EXPECT_TRUE(readWav(bytes.data(), bytes.size(), info, &audio, error)) << error;
    EXPECT_EQ(info.bitsPerSample, 16);
    return audio;
}

// A tone in 16-bit values, interleaved over the channels with a level per channel.
std::vector<int> tone(std::size_t frames, double cycles, std::vector<double> levels) {
    std::vector<int> values;
    for (std::size_t i = 0; i < frames; ++i) {
        // The angle grows by `cycles` radians per frame, so 0.1 gives a period of about 63 frames.
        // All levels of one frame are pushed before the next frame, which is the interleaving a
        // WAV file expects.
        for (double level : levels) values.push_back(int(std::lround(level * 32767 * std::sin(cycles * i))));
    }
    return values;
}

TEST(AudioCommandLine, NeedsLinesCountBeforeOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string u = usage();
    // Stops at an empty golden text, so the cases are compared with real usage lines.
    ASSERT_FALSE(u.empty());
    // The number of words decides which complaints appear. "decode a.vag --bogus" has two and gets
    // the unknown option line first, while "decode a b --bogus" has three and gets the needs line
    // alone. A missing option value is reported without the usage text.
    const Case cases[] = {
        {{"info"}, "qb_assets: audio info needs FILE\n" + u + "\n"},
        {{"info", "--bogus"},
         "qb_assets: unknown option --bogus\nqb_assets: audio info needs FILE\n" + u + "\n"},
        {{"decode", "a.vag"}, "qb_assets: audio decode needs IN OUT\n" + u + "\n"},
        {{"decode", "a.vag", "--bogus"},
         "qb_assets: unknown option --bogus\nqb_assets: audio decode needs IN OUT\n" + u + "\n"},
        {{"decode", "a", "b", "--bogus"}, "qb_assets: audio decode needs IN OUT\n" + u + "\n"},
        {{"encode", "a.wav", "b.vag", "--name"}, "qb_assets: audio encode needs IN OUT\n" + u + "\n"},
        {{"normalize", "a.wav", "--mono"}, "qb_assets: audio normalize needs IN OUT\n" + u + "\n"},
        {{"normalize", "a", "b", "--znarc"}, "qb_assets: --znarc needs a value\n"},
    };
    for (const Case& c : cases) {
        auto r = runTool(audio(c.args));
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(AudioInfo, ReportsWavVagAndWhatTheGameDecodes) {
    ScratchFolder folder;
    // The host mixes to mono: (16384 - 16384) / 2 = 0 and (8192 + 0) / 2 = 4096. That peak is 4096
    // / 32768 = 0.125, the -18.1 dBFS expected below.
    writeFile(folder / "tone.wav", wav16(2, 32000, {16384, -16384, 8192, 0}));
    // The three-byte LIST chunk is padded to an even length, so the data starts at 12 + 24 + 8 + 4
    // + 8 = 56.
    writeFile(folder / "adpcm.wav",
              riff({{"fmt ", fmtBody(2, 1, 22050, 4)}, {"LIST", {1, 2, 3}}, {"data", Bytes(100, 0x11)}}));
    AudioData mono;
    mono.sampleRate = 22050;
    // 56 samples fill two VAG frames of 28. The file holds four frames, of which three decode,
    // giving 84 samples; the level 0.25 is -12.0 dBFS.
    mono.channels = {std::vector<float>(56, 0.25f)};
    writeFile(folder / "voice.vag", writeVag(mono, "voice"));
    // Without a header the bytes are read as frames of 16, so 64 zeros make four. Their peak is 0,
    // whose logarithm prints as -inf.
    writeFile(folder / "zero.vag", Bytes(64, 0));
    writeFile(folder / "text.txt", std::string("hello, this is not audio at all"));

    auto r = runTool(audio(
        {"info", folder / "tone.wav", folder / "adpcm.wav", folder / "voice.vag", folder / "zero.vag"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              folder / "tone.wav" +
                  ": WAV format 1, 2 ch, 32000 Hz, 16-bit, 2 frames (0.000 s)\n"
                  "  chunks: fmt (16) data(8)\n"
                  "  data at byte 44\n"
                  "  host decodes 2 mono frames at 32000 Hz (0.000 s), peak -18.1 dBFS\n" +
                  folder / "adpcm.wav" +
                  ": WAV format 2, 1 ch, 22050 Hz, 4-bit, 100 frames (0.005 s) - unsupported encoding "
                  "(format 2, 4-bit); use PCM 8/16/24/32-bit or float\n"
                  "  chunks: fmt (16) LIST(3) data(100)\n"
                  "  data at byte 56\n"
                  "  host decodes nothing (silent)\n" +
                  folder / "voice.vag" +
                  ": VAG with header, version 0x00020001 (HE-VAG), 1 ch, 22050 Hz, data 64 bytes, "
                  "4 frame(s)/channel, name \"voice\"\n"
                  "  host decodes 84 mono frames at 22050 Hz (0.004 s), peak -12.0 dBFS\n" +
                  folder / "zero.vag" +
                  ": VAG headerless, version 0x00000000, 1 ch, 44100 Hz, data 0 bytes, 4 frame(s)/channel, "
                  "name \"\"\n"
                  "  host decodes 84 mono frames at 44100 Hz (0.002 s), peak -inf dBFS\n");

    // The unreadable file stands in the middle to show that the files after it are still reported,
    // though the status becomes 1.
    auto mixed = runTool(audio({"info", folder / "tone.wav", folder / "missing.wav", folder / "text.txt"}));
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out.find(folder / "tone.wav: WAV format 1"), 0u);
    EXPECT_NE(mixed.out.find(folder / "text.txt: not WAV (not a RIFF/WAVE file) or VAG (not a VAG file)\n"),
              std::string::npos);
    // The search starts at the last file's own line, so the host lines of the earlier file do not
    // count.
    EXPECT_EQ(mixed.out.find("host", mixed.out.find("text.txt")), std::string::npos);
    // The match stops at the bracket, leaving the reason text open.
    EXPECT_EQ(mixed.err.rfind("cannot read " + (folder / "missing.wav") + " (", 0), 0u) << mixed.err;
}

TEST(AudioInfo, ReadsArchivePathsAndNamesTheMountError) {
    ScratchFolder folder;
    Bytes sample = wav16(1, 44100, {1000, 2000, 3000});
    writeFile(folder / "game.znarc", assets_test::buildArchive({{"Trundel/sfx/a.wav", sample}}));
    // With --znarc the name is looked up inside the archive, and the report shows that name and
    // not a path on disk.
    auto r = runTool(audio({"info", "--znarc", folder / "game.znarc", "Trundel/sfx/a.wav"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Trundel/sfx/a.wav: WAV format 1, 1 ch, 44100 Hz, 16-bit, 3 frames", 0), 0u)
        << r.out;

    // An archive that cannot be mounted surfaces as an unreadable input, with the archive named in
    // the reason.
    auto missing = runTool(audio({"decode", "--znarc", folder / "none.znarc", "x.vag", folder / "x.wav"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("qb_assets: cannot read x.vag (", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("none.znarc"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(folder / "x.wav"));
}

TEST(AudioConvert, EncodeThenDecodeKeepsTheLayout) {
    ScratchFolder folder;
    writeFile(folder / "in.wav", wav16(2, 32000, tone(100, 0.1, {0.5, -0.25})));
    // The "out" folder does not exist yet, so the command has to create it. No --name is given, so
    // the name stored in the header comes from the output file, "voice".
    auto enc = runTool(audio({"encode", folder / "in.wav", folder / "out/voice.vag"}));
    EXPECT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.out, "wrote " + (folder / "out/voice.vag") + ": 2 ch, 32000 Hz, 100 frames\n");
    Bytes vag = readFile(folder / "out/voice.vag");
    // A 48-byte header, then six 16-byte frames for each of two channels. The 100 samples need
    // four frames of 28, with one silent frame before them and one after that yields no samples:
    // 48 + 192 = 240 bytes.
    ASSERT_EQ(vag.size(), 48u + 2 * 16 * 6);
    EXPECT_EQ(std::string(vag.begin() + 32, vag.begin() + 38), std::string("voice\0", 6));

    auto dec = runTool(audio({"decode", folder / "out/voice.vag", folder / "back.wav"}));
    EXPECT_EQ(dec.status, 0) << dec.err;
    // Five frames of 28 decode: the silent first one and four of sound, the last filled up from
    // 100 to 112 samples.
    EXPECT_EQ(dec.out, "wrote " + (folder / "back.wav") + ": 2 ch, 32000 Hz, 140 frames\n");
    AudioData back = readBackWav(folder / "back.wav");
    EXPECT_EQ(back.sampleRate, 32000);
    ASSERT_EQ(back.frameCount(), 140u);
    EXPECT_EQ(back.channels[0][0], 0.0f);
    // Skips the 28 silent samples to reach source frame 10, where the angle is 0.1 * 10 = 1.0. The
    // coding is lossy, so the values are compared with a tolerance.
    EXPECT_NEAR(back.channels[0][28 + 10], 0.5 * std::sin(1.0), 0.01);
    EXPECT_NEAR(back.channels[1][28 + 10], -0.25 * std::sin(1.0), 0.01);

    auto named =
        runTool(audio({"encode", folder / "in.wav", folder / "n.vag", "--name=abcdefghijklmnopqrst"}));
    EXPECT_EQ(named.status, 0) << named.err;
    Bytes n = readFile(folder / "n.vag");
    // The name field holds 16 bytes, so the twenty letters are cut after "p" and no closing zero
    // is left.
    EXPECT_EQ(std::string(n.begin() + 32, n.begin() + 48), "abcdefghijklmnop");
}

TEST(AudioConvert, FailuresWriteNothing) {
    ScratchFolder folder;
    // Sixty values make ten frames of six channels.
    std::vector<int> six(6 * 10, 100);
    writeFile(folder / "six.wav", wav16(6, 48000, six));
    writeFile(folder / "text.vag", std::string("not a sample, not at all"));
    writeFile(folder / "tone.wav", wav16(1, 22050, {1, 2, 3}));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The cases share one output path that must stay absent, so a file left by any of them would
    // show. A peak far too low gets the same message as one above 0.
    const Case cases[] = {
        {{"encode", folder / "six.wav", folder / "out"},
         "qb_assets: VAG holds mono or stereo; normalize --mono first\n"},
        {{"decode", folder / "text.vag", folder / "out"},
         "qb_assets: " + (folder / "text.vag") + ": not a VAG file\n"},
        {{"encode", folder / "text.vag", folder / "out"},
         "qb_assets: " + (folder / "text.vag") + ": not a RIFF/WAVE file\n"},
        {{"normalize", folder / "tone.wav", folder / "out", "--rate", "22050"},
         "qb_assets: --rate must be 44100 or 48000\n"},
        {{"normalize", folder / "tone.wav", folder / "out", "--peak", "1"},
         "qb_assets: --peak must be at most 0 dBFS\n"},
        {{"normalize", folder / "tone.wav", folder / "out", "--peak", "-9999"},
         "qb_assets: --peak must be at most 0 dBFS\n"},
    };
    for (const Case& c : cases) {
        auto r = runTool(audio(c.args));
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(folder / "out")) << c.args.back();
    }
    // The rate is tested only once the input was read.
    auto unread = runTool(audio({"normalize", folder / "none.wav", folder / "out", "--rate", "22050"}));
    EXPECT_EQ(unread.err.rfind("qb_assets: cannot read " + (folder / "none.wav"), 0), 0u) << unread.err;
    // A 1 Hz file grows 48000 times: refused before the output is allocated.
    writeFile(folder / "slow.wav", wav16(1, 1, std::vector<int>(6000, 0)));
    // At the 48000 Hz chosen here, 6000 frames become 288000000. Samples are held as four-byte
    // floats, so that is 1152000000 bytes, over the limit of 1073741824.
    auto slow = runTool(audio({"normalize", folder / "slow.wav", folder / "out"}));
    EXPECT_EQ(slow.status, 1);
    EXPECT_EQ(slow.err, "qb_assets: " + (folder / "slow.wav") +
                            ": 288000000 frames at 48000 Hz is more than 1 GiB of samples\n");
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST(AudioNormalize, RateChannelsAndPeak) {
    ScratchFolder folder;
    writeFile(folder / "stereo32k.wav", wav16(2, 32000, tone(3200, 0.05, {0.5, 0.25})));
    writeFile(folder / "quad.wav", wav16(4, 44100, tone(441, 0.05, {0.4, 0.4, 0.4, 0.4})));
    std::vector<int> square;
    // The sign flips after every ten samples at full level, which leaves the resampler no
    // headroom.
    for (int i = 0; i < 2205; ++i) square.push_back((i / 10) % 2 ? -32767 : 32767);
    writeFile(folder / "loud.wav", wav16(1, 22050, square));

    auto up = runTool(audio({"normalize", folder / "stereo32k.wav", folder / "a.wav"}));
    EXPECT_EQ(up.status, 0) << up.err;
    // 3200 frames at 32000 Hz last 0.1 seconds, which is 4800 frames at 48000 Hz. Stereo is kept
    // without --mono.
    EXPECT_EQ(up.out, "wrote " + (folder / "a.wav") + ": 2 ch, 48000 Hz, 16-bit, 4800 frames\n");
    AudioData a = readBackWav(folder / "a.wav");
    EXPECT_EQ(a.sampleRate, 48000);
    EXPECT_EQ(a.channelCount(), 2u);

    auto quad = runTool(audio({"normalize", folder / "quad.wav", folder / "b.wav"}));
    EXPECT_EQ(quad.status, 0) << quad.err;
    // More than two channels are mixed down even without --mono. The rate is already an accepted
    // one, so the 441 frames keep their number.
    EXPECT_EQ(quad.out, "note: 4 channels downmixed to mono\nwrote " + (folder / "b.wav") +
                            ": 1 ch, 44100 Hz, 16-bit, 441 frames\n");

    auto peak = runTool(audio(
        {"normalize", folder / "stereo32k.wav", folder / "c.wav", "--peak", "0", "--mono", "--rate=44100"}));
    EXPECT_EQ(peak.status, 0) << peak.err;
    AudioData c = readBackWav(folder / "c.wav");
    EXPECT_EQ(c.sampleRate, 44100);
    ASSERT_EQ(c.channelCount(), 1u);
    float loudest = 0;
    for (float v : c.channels[0]) loudest = std::max(loudest, std::fabs(v));
    // The largest 16-bit value is 32767 and reading divides by 32768, so a peak of 0 dBFS comes
    // back just under 1.
    EXPECT_EQ(loudest, 32767 / 32768.0f);
    // Only a decimal number is read: "nan" reads as 0 dBFS and cannot silence the file.
    auto notANumber = runTool(audio({"normalize", folder / "stereo32k.wav", folder / "n.wav", "--peak", "nan",
                                     "--mono", "--rate=44100"}));
    EXPECT_EQ(notANumber.status, 0) << notANumber.err;
    // The other options are those used for c.wav, whose peak was 0, so equal bytes prove the value
    // was taken as 0.
    EXPECT_EQ(readFile(folder / "n.wav"), readFile(folder / "c.wav"));

    // A full-scale square wave resampled overshoots: clipped with a note, or scaled with --peak.
    auto clip = runTool(audio({"normalize", folder / "loud.wav", folder / "d.wav"}));
    EXPECT_EQ(clip.status, 0) << clip.err;
    // The match ends after "1.", so the test requires a peak above full scale without fixing its
    // decimals.
    EXPECT_EQ(clip.out.rfind("note: resampling overshoot (peak 1.", 0), 0u) << clip.out;
    EXPECT_NE(clip.out.find(") clipped; pass --peak -1 to scale instead\nwrote "), std::string::npos);
    // -6.0206 dB is a factor of 10^(-6.0206 / 20) = 0.5. Scaling brings the overshoot under the
    // limit, so no note is expected, and the result may differ by one 16-bit step.
    auto scaled = runTool(audio({"normalize", folder / "loud.wav", folder / "e.wav", "--peak", "-6.0206"}));
    EXPECT_EQ(scaled.status, 0) << scaled.err;
    EXPECT_EQ(scaled.out.find("note:"), std::string::npos);
    AudioData e = readBackWav(folder / "e.wav");
    loudest = 0;
    for (float v : e.channels[0]) loudest = std::max(loudest, std::fabs(v));
    EXPECT_NEAR(loudest, 0.5, 1.0 / 32768);
}

}  // namespace
