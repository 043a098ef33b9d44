/*
 * Plays sound on demand: SDL2's audio thread calls in for each device buffer, which is lent to the
 * stream while the user's callback runs. The callback hands over bytes through the put call, which
 * writes straight into that buffer with no queue between. Opening starts the audio subsystem and
 * destroying ends that use of it, so each opened stream needs exactly one destroy.
 */
#include "platform/sdl/audio_stream.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace sdl3 {

// Serves as the device's userdata, so it must outlive the device. A non-null `target` also marks
// that a callback is running.
struct SDL_AudioStream {
    ::SDL_AudioDeviceID device = 0;
    SDL_AudioStreamCallback callback = nullptr;
    void* userdata = nullptr;
    // The device buffer of the running callback and the bytes it still wants; touched on the audio
    // thread only, for the length of one callback.
    Uint8* target = nullptr;
    int targetLeft = 0;
};

namespace {

// 1024 frames at 48 kHz: the 21.33 ms a callback has to fill.
constexpr Uint16 deviceFrames = 1024;

void fillDevice(void* a_stream, Uint8* a_buffer, int a_length) {
    auto* stream = static_cast<SDL_AudioStream*>(a_stream);
    stream->target = a_buffer;
    stream->targetLeft = a_length;
    // Nothing is kept between callbacks, so the additional and the total amount are the same
    // number.
    stream->callback(stream->userdata, stream, a_length, a_length);
    // `target` has moved past the bytes already put, so only the gap is zeroed: with 8192 wanted
    // and 6000 put, the last 2192.
    if (stream->targetLeft > 0) std::memset(stream->target, 0, static_cast<size_t>(stream->targetLeft));
    stream->target = nullptr;
    stream->targetLeft = 0;
}

}  // namespace

SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID a_device, const SDL_AudioSpec* a_spec,
                                           SDL_AudioStreamCallback a_callback, void* a_userdata) {
    if (a_spec == nullptr || a_callback == nullptr) {
        ::SDL_SetError("an audio stream needs a spec and a callback");
        return nullptr;
    }
    if (a_device != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK) {
        ::SDL_SetError("only the default playback device can be opened");
        return nullptr;
    }
    if (::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* stream = new SDL_AudioStream;
    stream->callback = a_callback;
    stream->userdata = a_userdata;
    ::SDL_AudioSpec want{};
    want.freq = a_spec->freq;
    want.format = static_cast<::SDL_AudioFormat>(a_spec->format);
    // Clamped before narrowing to 8 bits; 258 channels would otherwise wrap to 2.
    want.channels = static_cast<Uint8>(std::clamp(a_spec->channels, 0, 255));
    want.samples = deviceFrames;
    want.callback = fillDevice;
    want.userdata = stream;
    ::SDL_AudioSpec have{};
    // No allowed changes: SDL2 converts to whatever the device takes, the callback sees the format it asked.
    stream->device = ::SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // SDL2 answers 0 for a failed open; the stream and the subsystem start are then both undone.
    if (stream->device == 0) {
        delete stream;
        ::SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return stream;
}

bool SDL_PutAudioStreamData(SDL_AudioStream* a_stream, const void* a_buffer, int a_length) {
    if (a_stream == nullptr || a_buffer == nullptr || a_length < 0) {
        ::SDL_SetError("invalid audio stream data");
        return false;
    }
    if (a_stream->target == nullptr) {
        ::SDL_SetError("audio stream data is taken inside its callback only");
        return false;
    }
    // Several puts in one callback follow one another, since pointer and count move together.
    const int taken = std::min(a_length, a_stream->targetLeft);
    std::memcpy(a_stream->target, a_buffer, static_cast<size_t>(taken));
    a_stream->target += taken;
    a_stream->targetLeft -= taken;
    return true;
}

bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* a_stream) {
    if (a_stream == nullptr) return false;
    ::SDL_PauseAudioDevice(a_stream->device, 0);
    return true;
}

bool SDL_PauseAudioStreamDevice(SDL_AudioStream* a_stream) {
    if (a_stream == nullptr) return false;
    ::SDL_PauseAudioDevice(a_stream->device, 1);
    return true;
}

void SDL_DestroyAudioStream(SDL_AudioStream* a_stream) {
    if (a_stream == nullptr) return;
    ::SDL_CloseAudioDevice(a_stream->device);
    // Freed only after the close, because a running callback still uses the stream.
    delete a_stream;
    ::SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace sdl3
