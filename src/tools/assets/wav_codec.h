// WAV files for the tool: a reader of integer PCM (8/16/24/32-bit) and float (32/64-bit) data with
// every chunk listed, and a writer of 16-bit PCM. Both work on bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/assets/audio_data.h"
#include "tools/assets/tool_args.h"

struct WavChunk {
    std::string id;
    std::uint32_t size = 0;  // as declared
};

// What reading learned; filled as far as reading got when it fails.
struct WavInfo {
    std::uint16_t formatTag = 0;  // the sub-format's tag for an extensible fmt chunk
    std::uint16_t channels = 0;
    std::int32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::size_t dataSize = 0;    // the data bytes the file holds
    std::size_t dataOffset = 0;  // of the first data byte
    std::vector<WavChunk> chunks;
};

// Without `out` only the header is checked. `error` is set only when it returns false.
bool readWav(const std::uint8_t* bytes, std::size_t size, WavInfo& info, AudioData* out, std::string& error);
Bytes writeWav(const AudioData& audio);
