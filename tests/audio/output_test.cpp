// The mixer on a real output: SDL's disk driver captures exactly the floats the callback put, which
// must equal a mix computed here from the voices' arithmetic; the dummy driver carries a soak.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/core/sample.h"
#include "audio/game_audio.h"
#include "audio/mixer.h"
#include "platform/sdl/audio_stream.h"
#include "support/test_files.h"

namespace {

// Checks the mixer by opening outputs through SDL and looking at what comes out. The capture test
// encodes WAV files in memory, decodes and queues them, lets the disk driver write the mix to a
// file and compares that float by float with goldenMix. The soak keeps 512 looping voices running
// while the main thread changes volumes, then reads the callback statistics. The last test has no
// output at all and shows that voices still run out through the regular updates. The driver is
// chosen through the environment, so it has to be set before openOutput.
void put(std::vector<std::uint8_t>& a_bytes, std::uint32_t a_value, int a_size) {
    for (int i = 0; i < a_size; ++i) a_bytes.push_back(static_cast<std::uint8_t>(a_value >> (8 * i)));
}

// Builds a WAV file with a 16-byte fmt chunk. Format 1 is integer PCM and 3 is IEEE float; a_data
// must already be interleaved little-endian samples.
std::vector<std::uint8_t> wavFile(std::uint16_t a_format, std::uint16_t a_channels, std::uint32_t a_rate,
                                  std::uint16_t a_bits, const std::vector<std::uint8_t>& a_data) {
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    put(bytes, static_cast<std::uint32_t>(36 + a_data.size()), 4);
    for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<std::uint8_t>(c));
    put(bytes, 16, 4);
    put(bytes, a_format, 2);
    put(bytes, a_channels, 2);
    put(bytes, a_rate, 4);
    // Bytes per second, for example 48000 * 2 * 16 / 8 = 192000; the next field is the bytes per
    // frame, here 4.
    put(bytes, a_rate * a_channels * a_bits / 8, 4);
    put(bytes, a_channels * a_bits / 8, 2);
    put(bytes, a_bits, 2);
    for (char c : std::string("data")) bytes.push_back(static_cast<std::uint8_t>(c));
    put(bytes, static_cast<std::uint32_t>(a_data.size()), 4);
    bytes.insert(bytes.end(), a_data.begin(), a_data.end());
    return bytes;
}

// One voice as the golden mix plays it: from the start, no loops, to its length or its data's end.
struct GoldenVoice {
    std::int32_t rate;
    std::vector<float> frames;  // the mixdown, computed here
    // 60 plays at the sample's own rate, and 12 more doubles the speed.
    double note;
    float volume;
    // From -1 for left only to 1 for right only.
    float pan;
    // 0 means no limit, so the voice plays to the end of its data.
    double lengthMs;
};

// The result is compared for exact equality, so the float and double types and the order of
// operations matter. Voices are added in list order, since float addition in another order can
// round differently.
std::vector<float> goldenMix(const std::vector<GoldenVoice>& a_voices, float a_master, std::size_t a_frames) {
    std::vector<float> out(2 * a_frames, 0.0f);
    for (const GoldenVoice& v : a_voices) {
        // Source frames per output frame. The 44100 voice at note 72 steps 0.91875 * 2 = 1.8375.
        const double step = v.rate / 48000.0 * std::pow(2.0, (v.note - 60.0) / 12.0);
        // Counts output frames, so 50 ms is 2400 whatever the pitch. The -1 never satisfies the
        // countdown test below and so means unlimited.
        std::int64_t remaining =
            v.lengthMs > 0 ? static_cast<std::int64_t>(std::ceil(48000.0 * v.lengthMs / 1000.0)) : -1;
        const float g = a_master * v.volume;
        // Panning only lowers the far side. At pan 0.25 the left factor is 0.75 and the right
        // stays 1; at pan 0 both are 1.
        const float gainLeft = std::min(1.0f - v.pan, 1.0f) * g;
        const float gainRight = std::min(1.0f + v.pan, 1.0f) * g;
        const std::size_t count = v.frames.size();
        double position = 0.0;
        for (std::size_t j = 0; j < a_frames && position < static_cast<double>(count); ++j) {
            const auto i = static_cast<std::size_t>(position);
            // The last frame has no successor and is interpolated with itself, which keeps the
            // index inside the data.
            const std::size_t next = i + 1 < count ? i + 1 : i;
            const float f = static_cast<float>(position - static_cast<double>(i));
            const float s = (1.0f - f) * v.frames[i] + f * v.frames[next];
            out[2 * j] += s * gainLeft;
            out[2 * j + 1] += s * gainRight;
            position += step;
            // Tested after the frame is written, so a length of 2400 gives exactly 2400 frames.
            if (remaining > 0 && --remaining == 0) break;
        }
    }
    return out;
}

