// Decoded audio as the tool's codecs pass it around, and the two transforms on it. All channels
// have one length; values may leave -1..1 until a writer clamps them. Transforms never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AudioData {
    std::int32_t sampleRate = 44100;
    std::vector<std::vector<float>> channels;

    std::size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
    std::size_t channelCount() const { return channels.size(); }
};

// Windowed-sinc conversion to `rate`, its kernel evaluated for every tap; the input is unchanged.
AudioData resampleSinc(const AudioData& audio, std::int32_t rate);
// The average of the channels, in single precision; no channel gives one empty channel.
AudioData downmixToMono(const AudioData& audio);

// The length resampleSinc gives `frames` input frames: rounded half away from zero.
std::size_t resampledLength(std::size_t frames, std::int32_t fromRate, std::int32_t toRate);
// A float sample as a 16-bit value: clamped, scaled by 32767 in double, rounded half away from zero;
// NaN is silence.
std::int16_t sampleToPcm16(float sample);
