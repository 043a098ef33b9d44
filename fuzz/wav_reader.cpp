// WAV files through the tool's reader, header only and with samples, and through the game's decoder.
#include <cstdint>
#include <string>

#include "audio/core/sample.h"
#include "tools/assets/wav_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WavInfo header;
    std::string error;
    readWav(data, size, header, nullptr, error);
    WavInfo info;
    AudioData audio;
    if (readWav(data, size, info, &audio, error)) {
        // The writer takes whatever the reader made: NaN and infinities included.
        writeWav(audio);
    }
    decodeWav(data, size);
    return 0;
}