// Answers 0 while the file does not exist yet, so the polling loop can start before the driver has
// created it.
std::uintmax_t fileSize(const std::string& a_path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(a_path, error);
    return error ? 0 : size;
}

}  // namespace

TEST(AudioOutput, DiskCaptureEqualsTheMixComputedFromTheVoices) {
    // Stereo 16-bit at 48 kHz: left and right summed and halved as integers.
    std::vector<std::uint8_t> pcm16;
    std::vector<float> mix16;
    for (int i = 0; i < 3000; ++i) {
        const int left = (i * 37) % 20000 - 10000;
        const int right = -((i * 53) % 15001) + 7001;
        put(pcm16, static_cast<std::uint16_t>(left), 2);
        put(pcm16, static_cast<std::uint16_t>(right), 2);
        // The integer division truncates toward zero. For i = 0 the sum is -10000 + 7001 = -2999,
        // which halves to -1499 and not -1500.
        mix16.push_back(static_cast<float>((left + right) / 2) * (1.0f / 32768.0f));
    }
    // Mono 8-bit at 44.1 kHz.
    std::vector<std::uint8_t> pcm8;
    std::vector<float> mix8;
    for (int i = 0; i < 5000; ++i) {
        const int byte = (i * 11) % 256;
        pcm8.push_back(static_cast<std::uint8_t>(byte));
        // Unsigned 8-bit samples are centred on 128, so byte 0 is -1 and byte 128 is silence.
        mix8.push_back(static_cast<float>(byte - 128) * (1.0f / 128.0f));
    }
    // Stereo float at 22.05 kHz, and a steady mono float at 48 kHz that marks the first frame.
    std::vector<std::uint8_t> f32;
    std::vector<float> mix32;
    for (int i = 0; i < 2000; ++i) {
        const float left = std::sin(i * 0.05f) * 0.8f;
        const float right = std::cos(i * 0.031f) * 0.6f;
        std::uint32_t bits;
        std::memcpy(&bits, &left, 4);
        put(f32, bits, 4);
        std::memcpy(&bits, &right, 4);
        put(f32, bits, 4);
        mix32.push_back((left + right) / 2.0f);
    }
    std::vector<std::uint8_t> steady;
    const float level = 0.1f;
    std::uint32_t levelBits;
    std::memcpy(&levelBits, &level, 4);
    for (int i = 0; i < 48000; ++i) put(steady, levelBits, 4);

    // In the same order as files below, because both are indexed by the same v.
    const std::vector<GoldenVoice> golden = {
        {48000, mix16, 60, 0.5f, -0.5f, 0},
        {44100, mix8, 72, 0.7f, 0.25f, 50},
        {22050, mix32, 55, 1.0f, 1.0f, 0},
        {48000, std::vector<float>(48000, level), 60, 0.3f, 0.0f, 100},
    };
    const std::vector<std::vector<std::uint8_t>> files = {
        wavFile(1, 2, 48000, 16, pcm16), wavFile(1, 1, 44100, 8, pcm8), wavFile(3, 2, 22050, 32, f32),
        wavFile(3, 1, 48000, 32, steady)};

    testfiles::TempDir dir;
    const std::string capture = dir / "capture.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);

    // Longer than the longest voice, the third, which needs about 5812 frames. The comparison
    // therefore also covers the silence after the voices end.
    constexpr std::size_t frames = 12000;
    AudioMixer mixer;
    // Queued before the output opens, so the first callback starts every voice on frame 0.
    mixer.setMasterVolume(0.9f);
    for (std::size_t v = 0; v < golden.size(); ++v) {
        auto sample = std::make_shared<Sample>(decodeSampleFile(files[v].data(), files[v].size()));
        // Checks the decoder's mixdown first, so that a later mismatch points at the mixing and
        // not at the input.
        ASSERT_EQ(sample->frames, golden[v].frames) << "voice " << v;
        ASSERT_EQ(sample->rate, golden[v].rate);
        ASSERT_NE(
            mixer.playSample(sample, golden[v].note, golden[v].volume, golden[v].pan, golden[v].lengthMs), 0);
    }
    ASSERT_TRUE(mixer.openOutput()) << sdl3::SDL_GetError();
    // The device writes silence while it is still paused; a generous amount after the voices is enough.
    const std::uintmax_t wanted = (frames + 64 * 1024) * 8;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fileSize(capture) < wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Closed before reading, so that the capture no longer grows.
    mixer.closeOutput();

    const std::string bytes = testfiles::readBytes(capture);
    // Also catches the wait above running into its 30 second deadline.
    ASSERT_GE(bytes.size(), wanted);
    std::vector<float> captured(bytes.size() / 4);
    std::memcpy(captured.data(), bytes.data(), captured.size() * 4);
    std::size_t start = 0;
    while (start < captured.size() && captured[start] == 0.0f) ++start;
    // A buffer is 1024 stereo frames, or 2048 floats. Any other offset would mean the voices began
    // inside a buffer.
    ASSERT_EQ(start % (2 * 1024), 0u) << "the mix begins with a device buffer";
    ASSERT_GE(captured.size() - start, 2 * frames);
    const std::vector<float> expected = goldenMix(golden, 0.9f, frames);
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < 2 * frames; ++k) {
        // Counts each difference but prints only the first five.
        if (captured[start + k] != expected[k] && ++mismatches <= 5) {
            ADD_FAILURE() << "frame " << k / 2 << (k % 2 ? " right " : " left ") << captured[start + k]
                          << " != " << expected[k];
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(mixer.isVoiceValid(1));  // ended on the audio thread, collected here
}

TEST(AudioOutput, SoakOf512VoicesUnderTheDummyDriverSkipsNothing) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    GameAudio audio;
    audio.setMasterVolume(audio.scriptMasterVolume());
    audio.setProfiling(true);
    ASSERT_TRUE(audio.openOutput()) << sdl3::SDL_GetError();
    AudioMixer& mixer = audio.mixer();
    std::vector<std::shared_ptr<const Sample>> samples;
    // The integer rate / 11025 below gives 2, 4, 4 and 2, so the sines differ in frequency.
    for (int rate : {22050, 44100, 48000, 32000}) {
        auto sample = std::make_shared<Sample>();
        sample->rate = rate;
        for (int i = 0; i < 4000; ++i) sample->frames.push_back(std::sin(i * 0.01f * (rate / 11025)) * 0.01f);
        samples.push_back(sample);
    }
    for (int v = 0; v < 512; ++v) {
        // Spreads notes over 48 to 72 and pans over -1 to 1 in steps of a quarter.
        const std::int32_t id = mixer.playSample(samples[v % 4], 48 + v % 25, 0.5f, (v % 9 - 4) / 4.0f, 0);
        ASSERT_NE(id, 0);
        // Loops without end. A 4000-frame sample would otherwise finish long before the two
        // seconds are over, and the count of 512 would not hold.
        mixer.setVoiceLoopCount(id, -1);
    }
    // Two seconds of fixed steps with the main side busy as a game keeps it.
    AudioStats total;
    const auto begin = std::chrono::steady_clock::now();
    for (int stepIndex = 0; stepIndex < 120; ++stepIndex) {
        // Touches every eighth id, 64 per step, so eight steps cover ids 1 to 512.
        for (std::int32_t id = 1 + stepIndex % 8; id <= 512; id += 8)
            mixer.setVoiceVolume(id, 0.25f + stepIndex % 3 * 0.1f);
        audio.updateGlidesAndReleases(16.666666f);
        audio.updateFades(16.666666f);
        // Waits for a time counted from begin, so a slow step does not push back the ones after
        // it.
        std::this_thread::sleep_until(begin + std::chrono::microseconds(16667 * (stepIndex + 1)));
    }
    const AudioStats taken = audio.takeStats();
    audio.closeOutput();
    EXPECT_GT(taken.callbacks, 10u);
    EXPECT_EQ(taken.peakVoices, 512u);
    EXPECT_EQ(taken.skipped, 0u);
    // Closing the output does not end the voices; the looping ones are still listed.
    EXPECT_EQ(audio.activeVoiceIds().size(), 512u);
}

TEST(AudioOutput, AFailedOpenSaysWhyAndVoicesStillEnd) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    GameAudio audio;
    EXPECT_FALSE(audio.openOutput());
    EXPECT_STRNE(sdl3::SDL_GetError(), "");
    // 1000 frames at 48 kHz last about 20.8 ms. One update of 16.7 ms is too short to finish them,
    // two are enough.
    const std::int32_t id = audio.mixer().playSample(
        std::make_shared<Sample>(Sample{48000, std::vector<float>(1000, 0.5f), {}}), 60, 1, 0, 0);
    audio.updateGlidesAndReleases(16.666666f);
    audio.updateGlidesAndReleases(16.666666f);
    EXPECT_FALSE(audio.isVoiceValid(id));
}
