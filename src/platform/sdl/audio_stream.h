// The audio calls of the SDL3-shaped layer: a playback stream bound to a device whose callback asks
// for bytes, which SDL_PutAudioStreamData hands over. Built on an SDL2 audio device; the stream
// format is taken as asked, never changed to suit the device.
#pragma once

#include <cstdint>

#include "platform/sdl/sdl3_init.h"  // SDL_GetError

namespace sdl3 {

using SDL_AudioDeviceID = uint32_t;
inline constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;

// The values are SDL2's as well, so a format passes to the device unchanged.
enum SDL_AudioFormat : uint16_t {
    SDL_AUDIO_S16LE = 0x8010,
    SDL_AUDIO_F32LE = 0x8120,
};

struct SDL_AudioSpec {
    SDL_AudioFormat format;
    int channels;
    int freq;
};

struct SDL_AudioStream;

// Called on the audio thread with the bytes the device wants now; what the callback does not put
// plays as silence.
using SDL_AudioStreamCallback = void (*)(void* userdata, SDL_AudioStream* stream, int additional_amount,
                                         int total_amount);

// Opens the device paused, with the audio subsystem started for as long as the stream lives.
// Null on failure, SDL_GetError telling why.
SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec,
                                           SDL_AudioStreamCallback callback, void* userdata);
// Inside the callback: copies up to the bytes still wanted into the device buffer; anything beyond
// is dropped. False outside a callback, or for a null stream or buffer.
bool SDL_PutAudioStreamData(SDL_AudioStream* stream, const void* buf, int len);
bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* stream);
bool SDL_PauseAudioStreamDevice(SDL_AudioStream* stream);
// Stops the callback (waiting for a running one to return), closes the device and frees the stream.
void SDL_DestroyAudioStream(SDL_AudioStream* stream);

}  // namespace sdl3
