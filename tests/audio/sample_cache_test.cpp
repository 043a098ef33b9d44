// The sample cache over a real asset folder: one read and one message per resolved path.
#include "audio/sample_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/vfs.h"
#include "support/test_files.h"

namespace {

// Checks which loads reach the asset folder and which are answered from the cache, using the
// messages on stderr as the evidence. Small WAV files are written to a temporary folder and
// mounted in a Vfs, and load captures what a request prints. A repeated request must be silent and
// return the same shared sample, including after a failed read or decode.
void put(std::string& a_bytes, std::uint32_t a_value, int a_size) {
    for (int i = 0; i < a_size; ++i) a_bytes.push_back(static_cast<char>(a_value >> (8 * i)));
}

// Mono integer PCM at 22050 Hz. The RIFF size is 20 bytes of tags and chunk headers plus the 16 of
// fmt and the data.
std::string wav(std::uint16_t a_bits, const std::string& a_data) {
    std::string fmt;
    put(fmt, 1, 2);
    put(fmt, 1, 2);
    put(fmt, 22050, 4);
    put(fmt, 22050 * a_bits / 8, 4);
    put(fmt, a_bits / 8, 2);
    put(fmt, a_bits, 2);
    std::string bytes = "RIFF";
    put(bytes, static_cast<std::uint32_t>(20 + fmt.size() + a_data.size()), 4);
    bytes += "WAVEfmt ";
    put(bytes, static_cast<std::uint32_t>(fmt.size()), 4);
    bytes += fmt + "data";
    put(bytes, static_cast<std::uint32_t>(a_data.size()), 4);
    return bytes + a_data;
}

// Returns what the request printed. A failed load must still give a sample, and the non-fatal
// EXPECT_NE lets the capture be closed even when it does not.
std::string load(SampleCache& a_cache, const std::string& a_path, const Vfs* a_vfs,
                 std::shared_ptr<const Sample>* a_sample = nullptr, const AssetPathResolver& a_resolve = {}) {
    testing::internal::CaptureStderr();
    std::shared_ptr<const Sample> sample = a_cache.loadSampleShared(a_path, a_vfs, a_resolve);
    if (a_sample != nullptr) *a_sample = sample;
    EXPECT_NE(sample, nullptr);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(SampleCache, EachPathIsReadAndReportedOnce) {
    testfiles::TempDir dir;
    // The explicit length keeps the leading zero byte from ending the string. The samples are
    // 0x4000 and 0xC000, which decode to 0.5 and -0.5.
    const std::string good = wav(16, std::string("\x00\x40\x00\xC0", 4));
    testfiles::writeBytes(dir / "snd/good.wav", good);
    // Readable, but 24-bit data is expected to fail in decoding, which gives a different message
    // from a missing file.
    testfiles::writeBytes(dir / "snd/deep.wav", wav(24, std::string(6, '\x01')));
    Vfs vfs;
    ASSERT_TRUE(vfs.addAssetDirectory(dir.path()));
    SampleCache cache;

    struct Case {
        std::string path;
        std::string message;
        std::size_t frames;
    };
    const Case cases[] = {
        {"snd/good.wav", "", 2},
        {"snd/missing.vag", "audio: failed to read sample 'snd/missing.vag'\n", 0},
        {"snd/deep.wav",
         "audio: failed to decode sample 'snd/deep.wav' (" +
             std::to_string(wav(24, std::string(6, '\x01')).size()) + " bytes)\n",
         0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const Sample> first;
        std::shared_ptr<const Sample> second;
        EXPECT_EQ(load(cache, c.path, &vfs, &first), c.message) << c.path;
        // Silence here shows that failures are remembered too, so a missing file is not reported
        // on each request.
        EXPECT_EQ(load(cache, c.path, &vfs, &second), "") << c.path;
        EXPECT_EQ(first, second) << c.path;
        EXPECT_EQ(first->frames.size(), c.frames) << c.path;
    }
    std::shared_ptr<const Sample> sample;
    load(cache, "snd/good.wav", &vfs, &sample);
    EXPECT_EQ(sample->rate, 22050);
    EXPECT_EQ(sample->frames[0], 0.5f);

    // Unloading forgets the entry, not the shares already handed out.
    cache.unloadSample("snd/missing.vag", {});
    // The message returns because unloading dropped the remembered failure and the path was read
    // again.
    EXPECT_EQ(load(cache, "snd/missing.vag", &vfs), "audio: failed to read sample 'snd/missing.vag'\n");
    cache.unloadSample("snd/good.wav", {});
    EXPECT_EQ(sample->frames.size(), 2u);
}

TEST(SampleCache, KeysAreResolvedPathsAndNothingIsReadBeforeMounting) {
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "snd/en/voice.wav", wav(16, std::string("\x00\x20", 2)));
    Vfs vfs;
    ASSERT_TRUE(vfs.addAssetDirectory(dir.path()));
    // Maps one path to its English variant and passes others through, so the direct request below
    // resolves to the same key.
    const AssetPathResolver toEnglish = [](const std::string& a_path) {
        return a_path == "snd/voice.wav" ? std::string("snd/en/voice.wav") : a_path;
    };
    SampleCache cache;
    std::shared_ptr<const Sample> viaVariant;
    std::shared_ptr<const Sample> direct;
    EXPECT_EQ(load(cache, "snd/voice.wav", &vfs, &viaVariant, toEnglish), "");
    EXPECT_EQ(load(cache, "snd/en/voice.wav", &vfs, &direct, toEnglish), "");
    // The same pointer, not merely equal contents: both requests share one entry.
    EXPECT_EQ(viaVariant, direct);
    EXPECT_EQ(viaVariant->frames.size(), 1u);

    SampleCache unmounted;
    std::shared_ptr<const Sample> empty;
    // Without a Vfs the answer is an empty sample at 44100 Hz, and no failure is reported.
    EXPECT_EQ(load(unmounted, "snd/en/voice.wav", nullptr, &empty), "");
    EXPECT_TRUE(empty->frames.empty());
    EXPECT_EQ(empty->rate, 44100);
}
