/*
 * Opens a playback stream on SDL's dummy audio driver and checks the exchange between stream and
 * callback: the stream asks for a number of bytes and the callback puts float samples. The
 * callback records what it saw in a log that the test polls, then reads once the stream is gone.
 * The log is a local of the test, so the stream has to be destroyed before it goes out of scope.
 * The second test covers the refusals of null streams and a missing callback.
 */
#include "platform/sdl/audio_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Atomic because SDL may run the callback on its own audio thread while the test polls. putOk
// starts true and is only cleared, so one bad call is still visible at the end.
struct CallbackLog {
    std::atomic<int> calls{0};
    std::atomic<int> lastWanted{0};
    std::atomic<bool> putOk{true};
};

void answerWithOnes(void* a_log, sdl3::SDL_AudioStream* a_stream, int a_additional, int a_total) {
    auto& log = *static_cast<CallbackLog*>(a_log);
    log.lastWanted = a_additional;
    if (a_total != a_additional) log.putOk = false;
    // The request is in bytes: 4096 of them make 1024 floats.
    std::vector<float> ones(static_cast<std::size_t>(a_additional) / sizeof(float), 1.0f);
    // In two parts, the second longer than what is left: the extra is dropped.
    const int half = a_additional / 2;
    if (!sdl3::SDL_PutAudioStreamData(a_stream, ones.data(), half)) log.putOk = false;
    if (!sdl3::SDL_PutAudioStreamData(a_stream, ones.data(), a_additional)) log.putOk = false;
    ++log.calls;
}

}  // namespace

TEST(Sdl3AudioStream, DeviceCallbackAsksForBytesAndTakesWhatIsPut) {
    // SDL reads this variable when it starts audio, so it must be set before the stream is opened.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    CallbackLog log;
    const sdl3::SDL_AudioSpec spec{sdl3::SDL_AUDIO_F32LE, 2, 48000};
    sdl3::SDL_AudioStream* stream =
        sdl3::SDL_OpenAudioDeviceStream(sdl3::SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, answerWithOnes, &log);
    ASSERT_NE(stream, nullptr) << sdl3::SDL_GetError();
    // Opened paused: nothing is asked for before the resume.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(log.calls.load(), 0);
    EXPECT_TRUE(sdl3::SDL_ResumeAudioStreamDevice(stream));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for a second request, so asking again after a first answer is covered too. The
    // deadline turns a silent device into a failed count below instead of a hang.
    while (log.calls.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(sdl3::SDL_PauseAudioStreamDevice(stream));
    sdl3::SDL_DestroyAudioStream(stream);
    EXPECT_GE(log.calls.load(), 2);
    // A stereo frame of 32-bit floats takes 2 * 4 = 8 bytes, so a multiple of 8 means whole frames
    // were asked for.
    EXPECT_EQ(log.lastWanted.load() % 8, 0);
    EXPECT_GT(log.lastWanted.load(), 0);
    EXPECT_TRUE(log.putOk.load());
}

TEST(Sdl3AudioStream, RefusalsSayWhy) {
    float frame[2] = {0.0f, 0.0f};
    EXPECT_FALSE(sdl3::SDL_PutAudioStreamData(nullptr, frame, 8));
    const sdl3::SDL_AudioSpec spec{sdl3::SDL_AUDIO_F32LE, 2, 48000};
    EXPECT_EQ(
        sdl3::SDL_OpenAudioDeviceStream(sdl3::SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr),
        nullptr);
    EXPECT_STRNE(sdl3::SDL_GetError(), "");
    EXPECT_FALSE(sdl3::SDL_ResumeAudioStreamDevice(nullptr));
    sdl3::SDL_DestroyAudioStream(nullptr);
}
