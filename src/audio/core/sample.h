// A decoded sound: mono float frames at a source rate, shared by the cache, the voices and the
// time-stretch jobs. The decoders never fail: what they cannot read gives an empty sample.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct Sample {
    std::int32_t rate = 44100;
    std::vector<float> frames;
    // Frames already written; only a time-stretch output has it, the mixer plays silence past it.
    std::shared_ptr<std::atomic<std::uint64_t>> readyCount;
};

// Picks WAV or VAG by content; anything else is an empty sample.
Sample decodeSampleFile(const std::uint8_t* bytes, std::size_t length);
// ZN-ADPCM frames, with or without a header, decoded in sequence as one channel.
Sample decodeVag(const std::uint8_t* bytes, std::size_t length);
// RIFF/WAVE of 16-bit or 8-bit PCM or 32-bit float, mixed down to one channel.
Sample decodeWav(const std::uint8_t* bytes, std::size_t length);
