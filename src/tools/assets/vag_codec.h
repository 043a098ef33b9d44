// VAG files for the tool: a reader of headered and headerless files with one or two channels and
// all 128 predictors, the frame decoder, and a ZN-ADPCM encoder that tries the five standard
// predictors with every shift on each frame. Everything works on bytes in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/assets/audio_data.h"
#include "tools/assets/tool_args.h"

struct VagInfo {
    bool hasHeader = false;
    std::uint32_t version = 0;
    std::uint32_t dataSize = 0;  // as the header states it; reading is not limited by it
    std::int32_t sampleRate = 44100;
    int channels = 1;
    std::string name;  // at most 16 bytes
    std::size_t framesPerChannel = 0;
};

// The four newest reconstructed samples of a channel, h[0] the newest, before clamping. Kept in 64
// bits so that an unstable predictor row cannot overflow them.
struct VagHistory {
    std::int64_t h[4] = {0, 0, 0, 0};
};

// Row r, tap t: the coefficient of h[t], k/8192.
extern const std::array<std::array<float, 4>, 128> vagPredictorTable;

constexpr std::size_t vagFrameBytes = 16;
constexpr std::size_t vagFrameSamples = 28;

// Without `out` only the header and the frame count are read. `error` is set only on false.
bool readVag(const std::uint8_t* bytes, std::size_t size, VagInfo& info, AudioData* out, std::string& error);
// Appends the frame's 28 samples.
void decodeVagFrame(const std::uint8_t* frame, VagHistory& history, std::vector<float>& channel);

// A silent frame, the channel's frames (the last flagged), then the end frame.
Bytes encodeVagChannel(const std::vector<float>& channel);
std::array<std::uint8_t, 16> encodeVagFrame(const std::int16_t* samples, VagHistory& history, bool last);
// One or two channels, interleaved frame by frame, after a 48-byte header naming the first 16
// bytes of `name`.
Bytes writeVag(const AudioData& audio, std::string_view name);
// The bytes writeVag gives a channel of `samples` samples.
std::uint64_t vagChannelBytes(std::size_t samples);
