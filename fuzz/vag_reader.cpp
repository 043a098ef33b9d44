// VAG files through the tool's reader and frame decoder, and through the game's decoder by content.
#include <cstdint>
#include <string>

#include "audio/core/sample.h"
#include "tools/assets/vag_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VagInfo header;
    std::string error;
    readVag(data, size, header, nullptr, error);
    VagInfo info;
    AudioData audio;
    readVag(data, size, info, &audio, error);
    // Every 16 bytes as a frame on one running history, whatever its flags say.
    VagHistory history;
    std::vector<float> channel;
    for (std::size_t at = 0; at + vagFrameBytes <= size && at < 64 * vagFrameBytes; at += vagFrameBytes) {
        decodeVagFrame(data + at, history, channel);
    }
    decodeSampleFile(data, size);
    return 0;
}
